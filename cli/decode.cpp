/*
 * Draws a file of 64-byte tiles as a PNG or BMP picture, either tile after tile in the grid's
 * order or, with a map, wherever the map's entries place them. Declare binds the options to the
 * command's members, Check collects the problems and settles the map layout and picture format,
 * and Execute reads the palettes and hands over to Run or RunMapped. These steps share request
 * (counts, order, colours, limits), mapLayout and tilePalettes, so Check has to come before
 * Execute. On the mapped path ReadMap comes before ReadPaletteMap, because the map's own palette
 * numbers land in tilePalettes first and a palette map then replaces them.
 */
#include "cli/decode.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <memory>
#include <new>
#include <vector>

#include "tiles/convert/engine.h"
#include "tiles/convert/mapped_picture.h"
#include "tiles/convert/unique_tiles.h"
#include "tiles/errors.h"
#include "tiles/grid.h"
#include "tiles/paths.h"
#include "tiles/read/palette_file.h"
#include "tiles/read/tile_data_input.h"
#include "tiles/read/whole_file.h"
#include "tiles/tile_layout.h"
#include "tiles/write/output_file.h"
#include "tiles/write/picture_writer.h"
#include "tiles/write/tile_map.h"

namespace cli {

namespace {

// Copies standard input to an unnamed temporary file and points path at it (/dev/fd/N). Throws
// Failure when that fails.
void KeepStandardInput(std::string& path) {
    // Throws on every call, so the code after a failed step is not reached. The callers build the
    // reason from errno in the argument itself, before another call can change it.
    auto fail = [](const std::string& reason) {
        throw Failure(ErrorText("<standard input>", "cannot be read", reason));
    };
    const char* tmp = std::getenv("TMPDIR");
    // An unset TMPDIR and an empty one both give /tmp.
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    // O_TMPFILE makes a file that never has a name, but not every file system supports it; any
    // failure here falls through to mkstemp.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // mkstemp writes the chosen name over the X's, so it needs a writable string. The name is
        // unlinked at once, and the data lives on as long as the descriptor is open.
        std::string name = dir + "/corvane-stdin-XXXXXX";
        fd = ::mkstemp(name.data());
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) fail(std::string("no temporary file: ") + std::strerror(errno));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A signal that interrupts the read is no error and has lost no data, so the read is
        // simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(std::strerror(errno));
        if (n == 0) break;
        // write may take fewer bytes than asked: of 65536 read, a first write of 40000 leaves done
        // at 40000, and the next one sends the remaining 25536 from there.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) fail(std::string("the temporary copy failed: ") + std::strerror(errno));
            done += w;
        }
    }
    // The descriptor is left open on purpose: the path names it, and closing it would free the
    // nameless file and its data.
    path = "/dev/fd/" + std::to_string(fd);
}

}  // namespace

