/*
 * Supplies the defaults of a row-by-row picture: stored-layout and read-the-rest calls both end in
 * the derived class's ReadRows, which has to call TakeRows itself to keep RowsLeft right.
 */
#include "tiles/picture_source.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace tiles {

PictureSource::PictureSource(std::string name, int width, int height, bool streams)
    : m_name(std::move(name)), m_width(width), m_height(height), m_streams(streams) {}

std::uint64_t PictureSource::WholeBytes() const {
    if (m_streams) return 0;
    // Sides are clamped before the cast, since a negative int would turn into a huge unsigned
    // count; 100 by 50 pixels give 20000 bytes.
    return std::uint64_t(std::max(m_width, 0)) * std::uint64_t(std::max(m_height, 0)) *
           sizeof(Rgba);
}

PictureSource::~PictureSource() = default;

void PictureSource::TakeRows(int count) {
    // Checked before counting, so a refused request leaves RowsLeft unchanged: with 2 rows left, 3
    // throws and 0 passes.
    if (count < 0 || count > RowsLeft()) {
        throw std::out_of_range("asked for " + std::to_string(count) + " rows of " + m_name +
                                " with " + std::to_string(RowsLeft()) + " left");
    }
    m_rowsRead += count;
}

void PictureSource::ReadStoredRows(int count, std::uint8_t* out) {
    // Holds only while StoredLayout() is Rgba; a source overriding one must override the other.
    ReadRows(count, reinterpret_cast<Rgba*>(out));
}

void PictureSource::ReadStoredRowsAt(int, int, std::uint8_t*) const {
    throw std::logic_error(m_name + " is read from its start, a row after the other");
}

std::vector<Rgba> PictureSource::ReadRest() {
    const int rows = RowsLeft();
    std::vector<Rgba> pixels(static_cast<std::size_t>(rows) * static_cast<std::size_t>(m_width));
    ReadRows(rows, pixels.data());
    return pixels;
}

}  // namespace tiles
