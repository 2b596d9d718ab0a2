// Any bytes read as PNG by our own row reader and by libspng alone: both give the same pixels
// and the same stored palette, or both refuse with LoadError. A difference aborts.
//
// The limits are the real defaults, as for the loader's target, so that headers claiming large
// pictures reach the paths that allocate. Rows are taken four at a time, as the conversion
// takes a few at a time, and compared by a checksum, so that nothing holds a whole picture.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tiles/decoders.h"
#include "tiles/png_fast_rows.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!tiles::detail::HaveFastPngRows()) return 0;
    if (!(Read(data, size, PngReader::Fastest) == Read(data, size, PngReader::Libspng))) {
        std::abort();
    }
    return 0;
}
