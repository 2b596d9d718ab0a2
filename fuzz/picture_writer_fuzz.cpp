// Any picture that the writers encode, as PNG (indexed or true colour) or as BMP, reads back
// with exactly its pixels.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "tests/support/picture_files.h"
#include "tiles/read/picture_loader.h"
#include "tiles/write/picture_writer.h"

namespace {

void ExpectSamePixels(const tiles::Image& a, const tiles::Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) std::abort();
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if (a.Pixel(x, y) != b.Pixel(x, y)) std::abort();
        }
    }
}

void RoundTrip(const std::string& file, const char* name, const tiles::Image& image) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    ExpectSamePixels(tiles::DecodePicture(std::span(bytes, file.size()), name), image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Sides up to 97 reach rows of every padding and every PNG row filter.
    const int width = data[0] % 97 + 1;
    const int height = data[1] % 97 + 1;
    // Few colours make the indexed PNG path; a high bit in data[2] draws true colour.
    const std::size_t colours = (data[2] & 0x80) ? 1u << 24 : (data[2] >> 2 & 0x1F) + 1;
    std::span<const std::uint8_t> rest(data + 3, size - 3);

    tiles::Image image;
    if (!image.Create(width, height, 24)) std::abort();
    std::size_t p = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            tiles::Color c = 0;
            if (!rest.empty()) {
                c = tiles::MakeColor(rest[p % rest.size()], rest[(p + 1) % rest.size()],
                               rest[(p + 2) % rest.size()]);
                p += 3;
            }
            image.SetPixel(x, y, colours >= (1u << 24) ? c : c % colours * 0x010101 % 0x1000000);
        }
    }
    RoundTrip(testing_support::EncodePng(image), "fuzz.png", image);
    RoundTrip(testing_support::EncodeBmp(image), "fuzz.bmp", image);
    return 0;
}
