#include "cli/option_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/input_checks.h"
#include "cli/options.h"
#include "tiles/read/whole_file.h"

namespace cli {

namespace {

std::string Trim(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

}  // namespace

std::optional<std::vector<std::string>> ReadOptionFile(const std::string& path,
                                                       OptionFileError& error, int depth) {
    if (depth > kMaxOptionFileDepth) {
        error = {"option file " + QuotePath(path) + " is nested more than " +
                     std::to_string(kMaxOptionFileDepth) +
                     " files deep: do the option files name each other?",
                 kExitUsage};
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = {QuotePath(path) + ": option file cannot be read (" + std::strerror(errno) + ")"};
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kMaxOptionFileBytes) {
        error = {QuotePath(path) + ": option file cannot be read (" +
                 (S_ISREG(st.st_mode) ? "over 1 MiB" : "not a file") + ")"};
        return std::nullopt;
    }
    NoteFileRead(path);  // no output may replace it
    // Read whole, not through a stream: iostreams would double the program's size and cost
    // every run their start-up.
    std::vector<std::uint8_t> bytes;
    try {
        bytes = tiles::ReadWholeFile(path, kMaxOptionFileBytes);
    } catch (const tiles::FileError& e) {
        error = {QuotePath(path) + ": option file cannot be read (" +
                 (e.sysErrno != 0 ? std::strerror(e.sysErrno) : "over 1 MiB") + ")"};
        return std::nullopt;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::string> words;
    bool optionsEnded = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string line = Trim(std::string(text.substr(0, end)));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == '#') continue;
        if (!optionsEnded && line.size() > 1 && line[0] == '-') {
            const std::size_t blank = line.find_first_of(" \t");
            if (blank != std::string::npos) {
                words.push_back(line.substr(0, blank));
                words.push_back(Trim(line.substr(blank)));
                continue;
            }
        }
        if (line == "--") optionsEnded = true;
        words.push_back(line);
    }
    return ExpandOptionFiles(words, error, depth);
}

std::optional<std::vector<std::string>> ExpandOptionFiles(const std::vector<std::string>& words,
                                                          OptionFileError& error, int depth) {
    std::vector<std::string> out;
    bool optionsEnded = false;
    for (const std::string& word : words) {
        if (word == "--") optionsEnded = true;
        if (optionsEnded || word.size() < 2 || word[0] != '@') {
            out.push_back(word);
            continue;
        }
        auto inner = ReadOptionFile(word.substr(1), error, depth + 1);
        if (!inner) return std::nullopt;
        out.insert(out.end(), inner->begin(), inner->end());
    }
    return out;
}

}  // namespace cli
