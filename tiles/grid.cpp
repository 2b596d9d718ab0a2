#include "tiles/grid.h"

#include <climits>

#include "tiles/errors.h"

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

}  // namespace tiles