// The options keep pointers to this object's members, and the lambdas capture this, so the object
// must stay where it is for as long as the command is used. The command is remembered because
// Check asks it which options were given and where.
void DecodeCommand::Declare(Command& command) {
    m_command = &command;
    command.AddPositional("FILE", datPath, "the .dat file").File({".dat"}).Brief("tile data");
    grid.Declare(command, request,
                 "from the file's size and the other count; one of the two is needed", false);
    command
        .AddOption("-o,--output", picturePath,
                   "the picture to write: .png or .bmp by the extension; - (standard output) "
                   "and names without an extension are PNG",
                   "FILE")
        .File()
        .Brief("the picture to write");
    command.AddSwitch("-q,--quiet", quiet, "accepted as for generate; decode prints no summary")
        .Brief("no summary line");
    command
        .AddOption("--map", mapPath,
                   "FILE.dat holds unique tiles and this map (generate --unique or --flips) "
                   "places them, mirrored as its entries say; the grid's counts are the map's",
                   "MAP")
        .File({".map"})
        .Brief("the map that places the unique tiles of FILE.dat");
    // The range is checked before the lambda runs, so the cast to 32 bits cannot lose anything.
    command
        .AddOption("--map-base",
                   "with --map, the map's tile numbers start at N: N is tile 0 of FILE.dat "
                   "(default: 0)",
                   "N")
        .Number(0, tiles::kMapTiles - 1,
                [this](std::uint64_t n) { mapBase = static_cast<std::uint32_t>(n); })
        .GoesWith({"--map"}, "--map FILE")
        .Brief("first tile number of the map");
    // The lowest value taken is 1, which leaves 0 in palettes to mean that no count was given;
    // Check and ReadPalettes both test for that. The option needs no --map, since --palette-map
    // can supply the cells' palettes for a plain tile file too.
    command
        .AddOption("--palettes",
                   "the tiles are drawn in N palettes of four, the colours of --palette-file "
                   "four at a time; each cell's palette comes from the map's palette field or "
                   "from --palette-map (default: the palette file's colours / 4 when the map "
                   "has a palette field or --palette-map is given; with --map, --palette's "
                   "colours / 4, or a GIMP palette's that generate --export-palette wrote with "
                   "several; else 1)",
                   "N")
        .Number(1, tiles::kMostPalettes,
                [this](std::uint64_t n) { palettes = static_cast<int>(n); })
        .Brief("palettes of four the tiles are drawn in");
    // Kept as typed here and parsed in Check, where the parser's own message can be added to the
    // list of problems.
    command
        .AddOption("--map-layout", mapLayoutText,
                   "the map entry's bit fields, as generate --map-layout wrote them (default: "
                   "tile=0-13,xflip=14,yflip=15; with --palettes tile=0-9,palette=10-15)",
                   "SPEC")
        .GoesWith({"--map"}, "--map FILE")
        .Brief("the map entry's bit fields");
    command
        .AddOption("--palette-map", paletteMapPath,
                   "each cell's palette: one byte a grid cell, in the order of --order "
                   "(generate --palette-map)",
                   "FILE")
        .File()
        .Brief("each cell's palette number");
}

std::string DecodeCommand::Help(const Command& command) const {
    return FormatHelp(command,
                      std::string(kProgram) +
                          " decode FILE.dat -x N|-y N -o PICTURE [OPTIONS]\n       " + kProgram +
                          " decode FILE.dat --map FILE.map -x N|-y N -o PICTURE [OPTIONS]");
}

// Gathers every problem instead of stopping at the first. CheckValues runs first because it is
// what hands --palettes and --map-base to their members, and the choice of layout further down
// reads palettes.
std::vector<std::string> DecodeCommand::Check() {
    std::vector<std::string> problems = m_command->CheckValues();
    if (datPath.empty()) problems.push_back("no .dat file given");
    for (std::string& p : grid.Check(request)) problems.push_back(std::move(p));
    // One count is enough: Execute works out the other from the file's size, or MappedGrid from
    // the number of map entries.
    if (!m_command->Given("-x") && !m_command->Given("-y"))
        problems.push_back("decode needs -x or -y (or both): the file does not say its grid");
    // A layout that was typed is taken as it stands, and the palette count is then not guessed
    // from the colours.
    if (!mapLayoutText.empty()) {
        std::string problem;
        if (const auto layout = tiles::ParseMapLayout(mapLayoutText, problem))
            mapLayout = *layout;
        else
            problems.push_back(m_command->Where("--map-layout") + "--map-layout " +
                               QuoteValue(mapLayoutText) + ": " + problem);
    } else {
        // This has to come before the default layout is chosen, since the count decides it:
        // several palettes give the entry a palette field and fewer tile bits. A count still at 0
        // is treated as one palette.
        if (palettes == 0 && !mapPath.empty()) TakePalettesFromColours();
        mapLayout = tiles::DefaultMapLayout(std::max(palettes, 1));
    }
    std::vector<std::string> inputs{datPath};
    if (!grid.paletteFile.empty()) inputs.push_back(grid.paletteFile);
    if (!mapPath.empty()) inputs.push_back(mapPath);
    if (!paletteMapPath.empty()) inputs.push_back(paletteMapPath);
    for (std::string& p : CheckOutputNames(inputs, {{"-o", picturePath}}))
        problems.push_back(std::move(p));
    if (picturePath.empty()) {
        // An -o given with an empty value already has its message from CheckValues; this line
        // covers an -o that was not given at all.
        if (!m_command->Given("-o")) problems.push_back("decode needs -o PICTURE (.png or .bmp)");
    } else if (auto format = WrittenPictureFormat(picturePath)) {
        bmp = *format;
    } else {
        problems.push_back(m_command->Where("-o") + "-o " + QuotePath(picturePath) +
                           ": decode writes .png or .bmp pictures (or PNG to - and to names "
                           "without an extension)");
    }
    return problems;
}

