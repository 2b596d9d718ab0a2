/*
 * Passes each read on to another source and samples the pixels that come back, adding to two
 * running counts. Reads in order advance m_next, which tells Look the picture row its buffer
 * starts at; reads at a given row bring their own number and leave m_next alone.
 */
#include "cli/far_colours.h"

namespace cli {

FarColourCount::FarColourCount(tiles::PictureSource& source, const tiles::Palette& palette)
    : tiles::PictureSource(source.Name(), source.Width(), source.Height(), source.Streams()),
      m_source(source),
      m_colours(palette) {
    m_palette = source.StoredPalette();
}

void FarColourCount::Look(int first, int count, const std::uint8_t* out,
                          tiles::PixelLayout layout) const {
    const std::size_t bytes = tiles::BytesPerPixel(layout);
    const std::size_t rowBytes = bytes * static_cast<std::size_t>(Width());
    std::uint64_t looked = 0, far = 0;
    for (int r = 0; r < count; ++r) {
        // The row is numbered within the picture, not the buffer, so the same rows are sampled
        // however the reads are split: a read from row 6 first looks at its third row, row 8.
        if ((first + r) % 4 != 0) continue;
        const std::uint8_t* row = out + rowBytes * static_cast<std::size_t>(r);
        for (std::size_t x = 0; x < static_cast<std::size_t>(Width()); x += 8) {
            const std::uint8_t* p = row + bytes * x;
            int red = p[0], green = p[1], blue = p[2];
            if (layout == tiles::PixelLayout::Rgba) {
                if (p[3] < 128) continue;
            } else {
                std::swap(red, blue);
            }
            ++looked;
            bool near = false;
            for (const tiles::Color c : m_colours) {
                const int dr = red - tiles::RedOf(c), dg = green - tiles::GreenOf(c),
                          db = blue - tiles::BlueOf(c);
                // Squared distances are compared, so no root is needed: the limit is 96 * 96 =
                // 9216. Differences of 60, 60 and 40 give 8800, near; 60, 60 and 60 give 10800,
                // far.
                near = near || dr * dr + dg * dg + db * db <= kFar * kFar;
            }
            if (!near) ++far;
        }
    }
    // Added once a call, from local sums, to keep atomic updates few.
    m_looked += looked;
    m_far += far;
}

void FarColourCount::ReadRows(int count, tiles::Rgba* out) {
    m_source.ReadRows(count, out);
    TakeRows(count);
    Look(m_next, count, reinterpret_cast<const std::uint8_t*>(out), tiles::PixelLayout::Rgba);
    m_next += count;
}

void FarColourCount::ReadStoredRows(int count, std::uint8_t* out) {
    m_source.ReadStoredRows(count, out);
    TakeRows(count);
    Look(m_next, count, out, StoredLayout());
    m_next += count;
}

void FarColourCount::ReadStoredRowsAt(int first, int count, std::uint8_t* out) const {
    m_source.ReadStoredRowsAt(first, count, out);
    Look(first, count, out, StoredLayout());
}

std::vector<tiles::Rgba> FarColourCount::ReadRest() {
    const int rows = RowsLeft();
    std::vector<tiles::Rgba> pixels = m_source.ReadRest();
    TakeRows(rows);
    Look(m_next, rows, reinterpret_cast<const std::uint8_t*>(pixels.data()),
         tiles::PixelLayout::Rgba);
    m_next += rows;
    return pixels;
}

}  // namespace cli
