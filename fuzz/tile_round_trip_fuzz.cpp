// Decoding any tile data and generating again from the picture must give the same bytes back
// (the palette's four colours are distinct), in both raster orders.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "tiles/quantizer.h"
#include "tiles/tile_data_file.h"
#include "tiles/tile_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int xTiles = data[0] % 8 + 1, yTiles = data[1] % 8 + 1;
    const auto order = (data[2] & 1) ? tiles::RasterOrder::YThenX : tiles::RasterOrder::XThenY;
    std::span<const std::uint8_t> rest(data + 3, size - 3);
    const std::size_t need = static_cast<std::size_t>(tiles::TileDataFileSize(xTiles, yTiles));
    if (rest.size() < need) return 0;
    rest = rest.first(need);

    tiles::CImage picture;
    picture.Create(16 * xTiles, 16 * yTiles, 24);
    tiles::DecodeTileData(rest, xTiles, yTiles, order, tiles::kDefaultPalette, picture);
    tiles::CImage preview;
    tiles::QuantizeToPalette(picture, tiles::kDefaultPalette, xTiles, yTiles, preview);
    std::string listing, bytes;
    tiles::EncodeTiles(preview, tiles::kDefaultPalette, xTiles, yTiles, order, listing, bytes);
    if (bytes.size() != rest.size() ||
        !std::equal(rest.begin(), rest.end(), reinterpret_cast<const std::uint8_t*>(bytes.data())))
        std::abort();
    return 0;
}
