#include "cli/command_line.h"

#include <algorithm>
#include <cctype>

#include "cli/options.h"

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

std::optional<std::uint64_t> WholeNumber(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.size() > 20) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string Option::Name() const {
    if (!longNames.empty()) return "--" + longNames.front();
    if (!shortNames.empty()) return "-" + shortNames.front();
    return valueName;
}

bool Option::Named(std::string_view name) const {
    if (name.substr(0, 2) == "--")
        return std::find(longNames.begin(), longNames.end(), name.substr(2)) != longNames.end();
    return name.size() > 1 && name[0] == '-' &&
           std::find(shortNames.begin(), shortNames.end(), name.substr(1)) != shortNames.end();
}

std::string Option::Accepted() const {
    switch (kind) {
        case ValueKind::Number:
            return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        case ValueKind::Choice: {
            std::string list;
            for (std::size_t k = 0; k < choices.size(); ++k)
                list += (k == 0 ? "" : k + 1 == choices.size() ? " or " : ", ") + choices[k];
            return list;
        }
        case ValueKind::File:
            return accepts.empty() ? "a file name" : std::string(accepts);
        case ValueKind::Folder:
            return "a folder name";
        case ValueKind::Text:
            break;
    }
    return accepts.empty() ? "a value" : std::string(accepts);
}

Option& Option::Number(std::uint64_t lowest, std::uint64_t highest,
                       std::function<void(std::uint64_t)> taken) {
    kind = ValueKind::Number;
    min = lowest;
    max = highest;
    take = std::move(taken);
    return *this;
}

Option& Option::Choices(std::vector<std::string> words, std::function<void(std::uint64_t)> taken,
                        std::vector<std::pair<std::string, std::string>> hidden) {
    kind = ValueKind::Choice;
    choices = std::move(words);
    take = std::move(taken);
    for (auto& [alias, meant] : hidden) {
        aliases.push_back(alias);
        aliasOf.push_back(
            std::size_t(std::find(choices.begin(), choices.end(), meant) - choices.begin()));
    }
    return *this;
}

Option& Option::File(std::vector<std::string> usualExtensions) {
    kind = ValueKind::File;
    extensions = std::move(usualExtensions);
    return *this;
}

Option& Option::Folder() {
    kind = ValueKind::Folder;
    return *this;
}

Option& Option::Accepts(std::string_view what) {
    accepts = what;
    return *this;
}

Option& Option::Label(std::string_view name) {
    label = name;
    return *this;
}

Option& Option::GoesWith(std::vector<std::string_view> names, std::string_view shown,
                         std::string_view why) {
    partners = std::move(names);
    partnersText = shown;
    partnersWhy = why;
    return *this;
}

Option& Option::Offers(std::vector<std::string> words) {
    choices = std::move(words);
    return *this;
}

Option& Option::SwitchWords(std::vector<std::string> words, std::string& chosen) {
    switchWords = std::move(words);
    switchWord = &chosen;
    return *this;
}

Option& Option::Excludes(std::vector<std::string_view> names, std::string_view why) {
    excludes = std::move(names);
    excludesWhy = why;
    return *this;
}

Option& Option::Brief(std::string_view words) {
    brief = words;
    return *this;
}

Command::Command(std::string name, std::string description)
    : m_name(std::move(name)), m_description(std::move(description)) {
    AddSwitch("-h,--help", m_help, "show this help").Brief("show the help");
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

Option& Command::AddOption(std::string_view names, std::string description, std::string valueName) {
    Option& option = Add(names, std::move(description));
    option.value = &option.text;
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
        problems.push_back(m_where + "option " + option.Name() + " is given more than once");
        return;
    }
    *option.value = std::string(value);
    option.valueTyped = true;
    option.where = m_where;
}

