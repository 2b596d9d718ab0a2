// Any bytes read as PNG by our own row reader and by libspng alone: both give the same pixels
// and the same stored palette, or both refuse with LoadError. A difference aborts.
//
// Each input is read as it is and again with every chunk's CRC made right, since most changes
// a fuzzer makes would otherwise stop both readers at the first checksum, short of the image
// data where the readers differ.
//
// The limits are the real defaults, as for the loader's target, so that headers claiming large
// pictures reach the paths that allocate. Rows are taken four at a time, as the conversion
// takes a few at a time, and compared by a checksum, so that nothing holds a whole picture.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <zlib.h>

#include "tiles/read/decoders.h"
#include "tiles/read/png_fast_rows.h"

namespace {

using tiles::detail::PngReader;

struct Outcome {
    bool refused = false;
    int width = 0, height = 0;
    std::uint64_t checksum = 0;
    std::vector<tiles::Rgba> palette;
    bool operator==(const Outcome&) const = default;
};

Outcome Read(const std::uint8_t* data, std::size_t size, PngReader reader) {
    Outcome outcome;
    try {
        auto source = tiles::detail::OpenPng(std::make_unique<tiles::detail::PictureInput>(
                                                 tiles::detail::Bytes(data, size), "fuzz.png"),
                                             tiles::Limits{}, reader);
        outcome.width = source->Width();
        outcome.height = source->Height();
        std::vector<tiles::Rgba> rows(static_cast<std::size_t>(source->Width()) * 4);
        while (source->RowsLeft() > 0) {
            const int count = std::min(4, source->RowsLeft());
            source->ReadRows(count, rows.data());
            for (std::size_t i = 0; i < static_cast<std::size_t>(count) * source->Width(); ++i) {
                outcome.checksum = outcome.checksum * 0x100000001B3u + rows[i];
            }
        }
        outcome.palette = source->StoredPalette();
    } catch (const tiles::LoadError&) {
        outcome = {};
        outcome.refused = true;
    }
    return outcome;
}

// The bytes with the CRC of every whole chunk after the signature recomputed.
std::vector<std::uint8_t> WithRightCrcs(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::size_t length = (std::size_t{bytes[at]} << 24) | (bytes[at + 1] << 16) |
                                   (bytes[at + 2] << 8) | bytes[at + 3];
        if (length > bytes.size() - at - 12) break;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, bytes.data() + at + 4, static_cast<uInt>(length + 4)));
        for (int i = 0; i < 4; ++i) {
            bytes[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at += 12 + length;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!tiles::detail::HaveFastPngRows()) return 0;
    if (!(Read(data, size, PngReader::Own) == Read(data, size, PngReader::Libspng))) {
        std::abort();
    }
    const std::vector<std::uint8_t> fixed = WithRightCrcs(data, size);
    if (!(Read(fixed.data(), fixed.size(), PngReader::Own) ==
          Read(fixed.data(), fixed.size(), PngReader::Libspng))) {
        std::abort();
    }
    return 0;
}
