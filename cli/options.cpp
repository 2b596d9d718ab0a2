/*
 * Turns the grid and colour options into a conversion request, checks output names against each
 * other and against the inputs, and words the messages and help of the command line. GridOptions
 * goes in three steps: Declare binds the options, Check runs once they are parsed, and
 * ReadPaletteFile comes after that. Messages go straight to standard error, and warnings pass
 * through one counter. Two flags with file scope shape them, one for a progress line on the screen
 * and one for --werror, so each has to be set before the messages it should affect.
 */
#include "cli/options.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "cli/input_checks.h"
#include "tiles/palette_grid.h"
#include "tiles/paths.h"
#include "tiles/read/palette_file.h"
#include "tiles/write/output_file.h"

namespace cli {

// The handlers keep a reference to request and write into it during parsing, so it must live at
// least that long.
void GridOptions::Declare(Command& command, tiles::ConversionRequest& request,
                          const std::string& countsDefault, bool pictureIsPalette) {
    // Set before DeclareColours runs, which reads it to choose the help text and the words it
    // offers.
    paletteFromPictureAllowed = pictureIsPalette;
    m_command = &command;
    command.AddOption("-x,--x-tiles", xText, "tiles across (default: " + countsDefault + ")", "N")
        .Number(1, kMaxTiles, [&request](std::uint64_t n) { request.xTiles = int(n); })
        .Label("-x")
        .Brief("tiles across");
    command.AddOption("-y,--y-tiles", yText, "tiles down (default: " + countsDefault + ")", "N")
        .Number(1, kMaxTiles, [&request](std::uint64_t n) { request.yTiles = int(n); })
        .Label("-y")
        .Brief("tiles down");
    command
        .AddOption("--order", order,
                   "tile walk: x-then-y (rows of tiles) or y-then-x (columns of tiles) "
                   "(default: x-then-y)",
                   "ORDER")
        .Choices({"x-then-y", "y-then-x"},
                 [&request](std::uint64_t k) {
                     request.order =
                         k == 0 ? tiles::RasterOrder::XThenY : tiles::RasterOrder::YThenX;
                 },
                 {{"0", "x-then-y"}, {"1", "y-then-x"}})
        .Brief("tile walk");
    DeclareColours(command);
    command
        .AddOption("--max-pixels", maxPixelsText,
                   "refuse pictures and grids larger than this (default: " +
                       std::to_string(tiles::Limits{}.maxPixels) + ")",
                   "N")
        .Number(1, UINT64_MAX, [&request](std::uint64_t n) { request.limits.maxPixels = n; })
        .Brief("largest picture or grid in pixels");
    command
        .AddSwitch("--werror", werror,
                   "make every warning an error: the run fails, exit status 1, and writes "
                   "nothing")
        .Brief("make every warning an error");
}

void GridOptions::DeclareColours(Command& command) {
    const bool pictureIsPalette = paletteFromPictureAllowed;
    const char* accepted =
        pictureIsPalette ? "four hex colours RRGGBB or RGB separated by commas, picture or auto"
                         : "four hex colours RRGGBB or RGB separated by commas";
    // The text is kept as typed and parsed in Check, because it may be a word, one palette or
    // several.
    command
        .AddOption("--palette", palette,
                   std::string("Color #1 to #4 as hex RRGGBB or RGB") +
                       (pictureIsPalette ? ", or 'picture' for the picture's own colours, or "
                                           "'auto' for four chosen to suit it"
                                         : "") +
                       "; 4\u00b7N colours give N palettes (--palettes)"
                       " (default: FFFFFF,F0F420,5098D0,E09028)",
                   "COLOURS")
        .Accepts(accepted)
        .Excludes({"--palette-file"}, "both give the colours: choose one")
        .Offers(pictureIsPalette ? std::vector<std::string>{"picture", "auto"}
                                 : std::vector<std::string>{})
        .Brief("Color #1 to #4 as hex RGB");
    command
        .AddOption("--palette-file", paletteFile,
                   "take the colours from a GIMP .gpl, JASC .pal, Adobe .act or .hex palette "
                   "file (the first four)",
                   "FILE")
        .File({".gpl", ".pal", ".act", ".hex"})
        .Brief("palette file");
}

// Run after parsing. It settles where the colours come from: the words picture and auto set a
// flag, and other text is tried as one palette and then as several.
std::vector<std::string> GridOptions::Check(tiles::ConversionRequest& request) {
    std::vector<std::string> problems;
    // Where the picture cannot be the palette, these words fall through to the colour parser and
    // are refused as an invalid value.
    if (palette == "picture" && paletteFromPictureAllowed) {
        paletteFromPicture = true;
    } else if (palette == "auto" && paletteFromPictureAllowed) {
        paletteAuto = true;
    } else if (!palette.empty()) {
        // Eight colours show the second try: ParsePalette gives up at the comma after the fourth,
        // ParseColours returns eight, and eight is a multiple of 4 above 4. Six colours fail both
        // and are refused. The upper bound is 1024 colours, which is 256 palettes.
        if (auto parsed = ParsePalette(palette)) {
            request.colors = *parsed;
        } else if (auto several = ParseColours(palette); several && several->size() % 4 == 0 &&
                                                         several->size() > 4 &&
                                                         several->size() <= 4 * 256) {
            paletteColours = *several;
            // The request still gets the first palette, so code that knows one palette has its
            // colours.
            std::copy_n(several->begin(), 4, request.colors.begin());
        } else {
            problems.push_back(m_command->InvalidValue("--palette"));
        }
    }
    // Set before ReadPaletteFile is called, so that the palette file's own warnings already count
    // as errors under --werror.
    SetWarningsAreErrors(werror);

    // The palette file is read last: only a command line that is otherwise good is worth it,
    // and its problems are file problems, not usage problems.
    return problems;
}

// Without --palette-file it leaves colors as they were, so the colours set by Check or the
// defaults stand.
void GridOptions::ReadPaletteFile(tiles::Palette& colors, bool palettesHint) const {
    if (paletteFile.empty()) return;
    try {
        tiles::PaletteFileContents contents = tiles::ReadPaletteFile(paletteFile);
        colors = contents.colors;
        const std::size_t count = contents.all.size();
        // Only whole palettes earn the hint: 16 colours give "--palettes 4", if kMostPalettes
        // allows four, while 10 colours give no hint.
        const std::string hint =
            palettesHint && count % 4 == 0 && count / 4 <= std::size_t(tiles::kMostPalettes)
                ? " (--palettes " + std::to_string(count / 4) + " draws them all)"
                : "";
        for (const std::string& warning : contents.warnings)
            ReportWarning(QuotePath(paletteFile) + ": " + warning + hint);
    } catch (const tiles::LoadError& e) {
        throw Failure(QuotePath(paletteFile) + ": " + e.detail);
    }
}

namespace {

// Compared as text and before any stat, so that standard output redirected to a file is still
// treated as standard output and not as that file.
bool IsStandardOutput(const std::string& path) {
    return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

// A file's identity: device and inode where it exists, else its absolute, normalised name.
struct FileKey {
    bool exists = false;
    bool shared = false;  // a device or a pipe: any number may write it
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
    // Keys that name one file are equivalent.
    bool operator<(const FileKey& o) const {
        // Two hard links to one file are equal here, as they share device and inode. Files that do
        // not exist have neither and are told apart by name. The shared flag takes no part,
        // because CheckOutputNames drops such keys before they are stored or looked up.
        if (exists != o.exists) return exists < o.exists;
        if (!exists) return name < o.name;
        return dev != o.dev ? dev < o.dev : ino < o.ino;
    }
};

// Folders' real names by the names given, for the outputs of one check: a batch names
// hundreds of files in one folder. Empty for a folder that is not there.
using RealFolders = std::map<std::string, std::string>;

FileKey KeyOf(const std::string& given, RealFolders& realFolders) {
    // Through its links, as the output will be written: a dangling link names the file that
    // writing it would make.
    tiles::TargetStatus status;
    try {
        // When the links cannot be followed, the name as given and a plain stat stand in, so that
        // the comparison can go on.
        status = tiles::StatOutputTarget(given);
    } catch (const tiles::FileError&) {
        // refused when the output is staged
        status.target = given;
        status.error = ::stat(given.c_str(), &status.st) == 0 ? 0 : errno;
    }
    const std::string& path = status.target;
    const struct stat& st = status.st;
    FileKey key;
    if (status.error == 0) {
        key.exists = true;
        // /dev/null is such a file: two outputs may both name it without a clash.
        key.shared = S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
        key.dev = st.st_dev;
        key.ino = st.st_ino;
    } else {
        // A file still to be made: its folder's real name and its own, so that "x.dat" and
        // "./x.dat" are one file. A folder that is not there fails when the output is staged.
        const std::string folder = tiles::FolderOf(path);
        // A folder that cannot be resolved keeps its empty entry, so it too is looked up once for
        // each check.
        auto [known, fresh] = realFolders.try_emplace(folder);
        if (fresh)
            if (char* real = ::realpath(folder.c_str(), nullptr)) {
                // realpath allocates the name itself when given no buffer, so it has to be
                // released with free.
                known->second = real;
                std::free(real);
            }
        // With a folder whose real name is /work/out, the file x.dat becomes "/work/out/x.dat"
        // however the folder was spelled. If the folder has no real name, the path itself is the
        // key.
        key.name = known->second.empty() ? path : known->second + "/" + tiles::FileName(path);
    }
    return key;
}

}  // namespace

// Outputs are gathered first, each compared with those before it, and then each input is looked up
// among them. Problems are collected rather than thrown, so that one run reports all the clashes
// it finds here.
std::vector<std::string> CheckOutputNames(const std::vector<std::string>& inputs,
                                          const std::vector<NamedOutput>& outputs) {
    std::vector<std::string> problems;
    std::vector<const NamedOutput*> toStdout;
    // By their files; the outputs of one file in the order given. A batch names hundreds.
    std::multimap<FileKey, const NamedOutput*> files;
    RealFolders realFolders;
    for (const NamedOutput& output : outputs) {
        if (output.path.empty()) continue;
        if (IsStandardOutput(output.path)) {
            toStdout.push_back(&output);
            continue;
        }
        FileKey key = KeyOf(output.path, realFolders);
        if (key.shared) continue;
        // Each earlier output of the same file gets its own line: a third output with one name
        // adds two problems.
        const auto [first, last] = files.equal_range(key);
        for (auto earlier = first; earlier != last; ++earlier)
            problems.push_back(earlier->second->option + " and " + output.option + " both name " +
                               QuotePath(output.path) + ": give each output a file of its own");
        // The key is moved only here, after the search is done with it. The hint puts the new
        // entry behind its equals, which keeps the outputs of one file in the order given.
        files.emplace_hint(last, std::move(key), &output);
    }
    if (toStdout.size() > 1) {
        std::string names;
        // Three options read "-o, --map and --asm"; two are joined by "and" alone.
        for (std::size_t i = 0; i < toStdout.size(); ++i)
            names += (i == 0                     ? ""
                      : i + 1 == toStdout.size() ? " and "
                                                 : ", ") +
                     toStdout[i]->option;
        problems.push_back("at most one output may be standard output: " + names +
                           (toStdout.size() == 2 ? " both" : " all") + " write to it");
    }
    // With no output file there is nothing an input could be, and nothing to ask of its name.
    std::vector<std::string> read = inputs;
    // The noted files are complete only once the option files and sidecars have been read, so this
    // check has to come after that.
    read.insert(read.end(), FilesRead().begin(), FilesRead().end());
    for (const std::string& input : read) {
        if (files.empty()) break;
        if (input.empty() || input == "-") continue;
        const FileKey key = KeyOf(input, realFolders);
        // An input that does not exist has nothing to be overwritten, and a device or pipe is not
        // replaced by writing to it.
        if (!key.exists || key.shared) continue;
        const auto [first, last] = files.equal_range(key);
        for (auto output = first; output != last; ++output)
            problems.push_back(output->second->option + " " + QuotePath(output->second->path) +
                               " is the file being read: choose another name");
    }
    return problems;
}

// Takes exactly four colours and returns nothing for any other count or for a malformed one.
std::optional<tiles::Palette> ParsePalette(const std::string& text) {
    tiles::Palette colors;
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        std::size_t end = text.find(',', start);
        // A comma must follow each of the first three colours and none the fourth: three colours
        // fail at k = 2, five at k = 3.
        if ((k < 3) != (end != std::string::npos)) return std::nullopt;
        std::string item = text.substr(start, end == std::string::npos ? end : end - start);
        if (!item.empty() && item[0] == '#') item.erase(0, 1);
        // Each digit is doubled, so F80 becomes FF8800.
        if (item.size() == 3) item = {item[0], item[0], item[1], item[1], item[2], item[2]};
        // Checked before stoul, which would accept a sign or leading blanks and throws when it
        // finds no number.
        if (item.size() != 6 || item.find_first_not_of("0123456789abcdefABCDEF") != item.npos)
            return std::nullopt;
        const unsigned long rgb = std::stoul(item, nullptr, 16);
        // The arguments are shifted but not masked: for 5098D0 they are 0x50, 0x5098 and 0x5098D0.
        colors[k] = tiles::MakeColor(int(rgb >> 16), int(rgb >> 8), int(rgb));
        // After the last colour end is npos and this wraps to 0, which does no harm as the loop is
        // over.
        start = end + 1;
    }
    return colors;
}

// Takes one colour or more by the same rules as ParsePalette; the caller judges the count. Empty
// text and a comma at the end both leave an empty item, which is refused.
std::optional<std::vector<tiles::Color>> ParseColours(const std::string& text) {
    std::vector<tiles::Color> colours;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(',', start);
        std::string item = text.substr(start, end == std::string::npos ? end : end - start);
        if (!item.empty() && item[0] == '#') item.erase(0, 1);
        if (item.size() == 3) item = {item[0], item[0], item[1], item[1], item[2], item[2]};
        if (item.size() != 6 || item.find_first_not_of("0123456789abcdefABCDEF") != item.npos)
            return std::nullopt;
        const unsigned long rgb = std::stoul(item, nullptr, 16);
        colours.push_back(tiles::MakeColor(int(rgb >> 16), int(rgb >> 8), int(rgb)));
        if (end == std::string::npos) return colours;
        start = end + 1;
    }
}

