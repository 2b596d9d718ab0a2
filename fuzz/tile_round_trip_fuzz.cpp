// The conversion and its inverse on any grid, palette and picture:
// - any tile data, decoded to a picture and converted again, gives the same bytes back when the
//   four colours differ (and the same picture when some are equal);
// - any picture, of any size against the grid, quantises to palette colours only (the nearest
//   colour inside the picture, Color #1 beyond it), its listing and packed bytes carry the same
//   longs, and decoding the bytes gives the preview back;
// - any tile counts and pixel limit pass CheckGrid exactly when their picture fits an int on
//   each side and the limit in all, and its summary line is written without overflow.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "tiles/convert/engine.h"
#include "tiles/grid.h"
#include "tiles/kernels/row_kernels.h"
#include "tiles/read/image_source.h"
#include "tiles/read/tile_data_input.h"
#include "tiles/tile_layout.h"
#include "tiles/write/image_picture.h"

namespace {

using tiles::Color;

void Check(bool good) {
    if (!good) std::abort();
}

// Reads bytes from the input, then zeros once it runs out.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> data) : m_data(data) {}
    std::uint8_t Byte() { return m_at < m_data.size() ? m_data[m_at++] : 0; }
    tiles::Color Colour() {
        const int r = Byte(), g = Byte(), b = Byte();
        return tiles::MakeColor(r, g, b);
    }
    std::uint64_t Bits(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint64_t{Byte()} << 8 * i;
        return v;
    }

  private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 0;
};

bool SamePixels(const tiles::Image& a, const tiles::Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y) {
        if (!std::equal(a.Row(y), a.Row(y) + a.Width(), b.Row(y))) return false;
    }
    return true;
}

// Each listing line holds the long at the same place in the packed bytes, pixel 15 first.
void CheckListingMatchesBytes(const std::string& listing, const std::string& bytes) {
    const std::size_t longs = bytes.size() / 4;
    Check(listing.size() == longs * tiles::kListingLineBytes);
    for (std::size_t l = 0; l < longs; ++l) {
        const char* line = listing.data() + l * tiles::kListingLineBytes;
        Check(std::string(line, 12) == "     LONG %%" && line[31] == '\r' && line[32] == '\n');
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= std::uint32_t{std::uint8_t(bytes[4 * l + i])} << 8 * i;
        const char* digit = line + 12;
        for (int p = 15; p >= 0; --p, ++digit) {
            if (p % 4 == 3 && p < 15) Check(*digit++ == '_');
            Check(*digit == '0' + static_cast<int>(value >> 2 * p & 3));
        }
    }
}

// The palette colour a pixel takes, written out plainly: the smallest squared distance, the lowest
// number on a tie except that Color #1 loses to Color #4.
tiles::Color Nearest(tiles::Color pixel, const tiles::Palette& palette) {
    int d[4];
    for (int k = 0; k < 4; ++k) {
        const int dr = tiles::RedOf(pixel) - tiles::RedOf(palette[k]);
        const int dg = tiles::GreenOf(pixel) - tiles::GreenOf(palette[k]);
        const int db = tiles::BlueOf(pixel) - tiles::BlueOf(palette[k]);
        d[k] = dr * dr + dg * dg + db * db;
    }
    if (d[0] <= d[1] && d[0] <= d[2] && d[0] < d[3]) return palette[0];
    if (d[1] <= d[2] && d[1] <= d[3]) return palette[1];
    return d[2] <= d[3] ? palette[2] : palette[3];
}

// The engine over the picture: the preview, the packed bytes and their listing.
void Convert(const tiles::Image& picture, const tiles::Palette& palette, const tiles::Grid& grid,
             tiles::Image& preview, std::string& bytes, std::string& listing) {
    preview = tiles::Image(16 * grid.xTiles, 16 * grid.yTiles);
    tiles::ImagePicture sink(preview, palette);
    tiles::TileOutputs outputs;
    outputs.preview = &sink;
    outputs.dataInMemory = &bytes;
    tiles::ImageSource source(picture, "fuzz");
    tiles::StreamTiles(source, grid, tiles::PaletteTable(palette), outputs);
    listing.assign(bytes.size() / 4 * tiles::kListingLineBytes, '\0');
    tiles::FormatListing(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() / 4,
                         listing.data());
}

