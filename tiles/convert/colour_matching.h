// How pixels choose among the four colours beyond the exact rule: the space in which the
// nearest colour is measured, and dithering. The row quantiser applies them a picture row at a
// time for the engine; with the defaults (RGB, no dithering) it is the exact rule of
// PaletteTable and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tiles/convert/error_diffusion.h"
#include "tiles/convert/oklab.h"
#include "tiles/kernels/palette_table.h"

namespace tiles {

// Where "nearest" is measured without dithering. Rgb: squared RGB distance with PaletteTable's
// tie order (the default, which existing data relies on). Oklab: squared OKLab distance, the
// lowest index winning a tie. Dithering measures in linear light, where it mixes.
enum class Match { Rgb, Oklab };

// None: every pixel takes its nearest colour by the Match. FloydSteinberg and Atkinson spread
// each pixel's error (in linear light) to the pixels not yet quantised, rows walked left to right
// and right to left in turn, but not across hard edges and not into specks (see
// ErrorDiffusion); the colour that takes the error is the nearest in linear light whatever the
// Match, which keeps the mean colour of an area. Ordered: an 8 × 8 Bayer pattern mixes the two
// colours whose mix in linear light comes nearest each pixel, in proportion, so that a flat area
// gives a fixed pattern and a palette colour stays itself.
enum class Dither { None, FloydSteinberg, Atkinson, Ordered };

struct Matching {
    Match match = Match::Rgb;
    Dither dither = Dither::None;
    // Per cent of the error spread, or of the pattern's reach; 0..100. 90 by default: on real
    // photos a little less error than all of it gives fewer specks and, seen from a distance,
    // the photo more nearly.
    int strength = 90;

    bool IsExactRule() const {
        return match == Match::Rgb && (dither == Dither::None || strength == 0);
    }
    // True when error is carried from row to row (rows of error held beside the band).
    bool DiffusesError() const {
        return (dither == Dither::FloydSteinberg || dither == Dither::Atkinson) && strength > 0;
    }
};

// Quantises the rows of one picture, top to bottom, by the table and the matching, and packs
// the 2-bit indexes as QuantizePackRow does. The result depends only on the pixels, the table
// and the matching: the same bits at every instruction-set level and however the rows are
// handed over. Transparent pixels (by the table's rule) take the transparent index and neither
// take nor spread error.
class RowQuantizer {
  public:
    // width: the pixels of every row handed over.
    RowQuantizer(const PaletteTable& table, const Matching& matching, std::size_t width);

    // Quantises the next row of width pixels into (width + 3) / 4 packed bytes, the unused
    // fields of a last partial byte 0.
    void PackRow(const Rgba* pixels, std::uint8_t* packed);
    // The same for a row in layout: Rgba, or with the exact rule (Matching::IsExactRule) a
    // stored layout, whose pixels are opaque (see PictureSource::StoredLayout).
    void PackRow(const std::uint8_t* pixels, PixelLayout layout, std::uint8_t* packed);

    // The index stored for one pixel without dithering, by the matching's space.
    int IndexOf(Rgba pixel) const;

    // The bytes a quantizer of rows of width pixels holds: with error diffusion what
    // ErrorDiffusion::BytesFor says, 48 bytes a pixel.
    static std::uint64_t BytesFor(const Matching& matching, std::uint64_t width);

  private:
    // A mix of two palette colours: from·(1 - t) + to·t, t in 0..1; to == from for one colour.
    struct Mix {
        int from, to;
        float t;
    };
    int NearestOklab(const Lab& p) const;
    // The mix of at most two usable colours nearest p in linear light.
    Mix NearestMix(const Linear& p) const;
    int CachedOklabIndex(Rgba pixel);
    void OrderedRow(const Rgba* pixels);
    void Pack(std::uint8_t* packed) const;

    const PaletteTable m_table;
    const Matching m_matching;
    const std::size_t m_width;
    std::size_t m_row = 0;                        // rows quantised so far
    bool m_usable[4];                             // colours an opaque pixel may take
    Linear m_linear[4];                           // the palette in linear light
    Lab m_lab[4];                                 // and in OKLab
    float m_encoded[4][3];                        // and as sRGB values
    std::vector<std::uint8_t> m_indexes;          // the row's indexes before packing
    std::unique_ptr<ErrorDiffusion> m_diffusion;  // Floyd–Steinberg and Atkinson
    // --match oklab without dithering: indexes of recent colours, keyed by the colour.
    std::vector<std::uint32_t> m_cache;
};

}  // namespace tiles
