#include "cli/documents.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <vector>

#include "cli/options.h"
#include "tiles/picture_formats.h"

namespace cli {

namespace {

constexpr const char* kMadeFrom =
    "# Made from the option declarations (cli/) when corvane-cli is built: edit those, not this.\n";

std::vector<const Command*> Commands(const Program& program) {
    return {&program.generateCommand, &program.decodeCommand};
}

// Every name of an option with its dashes: "-x", "--x-tiles".
std::vector<std::string> NamesOf(const Option& option) {
    std::vector<std::string> names;
    for (const std::string& s : option.shortNames) names.push_back("-" + s);
    for (const std::string& l : option.longNames) names.push_back("--" + l);
    return names;
}

std::string Joined(const std::vector<std::string>& items, const std::string& between) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : between) + item;
    return text;
}

// The words offered for a value: the choices, the words a text suggests, or every number of a
// short range ("1 2 3 4").
std::vector<std::string> Offered(const Option& option) {
    if (option.kind == ValueKind::Number && option.max - option.min < 8) {
        std::vector<std::string> numbers;
        for (std::uint64_t n = option.min; n <= option.max; ++n)
            numbers.push_back(std::to_string(n));
        return numbers;
    }
    if (option.kind == ValueKind::Choice || option.kind == ValueKind::Text) return option.choices;
    return {};
}

// "png|PNG|bmp|BMP": the extensions, without their dots, in both cases.
std::vector<std::string> Patterns(const Option& option) {
    std::vector<std::string> lower, upper;
    for (const std::string& e : option.extensions) {
        std::string word = e.substr(1), big = word;
        for (char& c : big) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        lower.push_back(word);
        upper.push_back(big);
    }
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

const Option* Positional(const Command& command) {
    for (const Option& option : command.Options())
        if (option.positional) return &option;
    return nullptr;
}

// ---- bash

std::string BashFiles(const Option& option) {
    if (option.extensions.empty()) return "_corvane_cli_files \"$cur\"";
    return "_corvane_cli_files \"$cur\" '" + Joined(Patterns(option), "|") + "'";
}

// What bash offers after one of command's options, as "case $prev" arms.
std::string BashValues(const Command& command) {
    std::string arms;
    std::vector<std::string> none;
    for (const Option& option : command.Options()) {
        if (option.positional || option.IsSwitch()) continue;
        const std::string names = Joined(NamesOf(option), "|");
        const std::vector<std::string> words = Offered(option);
        std::string action;
        if (!words.empty())
            action = "_corvane_cli_reply -W \"" + Joined(words, " ") + "\" -- \"$cur\"";
        else if (option.kind == ValueKind::Folder)
            action = "_corvane_cli_reply -d -- \"$cur\"";
        else if (option.kind == ValueKind::File)
            action = BashFiles(option);
        if (action.empty())
            none.push_back(names);
        else
            arms += "                " + names + ") " + action + "; return ;;\n";
    }
    if (!none.empty()) arms += "                " + Joined(none, "|") + ") return ;;\n";
    return arms;
}

std::string BashCommand(const Command& command) {
    std::vector<std::string> names;
    for (const Option& option : command.Options())
        for (const std::string& name : NamesOf(option)) names.push_back(name);
    const Option* positional = Positional(command);
    return "        " + command.Name() + ")\n            case $prev in\n" + BashValues(command) +
           "            esac\n"
           "            if [[ $cur == -* ]]; then\n"
           "                _corvane_cli_reply -W \"" +
           Joined(names, " ") +
           "\" -- \"$cur\"\n"
           "            else\n"
           "                " +
           (positional ? BashFiles(*positional) : std::string("_corvane_cli_files \"$cur\"")) +
           "\n            fi ;;\n";
}

// ---- zsh

std::string ZshEscaped(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
        if (c == '\'') {
            out += "'\\''";
            continue;
        }
        out += c;
    }
    return out;
}

std::string ZshAction(const Option& option) {
    const std::vector<std::string> words = Offered(option);
    if (!words.empty()) return "(" + Joined(words, " ") + ")";
    if (option.kind == ValueKind::Folder) return "_files -/";
    if (option.kind != ValueKind::File) return "";
    if (option.extensions.empty()) return "_files";
    return "_files -g \"*.(" + Joined(Patterns(option), "|") + ")(-.)\"";
}

