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
#include "tiles/tile_packer.h"

namespace {

using bench::Noise;

// Kernel benchmarks run once per instruction-set level (the argument), on one band of 16 rows
// of a picture 4096 pixels wide: the unit the conversion hands from decoding to packing. A
// level this processor lacks reports an error instead of a figure.
constexpr int kBandWidth = 4096;
constexpr int kBandPixels = kBandWidth * 16;

bool UseLevel(benchmark::State& state) {
    const auto set = static_cast<tiles::InstructionSet>(state.range(0));
    state.SetLabel(tiles::InstructionSetName(set));
    if (tiles::UseInstructionSet(set)) return true;
    state.SkipWithError("not supported by this processor");
    return false;
}

void Levels(benchmark::internal::Benchmark* b) {
    for (auto set : {tiles::InstructionSet::Baseline, tiles::InstructionSet::Avx2,
                     tiles::InstructionSet::Avx512})
        b->Arg(static_cast<int>(set));
}

// Bytes per second counted as RGB source bytes: 3 a pixel.
void BM_QuantizePackRow(benchmark::State& state) {
    if (!UseLevel(state)) return;
    const tiles::CImage band = Noise(kBandWidth, 16);
    const tiles::PaletteTable table(tiles::kDefaultPalette);
    std::vector<std::uint8_t> packed(kBandPixels / 4);
    for (auto _ : state) {
        for (int y = 0; y < 16; ++y)
            tiles::QuantizePackRow(band.Row(y), kBandWidth, table,
                                   packed.data() + y * kBandWidth / 4);
        benchmark::DoNotOptimize(packed.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{3} * kBandPixels);
}
BENCHMARK(BM_QuantizePackRow)->Apply(Levels);

// Bytes per second counted as preview bytes read: 4 a pixel.
void BM_PackColorIndexes(benchmark::State& state) {
    if (!UseLevel(state)) return;
    tiles::CImage preview;
    tiles::QuantizeToPalette(Noise(kBandWidth, 16), tiles::kDefaultPalette, kBandWidth / 16, 1,
                             preview);
    std::vector<std::uint8_t> packed(kBandPixels / 4);
    for (auto _ : state) {
        for (int y = 0; y < 16; ++y)
            tiles::PackColorIndexes(preview.Row(y), kBandWidth, tiles::kDefaultPalette,
                                    packed.data() + y * kBandWidth / 4);
        benchmark::DoNotOptimize(packed.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{4} * kBandPixels);
}
BENCHMARK(BM_PackColorIndexes)->Apply(Levels);

std::vector<std::uint8_t> RandomBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 rng(3);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Bytes per second counted as listing text written: 33 a long.
void BM_FormatListing(benchmark::State& state) {
    if (!UseLevel(state)) return;
    const auto packed = RandomBytes(kBandPixels / 4);
    std::vector<char> text(kBandPixels / 16 * tiles::kListingLineBytes);
    for (auto _ : state) {
        tiles::FormatListing(packed.data(), kBandPixels / 16, text.data());
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FormatListing)->Apply(Levels);

// Bytes per second counted as colour values written: 4 a pixel.
void BM_UnpackRow(benchmark::State& state) {
    if (!UseLevel(state)) return;
    const auto packed = RandomBytes(kBandPixels / 4);
    std::vector<tiles::COLORREF> out(kBandPixels);
    for (auto _ : state) {
        tiles::UnpackRow(packed.data(), kBandPixels, tiles::kDefaultPalette, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{4} * kBandPixels);
}
BENCHMARK(BM_UnpackRow)->Apply(Levels);

// One widening of three- or four-byte pixels (bytesIn a pixel) to RGBA, counted as RGBA out.
void ExpandBench(benchmark::State& state,
                 void (*expand)(const std::uint8_t*, std::size_t, tiles::Rgba*),
                 std::size_t bytesIn) {
    if (!UseLevel(state)) return;
    const auto in = RandomBytes(bytesIn * kBandPixels);
    std::vector<tiles::Rgba> out(kBandPixels);
    for (auto _ : state) {
        expand(in.data(), kBandPixels, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{4} * kBandPixels);
}

void BM_ExpandRgbRow(benchmark::State& state) {
    ExpandBench(state, tiles::ExpandRgbRow, 3);
}
BENCHMARK(BM_ExpandRgbRow)->Apply(Levels);

// The rows of 24- and 32-bit BMP files.
void BM_ExpandBgrRow(benchmark::State& state) {
    ExpandBench(state, tiles::ExpandBgrRow, 3);
}
BENCHMARK(BM_ExpandBgrRow)->Apply(Levels);

void BM_ExpandBgrxRow(benchmark::State& state) {
    ExpandBench(state, tiles::ExpandBgrxRow, 4);
}
BENCHMARK(BM_ExpandBgrxRow)->Apply(Levels);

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
        tiles::EncodeTiles(preview, tiles::kDefaultPalette, side / 16, side / 16,
                           static_cast<tiles::RasterOrder>(state.range(1)), listing, data);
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
        tiles::DecodeTileData(bytes, count, count, static_cast<tiles::RasterOrder>(state.range(1)),
                              tiles::kDefaultPalette, image);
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
