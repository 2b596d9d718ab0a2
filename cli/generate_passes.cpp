// generate's passes before and after the conversion: the picture's own palette, the survey of
// --strict and -v, and the transparency rule around the conversion's source. They read the
// picture on their own, so that the conversion itself keeps its fast path.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/generate.h"
#include "res/sample.h"

namespace cli {

namespace {

constexpr const char* kStdinName = "<standard input>";

std::string Hex(tiles::COLORREF c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", tiles::GetRValue(c), tiles::GetGValue(c),
                  tiles::GetBValue(c));
    return text;
}

std::string At(const tiles::PixelSurvey::Pixel& p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") " + Hex(p.colour);
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The -v report: per colour index its pixels and the worst fit, with where it is.
void PrintReport(const tiles::PixelSurvey& survey, const tiles::Palette& colors,
                 const tiles::Transparency& rule) {
    std::string text;
    for (int k = 0; k < 4; ++k) {
        text += "Color #" + std::to_string(k + 1) + " " + Hex(colors[k]) + ": " +
                Plural(survey.count[k], "pixel", "pixels");
        if (k == rule.index) {
            text += " (transparent)";
        } else if (survey.worstDistance[k] >= 0) {
            char distance[32];
            std::snprintf(distance, sizeof distance, "%.1f",
                          std::sqrt(double(survey.worstDistance[k])));
            text += survey.worstDistance[k] == 0
                        ? ", every one exact"
                        : std::string(", worst fit ") + distance + " at " + At(survey.worstAt[k]);
        }
        text += "\n";
    }
    if (survey.inexact > 0)
        text += Plural(survey.inexact, "pixel is", "pixels are") +
                " none of the four colours exactly\n";
    PrintToError(text);
}

}  // namespace

// Counts the pixels of alpha 0 as they pass, for the warning that they take the colour stored
// under them.
class TransparentCounter : public tiles::PictureSource {
  public:
    TransparentCounter(std::unique_ptr<tiles::PictureSource> source, std::uint64_t& count)
        : PictureSource(source->Name(), source->Width(), source->Height(), source->Streams()),
          m_source(std::move(source)),
          m_count(count) {
        m_palette = m_source->StoredPalette();
    }
    void ReadRows(int count, tiles::Rgba* out) override {
        TakeRows(count);
        m_source->ReadRows(count, out);
        Count(out, std::size_t(count) * std::size_t(Width()));
    }
    std::vector<tiles::Rgba> ReadRest() override {
        TakeRows(RowsLeft());
        std::vector<tiles::Rgba> rest = m_source->ReadRest();
        Count(rest.data(), rest.size());
        return rest;
    }

  private:
    void Count(const tiles::Rgba* pixels, std::size_t n) {
        std::uint64_t found = 0;
        for (std::size_t i = 0; i < n; ++i) found += (pixels[i] >> 24) == 0;
        m_count += found;
    }
    std::unique_ptr<tiles::PictureSource> m_source;
    std::uint64_t& m_count;
};

std::unique_ptr<tiles::PictureSource> GenerateCommand::OpenPlain() {
    std::unique_ptr<tiles::PictureSource> source;
    if (sample)
        source = tiles::OpenPicture(res::SamplePictureFile(), res::kSampleName, grid.limits);
    else if (m_stdinKept)
        source = tiles::OpenPicture(m_stdin, kStdinName, grid.limits);
    else
        source = tiles::OpenPicture(picture, grid.limits);
    if (!region) return source;
    const tiles::Region r = *region;
    if (!tiles::RegionInside(r, source->Width(), source->Height()))
        throw RegionOutside("--region " + regionText + " reaches past the picture's " +
                            std::to_string(source->Width()) + " \u00d7 " +
                            std::to_string(source->Height()) + " pixels");
    return std::make_unique<tiles::RegionSource>(std::move(source), r);
}

std::unique_ptr<tiles::PictureSource> GenerateCommand::OpenSource() {
    std::unique_ptr<tiles::PictureSource> source = OpenPlain();
    if (!transparency.Enabled())
        return std::make_unique<TransparentCounter>(std::move(source), m_transparent);
    return std::make_unique<tiles::TransparentSource>(std::move(source), grid.colors, transparency,
                                                      &m_partlyTransparent);
}

std::optional<int> GenerateCommand::Prepare() {
    m_colorsInUse = grid.colors;
    const bool passes = grid.paletteFromPicture || strict || verbose;
    if (passes && !sample && picture == "-") {
        // Standard input is read once and kept, within the memory budget.
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ReportError(kStdinName, "cannot be read", std::strerror(errno));
                return kExitFailure;
            }
            if (n == 0) break;
            if (bytes.size() + std::size_t(n) > grid.limits.memoryBudget) {
                ReportError(kStdinName,
                            "over the memory budget: --palette picture, --strict and -v read "
                            "standard input twice and keep it in memory; --max-memory raises it");
                return kExitFailure;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        m_stdin = std::move(bytes);
        m_stdinKept = true;
    }
    try {
        if (grid.paletteFromPicture) {
            const auto source = OpenPlain();
            const tiles::PictureColours found = tiles::ReadPictureColours(*source, transparency);
            const std::uint64_t room = transparency.Enabled() ? 3 : 4;
            if (found.distinct > room) {
                ReportError(source->Name(),
                            "--palette picture found " + std::to_string(found.distinct) +
                                " colours" +
                                (transparency.Enabled() ? " besides the transparent ones" : "") +
                                ", and takes at most " + (room == 3 ? "three" : "four") +
                                "; give the colours with --palette or --palette-file");
                return kExitFailure;
            }
            grid.colors = m_colorsInUse = tiles::PaletteFromPicture(found, transparency);
        }
        if (strict || verbose) {
            const auto source = OpenPlain();
            const int xTiles = grid.xTiles.value_or(tiles::TilesFor(source->Width()));
            const int yTiles = grid.yTiles.value_or(tiles::TilesFor(source->Height()));
            const tiles::PixelSurvey survey =
                tiles::SurveyPixels(*source, xTiles, yTiles, grid.colors, transparency);
            if (verbose) PrintReport(survey, grid.colors, transparency);
            if (strict && survey.inexact > 0) {
                std::string where;
                for (const auto& p : survey.firstInexact)
                    where += (where.empty() ? "" : ", ") + At(p);
                if (survey.inexact > survey.firstInexact.size()) where += ", ...";
                ReportError(source->Name(),
                            Plural(survey.inexact, "pixel is", "pixels are") +
                                " none of the four colours exactly (--strict): " + where);
                return kExitFailure;
            }
        }
    } catch (const tiles::LoadError& e) {
        ReportLoadError(e);
        return kExitFailure;
    } catch (const RegionOutside& e) {
        ReportError(sample ? res::kSampleName : picture, e.what());
        return kExitFailure;
    }
    // The packer tells the transparent index from the others by its colour alone.
    grid.colors = tiles::PackingPalette(grid.colors, transparency);
    return std::nullopt;
}

int GenerateCommand::Convert() {
    if (auto status = Prepare()) return *status;
    return Run();
}

}  // namespace cli
