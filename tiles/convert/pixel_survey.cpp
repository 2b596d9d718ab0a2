#include "tiles/convert/pixel_survey.h"

#include <algorithm>
#include <climits>

#include "tiles/tile_layout.h"

namespace tiles {

namespace {

constexpr int kRowsAtATime = 16;

// Calls visit(rows, count, firstRow) for every block of rows left in source.
template <typename Visit>
void ForEachRows(PictureSource& source, int maxRows, Visit visit) {
    const int rows = std::min(source.RowsLeft(), maxRows);
    std::vector<Rgba> block(std::size_t(source.Width()) * kRowsAtATime);
    for (int y = 0; y < rows; y += kRowsAtATime) {
        const int count = std::min(kRowsAtATime, rows - y);
        source.ReadRows(count, block.data());
        visit(block.data(), count, y);
    }
}

// The rows ForEachRows holds for a picture width pixels wide.
std::uint64_t RowsBytes(std::int64_t width) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)) * kRowsAtATime *
           sizeof(Rgba);
}

}  // namespace

std::uint64_t PictureColoursBytes(std::int64_t pictureWidth) {
    return RowsBytes(pictureWidth) + ((std::uint64_t{1} << 24) / 8);
}

std::uint64_t SurveyBytes(std::int64_t pictureWidth, const Grid& grid, const Matching& matching) {
    const auto width = static_cast<std::uint64_t>(
        std::max<std::int64_t>(std::min<std::int64_t>(pictureWidth, GridPixels(grid.xTiles)), 0));
    return RowsBytes(pictureWidth) + RowQuantizer::BytesFor(matching, width) + (width + 3) / 4;
}

PictureColours ReadPictureColours(PictureSource& source, const Transparency& transparency) {
    PictureColours result;
    // Colours in order of first appearance; the count of all of them needs a set of every
    // colour, kept as one bit per 24-bit colour (2 MiB) once there are more than four.
    std::vector<Color> order;
    std::vector<std::uint64_t> seen;
    ForEachRows(source, source.RowsLeft(), [&](const Rgba* rows, int count, int) {
        const std::size_t n = std::size_t(count) * std::size_t(source.Width());
        for (std::size_t i = 0; i < n; ++i) {
            const Rgba pixel = rows[i];
            if (transparency.IsTransparent(pixel)) {
                if (!result.transparentColour) result.transparentColour = ColorOf(pixel);
                continue;
            }
            const Color c = ColorOf(pixel);
            const std::uint32_t bits = BitsOf(c);
            if (seen.empty()) {
                if (std::find(order.begin(), order.end(), c) != order.end()) continue;
                order.push_back(c);
                if (order.size() <= 4) continue;
                seen.assign((1u << 24) / 64, 0);
                for (Color o : order) seen[BitsOf(o) >> 6] |= std::uint64_t{1} << (BitsOf(o) & 63);
                result.distinct = order.size();
                continue;
            }
            std::uint64_t& word = seen[bits >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (bits & 63);
            if (!(word & bit)) {
                word |= bit;
                ++result.distinct;
            }
        }
    });
    if (seen.empty()) result.distinct = order.size();

    const std::vector<Rgba>& stored = source.StoredPalette();
    if (!stored.empty() && result.distinct <= 4) {
        // An indexed picture keeps its palette's order: a palette of at most four entries as it
        // is (entries not in use too), a longer one by the entries in use.
        std::vector<Color> ordered;
        for (Rgba entry : stored) {
            if (transparency.IsTransparent(entry)) {
                if (!result.transparentColour) result.transparentColour = ColorOf(entry);
                continue;
            }
            const Color c = ColorOf(entry);
            const bool used = std::find(order.begin(), order.end(), c) != order.end();
            if ((stored.size() <= 4 || used) &&
                std::find(ordered.begin(), ordered.end(), c) == ordered.end())
                ordered.push_back(c);
        }
        if (ordered.size() <= 4) order = ordered;
        result.distinct = std::max<std::uint64_t>(result.distinct, ordered.size());
    } else {
        // Any other picture: lightest first, so that an edit elsewhere in the picture never
        // renumbers its colours. Lightness is 299 R + 587 G + 114 B; equal ones put the larger
        // RRGGBB value first.
        auto key = [](Color c) {
            const int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
            return std::pair{299 * r + 587 * g + 114 * b, (r << 16) | (g << 8) | b};
        };
        std::sort(order.begin(), order.end(), [&](Color a, Color b) { return key(a) > key(b); });
    }
    order.resize(std::min<std::size_t>(order.size(), 4));
    result.colours = order;
    return result;
}

Palette PaletteFromPicture(const PictureColours& colours, const Transparency& transparency) {
    Palette palette{};
    std::size_t next = 0;
    Color last = colours.colours.empty() ? colours.transparentColour.value_or(Color{})
                                         : colours.colours.front();
    for (int k = 0; k < 4; ++k) {
        if (k == transparency.index) {
            palette[k] = colours.transparentColour.value_or(last);
            continue;
        }
        if (next < colours.colours.size()) last = colours.colours[next++];
        palette[k] = last;
    }
    return palette;
}

PixelSurvey SurveyPixels(PictureSource& source, const Grid& grid, const Palette& palette,
                         const Transparency& transparency, std::size_t keepInexact,
                         const Matching& matching) {
    PixelSurvey survey;
    const PaletteTable table(palette, transparency);
    const int width = int(std::min<std::int64_t>(source.Width(), GridPixels(grid.xTiles)));
    const int height = int(std::min<std::int64_t>(source.RowsLeft(), GridPixels(grid.yTiles)));
    if (width <= 0 || height <= 0) return survey;
    RowQuantizer quantizer(table, matching, std::size_t(width));
    std::vector<std::uint8_t> packed((std::size_t(width) + 3) / 4);
    ForEachRows(source, height, [&](const Rgba* rows, int count, int firstRow) {
        for (int r = 0; r < count; ++r) {
            const Rgba* row = rows + std::size_t(r) * std::size_t(source.Width());
            quantizer.PackRow(row, packed.data());
            for (int x = 0; x < width; ++x) {
                const Rgba pixel = row[x];
                const int alpha = AlphaOf(pixel);
                if (alpha != 0 && alpha != 255) ++survey.partlyTransparent;
                const int index = packed[std::size_t(x) / 4] >> (2 * (x % 4)) & 3;
                ++survey.count[index];
                if (transparency.IsTransparent(pixel)) {
                    ++survey.transparent;
                    continue;
                }
                const int d = table.Distance(pixel, index);
                if (d > survey.worstDistance[index]) {
                    survey.worstDistance[index] = d;
                    survey.worstAt[index] = {x, firstRow + r, pixel};
                }
                // An opaque pixel is exact when it is the colour of the index it takes.
                if (d != 0) {
                    ++survey.inexact;
                    if (survey.firstInexact.size() < keepInexact)
                        survey.firstInexact.push_back({x, firstRow + r, pixel});
                }
            }
        }
    });
    return survey;
}

}  // namespace tiles
