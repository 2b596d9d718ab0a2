// A command's options, each declared once with its value's kind, range or choices, the option
// it goes with, its help and its words for the shells' completion; and a command line's words
// sorted onto them the way GNU programs take them: "-x 4", "-x4", "--x-tiles 4", "--x-tiles=4",
// switches alone or bundled ("-vq"), "-" a word like any other, and "--" ending the options.
// Values are kept as typed, then checked against their declarations (CheckValues), so that the
// command line, option files and sidecars get the same messages.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// What an option's value is: how it is checked, and what the shells offer for it.
enum class ValueKind {
    Text,    // any word but the empty one; the command checks the rest
    Number,  // a whole number from min to max
    Choice,  // one of the declared words
    File,    // a file name
    Folder,  // a folder name
};

// text as a whole number of at most 20 digits that fits 64 bits; nothing for anything else
// ("", "-3", "1e3", "99999999999999999999").
std::optional<std::uint64_t> WholeNumber(std::string_view text);

// A word of a command line and where it was written: "opts.txt:3: " for line 3 of an option
// file, empty for the command line itself. Messages about the word start with it.
struct Word {
    std::string text;
    std::string where;
};

// One option or positional argument of a command, and what the command line gave it.
struct Option {
    std::vector<std::string> shortNames, longNames;  // without their dashes
    std::string valueName;  // shown after the names in the help ("N"); a positional's name
    std::string description;
    std::string* value = nullptr;  // a value option's value, or a positional's
    std::string text;              // the value as typed, for options that keep it themselves
    std::vector<std::string>* values = nullptr;  // a positional that takes every word left
    bool* on = nullptr;                          // a switch
    bool positional = false;
    bool valueOptional = false;       // takes the next word only when it is no option (--listing)
    int count = 0;                    // times given
    bool valueTyped = false;          // a value was typed, even an empty one (--listing '')
    std::string where;                // where it was last given (see Word)
    std::vector<std::string> places;  // a positional that takes every word: where each was

    // The declaration: what the value may be, and what it goes with.
    ValueKind kind = ValueKind::Text;
    std::uint64_t min = 0, max = 0;    // Number
    std::vector<std::string> choices;  // Choice: the words shown, in order
    std::vector<std::string> aliases;  // Choice: words taken too, never shown ("0" for x-then-y)
    // The texts of a declaration are the program's own literals, never copied: a build script
    // starts the program for every picture, and each copy would be paid at every start.
    std::string_view accepts;  // what a Text value may be, for messages ("a C identifier ...")
    std::string_view label;    // the name of value messages when not Name() ("-x")
    std::vector<std::string_view> partners;  // it goes with one of these (names with dashes)
    std::string_view partnersText;           // how its message names them ("--transparent INDEX")
    std::string_view partnersWhy;            // and why, if the message says ("without them ...")
    std::vector<std::string_view> excludes;  // options that cannot go with it
    std::string_view excludesWhy;  // "A and B " + this is the message ("both give the colours")
    std::string_view brief;        // a few words for the shells' completion ("tiles across")
    std::vector<std::string> extensions;  // a File's extensions the shells offer; empty: any
    // Called with the checked value: a Number's value, a Choice's index into choices (an
    // alias gives the index of the choice it stands for).
    std::function<void(std::uint64_t)> take;
    std::vector<std::size_t> aliasOf;  // Choice: the choice each alias stands for
    // A switch that also takes "--name=WORD" for one of these words, kept in *switchWord.
    std::vector<std::string> switchWords;
    std::string* switchWord = nullptr;

    bool IsSwitch() const { return on != nullptr; }
    // How messages name it: its first long name ("--x-tiles"), else its short one ("-x"); a
    // positional's own name.
    std::string Name() const;
    // True when one of its names is name, with its dashes ("-x", "--x-tiles").
    bool Named(std::string_view name) const;
    // What a value must be, as the message of a bad value says it: "a whole number from 1 to
    // 4", "x-then-y or y-then-x", "a file name".
    std::string Accepted() const;

    // Declarations, each returning the option for the next.
    Option& Number(std::uint64_t lowest, std::uint64_t highest,
                   std::function<void(std::uint64_t)> taken = {});
    // words are shown and taken; hidden words (word=CHOICE) are taken as the choice they name.
    Option& Choices(std::vector<std::string> words, std::function<void(std::uint64_t)> taken = {},
                    std::vector<std::pair<std::string, std::string>> hidden = {});
    Option& File(std::vector<std::string> usualExtensions = {});
    Option& Folder();
    Option& Accepts(std::string_view what);
    Option& Label(std::string_view name);
    // It means nothing without one of names: given alone it is a usage error, "NAME goes with
    // SHOWN[: WHY]".
    Option& GoesWith(std::vector<std::string_view> names, std::string_view shown,
                     std::string_view why = {});
    // It cannot go with any of names: both given is a usage error, "NAME and OTHER WHY".
    Option& Excludes(std::vector<std::string_view> names, std::string_view why);
    Option& Brief(std::string_view words);
    // Words the shells offer for a Text value, which takes others too ("picture", "auto").
    Option& Offers(std::vector<std::string> words);
    // A switch given as "--name=WORD" with one of words is on, and chosen gets the word
    // (--flips=x); "--name" alone leaves chosen as it is.
    Option& SwitchWords(std::vector<std::string> words, std::string& chosen);
};

