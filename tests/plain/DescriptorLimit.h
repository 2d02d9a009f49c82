#pragma once
// Takes every file descriptor away from the process for as long as it lives: the limit is set to
// the lowest free number, so the next open, accept or socket fails with EMFILE. The descriptors
// a test needs afterwards must be open before.
#include <sys/resource.h>
#include <unistd.h>

namespace nc::test {

class TNoDescriptorsLeft {
public:
    TNoDescriptorsLeft() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int next = dup(0);
        close(next);
        rlimit tight = saved_;
        tight.rlim_cur = rlim_t(next);
        set_ = setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~TNoDescriptorsLeft() { Restore(); }
    TNoDescriptorsLeft(const TNoDescriptorsLeft&) = delete;
    TNoDescriptorsLeft& operator=(const TNoDescriptorsLeft&) = delete;

    bool Set() const { return set_; }
    void Restore() {
        if (set_) setrlimit(RLIMIT_NOFILE, &saved_);
        set_ = false;
    }

private:
    rlimit saved_{};
    bool set_ = false;
};

}  // namespace nc::test
