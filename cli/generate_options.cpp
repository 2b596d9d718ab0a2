// generate's options, each declared once, and the checks of what the declarations leave to it:
// the outputs of a batch, the names of the outputs, the symbol and the region.
#include <algorithm>
#include <cctype>
#include <thread>

#include "cli/generate.h"
#include "tiles/picture_formats.h"
#include "tiles/write/palette_file.h"
#include "tiles/write/source_export.h"

namespace cli {

// Keeps a pointer to command, which the checks use to ask what was given and where. Declare must
// therefore run before Check, which does not test the pointer, and command must outlive the
// checks.
void GenerateCommand::Declare(Command& command) {
    m_command = &command;
    // Built from the input formats themselves, with the dot that File is given elsewhere, so that
    // a format added there needs no change here. The list is moved into the option below and is
    // not usable after that.
    std::vector<std::string> extensions;
    for (const tiles::InputFormat& format : tiles::InputFormats())
        for (std::string_view extension : format.extensions)
            extensions.push_back("." + std::string(extension));
    command
        .AddPositional("PICTURE", pictures,
                       tiles::PictureFormatNames() +
                           " picture, recognised by its content; - is standard input. "
                           "Non-interlaced PNG, baseline JPEG and uncompressed BMP are read as "
                           "they decode; the others whole")
        .File(std::move(extensions))
        .Brief("picture");
    command.AddSwitch("--sample", sample, "convert the built-in sample picture (236 \u00d7 191)")
        .Brief("convert the built-in sample picture");
    grid.Declare(command, request, "from the picture's size", true);
    matching.Declare(command, request.matching);
    DeclareOutputs(command);
    DeclareUnique(command);
    DeclarePalettes(command);
    DeclareDisplay(command);
    DeclareSources(command);
    DeclareRun(command);
    DeclarePixels(command);
}

// -o always needs its FILE. The options marked valueOptional may stand without one, which the
// parser alone cannot judge: CheckBatch then picks the usual extension, while CheckSingle reports
// the missing name.
void GenerateCommand::DeclareOutputs(Command& command) {
    command
        .AddOption("-o,--output", datPath,
                   "write the packed tile bytes (.dat); - is standard output", "FILE")
        .File()
        .Brief("write the packed tile bytes");
    // In a batch these outputs name no file: a word after them that is no option is a picture.
    command
        .AddOption("--listing", listingPath,
                   "write the quat listing; - is standard output (default: standard output when "
                   "no other output is named); with --out-dir it takes no FILE and writes "
                   "DIR/NAME.txt",
                   "FILE")
        .File()
        .Brief("write the quat listing")
        .valueOptional = true;
    command
        .AddOption("--preview", previewPath,
                   "write the quantised picture: .png or .bmp by the extension (PNG to - and to "
                   "names without one); with --out-dir DIR/NAME.png",
                   "FILE")
        .File({".png", ".bmp"})
        .Brief("write the quantised picture")
        .valueOptional = true;
}

// --export-palette is the one output here that can run without a picture; PaletteOnly decides
// when. Its extension is checked in CheckBatch for a batch and in CheckSources for a single run.
void GenerateCommand::DeclareSources(Command& command) {
    command
        .AddOption("--export-palette", exportPalettePath,
                   "write the palette in use; the format by the extension: .gpl, .pal, .act or "
                   ".hex; with --out-dir DIR/NAME.gpl. Needs no picture when --palette or "
                   "--palette-file gives the colours",
                   "FILE")
        .File({".gpl", ".pal", ".act", ".hex"})
        .Brief("write the palette in use")
        .valueOptional = true;
    // The budget is kept in bytes and typed in MiB: 64 becomes 64 << 20 = 67108864. The upper
    // bound, UINT64_MAX >> 20, is the largest number whose shift back by 20 still fits 64 bits;
    // one more would wrap to 0.
    command
        .AddOption("--max-memory",
                   "most MiB a run holds, the passes before it too: its band of tiles, a picture "
                   "decoded whole (GIF, TGA, PNM, compressed BMP, or one of up to 64 MiB kept "
                   "by the first pass for those after it; without room it is decoded again for "
                   "each), output walked y-then-x into a pipe, --c-array and --asm text, unique "
                   "tiles; in a batch each worker has an "
                   "equal share (default: " +
                       std::to_string(tiles::Limits{}.memoryBudget >> 20) + ")",
                   "MIB")
        .Number(1, UINT64_MAX >> 20,
                [this](std::uint64_t mib) { request.limits.memoryBudget = mib << 20; })
        .Brief("most MiB a run holds");
    command
        .AddOption("--c-array", cArrayPath,
                   "write the packed bytes as C: a header with an include guard, the enum "
                   "NAME_tiles_x, NAME_tiles_y, NAME_size and static const uint8_t NAME[], which "
                   "any number of files may include; with --c-header, the one definition const "
                   "uint8_t NAME[] for a .c file; with --out-dir DIR/NAME.h (DIR/NAME.c with "
                   "--c-header)",
                   "FILE")
        .File()
        .Brief("write the packed bytes as C")
        .valueOptional = true;
    // Giving this option also changes the usual extension of --c-array in a batch from .h to .c,
    // since the header then takes .h. See the table in CheckBatch.
    command
        .AddOption("--c-header", cHeaderPath,
                   "with --c-array FILE.c, write the header that goes with it: the include "
                   "guard, the enum and extern const uint8_t NAME[NAME_size]; with --out-dir "
                   "DIR/NAME.h",
                   "FILE")
        .File()
        .GoesWith({"--c-array"}, "--c-array",
                  "the header declares the array that --c-array defines")
        .Brief("write the extern header of --c-array")
        .valueOptional = true;
    DeclareAssembler(command);
}

void GenerateCommand::DeclareAssembler(Command& command) {
    command
        .AddOption("--asm", asmPath,
                   "write the packed bytes as assembler rows under the label NAME:, then "
                   "NAME_end: and the constants NAME_tiles_x, NAME_tiles_y and NAME_size; with "
                   "--out-dir DIR/NAME.inc "
                   "(DIR/NAME.s for gas)",
                   "FILE")
        .File()
        .Brief("write the packed bytes as assembler rows")
        .valueOptional = true;
    // Accepts only words the rule for messages and help; CheckSources applies it, once the whole
    // command line is known.
    command
        .AddOption("--symbol", symbol,
                   "the NAME of --c-array and --asm (default: from each file's name, with _ "
                   "after a C keyword)",
                   "NAME")
        .Accepts("a C identifier: a letter or _, then letters, digits and _, and no keyword")
        .GoesWith({"--c-array", "--asm"}, "--c-array or --asm")
        .Brief("identifier of the C array and assembler label");
    // The second argument's number is the place of the word in this list, counted from 0. The
    // alias byte stands for .byte and so needs no dialect of its own.
    command
        .AddOption("--asm-dialect",
                   "the text of --asm, named after the assembler it is checked with: rgbasm "
                   "(db $NN, DEF NAME_size EQU N), pasmo (db, NAME_size EQU N; also sjasmplus, "
                   "wla-dx), z80asm (db, NAME_size: EQU N), ca65 and 64tass (.byte $NN, "
                   "NAME_size = N; also vasm), gas (GNU as: .byte 0xNN, /* */ comments, "
                   ".section .rodata and .global); db and .byte are the older names of pasmo "
                   "and ca65 (default: db)",
                   "DIALECT")
        .Choices({"rgbasm", "pasmo", "z80asm", "ca65", "64tass", "gas", "db", ".byte"},
                 [this](std::uint64_t k) {
                     // The dialect of each choice, the older names last.
                     using D = tiles::AsmDialect;
                     // Must keep the order and the length of the choices above: ca65 is choice 3
                     // and so kDialects[3]. A choice added to one list alone shifts the dialects
                     // after it, or reads past the end of the table.
                     constexpr D kDialects[] = {D::Rgbasm, D::Pasmo, D::Z80asm, D::Ca65,
                                                D::Tass64, D::Gas,   D::Db,     D::Byte};
                     asmDialect = kDialects[k];
                 },
                 {{"byte", ".byte"}})
        .GoesWith({"--asm"}, "--asm")
        .Brief("directive of the assembler rows");
}

// --region is kept as text and parsed in Check, so that a bad value is reported together with the
// other problems.
void GenerateCommand::DeclareRun(Command& command) {
    command
        .AddOption("--region", regionText,
                   "convert only the X,Y,W,H rectangle of the picture: the grid starts at (X, Y) "
                   "and the tile counts follow from W and H unless -x or -y give them",
                   "X,Y,W,H")
        .Accepts("X,Y,W,H: four whole numbers, W and H at least 1")
        .Brief("convert only this rectangle");
    command
        .AddOption("--out-dir", outDir,
                   "convert every PICTURE given into DIR/NAME.dat and the other outputs named "
                   "without a FILE into DIR/NAME.EXT, NAME being the picture's name without its "
                   "extension; DIR is made when missing, with its parents. A value of an output "
                   "that starts with . names its EXT (--listing .inc). A file NAME.corvane "
                   "beside a picture holds options for that picture alone",
                   "DIR")
        .Folder()
        .Brief("convert every picture into DIR/NAME.dat");
    command
        .AddSwitch("--no-sidecar", noSidecar,
                   "read no NAME.corvane beside a picture (a picture converted alone reads its "
                   "own too, as a batch does)")
        .Brief("read no sidecar");
    // Check replaces jobs by the number of processors in a batch when this option is absent, so
    // the field's default of 1 is what single runs keep. The bound of 1024 keeps the cast to int
    // lossless.
    command
        .AddOption("--jobs",
                   "with --out-dir, convert this many pictures at once (default: the number of "
                   "processors)",
                   "N")
        .Number(1, 1024, [this](std::uint64_t n) { jobs = int(n); })
        .GoesWith({"--out-dir"}, "--out-dir")
        .Brief("pictures converted at once");
    command
        .AddSwitch("--trust-header", trustHeader,
                   "read a picture even when its header claims more pixels than its file could "
                   "hold (default: refuse it)")
        .Brief("read a picture whose header claims more than its file holds");
}

void GenerateCommand::DeclarePixels(Command& command) {
    // Typed from 1, stored from 0: INDEX 4 becomes index 3. The range keeps a typed 0 from
    // becoming -1.
    command
        .AddOption("--transparent",
                   "fully transparent pixels (and the transparent entry of an indexed PNG or "
                   "GIF) take Color #INDEX, 1 to 4, and no opaque pixel does (default: alpha is "
                   "ignored)",
                   "INDEX")
        .Number(1, 4, [this](std::uint64_t k) { request.transparency.index = int(k) - 1; })
        .Brief("index of fully transparent pixels");
    command
        .AddOption("--alpha-threshold",
                   "with --transparent, pixels whose alpha is below N, 1 to 255, are transparent "
                   "(default: 1, only alpha 0; partly transparent pixels count as opaque, with a "
                   "warning)",
                   "N")
        .Number(1, 255,
                [this](std::uint64_t n) {
                    // A pixel is transparent when its alpha is below the number: 128 takes 127 and
                    // leaves 128 opaque.
                    request.transparency.threshold = int(n);
                    // Remembered apart from the number, because a typed 1 equals the default and
                    // could not be told from an absent option, yet it silences the warning of
                    // partly transparent pixels.
                    alphaThresholdGiven = true;
                })
        .GoesWith({"--transparent"}, "--transparent INDEX")
        .Brief("alpha below which a pixel is transparent");
    command
        .AddSwitch("--strict", strict,
                   "fail, writing nothing, unless every pixel is one of the four colours "
                   "exactly (with --palettes, of its own tile's palette); the message counts "
                   "the others and shows the first few")
        .Brief("fail unless every pixel is one of its palette's four colours");
    command
        .AddSwitch("-v,--verbose", verbose,
                   "report per colour index its pixels and the worst fit with its place")
        .Brief("report the fit per colour index");
    command
        .AddSwitch("-q,--quiet", quiet,
                   "print no summary line and no warning of transparent pixels taken as "
                   "opaque (other warnings and errors still show)")
        .Brief("no summary line");
}

// The three forms of the usage are one picture, a batch, and the palette alone, the last being the
// run that PaletteOnly recognises. A change to what that accepts belongs in this text as well.
std::string GenerateCommand::Help(const Command& command) const {
    const std::string program = kProgram;
    return FormatHelp(command,
                      program + " generate PICTURE|-|--sample [OPTIONS]\n       " + program +
                          " generate PICTURE... --out-dir DIR [--listing] [--preview] [--c-array]\n"
                          "                   [--c-header] [--asm] [--export-palette] [--jobs N] "
                          "[OPTIONS]\n       " +
                          program +
                          " generate --palette COLOURS|--palette-file FILE "
                          "--export-palette FILE",
                      "Any one output may be - (standard output). Outputs are checked before the\n"
                      "first byte and files replaced only when the whole run succeeds.\n"
                      "@FILE anywhere on the command line stands for the options and arguments in\n"
                      "FILE, one a line ('--name VALUE' or '--name=VALUE' on one line too); lines\n"
                      "starting with # are comments.\n");
}

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The cast
// matters too: std::tolower is undefined for a negative char, which a byte above 127 can be.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "X,Y,W,H" as four whole numbers, W and H at least 1.
std::optional<tiles::Region> ParseRegion(const std::string& text) {
    // Starts with one empty part, and each comma opens another, so there is always one part more
    // than there are commas. "8,0,64,32" gives four; "8,0,64,32," gives five, the last empty, and
    // is refused.
    std::vector<std::string> parts{""};
    for (char c : text) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    // Comes before the loop, which indexes parts up to 3.
    if (parts.size() != 4) return std::nullopt;
    int values[4];
    for (int k = 0; k < 4; ++k) {
        const std::optional<std::uint64_t> n = WholeNumber(parts[k]);
        // X and Y may be 0, W and H may not. The upper bound is the largest 32-bit int, so that
        // the cast below cannot change the value.
        if (!n || *n < (k < 2 ? 0u : 1u) || *n > 2147483647) return std::nullopt;
        values[k] = int(*n);
    }
    return tiles::Region{values[0], values[1], values[2], values[3]};
}

// "a, b or c"
std::string ListOf(const std::vector<std::string>& items, const char* last) {
    // last stands before the final item and brings its own spaces: with " or " three items read
    // "a, b or c". One item gets no separator, since k == 0 is tested first, and no items give an
    // empty text.
    std::string list;
    for (std::size_t k = 0; k < items.size(); ++k)
        list += (k == 0 ? "" : k + 1 == items.size() ? last : ", ") + items[k];
    return list;
}

// An output that takes no FILE in a batch: an extension, or nothing for its usual one; any
// other word after it is a picture.
struct BatchOutput {
    // Also the key by which CheckBatch asks whether the option was given.
    const char* option;
    // Points at the command's own field, which CheckBatch empties once it has sorted the word in
    // it.
    std::string* path;
    // Points into batchOutputs; left empty when the option was not given.
    std::string* ext;
    std::string usual;
    std::vector<std::string> allowed;  // empty: any extension
};

}  // namespace

