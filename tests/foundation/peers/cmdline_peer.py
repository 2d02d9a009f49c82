#!/usr/bin/python3
"""Command lines quoted by Python's subprocess.list2cmdline (the quoting rules of the Microsoft C
run-time) for argument lists drawn with a fixed seed from the characters that matter to them: one JSON
object a line, {"args": [...], "line": "..."}. UtilTest splits each line back into its arguments."""
import json
import random
import subprocess

ALPHABET = ['a', 'b', ' ', '\t', '"', '\\', ';', '|', '>', '&', "'", '$', 'é']
rng = random.Random(20240305)
for _ in range(2000):
    args = ["".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 8))) for _ in range(rng.randint(0, 4))]
    print(json.dumps({"args": args, "line": subprocess.list2cmdline(args)}))
