#include "platform/PosixAcl.h"

#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

namespace nc {

namespace {

constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderSize = 4, kEntrySize = 8;

uint32_t littleEndian(std::string_view bytes, size_t at, size_t size) {
    uint32_t v = 0;
    for (size_t i = size; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

void putLittleEndian(std::string& out, uint32_t v, size_t size) {
    for (size_t i = 0; i < size; ++i, v >>= 8) out += static_cast<char>(v & 0xff);
}

}  // namespace

std::vector<TAclEntry> ParsePosixAcl(std::string_view bytes) {
    if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0)
        throw EConvertError("An access control list of " + std::to_string(bytes.size()) +
                            " bytes holds no whole entries");
    if (const uint32_t version = littleEndian(bytes, 0, 4); version != kVersion)
        throw EConvertError("An access control list of version " + std::to_string(version) + " is not known");
    std::vector<TAclEntry> entries;
    int owner = 0, owningGroup = 0, other = 0, mask = 0, named = 0;
    for (size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        TAclEntry e{uint16_t(littleEndian(bytes, at, 2)), uint16_t(littleEndian(bytes, at + 2, 2)),
                    littleEndian(bytes, at + 4, 4)};
        if (e.perm & ~(AclRead | AclWrite | AclExecute))
            throw EConvertError("An access control list entry grants unknown rights (" + std::to_string(e.perm) + ")");
        switch (e.tag) {
        case aclUserObj: ++owner; break;
        case aclGroupObj: ++owningGroup; break;
        case aclOther: ++other; break;
        case aclMask: ++mask; break;
        case aclUser:
        case aclGroup: ++named; break;
        default: throw EConvertError("An access control list entry has the unknown tag " + std::to_string(e.tag));
        }
        entries.push_back(e);
    }
    // The kernel holds none but lists of one owner, owning group and other entry each, with a mask
    // when there are named entries; an empty list is none at all.
    if (!entries.empty() && (owner != 1 || owningGroup != 1 || other != 1 || mask > 1 || (named > 0 && mask == 0)))
        throw EConvertError("An access control list lacks an entry the kernel requires, or has one twice");
    return entries;
}

std::string EncodePosixAcl(const std::vector<TAclEntry>& entries) {
    std::string out;
    putLittleEndian(out, kVersion, 4);
    for (const auto& e : entries) {
        putLittleEndian(out, e.tag, 2);
        putLittleEndian(out, e.perm, 2);
        putLittleEndian(out, e.id, 4);
    }
    return out;
}

std::vector<TAclEntry> ReadPosixAcl(int fd, bool defaults) {
    const char* name = defaults ? "system.posix_acl_default" : "system.posix_acl_access";
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const auto read = [&](std::string& into) {
        ssize_t n = fgetxattr(fd, name, into.data(), into.size());
        // An O_PATH descriptor: its file through the kernel's own link to it, not by a name.
        if (n < 0 && errno == EBADF) n = getxattr(self.c_str(), name, into.data(), into.size());
        return n;
    };
    // A list is mostly a few entries of 8 bytes; the largest buffer only when that is too small.
    std::string bytes(256, '\0');
    ssize_t n = read(bytes);
    if (n < 0 && errno == ERANGE) {
        bytes.assign(XATTR_SIZE_MAX, '\0');
        n = read(bytes);
    }
    if (n < 0) {
        if (errno == ENODATA || errno == EOPNOTSUPP) return {};
        throw EOSError(std::string("Cannot read the access control list: ") + std::strerror(errno));
    }
    bytes.resize(size_t(n));
    return ParsePosixAcl(bytes);
}

namespace {

std::optional<TWriter> writerIn(const std::vector<TAclEntry>& list, gid_t gid, bool later,
                                const std::function<bool(gid_t)>& rootsGroup) {
    uint16_t mask = 0;
    bool masked = false;
    for (const auto& e : list)
        if (e.tag == aclMask) {
            mask |= e.perm;
            masked = true;
        }
    if (!masked) mask = AclRead | AclWrite | AclExecute;
    for (const auto& e : list) {
        const bool groupClass = e.tag == aclUser || e.tag == aclGroupObj || e.tag == aclGroup;
        if (!(e.perm & AclWrite) || (groupClass && !(mask & AclWrite))) continue;
        switch (e.tag) {
        case aclUser:
            if (e.id != 0) return TWriter{TWriter::NamedUser, e.id, true, later};
            break;
        case aclGroupObj:
            if (!rootsGroup(gid)) return TWriter{TWriter::OwningGroup, gid, true, later};
            break;
        case aclGroup:
            if (!rootsGroup(gid_t(e.id))) return TWriter{TWriter::NamedGroup, e.id, true, later};
            break;
        case aclOther: return TWriter{TWriter::Others, 0, true, later};
        default: break;  // the owner is root; the mask grants nothing itself
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TWriter> OtherWriter(const TFileAccess& file, const std::function<bool(gid_t)>& rootsGroup) {
    if (file.uid != 0) return TWriter{TWriter::Owner, file.uid, false, false};
    if (!file.access.empty()) {
        if (auto w = writerIn(file.access, file.gid, false, rootsGroup)) return w;
    } else if ((file.mode & S_IWGRP) && !rootsGroup(file.gid)) {
        return TWriter{TWriter::OwningGroup, file.gid, false, false};
    } else if (file.mode & S_IWOTH) {
        return TWriter{TWriter::Others, 0, false, false};
    }
    // What root makes in the folder takes the default list; its owning group is the folder's when
    // the folder hands its group down (set-group-ID), else root's, which counts as the folder's here.
    return writerIn(file.defaults, file.gid, true, rootsGroup);
}

}  // namespace nc
