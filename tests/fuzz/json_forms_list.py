"""Writes NC_JSON_FORM(T, sample) for every type with both Read_T and Write_T in the generated
JsonForms.h, so the record fuzz target covers every JSON form the schema defines. The sample is a
value from the generated test samples where there is one (for an array: two of its elements)."""
import re
import sys

forms, samples_header, target = sys.argv[1:4]
text = open(forms, encoding="utf-8").read()
reads = re.findall(r"^\S+ Read_(\w+)\(const TJsonNode\* node\);$", text, re.M)
writes = set(re.findall(r"^TJsonNode Write_(\w+)\(", text, re.M))
samples = set(re.findall(r"^\S+ Sample_(\w+)\(int seed\);$", open(samples_header, encoding="utf-8").read(), re.M))


def sample(name):
    if name in samples:
        return f"test::Sample_{name}(1)"
    element = name[: -len("Array")] if name.endswith("Array") else None
    if element in samples:
        return f"{{test::Sample_{element}(1), test::Sample_{element}(2)}}"
    return "{}"


new = "".join(f"NC_JSON_FORM({name}, {sample(name)})\n" for name in reads if name in writes)
try:
    old = open(target, encoding="utf-8").read()
except FileNotFoundError:
    old = None
if old != new:
    with open(target, "w", encoding="utf-8") as f:
        f.write(new)
