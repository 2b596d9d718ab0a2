// generate's passes before and after the conversion: the picture's own palette, the survey of
// --strict and -v, and the transparency rule around the conversion's source. Each reads the
// picture again from its start, from the file the run opened, so that the conversion itself
// keeps its fast path.

#include <cmath>
#include <cstdio>

#include "cli/generate.h"
#include "res/sample.h"
#include "tiles/convert/palette_chooser.h"
#include "tiles/read/held_picture.h"
#include "tiles/read/open_picture.h"
#include "tiles/tile_layout.h"

namespace cli {

namespace {

// Names standard input in place of "-" when more than one pass has to read it.
constexpr const char* kStdinName = "<standard input>";

// Two digits for each of red, green and blue with leading zeros, so 0, 10, 255 becomes 000AFF.
std::string Hex(tiles::Color c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", tiles::RedOf(c), tiles::GreenOf(c),
                  tiles::BlueOf(c));
    return text;
}

std::string At(const tiles::PixelSurvey::Pixel& p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") " +
           Hex(tiles::ColorOf(p.colour));
}

// Only 1 takes the first form, so 0 reads as many. Callers can put the verb into both forms, as in
// "1 pixel is" and "2 pixels are".
std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The -v report: per colour index its pixels and the worst fit, with where it is; each line
// starts with the picture's name, so that a batch's reports say which picture they are about.
void PrintReport(const std::string& name, const tiles::PixelSurvey& survey,
                 const tiles::Palette& colors, const tiles::Transparency& rule) {
    std::string text;
    for (int k = 0; k < 4; ++k) {
        text += name + ": Color #" + std::to_string(k + 1) + " " + Hex(colors[k]) + ": " +
                Plural(survey.count[k], "pixel", "pixels");
        // The transparent index has no fit to report. For the others a negative worst distance
        // adds no clause, which leaves just the pixel count.
        if (k == rule.index) {
            text += " (transparent)";
        } else if (survey.worstDistance[k] >= 0) {
            char distance[32];
            std::snprintf(distance, sizeof distance, "%.1f",
                          std::sqrt(double(survey.worstDistance[k])));
            // Exactness is decided on the stored squared distance, not on the rounded text.
            text += survey.worstDistance[k] == 0
                        ? ", every one exact"
                        : std::string(", worst fit ") + distance + " at " + At(survey.worstAt[k]);
        }
        text += "\n";
    }
    if (survey.inexact > 0)
        text += name + ": " + Plural(survey.inexact, "pixel is", "pixels are") +
                " none of the four colours exactly\n";
    PrintToError(text);
}

}  // namespace

// Counts the conversion's own read and one for each pass that Prepare will run, so its conditions
// must stay in step with Prepare's. For --palette auto with --palettes 4 that is 3 before any
// survey: the choice of palettes, the choice for each tile and the conversion. OpenSource uses the
// count to open the file and to decide whether keeping rows is worthwhile.
int GenerateCommand::Reads() const {
    return 1 + int(grid.paletteFromPicture) + int(grid.paletteAuto) +
           int(SeveralPalettes() && !grid.paletteFromPicture) +
           int((strict || verbose) && !SeveralPalettes()) + int(SurveysPalettes());
}

// A file altered between two passes can first show up as some other load error. This asks the file
// whether it has changed and reports that if so; in every other case the first error is returned,
// even when the check itself fails for a different reason.
tiles::LoadError GenerateCommand::TrueCause(const tiles::LoadError& error) const {
    if (!m_file || error.cause == tiles::LoadError::Cause::Changed) return error;
    try {
        m_file->CheckUnchanged();
    } catch (const tiles::LoadError& changed) {
        if (changed.cause == tiles::LoadError::Cause::Changed) return changed;
    }
    return error;
}