int DecodeCommand::Execute() {
    // Counted before the palettes are read, so that WarningsFailed can compare with the state
    // before them.
    const std::size_t warnings = WarningCount();
    if (const int status = Reported([&] {
            // ReadPalettes fills tilePalettes and also puts the first palette into request.colors;
            // the other branch fills request.colors alone, and Run or RunMapped later wraps it as
            // the one palette.
            if (SeveralPalettes())
                ReadPalettes();
            else
                grid.ReadPaletteFile(request.colors);
            return 0;
        }))
        return status;
    if (WarningsFailed(warnings)) return kExitFailure;
    // The tile data is read by its place in the file: standard input is first copied to a
    // temporary file of no name, which goes when the program ends.
    if (datPath == "-")
        if (const int status = Reported([&] {
                // From here on datPath names the copy, so asking its size and reading at an offset
                // work as for an ordinary file.
                KeepStandardInput(datPath);
                return 0;
            }))
            return status;
    // Leaves before the size arithmetic below: with a map the grid follows from the number of
    // entries, and the tile file may hold far fewer tiles than the picture has cells.
    if (!mapPath.empty()) return RunMapped();
    if (!request.xTiles || !request.yTiles) {
        // One count and the size give the other; "-" has no size to ask.
        std::uint64_t size = 0;
        try {
            size = tiles::FileSizeOf(datPath);
        } catch (const tiles::FileError& e) {
            ReportFileError(e);
            return kExitFailure;
        }
        // A last row (or column) that the tiles do not fill is padded with Color #1.
        const int known = request.xTiles ? *request.xTiles : *request.yTiles;
        // The bytes of one row when -x is known, or of one column when -y is: -x 20 gives 20 × 64
        // = 1280.
        const std::uint64_t perLine = tiles::TileDataBytes(known, 1);
        // The test for 0 must stay first, as perLine would then be 0 and the last test divides by
        // it. That last test also keeps the count small enough for the cast to int below.
        if (known == 0 || size % tiles::kTileBytes != 0 ||
            size / perLine + 1 > std::uint64_t(kMaxTiles)) {
            ReportError(datPath, "File size does not match X and Y settings. Aborting...",
                        "the file holds " + std::to_string(size) + " bytes, which is no whole " +
                            "number of tiles (64 bytes each)");
            return kExitFailure;
        }
        // Rounds up so that a partly filled last line counts: 3200 bytes at 1280 a row give (3200
        // + 1279) / 1280 = 3 rows, the last one half filled by 10 tiles.
        const int other = static_cast<int>((size + perLine - 1) / perLine);
        (request.xTiles ? request.yTiles : request.xTiles) = other;
    }
    return Run();
}

namespace {

// A tile file read as if zeros followed its last byte: the cells of the grid after its last
// tile are Color #1.
class PaddedTiles final : public tiles::ByteSource {
  public:
    // Keeps a reference, so the input must outlive this object; in Run it is declared earlier and
    // therefore destroyed later.
    explicit PaddedTiles(const tiles::TileDataInput& input) : m_input(input) {}
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        const std::uint64_t size = m_input.Size();
        // The part of the request that lies in the file. With a size of 128, 128 bytes asked at
        // offset 64 give 64 from the file and 64 zeros. The offset is compared first because size
        // - offset is unsigned and would wrap to a huge number past the end.
        const std::size_t inside =
            offset >= size
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - offset));
        if (inside > 0) m_input.ReadAt(offset, out.first(inside));
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(inside), out.end(), std::uint8_t{0});
    }

  private:
    const tiles::TileDataInput& m_input;
};

}  // namespace

