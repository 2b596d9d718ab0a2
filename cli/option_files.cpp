#include "cli/option_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/options.h"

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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = {QuotePath(path) + ": option file cannot be read (" + std::strerror(errno) + ")"};
        return std::nullopt;
    }
    std::vector<std::string> words;
    std::string line;
    bool optionsEnded = false;
    while (std::getline(in, line)) {
        line = Trim(line);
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
    if (in.bad()) {
        error = {QuotePath(path) + ": option file cannot be read (" + std::strerror(errno) + ")"};
        return std::nullopt;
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