// CheckSingle uses this to let a run without a picture pass. One output or option that needs tiles
// is enough to make it false.
bool GenerateCommand::PaletteOnly() const {
    // The words picture and auto are requests to take the colours from a picture, so they do not
    // count as a palette here.
    const bool paletteGiven =
        (!grid.palette.empty() && grid.palette != "picture" && grid.palette != "auto") ||
        !grid.paletteFile.empty();
    // --tileset is tested by its path, since CheckSingle runs before CheckDisplay and unique does
    // not reflect it yet.
    return pictures.empty() && !sample && outDir.empty() &&
           (!exportPalettePath.empty() || !paletteListingPath.empty()) && !unique && !flips &&
           paletteGiven && datPath.empty() && listingPath.empty() && previewPath.empty() &&
           cArrayPath.empty() && cHeaderPath.empty() && asmPath.empty() && tilesetPath.empty();
}

// Collects problems instead of stopping at the first, and fills the checked fields as it goes. The
// order matters: CheckBatch moves words between the outputs and pictures, so whatever looks at
// either comes after it.
std::vector<std::string> GenerateCommand::Check() {
    std::vector<std::string> problems = m_command->CheckValues();
    // Copied at the start, so that it keeps what the user typed even if quiet is changed later for
    // a run.
    warningsQuiet = quiet;
    if (!outDir.empty())
        CheckBatch(problems);
    else
        CheckSingle(problems);
    if (!pictures.empty() && sample)
        problems.push_back("--sample and a picture both given: choose one");
    // In a batch CheckBatch has already cleared previewPath and checked the extension itself, so
    // this tests the file name of a single run.
    if (!previewPath.empty() && !WrittenPictureFormat(previewPath))
        problems.push_back(m_command->Where("--preview") + "--preview " + QuotePath(previewPath) +
                           ": the preview is written as .png or .bmp (or PNG to - and to names "
                           "without an extension)");
    // An empty value is not parsed here. When the text is wrong, region stays unset and the
    // problem is added, so the two cases differ only in problems.
    if (m_command->Given("--region") && !regionText.empty()) {
        region = ParseRegion(regionText);
        if (!region) problems.push_back(m_command->InvalidValue("--region"));
    }
    // A batch asks the system for the number of processors only when --jobs does not say.
    if (!outDir.empty() && !m_command->Given("--jobs"))
        jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // Taken after CheckBatch, which may have put words typed after an output option in front of
    // the list.
    if (!pictures.empty()) picture = pictures.front();
    for (std::string& p : grid.Check(request)) problems.push_back(std::move(p));
    for (std::string& p : matching.Check()) problems.push_back(std::move(p));
    // By now a batch has emptied the paths it turned into extensions, so an extension such as .inc
    // is not compared as if it were a file name.
    CheckNames(problems);
    // Comes before CheckUnique because it turns unique on for --tileset and --shared-tiles.
    CheckDisplay(problems);
    CheckUnique(problems);
    CheckPalettes(problems);
    // The option says to trust, the limit says to check, hence the negation.
    request.limits.checkPlausible = !trustHeader;
    CheckSources(problems);
    return problems;
}

