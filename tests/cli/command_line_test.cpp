// The command line's words sorted onto a command's options: each row is the words as typed and
// what the command holds afterwards, written out as "name=value" for what was given.
#include "cli/command_line.h"
#include "cli/documents.h"
#include "cli/program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Row {
    std::vector<std::string_view> words;
    std::string expected;
};

// A command shaped like generate's: pictures, a value option with a short name, one whose value
// is optional, and two switches.
std::string Parsed(const std::vector<std::string_view>& words) {
    cli::Command command("test", "a test command");
    std::vector<std::string> pictures;
    std::string x, listing, output;
    bool verbose = false, quiet = false;
    command.AddPositional("PICTURE", pictures, "pictures");
    const cli::Option& xOption = command.AddOption("-x,--x-tiles", x, "tiles across", "N");
    cli::Option& listingOption = command.AddOption("--listing", listing, "the listing", "FILE");
    listingOption.valueOptional = true;
    const cli::Option& outputOption = command.AddOption("-o,--output", output, "bytes", "FILE");
    command.AddSwitch("-v,--verbose", verbose, "report");
    command.AddSwitch("-q,--quiet", quiet, "no summary");

    const std::vector<std::string> problems = command.Parse(words);
    std::string got;
    auto add = [&](const std::string& text) { got += (got.empty() ? "" : " ") + text; };
    for (const std::string& p : pictures) add("picture=" + p);
    if (xOption.count > 0) add("x=" + x);
    if (listingOption.count > 0) add("listing=" + listing);
    if (outputOption.count > 0) add("o=" + output);
    if (verbose) add("v");
    if (quiet) add("q");
    if (command.HelpAsked()) add("help");
    for (const std::string& l : command.Leftovers()) add("left=" + l);
    for (const std::string& p : problems) add("problem=" + p);
    return got;
}

template <std::size_t N>
void ExpectParsed(const Row (&rows)[N]) {
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.words));
        EXPECT_EQ(Parsed(row.words), row.expected);
    }
}

TEST(CommandLine, SortsWordsOntoOptions) {
    const Row rows[] = {
        {{"-x", "4"}, "x=4"},
        {{"-x4"}, "x=4"},
        {{"--x-tiles=4"}, "x=4"},
        {{"--x-tiles", "4"}, "x=4"},
        // A value option takes the next word whatever it looks like, so the check can say why
        // it is no count.
        {{"-x", "-3"}, "x=-3"},
        {{"-x", "--verbose"}, "x=--verbose"},
        {{"--x-tiles="}, "x="},
        {{"-x="}, "x=="},
        // Switches bundle, up to one that takes the rest of the word as its value.
        {{"-vq"}, "v q"},
        {{"-vx4", "a.png"}, "picture=a.png x=4 v"},
        {{"-vo", "out.dat"}, "o=out.dat v"},
        {{"--verbose=yes", "--quiet=no"}, "v"},
        {{"-h"}, "help"},
        {{"--help"}, "help"},
        // Words that are no option are pictures, "-" among them; "--" ends the options.
        {{"a.png", "-", "-q", "b.png"}, "picture=a.png picture=- picture=b.png q"},
        {{"--", "-x", "--listing"}, "picture=-x picture=--listing"},
        {{"-q", "--", "--"}, "picture=-- q"},
        // An optional value is taken only when the next word is no option.
        {{"--listing", "out.txt"}, "listing=out.txt"},
        {{"--listing", "-"}, "listing=-"},
        {{"--listing", "-o", "x.dat"}, "listing= o=x.dat"},
        {{"--listing"}, "listing="},
        {{"--listing="}, "listing="},
        // What no option takes is kept for the command's message, as typed.
        {{"--frob=3", "-Z", "--x"}, "left=--frob=3 left=-Z left=--x"},
        {{"-qZv"}, "q left=-Zv"},
        {{"---x", "3"}, "picture=3 left=---x"},
    };
    ExpectParsed(rows);
}