// Gives a source that starts at the first row, from the cheapest place there is: rows kept by an
// earlier pass, else the file already open, else a file opened now. The first call of a run with
// several reads also sets up the keeping of rows.
std::unique_ptr<tiles::PictureSource> GenerateCommand::OpenSource() {
    // The kept rows were recorded after the region was cut out, so the region must not be applied
    // to them again.
    if (m_held && m_held->Complete()) return m_held->Read();
    // A pass that stopped before the rows it keeps has been read leaves nothing to read again.
    m_held.reset();
    // m_file stays open for the whole run, so later passes read the same file and do not look the
    // path up again.
    if (!m_file && sample) {
        m_file = std::make_shared<tiles::PictureFile>(res::SamplePictureFile(), res::kSampleName);
    } else if (!m_file) {
        try {
            m_file = std::make_shared<tiles::PictureFile>(
                picture, Reads(), request.limits,
                picture == "-" && Reads() > 1 ? kStdinName : std::string());
        } catch (const tiles::LoadError& e) {
            // Only a refusal over the memory budget is put in other words, to name the options
            // that need the extra read. Every other load error passes through unchanged.
            if (e.cause != tiles::LoadError::Cause::OverMemoryBudget) throw;
            throw tiles::LoadError(e.cause, e.path,
                                   "--palette picture, --palette auto, --strict and -v read "
                                   "standard input twice and keep it in memory");
        }
    }
    std::unique_ptr<tiles::PictureSource> source = m_file->Read(request.limits);
    if (region) {
        const tiles::Region r = *region;
        // The size is known only once the source is open, so the region is checked here. Prepare
        // catches RegionOutside and reports it under the picture's name.
        if (!tiles::RegionInside(r, source->Width(), source->Height()))
            throw RegionOutside("--region " + regionText + " reaches past the picture's " +
                                std::to_string(source->Width()) + " \u00d7 " +
                                std::to_string(source->Height()) + " pixels");
        source = std::make_unique<tiles::RegionSource>(std::move(source), r);
    }
    // Keeping is tried once in a run, and not at all for a single read, which has nothing to
    // reuse. The flag is set before the size test, so a picture too large to keep is not
    // considered again at each pass.
    if (m_holdTried || Reads() < 2) return source;
    m_holdTried = true;
    // Every pass reads the rows the grid covers and no more, so that those are the ones kept.
    const tiles::Grid tileGrid = request.GridFor(source->Width(), source->Height());
    // The smaller of the picture's height and the grid's, with a negative tile count taken as 0.
    // If the picture has 100 rows and the grid covers 96, 96 are kept.
    const auto rows = static_cast<int>(
        std::min<std::int64_t>(source->Height(), tiles::GridPixels(std::max(tileGrid.yTiles, 0))));
    if (tiles::HeldPicture::BytesFor(source->Width(), rows) > tiles::HeldPicture::kMostBytes)
        return source;
    // The rows are recorded while the caller reads them, so m_held serves the next OpenSource only
    // if this pass got through all of them.
    return tiles::HeldPicture::Record(std::move(source), rows, threads, m_held);
}

// Gives up the kept rows and reads from the file instead. Setting m_holdTried stops OpenSource
// from starting a new recording, so later passes stream as well.
std::unique_ptr<tiles::PictureSource> GenerateCommand::ReopenStreaming() {
    m_held.reset();
    m_holdTried = true;
    return OpenSource();
}

// Describes what a pass would hold, for CheckMemory. The input bytes the file keeps are counted
// too, since they stay in memory beside the pass's own data.
tiles::MemoryRequest GenerateCommand::MemoryOf(tiles::MemoryPass pass,
                                               const tiles::PictureSource& source,
                                               const tiles::Grid& tileGrid) const {
    tiles::MemoryRequest memory;
    memory.pass = pass;
    memory.grid = tileGrid;
    tiles::DescribeSource(source, memory);
    memory.keptInput = m_file ? m_file->KeptBytes() : 0;
    memory.matching = request.matching;
    memory.palettes = palettes;
    return memory;
}

