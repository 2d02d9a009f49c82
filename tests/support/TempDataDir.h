#pragma once
// A data folder of the test's own (NC_DATA_DIR), with no Setup.ini until the test writes one.
#include <cstdlib>
#include <string>

#include "foundation/Setup.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"

namespace nc::test {

class TTempDataDir {
public:
    TTempDataDir() : dir_(GetTempDir() + "data-" + std::to_string(counter_++) + "/") {
        ForceDirectoryPath(dir_);
        setenv("NC_DATA_DIR", dir_.c_str(), 1);
        CloseSetupIni();
    }
    ~TTempDataDir() {
        CloseSetupIni();
        unsetenv("NC_DATA_DIR");
    }
    TTempDataDir(const TTempDataDir&) = delete;
    TTempDataDir& operator=(const TTempDataDir&) = delete;

    const std::string& Path() const { return dir_; }

private:
    std::string dir_;
    static inline int counter_ = 0;
};

}  // namespace nc::test
