// Speed of the conversion stages on large pictures.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "bench/noise_picture.h"
#include "tiles/picture_loader.h"
#include "tiles/picture_writer.h"
#include "tiles/quantizer.h"
#include "tiles/tile_data_file.h"
#include "tiles/tile_encoder.h"

namespace {

using bench::Noise;

void BM_Quantize(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const tiles::CImage source = Noise(side);
    tiles::CImage preview;
    for (auto _ : state)
        tiles::QuantizeToPalette(source, tiles::kDefaultPalette, side / 16, side / 16, preview);
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_Quantize)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    tiles::CImage preview;
    tiles::QuantizeToPalette(Noise(side), tiles::kDefaultPalette, side / 16, side / 16, preview);
    for (auto _ : state) {
        std::string listing, data;
        tiles::EncodeTiles(preview, tiles::kDefaultPalette, side / 16, side / 16, state.range(1),
                           listing, data);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_Encode)->Args({2048, 0})->Args({2048, 1})->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int count = side / 16;
    std::vector<std::uint8_t> bytes(tiles::TileDataFileSize(count, count));
    std::mt19937 rng(2);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    tiles::CImage image;
    image.Create(side, side, 24);
    for (auto _ : state)
        tiles::DecodeTileData(bytes, count, count, state.range(1), tiles::kDefaultPalette, image);
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_Decode)->Args({2048, 0})->Args({2048, 1})->Unit(benchmark::kMillisecond);

void BM_LoadPng(benchmark::State& state) {
    const std::string png = tiles::EncodePng(Noise(static_cast<int>(state.range(0))));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()),
                                              png.size());
    for (auto _ : state) benchmark::DoNotOptimize(tiles::DecodePicture(bytes, "bench.png"));
}
BENCHMARK(BM_LoadPng)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
