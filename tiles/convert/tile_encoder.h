// Encodes the preview as the quat text listing and the packed tile bytes.
//
// Both carry the same longs in the same order: line n of the listing and bytes 4n..4n+3 of the
// packed data are the same tile row. A tile row of 16 pixels is one long, pixel p in bits 2p
// and 2p+1, stored least significant byte first.
#pragma once

#include <cstdint>
#include <string>

#include "tiles/color.h"
#include "tiles/image.h"
#include "tiles/limits.h"
#include "tiles/convert/row_kernels.h"

namespace tiles {

// Characters of one listing line: "     LONG %%", 16 digits in four groups of four joined by
// "_", pixel 15 first, then "\r\n".
constexpr int kListingLineLength = static_cast<int>(kListingLineBytes);
constexpr int kListingTileLength = kListingLineLength * kTileSize;  // 528
constexpr int kTileBytes = 4 * kTileSize;                           // 64

// "Image is X horizontal by Y vertical tiles using N longs", N = X·Y·16 in 64-bit arithmetic.
std::string FormatTileSummary(int xTiles, int yTiles);

// Colour index by exact equality: Color #1 gives 0, else #2 gives 1, else #3 gives 2, and
// anything else 3. Where two palette colours are equal the lower index wins.
inline int ColorIndexOf(COLORREF color, const Palette& palette) {
    if (color == palette[0]) return 0;
    if (color == palette[1]) return 1;
    if (color == palette[2]) return 2;
    return 3;
}

// Encodes the tile whose left edge is column x0 of a band of 16 rows. Writes 528 listing
// characters and 64 packed bytes.
void EncodeTile(const COLORREF* const rows[kTileSize], int x0, const Palette& palette,
                char* listing, std::uint8_t* bytes);

// Walks the preview's tiles in the given order and appends the listing and the packed bytes.
// Zero or negative counts append nothing. The preview must be 16·xTiles × 16·yTiles pixels.
void EncodeTiles(const CImage& preview, const Palette& palette, int xTiles, int yTiles,
                 RasterOrder order, std::string& listing, std::string& data);

// Quantises and encodes in one pass over the source: makes the preview exactly as
// QuantizeToPalette does and appends to data the packed bytes of its indexes in the given
// order, as StreamTiles writes them (FormatListing of those bytes gives the listing). Returns
// false, leaving preview null and data unchanged, where QuantizeToPalette returns false.
bool PackPicture(const CImage& source, const Palette& palette, int xTiles, int yTiles,
                 RasterOrder order, CImage& preview, std::string& data, const Limits& limits = {});

}  // namespace tiles
