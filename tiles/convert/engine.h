// The conversion engine: pictures to tile data and tile data back to pictures, one band of 16
// rows (one row of tiles) at a time, so that memory stays the same however tall the picture is.
// Both programs convert through it: the command line from files and standard input, the desktop
// program from the picture it holds (ImageSource) into a picture in memory (ImagePicture).
//
// A pixel becomes a colour index in one place: a RowQuantizer, which is QuantizePackRow with the
// PaletteTable's rule unless the conversion asks for another matching or for dithering.
// Tile n of the grid is bytes 64·n..64·n+63 of the packed data and lines 16·n..16·n+15 of the
// listing (see tile_layout.h), so every tile is written straight to its place: walked X then Y
// the outputs grow from the front; walked Y then X a band's tiles lie one column of tiles apart
// and go to seekable outputs by positioned writes, several bands a write. A pipe (standard
// output) walked Y then X is the one output held whole, 64 bytes a tile for the data and 528 for
// the listing, and written at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tiles/byte_sink.h"
#include "tiles/byte_source.h"
#include "tiles/convert/colour_matching.h"
#include "tiles/convert/unique_tiles.h"
#include "tiles/grid.h"
#include "tiles/kernels/palette_table.h"
#include "tiles/palette_grid.h"
#include "tiles/picture_sink.h"
#include "tiles/picture_source.h"

namespace tiles {

// Where a conversion's results go; a null output is not made.
struct TileOutputs {
    ByteSink* data = nullptr;             // the packed bytes, 64 a tile
    ByteSink* listing = nullptr;          // the listing, 16 lines of 33 characters a tile
    PictureSink* preview = nullptr;       // the quantised grid, 16·xTiles × 16·yTiles pixels
    std::string* dataInMemory = nullptr;  // the packed bytes again, whole, for outputs made from
                                          // all of them at once and for the windows
    // When given, every tile goes here as it is packed, and data, listing and dataInMemory get
    // the distinct tiles alone, once all are in (the preview still shows every tile).
    UniqueTiles* unique = nullptr;
};

struct StreamSettings {
    // Decode the next bands on a second thread while this one is packed and written.
    bool threads = true;
    // Bands gathered for one write; 0 chooses as many as fit a few MiB.
    int bandsPerWrite = 0;
    // Bands of picture rows decoded at once; 0 chooses as many as fit a few hundred KiB.
    int bandsPerRead = 0;
    // Told after each batch of bands how many of the grid's bands are done. Whatever it throws
    // ends the run there and reaches the caller, the outputs incomplete (a way to cancel).
    std::function<void(int bandsDone, int bands)> progress;
};

// What a conversion saw on the way, of the pixels it read.
struct ConversionStats {
    // With a transparency rule in the table: pixels whose alpha is strictly between 0 and 255
    // (they count as opaque unless the rule's threshold says otherwise).
    std::uint64_t partlyTransparent = 0;
    // Without one: pixels of alpha 0, which take the colour stored under them.
    std::uint64_t transparent = 0;
};

// Quantises source over the grid, anchored at its top-left pixel, by the table's rule and writes
// the outputs. Source columns right of the grid and rows below it are never read; grid pixels
// beyond the picture are Color #1 (index 0). The grid must pass CheckGrid. Every buffer is taken
// before the first row is read, once. Throws LoadError (the picture), FileError (an output),
// std::bad_alloc (the buffers) or what progress throws; the outputs are then incomplete and must
// not be committed. matching says how pixels choose among the table's colours (by default the
// table's own rule, without dithering).
ConversionStats StreamTiles(PictureSource& source, const Grid& grid, const PaletteTable& table,
                            const TileOutputs& outputs, const StreamSettings& settings = {},
                            const Matching& matching = {});

// The same with every tile drawn in its own palette of several (each palette's table made with
// transparency): a tile's indexes are those a conversion in its palette alone gives it.
// See tile_palettes.h for how each matching draws in several; the preview's sink is handed each
// tile's indexes, to draw in the tile's palette.
ConversionStats StreamTiles(PictureSource& source, const Grid& grid, const TilePalettes& palettes,
                            const Transparency& transparency, const TileOutputs& outputs,
                            const StreamSettings& settings = {}, const Matching& matching = {});

// Decodes the packed tile bytes of the grid (input holds 64 bytes a tile) into picture, band by
// band; the picture is 16·xTiles × 16·yTiles pixels. The grid must pass CheckGrid. Throws
// the input's errors (FileError for a file), std::bad_alloc, the picture's own errors or what
// progress throws.
void StreamPicture(const ByteSource& input, const Grid& grid, PictureSink& picture,
                   const StreamSettings& settings = {});

}  // namespace tiles
