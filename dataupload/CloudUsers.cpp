/*
 * Works out which local accounts must be stored or deleted so that they follow a list of cloud
 * users. PlanCloudUserChanges compares three things by lower-cased user ID: the local accounts,
 * the cloud list and a record of fingerprints kept in a JSON file. The record tells accounts that
 * came from the cloud from those made locally, and only recorded ones are updated or deleted.
 * Nothing here changes an account; the plan is returned with the fingerprints that belong to its
 * stores.
 */
#include "dataupload/CloudUsers.h"

#include <openssl/evp.h>

#include <set>

#include "foundation/FileUtil.h"
#include "foundation/JsonIO.h"
#include "platform/Base64.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// The system's own user and group names.
constexpr const char* kAdminUserID = "admin";
constexpr const char* kAnonymousUserID = "Anonymous";
constexpr const char* kAdminsGroupID = "Admins";
constexpr size_t kMaxEmailBytes = 254;

bool isStoredHashForm(const std::string& hash) {
    // 20 bytes take 28 Base64 characters: 18 bytes give 24, the last two give three and one '='.
    if (hash.size() != 28) return false;
    for (char c : hash)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '='))
            return false;
    // The one canonical text of 20 bytes.
    std::vector<uint8_t> bytes = Base64Decode(hash);
    // 27 characters carry 162 bits for 160, so several texts could stand for the same bytes;
    // encoding again lets only one through.
    return bytes.size() == 20 && Base64Encode(bytes) == hash;
}

std::string hexDigest(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw Exception("SHA-256 digest failed");
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string CloudUserKey(const std::string& userID) { return LowerCase(userID); }

bool IsCountedCloudUser(const NGUser& user) {
    const std::string& email = user.UserEmail;
    if (email.find('@') == std::string::npos || email.size() > kMaxEmailBytes) return false;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and get refused as
    // control characters.
    for (unsigned char c : email)
        if (c < 0x20 || c == 0x7F) return false;
    return isStoredHashForm(user.PasswordHash);
}

// Changes when either the password hash or the name changes; plan and groups have no part in it.
std::string CloudUserFingerprint(const NGUser& user) {
    // The hash has a fixed length, so hash and name cannot run into each other.
    return hexDigest(user.PasswordHash + user.UserName);
}

bool IsProtectedLocalUser(const DB_SystemUser& user) {
    // Cloud accounts are named by e-mail address, so an ID without '@' cannot be one of them.
    if (user.UserID.find('@') == std::string::npos) return true;
    if (SameText(user.UserID, kAdminUserID) || SameText(user.UserID, kAnonymousUserID)) return true;
    for (const std::string& group : user.Groups)
        if (SameText(group, kAdminsGroupID)) return true;
    return false;
}

TCloudUserRecord TCloudUserRecord::Load(const std::string& path) {
    // No file means an empty record: new cloud users can still be added, but no existing account
    // is updated or deleted. An unreadable file throws instead of passing for an empty one.
    if (!FileExists(path)) return {};
    std::string text;
    if (!ReadFileAnsi(path, text)) throw EOSError("Cannot read the record of cloud users \"" + path + "\"");
    return Parse(text, path);
}

TCloudUserRecord TCloudUserRecord::Parse(std::string_view text, const std::string& path) {
    TCloudUserRecord record;
    auto damaged = [&] { return EConvertError("The record of cloud users \"" + path + "\" is damaged"); };
    TJsonNode root;
    if (!JsonParse(text, root) || !root.is_object()) throw damaged();
    const TJsonNode* users = TJSONSerializer::FindChildNode(root, "Users");
    if (!users || !users->is_array()) throw damaged();
    for (const TJsonNode& entry : *users) {
        const TJsonNode* id = entry.is_object() ? TJSONSerializer::FindChildNode(entry, "UserID") : nullptr;
        const TJsonNode* fingerprint = entry.is_object() ? TJSONSerializer::FindChildNode(entry, "Fingerprint") : nullptr;
        // One bad entry refuses the whole record, since skipping it would make its account look
        // locally made.
        if (!id || !id->is_string() || !fingerprint || !fingerprint->is_string()) throw damaged();
        record.Entries[CloudUserKey(id->get<std::string>())] = fingerprint->get<std::string>();
    }
    return record;
}

void TCloudUserRecord::Save(const std::string& path) const {
    TJsonNode users = TJsonNode::array();
    for (const auto& [key, fingerprint] : Entries) {
        TJsonNode entry = TJsonNode::object();
        entry["UserID"] = key;
        entry["Fingerprint"] = fingerprint;
        users.push_back(std::move(entry));
    }
    TJsonNode root = TJsonNode::object();
    root["Users"] = std::move(users);
    TFileReplacement file(path, 0600);
    file.Write(JsonWrite(root));
    file.Commit();
}

TCloudUserChanges PlanCloudUserChanges(const std::vector<DB_SystemUser>& local, const std::vector<NGUser>& cloud,
                                       const TCloudUserRecord& record) {
    std::map<std::string, const DB_SystemUser*> localByKey;
    // The pointers lead into the caller's vector; of IDs that differ only in case the first is
    // kept.
    for (const DB_SystemUser& user : local) localByKey.emplace(CloudUserKey(user.UserID), &user);

    TCloudUserChanges changes;
    std::set<std::string> listed;
    for (const NGUser& entry : cloud) {
        // An entry that does not count is treated as absent, so a recorded account of that name
        // goes to Deletes.
        if (!IsCountedCloudUser(entry)) continue;
        const std::string key = CloudUserKey(entry.UserEmail);
        if (!listed.insert(key).second) continue;
        const std::string fingerprint = CloudUserFingerprint(entry);
        auto found = localByKey.find(key);
        // The record is not asked here: an account removed locally but still listed is created
        // again, with plan 0 and no groups.
        if (found == localByKey.end()) {
            changes.Stores.push_back({{entry.UserEmail, entry.UserName, entry.PasswordHash, 0, {}}, fingerprint});
            continue;
        }
        const DB_SystemUser& user = *found->second;
        auto stored = record.Entries.find(key);
        // The cloud entry is compared with the record, not with the account, so a local edit stays
        // until the cloud entry itself changes.
        if (IsProtectedLocalUser(user) || stored == record.Entries.end() || stored->second == fingerprint) continue;
        changes.Stores.push_back(
            {{user.UserID, entry.UserName, entry.PasswordHash, user.DefaultPlanID, user.Groups}, fingerprint});
    }
    for (const DB_SystemUser& user : local) {
        const std::string key = CloudUserKey(user.UserID);
        if (!IsProtectedLocalUser(user) && record.Entries.count(key) && !listed.count(key))
            changes.Deletes.push_back(user.UserID);
    }
    // A fingerprint is dropped only when both the account and the cloud entry are gone.
    for (const auto& [key, fingerprint] : record.Entries)
        if (!localByKey.count(key) && !listed.count(key)) changes.Forget.push_back(key);
    return changes;
}

}  // namespace nc
