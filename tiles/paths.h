// Path helpers.
#pragma once

#include <string>

namespace tiles {

// path with its extension replaced by newExtension (".dat", or "" to drop it). The extension
// runs from the last dot of the last path component; a leading dot (a hidden file's) does not
// start one, and a name without one gets newExtension appended.
std::string ReplaceExtension(const std::string& path, const std::string& newExtension);

}  // namespace tiles
