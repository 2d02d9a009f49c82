#pragma once
// A file of the test's own in place of a system one (/etc/hosts, /etc/resolv.conf), in a mount
// namespace of the calling thread's, which threads and programs it starts share; Write changes it.
// Goes with the object. Needs root.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Exception.h"

namespace nc::test {

class TMountedFile {
public:
    TMountedFile(std::string target, const std::string& lines) : target_(std::move(target)) {
        static std::atomic<int> made{0};
        path_ = (std::filesystem::temp_directory_path() /
                 ("nc-mounted." + std::to_string(getpid()) + "." + std::to_string(gettid()) + "." +
                  std::to_string(made++)))
                    .string();
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            throw Exception(std::string("no mount namespace: ") + std::strerror(errno));
        Write(lines);
        if (mount(path_.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            std::remove(path_.c_str());
            throw Exception(target_ + " cannot be mounted over: " + std::strerror(errno));
        }
    }
    ~TMountedFile() {
        umount(target_.c_str());
        std::remove(path_.c_str());
    }
    TMountedFile(const TMountedFile&) = delete;
    TMountedFile& operator=(const TMountedFile&) = delete;

    void Write(const std::string& lines) const { std::ofstream(path_) << lines; }

private:
    std::string target_, path_;
};

// Names as the test says (THostsFile), or through the name server at address alone (TResolvConf),
// which the resolver gives up on after timeoutSeconds.
struct THostsFile : TMountedFile {
    explicit THostsFile(const std::string& lines) : TMountedFile("/etc/hosts", lines) {}
};
struct TResolvConf : TMountedFile {
    explicit TResolvConf(const std::string& address, int timeoutSeconds = 1)
        : TMountedFile("/etc/resolv.conf", "nameserver " + address + "\noptions timeout:" +
                                               std::to_string(timeoutSeconds) + " attempts:1\n") {}
};

}  // namespace nc::test
