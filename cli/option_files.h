// Option files: "@FILE" anywhere on a command line stands for the words of FILE, so that a build
// keeps a picture's settings in a file of their own. The same format is a batch's sidecar.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// How deep option files may name other option files.
constexpr int kMaxOptionFileDepth = 4;

// Option files larger than this are refused before they are read.
constexpr std::size_t kMaxOptionFileBytes = 1 << 20;

// What went wrong with an option file: the message, and the exit status it calls for (1 a file
// that cannot be read, 2 files that name each other too deep).
struct OptionFileError {
    std::string message;
    int status = 1;
};

// The words of an option file: one option or argument a line, with the blanks around it and a
// CR at its end dropped; empty lines and lines whose first character is # are skipped. A line
// that starts with - and holds a blank is an option and its value ("--palette 000,555,AAA,FFF").
// "@OTHER" lines are expanded in turn, up to kMaxOptionFileDepth files deep, and every path is
// taken as typed, from the current folder, as on the command line.
std::optional<std::vector<std::string>> ReadOptionFile(const std::string& path,
                                                       OptionFileError& error, int depth = 1);

// Replaces every word "@FILE" (not "@" alone, and none after "--") with FILE's words.
std::optional<std::vector<std::string>> ExpandOptionFiles(const std::vector<std::string>& words,
                                                          OptionFileError& error, int depth = 0);

}  // namespace cli