// Draws the tiles in file order. Both counts must be set by now, which Execute sees to; the result
// is the exit status.
int DecodeCommand::Run() {
    const tiles::Grid tileGrid{*request.xTiles, *request.yTiles, request.order};
    auto gridFailed = [&](const tiles::GridError& e) {
        ReportError(datPath, GridErrorText(e));
        return kExitFailure;
    };
    try {
        // The grid is held to the limits before its counts are used for the expected size and the
        // picture's pixel dimensions.
        tiles::CheckGrid(tileGrid, request.limits);
    } catch (const tiles::GridError& e) {
        return gridFailed(e);
    }

    auto sizeMismatch = [&](const std::string& reason) {
        ReportError(datPath, "File size does not match X and Y settings. Aborting...", reason);
        return kExitFailure;
    };
    std::unique_ptr<tiles::TileDataInput> input;
    try {
        input = std::make_unique<tiles::TileDataInput>(datPath);
    } catch (const tiles::FileError& e) {
        ReportFileError(e);
        return kExitFailure;
    }
    // Fewer whole tiles than the grid holds leave its last cells empty (Color #1).
    const std::int64_t expected = tiles::TileDataBytes(tileGrid.xTiles, tileGrid.yTiles);
    // Too few whole tiles are fine, too many are not. A 10 × 10 grid needs 6400 bytes: 3200 is
    // padded, while 6464 (a tile too many), 3210 (a broken tile) and 0 are refused.
    if (input->Size() > static_cast<std::uint64_t>(expected) ||
        input->Size() % tiles::kTileBytes != 0 || (input->Size() == 0 && expected > 0)) {
        return sizeMismatch("the file holds " + std::to_string(input->Size()) + " bytes, " +
                            std::to_string(tileGrid.xTiles) + " \u00d7 " +
                            std::to_string(tileGrid.yTiles) + " tiles need " +
                            std::to_string(expected));
    }
    const PaddedTiles padded(*input);

    try {
        tiles::OutputSet set;
        tiles::OutputFile& out = set.Add(picturePath);
        if (SeveralPalettes()) {
            // The counts are widened before they are multiplied, so the product is not computed in
            // int. The numbers must be loaded before CheckPaletteNumbers looks at them, and both
            // come before the writer receives tilePalettes.
            ReadPaletteMap(std::uint64_t(tileGrid.xTiles) * std::uint64_t(tileGrid.yTiles));
            CheckPaletteNumbers(tileGrid);
        } else {
            // One palette and no list of cell numbers: the whole picture is drawn in
            // request.colors.
            tilePalettes = {{request.colors}, {}};
        }
        tiles::PackedPictureWriter picture(
            out, bmp ? tiles::PictureFormat::Bmp : tiles::PictureFormat::Png,
            static_cast<int>(tiles::GridPixels(tileGrid.xTiles)),
            static_cast<int>(tiles::GridPixels(tileGrid.yTiles)), tilePalettes, tileGrid);
        tiles::StreamPicture(padded, tileGrid, picture);
        // Comes after the last tile is streamed; an error on the way jumps to a handler below and
        // skips it.
        set.Commit();
    } catch (const Failure& e) {
        ReportMessage(e.what());
        return e.status;
    } catch (const tiles::FileError& e) {
        // The .dat ending before its last tile is a size that no longer matches.
        if (e.path == datPath && e.cause == tiles::FileError::Cause::Changed)
            return sizeMismatch("the file changed while it was read");
        ReportFileError(e);
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as a grid that is too large, with its counts and the
        // limits in the message.
        return gridFailed(tiles::GridError(tiles::GridError::Cause::TooLarge, tileGrid.xTiles,
                                           tileGrid.yTiles, request.limits));
    }
    return 0;
}

