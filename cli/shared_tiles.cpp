/*
 * Joins the unique tiles of all pictures in a batch into one set and rewrites each picture's map
 * to point into it. Each temporary is read and checked, its tiles are appended to one long run,
 * and the run is passed through a UniqueTiles that answers where each tile landed and how it is
 * mirrored there. The maps are then renumbered through that answer, and the outputs are committed
 * together at the end. The temporaries must be complete before WriteSharedTiles runs, and may be
 * removed only after it, since it reads them and leaves them in place.
 */
#include "cli/shared_tiles.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tiles/convert/unique_tiles.h"
#include "tiles/kernels/row_kernels.h"
#include "tiles/paths.h"
#include "tiles/read/whole_file.h"
#include "tiles/tile_layout.h"
#include "tiles/write/output_file.h"
#include "tiles/write/picture_writer.h"
#include "tiles/write/source_export.h"
#include "tiles/write/tile_map.h"
#include "tiles/write/tiles_sheet.h"

namespace cli {

namespace {

// The batch's process: the workers are its children, and the names are its.
pid_t BatchProcess() {
    // The id is fixed at the first call and a forked child inherits it. That call must therefore
    // happen in the parent before it forks, or a worker would store its own id and use names that
    // the merge does not look for.
    static const pid_t batch = ::getpid();
    return batch;
}

// The outputs' NAME, as the batch makes it: the file name without folders and its last
// extension.
std::string OutputName(const std::string& picture) {
    const std::string stem = tiles::FileStem(picture);
    // A picture whose name leaves no stem keeps its whole file name, so its outputs are not named
    // by an extension alone.
    return stem.empty() ? tiles::FileName(picture) : stem;
}

// The least of the mirrorings that draw tile (a record of set) as mirroring does, among those
// that count (bit m of allowed for mirroring m).
std::uint16_t LeastMirroring(const std::uint8_t* tile, std::uint16_t mirroring, unsigned allowed) {
    // Mirrorings are two-bit values, shifted up to bits 14 and 15, where a map entry holds them.
    // Smaller values are tried in rising order by comparing the drawn bytes, so a symmetric tile
    // gets one settled number: a tile equal to its own left-right mirror image turns 1 into 0. If
    // no smaller one draws the same, the given mirroring is returned.
    std::uint8_t wanted[tiles::kTileBytes], other[tiles::kTileBytes];
    tiles::MirrorRecord(tile, static_cast<std::uint16_t>(mirroring << 14), wanted);
    for (std::uint16_t m = 0; m < mirroring; ++m) {
        if (!(allowed >> m & 1)) continue;
        tiles::MirrorRecord(tile, static_cast<std::uint16_t>(m << 14), other);
        if (std::memcmp(wanted, other, tiles::kTileBytes) == 0) return m;
    }
    return mirroring;
}

// Bit m stands for mirroring m, where 1 mirrors in X, 2 in Y and 3 in both. X thus gives binary
// 0011 (0 and 1) and Y gives 0101 (0 and 2). Bit 0 is set in each mask, as an unmirrored tile can
// be drawn under any setting.
unsigned AllowedMirrorings(tiles::Flips flips) {
    switch (flips) {
        case tiles::Flips::None:
            return 1;
        case tiles::Flips::X:
            return 3;
        case tiles::Flips::Y:
            return 5;
        case tiles::Flips::Both:
            break;
    }
    return 15;
}

}  // namespace

std::string SharedTemporary(const GenerateCommand& command, std::size_t i) {
    // The index keeps pictures with the same file name from different folders apart.
    return command.outDir + "/.corvane-shared-" + std::to_string(BatchProcess()) + "-" +
           std::to_string(i);
}

void RemoveSharedTemporaries(const GenerateCommand& command) {
    // The result of unlink is ignored on purpose, so this also works after a batch that stopped
    // before some workers wrote anything.
    for (std::size_t i = 0; i < command.pictures.size(); ++i)
        ::unlink(SharedTemporary(command, i).c_str());
}

// The work runs inside Reported, and a failure thrown at any step leaves before Commit is reached.
int WriteSharedTiles(const GenerateCommand& command) {
    return Reported([&] {
        const std::size_t count = command.pictures.size();
        // Every picture's own tiles, one after the other, and its map.
        std::vector<std::uint8_t> own;
        // Running totals with one extra entry: pictures with 3 and 5 tiles give 0, 3, 8. Picture i
        // owns the tiles from first[i] up to first[i + 1], and the last entry is the total.
        std::vector<std::size_t> first(count + 1, 0);  // each picture's first tile in own
        std::vector<std::vector<std::uint16_t>> maps(count);
        std::vector<std::vector<std::uint8_t>> paletteOf(count);  // with several palettes
        std::vector<tiles::Grid> grids(count);
        const std::uint64_t most = command.request.limits.memoryBudget;
        for (std::size_t i = 0; i < count; ++i) {
            const std::vector<std::uint8_t> bytes =
                tiles::ReadWholeFile(SharedTemporary(command, i), most);
            const std::size_t size = bytes.size();
            constexpr std::size_t kTrailer = 16;
            // Reads little-endian word k of the 16-byte trailer: grid width, grid height, flags,
            // number of tiles. It may be called only when the file holds a trailer, since the
            // offset would wrap below zero otherwise.
            auto word = [&](std::size_t k) {
                const std::size_t at = size - kTrailer + 4 * k;
                return std::uint64_t{bytes[at]} | std::uint64_t{bytes[at + 1]} << 8 |
                       std::uint64_t{bytes[at + 2]} << 16 | std::uint64_t{bytes[at + 3]} << 24;
            };
            const std::uint64_t tiles = size < kTrailer ? 0 : word(3);
            const std::uint64_t cells = size < kTrailer ? 0 : word(0) * word(1);
            const bool palettes = size >= kTrailer && (word(2) & 2) != 0;
            // A cell takes two bytes of map entry, plus one palette byte when flag bit 1 is set. A
            // 3 by 2 grid thus needs 12 bytes after the tiles, or 18 with palettes.
            const std::uint64_t cellBytes = palettes ? 3 : 2;
            // The order of the tests matters: each one makes the unsigned subtraction in the next
            // unable to wrap. The sizes must match exactly, so a file cut short is refused.
            if (size < kTrailer || tiles * tiles::kTileBytes > size - kTrailer ||
                (size - kTrailer - tiles * tiles::kTileBytes) != cellBytes * cells)
                throw Failure(
                    ErrorText(command.pictures[i], "its tiles were lost before the merge"));
            grids[i] = {int(word(0)), int(word(1)),
                        word(2) & 1 ? tiles::RasterOrder::YThenX : tiles::RasterOrder::XThenY};
            const auto tileBytes = static_cast<std::ptrdiff_t>(tiles * tiles::kTileBytes);
            own.insert(own.end(), bytes.begin(), bytes.begin() + tileBytes);
            first[i + 1] = own.size() / tiles::kTileBytes;
            // The palette bytes start after the two-byte entries. Without palettes this is also
            // where the trailer starts, so paletteOf[i] ends up empty.
            const std::size_t palettesAt = std::size_t(tileBytes) + 2 * std::size_t(cells);
            for (std::size_t k = std::size_t(tileBytes); k + 1 < palettesAt; k += 2)
                maps[i].push_back(static_cast<std::uint16_t>(bytes[k] | bytes[k + 1] << 8));
            paletteOf[i].assign(bytes.begin() + std::ptrdiff_t(palettesAt),
                                bytes.end() - std::ptrdiff_t(kTrailer));
            // The maps are laid out by the command line's layout: a sidecar's palettes must fit.
            const std::uint8_t most =
                paletteOf[i].empty() ? 0
                                     : *std::max_element(paletteOf[i].begin(), paletteOf[i].end());
            // Palettes are stored from 0 and reported from 1. A layout with no palette field
            // counts as 0, so cells that all use the first palette still pass.
            const std::uint64_t field =
                command.mapLayout.palette.Present() ? command.mapLayout.palette.Largest() : 0;
            if (most > field)
                throw Failure(ErrorText(
                    command.pictures[i],
                    "a cell is in palette " + std::to_string(most + 1) +
                        ", and the shared set's map layout holds " +
                        (field == 0 ? std::string("one palette")
                                    : "palettes up to " + std::to_string(field + 1)) +
                        ": --palettes and --map-layout for the batch go on the command line"));
        }
        // The pictures' tiles in order over the loaded set: each found there (mirrored, as the
        // flips allow) or added, as a chained run adds a picture's new tiles.
        const std::size_t ownTiles = first[count];
        // A grid one tile high makes the cell number equal to the tile's place in own, which is
        // what lets placed be indexed that way below.
        const tiles::Grid walk{static_cast<int>(ownTiles), 1};
        tiles::UniqueTiles set(walk, command.FlipsMode(), 0, 0,
                               command.tileset ? std::span<const std::uint8_t>(*command.tileset)
                                               : std::span<const std::uint8_t>());
        for (std::size_t k = 0; k < ownTiles; ++k)
            set.Add(static_cast<int>(k), 0, own.data() + k * tiles::kTileBytes);
        set.Finish();
        // A maxTiles of 0 sets no limit. Both size checks come before any output is added.
        if (command.maxTiles > 0 && set.Count() > command.maxTiles)
            throw Failure(std::to_string(set.Count()) +
                          " unique tiles in the shared set, more than --max-tiles " +
                          std::to_string(command.maxTiles));
        // The renumbering below masks tile numbers to the map's tile bits, where one too large
        // would wrap onto another tile without notice.
        if (set.Count() > command.MostMapTiles())
            throw Failure(ErrorText(command.outDir + "/" + command.sharedTiles + ".dat",
                                    command.MapTilesText(tiles::TileSetError(
                                        tiles::TileSetError::Cause::TooManyTiles,
                                        command.MostMapTiles(), command.mapBase))));
        // Each entry has the tile's number in the set in its low bits and its mirroring in the top
        // two.
        const std::vector<std::uint16_t> placed = set.Map();  // each own tile in the set
        const std::span<const std::uint8_t> records = set.Tiles();
        const unsigned allowed = AllowedMirrorings(command.FlipsMode());

        tiles::OutputSet outputs;
        outputs.SyncFoldersLater();
        const std::string base = command.outDir + "/" + command.sharedTiles;
        const std::string_view bytes(reinterpret_cast<const char*>(records.data()), records.size());
        outputs.Add(base + ".dat").Write(bytes);
        const GenerateCommand::BatchOutputs& ext = command.batchOutputs;
        if (!ext.listing.empty()) {
            // Listing lines have a fixed length, one for each tile row, so the text is sized in
            // advance and filled in place.
            std::string text(records.size() / tiles::kTileRowBytes * tiles::kListingLineBytes, ' ');
            tiles::FormatListing(records.data(), records.size() / tiles::kTileRowBytes,
                                 text.data());
            outputs.Add(base + ext.listing).Write(text);
        }
        const tiles::Grid setGrid{static_cast<int>(set.Count()), 1};
        const std::string symbol =
            command.symbol.empty() ? tiles::SymbolFromPath(command.sharedTiles) : command.symbol;
        if (!ext.cArray.empty() && ext.cHeader.empty())
            outputs.Add(base + ext.cArray).Write(tiles::FormatCArray(records, symbol, setGrid));
        // With a header, the array's file is given the header's bare name, as both are written
        // side by side. The header takes the same symbol and size as the array, so the two agree.
        if (!ext.cArray.empty() && !ext.cHeader.empty()) {
            outputs.Add(base + ext.cArray)
                .Write(tiles::FormatCArray(records, symbol, setGrid, tiles::CLinkage::Definition,
                                           tiles::FileName(base + ext.cHeader)));
            outputs.Add(base + ext.cHeader)
                .Write(tiles::FormatCHeader(records.size(), symbol, setGrid));
        }
        if (!ext.asmSource.empty())
            outputs.Add(base + ext.asmSource)
                .Write(tiles::FormatAsm(records, symbol, setGrid, command.asmDialect));
        if (!command.tilesSheetPath.empty()) {
            const tiles::SheetSize size =
                tiles::TilesSheetSize(set.Count(), command.tilesSheetColumns);
            tiles::PackedPictureWriter sheet(
                outputs.Add(command.tilesSheetPath),
                tiles::PictureFormatFor(command.tilesSheetPath), size.xTiles * tiles::kTileSize,
                size.yTiles * tiles::kTileSize, command.request.colors);
            tiles::WriteTilesSheet(records, command.tilesSheetColumns, sheet);
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::uint16_t> map;
            map.reserve(maps[i].size());
            for (const std::uint16_t entry : maps[i]) {
                // An entry counts from the picture's own first tile, so first[i] is added to find
                // it in the joined run.
                const std::uint16_t where = placed.at(first[i] + (entry & tiles::kMapTileMask));
                const std::uint16_t tile = where & tiles::kMapTileMask;
                // Mirrorings combine by exclusive or, because mirroring twice the same way cancels
                // out. If the cell mirrors its tile in X (1) and the set holds that tile mirrored
                // both ways (3), the cell needs 2, Y alone.
                const auto mirroring = static_cast<std::uint16_t>((where >> 14) ^ (entry >> 14));
                const std::uint16_t least = LeastMirroring(
                    records.data() + std::size_t{tile} * tiles::kTileBytes, mirroring, allowed);
                // With tile 5, a map base of 100 and mirroring 2, the entry is 105 + 32768 =
                // 32873.
                map.push_back(static_cast<std::uint16_t>(
                    ((tile + command.mapBase) & tiles::kMapTileMask) | least << 14));
            }
            const std::string picture = command.outDir + "/" + OutputName(command.pictures[i]);
            const std::vector<tiles::MapEntry> entries = tiles::MapEntries(map, paletteOf[i]);
            outputs.Add(picture + ".map").Write(tiles::FormatMapBytes(entries, command.mapLayout));
            if (!ext.mapListing.empty())
                outputs.Add(picture + ext.mapListing)
                    .Write(tiles::FormatMapListing(entries, command.mapLayout, grids[i]));
        }
        // Commit follows the last map, and the summary line is printed only once it has returned.
        outputs.Commit();
        if (!command.quiet)
            PrintLine(QuotePath(base + ".dat") + ": " + std::to_string(set.Count()) +
                      " tiles shared by " + std::to_string(count) +
                      (count == 1 ? " picture" : " pictures"));
        return 0;
    });
}

}  // namespace cli
