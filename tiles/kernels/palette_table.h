// The nearest-colour rule by RGB distance: which of the four palette colours a pixel takes, with
// the transparency rule and the stored indexes that every matching keeps. A pixel becomes an
// index in a RowQuantizer (convert/colour_matching.h), which applies this rule, as the row
// kernels do on many pixels at once, unless the conversion asks for OKLab matching or for
// dithering.
#pragma once

#include "tiles/color.h"

namespace tiles {

// Which pixels are transparent and which index they take, judged by each pixel's own alpha
// (every source gives it, a GIF's transparent index included). Without an index, alpha is
// ignored and every pixel takes the colour stored under it.
struct Transparency {
    int index = -1;     // 0..3: transparent pixels take it, and no opaque pixel does; -1: none
    int threshold = 1;  // alpha below this is transparent (1: only alpha 0)

    bool Enabled() const { return index >= 0; }
    bool IsTransparent(Rgba pixel) const { return Enabled() && AlphaOf(pixel) < threshold; }
};

// The palette made ready for quantising. A pixel takes the nearest colour by squared RGB
// distance; the lowest index wins a tie, except that Color #1 loses to Color #4. The index
// stored is the lowest index holding that colour (equal palette colours share one index). With a
// transparency rule, transparent pixels take the rule's index, and opaque ones choose among the
// other three colours only.
class PaletteTable {
  public:
    explicit PaletteTable(const Palette& palette, const Transparency& transparency = {});

    // Channels of Color #(k + 1), each 0..255.
    int Red(int k) const { return m_red[k]; }
    int Green(int k) const { return m_green[k]; }
    int Blue(int k) const { return m_blue[k]; }
    // The index stored for a pixel nearest to Color #(k + 1).
    int StoredIndex(int k) const { return m_stored[k]; }
    // True when a transparency rule takes part: alpha then matters, and a colour is left out.
    bool HasTransparency() const { return m_rule.Enabled(); }
    const Transparency& Rule() const { return m_rule; }

    // Squared RGB distance from the pixel (alpha ignored) to Color #(k + 1).
    int Distance(Rgba pixel, int k) const;
    // The index stored for one pixel: the rule above.
    int IndexOf(Rgba pixel) const;

  private:
    int m_red[4], m_green[4], m_blue[4];
    int m_stored[4];
    Transparency m_rule;
};

}  // namespace tiles
