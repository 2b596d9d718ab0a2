#include "cli/options.h"

#include <cstdio>
#include <iostream>

namespace cli {

void GridOptions::Declare(CLI::App& command, bool countsRequired) {
    const char* when = countsRequired ? "" : " (default: from the picture's size)";
    command.add_option("-x,--x-tiles", xTiles, std::string("tiles across") + when)
        ->required(countsRequired);
    command.add_option("-y,--y-tiles", yTiles, std::string("tiles down") + when)
        ->required(countsRequired);
    command.add_option("--order", order, "tile walk: x-then-y (rows of tiles) or y-then-x")
        ->default_str("x-then-y");
    command.add_option("--palette", palette,
                       "Color #1 to #4 as hex RGB, e.g. FFFFFF,F0F420,5098D0,E09028");
    command.add_option("--max-pixels", maxPixels, "refuse pictures and grids larger than this")
        ->default_str(std::to_string(maxPixels));
}

std::vector<std::string> GridOptions::Check() {
    std::vector<std::string> problems;
    if (xTiles && *xTiles < 0) problems.push_back("-x must not be negative");
    if (yTiles && *yTiles < 0) problems.push_back("-y must not be negative");
    if (order == "x-then-y" || order == "0") {
        yThenX = false;
    } else if (order == "y-then-x" || order == "1") {
        yThenX = true;
    } else {
        problems.push_back("--order must be x-then-y or y-then-x, not '" + order + "'");
    }
    if (!palette.empty()) {
        if (auto parsed = ParsePalette(palette))
            colors = *parsed;
        else
            problems.push_back(
                "--palette needs four hex colours RRGGBB separated by commas, not '" + palette +
                "'");
    }
    if (maxPixels == 0) problems.push_back("--max-pixels must be at least 1");
    limits.maxPixels = maxPixels;
    return problems;
}

std::optional<tiles::Palette> ParsePalette(const std::string& text) {
    tiles::Palette colors;
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        std::size_t end = text.find(',', start);
        if ((k < 3) != (end != std::string::npos)) return std::nullopt;
        std::string item = text.substr(start, end == std::string::npos ? end : end - start);
        if (!item.empty() && item[0] == '#') item.erase(0, 1);
        if (item.size() != 6 || item.find_first_not_of("0123456789abcdefABCDEF") != item.npos)
            return std::nullopt;
        const unsigned long rgb = std::stoul(item, nullptr, 16);
        colors[k] = tiles::RGB(int(rgb >> 16), int(rgb >> 8), int(rgb));
        start = end + 1;
    }
    return colors;
}

void ReportError(const std::string& path, const std::string& text, const std::string& reason) {
    std::cerr << kProgram << ": " << path << ": " << text;
    if (!reason.empty()) std::cerr << " (" << reason << ")";
    std::cerr << std::endl;
}

int ReportUsage(const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) std::cerr << kProgram << ": " << problem << "\n";
    std::cerr << "Run '" << kProgram << " --help' for usage." << std::endl;
    return kExitUsage;
}

}  // namespace cli