// The engine decoding tile data (held in a file in memory) into a picture.
tiles::Image Decode(const std::string& bytes, const tiles::Palette& palette,
                    const tiles::Grid& grid) {
    const int fd = ::memfd_create("tiles", MFD_CLOEXEC);
    Check(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()));
    tiles::Image picture(16 * grid.xTiles, 16 * grid.yTiles);
    {
        const tiles::TileDataInput input("/proc/self/fd/" + std::to_string(fd));
        tiles::ImagePicture sink(picture, palette);
        tiles::StreamPicture(input, grid, sink);
    }
    ::close(fd);
    return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(std::span(data, size));
    if (size > 0 && data[0] == 0xFF) {
        // Any counts and limit: CheckGrid's verdict against 64-bit arithmetic.
        in.Byte();
        const auto x = static_cast<std::int32_t>(in.Bits(4));
        const auto y = static_cast<std::int32_t>(in.Bits(4));
        tiles::Limits limits;
        limits.maxPixels = in.Bits(8);
        const std::int64_t w = 16 * std::int64_t{x}, h = 16 * std::int64_t{y};
        const bool fits =
            x > 0 && y > 0 && w <= INT32_MAX && h <= INT32_MAX &&
            static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= limits.maxPixels;
        bool passed = true;
        try {
            tiles::CheckGrid({x, y, tiles::RasterOrder::XThenY}, limits);
        } catch (const tiles::GridError& e) {
            passed = false;
            Check(!std::string(e.what()).empty());
        }
        Check(passed == fits);
        Check(!tiles::FormatTileSummary(x, y).empty());
        return 0;
    }
    const int xTiles = in.Byte() % 6 + 1, yTiles = in.Byte() % 6 + 1;
    const std::uint8_t flags = in.Byte();
    const auto order = (flags & 1) ? tiles::RasterOrder::YThenX : tiles::RasterOrder::XThenY;
    tiles::Palette palette = tiles::kDefaultPalette;
    if (flags & 2) {
        for (tiles::Color& c : palette) c = in.Colour();
    }
    const bool distinct = palette[0] != palette[1] && palette[0] != palette[2] &&
                          palette[0] != palette[3] && palette[1] != palette[2] &&
                          palette[1] != palette[3] && palette[2] != palette[3];
    const int width = 16 * xTiles, height = 16 * yTiles;

    if (flags & 4) {
        // Tile data → picture → tile data.
        const auto need = static_cast<std::size_t>(tiles::TileDataBytes(xTiles, yTiles));
        std::string tileData(need, '\0');
        for (char& c : tileData) c = static_cast<char>(in.Byte());
        const tiles::Image picture = Decode(tileData, palette, {xTiles, yTiles, order});
        tiles::Image preview;
        std::string listing, bytes;
        Convert(picture, palette, {xTiles, yTiles, order}, preview, bytes, listing);
        Check(SamePixels(picture, preview));
        CheckListingMatchesBytes(listing, bytes);
        if (distinct) Check(bytes == tileData);
        return 0;
    }

    // Picture → preview → tile data → picture.
    const int pictureWidth = in.Byte() % (width + 24) + 1;
    const int pictureHeight = in.Byte() % (height + 24) + 1;
    tiles::Image picture(pictureWidth, pictureHeight);
    for (int y = 0; y < pictureHeight; ++y) {
        for (int x = 0; x < pictureWidth; ++x) picture.SetPixel(x, y, in.Colour());
    }
    tiles::Image preview;
    std::string listing, bytes;
    Convert(picture, palette, {xTiles, yTiles, order}, preview, bytes, listing);
    Check(preview.Width() == width && preview.Height() == height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const tiles::Color expected = x < pictureWidth && y < pictureHeight
                                              ? Nearest(picture.Pixel(x, y), palette)
                                              : palette[0];
            Check(preview.Pixel(x, y) == expected);
        }
    }
    Check(bytes.size() == static_cast<std::size_t>(tiles::TileDataBytes(xTiles, yTiles)));
    CheckListingMatchesBytes(listing, bytes);
    const tiles::Image back = Decode(bytes, palette, {xTiles, yTiles, order});
    Check(SamePixels(back, preview));
    return 0;
}
