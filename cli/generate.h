// corvane-cli generate: a picture to the summary, the quat listing, packed bytes and preview.
#pragma once

#include "cli/options.h"
#include "cli/output.h"
#include "tiles/picture_source.h"
#include "tiles/pixel_rules.h"

#include <memory>
#include <optional>

namespace cli {

struct GenerateCommand {
    std::vector<std::string> pictures;  // as typed; "" is a name like any other
    bool sample = false;                // --sample: the built-in picture
    std::string picture;                // the picture of this run, valid when !sample
    GridOptions grid;
    std::string datPath, listingPath, previewPath;
    std::string exportPalettePath;
    std::string cArrayPath, asmPath;  // sources for other languages
    std::string symbol;               // their identifier; empty: from each file's name
    std::string asmDialect = "db";
    bool quiet = false;                     // no summary line
    const Option* listingOption = nullptr;  // --listing without a file: DIR/NAME.txt in a batch
    std::string outDir;                     // many pictures: DIR/NAME.dat (and .txt)
    std::string jobsText;
    const Option* jobsOption = nullptr;
    int jobs = 1;
    bool threads = true;  // a second thread decodes while the first packs (off in batch workers)
    bool syncFolders = true;    // off in a batch, which syncs its folder once at the end
    std::string maxMemoryText;  // MiB, as typed
    const Option* maxMemoryOption = nullptr;
    bool trustHeader = false;  // read pictures whose header claims more than the file can hold
    std::string transparentText, alphaThresholdText;
    const Option* transparentOption = nullptr;
    const Option* alphaThresholdOption = nullptr;
    tiles::Transparency transparency;  // checked --transparent and --alpha-threshold
    bool strict = false;               // every pixel must be one of the four colours exactly
    bool verbose = false;              // a report of the fit per colour index

    // Adds the options of generate to command, bound to the fields above.
    void Declare(Command& command);
    // The command's help, made from its declarations.
    std::string Help(const Command& command) const;
    // Every usage problem, one line each.
    std::vector<std::string> Check();
    // Reads what the options name (palette file) and runs: Convert, or a batch.
    int Execute();
    // One picture: the passes that the stricter options need (the picture's own palette, the
    // survey of --strict and -v), then Run, then the warnings of the conversion.
    int Convert();
    // Converts picture (or the sample) to the outputs asked for.
    int Run();
    // The picture of this run opened from its start: the sample, a file, or standard input
    // (kept in memory when it must be read more than once), with the transparency rule applied.
    // Throws LoadError.
    std::unique_ptr<tiles::PictureSource> OpenSource();
    // The outputs made from the packed bytes and the palette (C array, assembler, palette
    // file), to be written in the same set as the others. Empty with an error text when one
    // cannot be made (a C array of no tiles).
    std::vector<Output> ExtraOutputs(std::string_view data, int xTiles, int yTiles,
                                     std::string& error);

  private:
    // Reads the picture before the conversion where the options need it; returns the exit
    // status when the run must stop there.
    std::optional<int> Prepare();
    std::unique_ptr<tiles::PictureSource> OpenPlain();

    std::string m_cArray, m_asm, m_palette;  // what ExtraOutputs' views point into
    tiles::Palette m_colorsInUse{};          // the palette as given or found; grid.colors is
                                             // what the packer gets (see PackingPalette);
                                             // the preview shows these colours
    std::vector<std::uint8_t> m_stdin;       // standard input, when read more than once
    bool m_stdinKept = false;
    std::uint64_t m_partlyTransparent = 0;  // counted by the conversion's source
};

}  // namespace cli