namespace {

bool HasControl(const std::string& text) {
    // Unsigned, because the bytes of UTF-8 text above 0x7F could be negative as plain char and
    // would then pass for control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

// A value with control characters already gets quotes from QuotePath, so it is not given a second
// pair.
std::string QuoteValue(const std::string& text) {
    return HasControl(text) ? QuotePath(text) : "'" + text + "'";
}

// A path without control characters is returned bare, blanks included. Otherwise it takes the
// shell's $'...' form, which keeps a message on one line, stops the terminal from obeying the
// bytes and can be pasted back into a shell that knows the form.
std::string QuotePath(const std::string& path) {
    if (path.empty()) return "''";
    if (!HasControl(path)) return path;
    std::string quoted = "$'";
    for (unsigned char c : path) {
        switch (c) {
            case '\n':
                quoted += "\\n";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\r':
                quoted += "\\r";
                break;
            // Backslash and quote have a meaning of their own inside $'...', so they are escaped
            // there although they are no control characters.
            case '\\':
                quoted += "\\\\";
                break;
            case '\'':
                quoted += "\\'";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static const char digits[] = "0123456789abcdef";
                    quoted += "\\x";
                    // The high digit comes first: the escape byte 0x1B is written as 1 and then b.
                    quoted += digits[c >> 4];
                    quoted += digits[c & 15];
                } else {
                    quoted += static_cast<char>(c);
                }
        }
    }
    return quoted + "'";
}

namespace {
// While this is true, PrintLine and ReportMessage first return to the start of the line and erase
// it, so that no rest of the progress line is left beside the message.
bool g_progressLineShown = false;
}  // namespace

void SetProgressLineShown(bool shown) {
    g_progressLineShown = shown;
}

namespace {

// write may take only part of the text, so the rest is offered again, as it is after a signal. Any
// other failure, or a write of nothing, ends the loop instead of repeating it forever.
void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

// Written without a stdio buffer, so nothing is left to flush when the run ends.
void PrintToOutput(std::string_view text) {
    WriteAll(STDOUT_FILENO, text);
}

void PrintToError(std::string_view text) {
    WriteAll(STDERR_FILENO, text);
}

// Unlike ReportMessage, it does not put the program's name in front.
void PrintLine(const std::string& text) {
    PrintToError(std::string(g_progressLineShown ? "\r\033[K" : "") + text + "\n");
}

void ReportMessage(const std::string& text) {
    PrintToError(std::string(g_progressLineShown ? "\r\033[K" : "") + kProgram + ": " + text +
                 "\n");
}

namespace {
bool g_warningsAreErrors = false;
// Counts every warning, with or without --werror, and is not reset here; callers compare two
// readings.
std::size_t g_warnings = 0;
}  // namespace

// It returns normally even when warnings are errors: the caller has to ask WarningsFailed and stop
// by itself.
void ReportWarning(const std::string& text) {
    ++g_warnings;
    ReportMessage((g_warningsAreErrors ? "error (--werror): " : "warning: ") + text);
}

void SetWarningsAreErrors(bool on) {
    g_warningsAreErrors = on;
}

bool WarningsAreErrors() {
    return g_warningsAreErrors;
}

std::size_t WarningCount() {
    return g_warnings;
}

// before is a WarningCount taken when the work began. With --werror, a count that went from 2 to 3
// is a failure; an unchanged 2 is not, so earlier warnings are not blamed on this work.
bool WarningsFailed(std::size_t before) {
    return g_warningsAreErrors && g_warnings > before;
}

// True means BMP, false PNG, and empty an extension that is neither. A result that holds false
// still counts as present, so test for a value before reading it. Standard output and names
// without an extension are PNG, and letter case does not matter.
std::optional<bool> WrittenPictureFormat(const std::string& path) {
    if (path == "-") return false;
    const std::string ext = tiles::FileExtension(path);
    if (ext.empty() || strcasecmp(ext.c_str(), ".png") == 0) return false;
    if (strcasecmp(ext.c_str(), ".bmp") == 0) return true;
    return std::nullopt;
}

std::string ErrorText(const std::string& path, const std::string& text, const std::string& reason) {
    return QuotePath(path) + ": " + text + (reason.empty() ? "" : " (" + reason + ")");
}

void ReportError(const std::string& path, const std::string& text, const std::string& reason) {
    ReportMessage(ErrorText(path, text, reason));
}

// Turns the three expected kinds of failure into a message and a status. A Failure brings its own
// status, the other two end as kExitFailure, and exceptions of other types, such as bad_alloc,
// pass on to the caller.
int Reported(const std::function<int()>& body) {
    try {
        return body();
    } catch (const Failure& e) {
        ReportMessage(e.what());
        return e.status;
    } catch (const tiles::LoadError& e) {
        ReportLoadError(e);
    } catch (const tiles::FileError& e) {
        ReportFileError(e);
    }
    return kExitFailure;
}

std::string LoadErrorText(const tiles::LoadError& error) {
    using Cause = tiles::LoadError::Cause;
    std::string text;
    switch (error.cause) {
        case Cause::Missing:
            text = "not found";
            break;
        case Cause::Unreadable:
            text = "cannot be read";
            if (!error.detail.empty()) text += " (" + error.detail + ")";
            break;
        case Cause::Truncated:
            // The decoders' own words for this ("end of stream") say nothing to a user.
            text = "truncated: the file ends before the picture's data";
            break;
        // The engine's text does not name command-line options, so the one that lifts the limit is
        // added here, as it is for the memory budget below.
        case Cause::TooLarge:
            text = error.describe() + "; --max-pixels raises the limit";
            break;
        case Cause::OverMemoryBudget:
            text = error.describe() + "; --max-memory raises it";
            break;
        default:
            text = error.describe();
    }
    return QuotePath(error.path) + ": " + text;
}

std::string GridErrorText(const tiles::GridError& error) {
    return error.describe() + (error.cause == tiles::GridError::Cause::TooLarge
                                   ? "; --max-pixels raises the limit"
                                   : "");
}

// Fewer jobs are suggested only when the memory is shared, since a single job would gain nothing
// from it.
std::string MemoryRefusalText(const tiles::MemoryRefusal& refusal) {
    return refusal.describe() + (refusal.sharedBy > 1
                                     ? " (--max-memory raises it; fewer --jobs give each more)"
                                     : " (--max-memory raises it)");
}

void ReportLoadError(const tiles::LoadError& error) {
    ReportMessage(LoadErrorText(error));
}

namespace {

// What went wrong with a file, in the command line's words.
const char* FileCauseText(tiles::FileError::Cause cause) {
    using Cause = tiles::FileError::Cause;
    // There is no default case, so a compiler can warn about an enumerator that was left out.
    // Generic, and any value outside the list, reaches the last return.
    switch (cause) {
        case Cause::NotFound:
            return "not found";
        case Cause::NoFolder:
            return "its folder does not exist";
        case Cause::AccessDenied:
            return "permission denied";
        case Cause::Folder:
            return "a folder, not a file";
        case Cause::BadPath:
            return "not a usable path";
        case Cause::DiskFull:
            return "the disk is full";
        case Cause::FileSizeLimit:
            return "past the file size limit of this process (ulimit -f)";
        case Cause::SharingViolation:
            return "the file is busy";
        case Cause::TooLarge:
            return "too large";
        case Cause::Changed:
            return "the file changed while it was read";
        case Cause::Generic:
            break;
    }
    return "cannot be used";
}

}  // namespace

// For the path a.dat and a what() of "a.dat: open: Permission denied", the result is "a.dat:
// permission denied (open: Permission denied)".
std::string FileErrorText(const tiles::FileError& error) {
    std::string text = QuotePath(error.path) + ": " + FileCauseText(error.cause);
    // what() is "PATH: what failed: reason"; the path is already in the message.
    std::string detail = error.what();
    // Built from the raw path, because what() holds it unquoted while the message starts with the
    // quoted form.
    const std::string head = error.path + ": ";
    if (detail.compare(0, head.size(), head) == 0) detail.erase(0, head.size());
    if (detail.empty() && error.sysErrno) detail = std::strerror(error.sysErrno);
    // A detail that only repeats the path or the cause is dropped, so that the message does not
    // say the same thing twice.
    if (!detail.empty() && detail != error.path && detail != FileCauseText(error.cause))
        text += " (" + detail + ")";
    return text;
}

void ReportFileError(const tiles::FileError& error) {
    ReportMessage(FileErrorText(error));
}

// Prints all the problems before the single pointer to the help, and returns the status so that
// callers can end with it directly.
int ReportUsage(const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) ReportMessage(problem);
    PrintToError("Run '" + std::string(kProgram) + " help' for usage.\n");
    return kExitUsage;
}

namespace {

// text from column indent on, its words wrapped at 79 columns.
std::string Wrapped(std::string_view text, std::size_t indent) {
    std::string out;
    std::size_t column = indent;
    bool first = true;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == text.npos) break;
        text.remove_prefix(start);
        const std::string_view word = text.substr(0, text.find(' '));
        text.remove_prefix(word.size());
        // At column 70 a word of 8 letters ends at 79 and stays, while one of 9 moves to the next
        // line. A word wider than the space is not broken, as the first word of a line is not
        // tested.
        if (!first && column + 1 + word.size() > 79) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            // Marks the word as the first of its line, so that no blank is put before it and the
            // indent stays exact.
            first = true;
        }
        if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out;
}

}  // namespace

