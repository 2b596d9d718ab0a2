#include "tiles/kernels/palette_table.h"

#include <climits>

namespace tiles {

PaletteTable::PaletteTable(const Palette& palette, const Transparency& transparency)
    : m_rule(transparency) {
    const int skip = m_rule.index;
    for (int k = 0; k < 4; ++k) {
        m_red[k] = RedOf(palette[k]);
        m_green[k] = GreenOf(palette[k]);
        m_blue[k] = BlueOf(palette[k]);
    }
    // An opaque pixel never takes the transparent index, not even through a colour it shares.
    for (int k = 0; k < 4; ++k) {
        if (k == skip) {
            m_stored[k] = skip;
            continue;
        }
        int j = 0;  // stops at k at the latest
        while (j == skip || palette[j] != palette[k]) ++j;
        m_stored[k] = j;
    }
}

int PaletteTable::Distance(Rgba pixel, int k) const {
    const int dr = m_red[k] - RedOf(ColorOf(pixel));
    const int dg = m_green[k] - GreenOf(ColorOf(pixel));
    const int db = m_blue[k] - BlueOf(ColorOf(pixel));
    return db * db + dg * dg + dr * dr;  // at most 3 · 255², far inside int
}

int PaletteTable::IndexOf(Rgba pixel) const {
    if (m_rule.IsTransparent(pixel)) return m_rule.index;
    int d[4];
    for (int k = 0; k < 4; ++k) d[k] = k == m_rule.index ? INT_MAX : Distance(pixel, k);
    // Color #1 only when strictly nearer than Color #4, otherwise the lowest index among the
    // nearest. A left-out colour is never the nearest.
    int k = d[2] <= d[3] ? 2 : 3;
    k = (d[1] <= d[2] && d[1] <= d[3]) ? 1 : k;
    k = (d[0] <= d[1] && d[0] <= d[2] && d[0] < d[3]) ? 0 : k;
    return m_stored[k];
}

}  // namespace tiles
