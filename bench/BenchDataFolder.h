#pragma once
// A data folder with both databases and an update-serial table of the benchmark's own, removed again
// by Remove (after the benchmark has closed what it opened).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dbserver/data/DatabaseSchema.h"
#include "foundation/UpdateSerials.h"
#include "platform/Exception.h"
#include "platform/Process.h"

namespace nc::bench {

struct TBenchDataFolder {
    std::string dir;  // ends with "/"
    std::string region;

    // Under $TMPDIR when set (a file system of another kind, say), else /tmp.
    TBenchDataFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nc-bench-data-XXXXXX";
        if (!mkdtemp(tmpl.data())) throw Exception("Cannot create a data folder for the benchmark");
        dir = tmpl + "/";
        setenv("NC_DATA_DIR", dir.c_str(), 1);
        region = "NC.UpdateSerials.bench." + std::to_string(getpid());
        SetUpdateSerialsRegionName(region);
        CreateUpdateSerials();
        CreateDatabases(dir);
    }

    void Remove() {
        CloseUpdateSerials();
        shm_unlink(("/" + region).c_str());
        RunCapture({"/bin/rm", "-rf", dir}, 10000);
    }
};

}  // namespace nc::bench
