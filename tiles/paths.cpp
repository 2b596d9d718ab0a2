#include "tiles/paths.h"

namespace tiles {

std::string ReplaceExtension(const std::string& path, const std::string& newExtension) {
    const std::size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    const std::size_t dot = path.rfind('.');
    // A dot before the last component, or a hidden file's leading dot, starts no extension.
    if (dot == std::string::npos || dot <= nameStart) return path + newExtension;
    return path.substr(0, dot) + newExtension;
}

}  // namespace tiles
