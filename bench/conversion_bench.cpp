// Speed of the conversion stages on large pictures.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <unistd.h>

#include "bench/noise_picture.h"
#include "tests/support/picture_files.h"
#include "tiles/convert/engine.h"
#include "tiles/kernels/row_kernels.h"
#include "tiles/read/image_source.h"
#include "tiles/read/picture_loader.h"
#include "tiles/read/tile_data_input.h"
#include "tiles/tile_layout.h"
#include "tiles/write/image_picture.h"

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
    std::vector<tiles::Rgba> band(kBandPixels);
    std::mt19937 rng(1);
    for (auto& pixel : band) pixel = static_cast<tiles::Rgba>(rng());
    const tiles::PaletteTable table(tiles::kDefaultPalette);
    std::vector<std::uint8_t> packed(kBandPixels / 4);
    for (auto _ : state) {
        for (int y = 0; y < 16; ++y)
            tiles::QuantizePackRow(band.data() + y * kBandWidth, kBandWidth, table,
                                   packed.data() + y * kBandWidth / 4);
        benchmark::DoNotOptimize(packed.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{3} * kBandPixels);
}
BENCHMARK(BM_QuantizePackRow)->Apply(Levels);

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
    std::vector<tiles::Color> out(kBandPixels);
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

// The engine as the windows run it: a picture in memory to its preview and packed bytes.
void BM_EngineInMemory(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const tiles::Image source = Noise(side);
    const tiles::Grid grid{side / 16, side / 16, static_cast<tiles::RasterOrder>(state.range(1))};
    const tiles::PaletteTable table(tiles::kDefaultPalette);
    for (auto _ : state) {
        tiles::Image preview(side, side);
        tiles::ImagePicture sink(preview, tiles::kDefaultPalette);
        std::string data;
        tiles::TileOutputs outputs;
        outputs.preview = &sink;
        outputs.dataInMemory = &data;
        tiles::ImageSource picture(source, "bench");
        tiles::StreamTiles(picture, grid, table, outputs);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_EngineInMemory)->Args({2048, 0})->Args({2048, 1})->Unit(benchmark::kMillisecond);

// Tile data back to a picture in memory, as Load Raw Data does.
void BM_DecodeInMemory(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int count = side / 16;
    std::string bytes(static_cast<std::size_t>(tiles::TileDataBytes(count, count)), '\0');
    std::mt19937 rng(2);
    for (auto& b : bytes) b = static_cast<char>(rng());
    char name[] = "/tmp/corvane-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("cannot write the tile data");
        return;
    }
    ::close(fd);
    const tiles::TileDataInput input(name);
    const tiles::Grid grid{count, count, static_cast<tiles::RasterOrder>(state.range(1))};
    tiles::Image image(side, side);
    for (auto _ : state) {
        tiles::ImagePicture picture(image, tiles::kDefaultPalette);
        tiles::StreamPicture(input, grid, picture);
    }
    ::unlink(name);
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_DecodeInMemory)->Args({2048, 0})->Args({2048, 1})->Unit(benchmark::kMillisecond);

void BM_LoadPng(benchmark::State& state) {
    const std::string png = testing_support::EncodePng(Noise(static_cast<int>(state.range(0))));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()),
                                              png.size());
    for (auto _ : state) benchmark::DoNotOptimize(tiles::DecodePicture(bytes, "bench.png"));
}
BENCHMARK(BM_LoadPng)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
