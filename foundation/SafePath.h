#pragma once
// The one way a name that comes from a request, a file or a peer becomes a path: it must stay
// under its folder.
#include <string>

namespace nc {

// Joins root and a relative name ("a/b.txt"). Refuses (false) an empty or absolute name, a name
// with a ".." part, a backslash or NUL, and a result that leaves root through a symbolic link.
// The file itself need not exist; its folder must, when it is to be checked for links.
bool ResolveUnder(const std::string& root, const std::string& name, std::string& path);

// A single file name: no folder part at all, and no control characters (a name with a line break
// would make file listings and log lines that lie).
bool IsPlainFileName(const std::string& name);

}  // namespace nc
