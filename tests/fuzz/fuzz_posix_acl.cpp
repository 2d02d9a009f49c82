// The access control lists root reads of files another account made (the program check of
// -install): a list either is refused with EConvertError or lays out again as it was read, and who
// may write under it is found without fault, as a file's list and as a folder's default list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Exception.h"
#include "platform/PosixAcl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<nc::TAclEntry> entries;
    try {
        entries = nc::ParsePosixAcl(bytes);
    } catch (const nc::EConvertError&) {
        return 0;
    }
    if (nc::EncodePosixAcl(entries) != bytes) __builtin_trap();
    for (gid_t gid : {0u, 100u}) {
        const nc::TFileAccess file{040755, 0, gid, entries, entries};
        (void)nc::OtherWriter(file, [](gid_t g) { return g == 0; });
    }
    return 0;
}
