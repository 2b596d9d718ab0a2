#include "cli/generate.h"

#include <filesystem>
#include <iostream>
#include <thread>

#include "cli/batch.h"
#include "cli/output.h"
#include "res/sample.h"
#include "tiles/grid.h"
#include "tiles/palette_file.h"
#include "tiles/source_export.h"
#include "tiles/picture_loader.h"
#include "tiles/picture_writer.h"
#include "tiles/quantizer.h"
#include "tiles/tile_encoder.h"

namespace cli {

CLI::App* GenerateCommand::Declare(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "generate", "Convert a picture into 2-bit tile data and its quat listing");
    command->set_help_flag("-h,--help", "show this help");
    command->allow_extras();
    command
        ->add_option("PICTURE", pictures,
                     "BMP, JPEG, PNG, GIF, TGA or PNM picture, recognised by its content")
        ->type_name("");
    command->add_flag("--sample", sample, "convert the built-in sample picture (236 \u00d7 191)");
    grid.Declare(*command, "from the picture's size", false);
    command->add_option("-o,--output", datPath, "write the packed tile bytes (.dat); - is standard output")
        ->type_name("FILE");
    listingOption = command
                        ->add_option("--listing", listingPath,
                                     "write the quat listing; - is standard output (default: "
                                     "standard output when no other output is named); with "
                                     "--out-dir it takes no FILE and writes DIR/NAME.txt")
                        ->type_name("FILE")
                        ->expected(0, 1);
    command->add_option("--preview", previewPath, "write the quantised picture as PNG")
        ->type_name("FILE");
    command
        ->add_option("--export-palette", exportPalettePath,
                     "write the palette in use; the format by the extension: .gpl, .pal, .act "
                     "or .hex")
        ->type_name("FILE");
    maxMemoryOption = command
        ->add_option("--max-memory", maxMemoryText,
                     "most MiB a picture decoded whole (GIF, TGA, PNM, compressed BMP) may "
                     "take (default: " +
                         std::to_string(tiles::Limits{}.memoryBudget >> 20) + ")")
        ->type_name("MIB");
    command
        ->add_option("--c-array", cArrayPath,
                     "write the packed bytes as C source: const uint8_t NAME[] with "
                     "NAME_tiles_x and NAME_tiles_y")
        ->type_name("FILE");
    command
        ->add_option("--asm", asmPath,
                     "write the packed bytes as assembler data rows under the label NAME:")
        ->type_name("FILE");
    command
        ->add_option("--symbol", symbol,
                     "the NAME of --c-array and --asm (default: from each file's name)")
        ->type_name("NAME");
    command
        ->add_option("--asm-dialect", asmDialect,
                     "the directive of --asm rows: db (rgbasm, wla-dx, sjasmplus) or .byte "
                     "(ca65, 64tass, vasm); bytes are $NN (default: db)")
        ->type_name("DIALECT");
    command
        ->add_option("--out-dir", outDir,
                     "convert every PICTURE given into DIR/NAME.dat (and DIR/NAME.txt with "
                     "--listing), NAME being the picture's name without its extension")
        ->type_name("DIR");
    jobsOption = command
                     ->add_option("--jobs", jobsText,
                                  "with --out-dir, convert this many pictures at once (default: "
                                  "the number of processors)")
                     ->type_name("N");
    command->add_flag("--trust-header", trustHeader,
                      "read a picture even when its header claims more pixels than its file "
                      "could hold (default: refuse it)");
    command->add_flag("-q,--quiet", quiet, "print no summary line (warnings and errors still show)");
    return command;
}

std::string GenerateCommand::Help(const CLI::App& command) const {
    return FormatHelp(command, std::string(kProgram) +
                                   " generate PICTURE|--sample [OPTIONS]");
}

std::vector<std::string> GenerateCommand::Check() {
    std::vector<std::string> problems;
    if (pictures.empty() && !sample)
        problems.push_back("no picture given: name one, or use --sample for the built-in sample");
    if (!pictures.empty() && sample)
        problems.push_back("--sample and a picture both given: choose one");
    if (!outDir.empty()) {
        // In a batch --listing names no file, so a name after it is a picture.
        if (!listingPath.empty()) pictures.insert(pictures.begin(), listingPath);
        listingPath.clear();
        for (const auto& [path, option] :
             {std::pair{datPath, "-o"}, {previewPath, "--preview"}, {cArrayPath, "--c-array"},
              {asmPath, "--asm"}, {exportPalettePath, "--export-palette"}})
            if (!path.empty())
                problems.push_back(std::string(option) +
                                   " names one file: with --out-dir the outputs are DIR/NAME.dat "
                                   "and, with --listing, DIR/NAME.txt");
        if (sample) problems.push_back("--sample cannot go with --out-dir: name the pictures");
        for (const std::string& p : pictures)
            if (p == "-") problems.push_back("standard input (-) cannot go with --out-dir");
    } else {
        if (pictures.size() > 1)
            problems.push_back(std::to_string(pictures.size()) +
                               " pictures given: one at a time, or many with --out-dir DIR");
        if (listingOption->count() > 0 && listingPath.empty())
            problems.push_back("--listing needs a FILE (or - for standard output)");
        if (jobsOption->count() > 0) problems.push_back("--jobs goes with --out-dir");
    }
    jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    if (jobsOption->count() > 0)
        if (auto n = ParseNumber(jobsText, "--jobs", 1, 1024, problems)) jobs = int(*n);
    if (!pictures.empty()) picture = pictures.front();
    for (std::string& p : grid.Check()) problems.push_back(std::move(p));
    if (maxMemoryOption->count() > 0)
        if (auto mib = ParseNumber(maxMemoryText, "--max-memory", 1, UINT64_MAX >> 20, problems))
            grid.limits.memoryBudget = *mib << 20;
    grid.limits.checkPlausible = !trustHeader;
    if (!symbol.empty() && !tiles::IsSymbol(symbol))
        problems.push_back("invalid value for --symbol: " + QuoteValue(symbol) +
                           " (a C identifier: a letter or _, then letters, digits and _)");
    if (asmDialect != "db" && asmDialect != ".byte" && asmDialect != "byte")
        problems.push_back("invalid value for --asm-dialect: " + QuoteValue(asmDialect) +
                           " (db or .byte)");
    if (!exportPalettePath.empty() && !tiles::PaletteFormatForPath(exportPalettePath))
        problems.push_back("--export-palette " + QuotePath(exportPalettePath) +
                           ": the name must end in .gpl, .pal, .act or .hex");
    return problems;
}

