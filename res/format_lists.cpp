// Fills the lists of the table of picture formats (tiles/picture_formats.h) into a template:
// the desktop entry, the shell completions and the manual pages are made by it at build time.
// Usage: format_lists TEMPLATE OUTPUT. In the template,
//   @PICTURE_FORMATS@     becomes  BMP, JPEG, PNG, GIF, TGA or PNM
//   @PICTURE_MIME_TYPES@  becomes  image/bmp;image/jpeg;...;   (a desktop entry's MimeType)
//   @PICTURE_EXTENSIONS@  becomes  bmp|jpg|...|BMP|JPG|...      (a shell glob's alternatives)
// Any other "@PICTURE_" is a mistake in the template and fails the build.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "tiles/picture_formats.h"

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: format_lists TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    if (!in) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    std::string text = read.str();
    const std::pair<const char*, std::string> lists[] = {
        {"@PICTURE_FORMATS@", tiles::PictureFormatNames()},
        {"@PICTURE_MIME_TYPES@", tiles::PictureMimeTypes()},
        {"@PICTURE_EXTENSIONS@", tiles::PictureExtensionAlternatives()},
    };
    for (const auto& [placeholder, list] : lists) ReplaceAll(text, placeholder, list);
    if (const std::size_t left = text.find("@PICTURE_"); left != std::string::npos) {
        const std::size_t end = text.find('@', left + 1);
        std::cerr << argv[1] << ": no list is called "
                  << text.substr(left, end == std::string::npos ? 16 : end + 1 - left) << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot be written\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