// A command (or the program itself) with its options. Options stay where they are once added,
// so pointers to them stay good for the command's life.
class Command {
  public:
    // Every command has -h and --help.
    Command(std::string name, std::string description);
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // A value option; names like "-x,--x-tiles" or "--order".
    Option& AddOption(std::string_view names, std::string& value, std::string description,
                      std::string valueName);
    // A value option that keeps its value as typed itself, handing the checked value to its
    // take (see Option::Number and Option::Choices).
    Option& AddOption(std::string_view names, std::string description, std::string valueName);
    // An option without a value; "--name=VALUE" takes the words true/false, yes/no, on/off, 1/0.
    Option& AddSwitch(std::string_view names, bool& on, std::string description);
    // The first word that is no option, and with the vector form every one.
    Option& AddPositional(std::string name, std::string& value, std::string description);
    Option& AddPositional(std::string name, std::vector<std::string>& values,
                          std::string description);

    // Sorts the words onto the options. Returns what keeps the words from being read, one line
    // each: a value missing, a switch given one, an option given twice. Unknown options and the
    // words no positional takes are kept, as typed, in Leftovers(). An unknown "--name" that
    // looks like a mistyped value option (see Suggestion) takes the next word that is no option
    // with it, so that a typo does not turn its value into a positional.
    // With laterWins, an option given before (by an earlier Parse) takes the new value.
    // Problems about a word start with where it was written.
    std::vector<std::string> Parse(const std::vector<std::string_view>& words,
                                   bool laterWins = false);
    std::vector<std::string> Parse(const std::vector<Word>& words, bool laterWins = false);

    // What the declarations say of the values given, one line each: an empty value, a number
    // out of range, a word that is none of the choices, an option without the one it goes
    // with. Good values are handed to the options' take. Each line starts with where the option
    // was given.
    std::vector<std::string> CheckValues() const;
    // What no option took, one line each: "unknown option --ouput (did you mean --output?)",
    // "unexpected argument 'x'".
    std::vector<std::string> LeftoverProblems() const;

    // The option of that name, with its dashes ("--order", "-x"); null when there is none.
    const Option* Find(std::string_view name) const;
    // True when the option of that name was given.
    bool Given(std::string_view name) const;
    // Takes back what was given to the option of that name, as if it had not been.
    void Forget(std::string_view name);
    // Where the option of that name was given (see Word): the start of a message about it.
    std::string Where(std::string_view name) const;
    // The message of a bad value of the option of that name, for the checks a command makes
    // itself: "PLACE: invalid value for NAME: 'VALUE' (WHAT IT ACCEPTS)".
    std::string InvalidValue(std::string_view name) const;

    // The option an unknown "--name" was most likely meant to be ("--output" for "--ouput"):
    // the only one it starts, or the nearest within two typed letters (one for short names);
    // empty when none is near.
    std::string Suggestion(std::string_view unknown) const;

    const std::string& Name() const { return m_name; }
    const std::string& Description() const { return m_description; }
    const std::deque<Option>& Options() const { return m_options; }
    const std::vector<std::string>& Leftovers() const { return m_leftovers; }
    // Where each leftover was written, in the same order.
    const std::vector<std::string>& LeftoverPlaces() const { return m_leftoverPlaces; }
    bool HelpAsked() const { return m_help; }

  private:
    Option& Add(std::string_view names, std::string description);
    Option* FindLong(std::string_view name);
    const Option* Suggest(std::string_view unknown) const;
    Option* FindShort(char name);
    // Gives option its value; problems get a line when it already had one.
    void Take(Option& option, std::string_view value, std::vector<std::string>& problems);
    void TakeSwitch(Option& option, std::string_view value, bool hasValue,
                    std::vector<std::string>& problems);
    void TakePositional(std::string_view word);
    void Leave(std::string word);
    // Sorts one word, and the next where it is the value; i is the word's index.
    void ParseWord(const std::vector<Word>& words, std::size_t& i, bool& optionsEnded,
                   std::vector<std::string>& problems);
    void ParseShort(const std::vector<Word>& words, std::size_t& i,
                    std::vector<std::string>& problems);
    void TakeNextWord(Option& option, const std::vector<Word>& words, std::size_t& i,
                      std::vector<std::string>& problems);
    // The problem of one given option's value, if any.
    std::string ValueProblem(const Option& option) const;

    std::string m_name, m_description;
    std::deque<Option> m_options;
    std::vector<std::string> m_leftovers, m_leftoverPlaces;
    std::string m_where;  // where the word being sorted was written
    bool m_help = false;
    bool m_laterWins = false;
};

}  // namespace cli
