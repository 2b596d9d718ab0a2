// A command's options, declared once with their help text, and a command line's words sorted
// onto them the way GNU programs take them: "-x 4", "-x4", "--x-tiles 4", "--x-tiles=4",
// switches alone or bundled ("-vq"), "-" a word like any other, and "--" ending the options.
// Values are kept as typed; the commands check them, so that every message is theirs.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One option or positional argument of a command, and what the command line gave it.
struct Option {
    std::vector<std::string> shortNames, longNames;  // without their dashes
    std::string valueName;  // shown after the names in the help ("N"); a positional's name
    std::string description;
    std::string* value = nullptr;                // a value option's value, or a positional's
    std::vector<std::string>* values = nullptr;  // a positional that takes every word left
    bool* on = nullptr;                          // a switch
    bool positional = false;
    bool valueOptional = false;  // takes the next word only when it is no option (--listing)
    int count = 0;               // times given

    bool IsSwitch() const { return on != nullptr; }
    // How messages name it: its first long name ("--x-tiles"), else its short one ("-x"); a
    // positional's own name.
    std::string Name() const;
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
    std::vector<std::string> Parse(const std::vector<std::string_view>& words,
                                   bool laterWins = false);

    // The option an unknown "--name" was most likely meant to be ("--output" for "--ouput"):
    // the only one it starts, or the nearest within two typed letters (one for short names);
    // empty when none is near.
    std::string Suggestion(std::string_view unknown) const;

    const std::string& Name() const { return m_name; }
    const std::string& Description() const { return m_description; }
    const std::deque<Option>& Options() const { return m_options; }
    const std::vector<std::string>& Leftovers() const { return m_leftovers; }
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

    std::string m_name, m_description;
    std::deque<Option> m_options;
    std::vector<std::string> m_leftovers;
    bool m_help = false;
    bool m_laterWins = false;
};

}  // namespace cli
