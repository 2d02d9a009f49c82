#include "foundation/FileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"

namespace nc {

std::string AddPathDelimiter(const std::string& path) {
    if (Trim(path).empty()) return {};
    return path.back() == '/' ? path : path + "/";
}

void SplitFileName(const std::string& path, std::string& folder, std::string& name, std::string& extension) {
    auto slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = file.rfind('.');
    if (dot == std::string::npos) {
        name = file;
        extension.clear();
    } else {
        name = file.substr(0, dot);
        extension = file.substr(dot);
    }
}

bool ForceDirectoryPath(const std::string& path) {
    std::string p = Trim(path);
    if (p.empty()) return false;
    for (size_t pos = 1; pos <= p.size(); ++pos) {
        if (pos == p.size() || p[pos] == '/') {
            std::string part = p.substr(0, pos);
            if (mkdir(part.c_str(), 0750) != 0 && errno != EEXIST) return false;
        }
    }
    return IsDirectory(p);
}

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int DeleteFilesByMask(const std::string& maskPath) {
    auto slash = maskPath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : maskPath.substr(0, slash + 1);
    std::string mask = slash == std::string::npos ? maskPath : maskPath.substr(slash + 1);
    if (mask == "*.*") mask = "*";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int count = 0;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (fnmatch(mask.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
        std::string full = AddPathDelimiter(folder) + name;
        struct stat st{};
        if (lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && unlink(full.c_str()) == 0) ++count;
    }
    closedir(dir);
    return count;
}

int64_t GetFileSize64(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

namespace {
template <class Container>
bool readWhole(const std::string& path, Container& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        errno = error;
        return false;
    }
    Container data;
    data.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = read(fd, data.data() + done, std::min<size_t>(data.size() - done, 32768));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const int error = done == data.size() ? 0 : errno;
    close(fd);
    if (done != data.size()) {
        errno = error ? error : EIO;  // the file shrank while we read it
        return false;
    }
    out = std::move(data);
    return true;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& data) { return readWhole(path, data); }
bool ReadFileAnsi(const std::string& path, std::string& data) { return readWhole(path, data); }

namespace {
bool replaceQuietly(const std::string& path, std::string_view data) {
    try {
        ReplaceFileContent(path, data);
        return true;
    } catch (const EOSError&) {
        return false;
    }
}
}  // namespace

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& data) {
    return replaceQuietly(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}
bool WriteAnsiToFile(const std::string& path, const std::string& data) { return replaceQuietly(path, data); }

namespace {

// The file a rename replaces is freed when its last reference goes, and some file systems (ext4
// mounted with discard) then discard its blocks synchronously: ~75 µs of the caller's time on
// each replacement. The replacing thread holds the old file open across the rename and hands it
// here, so that these threads free it. They wait on the disk, not on a CPU, so several free files
// side by side: one falls behind a few writers at once, who then wait for the discard themselves.
// Never destroyed: its threads may run until the process ends.
class TReplacedFiles {
public:
    static TReplacedFiles& Instance() {
        static TReplacedFiles& instance = *new TReplacedFiles;
        return instance;
    }

    void CloseLater(int fd) {
        // A forked child has no such threads (and may find the lock as the fork left it).
        if (owner_.load() == 0 || owner_.load() == getpid()) {
            std::lock_guard lock(lock_);
            owner_ = getpid();
            if (pending_.size() < MaxPending) {
                pending_.push_back(fd);
                if (threads_ == 0 || (pending_.size() > Backlog * threads_ && threads_ < MaxThreads)) {
                    ++threads_;
                    std::thread([this] { run(); }).detach();
                }
                changed_.notify_one();
                return;
            }
        }
        close(fd);
    }

    size_t Pending() {
        std::lock_guard lock(lock_);
        return pending_.size() + closing_;
    }

private:
    static constexpr size_t MaxPending = 1024;
    static constexpr size_t MaxThreads = 4;
    static constexpr size_t Backlog = 8;  // files waiting per thread before another starts

    void run() {
        std::unique_lock lock(lock_);
        for (;;) {
            changed_.wait(lock, [this] { return !pending_.empty(); });
            const int fd = pending_.front();
            pending_.pop_front();
            ++closing_;
            lock.unlock();
            close(fd);
            lock.lock();
            --closing_;
        }
    }

    std::atomic<pid_t> owner_{0};
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<int> pending_;
    size_t closing_ = 0;
    size_t threads_ = 0;
};

}  // namespace

size_t ReplacedFilesPending() { return TReplacedFiles::Instance().Pending(); }

TFileReplacement::TFileReplacement(std::string path, mode_t mode, TOwner owner) : path_(std::move(path)) {
    // Without a name until Commit: a process that ends before leaves nothing behind. A file system
    // that cannot make such files gets a named one.
    const size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(errno);
    for (int attempt = 0; fd_ < 0; ++attempt) {
        tmp_ = path_ + ".tmp" + RandomDigits(8);
        fd_ = open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 8)) {
            int error = errno;
            tmp_.clear();
            fail(error);
        }
    }
    if (owner == TOwner::Writer) {
        // Exactly the writer's and mode: neither a setgid folder's group nor the umask decides.
        if (fchown(fd_, geteuid(), getegid()) != 0 || fchmod(fd_, mode) != 0) fail(errno);
        return;
    }
    struct stat old{};
    if (stat(path_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    // Root rewriting a file of the service's leaves it the service's, which could not read root's.
    if (geteuid() == 0 && (old.st_uid != 0 || old.st_gid != getegid()) && fchown(fd_, old.st_uid, old.st_gid) != 0)
        fail(errno);
    fchmod(fd_, old.st_mode & 07777);
}

TFileReplacement::~TFileReplacement() {
    if (fd_ >= 0) close(fd_);
    if (!tmp_.empty()) unlink(tmp_.c_str());
}

void TFileReplacement::fail(int error) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!tmp_.empty()) unlink(tmp_.c_str());
    tmp_.clear();
    errno = error;  // for callers that report the system's error
    throw EOSError("Cannot write \"" + path_ + "\": " + std::strerror(error));
}

void TFileReplacement::Write(std::string_view data) {
    if (fd_ < 0) fail(EBADF);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : ENOSPC);
        done += size_t(n);
    }
}