namespace {

// A grid over the limits, naming path.
Failure GridFailure(const std::string& path, const tiles::GridError& e) {
    return Failure(ErrorText(path, GridErrorText(e)));
}

}  // namespace

// Returns the entries in the default layout, whatever layout the file has, so the later steps need
// to know just one. When the layout has a palette field, the cells' palettes go into
// tilePalettes.paletteOf as a side effect.
std::vector<std::uint16_t> DecodeCommand::ReadMap() {
    // The map is an entry a cell of a grid within the pixel limit.
    const auto entryBytes = static_cast<std::uint64_t>(mapLayout.bytes);
    // A tile covers 256 pixels, so the pixel limit bounds the entries; the + 1 makes up for the
    // division rounding down. A limit of 1000000 pixels gives 3906 + 1 entries, or 7814 bytes at 2
    // bytes each.
    const std::uint64_t maxMapBytes = entryBytes * (request.limits.maxPixels / 256 + 1);
    std::vector<std::uint8_t> bytes;
    try {
        bytes = tiles::ReadWholeFile(mapPath, maxMapBytes);
    } catch (const tiles::FileError& e) {
        // Just the size limit gets a message of its own here; other file errors go on to the
        // caller unchanged.
        if (e.cause != tiles::FileError::Cause::TooLarge) throw;
        throw Failure(ErrorText(mapPath,
                                "the map holds more entries than a grid within the pixel limit "
                                "has cells; --max-pixels raises it"));
    }
    // A file already in the default layout needs no conversion and has no palette numbers, so
    // paletteOf is left alone.
    if (mapLayout == tiles::MapLayout{}) {
        if (bytes.size() % 2 != 0)
            throw Failure(ErrorText(mapPath, "the map holds " + std::to_string(bytes.size()) +
                                                 " bytes, an odd number: an entry is 2 bytes"));
        return tiles::ParseMapBytes(bytes);
    }
    if (bytes.size() % entryBytes != 0)
        throw Failure(ErrorText(mapPath, "the map holds " + std::to_string(bytes.size()) +
                                             " bytes, no whole number of entries of " +
                                             std::to_string(entryBytes) + " bytes"));
    // Entries of any layout become the tile numbers and mirroring of the default one, and the
    // cells' palettes.
    const std::vector<tiles::MapEntry> entries = tiles::ParseMapBytes(bytes, mapLayout);
    std::vector<std::uint16_t> map(entries.size());
    if (mapLayout.palette.Present()) tilePalettes.paletteOf.assign(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const tiles::MapEntry& e = entries[i];
        // A custom layout can have a wider tile field than the default's 14 bits. Tile 16384 would
        // set bit 14 when packed below and turn into tile 0 with a mirror flag.
        if (e.tile >= tiles::kMapTiles)
            throw Failure(ErrorText(mapPath, "entry " + std::to_string(i) + " names tile " +
                                                 std::to_string(e.tile) +
                                                 ", and a map numbers "
                                                 "at most " +
                                                 std::to_string(tiles::kMapTiles)));
        // Packs the fields as tile=0-13, xflip=14, yflip=15: tile 5 with xflip becomes 5 + 16384 =
        // 16389.
        map[i] = static_cast<std::uint16_t>(e.tile | (e.xflip ? tiles::kMapMirrorX : 0) |
                                            (e.yflip ? tiles::kMapMirrorY : 0));
        if (mapLayout.palette.Present()) {
            // The number is kept in one byte, so 255 is the highest that fits. It counts from 0 in
            // the file and from 1 in the message: a stored 256 is reported as palette 257.
            if (e.palette > 255)
                throw Failure(ErrorText(mapPath, "entry " + std::to_string(i) + " names palette " +
                                                     std::to_string(e.palette + 1) +
                                                     ", and at most 256 are drawn"));
            tilePalettes.paletteOf[i] = static_cast<std::uint8_t>(e.palette);
        }
    }
    return map;
}

