#pragma once
// Keeping the local users in line with the users the cloud knows for the home: which cloud entries
// count, and the changes a run makes (a pure plan from both lists and the record below). Cloud
// users are only ever the ones this program made or stored; users made here, "admin", "Anonymous",
// members of "Admins" and users without "@" are never created, changed or deleted by it.
//
// The data service hands out no password hashes, so the record CloudUsers.json in the data folder
// (0600) keeps, for every user the program stored, a fingerprint of the cloud's entry: a later run
// stores the user again only when the cloud's entry changed, and changes or deletes only users in
// the record. Used by the upload run's one thread.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dataupload/NidoraGoTypes.h"
#include "model/generated/Records.h"

namespace nc {

// The key of a user ID in the record and in comparisons: folded to lower case (ASCII).
std::string CloudUserKey(const std::string& userID);

// An entry counts when its UserEmail holds "@", no control characters and at most 254 bytes, and
// its PasswordHash has the stored form (Base64 of a 20-byte digest: 28 characters).
bool IsCountedCloudUser(const NGUser& user);
// SHA-256, in hexadecimal, of the entry's hash and name.
std::string CloudUserFingerprint(const NGUser& user);
// Users the synchronisation never touches.
bool IsProtectedLocalUser(const DB_SystemUser& user);

class TCloudUserRecord {
public:
    // Key (CloudUserKey) to fingerprint; an empty fingerprint marks a store that was begun and not
    // confirmed, which the next run repeats.
    std::map<std::string, std::string> Entries;

    // A missing file is an empty record; one that cannot be read or is damaged raises EOSError or
    // EConvertError naming the file, so no run takes the cloud's users for local ones.
    static TCloudUserRecord Load(const std::string& path);
    // The record in the file's text; path names the file in the error.
    static TCloudUserRecord Parse(std::string_view text, const std::string& path);
    // Replaces the file whole (0600); raises EOSError.
    void Save(const std::string& path) const;
};

struct TCloudUserStore {
    DB_SystemUser User;
    std::string Fingerprint;
};

struct TCloudUserChanges {
    std::vector<TCloudUserStore> Stores;  // new users, and changed ones with their groups and plan kept
    std::vector<std::string> Deletes;     // local user IDs the cloud no longer lists
    std::vector<std::string> Forget;      // record keys of users gone from both sides
};

// The cloud's entries in order; of entries with the same address (without regard to case) the first
// counts.
TCloudUserChanges PlanCloudUserChanges(const std::vector<DB_SystemUser>& local, const std::vector<NGUser>& cloud,
                                       const TCloudUserRecord& record);

}  // namespace nc
