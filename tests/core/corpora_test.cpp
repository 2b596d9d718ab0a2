// The loaders against public test suites kept beside the repository (PngSuite, bmpsuite,
// libpng's crash files, libjpeg-turbo's test images). EXPECT.tsv lists, for each file, whether
// it must load, must be refused, or may do either as long as nothing crashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tiles/read/picture_loader.h"

namespace {

const std::string kCorpora = CORVANE_CORPORA;

bool HaveCorpora() {
    return std::filesystem::exists(kCorpora + "/EXPECT.tsv");
}

TEST(Corpora, EveryFileHasItsExpectedOutcome) {
    if (!HaveCorpora()) GTEST_SKIP() << "no test corpora at " << kCorpora;
    std::ifstream table(kCorpora + "/EXPECT.tsv");
    std::string line;
    std::getline(table, line);  // column names

    int rows = 0;
    std::string mismatches;
    while (std::getline(table, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string file, kind, expect;
        std::getline(fields, file, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, expect, '\t');
        ++rows;

        std::string outcome;
        try {
            const tiles::Image image = tiles::LoadPicture(kCorpora + "/" + file);
            outcome = image.Width() > 0 && image.Height() > 0 ? "ok" : "empty picture";
        } catch (const tiles::LoadError& e) {
            outcome = "error";
            if (expect == "ok") outcome += " (" + e.describe() + ")";
        }
        const bool good =
            expect == "any" ? outcome == "ok" || outcome == "error" : outcome == expect;
        if (!good) mismatches += "\n  " + file + ": expected " + expect + ", got " + outcome;
    }
    EXPECT_GT(rows, 0);
    EXPECT_EQ(mismatches, "") << "files with another outcome than EXPECT.tsv gives";
}

// bmpsuite's good files against its reference renderings. 16-bit files may differ by one
// step: stb_image widens 5-bit channels by repeating their high bits, the renderings round.
struct Rendering {
    const char* bmp;
    const char* png;
    int tolerance;
};

// Test output names a case by its file.
void PrintTo(const Rendering& r, std::ostream* os) {
    *os << r.bmp;
}

class CorporaBmpsuite : public testing::TestWithParam<Rendering> {};

TEST_P(CorporaBmpsuite, MatchesTheReferenceRendering) {
    if (!HaveCorpora()) GTEST_SKIP() << "no test corpora at " << kCorpora;
    const std::string suite = kCorpora + "/bmpsuite-2.8/";
    const tiles::Image bmp = tiles::LoadPicture(suite + GetParam().bmp);
    const tiles::Image png = tiles::LoadPicture(suite + "html/" + GetParam().png);
    ASSERT_EQ(bmp.Width(), png.Width());
    ASSERT_EQ(bmp.Height(), png.Height());
    int worst = 0;
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            const tiles::Color a = bmp.Pixel(x, y), b = png.Pixel(x, y);
            worst = std::max({worst, std::abs(tiles::RedOf(a) - tiles::RedOf(b)),
                              std::abs(tiles::GreenOf(a) - tiles::GreenOf(b)),
                              std::abs(tiles::BlueOf(a) - tiles::BlueOf(b))});
        }
    }
    EXPECT_LE(worst, GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Good, CorporaBmpsuite,
    testing::Values(
        Rendering{"g/pal1.bmp", "pal1.png", 0}, Rendering{"g/pal1wb.bmp", "pal1.png", 0},
        Rendering{"g/pal1bg.bmp", "pal1bg.png", 0}, Rendering{"g/pal4.bmp", "pal4.png", 0},
        Rendering{"g/pal4gs.bmp", "pal4gs.png", 0}, Rendering{"g/pal4rle.bmp", "pal4.png", 0},
        Rendering{"g/pal8.bmp", "pal8.png", 0}, Rendering{"g/pal8-0.bmp", "pal8.png", 0},
        Rendering{"g/pal8gs.bmp", "pal8gs.png", 0}, Rendering{"g/pal8rle.bmp", "pal8.png", 0},
        Rendering{"g/pal8topdown.bmp", "pal8.png", 0}, Rendering{"g/pal8os2.bmp", "pal8.png", 0},
        Rendering{"g/pal8v4.bmp", "pal8.png", 0}, Rendering{"g/pal8v5.bmp", "pal8.png", 0},
        Rendering{"g/pal8w124.bmp", "pal8w124.png", 0},
        Rendering{"g/pal8w125.bmp", "pal8w125.png", 0},
        Rendering{"g/pal8w126.bmp", "pal8w126.png", 0}, Rendering{"g/rgb16.bmp", "rgb16.png", 1},
        Rendering{"g/rgb16bfdef.bmp", "rgb16.png", 1},
        Rendering{"g/rgb16-565.bmp", "rgb16-565.png", 1},
        Rendering{"g/rgb16-565pal.bmp", "rgb16-565.png", 1},
        Rendering{"g/rgb24.bmp", "rgb24.png", 0}, Rendering{"g/rgb24pal.bmp", "rgb24.png", 0},
        Rendering{"g/rgb32.bmp", "rgb24.png", 0}, Rendering{"g/rgb32bf.bmp", "rgb24.png", 0},
        Rendering{"g/rgb32bfdef.bmp", "rgb24.png", 0},
        // Layouts that stb_image misreads on its own: a short OS/2 palette and a
        // gap before the pixels.
        Rendering{"q/pal8os2sp.bmp", "pal8.png", 0}, Rendering{"q/pal8offs.bmp", "pal8.png", 0},
        // Channel masks of 1 to 18 bits. The renderings take the top 8 bits of a wider
        // channel where we round, so those may differ by one step.
        Rendering{"q/rgb16-231.bmp", "rgb16-231.png", 0},
        Rendering{"q/rgb16-3103.bmp", "rgb16-3103.png", 0},
        Rendering{"q/rgb32-7187.bmp", "rgb32-7187.png", 1},
        Rendering{"q/rgba32-61754.bmp", "rgba32-61754.png", 1},
        Rendering{"q/rgba32-81284.bmp", "rgba32-81284.png", 1},
        Rendering{"q/pal2.bmp", "pal2.png", 0}, Rendering{"q/pal2color.bmp", "pal2color.png", 0}),
    [](const testing::TestParamInfo<Rendering>& row) {
        std::string name = row.param.bmp;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