void TFileReplacement::Sync() {
    if (fd_ < 0) fail(EBADF);
    if (fsync(fd_) != 0) fail(errno);
    synced_ = true;
}

void TFileReplacement::Commit() {
    if (!synced_) Sync();
    MoveIntoPlace();
}

void TFileReplacement::MoveIntoPlace() {
    if (fd_ < 0) fail(EBADF);
    // An unnamed file gets a name beside the old one for the moment up to the rename.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; tmp_.empty(); ++attempt) {
        std::string name = path_ + ".tmp" + RandomDigits(8);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) tmp_ = name;
        else if (errno != EEXIST || attempt >= 8) fail(errno);
    }
    // Freeing a file in memory costs less than handing it on would.
    struct statfs fs{};
    const bool inMemory = fstatfs(fd_, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) fail(errno);
    const int replaced = inMemory ? -1 : open(path_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (rename(tmp_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        if (replaced >= 0) close(replaced);
        fail(error);
    }
    tmp_.clear();
    if (replaced >= 0) TReplacedFiles::Instance().CloseLater(replaced);
}

void ReplaceFileContent(const std::string& path, std::string_view data, mode_t mode) {
    TFileReplacement file(path, mode);
    file.Write(data);
    file.Commit();
}

void SyncPath(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return;
    if (fd < 0) throw EOSError("Cannot open \"" + path + "\": " + std::strerror(errno));
    struct stat st{};
    const int synced = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? fsync(fd) : fdatasync(fd);
    const int error = errno;
    close(fd);
    if (synced != 0) throw EOSError("Cannot sync \"" + path + "\": " + std::strerror(error));
}

TFolderSync::TFolderSync(std::string folder, std::function<void(const std::string&)> sync)
    : folder_(std::move(folder)), sync_(sync ? std::move(sync) : SyncPath) {}

void TFolderSync::AfterChange() {
    std::unique_lock lock(lock_);
    const uint64_t mine = ++changes_;
    for (;;) {
        // The latest sync that ended began after this change: it tells. A caller slow to wake may
        // find that a sync it never waited for has covered it meanwhile.
        if (lastDone_ && lastDone_->covers >= mine) {
            if (lastDone_->failure) throw Exception(*lastDone_->failure);
            return;
        }
        if (!running_) {
            // Nobody syncs: this caller does, for every change made so far.
            auto round = std::make_shared<TRound>();
            round->covers = changes_;
            running_ = round;
            lock.unlock();
            try {
                sync_(folder_);
            } catch (...) {
                round->failure = FailureMessage(std::current_exception());
            }
            lock.lock();
            round->done = true;
            running_.reset();
            lastDone_ = round;
            ended_.notify_all();
            continue;
        }
        std::shared_ptr<TRound> round = running_;
        ++waiting_;
        ended_.wait(lock, [&] { return round->done; });
        --waiting_;
    }
}

size_t TFolderSync::Waiting() {
    std::lock_guard lock(lock_);
    return waiting_;
}

}  // namespace nc
