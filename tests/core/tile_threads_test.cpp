// Work shared among threads when the caller's side fails: the failure reaches the caller once
// every thread is done, and the passes that read the next band beside the work report a damaged
// picture as its error.
#include "tiles/convert/tile_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tiles/convert/palette_clusters.h"
#include "tiles/convert/tile_palettes.h"

namespace {

using tiles::Rgba;

TEST(TileThreads, WhatTheCallersSideThrowsComesAfterTheOtherThreadsAreDone) {
    tiles::TileThreads threads(4);
    if (threads.Count() < 2) GTEST_SKIP() << "no second thread";
    for (const bool besideFails : {true, false}) {
        std::atomic<int> done{0};
        EXPECT_THROW(threads.Share(
                         400,
                         [&](int t, std::size_t from, std::size_t to) {
                             if (t == 0 && !besideFails) throw std::runtime_error("part");
                             // The others still at work when the caller's side fails.
                             if (t != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                             done += int(to - from);
                         },
                         [&] {
                             if (besideFails) throw std::runtime_error("beside");
                         }),
                     std::runtime_error);
        EXPECT_EQ(done.load(), 400 - 400 / threads.Count());
    }
    // The threads take work again afterwards.
    std::atomic<int> done{0};
    threads.Share(400, [&](int, std::size_t from, std::size_t to) { done += int(to - from); });
    EXPECT_EQ(done.load(), 400);
}

// Rows of one grey, up to row failAt, which is damaged.
class DamagedSource final : public tiles::PictureSource {
  public:
    DamagedSource(int width, int height, int failAt)
        : PictureSource("damaged.png", width, height, true), m_failAt(failAt) {}
    void ReadRows(int count, Rgba* out) override {
        const int first = Height() - RowsLeft();
        TakeRows(count);
        if (first + count > m_failAt)
            throw tiles::LoadError(tiles::LoadError::Cause::Corrupt, Name(), "damaged row");
        for (int i = 0; i < count * Width(); ++i) out[i] = Rgba(0xFF808080u + first);
    }

  private:
    int m_failAt;
};

TEST(TileThreads, ADamagedPictureIsAnErrorOfThePassesThatReadAheadBesideTheWork) {
    // 64 × 8 tiles, enough for several threads; the damage in the fifth band.
    const tiles::Grid grid{64, 8};
    {
        DamagedSource source(1024, 128, 70);
        EXPECT_THROW(tiles::ChooseTilePaletteSet(source, grid, 8, {}), tiles::LoadError);
    }
    {
        DamagedSource source(1024, 128, 70);
        const std::vector<tiles::Palette> palettes(8, tiles::kDefaultPalette);
        EXPECT_THROW(tiles::ChooseTilePalettes(source, grid, palettes, {}, {}), tiles::LoadError);
    }
}

}  // namespace
