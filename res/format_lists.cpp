// Fills the lists of the table of picture formats into a template (see FillPictureLists in
// tiles/picture_formats.h): the desktop entry, the shell completions and the manual pages are
// made by it at build time. Usage: format_lists TEMPLATE OUTPUT. A "@PICTURE_" left in the
// result is a mistake in the template and fails the build.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tiles/picture_formats.h"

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
    const std::string text = tiles::FillPictureLists(read.str());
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
