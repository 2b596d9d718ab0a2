// Error diffusion as an artist would dither: the error of each pixel is spread (in linear light)
// to the pixels not yet quantised, Floyd–Steinberg's or Atkinson's way, rows walked left to right
// and right to left in turn, except where it would make specks or smear:
//   - across a hard edge (a pixel that differs from a neighbour by much) no error is carried,
//     and the less the more they differ, so that a flat area takes no dots from across its edge,
//     a thin line stays a line and fine texture (grass, bark) is not sprinkled with dots;
//   - where a colour lies so near one palette colour that its mix with another would be a few
//     lone dots of strong contrast (a light background a little darker than white, between white
//     and a mid-tone), the pixel takes the near colour and its error is dropped: the area stays
//     flat, as an artist would leave it.
// The arithmetic is in whole numbers (linear light in steps of 1/8192), so the result is the
// same bits on every processor, at every instruction-set level and in both programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tiles/color.h"
#include "tiles/kernels/palette_table.h"

namespace tiles {

class ErrorDiffusion {
  public:
    // strength: per cent of the error spread, 1..100. width: the pixels of every row.
    ErrorDiffusion(const PaletteTable& table, bool atkinson, int strength, std::size_t width);

    // Quantises the next row of width pixels, top to bottom, into one index a pixel (the index
    // stored, as PaletteTable::StoredIndex gives it). Transparent pixels (by the table's rule)
    // take the transparent index and neither take nor spread error.
    void Row(const Rgba* pixels, std::uint8_t* indexes);

    // The most bytes held for rows of width pixels: the error of this row and the next two
    // (three channels each), each pixel's share of the error, the row above (for its edges)
    // and, with a transparency rule, the row once more; 48 bytes a pixel.
    static std::uint64_t BytesFor(std::uint64_t width) {
        return (3 * 3 * sizeof(std::int32_t) + sizeof(std::int32_t)) * (width + 4) +
               2 * sizeof(Rgba) * width;
    }

  private:
    void BuildOwnNearest();
    void Prepare(const Rgba* row);
    template <bool kAtkinson, bool kTransparency>
    void Diffuse(const Rgba* pixels, std::uint8_t* indexes);

    const PaletteTable m_table;
    const bool m_atkinson;
    const std::size_t m_width;
    std::size_t m_row = 0;
    std::int32_t m_colour[4][3];  // the palette in linear light, steps of 1/8192
    bool m_left[4];               // the colour left out for opaque pixels (transparent slot)
    // Pairs (n, k): a pixel whose way from n, along the way to k (their dot product, times
    // 65536), is below this stays n; the lowest number where a few pixels of k among n are no
    // specks.
    std::int64_t m_speckLimit[4][4];
    std::int32_t m_share[256];   // the error a pixel takes by its contrast, of 1024
    std::int32_t m_passes[256];  // and lets pass to the row below it (strength left out)
    // Error still to come, three channels a pixel with two pixels of margin on each side: this
    // row's (turned into the pixels' values with it by Prepare), the next row's, the one after.
    std::vector<std::int32_t> m_error[3];
    std::vector<std::int32_t> m_shares;  // this row's pixels' shares, with the margins
    std::vector<Rgba> m_above;           // the row above, for the edges
    // The colour nearest to every 8-bit colour of a cell of 8 × 8 × 8 values, by the cell (red
    // in the low bits), where all of the cell has the same one; kUnsure where not.
    static constexpr int kOwnLevels = 32;
    static constexpr std::uint8_t kUnsure = 0xFF;
    std::vector<std::uint8_t> m_ownNearest;
    std::vector<Rgba> m_clean;  // with a transparency rule: the row, transparent black
};

}  // namespace tiles
