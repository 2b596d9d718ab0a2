// Options shared by the subcommands, declared once with their help text, and the messages of
// the command line. Values are taken as typed and checked here, so that every message is ours
// and every bad argument is reported in the same run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "tiles/color.h"
#include "tiles/convert/memory_model.h"
#include "tiles/convert/request.h"
#include "tiles/errors.h"
#include "tiles/grid.h"
#include "tiles/limits.h"

namespace cli {

// Exit statuses: 0 done, 1 a file or picture could not be used, 2 the command line is wrong.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kProgram = "corvane-cli";

// The largest tile count: 16 × count pixels still fit an int.
constexpr std::int64_t kMaxTiles = 134217727;

// What the tile grid and colours are, as typed.
struct GridOptions {
    std::string xText, yText, order = "x-then-y", maxPixelsText;  // as typed
    std::string palette;                                          // empty: the default palette
    std::string paletteFile;                                      // empty: none
    bool werror = false;  // --werror: every warning is an error

    // Where the colours come from, valid after Check() returned no errors; the other checked
    // values go into the request given to Declare and Check.
    bool paletteFromPictureAllowed = false;  // set by Declare for generate
    bool paletteFromPicture = false;         // --palette picture
    bool paletteAuto = false;                // --palette auto: chosen for the picture
    // --palette of 4·N colours, N from 2 to 256: several palettes (the first also in the request).
    std::vector<tiles::Color> paletteColours;

    // Adds -x, -y, --order, --palette, --palette-file, --max-pixels and --werror to a
    // subcommand; their checked values go into request. pictureIsPalette allows --palette
    // picture.
    void Declare(Command& command, tiles::ConversionRequest& request,
                 const std::string& countsDefault, bool pictureIsPalette);

    // Every problem with the values that their declarations leave to it (the colours), one
    // line each; empty when all is well. The declarations' own checks (Command::CheckValues)
    // come first: they set the counts, the order and the limit.
    std::vector<std::string> Check(tiles::ConversionRequest& request);

    // Reads --palette-file, if given, into colors and prints its warnings. Throws Failure or
    // FileError when the file cannot be used (a failure, not a usage error). With palettesHint
    // the warning of 4·N colours names the --palettes N that draws them all.
    void ReadPaletteFile(tiles::Palette& colors, bool palettesHint = false) const;

  private:
    void DeclareColours(Command& command);
    const Command* m_command = nullptr;
};

// One output as typed: the option that names it and its path.
struct NamedOutput {
    std::string option;
    std::string path;
};

// What is wrong with the outputs' names, one line each: more than one of them standard output
// ("-" or a name of it), two of them the same file (devices such as /dev/null excepted: they
// take any number of writers), or one of them an input: one of inputs, or an option file or
// sidecar read so far (FilesRead).
std::vector<std::string> CheckOutputNames(const std::vector<std::string>& inputs,
                                          const std::vector<NamedOutput>& outputs);

// "RRGGBB,RRGGBB,RRGGBB,RRGGBB" (each may start with '#', and may be the short RGB, each digit
// twice) as four colour values.
std::optional<tiles::Palette> ParsePalette(const std::string& text);
// The same for any number of colours, at least one: several palettes' colours, four at a time.
std::optional<std::vector<tiles::Color>> ParseColours(const std::string& text);

// The path as a shell would need it typed when it holds control characters or is empty
// ($'a\nb', ''), else unchanged: every message stays on one line.
std::string QuotePath(const std::string& path);

// A typed value in quotes for a message: 'abc', or $'a\nb' when it holds control characters.
std::string QuoteValue(const std::string& text);

// Writes text to standard output or standard error in one write where the system allows, so
// that the lines of processes sharing it do not mix. A failure there has nowhere to be told.
void PrintToOutput(std::string_view text);
void PrintToError(std::string_view text);
// Prints the line on standard error, clearing the progress line first when one is shown.
void PrintLine(const std::string& text);
// Prints "corvane-cli: TEXT" on standard error.
void ReportMessage(const std::string& text);

// While a progress line is shown on the terminal, messages first clear it.
void SetProgressLineShown(bool shown);

// Prints "corvane-cli: warning: TEXT" on standard error, or "corvane-cli: error (--werror):
// TEXT" once SetWarningsAreErrors(true), and counts it.
void ReportWarning(const std::string& text);
void SetWarningsAreErrors(bool on);
bool WarningsAreErrors();
// Warnings reported so far in this process.
std::size_t WarningCount();
// True when warnings are errors and one was reported since WarningCount() gave before.
bool WarningsFailed(std::size_t before);

// How a picture output is written by its name: PNG (false) or BMP (true); "-" and names
// without an extension are PNG. Nothing for another extension.
std::optional<bool> WrittenPictureFormat(const std::string& path);

// Prints "corvane-cli: PATH: TEXT (REASON)" on standard error; path is quoted as needed.
void ReportError(const std::string& path, const std::string& text, const std::string& reason = {});
// "PATH: TEXT (REASON)", as ReportError words it.
std::string ErrorText(const std::string& path, const std::string& text,
                      const std::string& reason = {});

// A run that cannot go on: its one-line message and the exit status it calls for. Thrown where
// the problem is found, and reported once, by Reported, where the command's run began.
struct Failure : std::runtime_error {
    explicit Failure(const std::string& message, int exitStatus = kExitFailure)
        : std::runtime_error(message), status(exitStatus) {}
    int status;
};

// Runs body and gives its status; a Failure, LoadError or FileError it throws is reported as
// one line and gives its exit status.
int Reported(const std::function<int()>& body);

// A picture that could not be read, in the command line's words: "PATH: what happened".
std::string LoadErrorText(const tiles::LoadError& error);

// A grid that cannot be made, in the command line's words: what it is, and for one over the
// pixel limit "; --max-pixels raises the limit", as for a picture over it.
std::string GridErrorText(const tiles::GridError& error);

// A run over the memory budget, in the command line's words: the refusal, and the options that
// raise the budget (and a batch worker's share of it).
std::string MemoryRefusalText(const tiles::MemoryRefusal& refusal);
void ReportLoadError(const tiles::LoadError& error);

// A file operation that failed, naming the path once: "PATH: not found (REASON)". Every file
// error of the command line is worded here.
std::string FileErrorText(const tiles::FileError& error);
void ReportFileError(const tiles::FileError& error);

// Prints each usage problem and the hint, and gives the usage exit status.
int ReportUsage(const std::vector<std::string>& problems);

// The help of a command, made from its declarations: usage line, description, every option with
// its value and default.
// footer, if any, follows the options.
std::string FormatHelp(const Command& command, const std::string& usage,
                       const std::string& footer = {});
// The rows of a command's options in the help: "  -x, --x-tiles N  tiles across ...", the
// descriptions wrapped at 79 columns under their column.
std::string FormatOptions(const Command& command);

}  // namespace cli
