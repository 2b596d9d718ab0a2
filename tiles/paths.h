// Path helpers.
#pragma once

#include <string>

namespace tiles {

// path with its extension replaced by newExtension (".dat", or "" to drop it). The extension
// runs from the last dot of the last path component; a leading dot (a hidden file's) does not
// start one, and a name without one gets newExtension appended.
std::string ReplaceExtension(const std::string& path, const std::string& newExtension);

// The last path component ("a.b.png" of "dir/a.b.png"); "" when path ends in a slash.
std::string FileName(const std::string& path);
// The folder that holds the last component, as written: "dir" of "dir/a.png", "." of a bare
// name, "/" of "/a.png".
std::string FolderOf(const std::string& path);
// The last component without its extension ("a.b"); "." and ".." are names without one.
std::string FileStem(const std::string& path);
// The last component's extension with its dot (".png"), or "" when it has none.
std::string FileExtension(const std::string& path);

}  // namespace tiles