std::string ZshSpec(const Option& option) {
    std::string lowered = option.valueName;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string brief = "[" + ZshEscaped(std::string(option.brief)) + "]";
    if (option.positional)
        return "'" + std::string(option.values ? "*" : "1") + ":" +
               ZshEscaped(std::string(option.brief)) + ":" + ZshAction(option) + "'";
    std::vector<std::string> names = NamesOf(option);
    const bool alone = option.Named("--help") || option.Named("--version");
    std::string exclusion = alone ? "'(- *)'" : "";
    std::vector<std::string> excluded = names;
    excluded.insert(excluded.end(), option.excludes.begin(), option.excludes.end());
    if (!alone && excluded.size() > 1) exclusion = "'(" + Joined(excluded, " ") + ")'";
    if (!option.IsSwitch())
        for (std::string& name : names) name += name[1] == '-' ? "=" : "+";
    const std::string head = names.size() > 1 ? "{" + Joined(names, ",") + "}" : names.front();
    const std::string value =
        option.IsSwitch() ? "" : ":" + ZshEscaped(lowered) + ":" + ZshAction(option);
    if (names.size() > 1) return exclusion + head + "'" + brief + value + "'";
    return "'" + (exclusion.empty() ? "" : exclusion.substr(1, exclusion.size() - 2)) + head +
           brief + value + "'";
}

std::string Lowered(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string Capitalised(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// ---- fish

std::string FishQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string FishLine(const std::string& condition, const Option& option) {
    std::string line = "complete -c corvane-cli -n \"" + condition + "\"";
    if (option.positional)
        return line + " -F -d " + FishQuoted(Capitalised(std::string(option.brief))) + "\n";
    for (const std::string& s : option.shortNames) line += " -s " + s;
    for (const std::string& l : option.longNames) line += " -l " + l;
    const std::vector<std::string> words = Offered(option);
    if (!option.IsSwitch()) {
        if (!words.empty())
            line += " -x -a \"" + Joined(words, " ") + "\"";
        else if (option.kind == ValueKind::Folder)
            line += " -x -a \"(__fish_complete_directories)\"";
        else if (option.kind == ValueKind::File)
            line += " -r -F";
        else
            line += " -x";
    }
    return line + " -d " + FishQuoted(Capitalised(std::string(option.brief))) + "\n";
}

// ---- the manual page

std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '-' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// ".BR \-x ", " \-\-x\-tiles " \fIN\fP"", as the page writes an option's head.
std::string ManualHead(const Option& option) {
    std::vector<std::string> names;
    for (const std::string& name : NamesOf(option)) names.push_back(Roff(name));
    if (names.size() == 1)
        return option.IsSwitch() ? ".B " + names.front()
                                 : ".BI " + names.front() + " \" " + Roff(option.valueName) + "\"";
    return ".BR " + Joined(names, " \", \" ") +
           (option.IsSwitch() ? "" : " \" \\fI" + Roff(option.valueName) + "\\fP\"");
}

// One template's sections and the entries met in them.
class ManualMaker {
  public:
    explicit ManualMaker(const Program& program) : m_program(program) {}

    // The line as the page has it; an error for a line that names what is not declared.
    std::string Line(std::string_view line) {
        static constexpr std::string_view kSection = ".\\\" options of ";
        static constexpr std::string_view kOption = ".\\\" option ";
        if (line.substr(0, kSection.size()) == kSection) {
            m_section.clear();
            std::string_view names = line.substr(kSection.size());
            while (!names.empty()) {
                const std::string_view name = names.substr(0, names.find(' '));
                if (const Command* command = CommandOf(name))
                    m_section.push_back(command);
                else
                    Fail("no command '" + std::string(name) + "'");
                names.remove_prefix(std::min(names.size(), name.size() + 1));
            }
            return {};
        }
        if (line.substr(0, 4) == ".\\\"#") return {};  // a note on the template itself
        if (line.substr(0, kOption.size()) != kOption) return std::string(line) + "\n";
        const std::string name(line.substr(kOption.size()));
        const Option* head = nullptr;
        for (const Command* command : m_section) {
            const Option* option = command->Find(name);
            if (option == nullptr) {
                Fail(command->Name() + " has no option " + name);
                continue;
            }
            if (!m_seen[command].insert(option).second)
                Fail(name + " of " + command->Name() + " has two entries");
            head = head ? head : option;
        }
        if (m_section.empty()) Fail(name + " is in no section of options");
        return head ? ".TP\n" + ManualHead(*head) + "\n" : std::string();
    }

    // The errors, with every option that has no entry.
    std::string Errors() {
        for (const Command* command : Commands(m_program))
            for (const Option& option : command->Options())
                if (!option.positional && !m_seen[command].count(&option))
                    Fail(option.Name() + " of " + command->Name() + " has no entry");
        return m_errors;
    }

  private:
    const Command* CommandOf(std::string_view name) const {
        for (const Command* command : Commands(m_program))
            if (command->Name() == name) return command;
        return nullptr;
    }
    void Fail(const std::string& error) { m_errors += (m_errors.empty() ? "" : "; ") + error; }

    const Program& m_program;
    std::vector<const Command*> m_section;
    std::map<const Command*, std::set<const Option*>> m_seen;
    std::string m_errors;
};

}  // namespace

std::string ManualPage(const Program& program, std::string_view pageTemplate) {
    ManualMaker maker(program);
    std::string page;
    while (!pageTemplate.empty()) {
        const std::size_t end = pageTemplate.find('\n');
        page += maker.Line(pageTemplate.substr(0, end));
        pageTemplate.remove_prefix(end == std::string_view::npos ? pageTemplate.size() : end + 1);
    }
    std::string error = maker.Errors();
    // The lists of picture formats from their table.
    page = tiles::FillPictureLists(std::move(page));
    if (const std::size_t left = page.find("@PICTURE_"); left != std::string::npos)
        error += (error.empty() ? "" : "; ") + std::string("no list is called ") +
                 page.substr(left, page.find('@', left + 1) + 1 - left);
    if (!error.empty()) throw Failure(error);
    return page;
}

std::string BashCompletion(const Program& program) {
    std::string commands;
    for (const Command* command : Commands(program)) commands += BashCommand(*command);
    std::vector<std::string> top{"generate", "decode", "help"};
    for (const Option& option : program.top.Options())
        for (const std::string& name : NamesOf(option)) top.push_back(name);
    return std::string("# bash completion for corvane-cli\n") + kMadeFrom +
           R"SH(# Candidates are read a line each (mapfile), so that file names with blanks stay whole; the
# "filenames" option quotes them on the command line. "--name=value" is completed as "--name
# value" is, whether or not bash splits the word at "=".

# _corvane_cli_reply WORDS... : COMPREPLY from compgen's lines
_corvane_cli_reply() {
    mapfile -t COMPREPLY < <(compgen "$@")
}

_corvane_cli_files() {  # CUR [EXTENSIONS]: files with one of the extensions, and folders
    local cur=$1 pattern=$2
    if [[ -n $pattern ]]; then
        mapfile -t COMPREPLY < <(compgen -f -X "!*.@($pattern)" -- "$cur"; compgen -d -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_corvane_cli() {
    local cur prev command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # "--order=x" split by bash into "--order", "=", "x", or kept whole.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            generate|decode|help) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    case $command in
        "")
            _corvane_cli_reply -W ")SH" +
           Joined(top, " ") + R"SH(" -- "$cur" ;;
        help)
            _corvane_cli_reply -W "generate decode" -- "$cur" ;;
)SH" + commands +
           R"SH(    esac
}
shopt -s extglob 2>/dev/null
complete -o filenames -F _corvane_cli corvane-cli
)SH";
}