int GenerateCommand::Execute() {
    if (auto error = grid.ReadPaletteFile()) {
        ReportMessage(*error);
        return kExitFailure;
    }
    if (!outDir.empty()) return RunBatch(*this);
    return Run();
}

std::vector<Output> GenerateCommand::ExtraOutputs(std::string_view data, int xTiles, int yTiles,
                                                  std::string& error) {
    std::vector<Output> outputs;
    const tiles::SourceGrid sourceGrid{xTiles, yTiles, grid.rasterOrder};
    if (!cArrayPath.empty()) {
        if (data.empty()) {
            error = QuotePath(cArrayPath) + ": the grid holds no tiles, and C has no empty array";
            return {};
        }
        m_cArray = tiles::FormatCArray(
            {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()},
            symbol.empty() ? tiles::SymbolFromPath(cArrayPath) : symbol, sourceGrid);
        outputs.push_back({cArrayPath, m_cArray});
    }
    if (!asmPath.empty()) {
        m_asm = tiles::FormatAsm({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()},
                                 symbol.empty() ? tiles::SymbolFromPath(asmPath) : symbol,
                                 sourceGrid,
                                 asmDialect == "db" ? tiles::AsmDialect::Db : tiles::AsmDialect::Byte);
        outputs.push_back({asmPath, m_asm});
    }
    if (!exportPalettePath.empty()) {
        m_palette = tiles::FormatPaletteFile(grid.colors,
                                             *tiles::PaletteFormatForPath(exportPalettePath),
                                             std::filesystem::path(exportPalettePath).stem().string());
        outputs.push_back({exportPalettePath, m_palette});
    }
    return outputs;
}

int GenerateCommand::Run() {
    const std::string name = sample ? res::kSampleName : picture;
    tiles::CImage source;
    try {
        source = sample ? tiles::DecodePicture(res::SamplePictureFile(), name, grid.limits)
                        : tiles::LoadPicture(picture, grid.limits);
    } catch (const tiles::LoadError& e) {
        ReportLoadError(e);
        return kExitFailure;
    }

    const int xTiles = grid.xTiles.value_or(tiles::TilesFor(source.GetWidth()));
    const int yTiles = grid.yTiles.value_or(tiles::TilesFor(source.GetHeight()));
    if (!quiet) std::cerr << tiles::FormatTileSummary(xTiles, yTiles) << std::endl;

    std::string listing, data;
    tiles::CImage preview;
    if (xTiles > 0 && yTiles > 0) {
        try {
            tiles::CheckGrid({xTiles, yTiles, grid.rasterOrder}, grid.limits);
            if (!tiles::QuantizeToPalette(source, grid.colors, xTiles, yTiles, preview,
                                          grid.limits))
                throw tiles::GridError(tiles::GridError::Cause::TooLarge, xTiles, yTiles,
                                       grid.limits);
        } catch (const tiles::GridError& e) {
            ReportError(name, "Failed to create image...  Aborting...", e.describe());
            return kExitFailure;
        }
        tiles::EncodeTiles(preview, grid.colors, xTiles, yTiles, grid.rasterOrder, listing, data);
    }

    std::string extraError;
    std::vector<Output> extras = ExtraOutputs(data, xTiles, yTiles, extraError);
    if (!extraError.empty()) {
        ReportMessage(extraError);
        return kExitFailure;
    }
    if (!previewPath.empty() && preview.IsNull()) {
        ReportError(previewPath, "Failed to create image...  Aborting...",
                    "the grid holds no pixels");
        return kExitFailure;
    }
    std::string previewBytes;
    if (!previewPath.empty()) previewBytes = tiles::EncodePng(preview);
    std::vector<Output> outputs;
    if (!datPath.empty()) outputs.push_back({datPath, data});
    if (!listingPath.empty()) outputs.push_back({listingPath, listing});
    if (!previewPath.empty()) outputs.push_back({previewPath, previewBytes});
    outputs.insert(outputs.end(), extras.begin(), extras.end());
    if (outputs.empty()) outputs.push_back({"-", listing});
    const bool ok = WriteOutputs(outputs);
    return ok ? 0 : kExitFailure;
}

}  // namespace cli
