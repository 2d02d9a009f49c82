#pragma once
// One upload run at a time across processes: an exclusive flock on DataUpload.lock in the data
// folder (created 0600, close-on-exec). The lock goes with the process, so a run that dies frees it.
// Owned by the program's main thread.
#include <string>

namespace nc {

class TUploadRunLock {
public:
    // Opens (creates) the file; raises EOSError when it cannot.
    explicit TUploadRunLock(const std::string& path);
    ~TUploadRunLock();
    TUploadRunLock(const TUploadRunLock&) = delete;
    TUploadRunLock& operator=(const TUploadRunLock&) = delete;

    // False at once when another run holds the lock.
    bool TryAcquire();
    // Waits for the other run to end, at most waitMs; false when it still holds the lock then.
    // While waiting the process takes SIGALRM (the handler and timer it had are put back).
    bool Acquire(int waitMs);
    void Release();

private:
    int fd_ = -1;
};

}  // namespace nc
