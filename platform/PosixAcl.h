#pragma once
// Who besides a file's owner may write it: its mode bits, and the POSIX access control lists Linux
// keeps beside them (the extended attributes system.posix_acl_access and, on a folder,
// system.posix_acl_default, which what is made in it takes). Pure functions but ReadPosixAcl, which
// reads one descriptor on the caller's thread.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nc {

enum TAclTag : uint16_t {
    aclUserObj = 0x01,  // the owner
    aclUser = 0x02,     // a named user
    aclGroupObj = 0x04, // the owning group
    aclGroup = 0x08,    // a named group
    aclMask = 0x10,     // the most any entry of the group class grants
    aclOther = 0x20,
};
constexpr uint16_t AclRead = 4, AclWrite = 2, AclExecute = 1;

struct TAclEntry {
    uint16_t tag = 0;
    uint16_t perm = 0;
    uint32_t id = 0;  // a named user's or group's; undefined for the others
    bool operator==(const TAclEntry&) const = default;
};

// The kernel's layout: a little-endian version word of 2, then entries of tag (16 bits),
// permissions (16 bits) and id (32 bits), little-endian. Raises EConvertError for another version, a
// length of no whole entries, or a tag or permission the kernel does not know.
std::vector<TAclEntry> ParsePosixAcl(std::string_view bytes);
// The layout ParsePosixAcl reads.
std::string EncodePosixAcl(const std::vector<TAclEntry>& entries);

// The access list (or, defaults set, the default list) of the file an open descriptor names, O_PATH
// ones included: empty when it has none, or its file system keeps none. Raises EOSError when it
// cannot be read, EConvertError when the kernel's bytes are not a list.
std::vector<TAclEntry> ReadPosixAcl(int fd, bool defaults);

struct TFileAccess {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<TAclEntry> access;    // empty: the mode bits alone decide
    std::vector<TAclEntry> defaults;  // a folder's: what is made in it starts with these
};

struct TWriter {
    enum TKind { Owner, OwningGroup, Others, NamedUser, NamedGroup } kind = Owner;
    uint32_t id = 0;       // the user (Owner, NamedUser) or group (OwningGroup, NamedGroup)
    bool byList = false;   // an entry of an access control list grants it
    bool later = false;    // the default list grants it, on what is made in the folder
};

// The first one but root who may write the file, or who will write what is made in the folder by
// its default list, as the kernel decides: the owner when it is not root, an entry of the list
// (named users but uid 0, the owning and named groups, each under the mask), else the mode bits.
// rootsGroup(gid) says whether no account but root holds the group. Nothing: root's alone.
std::optional<TWriter> OtherWriter(const TFileAccess& file, const std::function<bool(gid_t)>& rootsGroup);

}  // namespace nc
