// What a run holds in memory, counted from the engine's own costs, and the one check of it
// against the memory budget. Every caller checks before it reads a row or takes a buffer: a
// conversion (a single run, a batch worker, the windows) and each pass that reads the picture
// before it (the picture's own colours, the palette chosen from it, the survey of how its
// pixels fit). What is counted: the band (rows read ahead, packed bands, rows of error, a batch
// of records and listing), the picture held decoded whole and input kept to be read again, the
// outputs held whole (the packed bytes for a pipe walked Y then X or for text made from all of
// them at once, that text, the listing for such a pipe) and the unique tiles with their map.
// Not counted: the decoders' and writers' fixed working state, under 1 MiB in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tiles/convert/colour_matching.h"
#include "tiles/grid.h"
#include "tiles/limits.h"
#include "tiles/picture_source.h"

namespace tiles {

// What reads the picture: the conversion, or a pass before it.
enum class MemoryPass {
    Conversion,      // StreamTiles
    PictureColours,  // ReadPictureColours
    ChoosePalette,   // ChoosePalette from a source
    Survey,          // SurveyPixels
};

// The facts of a run that its memory depends on, as plain values.
struct MemoryRequest {
    MemoryPass pass = MemoryPass::Conversion;
    Grid grid;  // the tiles converted, or the part of the picture a pass reads
    std::int64_t pictureWidth = 0, pictureHeight = 0;
    // Bytes of the picture held decoded whole (WholeBytes): by its decoder, or the rows a
    // pass before kept for the passes after it (HeldPicture).
    std::uint64_t wholePicture = 0;
    std::uint64_t keptInput = 0;     // bytes of input kept to be read again (standard input)
    bool readsAnywhere = false;      // PictureSource::ReadsAnywhere: may be read by three threads
    std::uint64_t decoderBytes = 0;  // PictureSource::DecoderBytes, counted with the band
    Matching matching;
    int palettes = 1;  // palettes the tiles are drawn in (tile_palettes.h)
    // The conversion's outputs, as TileOutputs gives them to StreamTiles:
    bool listing = false;         // a listing is made
    bool dataToPipe = false;      // the packed bytes go to an output that cannot seek
    bool listingToPipe = false;   // the listing goes to one
    bool dataInMemory = false;    // the packed bytes are handed over whole (TileOutputs)
    bool previewImage = false;    // the preview is a picture in memory, 4 bytes a grid pixel
    bool unique = false;          // unique tiles (TileOutputs::unique)
    std::uint64_t mostTiles = 0;  // with unique: more distinct tiles are refused (a map's); 0 any
    // Made from all the tiles written at once (C and assembler text): bytes for each tile
    // written (every cell, or each distinct tile) and for each map entry.
    std::uint64_t textPerTile = 0, textPerMapEntry = 0;
};

// What a run holds, in bytes, by part.
struct MemoryFigure {
    std::uint64_t band = 0;       // the band, or a pass's rows and tables
    std::uint64_t picture = 0;    // the picture decoded whole and the input kept
    std::uint64_t outputs = 0;    // outputs held whole and the text made from them
    std::uint64_t unique = 0;     // the unique tiles, their table and the map
    std::uint64_t Total() const;  // their sum, UINT64_MAX when it does not fit
};

// The most the run of request holds at once.
MemoryFigure MemoryNeeded(const MemoryRequest& request);

// A run over the memory budget.
struct MemoryRefusal {
    MemoryPass pass;
    MemoryFigure figure;
    std::int64_t tilesAcross;  // the band's
    std::uint64_t budget;
    std::uint32_t sharedBy;  // Limits::sharedBy
    // What is held and its total against the budget, e.g. "the picture decoded whole and a
    // band of 256 tiles across need about 9.1 MiB, over the memory budget of 8 MiB", and for
    // a share "over the memory budget of 4 MiB (8 MiB shared by 2 workers)". MiB are rounded
    // up, so that a figure over the budget always reads as more.
    std::string describe() const;
};

// The refusal when what the request holds passes limits.memoryBudget, else nothing. The check
// every caller makes before the run allocates.
std::optional<MemoryRefusal> CheckMemory(const MemoryRequest& request, const Limits& limits);

// The facts of source that a request takes: its size, its rows held whole or read anywhere,
// its decoder's rows.
void DescribeSource(const PictureSource& source, MemoryRequest& request);

// The limits of each of `workers` batch workers that convert at once: an equal share of the
// memory budget, so that together they stay within it.
Limits WorkerLimits(const Limits& limits, std::size_t workers);

// bytes as "N MiB", rounded up: KiB below 1 MiB ("17 KiB"), tenths below 10 MiB ("1.1 MiB"),
// whole MiB from there.
std::string FormatMiB(std::uint64_t bytes);

}  // namespace tiles
