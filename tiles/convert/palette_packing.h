// Packing a picture's own colours into several palettes (`--palette picture --palettes N`):
// every tile's colours must lie together in one palette of four (three with a transparent
// index), palettes may share colours, and as few palettes as can be found are made. Colour sets
// that lie inside another are dropped first; the rest are packed by first-fit in walk order,
// first-fit and best-fit largest first, and a bounded exact search (a fixed number of steps, so
// the result is the same on every machine), and the fewest palettes any of them found are
// kept: never more than first-fit needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tiles/color.h"
#include "tiles/grid.h"
#include "tiles/kernels/palette_table.h"
#include "tiles/picture_source.h"

namespace tiles {

// A set of distinct colours, sorted by their bits.
using ColourSet = std::vector<Color>;

struct ColourPacking {
    // Each palette's colours, lightest first (299 R + 587 G + 114 B, equal lightness by the larger
    // RRGGBB value first), palettes in order of first use along the sets as given.
    std::vector<ColourSet> palettes;
    // The palette of each set given: the lowest-numbered palette that holds it.
    std::vector<int> paletteOf;
    // True when no packing into fewer palettes exists (the search finished, or met a bound).
    bool fewest = false;
};

// Steps of the exact search: enough for a few hundred distinct sets of most pictures.
constexpr std::int64_t kPackingSearchSteps = 200000;

// Packs the sets (in walk order; repeats allowed, each of at most capacity colours) into
// palettes of at most capacity colours each. Deterministic: the same sets give the same palettes.
ColourPacking PackColourSets(const std::vector<ColourSet>& sets, int capacity,
                             std::int64_t searchSteps = kPackingSearchSteps);

// The fewest palettes first-fit in walk order finds: the bar the packing never falls below.
int FirstFitPalettes(const std::vector<ColourSet>& sets, int capacity);

// The tiles of a grid as colour sets, for packing.
struct TileColours {
    std::vector<ColourSet> distinct;   // each set once, in order of first appearance in walk order
    std::vector<std::uint32_t> setOf;  // per tile, in walk order (tile n of TileNumber): its set
    std::optional<Color> transparentColour;  // the colour under the first transparent pixel
    // The first tile (rows top to bottom, tiles left to right) of more colours than fit a
    // palette: nothing else is filled when there is one.
    struct Crowded {
        int tileX = 0, tileY = 0;
        ColourSet colours;  // all of its colours
    };
    std::optional<Crowded> crowded;
};

// Reads the rows of source that the grid covers and gathers each tile's opaque colours (by the
// rule, transparent pixels have none; grid pixels beyond the picture have none). Stops after the
// band of the first tile of more than capacity colours. Throws what the source throws.
TileColours ReadTileColours(PictureSource& source, const Grid& grid,
                            const Transparency& transparency, int capacity);

// The most bytes ReadTileColours and PackPicturePalettes hold for a grid: a band of rows, each
// tile's set number, and at worst a set of four colours for every tile with the packing's
// copies and tables of it.
std::uint64_t TileColoursBytes(const Grid& grid, std::int64_t pictureWidth);

// The palettes for a picture's tiles and each tile's palette, or why there are none.
struct PicturePalettes {
    std::vector<Palette> palettes;        // as --palette picture makes one, for each palette
    std::vector<std::uint8_t> paletteOf;  // per tile, in walk order
    bool fewest = false;                  // as ColourPacking::fewest
    // Set when the picture cannot be drawn in the palettes allowed; the rest is then empty.
    std::optional<std::string> refusal;
};

// Packs the tiles' colours into at most maxPalettes palettes (1..256). A refusal names one
// tile and what it needs: "tile (3, 5) has 6 colours (#FFFFFF, ...), and a palette holds 4", or
// "the tiles need 5 palettes, and 4 are allowed: tile (7, 0) (#..., ...) is the first in the 5th".
PicturePalettes PackPicturePalettes(const TileColours& tiles, const Grid& grid,
                                    const Transparency& transparency, int maxPalettes);

}  // namespace tiles
