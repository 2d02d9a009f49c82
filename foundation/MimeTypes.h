#pragma once
// Content types of static files by their extension.
#include <string>

namespace nc {

// The content type for the file's extension (without regard to case); "application/octet-stream"
// for an extension the table does not know.
std::string GetMIMEType(const std::string& fileName);

}  // namespace nc
