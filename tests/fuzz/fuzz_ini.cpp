// The settings-file reader and its rewrite: every key read before a write of another key reads the
// same after it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "foundation/IniFile.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

using namespace nc;

namespace {

// Ends in the process id, so fuzzers running side by side never overwrite each other's Setup.ini.
std::string folder;

void removeFolder() { std::filesystem::remove_all(folder); }

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Keyed by the names as the reader lists them; emplace keeps the first value if a pair of names is
// listed twice.
Values readAll(const TIniFile& ini) {
    Values values;
    for (const std::string& section : ini.ReadSections()) {
        (void)ini.SectionExists(section);
        for (const std::string& key : ini.ReadSection(section)) {
            if (!ini.ValueExists(section, key)) abort();
            (void)ini.ReadInteger(section, key, -1);
            (void)ini.ReadInt64(section, key, -1);
            // The default is not empty, so a key lost in the rewrite cannot pass for one with an
            // empty value.
            values.emplace(std::pair(section, key), ini.ReadString(section, key, "\x01"));
        }
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs = std::filesystem;
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    // A crash ends a process without its exit handlers: its folder goes when the next one starts.
    const std::string prefix = "nc-fuzz-ini-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        std::string name = entry.path().filename().string();
        // The rest of the name is a process id: nc-fuzz-ini-4711 goes only if /proc/4711 is
        // absent, which spares the folders of fuzzers still running.
        if (name.starts_with(prefix) && !fs::exists("/proc/" + name.substr(prefix.size()), ec))
            fs::remove_all(entry.path(), ec);
    }
    folder = (base / (prefix + std::to_string(getpid()))).string();
    fs::create_directories(folder);
    // Registered after the global string is constructed, so the handler runs before that string is
    // destroyed.
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = folder + "/Setup.ini";
    {
        // The block closes the stream, so the bytes are in the file before the reader opens it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    TIniFile ini(path);
    Values before = readAll(ini);
    try {
        ini.WriteString("Fuzz Section", "Fuzz Key", "value");
    } catch (const Exception&) {
        abort();  // a plain section, key and value are always written
    }
    // A second reader, so the checks see what reached the file, not what the first one holds in
    // memory.
    TIniFile again(path);
    if (again.ReadString("Fuzz Section", "Fuzz Key", "") != "value") abort();
    for (const auto& [name, value] : before) {
        // The input may hold this very key, in any letter case, and its old value was rightly
        // replaced.
        if (SameText(name.first, "Fuzz Section") && SameText(name.second, "Fuzz Key")) continue;
        if (again.ReadString(name.first, name.second, "\x01") != value) abort();
    }
    return 0;
}
