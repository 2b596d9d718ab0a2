#include "cli/generate.h"

#include <iostream>

#include "cli/output.h"
#include "res/sample.h"
#include "tiles/picture_loader.h"
#include "tiles/picture_writer.h"
#include "tiles/quantizer.h"
#include "tiles/tile_encoder.h"

namespace cli {

CLI::App* GenerateCommand::Declare(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "generate", "Convert a picture into 2-bit tile data and its quat listing");
    command->add_option("PICTURE", picture,
                        "BMP, JPEG, PNG, GIF, TGA or PNM picture (default: "
                        "the built-in sample)");
    grid.Declare(*command, false);
    command->add_option("-o,--output", datPath, "write the packed tile bytes (.dat)");
    command->add_option("--listing", listingPath, "write the quat listing (- for standard output)");
    command->add_option("--preview", previewPath, "write the quantised picture as PNG");
    return command;
}

int GenerateCommand::Run() {
    if (auto problems = grid.Check(); !problems.empty()) return ReportUsage(problems);

    const std::string name = picture.empty() ? res::kSampleName : picture;
    tiles::CImage source;
    try {
        source = picture.empty() ? tiles::DecodePicture(res::SamplePictureFile(), name, grid.limits)
                                 : tiles::LoadPicture(picture, grid.limits);
    } catch (const tiles::LoadError& e) {
        ReportError(name, "File not found or invalid format", e.describe());
        return kExitFailure;
    }

    const int xTiles = grid.xTiles.value_or(tiles::TilesFor(source.GetWidth()));
    const int yTiles = grid.yTiles.value_or(tiles::TilesFor(source.GetHeight()));
    std::cerr << tiles::FormatTileSummary(xTiles, yTiles) << std::endl;

    std::string listing, data;
    tiles::CImage preview;
    if (xTiles > 0 && yTiles > 0) {
        if (!tiles::QuantizeToPalette(source, grid.colors, xTiles, yTiles, preview, grid.limits)) {
            ReportError(name, "Failed to create image...  Aborting...",
                        "a grid of " + std::to_string(xTiles) + " \u00d7 " +
                            std::to_string(yTiles) + " tiles is " +
                            tiles::DescribeOverLimit(std::int64_t{16} * xTiles,
                                                     std::int64_t{16} * yTiles, grid.limits));
            return kExitFailure;
        }
        tiles::EncodeTiles(preview, grid.colors, xTiles, yTiles, grid.yThenX, listing, data);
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
    if (outputs.empty()) outputs.push_back({"-", listing});
    const bool ok = WriteOutputs(outputs);
    return ok ? 0 : kExitFailure;
}

}  // namespace cli