// Turns the outputs typed without a FILE into extensions for DIR/NAME.EXT, and gives back to
// pictures the words that the parser took for their values. It relies on the dialect already being
// set, as the usual extension of --asm follows from it.
void GenerateCommand::CheckBatch(std::vector<std::string>& problems) {
    const std::vector<BatchOutput> batch{
        {"--listing", &listingPath, &batchOutputs.listing, ".txt", {}},
        {"--preview", &previewPath, &batchOutputs.preview, ".png", {".png", ".bmp"}},
        {"--c-array",
         &cArrayPath,
         &batchOutputs.cArray,
         m_command->Given("--c-header") ? ".c" : ".h",
         {}},
        {"--c-header", &cHeaderPath, &batchOutputs.cHeader, ".h", {}},
        {"--asm",
         &asmPath,
         &batchOutputs.asmSource,
         asmDialect == tiles::AsmDialect::Gas ? ".s" : ".inc",
         {}},
        {"--export-palette",
         &exportPalettePath,
         &batchOutputs.palette,
         ".gpl",
         {".gpl", ".pal", ".act", ".hex"}},
        {"--palette-map", &paletteMapPath, &batchOutputs.paletteMap, ".palmap", {}},
        {"--map-listing", &mapListingPath, &batchOutputs.mapListing, ".map.txt", {}}};
    // Starts with .dat, which a batch writes for the packed bytes without being asked, so that
    // --listing .dat is reported as a clash with -o.
    std::vector<std::pair<std::string, std::string>> taken{{".dat", "-o"}};
    for (const BatchOutput& out : batch) {
        // Skipping leaves the extension in batchOutputs empty, which means that the output is not
        // made.
        if (!m_command->Given(out.option)) continue;
        std::string& value = *out.path;
        // A leading dot alone does not make an extension: .inc is one, but ./a.png has a slash and
        // "." has nothing after the dot, so both count as pictures.
        const bool isExt =
            value.size() > 1 && value[0] == '.' && value.find('/') == std::string::npos;
        // In "--listing a.png b.png" the parser gives a.png to --listing. Here it goes back in
        // front of b.png, and the listing gets its usual .txt. With several such words, the one of
        // the option later in the table ends up first.
        if (!value.empty() && !isExt) pictures.insert(pictures.begin(), value);
        *out.ext = isExt ? value : out.usual;
        // value refers to the command's field, so this must follow the lines that read it. Were
        // the word left there, later checks would take it for the name of a file.
        value.clear();
        // Tests the extension just chosen, ignoring case, so .PNG passes for a preview. An empty
        // list accepts anything.
        if (!out.allowed.empty() &&
            std::none_of(out.allowed.begin(), out.allowed.end(),
                         [&](const std::string& e) { return EqualNoCase(e, *out.ext); }))
            problems.push_back(std::string(out.option) + " " + QuoteValue(*out.ext) +
                               ": the extension must be one of " + ListOf(out.allowed, ", "));
        // Compared without case, because a.TXT and a.txt are one file on a file system that
        // ignores case. --c-array .h together with --c-header clashes here, as the header's usual
        // extension is .h too.
        for (const auto& [ext, option] : taken)
            if (EqualNoCase(ext, *out.ext))
                problems.push_back(option + " and " + out.option + " would both write DIR/NAME" +
                                   *out.ext + ": give one another extension");
        // Added after the comparison, so that an output does not clash with itself.
        taken.emplace_back(*out.ext, out.option);
    }
    if (!datPath.empty())
        problems.push_back("-o names one file: with --out-dir the packed bytes go to DIR/NAME.dat");
    if (sample) problems.push_back("--sample cannot go with --out-dir: name the pictures");
    // Runs after the loop, so it also catches "--listing -": the dash is no extension and has
    // become a picture by then.
    for (const std::string& p : pictures)
        if (p == "-") problems.push_back("standard input (-) cannot go with --out-dir");
    // Also after the loop, since the only picture may have been typed behind an output option.
    // With --sample the message above already says what is wrong.
    if (pictures.empty() && !sample)
        problems.push_back("no picture given: --out-dir converts the pictures named");
}