std::string ZshCompletion(const Program& program) {
    std::string text = std::string("#compdef corvane-cli\n# zsh completion for corvane-cli.\n") +
                       kMadeFrom +
                       "# The file is the completion function's body: everything it needs is "
                       "set up on every call,\n# so that it works from the second Tab on as on "
                       "the first. NAME= and N+: the value may\n# follow as the next word or "
                       "after \"=\".\n\nlocal curcontext=$curcontext state line ret=1\n\n"
                       "_arguments -C \\\n";
    for (const Option& option : program.top.Options()) text += "  " + ZshSpec(option) + " \\\n";
    text += "  '1:command:((";
    for (const Command* command : Commands(program))
        text += command->Name() + "\\:\"" + Lowered(command->Description()) + "\" ";
    text += "help\\:\"" + Lowered(program.helpDescription) +
            "\"))' \\\n  '*::argument:->argument' && return 0\ncase $line[1] in\n";
    for (const Command* command : Commands(program)) {
        text += "  " + command->Name() + ")\n    _arguments";
        for (const Option& option : command->Options()) text += " \\\n      " + ZshSpec(option);
        text += " && ret=0\n    ;;\n";
    }
    return text +
           "  help)\n    _arguments '1:command:(generate decode)' && ret=0\n    ;;\nesac\n"
           "return ret\n";
}

std::string FishCompletion(const Program& program) {
    std::string text = std::string("# fish completion for corvane-cli\n") + kMadeFrom +
                       "set -l commands generate decode help\ncomplete -c corvane-cli -f\n";
    const std::string none = "not __fish_seen_subcommand_from $commands";
    for (const Command* command : Commands(program))
        text += "complete -c corvane-cli -n \"" + none + "\" -a " + command->Name() + " -d " +
                FishQuoted(command->Description()) + "\n";
    text += "complete -c corvane-cli -n \"" + none + "\" -a help -d " +
            FishQuoted(program.helpDescription) + "\n";
    for (const Option& option : program.top.Options())
        if (!option.Named("--help")) text += FishLine(none, option);
    text +=
        "complete -c corvane-cli -s h -l help -d 'Show the help'\n"
        "complete -c corvane-cli -n \"__fish_seen_subcommand_from help\" -a \"generate "
        "decode\"\n";
    for (const Command* command : Commands(program)) {
        text += "\n# " + command->Name() + "\n";
        const std::string condition = "__fish_seen_subcommand_from " + command->Name();
        for (const Option& option : command->Options())
            if (!option.Named("--help")) text += FishLine(condition, option);
    }
    return text;
}

}  // namespace cli
