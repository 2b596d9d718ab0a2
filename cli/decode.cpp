#include "cli/decode.h"

#include <cstring>

#include "cli/output.h"
#include "tiles/errors.h"
#include "tiles/file_io.h"
#include "tiles/picture_writer.h"
#include "tiles/tile_data_file.h"

namespace cli {

CLI::App* DecodeCommand::Declare(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("decode", "Turn a .dat tile data file back into a picture");
    command->add_option("FILE", datPath, "the .dat file")->required();
    grid.Declare(*command, true);
    command->add_option("-o,--output", picturePath, "the picture to write: .png or .bmp")
        ->required();
    return command;
}

int DecodeCommand::Run() {
    if (auto problems = grid.Check(); !problems.empty()) return ReportUsage(problems);
    const int xTiles = *grid.xTiles, yTiles = *grid.yTiles;

    tiles::CImage image;
    const std::int64_t width = std::int64_t{16} * xTiles, height = std::int64_t{16} * yTiles;
    if (xTiles == 0 || yTiles == 0 || !tiles::FitsLimit(width, height, grid.limits) ||
        !image.Create(static_cast<int>(width), static_cast<int>(height), 24, 0, grid.limits)) {
        ReportError(datPath, "Failed to create image...  Aborting...",
                    xTiles == 0 || yTiles == 0
                        ? "a grid of " + std::to_string(xTiles) + " \u00d7 " +
                              std::to_string(yTiles) + " tiles holds no pixels"
                        : tiles::DescribeOverLimit(width, height, grid.limits));
        return kExitFailure;
    }

    const std::int64_t expected = tiles::TileDataFileSize(xTiles, yTiles);
    std::vector<std::uint8_t> bytes;
    try {
        const std::uint64_t size = tiles::FileSizeOf(datPath);
        if (size != static_cast<std::uint64_t>(expected)) {
            ReportError(datPath, "File size does not match X and Y settings. Aborting...",
                        "the file holds " + std::to_string(size) + " bytes, " +
                            std::to_string(xTiles) + " \u00d7 " + std::to_string(yTiles) +
                            " tiles need " + std::to_string(expected));
            return kExitFailure;
        }
        bytes = tiles::ReadWholeFile(datPath, static_cast<std::uint64_t>(expected));
    } catch (const tiles::FileError& e) {
        ReportError(datPath, tiles::FileErrorMessage(e),
                    e.sysErrno ? std::strerror(e.sysErrno) : std::string());
        return kExitFailure;
    }
    if (bytes.size() != static_cast<std::size_t>(expected)) {
        ReportError(datPath, "File size does not match X and Y settings. Aborting...",
                    "the file changed while it was read");
        return kExitFailure;
    }

    tiles::DecodeTileData(bytes, xTiles, yTiles, grid.yThenX ? 1 : 0, grid.colors, image);
    const bool bmp = picturePath.size() >= 4 &&
                     strcasecmp(picturePath.c_str() + picturePath.size() - 4, ".bmp") == 0;
    return WriteOutput(picturePath, bmp ? tiles::EncodeBmp(image) : tiles::EncodePng(image))
               ? 0
               : kExitFailure;
}

}  // namespace cli
