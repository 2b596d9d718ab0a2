#include "tiles/pixel_rules.h"

#include <algorithm>
#include <climits>

namespace tiles {

namespace {

constexpr int kRowsAtATime = 16;

int Distance(Rgba pixel, COLORREF colour) {
    const int dr = GetRValue(pixel) - GetRValue(colour);
    const int dg = GetGValue(pixel) - GetGValue(colour);
    const int db = GetBValue(pixel) - GetBValue(colour);
    return dr * dr + dg * dg + db * db;
}

COLORREF Rgb(Rgba pixel) {
    return pixel & 0x00FFFFFF;
}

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

}  // namespace

int NearestIndex(Rgba pixel, const Palette& palette, int skip) {
    int d[4];
    for (int k = 0; k < 4; ++k) d[k] = k == skip ? INT_MAX : Distance(pixel, palette[k]);
    // The packer's rule: Color #1 only when strictly nearer than Color #4, otherwise the lowest
    // index among the nearest. A skipped slot is never the nearest.
    int k = d[2] <= d[3] ? 2 : 3;
    k = (d[1] <= d[2] && d[1] <= d[3]) ? 1 : k;
    k = (d[0] <= d[1] && d[0] <= d[2] && d[0] < d[3]) ? 0 : k;
    return k;
}

Palette PackingPalette(const Palette& palette, const Transparency& transparency) {
    Palette packing = palette;
    if (!transparency.Enabled()) return packing;
    const int t = transparency.index;
    auto clashes = [&] {
        for (int k = 0; k < 4; ++k)
            if (k != t && Rgb(packing[k]) == Rgb(packing[t])) return true;
        return false;
    };
    // At most three colours to avoid: four tries of red ±1, ±2 always find a free one.
    for (int step = 1; clashes() && step <= 4; ++step) {
        const int red = GetRValue(palette[t]);
        const int nudged = red + ((step & 1) ? 1 : -1) * ((step + 1) / 2);
        const int r = nudged < 0 ? red + 3 : nudged > 255 ? red - 3 : nudged;
        packing[t] = RGB(r, GetGValue(palette[t]), GetBValue(palette[t]));
    }
    return packing;
}

TransparentSource::TransparentSource(std::unique_ptr<PictureSource> source, const Palette& packing,
                                     const Transparency& transparency,
                                     std::uint64_t* partlyTransparent)
    : PictureSource(source->Name(), source->Width(), source->Height(), source->Streams()),
      m_source(std::move(source)),
      m_packing(packing),
      m_rule(transparency),
      m_partly(partlyTransparent) {
    m_palette = m_source->StoredPalette();
}

void TransparentSource::ReadRows(int count, Rgba* out) {
    TakeRows(count);
    m_source->ReadRows(count, out);
    const std::size_t n = std::size_t(count) * std::size_t(Width());
    for (std::size_t i = 0; i < n; ++i) {
        const Rgba pixel = out[i];
        const int alpha = int(pixel >> 24);
        if (alpha != 0 && alpha != 255 && m_partly) ++*m_partly;
        const int index = m_rule.IsTransparent(pixel)
                              ? m_rule.index
                              : NearestIndex(pixel, m_packing, m_rule.index);
        out[i] = m_packing[index] | (Rgba{255} << 24);
    }
}

PictureColours ReadPictureColours(PictureSource& source, const Transparency& transparency) {
    PictureColours result;
    // Colours in order of first appearance; the count of all of them needs a set of every
    // colour, kept as one bit per 24-bit colour (2 MiB) once there are more than four.
    std::vector<COLORREF> order;
    std::vector<std::uint64_t> seen;
    ForEachRows(source, source.RowsLeft(), [&](const Rgba* rows, int count, int) {
        const std::size_t n = std::size_t(count) * std::size_t(source.Width());
        for (std::size_t i = 0; i < n; ++i) {
            const Rgba pixel = rows[i];
            if (transparency.IsTransparent(pixel)) {
                if (!result.transparentColour) result.transparentColour = Rgb(pixel);
                continue;
            }
            const COLORREF c = Rgb(pixel);
            if (seen.empty()) {
                if (std::find(order.begin(), order.end(), c) != order.end()) continue;
                order.push_back(c);
                if (order.size() <= 4) continue;
                seen.assign((1u << 24) / 64, 0);
                for (COLORREF o : order) seen[o >> 6] |= std::uint64_t{1} << (o & 63);
                result.distinct = order.size();
                continue;
            }
            std::uint64_t& word = seen[c >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (c & 63);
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
        std::vector<COLORREF> ordered;
        for (Rgba entry : stored) {
            if (transparency.IsTransparent(entry)) {
                if (!result.transparentColour) result.transparentColour = Rgb(entry);
                continue;
            }
            const COLORREF c = Rgb(entry);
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
        auto key = [](COLORREF c) {
            const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
            return std::pair{299 * r + 587 * g + 114 * b, (r << 16) | (g << 8) | b};
        };
        std::sort(order.begin(), order.end(),
                  [&](COLORREF a, COLORREF b) { return key(a) > key(b); });
    }
    order.resize(std::min<std::size_t>(order.size(), 4));
    result.colours = order;
    return result;
}

Palette PaletteFromPicture(const PictureColours& colours, const Transparency& transparency) {
    Palette palette{};
    std::size_t next = 0;
    COLORREF last =
        colours.colours.empty() ? colours.transparentColour.value_or(0) : colours.colours.front();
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

PixelSurvey SurveyPixels(PictureSource& source, int xTiles, int yTiles, const Palette& palette,
                         const Transparency& transparency, std::size_t keepInexact) {
    PixelSurvey survey;
    const int width = int(std::min<std::int64_t>(source.Width(), std::int64_t{kTileSize} * xTiles));
    const int height =
        int(std::min<std::int64_t>(source.RowsLeft(), std::int64_t{kTileSize} * yTiles));
    if (width <= 0 || height <= 0) return survey;
    ForEachRows(source, height, [&](const Rgba* rows, int count, int firstRow) {
        for (int r = 0; r < count; ++r) {
            const Rgba* row = rows + std::size_t(r) * std::size_t(source.Width());
            for (int x = 0; x < width; ++x) {
                const Rgba pixel = row[x];
                const int alpha = int(pixel >> 24);
                if (alpha != 0 && alpha != 255) ++survey.partlyTransparent;
                int index;
                if (transparency.IsTransparent(pixel)) {
                    ++survey.transparent;
                    index = transparency.index;
                    ++survey.count[index];
                    continue;
                }
                index = NearestIndex(pixel, palette, transparency.index);
                ++survey.count[index];
                const int d = Distance(pixel, palette[index]);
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
