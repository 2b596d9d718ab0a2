// A conversion asked to use threads where the system gives none runs on the caller's thread
// alone and gives the same bytes. A process limit of one makes every new thread fail; root is
// above that limit, so this runs as an unprivileged user (core_as_unprivileged_user).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "random_pictures.h"
#include "tests/support/picture_files.h"
#include "tiles/convert/engine.h"
#include "tiles/read/image_source.h"
#include "tiles/read/open_picture.h"
#include "tiles/tile_layout.h"

namespace {

using tiles::Dither;
using tiles::Match;

// The packed bytes of the picture given as a BMP file in memory (whose rows the engine may read
// in any order, so that they are packed side by side) or as the windows' picture.
std::string Pack(const tiles::Image& picture, bool asBmp, const tiles::Matching& matching,
                 bool threads) {
    const tiles::Grid grid{tiles::TilesFor(picture.Width()), tiles::TilesFor(picture.Height())};
    std::string bytes;
    tiles::TileOutputs outputs;
    outputs.dataInMemory = &bytes;
    // One band a read: the rows are decoded ahead however small the picture.
    const tiles::StreamSettings settings{threads, 0, 1, {}};
    const tiles::PaletteTable table(tiles::kDefaultPalette);
    if (asBmp) {
        const std::string file = testing_support::EncodeBmp(picture);
        const auto source = tiles::OpenPicture(
            std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), "in.bmp",
            {});
        tiles::StreamTiles(*source, grid, table, outputs, settings, matching);
    } else {
        tiles::ImageSource source(picture, "in");
        tiles::StreamTiles(source, grid, table, outputs, settings, matching);
    }
    return bytes;
}

bool ThreadsFail() {
    try {
        std::thread([] {}).join();
        return false;
    } catch (const std::system_error&) {
        return true;
    }
}

TEST(AsUserWithoutThreads, AConversionGivesTheBytesOfOneThread) {
    if (::geteuid() == 0) GTEST_SKIP() << "runs as an unprivileged user; root passes the limit";
    std::mt19937 rng(29);
    const tiles::Image picture = testing_support::RandomPicture(rng, 96, 160, false);
    const tiles::Matching matchings[] = {{}, {Match::Oklab, Dither::FloydSteinberg, 100}};
    for (bool asBmp : {false, true}) {
        for (const tiles::Matching& matching : matchings) {
            const std::string expected = Pack(picture, asBmp, matching, false);
            ASSERT_EQ(expected.size(), 64u * 6 * 10);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const rlimit one{1, 1};
                if (::setrlimit(RLIMIT_NPROC, &one) != 0 || !ThreadsFail()) ::_exit(2);
                int status = 1;
                try {
                    status = Pack(picture, asBmp, matching, true) == expected ? 0 : 1;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    status = 3;
                }
                ::_exit(status);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            // 2: the limit did not stop threads; 1: other bytes; 3: the conversion threw.
            EXPECT_EQ(WEXITSTATUS(status), 0)
                << (asBmp ? "BMP" : "picture") << " dither " << static_cast<int>(matching.dither);
        }
    }
}

}  // namespace
