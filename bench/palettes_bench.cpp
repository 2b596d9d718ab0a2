// Several palettes: the packing of tiles' colour sets, the conversion with each tile in its own
// palette beside the one-palette conversion (the same picture, side by side: compare the
// figures as a ratio), and the choice of palettes with the tiles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/noise_picture.h"
#include "tiles/convert/engine.h"
#include "tiles/convert/palette_clusters.h"
#include "tiles/convert/palette_packing.h"
#include "tiles/read/image_source.h"

namespace {

// 4000 tiles drawn from K palettes of four that share colours, each tile at most three of its
// palette's colours (so that no set shows a whole palette): the hard case for the search.
void BM_PackColourSets(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    std::mt19937 random(5);
    std::vector<tiles::ColourSet> palettes(static_cast<std::size_t>(k));
    for (auto& p : palettes)
        while (p.size() < 4) {
            const tiles::Color c{static_cast<unsigned>(1 + random() % (3 * k + 1))};
            if (std::find(p.begin(), p.end(), c) == p.end()) p.push_back(c);
        }
    std::vector<tiles::ColourSet> sets;
    for (int t = 0; t < 4000; ++t) {
        const auto& p = palettes[random() % palettes.size()];
        tiles::ColourSet s;
        for (tiles::Color c : p)
            if (random() % 3 != 0) s.push_back(c);
        if (s.size() == 4) s.erase(s.begin() + static_cast<long>(random() % 4));
        if (s.empty()) s.push_back(p[0]);
        std::sort(s.begin(), s.end());
        sets.push_back(s);
    }
    std::size_t found = 0;
    for (auto _ : state) found = tiles::PackColourSets(sets, 4).palettes.size();
    state.counters["palettes"] = static_cast<double>(found);
    state.counters["first_fit"] = tiles::FirstFitPalettes(sets, 4);
}
BENCHMARK(BM_PackColourSets)->Arg(8)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

// A 2048² noise picture to its packed bytes in N fixed palettes, each tile's at random.
void BM_SeveralPalettes(benchmark::State& state) {
    const int side = 2048;
    const tiles::Image source = bench::Noise(side);
    const tiles::Grid grid{side / 16, side / 16};
    std::mt19937 random(3);
    tiles::TilePalettes palettes;
    for (int p = 0; p < state.range(0); ++p) {
        tiles::Palette palette;
        for (auto& c : palette) c = tiles::Color{static_cast<unsigned>(random() & 0xFFFFFF)};
        palettes.palettes.push_back(palette);
    }
    for (int n = 0; n < grid.xTiles * grid.yTiles; ++n)
        palettes.paletteOf.push_back(
            static_cast<std::uint8_t>(random() % palettes.palettes.size()));
    const tiles::Matching matching{tiles::Match::Rgb, static_cast<tiles::Dither>(state.range(1)),
                                   100};
    for (auto _ : state) {
        std::string data;
        tiles::TileOutputs outputs;
        outputs.dataInMemory = &data;
        tiles::ImageSource picture(source, "bench");
        if (palettes.palettes.size() == 1)
            tiles::StreamTiles(picture, grid, tiles::PaletteTable(palettes.palettes[0]), outputs,
                               {}, matching);
        else
            tiles::StreamTiles(picture, grid, palettes, {}, outputs, {}, matching);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_SeveralPalettes)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond);

// Palettes chosen with the tiles for a 2048² noise picture.
void BM_ChooseTilePaletteSet(benchmark::State& state) {
    const int side = 2048;
    const tiles::Image source = bench::Noise(side);
    const tiles::Grid grid{side / 16, side / 16};
    for (auto _ : state) {
        tiles::ImageSource picture(source, "bench");
        const tiles::TilePalettes chosen =
            tiles::ChooseTilePaletteSet(picture, grid, static_cast<int>(state.range(0)), {});
        benchmark::DoNotOptimize(chosen.paletteOf.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_ChooseTilePaletteSet)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
