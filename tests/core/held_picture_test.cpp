// A picture held as its first reader reads it: that reader gets the source's pixels, however it
// asks for them and whether a second thread decodes ahead; the rows kept are given again, and
// what is held counts as the picture decoded whole.
#include "tiles/read/held_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tiles/convert/memory_model.h"

namespace {

using tiles::HeldPicture;
using tiles::Rgba;

// Pixels made from their place; row failAt (when given) is damaged.
class MadeSource final : public tiles::PictureSource {
  public:
    MadeSource(int width, int height, int failAt = -1)
        : PictureSource("made.png", width, height, true), m_failAt(failAt) {
        m_palette = {0xFF000000u, 0xFFFFFFFFu};
    }
    // Puts y above the low 12 bits, so pixels differ as long as x and y stay below 4096: column 36
    // of row 1 is 0xFF001024. A shifted or repeated row is therefore noticed.
    static Rgba At(int x, int y) { return Rgba(0xFF000000u | std::uint32_t(y) << 12 | x); }
    void ReadRows(int count, Rgba* out) override {
        // Taken before TakeRows uses up the rows asked for.
        const int first = Height() - RowsLeft();
        TakeRows(count);
        for (int y = first; y < first + count; ++y) {
            if (y == m_failAt)
                throw tiles::LoadError(tiles::LoadError::Cause::Corrupt, Name(), "damaged row");
            for (int x = 0; x < Width(); ++x) *out++ = At(x, y);
        }
    }
    bool Opaque() const override { return true; }
    // A made-up figure, which the tests look for in the first reader and expect to be gone in the
    // later one.
    std::uint64_t DecoderBytes() const override { return 1000; }

  private:
    int m_failAt;
};

std::vector<Rgba> Made(int width, int rows) {
    std::vector<Rgba> pixels;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(MadeSource::At(x, y));
    return pixels;
}

// Every row left, asked for `step` at a time.
std::vector<Rgba> RowsOf(tiles::PictureSource& source, int step) {
    // Sized from the rows left on entry, so a source already partly read gives just its remainder.
    std::vector<Rgba> pixels(std::size_t(source.Width()) * std::size_t(source.RowsLeft()));
    for (std::size_t at = 0; source.RowsLeft() > 0;) {
        // The last request is cut to what is left: 70 rows by 23 are 23, 23, 23 and 1.
        const int count = std::min(step, source.RowsLeft());
        source.ReadRows(count, pixels.data() + at);
        at += std::size_t(count) * std::size_t(source.Width());
    }
    return pixels;
}

TEST(HeldPictureTest, TheFirstReaderGetsTheSourceAndTheRowsKeptComeBack) {
    constexpr int kWidth = 37, kHeight = 70;
    for (const bool ahead : {false, true})
        for (const int kept : {0, 1, 33, kHeight})
            for (const int step : {1, 16, 23, kHeight}) {
                SCOPED_TRACE(std::string(ahead ? "ahead" : "in turn") + ", " +
                             std::to_string(kept) + " kept, in steps of " + std::to_string(step));
                std::shared_ptr<HeldPicture> held;
                // Returns the first reader and sets held, the handle for later readers. All 70
                // rows go to the first reader, and the top ones, as many as kept says, stay for
                // the others.
                auto first = HeldPicture::Record(std::make_unique<MadeSource>(kWidth, kHeight),
                                                 kept, ahead, held);
                EXPECT_EQ(first->StoredPalette().size(), 2u);
                EXPECT_TRUE(first->Opaque());
                EXPECT_EQ(first->WholeBytes(), HeldPicture::BytesFor(kWidth, kept));
                EXPECT_EQ(first->DecoderBytes(), 1000u);
                EXPECT_EQ(RowsOf(*first, step), Made(kWidth, kHeight));
                // The first reader is let go before the held picture is asked whether it is
                // complete.
                first.reset();
                ASSERT_TRUE(held->Complete());

                auto again = held->Read();
                EXPECT_EQ(again->Width(), kWidth);
                EXPECT_EQ(again->Height(), kHeight);
                EXPECT_EQ(again->Name(), "made.png");
                EXPECT_EQ(again->StoredPalette().size(), 2u);
                EXPECT_TRUE(again->Opaque());
                // What the passes after the first hold by the memory model's count.
                tiles::MemoryRequest memory;
                tiles::DescribeSource(*again, memory);
                // Four bytes a pixel for the rows kept only: 33 rows of 37 pixels are 4884 bytes.
                EXPECT_EQ(memory.wholePicture, std::uint64_t(4) * kWidth * kept);
                // The rows are already decoded, so later passes have no decoder to count.
                EXPECT_EQ(memory.decoderBytes, 0u);
                std::vector<Rgba> rows(std::size_t(kWidth) * kept);
                again->ReadRows(kept, rows.data());
                EXPECT_EQ(rows, Made(kWidth, kept));
                // The picture still reports its full height, but rows below the kept ones are not
                // there to give and asking for them must throw.
                if (kept < kHeight) {
                    Rgba past[kWidth];
                    EXPECT_THROW(again->ReadRows(1, past), std::out_of_range);
                }
            }
}

TEST(HeldPictureTest, ADamagedRowReachesTheReaderThatAsksForIt) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "ahead" : "in turn");
        std::shared_ptr<HeldPicture> held;
        // Row 40 is damaged and falls in the third request, rows 32 to 47. The two requests before
        // it must succeed even if a thread decoding ahead has already met the damage.
        auto first = HeldPicture::Record(std::make_unique<MadeSource>(8, 64, 40), 64, ahead, held);
        std::vector<Rgba> rows(8 * 16);
        first->ReadRows(16, rows.data());
        first->ReadRows(16, rows.data());
        const std::vector<Rgba> made = Made(8, 32);
        // The second request overwrote the buffer of the first, so it now holds rows 16 to 31.
        EXPECT_EQ(rows, std::vector<Rgba>(made.begin() + 8 * 16, made.end()));
        EXPECT_THROW(first->ReadRows(16, rows.data()), tiles::LoadError);
        first.reset();
        // A picture that failed part way must not be offered to later readers as if it were whole.
        EXPECT_FALSE(held->Complete());
        EXPECT_THROW(held->Read(), std::logic_error);
    }
}

TEST(HeldPictureTest, AReaderThatStopsEarlyLeavesThePictureIncomplete) {
    // With a second thread decoding ahead, the reader goes before the rows are all in.
    std::shared_ptr<HeldPicture> held;
    // 512 × 4096 pixels are 8 MiB, so a thread decoding ahead is likely still at work when the
    // reader goes after one row.
    auto first = HeldPicture::Record(std::make_unique<MadeSource>(512, 4096), 4096, true, held);
    std::vector<Rgba> rows(512);
    first->ReadRows(1, rows.data());
    EXPECT_EQ(rows, Made(512, 1));
    first.reset();
    // Either state is allowed, since the second thread may have finished by then; what is checked
    // is that an incomplete picture refuses to be read.
    if (!held->Complete()) {
        EXPECT_THROW(held->Read(), std::logic_error);
    }
}

}  // namespace