void Command::TakeSwitch(Option& option, std::string_view value, bool hasValue,
                         std::vector<std::string>& problems) {
    bool on = true;
    if (hasValue && option.switchWord &&
        std::find(option.switchWords.begin(), option.switchWords.end(), value) !=
            option.switchWords.end()) {
        *option.switchWord = std::string(value);
    } else if (hasValue) {
        const std::string word = Lower(value);
        if (word == "false" || word == "no" || word == "off" || word == "0") {
            on = false;
        } else if (!(word.empty() || word == "true" || word == "yes" || word == "on" ||
                     word == "1")) {
            // A switch with words: "invalid value for --flips: 'z' (--flips, --flips=x or
            // --flips=y)".
            std::string words;
            for (std::size_t k = 0; k < option.switchWords.size(); ++k)
                words += (k + 1 == option.switchWords.size() ? " or " : ", ") + option.Name() +
                         "=" + option.switchWords[k];
            if (words.empty())
                problems.push_back(m_where + "option " + option.Name() +
                                   " is a switch and takes no value");
            else
                problems.push_back(m_where + "invalid value for " + option.Name() + ": " +
                                   QuoteValue(std::string(value)) + " (" + option.Name() + words +
                                   ")");
            return;
        }
    }
    ++option.count;
    option.where = m_where;
    *option.on = on;
}

void Command::TakePositional(std::string_view word) {
    for (Option& option : m_options) {
        if (!option.positional) continue;
        if (option.values != nullptr) {
            ++option.count;
            option.values->emplace_back(word);
            option.places.push_back(m_where);
            return;
        }
        if (option.count == 0) {
            ++option.count;
            *option.value = std::string(word);
            option.where = m_where;
            return;
        }
    }
    Leave(std::string(word));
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
    std::vector<Word> typed;
    typed.reserve(words.size());
    for (std::string_view word : words) typed.push_back({std::string(word), {}});
    return Parse(typed, laterWins);
}

std::vector<std::string> Command::Parse(const std::vector<Word>& words, bool laterWins) {
    m_laterWins = laterWins;
    std::vector<std::string> problems;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) ParseWord(words, i, optionsEnded, problems);
    m_where.clear();
    return problems;
}

void Command::Leave(std::string word) {
    m_leftovers.push_back(std::move(word));
    m_leftoverPlaces.push_back(m_where);
}

// A value option typed without its value takes the next word, whatever it looks like; one whose
// value is optional takes it only when it is no option.
void Command::TakeNextWord(Option& option, const std::vector<Word>& words, std::size_t& i,
                           std::vector<std::string>& problems) {
    const bool another = i + 1 < words.size();
    if (option.valueOptional && !(another && !IsOptionWord(words[i + 1].text))) {
        Take(option, "", problems);
        option.valueTyped = false;
    } else if (another) {
        Take(option, words[++i].text, problems);
    } else {
        problems.push_back(m_where + "option " + option.Name() + " needs a value");
    }
}

void Command::ParseWord(const std::vector<Word>& words, std::size_t& i, bool& optionsEnded,
                        std::vector<std::string>& problems) {
    const std::string_view word = words[i].text;
    m_where = words[i].where;
    if (optionsEnded || !IsOptionWord(word)) {
        TakePositional(word);
    } else if (word == "--") {
        optionsEnded = true;
    } else if (word[1] != '-') {
        ParseShort(words, i, problems);
    } else {
        // --name, --name=value, --name value
        const std::string_view body = word.substr(2);
        const std::size_t equals = body.find('=');
        Option* option = FindLong(body.substr(0, equals));
        if (option == nullptr) {
            Leave(std::string(word));
            const Option* meant = equals == body.npos ? Suggest(word) : nullptr;
            if (meant && !meant->IsSwitch() && !meant->positional && i + 1 < words.size() &&
                !IsOptionWord(words[i + 1].text))
                ++i;  // its value, not a positional
        } else if (option->IsSwitch()) {
            TakeSwitch(*option, equals == body.npos ? "" : body.substr(equals + 1),
                       equals != body.npos, problems);
        } else if (equals != body.npos) {
            Take(*option, body.substr(equals + 1), problems);
        } else {
            TakeNextWord(*option, words, i, problems);
        }
    }
}

