/*
 * Matches the words of a command line to options declared beforehand and stores what they say
 * through the pointers those options hold. A command is first filled through AddOption, AddSwitch
 * and AddPositional, which share Add for the names; Parse then sorts each word and passes it to
 * Take, TakeSwitch or TakePositional. Nothing is printed or thrown here: misuse comes back as
 * lines of text, and words without a home collect in m_leftovers for the caller to report, with
 * Suggestion to guess what was meant. The bound variables must outlive parsing, since the options
 * keep only their addresses.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>

namespace cli {

namespace {

// "-x", "--order", "-vq": a word an option-value-optional option does not take. "-" alone is a
// value (standard input or output).
bool IsOptionWord(std::string_view word) {
    // A negative number such as "-5" also counts as an option word, so an option whose value is
    // optional leaves it alone.
    return word.size() > 1 && word[0] == '-';
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char matters for bytes above 127: std::tolower is undefined for
    // negative values other than EOF, and a plain char may be negative.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

std::string Option::Name() const {
    if (!longNames.empty()) return "--" + longNames.front();
    if (!shortNames.empty()) return "-" + shortNames.front();
    return valueName;
}

Command::Command(std::string name, std::string description)
    : m_name(std::move(name)), m_description(std::move(description)) {
    // The option stores the address of m_help, so a copied Command would still set the flag of the
    // object it was copied from.
    AddSwitch("-h,--help", m_help, "show this help");
}

Option& Command::Add(std::string_view names, std::string description) {
    Option& option = m_options.emplace_back();
    option.description = std::move(description);
    // For "-x,--x-tiles" the first round cuts at the comma and files "x" as a short name; the
    // second finds no comma, takes the whole rest as "x-tiles" and empties names, which ends the
    // loop. The two-dash test has to come first because a long name also starts with one dash.
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        std::string_view name = names.substr(0, comma);
        if (name.substr(0, 2) == "--")
            option.longNames.emplace_back(name.substr(2));
        else if (name.substr(0, 1) == "-")
            option.shortNames.emplace_back(name.substr(1));
        names = comma == names.npos ? std::string_view{} : names.substr(comma + 1);
    }
    return option;
}

Option& Command::AddOption(std::string_view names, std::string& value, std::string description,
                           std::string valueName) {
    Option& option = Add(names, std::move(description));
    option.value = &value;
    option.valueName = std::move(valueName);
    return option;
}

Option& Command::AddSwitch(std::string_view names, bool& on, std::string description) {
    Option& option = Add(names, std::move(description));
    option.on = &on;
    return option;
}

Option& Command::AddPositional(std::string name, std::string& value, std::string description) {
    // A positional passes no names, so FindLong and FindShort cannot match it and Option::Name
    // falls through to valueName.
    Option& option = Add({}, std::move(description));
    option.positional = true;
    option.value = &value;
    option.valueName = std::move(name);
    return option;
}

Option& Command::AddPositional(std::string name, std::vector<std::string>& values,
                               std::string description) {
    Option& option = Add({}, std::move(description));
    option.positional = true;
    option.values = &values;
    option.valueName = std::move(name);
    return option;
}

Option* Command::FindLong(std::string_view name) {
    for (Option& option : m_options)
        if (std::find(option.longNames.begin(), option.longNames.end(), name) !=
            option.longNames.end())
            return &option;
    return nullptr;
}

Option* Command::FindShort(char name) {
    for (Option& option : m_options)
        for (const std::string& s : option.shortNames)
            if (s.size() == 1 && s[0] == name) return &option;
    return nullptr;
}

void Command::Take(Option& option, std::string_view value, std::vector<std::string>& problems) {
    // A second value would silently win or lose; neither is what the caller meant to say.
    if (option.count++ > 0 && !m_laterWins) {
        problems.push_back("option " + option.Name() + " is given more than once");
        return;
    }
    *option.value = std::string(value);
}

void Command::TakeSwitch(Option& option, std::string_view value, bool hasValue,
                         std::vector<std::string>& problems) {
    // A bare switch means on, and so does "--name=" with nothing after the sign, because the empty
    // word is accepted below.
    bool on = true;
    if (hasValue) {
        const std::string word = Lower(value);
        if (word == "false" || word == "no" || word == "off" || word == "0") {
            on = false;
        } else if (!(word.empty() || word == "true" || word == "yes" || word == "on" ||
                     word == "1")) {
            problems.push_back("option " + option.Name() + " is a switch and takes no value");
            return;
        }
    }
    // Unlike a value, a repeated switch is no problem and the last one decides: "--quiet
    // --quiet=off" ends with false and a count of 2. A non-zero count therefore says that the
    // switch was typed, not that it is on.
    ++option.count;
    *option.on = on;
}

void Command::TakePositional(std::string_view word) {
    // Declaration order decides who gets the word. A vector positional takes each word that
    // reaches it, so a positional declared after one would stay empty.
    for (Option& option : m_options) {
        if (!option.positional) continue;
        if (option.values != nullptr) {
            ++option.count;
            option.values->emplace_back(word);
            return;
        }
        // A single positional is full after one word; the search then goes on to the next one, and
        // a word that finds no room becomes a leftover.
        if (option.count == 0) {
            ++option.count;
            *option.value = std::string(word);
            return;
        }
    }
    m_leftovers.emplace_back(word);
}

namespace {

// Edits (insertions, deletions, changes, swaps of two neighbours) from a to b.
std::size_t Distance(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i letters of a into the first j letters of b. The
    // first row and column are pure insertions and deletions, and the last cell is the answer.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The three candidates are deleting a letter of a, inserting one of b, and changing
            // one, which is free when the letters agree. "ouput" to "output" costs 1, the inserted
            // t.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two crossed neighbours count as one edit instead of two changes, so "ordre" is 1
            // away from "order".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

const Option* Command::Suggest(std::string_view unknown) const {
    if (unknown.substr(0, 2) != "--") return nullptr;
    std::string_view name = unknown.substr(2);
    name = name.substr(0, name.find('='));
    // The length cap keeps the distance tables small however long the typed word is.
    if (name.empty() || name.size() > 64) return nullptr;
    const Option* prefixed = nullptr;
    int prefixes = 0;
    const Option* nearest = nullptr;
    // A short name gets one edit, since two would turn a name of three or four letters into almost
    // any other.
    std::size_t best = name.size() <= 4 ? 1 : 2;
    for (const Option& option : m_options)
        for (const std::string& l : option.longNames) {
            if (l.compare(0, name.size(), name) == 0) {
                // An option with several long names that begin alike counts once, so its aliases
                // do not make the abbreviation ambiguous.
                if (prefixed != &option) ++prefixes;
                prefixed = &option;
            }
            // The first candidate may sit exactly at the limit; later ones must be strictly
            // closer, so a tie goes to the option declared first.
            if (const std::size_t d = Distance(name, l); d <= best && (!nearest || d < best)) {
                nearest = &option;
                best = d;
            }
        }
    // One unambiguous abbreviation beats the nearest spelling. With both --output and --out-dir
    // declared, "--out" starts two names, and the nearest match decides instead.
    if (prefixes == 1) return prefixed;
    return nearest;
}

std::string Command::Suggestion(std::string_view unknown) const {
    const Option* option = Suggest(unknown);
    return option ? option->Name() : std::string();
}

std::vector<std::string> Command::Parse(const std::vector<std::string_view>& words,
                                        bool laterWins) {
    m_laterWins = laterWins;
    std::vector<std::string> problems;
    bool optionsEnded = false;
    // The body may move i past a word it has consumed as a value, so that the loop does not look
    // at that word again.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // A value option typed without its value takes the next word, whatever it looks like;
        // one whose value is optional takes it only when it is no option.
        auto takeNextWord = [&](Option& option) {
            const bool another = i + 1 < words.size();
            if (option.valueOptional)
                Take(option, another && !IsOptionWord(words[i + 1]) ? words[++i] : "", problems);
            else if (another)
                Take(option, words[++i], problems);
            else
                problems.push_back("option " + option.Name() + " needs a value");
        };
        // After "--" this test sends the remaining words to the positionals, a second "--" among
        // them.
        if (optionsEnded || !IsOptionWord(word)) {
            TakePositional(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word[1] == '-') {
            // --name, --name=value, --name value
            const std::string_view body = word.substr(2);
            // Only the first equals sign separates, so a value may contain others: "--name=a=b"
            // gives "a=b".
            const std::size_t equals = body.find('=');
            Option* option = FindLong(body.substr(0, equals));
            if (option == nullptr) {
                m_leftovers.emplace_back(word);
                // With an equals sign the mistyped option already carries its value, so the next
                // word has to stay where it is.
                const Option* meant = equals == body.npos ? Suggest(word) : nullptr;
                if (meant && !meant->IsSwitch() && !meant->positional && i + 1 < words.size() &&
                    !IsOptionWord(words[i + 1]))
                    ++i;  // its value, not a positional
            } else if (option->IsSwitch()) {
                TakeSwitch(*option, equals == body.npos ? "" : body.substr(equals + 1),
                           equals != body.npos, problems);
            } else if (equals != body.npos) {
                // "--name=" counts as given, with an empty value; it does not reach for the next
                // word.
                Take(*option, body.substr(equals + 1), problems);
            } else {
                takeNextWord(*option);
            }
        } else {
            // -q, -vq, -x4, -x 4: switches until one takes a value, which is the rest of the word
            // or the next word.
            for (std::size_t k = 1; k < word.size(); ++k) {
                Option* option = FindShort(word[k]);
                if (option == nullptr) {
                    // The unknown letter and the rest of the bundle are kept together: in "-vZ4"
                    // with no Z declared, v still takes effect and "-Z4" is left over.
                    m_leftovers.push_back("-" + std::string(word.substr(k)));
                    break;
                }
                if (option->IsSwitch()) {
                    TakeSwitch(*option, "", false, problems);
                    continue;
                }
                // Here "-x4" and "-vx4" both give "4". An equals sign is not special after a short
                // name, so "-x=4" gives "=4".
                if (k + 1 < word.size())
                    Take(*option, word.substr(k + 1), problems);
                else
                    takeNextWord(*option);
                break;
            }
        }
    }
    return problems;
}

}  // namespace cli