std::string FormatOptions(const Command& command) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::size_t width = 0;
    // A first pass builds the left column, since the widest entry must be known before any row can
    // be padded.
    for (const Option& option : command.Options()) {
        std::string left;
        for (const std::string& s : option.shortNames) left += (left.empty() ? "-" : ", -") + s;
        for (const std::string& l : option.longNames) left += (left.empty() ? "--" : ", --") + l;
        if (option.positional)
            left = option.valueName;
        else if (!option.IsSwitch())
            left += " " + option.valueName;
        width = std::max(width, left.size());
        rows.emplace_back(left, option.description);
    }
    // Descriptions wrap at 79 columns, indented under their column.
    std::string out;
    // width is the largest left size, so the subtraction cannot go below zero and at least two
    // blanks remain. With a width of 20, descriptions start after 24 columns.
    for (const auto& [left, right] : rows)
        out += "  " + left + std::string(width + 2 - left.size(), ' ') +
               Wrapped(right, 2 + width + 2) + "\n";
    return out;
}

std::string FormatHelp(const Command& command, const std::string& usage,
                       const std::string& footer) {
    // The blank lines rely on each part ending with a newline: the option rows do, and a footer
    // has to bring its own to stand clear of the exit statuses.
    return "Usage: " + usage + "\n\n" + command.Description() + "\n\nOptions:\n" +
           FormatOptions(command) + (footer.empty() ? "" : "\n" + footer) +
           "\nExit status: 0 done, 1 a picture or file could not be used, 2 the command line\n"
           "is wrong.\n";
}

}  // namespace cli
