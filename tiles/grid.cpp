#include "tiles/grid.h"

#include <climits>

#include "tiles/errors.h"
#include "tiles/tile_layout.h"

namespace tiles {

void CheckGrid(const Grid& grid, const Limits& limits) {
    if (!HasPixels(grid))
        throw GridError(GridError::Cause::NoPixels, grid.xTiles, grid.yTiles, limits);
    // The sides are compared with the int range before they are multiplied: each is then below
    // 2^31 and the product below 2^62.
    const std::int64_t width = GridPixels(grid.xTiles), height = GridPixels(grid.yTiles);
    if (width > INT_MAX || height > INT_MAX || !FitsLimit(width, height, limits))
        throw GridError(GridError::Cause::TooLarge, grid.xTiles, grid.yTiles, limits);
}

namespace {

// X · Y · 16 of two ints needs up to 67 bits with its sign, so it is formed and written in 128.
std::string ProductText(int xTiles, int yTiles) {
    const __int128 product = static_cast<__int128>(xTiles) * yTiles * kTileSize;
    unsigned __int128 magnitude = product < 0 ? -static_cast<unsigned __int128>(product)
                                              : static_cast<unsigned __int128>(product);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return product < 0 ? "-" + digits : digits;
}

}  // namespace

std::string FormatTileSummary(int xTiles, int yTiles) {
    return "Image is " + std::to_string(xTiles) + " horizontal by " + std::to_string(yTiles) +
           " vertical tiles using " + ProductText(xTiles, yTiles) + " longs";
}

std::string FormatTileSummary(int xTiles, int yTiles, std::uint64_t longs) {
    return "Image is " + std::to_string(xTiles) + " horizontal by " + std::to_string(yTiles) +
           " vertical tiles using " + std::to_string(longs) + " longs";
}

}  // namespace tiles