TEST(CommandLine, NamesWhatKeepsTheWordsFromBeingRead) {
    const Row rows[] = {
        {{"-x"}, "problem=option --x-tiles needs a value"},
        {{"a.png", "-o"}, "picture=a.png problem=option --output needs a value"},
        {{"-x", "1", "--x-tiles=2"}, "x=1 problem=option --x-tiles is given more than once"},
        {{"--listing", "--listing", "b"},
         "listing= problem=option --listing is given more than once"},
        {{"--verbose=maybe"}, "problem=option --verbose is a switch and takes no value"},
        // Every problem of the line, not the first alone.
        {{"--quiet=2", "-o"},
         "problem=option --quiet is a switch and takes no value problem=option --output needs a "
         "value"},
        // A switch given twice says the same twice: no problem.
        {{"-q", "-q"}, "q"},
    };
    ExpectParsed(rows);
}

}  // namespace

namespace {

// What a command of declared options says of the values given: each row is the words and the
// problems, or the values taken, written out as "name=value".
std::string Checked(const std::vector<cli::Word>& words) {
    cli::Command command("test", "a test command");
    std::string got;
    auto add = [&](const std::string& text) { got += (got.empty() ? "" : " | ") + text; };
    std::string asmPath, listing;
    command.AddOption("-x,--x-tiles", "tiles across", "N")
        .Number(0, 9, [&](std::uint64_t n) { add("x=" + std::to_string(n)); })
        .Label("-x");
    command.AddOption("--order", "walk", "ORDER")
        .Choices({"x-then-y", "y-then-x"},
                 [&](std::uint64_t k) { add("order=" + std::to_string(k)); }, {{"1", "y-then-x"}});
    command.AddOption("--asm", asmPath, "assembler", "FILE").File();
    command.AddOption("--listing", listing, "listing", "FILE").File().valueOptional = true;
    command.AddOption("--symbol", "name", "NAME").GoesWith({"--asm"}, "--asm");
    command.AddOption("--map-base", "first", "N")
        .Number(0, 3)
        .GoesWith({"--asm", "--listing"}, "--asm or --listing", "a reason");
    for (const std::string& p : command.Parse(words)) add(p);
    for (const std::string& p : command.CheckValues()) add(p);
    for (const std::string& p : command.LeftoverProblems()) add(p);
    return got;
}

TEST(CommandLine, ChecksValuesByTheirDeclarations) {
    const std::string at = "opts:2: ";
    const struct {
        std::vector<cli::Word> words;
        std::string expected;
    } rows[] = {
        {{{"-x", ""}, {"4", ""}}, "x=4"},
        {{{"-x10", ""}}, "invalid value for -x: '10' (a whole number from 0 to 9)"},
        {{{"--x-tiles=", ""}}, "invalid value for -x: '' (a whole number from 0 to 9)"},
        {{{"--order", ""}, {"1", ""}}, "order=1"},
        {{{"--order", ""}, {"y", ""}}, "invalid value for --order: 'y' (x-then-y or y-then-x)"},
        {{{"--asm", ""}, {"", ""}}, "invalid value for --asm: '' (a file name)"},
        // An optional value left out is no empty value; an empty one typed is.
        {{{"--listing", ""}}, ""},
        {{{"--listing=", ""}}, "invalid value for --listing: '' (a file name)"},
        // Partners, one message for all, with its reason where it has one.
        {{{"--symbol", ""}, {"s", ""}}, "--symbol goes with --asm"},
        {{{"--symbol", ""}, {"s", ""}, {"--asm", ""}, {"a.s", ""}}, ""},
        {{{"--map-base=1", ""}}, "--map-base goes with --asm or --listing: a reason"},
        {{{"--map-base=1", ""}, {"--listing", ""}}, ""},
        // Where a word was written starts every message about it.
        {{{"--order", at}, {"z", at}},
         at + "invalid value for --order: 'z' (x-then-y or y-then-x)"},
        {{{"--ordre", at}}, at + "unknown option --ordre (did you mean --order?)"},
        {{{"-x", at}}, at + "option --x-tiles needs a value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.words.empty() ? "" : row.words.front().text);
        EXPECT_EQ(Checked(row.words), row.expected);
    }
}

}  // namespace

namespace {

// The manual page's option entries are checked against the declarations: one each, no more.
TEST(Documents, ManualEntriesMatchTheDeclarations) {
    const cli::Program program;
    std::string all = ".\\\" options of generate decode\n";
    for (const char* both : {"--x-tiles", "--y-tiles", "--order", "--palette", "--palette-file",
                             "--max-pixels", "--output", "--werror", "--quiet", "--help"})
        all += std::string(".\\\" option ") + both + "\ntext\n";
    all += ".\\\" options of decode\n";
    for (const char* decodeToo :
         {"--map", "--map-base", "--palettes", "--map-layout", "--palette-map"})
        all += std::string(".\\\" option ") + decodeToo + "\n";
    std::string generateOnly = ".\\\" options of generate\n";
    for (const cli::Option& option : program.generateCommand.Options())
        if (!option.positional && !program.decodeCommand.Find(option.Name()))
            generateOnly += ".\\\" option " + option.Name() + "\n";
    for (const char* shared :
         {"--map", "--map-base", "--palettes", "--map-layout", "--palette-map"})
        generateOnly += std::string(".\\\" option ") + shared + "\n";
    const std::string page = cli::ManualPage(program, ".\\\"# a note\n" + all + generateOnly);
    EXPECT_NE(page.find(".TP\n.BR \\-x \", \" \\-\\-x\\-tiles \" \\fIN\\fP\"\ntext\n"),
              std::string::npos);
    EXPECT_NE(page.find(".TP\n.BI \\-\\-order \" ORDER\"\n"), std::string::npos);
    EXPECT_NE(page.find(".TP\n.B \\-\\-werror\n"), std::string::npos);
    EXPECT_EQ(page.find("a note"), std::string::npos);

    auto failure = [&](const std::string& pageTemplate) -> std::string {
        try {
            cli::ManualPage(program, pageTemplate);
        } catch (const cli::Failure& e) {
            return e.what();
        }
        return "no failure";
    };
    EXPECT_NE(failure(all).find("--sample of generate has no entry"), std::string::npos);
    EXPECT_NE(
        failure(all + generateOnly + ".\\\" option --frob\n").find("generate has no option --frob"),
        std::string::npos);
}

}  // namespace

namespace {

// The command line fills the core's request with what its options come to.
TEST(CommandLine, FillsTheConversionRequest) {
    cli::Program program;
    const std::vector<std::string_view> words{"--sample",
                                              "-x",
                                              "3",
                                              "--order",
                                              "y-then-x",
                                              "--palette",
                                              "#000,F80,0f0,00F",
                                              "--transparent",
                                              "2",
                                              "--alpha-threshold",
                                              "9",
                                              "--dither",
                                              "atkinson",
                                              "--dither-strength",
                                              "40",
                                              "--match",
                                              "oklab",
                                              "--max-memory",
                                              "5",
                                              "--max-pixels",
                                              "99",
                                              "-o",
                                              "x.dat"};
    ASSERT_TRUE(program.generateCommand.Parse(words).empty());
    const std::vector<std::string> problems = program.generate.Check();
    ASSERT_TRUE(problems.empty()) << problems.front();
    const tiles::ConversionRequest& request = program.generate.request;
    EXPECT_EQ(request.xTiles, 3);
    EXPECT_FALSE(request.yTiles);
    EXPECT_EQ(request.order, tiles::RasterOrder::YThenX);
    EXPECT_EQ(request.colors[1], tiles::MakeColor(0xFF, 0x88, 0x00));
    EXPECT_EQ(request.transparency.index, 1);
    EXPECT_EQ(request.transparency.threshold, 9);
    EXPECT_EQ(request.matching.match, tiles::Match::Oklab);
    EXPECT_EQ(request.matching.dither, tiles::Dither::Atkinson);
    EXPECT_EQ(request.matching.strength, 40);
    EXPECT_EQ(request.limits.memoryBudget, std::uint64_t{5} << 20);
    EXPECT_EQ(request.limits.maxPixels, 99u);
    EXPECT_EQ(request.GridFor(40, 20).yTiles, 2);

    // What is not given keeps the core's defaults.
    cli::Program plain;
    ASSERT_TRUE(
        plain.decodeCommand.Parse(std::vector<std::string_view>{"in.dat", "-y", "2", "-o", "x.png"})
            .empty());
    ASSERT_TRUE(plain.decode.Check().empty());
    EXPECT_EQ(plain.decode.request.yTiles, 2);
    EXPECT_EQ(plain.decode.request.colors, tiles::kDefaultPalette);
    EXPECT_EQ(plain.decode.request.limits.memoryBudget, tiles::Limits{}.memoryBudget);
}

}  // namespace