// -q, -vq, -x4, -x 4: switches until one takes a value, which is the rest of the word or the next
// word.
void Command::ParseShort(const std::vector<Word>& words, std::size_t& i,
                         std::vector<std::string>& problems) {
    const std::string_view word = words[i].text;
    for (std::size_t k = 1; k < word.size(); ++k) {
        Option* option = FindShort(word[k]);
        if (option == nullptr) {
            Leave("-" + std::string(word.substr(k)));
            return;
        }
        if (option->IsSwitch()) {
            TakeSwitch(*option, "", false, problems);
            continue;
        }
        if (k + 1 < word.size())
            Take(*option, word.substr(k + 1), problems);
        else
            TakeNextWord(*option, words, i, problems);
        return;
    }
}

const Option* Command::Find(std::string_view name) const {
    for (const Option& option : m_options)
        if (option.Named(name)) return &option;
    return nullptr;
}

bool Command::Given(std::string_view name) const {
    const Option* option = Find(name);
    return option != nullptr && option->count > 0;
}

void Command::Forget(std::string_view name) {
    for (Option& option : m_options) {
        if (!option.Named(name)) continue;
        option.count = 0;
        option.valueTyped = false;
        option.where.clear();
        if (option.value) option.value->clear();
        if (option.on) *option.on = false;
    }
}

std::string Command::Where(std::string_view name) const {
    const Option* option = Find(name);
    return option != nullptr ? option->where : std::string();
}

namespace {

std::string BadValue(const Option& option) {
    return "invalid value for " +
           (option.label.empty() ? option.Name() : std::string(option.label)) + ": " +
           QuoteValue(*option.value) + " (" + option.Accepted() + ")";
}

}  // namespace

std::string Command::InvalidValue(std::string_view name) const {
    const Option* option = Find(name);
    return option->where + BadValue(*option);
}

std::string Command::ValueProblem(const Option& option) const {
    const std::string& text = *option.value;
    const std::string bad = BadValue(option);
    if (text.empty() && (option.valueTyped || !option.valueOptional)) return bad;
    if (option.kind == ValueKind::Number) {
        const std::optional<std::uint64_t> n = WholeNumber(text);
        if (!n || *n < option.min || *n > option.max) return bad;
        if (option.take) option.take(*n);
    } else if (option.kind == ValueKind::Choice) {
        auto at = std::find(option.choices.begin(), option.choices.end(), text);
        std::size_t index = std::size_t(at - option.choices.begin());
        if (at == option.choices.end()) {
            auto alias = std::find(option.aliases.begin(), option.aliases.end(), text);
            if (alias == option.aliases.end()) return bad;
            index = option.aliasOf[std::size_t(alias - option.aliases.begin())];
        }
        if (option.take) option.take(index);
    }
    if (!option.partners.empty() &&
        std::none_of(option.partners.begin(), option.partners.end(), [&](std::string_view partner) {
            // a switch turned off (--unique=no) is no
            // partner
            const Option* other = Find(partner);
            return other && other->count > 0 && (!other->IsSwitch() || *other->on);
        }))
        return option.Name() + " goes with " + std::string(option.partnersText) +
               (option.partnersWhy.empty() ? "" : ": " + std::string(option.partnersWhy));
    return {};
}

std::vector<std::string> Command::CheckValues() const {
    std::vector<std::string> problems;
    for (const Option& option : m_options) {
        if (option.count == 0 || option.positional || option.IsSwitch()) continue;
        if (std::string problem = ValueProblem(option); !problem.empty())
            problems.push_back(option.where + problem);
        for (std::string_view other : option.excludes)
            if (Given(other))
                problems.push_back(option.where + option.Name() + " and " + std::string(other) +
                                   " " + std::string(option.excludesWhy));
    }
    return problems;
}

std::vector<std::string> Command::LeftoverProblems() const {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < m_leftovers.size(); ++i) {
        const std::string& arg = m_leftovers[i];
        if (arg.size() > 1 && arg[0] == '-') {
            const std::string meant = Suggestion(arg);
            problems.push_back(m_leftoverPlaces[i] + "unknown option " + QuotePath(arg) +
                               (meant.empty() ? "" : " (did you mean " + meant + "?)"));
        } else {
            problems.push_back(m_leftoverPlaces[i] + "unexpected argument " + QuoteValue(arg));
        }
    }
    return problems;
}

}  // namespace cli