// For runs without --out-dir, where an output needs the name of its file and no word is moved back
// to pictures.
void GenerateCommand::CheckSingle(std::vector<std::string>& problems) {
    if (pictures.empty() && !sample && !PaletteOnly())
        problems.push_back("no picture given: name one, or use --sample for the built-in sample");
    if (pictures.size() > 1)
        problems.push_back(std::to_string(pictures.size()) +
                           " pictures given: one at a time, or many with --out-dir DIR");
    // These options may be parsed without a value for the sake of batches, so the missing name has
    // to be found here.
    for (const char* name : {"--listing", "--preview", "--c-array", "--c-header", "--asm",
                             "--export-palette", "--map-listing", "--palette-map"}) {
        // Used without a null test: a name in this list must be one that Declare or its helpers
        // have declared.
        const Option* option = m_command->Find(name);
        // valueTyped separates an option with no word after it from one given an empty word; the
        // first is what this message is about.
        if (option->count > 0 && option->value->empty() && !option->valueTyped)
            problems.push_back(option->where + option->Name() + " needs a FILE" +
                               (option->Name() == "--listing" || option->Name() == "--preview"
                                    ? " (or - for standard output)"
                                    : ""));
    }
}

// Hands the files read and the files written to one check, so that they can be compared with each
// other. A new output that names a file needs its pair in this list.
void GenerateCommand::CheckNames(std::vector<std::string>& problems) {
    // A copy, because the palette file is added below and must not end up among the pictures to
    // convert.
    std::vector<std::string> inputs = pictures;
    if (!grid.paletteFile.empty()) inputs.push_back(grid.paletteFile);
    for (std::string& p : CheckOutputNames(inputs, {{"-o", datPath},
                                                    {"--listing", listingPath},
                                                    {"--preview", previewPath},
                                                    {"--c-array", cArrayPath},
                                                    {"--c-header", cHeaderPath},
                                                    {"--asm", asmPath},
                                                    {"--export-palette", exportPalettePath},
                                                    {"--map", mapPath},
                                                    {"--map-listing", mapListingPath},
                                                    {"--palette-map", paletteMapPath},
                                                    {"--tiles-sheet", tilesSheetPath},
                                                    {"--palette-listing", paletteListingPath}}))
        problems.push_back(std::move(p));
}

// Runs last in Check, when a batch has already emptied exportPalettePath; the extension of a
// batch's palette was checked against the list in CheckBatch instead.
void GenerateCommand::CheckSources(std::vector<std::string>& problems) {
    // Two tests, since a keyword such as int has the form of an identifier and still cannot name
    // an array. An empty symbol is no error: the names then come from the files.
    if (!symbol.empty() && (!tiles::IsSymbol(symbol) || tiles::IsKeyword(symbol)))
        problems.push_back(m_command->InvalidValue("--symbol"));
    // The extension is all that selects the format, so a name without a known one is refused
    // before the run starts.
    if (!exportPalettePath.empty() && !tiles::PaletteFormatForPath(exportPalettePath))
        problems.push_back(m_command->Where("--export-palette") + "--export-palette " +
                           QuotePath(exportPalettePath) +
                           ": the name must end in .gpl, .pal, .act or .hex");
}

}  // namespace cli
