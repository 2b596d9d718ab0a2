// Option files: "@FILE" anywhere on a command line stands for the words of FILE, so that a build
// keeps a picture's settings in a file of their own. The same format is a batch's sidecar.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace cli {

// How deep option files may name other option files.
constexpr int kMaxOptionFileDepth = 16;

// Option files larger than this are refused before they are read.
constexpr std::size_t kMaxOptionFileBytes = 1 << 20;

// The most text that the option files of one command line may expand to, every file counted
// each time it is named: files that name each other many times over are refused long before
// they would fill the memory.
constexpr std::size_t kMaxOptionFileText = 1 << 20;

// The words of an option file, each with its file and line: one option or argument a line, with
// the blanks around it and a CR at its end dropped, and a UTF-8 byte order mark at the start of
// the file skipped; empty lines and lines whose first character is # are skipped. A line that
// starts with - and holds a blank is an option and its value ("--palette 000,555,AAA,FFF").
// "@OTHER" lines are expanded in turn, up to kMaxOptionFileDepth files deep, and every path is
// taken as typed, from the current folder, as on the command line.
// Throws Failure: exit status 1 for a file that cannot be read, 2 for files that name each other
// too deep or too often.
std::vector<Word> ReadOptionFile(const std::string& path);

// Replaces every word "@FILE" (not "@" alone, and none after "--") with FILE's words. A file
// nested too deep, or words past kMaxOptionFileText in all, are refused naming the file and line
// of the "@FILE" that went too far.
std::vector<Word> ExpandOptionFiles(const std::vector<Word>& words);
std::vector<Word> ExpandOptionFiles(const std::vector<std::string>& words);

}  // namespace cli
