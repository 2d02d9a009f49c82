/*
 * Creates, reads and compares a random secret that is kept in the data folder as 64 lowercase
 * hexadecimal digits and a line end. EnsureServiceSecret leaves a valid file in place or writes a
 * new one. ReadServiceSecret returns the content through a process-wide cache that holds as long
 * as path, device, inode and modification time stay the same, and IsServiceSecret builds on it.
 * Content of any other form counts as no secret at all. IsLocalDBServer needs no file: it decides
 * on host and port alone.
 */
#include "foundation/ServiceSecret.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

constexpr size_t kSecretBytes = 32;  // written as 64 hexadecimal digits

bool validSecret(std::string_view text) {
    return text.size() == 2 * kSecretBytes && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The secret the file holds, or empty. A link is not followed: the file is the data folder's own.
std::string readSecretFile(const std::string& path, struct stat* st = nullptr) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    // Two bytes beyond the digits leave room for "\n" or "\r\n". A file of 66 or more digits fills
    // the buffer and then fails the length check in validSecret.
    char buffer[2 * kSecretBytes + 2] = {};
    struct stat info {};
    // The type is asked of the open descriptor, not of the path, so info describes the very file
    // that is read even if the path is renamed over meanwhile.
    ssize_t n = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? read(fd, buffer, sizeof buffer) : -1;
    close(fd);
    if (st) *st = info;
    std::string_view text(buffer, n > 0 ? size_t(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return validSecret(text) ? std::string(text) : std::string();
}

// What was read last, kept while the file stays the same one.
struct TCachedSecret {
    std::mutex lock;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    std::string secret;
} g_cache;

bool loopbackAddress(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.size() > 7 && SameText(host.substr(0, 7), "::ffff:")) host.remove_prefix(7);
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

std::string ServiceSecretFileName() { return GetDataDir() + "ServiceSecret"; }

void EnsureServiceSecret() {
    const std::string path = ServiceSecretFileName();
    struct stat link {};
    // lstat looks at a link itself, which is no regular file and so takes the path of replacement
    // below.
    if (lstat(path.c_str(), &link) == 0 && S_ISREG(link.st_mode) && !readSecretFile(path).empty()) {
        if ((link.st_mode & 07777) != 0600 && chmod(path.c_str(), 0600) != 0)
            throw EOSError("Cannot protect " + path + ": " + std::strerror(errno));
        return;
    }
    // Written whole beside it and renamed over whatever stands there (a link is replaced, not followed).
    const std::vector<uint8_t> bytes = SecureRandomBytes(kSecretBytes);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // High half first: the byte 0xA7 becomes "a7".
    for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 15]};
    text += '\n';
    const std::string temporary = path + ".new";
    unlink(temporary.c_str());
    // With O_EXCL the call fails if something has appeared at the name since the unlink. The mode
    // is given at creation, so the file is at no moment open to other accounts.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw EOSError("Cannot create " + temporary + ": " + std::strerror(errno));
    // The data reaches the disk before the rename, so a crash cannot leave the final name on a
    // file without its content.
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    // Kept here because close and unlink may change errno before the message is built.
    const int error = errno;
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        const int failure = written ? errno : error;
        unlink(temporary.c_str());
        throw EOSError("Cannot create " + path + ": " + std::strerror(failure));
    }
}

std::string ReadServiceSecret() {
    const std::string path = ServiceSecretFileName();
    struct stat st {};
    const bool present = stat(path.c_str(), &st) == 0;
    std::lock_guard lock(g_cache.lock);
    if (!present) {
        g_cache.path.clear();
        return {};
    }
    if (g_cache.path == path && g_cache.device == st.st_dev && g_cache.inode == st.st_ino &&
        g_cache.modified.tv_sec == st.st_mtim.tv_sec && g_cache.modified.tv_nsec == st.st_mtim.tv_nsec)
        return g_cache.secret;
    struct stat read {};
    // The identity stored below comes from the file actually read, not from the earlier stat, as
    // the file may have been replaced between the two.
    g_cache.secret = readSecretFile(path, &read);
    // Without a valid secret the path stays empty, so the next call misses the cache and tries the
    // file again.
    g_cache.path = g_cache.secret.empty() ? std::string() : path;
    g_cache.device = read.st_dev;
    g_cache.inode = read.st_ino;
    g_cache.modified = read.st_mtim;
    return g_cache.secret;
}

bool IsServiceSecret(std::string_view text) {
    const std::string secret = ReadServiceSecret();
    return !secret.empty() && text.size() == secret.size() && CRYPTO_memcmp(text.data(), secret.data(), secret.size()) == 0;
}

bool IsLocalDBServer(std::string_view host, int port) {
    return port == 8001 && (SameText(host, "localhost") || loopbackAddress(host));
}

}  // namespace nc
