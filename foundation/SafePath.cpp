/*
 * Turns a relative name into a path below a root folder, or judges a bare file name. ResolveUnder
 * checks the name's text first, then compares the resolved root with the resolved joined path. The
 * output is assigned only on success, so a refusal leaves the caller's string unchanged.
 */
#include "foundation/SafePath.h"

#include <limits.h>
#include <stdlib.h>

#include "platform/SysUtils.h"

namespace nc {

namespace {

std::string realPath(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// The root must end at a slash: for "/srv/data", "/srv/data/a" passes but "/srv/database" does
// not. root must not be empty, since back() reads it.
bool within(const std::string& root, const std::string& candidate) {
    return candidate == root || (candidate.size() > root.size() && candidate.compare(0, root.size(), root) == 0 &&
                                 (root.back() == '/' || candidate[root.size()] == '/'));
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    return true;
}

bool ResolveUnder(const std::string& root, const std::string& name, std::string& path) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos || name.find('\\') != std::string::npos)
        return false;
    for (const auto& part : SplitString(name, '/'))
        if (part == "..") return false;
    std::string base = realPath(root);
    if (base.empty()) return false;
    std::string joined = base + (base.back() == '/' ? "" : "/") + name;
    // Links are resolved as far as the path exists: an existing file, else its nearest existing folder.
    std::string probe = joined;
    std::string resolved = realPath(probe);
    // With base "/srv" and "/srv/new/a.txt" missing, this tries "/srv/new", then "/srv"; a slash
    // before base.size() ends the climb.
    while (resolved.empty()) {
        auto slash = probe.rfind('/');
        if (slash == std::string::npos || slash < base.size()) break;
        probe.resize(slash);
        resolved = realPath(probe);
    }
    if (resolved.empty() || !within(base, resolved)) return false;
    path = joined;
    return true;
}

}  // namespace nc