// Guesses the palette count from the number of colours when neither --palettes nor --map-layout
// was given. A palette file's count replaces that of --palette's colours. Nothing is set when the
// colours do not point to several palettes.
void DecodeCommand::TakePalettesFromColours() {
    std::size_t count = grid.paletteColours.size();
    int named = 0;
    if (!grid.paletteFile.empty()) {
        try {
            const tiles::PaletteFileContents contents = tiles::ReadPaletteFile(grid.paletteFile);
            count = contents.all.size();
            named = contents.namedPalettes;
        } catch (const tiles::LoadError&) {
            return;  // reported when the file is read
        } catch (const tiles::FileError&) {
            return;
        }
    }
    // Up to four colours are a single palette, and a count such as 18 is no whole number of
    // palettes; 16 passes and gives 4.
    if (count <= 4 || count % 4 != 0 || count / 4 > std::size_t(tiles::kMostPalettes)) return;
    // Colours from --palette, or a file that names more than one palette, are clear enough to act
    // on. Any other file of, say, 16 colours might be meant otherwise, so its 4 is kept as a hint
    // for the message in CheckEntries and leaves the layout as it is.
    if (named > 1 || grid.paletteFile.empty())
        palettes = static_cast<int>(count / 4);
    else
        hintedPalettes = static_cast<int>(count / 4);
}

// A palette map or a palette field in the entries counts even with a single palette, because each
// cell then carries a number that has to be read and checked. --palettes 1 on its own does not.
bool DecodeCommand::SeveralPalettes() const {
    return palettes > 1 || !grid.paletteColours.empty() || !paletteMapPath.empty() ||
           (!mapPath.empty() && mapLayout.palette.Present());
}

// Cuts the colours into palettes of four. A palette file wins over --palette's colours, and those
// win over the colours already in request.
void DecodeCommand::ReadPalettes() {
    std::vector<tiles::Color> colours(request.colors.begin(), request.colors.end());
    if (!grid.paletteColours.empty()) colours = grid.paletteColours;
    if (!grid.paletteFile.empty()) {
        try {
            colours = tiles::ReadPaletteFile(grid.paletteFile).all;
        } catch (const tiles::LoadError& e) {
            throw Failure(QuotePath(grid.paletteFile) + ": " + e.detail);
        }
    }
    const std::string from =
        grid.paletteFile.empty() ? std::string("--palette") : QuotePath(grid.paletteFile);
    if (colours.size() % 4 != 0)
        throw Failure(from + ": the palette holds " + std::to_string(colours.size()) +
                      " colours, no whole number of palettes of four");
    // With --palettes the first 4 × N colours are used and the rest ignored: of 16 colours, 3
    // palettes take 12, while 5 would need 20 and are refused. Without it the colours give the
    // count.
    const std::size_t count = palettes > 0 ? std::size_t(palettes) : colours.size() / 4;
    if (colours.size() < 4 * count)
        throw Failure(from + ": the palette holds " + std::to_string(colours.size()) +
                      " colours, and --palettes " + std::to_string(count) + " needs " +
                      std::to_string(4 * count));
    tilePalettes.palettes.clear();
    // Palette p takes colours 4p to 4p + 3, so palette 2 gets 8 to 11. The cap matters when the
    // count came from the colours, since --palettes is already limited to it.
    for (std::size_t p = 0; p < std::min<std::size_t>(count, tiles::kMostPalettes); ++p)
        tilePalettes.palettes.push_back(
            {colours[4 * p], colours[4 * p + 1], colours[4 * p + 2], colours[4 * p + 3]});
    request.colors = tilePalettes.palettes.front();
}

