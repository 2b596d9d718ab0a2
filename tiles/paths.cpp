#include "tiles/paths.h"

namespace tiles {

std::string ReplaceExtension(const std::string& path, const std::string& newExtension) {
    const std::size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    const std::size_t dot = path.rfind('.');
    // A dot before the last component, or a hidden file's leading dot, starts no extension.
    if (dot == std::string::npos || dot <= nameStart) return path + newExtension;
    return path.substr(0, dot) + newExtension;
}

namespace {

// Where the last component's extension starts, or npos.
std::size_t ExtensionStart(const std::string& name) {
    if (name == "." || name == "..") return std::string::npos;
    const std::size_t dot = name.rfind('.');
    return dot == 0 ? std::string::npos : dot;
}

}  // namespace

std::string FileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);  // npos + 1 is 0: no slash, all of it
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileStem(const std::string& path) {
    const std::string name = FileName(path);
    return name.substr(0, ExtensionStart(name));
}

std::string FileExtension(const std::string& path) {
    const std::string name = FileName(path);
    const std::size_t start = ExtensionStart(name);
    return start == std::string::npos ? std::string() : name.substr(start);
}

}  // namespace tiles
