// The row kernels at every instruction-set level this processor runs agree with plain
// per-pixel loops, for any pixels, any palette (equal colours included) and any row length;
// the widenings of three- and four-byte pixels too, and the quantising of BMP pixels as stored.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tiles/kernels/row_kernels.h"

namespace {

using tiles::InstructionSet;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

unsigned FieldOf(const std::vector<std::uint8_t>& packed, std::size_t i) {
    return packed[i / 4] >> (2 * (i % 4)) & 3;
}

void Check(bool good) {
    if (!good) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // 16 bytes of palette, then pixels of 4 bytes each.
    if (size < 16) return 0;
    tiles::Palette palette;
    for (int k = 0; k < 4; ++k) palette[k] = tiles::Color{Le32(data + 4 * k) & 0x00FFFFFFu};
    const std::size_t count = (size - 16) / 4;
    std::vector<tiles::Rgba> pixels(count);
    for (std::size_t i = 0; i < count; ++i) pixels[i] = Le32(data + 16 + 4 * i);
    const tiles::PaletteTable table(palette);

    // The plain loops.
    const std::size_t bytes = (count + 3) / 4;
    std::vector<std::uint8_t> quantised(bytes, 0);
    for (std::size_t i = 0; i < count; ++i)
        quantised[i / 4] |= static_cast<std::uint8_t>(table.IndexOf(pixels[i]) << 2 * (i % 4));
    const std::size_t longs = count / 16;
    std::string listing;
    for (std::size_t l = 0; l < longs; ++l) {
        listing += "     LONG %%";
        for (int p = 15; p >= 0; --p) {
            listing += static_cast<char>('0' + FieldOf(quantised, 16 * l + p));
            if (p % 4 == 0 && p > 0) listing += '_';
        }
        listing += "\r\n";
    }

    for (int level = 0; level <= static_cast<int>(InstructionSet::Avx512); ++level) {
        const auto set = static_cast<InstructionSet>(level);
        if (!tiles::UseInstructionSet(set)) continue;
        // One guard byte past each output catches a kernel that writes too far.
        std::vector<std::uint8_t> packed(bytes + 1, 0xA5);
        tiles::QuantizePackRow(pixels.data(), count, table, packed.data());
        Check(std::equal(quantised.begin(), quantised.end(), packed.begin()) &&
              packed[bytes] == 0xA5);

        std::string text(tiles::kListingLineBytes * longs + 1, '\x7f');
        tiles::FormatListing(quantised.data(), longs, text.data());
        Check(text.compare(0, listing.size(), listing) == 0 && text.back() == '\x7f');

        std::vector<tiles::Color> unpacked(count + 1, tiles::Color{0xDEADBEEF});
        tiles::UnpackRow(quantised.data(), count, palette, unpacked.data());
        for (std::size_t i = 0; i < count; ++i)
            Check(unpacked[i] == palette[FieldOf(quantised, i)]);
        Check(unpacked[count] == tiles::Color{0xDEADBEEF});

        // The same bytes read as three-byte pixels (red first, and blue first as in a BMP) and
        // as four-byte BMP pixels, each from a copy that ends where they do.
        // The BMP layouts are also quantised straight from those bytes.
        struct Layout {
            void (*expand)(const std::uint8_t*, std::size_t, tiles::Rgba*);
            std::size_t bytes;
            int red, blue;
            tiles::PixelLayout stored;
        };
        for (const Layout layout :
             {Layout{tiles::ExpandRgbRow, 3, 0, 2, tiles::PixelLayout::Rgba},
              Layout{tiles::ExpandBgrRow, 3, 2, 0, tiles::PixelLayout::Bgr},
              Layout{tiles::ExpandBgrxRow, 4, 2, 0, tiles::PixelLayout::Bgrx}}) {
            const std::size_t wideCount = (size - 16) / layout.bytes;
            const std::vector<std::uint8_t> in(data + 16, data + 16 + layout.bytes * wideCount);
            std::vector<tiles::Rgba> widened(wideCount + 1, 0xDEADBEEF);
            layout.expand(in.data(), wideCount, widened.data());
            for (std::size_t i = 0; i < wideCount; ++i) {
                const std::uint8_t* p = in.data() + layout.bytes * i;
                Check(widened[i] == (std::uint32_t{p[layout.red]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[layout.blue]} << 16 | 0xFF000000u));
            }
            Check(widened[wideCount] == 0xDEADBEEF);
            if (layout.stored == tiles::PixelLayout::Rgba) continue;
            const std::size_t wideBytes = (wideCount + 3) / 4;
            std::vector<std::uint8_t> fromStored(wideBytes + 1, 0xA5);
            tiles::QuantizePackRow(in.data(), layout.stored, wideCount, table, fromStored.data());
            for (std::size_t i = 0; i < wideCount; ++i)
                Check(FieldOf(fromStored, i) == static_cast<unsigned>(table.IndexOf(widened[i])));
            Check(fromStored[wideBytes] == 0xA5);
        }
    }
    return 0;
}
