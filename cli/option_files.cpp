/*
 * Expands "@FILE" words depth first into one flat list, in which each word from a file carries its
 * file and line for later messages. An Expansion does the walk: it reads a file through ReadText
 * and WordsOf the first time it is named and takes it from its cache afterwards. Two bounds end
 * files that name each other, one on the depth and one on the text given out. Files that are read
 * are also noted, so that the later check of the output names knows them.
 */
#include "cli/option_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

#include "cli/input_checks.h"
#include "cli/options.h"
#include "tiles/read/whole_file.h"

namespace cli {

namespace {

// Text of nothing but blanks gives an empty string, which WordsOf skips as an empty line.
std::string Trim(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    return std::string(text.substr(start, text.find_last_not_of(" \t\r") - start + 1));
}

// The bytes of an option file.
std::string ReadText(const std::string& path) {
    // It throws on every call; the string return type is there so that "return refuse(...)" fits a
    // function that returns text.
    auto refuse = [&](const std::string& reason) -> std::string {
        throw Failure(QuotePath(path) + ": option file cannot be read (" + reason + ")");
    };
    struct stat st {};
    // Asked before the file is opened: opening a pipe could wait for a writer without end, and a
    // file that is too large is refused unread.
    if (::stat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse("not a file");
    if (std::uint64_t(st.st_size) > kMaxOptionFileBytes) return refuse("over 1 MiB");
    NoteFileRead(path);  // no output may replace it
    // Read whole, not through a stream: iostreams would double the program's size and cost
    // every run their start-up.
    try {
        const std::vector<std::uint8_t> bytes = tiles::ReadWholeFile(path, kMaxOptionFileBytes);
        return std::string(bytes.begin(), bytes.end());
    } catch (const tiles::FileError& e) {
        // An error without an errno is reported as the size limit, which a file can still pass by
        // growing after the stat above.
        return refuse(e.sysErrno != 0 ? std::strerror(e.sysErrno) : "over 1 MiB");
    }
}

// The words of one file, not expanded, each with its place.
std::vector<Word> WordsOf(const std::string& path, std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Word> words;
    bool optionsEnded = false;
    // Skipped lines are counted too, so that the number in a message is the line an editor shows.
    for (std::size_t line = 1; !text.empty(); ++line) {
        const std::size_t end = text.find('\n');
        const std::string word = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (word.empty() || word[0] == '#') continue;
        const std::string where = QuotePath(path) + ":" + std::to_string(line) + ": ";
        const std::size_t blank = word.find_first_of(" \t");
        // "-x 20" becomes "-x" and "20", both with the same place. A line such as "my picture.png"
        // stays one word, and so does "-my picture.png" after a "--" line.
        if (!optionsEnded && word.size() > 1 && word[0] == '-' && blank != std::string::npos) {
            words.push_back({word.substr(0, blank), where});
            words.push_back({Trim(std::string_view(word).substr(blank)), where});
            continue;
        }
        if (word == "--") optionsEnded = true;
        words.push_back({word, where});
    }
    return words;
}

// One expansion: the files read so far (a file named a thousand times is read once), and the
// text given out.
class Expansion {
  public:
    // Each list of words has its own optionsEnded, so a "--" inside a file holds for the rest of
    // that file's words. m_text is shared by the whole recursion.
    void Expand(const std::vector<Word>& words, int depth, std::vector<Word>& out) {
        bool optionsEnded = false;
        for (const Word& word : words) {
            if (word.text == "--") optionsEnded = true;
            if (optionsEnded || word.text.size() < 2 || word.text[0] != '@') {
                // The command line's own words are the system's to bound.
                if (!word.where.empty()) m_text += word.text.size() + 1;
                // The extra one a word makes tiny words count as well: of one-letter words, 524288
                // fit.
                if (m_text > kMaxOptionFileText) Refuse(word, TooMuchText());
                out.push_back(word);
                continue;
            }
            const std::string path = word.text.substr(1);
            // The command line is depth 0, so a file that names itself is expanded 16 times, one
            // inside the other, and then refused.
            if (depth >= kMaxOptionFileDepth)
                Refuse(word, "option file " + QuotePath(path) + " is nested more than " +
                                 std::to_string(kMaxOptionFileDepth) +
                                 " files deep: do the option files name each other?");
            Expand(Read(path), depth + 1, out);
        }
    }

  private:
    static std::string TooMuchText() {
        return "the option files expand to more than " + std::to_string(kMaxOptionFileText >> 20) +
               " MiB of text: do they name each other over and over?";
    }
    [[noreturn]] static void Refuse(const Word& word, const std::string& message) {
        throw Failure(word.where + message, kExitUsage);
    }
    // The reference stays valid while the recursion adds more files, because a std::map does not
    // move its elements; a container that does would break Expand's loop.
    const std::vector<Word>& Read(const std::string& path) {
        if (auto known = m_files.find(path); known != m_files.end()) return known->second;
        return m_files.emplace(path, WordsOf(path, ReadText(path))).first->second;
    }

    std::map<std::string, std::vector<Word>> m_files;
    std::size_t m_text = 0;
};

}  // namespace

// Going through one "@" word makes the file itself count as the first level of nesting.
std::vector<Word> ReadOptionFile(const std::string& path) {
    return ExpandOptionFiles(std::vector<Word>{{"@" + path, {}}});
}

std::vector<Word> ExpandOptionFiles(const std::vector<Word>& words) {
    std::vector<Word> out;
    // A new Expansion for each call: the cache and the text count start empty.
    Expansion().Expand(words, 0, out);
    return out;
}

std::vector<Word> ExpandOptionFiles(const std::vector<std::string>& words) {
    std::vector<Word> typed;
    typed.reserve(words.size());
    for (const std::string& word : words) typed.push_back({word, {}});
    return ExpandOptionFiles(typed);
}

}  // namespace cli
