// generate's options for unique tiles and their map.
#include "cli/generate.h"
#include "tiles/convert/unique_tiles.h"

namespace cli {

// Parsing fills this object's fields, and the declarations check no more than each option's value
// and its company. CheckUnique then settles what the options mean together, and WritesMap answers
// from the result.
void GenerateCommand::DeclareUnique(Command& command) {
    command
        .AddSwitch("--unique", unique,
                   "write each distinct tile once, in order of first appearance as the grid is "
                   "walked in --order, to every tile output (-o, --listing, --c-array, --asm); "
                   "--map says where each goes")
        .Brief("write each distinct tile once");
    command
        .AddSwitch("--flips", flips,
                   "as --unique, and a tile equal to an earlier one mirrored left-right, "
                   "top-bottom or both is that tile drawn mirrored; --flips=x counts only "
                   "left-right mirroring, --flips=y only top-bottom")
        .SwitchWords({"x", "y"}, flipsAxis)
        .Brief("write each distinct tile once, mirrored copies counted as one");
    // Without them every tile is written in the grid's order, and needs no map.
    // Several palettes without them: the map numbers every tile in order, with its palette.
    const std::vector<std::string_view> uniqueOnes{"--unique", "--flips", "--tileset",
                                                   "--shared-tiles", "--palettes"};
    // Handed to the three map options alike, so that a refusal of one gives the same reason as a
    // refusal of the others.
    const char* why = "without them every tile is written in the grid's order, and needs no map";
    command
        .AddOption("--map", mapPath,
                   "with --unique or --flips, write the tile map: one 16-bit little-endian "
                   "entry a grid cell in the order of --order, the tile number in bits 0-13, "
                   "bit 14 set for mirrored left-right, bit 15 for top-bottom; with --out-dir "
                   "DIR/NAME.map is written without it. A map numbers at most 16384 tiles",
                   "FILE")
        .File({".map"})
        .GoesWith(uniqueOnes, "--unique, --flips, --tileset or --shared-tiles", why)
        .Brief("write the tile map of --unique or --flips");
    // The range bounds N alone, because the number of distinct tiles is not known while options
    // are parsed: an N of 16383 leaves room for tile 0 and no other. The handler keeps this, so
    // the object must stay in place until parsing is over.
    command
        .AddOption("--map-base",
                   "add N to every tile number of the map, for tiles loaded after N others; N "
                   "and the tile numbers stay below 16384 (default: 0)",
                   "N")
        .Number(0, tiles::kMapTiles - 1,
                [this](std::uint64_t n) { mapBase = static_cast<std::uint32_t>(n); })
        .GoesWith(uniqueOnes, "--unique, --flips, --tileset or --shared-tiles", why)
        .Brief("first tile number of the map");
    command
        .AddOption("--map-listing", mapListingPath,
                   "write the map as source lines in the listing's style: WORD, then one row "
                   "of the grid as --order walks it (a column for y-then-x), each entry as "
                   "%%dddd_dddd; with --out-dir it takes no FILE and writes DIR/NAME.map.txt",
                   "FILE")
        .File()
        .GoesWith(uniqueOnes, "--unique, --flips, --tileset or --shared-tiles", why)
        .Brief("write the map as source lines")
        .valueOptional = true;
}

// To be asked after CheckUnique, since --flips alone leaves unique false until then. A C array or
// assembly output wants the map even without --map: --unique with --c-array FILE gives true, while
// --unique with just -o FILE gives false unless mapAfterTiles is set.
bool GenerateCommand::WritesMap() const {
    return unique && (mapAfterTiles || !mapPath.empty() || !mapListingPath.empty() ||
                      !cArrayPath.empty() || !asmPath.empty());
}

// Folds --flips, --tileset and --shared-tiles into unique, so that WritesMap has one flag to ask.
// --map is refused beside --out-dir because the map's name then comes from the folder and NAME.
void GenerateCommand::CheckUnique(std::vector<std::string>& problems) {
    unique = unique || flips || !tilesetPath.empty() || !sharedTiles.empty();
    if (!outDir.empty()) {
        if (!mapPath.empty())
            problems.push_back(
                "--map names one file: with --out-dir and --unique or --flips "
                "the map goes to DIR/NAME.map");
    }
}

}  // namespace cli