// Leaves exactly one palette number a cell in tilePalettes.paletteOf. A palette map replaces
// whatever the map's entries gave; without one, the entries' numbers stay if there is one for each
// cell, and otherwise every cell gets palette 0.
void DecodeCommand::ReadPaletteMap(std::uint64_t cells) {
    if (paletteMapPath.empty()) {
        if (tilePalettes.paletteOf.size() != cells) tilePalettes.paletteOf.assign(cells, 0);
        return;
    }
    const auto wrongSize = [&](const std::string& held) {
        return Failure(ErrorText(paletteMapPath,
                                 "the palette map holds " + held + " bytes, and the grid has " +
                                     std::to_string(cells) + " cells, one byte each"));
    };
    std::vector<std::uint8_t> bytes;
    try {
        // The cell count is also the reading limit. For 360 cells, a file of 361 bytes comes back
        // as TooLarge and is reported as "more than 360", while one of 359 is read and caught by
        // the comparison below.
        bytes = tiles::ReadWholeFile(paletteMapPath, cells);
    } catch (const tiles::FileError& e) {
        if (e.cause != tiles::FileError::Cause::TooLarge) throw;
        throw wrongSize("more than " + std::to_string(cells));
    }
    if (bytes.size() != cells) throw wrongSize(std::to_string(bytes.size()));
    tilePalettes.paletteOf = std::move(bytes);
}

// Ensures that each cell's number has a palette behind it before anything is drawn, and reports
// the first that has none. Numbers count from 0 but are shown from 1: with 4 palettes, a stored 4
// is refused as palette 5.
void DecodeCommand::CheckPaletteNumbers(const tiles::Grid& tileGrid) const {
    const std::size_t count = tilePalettes.palettes.size();
    for (std::size_t n = 0; n < tilePalettes.paletteOf.size(); ++n) {
        if (tilePalettes.paletteOf[n] < count) continue;
        const tiles::TilePosition at = tiles::PositionOf(tileGrid, std::int64_t(n));
        // Names the file the numbers came from, which is the palette map whenever one was given.
        throw Failure(ErrorText(paletteMapPath.empty() ? mapPath : paletteMapPath,
                                "cell " + std::to_string(n) + " (tile " + std::to_string(at.tileX) +
                                    ", " + std::to_string(at.tileY) + ") is in palette " +
                                    std::to_string(tilePalettes.paletteOf[n] + 1) + ", and " +
                                    std::to_string(count) + " palettes are given"));
    }
}

// Works out the missing count, stores it in request and returns the checked grid. At least one
// count must be set. Unlike a plain tile file, a map is not padded: every cell needs an entry.
tiles::Grid DecodeCommand::MappedGrid(std::uint64_t cells) {
    const int known = request.xTiles ? *request.xTiles : *request.yTiles;
    if (!request.xTiles || !request.yTiles) {
        // The test for 0 guards the two divisions after it. With -x 20, 360 entries give 18 rows,
        // while 365 leave 5 over and are refused. The upper bound keeps the result within int for
        // the cast below.
        if (known == 0 || cells % std::uint64_t(known) != 0 ||
            cells / std::uint64_t(known) > std::uint64_t(kMaxTiles))
            throw Failure(ErrorText(
                mapPath, "the map holds " + std::to_string(cells) + " entries, which is no whole " +
                             (request.xTiles ? "number of rows of " : "number of columns of ") +
                             std::to_string(known) + " tiles"));
        (request.xTiles ? request.yTiles : request.xTiles) =
            static_cast<int>(cells / std::uint64_t(known));
    }
    const tiles::Grid tileGrid{*request.xTiles, *request.yTiles, request.order};
    // This decides when both counts were typed; a count worked out above already fits.
    if (cells != std::uint64_t(tileGrid.xTiles) * std::uint64_t(tileGrid.yTiles))
        throw Failure(ErrorText(mapPath, "the map holds " + std::to_string(cells) + " entries, " +
                                             std::to_string(tileGrid.xTiles) + " \u00d7 " +
                                             std::to_string(tileGrid.yTiles) +
                                             " tiles need one each"));
    try {
        tiles::CheckGrid(tileGrid, request.limits);
    } catch (const tiles::GridError& e) {
        throw GridFailure(mapPath, e);
    }
    return tileGrid;
}