// The grid is taken from the source as opened, so with --region it is that of the region, not of
// the whole picture.
std::optional<tiles::MemoryRefusal> GenerateCommand::PassRefusal(
    tiles::MemoryPass pass, const tiles::PictureSource& source) const {
    return tiles::CheckMemory(
        MemoryOf(pass, source, request.GridFor(source.Width(), source.Height())), request.limits);
}

// Opens the picture for one pass and checks the memory before any row is read. Kept rows only save
// time, so they are given up before the pass is refused.
std::unique_ptr<tiles::PictureSource> GenerateCommand::OpenPass(tiles::MemoryPass pass) {
    std::unique_ptr<tiles::PictureSource> source = OpenSource();
    std::optional<tiles::MemoryRefusal> refusal = PassRefusal(pass, *source);
    if (refusal && m_held) {
        // Released before the reopening, because this source may still be tied to the kept rows
        // that are about to be dropped.
        source.reset();
        source = ReopenStreaming();
        refusal = PassRefusal(pass, *source);
    }
    // Reached with a refusal only if the pass does not fit even without kept rows, or if none were
    // held.
    if (refusal) throw Failure(ErrorText(source->Name(), MemoryRefusalText(*refusal)));
    return source;
}

// Takes the picture's own colours as the single palette, or refuses when there are too many. With
// transparency on there is room for three, not counting the transparent ones, so a fourth opaque
// colour is refused.
void GenerateCommand::TakePictureColours() {
    const auto source = OpenPass(tiles::MemoryPass::PictureColours);
    const tiles::PictureColours found = tiles::ReadPictureColours(*source, request.transparency);
    const std::uint64_t room = request.transparency.Enabled() ? 3 : 4;
    if (found.distinct > room)
        throw Failure(
            ErrorText(source->Name(),
                      "--palette picture found " + std::to_string(found.distinct) + " colours" +
                          (request.transparency.Enabled() ? " besides the transparent ones" : "") +
                          ", and takes at most " + (room == 3 ? "three" : "four") +
                          "; give the colours with --palette or --palette-file"));
    // The colours are changed to what the display shows before they are stored, so the survey and
    // the conversion both work with those.
    request.colors = display.Shown(tiles::PaletteFromPicture(found, request.transparency));
}

void GenerateCommand::ChooseColours() {
    const auto source = OpenPass(tiles::MemoryPass::ChoosePalette);
    // The display's colours nearest to those chosen.
    request.colors = display.Shown(tiles::ChoosePalette(
        *source, request.GridFor(source->Width(), source->Height()), request.transparency));
    // Printed after the change to the display's colours, so the hex values are the ones the
    // conversion uses.
    if (verbose)
        PrintToError(QuotePath(source->Name()) + ": --palette auto chose " +
                     Hex(request.colors[0]) + "," + Hex(request.colors[1]) + "," +
                     Hex(request.colors[2]) + "," + Hex(request.colors[3]) + "\n");
}

// Compares every pixel of the grid with the single palette, for --strict and -v together in one
// read.
void GenerateCommand::Survey() {
    const auto source = OpenPass(tiles::MemoryPass::Survey);
    const tiles::PixelSurvey survey =
        tiles::SurveyPixels(*source, request.GridFor(source->Width(), source->Height()),
                            request.colors, request.transparency, 5, request.matching);
    // When the run goes on, the report is only stored and PrintSurvey prints it later. When
    // --strict fails there is no later, so it is printed just below, before the throw.
    if (!strict || survey.inexact == 0) {
        if (verbose) m_survey = survey;
        return;
    }
    if (verbose)
        PrintReport(QuotePath(source->Name()), survey, request.colors, request.transparency);
    std::string where;
    for (const auto& p : survey.firstInexact) where += (where.empty() ? "" : ", ") + At(p);
    // firstInexact may list fewer pixels than were counted: with 12 inexact and 5 listed, the
    // message ends in dots.
    if (survey.inexact > survey.firstInexact.size()) where += ", ...";
    throw Failure(
        ErrorText(source->Name(), Plural(survey.inexact, "pixel is", "pixels are") +
                                      " none of the four colours exactly (--strict): " + where));
}

// The counterpart of Survey for several palettes, where a pixel is compared with its own tile's
// palette. It needs the final choice for each tile, and it prints its report at once, so that a
// --strict failure still follows the full report.
void GenerateCommand::SurveyPalettes() {
    const auto source = OpenPass(tiles::MemoryPass::Survey);
    const tiles::TilePaletteSurvey survey =
        tiles::SurveyTilePalettes(*source, request.GridFor(source->Width(), source->Height()),
                                  tilePalettes, request.transparency, request.matching);
    if (verbose) ReportPalettes(QuotePath(source->Name()), survey);
    if (!strict || survey.inexact == 0) return;
    std::string where;
    // Palette numbers are raised by one to match those in ReportPalettes.
    for (const auto& p : survey.firstInexact)
        where += (where.empty() ? "" : ", ") + At({p.x, p.y, p.colour}) + " in palette " +
                 std::to_string(p.palette + 1);
    if (survey.inexact > survey.firstInexact.size()) where += ", ...";
    throw Failure(ErrorText(source->Name(), Plural(survey.inexact, "pixel is", "pixels are") +
                                                " none of the four colours of " +
                                                (survey.inexact == 1 ? "its" : "their") +
                                                " tile's palette exactly (--strict): " + where));
}

// Prints what Survey stored, and nothing if no survey was stored. No source is open here, so the
// name comes from the options.
void GenerateCommand::PrintSurvey() const {
    if (m_survey)
        PrintReport(QuotePath(sample ? res::kSampleName : picture), *m_survey, request.colors,
                    request.transparency);
}

// Runs the passes in the order they depend on one another: find the colours, turn them into the
// display's, choose each tile's palette, then survey the result. Returns an exit status when the
// run must stop, and nullopt when the conversion can go ahead.
std::optional<int> GenerateCommand::Prepare() {
    try {
        // Each pass is refused, before it reads a row, when what it holds passes the budget.
        if (grid.paletteFromPicture && SeveralPalettes())
            PackPictureColours();
        else if (grid.paletteFromPicture)
            TakePictureColours();
        if (grid.paletteAuto && SeveralPalettes())
            ChooseSeveralPalettes();
        else if (grid.paletteAuto)
            ChooseColours();
        // Fixed palettes, and chosen ones again by the conversion's own matching.
        // Every palette as the display shows it, as one palette is.
        if (SeveralPalettes()) {
            // Must come before ChooseFixedPalettes: two colours that differ as chosen may be shown
            // alike, and tiles have to be matched with what is shown.
            for (tiles::Palette& palette : tilePalettes.palettes) palette = display.Shown(palette);
            request.colors = tilePalettes.palettes.front();
        }
        // Packed palettes are left out because PackPictureColours has already given each tile a
        // palette that holds its colours.
        if (SeveralPalettes() && !grid.paletteFromPicture) ChooseFixedPalettes();
        if ((strict || verbose) && !SeveralPalettes()) Survey();
        if (SurveysPalettes()) SurveyPalettes();
    } catch (const Failure& e) {
        // A Failure carries its own message and exit status; the two other kinds end with
        // kExitFailure.
        ReportMessage(e.what());
        return e.status;
    } catch (const tiles::LoadError& e) {
        ReportLoadError(TrueCause(e));
        return kExitFailure;
    } catch (const RegionOutside& e) {
        ReportError(sample ? res::kSampleName : picture, e.what());
        return kExitFailure;
    }
    return std::nullopt;
}

int GenerateCommand::Convert() {
    // A status from Prepare has already been reported, so it is returned without starting the
    // conversion.
    if (auto status = Prepare()) return *status;
    return Run();
}

}  // namespace cli