// Reads the tiles into memory in one go, since entries may name them in any order and more than
// once. Tiles beyond what a map can number are ignored, not refused.
std::vector<std::uint8_t> DecodeCommand::ReadMappedTiles() const {
    const tiles::TileDataInput input(datPath);
    if (input.Size() % tiles::kTileBytes != 0)
        throw Failure(ErrorText(datPath, "the file holds " + std::to_string(input.Size()) +
                                             " bytes, which is no whole number of tiles (64 "
                                             "bytes each)"));
    // The tiles a map can number are the first 16384 of the file, 1 MiB.
    std::vector<std::uint8_t> bytes(
        std::min<std::uint64_t>(input.Size(), std::uint64_t{tiles::kMapTiles} * tiles::kTileBytes));
    input.ReadAt(0, bytes);
    return bytes;
}

// Refuses a map that names a tile the file lacks. The tiles are numbered from mapBase: with a base
// of 256 and 100 tiles, 256 to 355 are good.
void DecodeCommand::CheckEntries(const std::vector<std::uint16_t>& map, std::uint64_t tileCount,
                                 const tiles::Grid& tileGrid) const {
    const auto bad = tiles::FirstEntryOutside(map, tileCount, mapBase);
    if (!bad) return;
    const tiles::TilePosition at = tiles::PositionOf(tileGrid, std::int64_t(*bad));
    // Drops the mirror bits so that the message shows the bare tile number: 16389 is reported as
    // tile 5.
    const unsigned number = map[*bad] & tiles::kMapTileMask;
    // A file without tiles has its own wording because the last number, mapBase + tileCount - 1,
    // would wrap around at 0. The hint about --palettes is added because palette bits read as tile
    // bits make numbers far too high.
    throw Failure(ErrorText(
        mapPath, "entry " + std::to_string(*bad) + " (tile " + std::to_string(at.tileX) + ", " +
                     std::to_string(at.tileY) + ") names tile " + std::to_string(number) +
                     ", but " + QuotePath(datPath) +
                     (tileCount == 0 ? " holds no tiles"
                                     : " holds tiles " + std::to_string(mapBase) + " to " +
                                           std::to_string(mapBase + tileCount - 1)) +
                     (mapBase > 0 ? " (--map-base " + std::to_string(mapBase) + ")" : "") +
                     (hintedPalettes > 0
                          ? "; a map written with --palettes " + std::to_string(hintedPalettes) +
                                " takes decode --palettes " + std::to_string(hintedPalettes)
                          : "")));
}

// The map gives the grid, and the grid and the tile count are what the entries are checked
// against, so the order of these steps is fixed. The output is not set up until every input has
// passed its checks.
int DecodeCommand::RunMapped() {
    return Reported([&] {
        const std::vector<std::uint16_t> map = ReadMap();
        const tiles::Grid tileGrid = MappedGrid(map.size());
        const std::vector<std::uint8_t> tileBytes = ReadMappedTiles();
        CheckEntries(map, tileBytes.size() / tiles::kTileBytes, tileGrid);
        if (SeveralPalettes()) {
            // map.size() is the grid's cell count here, as MappedGrid has refused anything else.
            ReadPaletteMap(map.size());
            CheckPaletteNumbers(tileGrid);
        } else {
            tilePalettes = {{request.colors}, {}};
        }
        try {
            tiles::OutputSet set;
            tiles::OutputFile& out = set.Add(picturePath);
            tiles::PackedPictureWriter picture(
                out, bmp ? tiles::PictureFormat::Bmp : tiles::PictureFormat::Png,
                static_cast<int>(tiles::GridPixels(tileGrid.xTiles)),
                static_cast<int>(tiles::GridPixels(tileGrid.yTiles)), tilePalettes, tileGrid);
            tiles::DrawMappedPicture(tileBytes, map, mapBase, tileGrid, picture);
            set.Commit();
        } catch (const std::bad_alloc&) {
            // Thrown as a Failure so that Reported around the whole body turns it into a message
            // and an exit status like the others.
            throw GridFailure(mapPath,
                              tiles::GridError(tiles::GridError::Cause::TooLarge, tileGrid.xTiles,
                                               tileGrid.yTiles, request.limits));
        }
        return 0;
    });
}

}  // namespace cli
