// SPDX-License-Identifier: MIT
// morvelin-unpack's options, and the parser and help text made from them
// (see options.hpp).
#include "programs/unpack/options.hpp"

#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>

namespace unpack {

namespace {

// Every option, in the order --help lists each section's; a help line of
// more than one line breaks where the text was laid out to fit 80 columns.
constexpr OptionRow OPTION_TABLE[] = {
    {'l', "list", "", HelpSection::MODES, "list the entries, restoring them to show their sizes", Mode::LIST},
    {'t', "test", "", HelpSection::MODES, "check every CRC and restore every entry, writing nothing", Mode::TEST},
    {'c', "stdout", "", HelpSection::MODES, "write the selected entries' bytes to standard output", Mode::TO_STDOUT},
    {'\0', "json", "", HelpSection::MODES, "with -l or -t: one JSON object per entry per line", &Options::json},
    {'d', "directory", "DIR", HelpSection::OPTIONS, "write into DIR (created when missing; default: .)",
     &Options::directory},
    {'S', "subfolders", "", HelpSection::OPTIONS,
     "put each FILE's entries in a folder of its own, named\n"
     "as the FILE, in the output folder",
     &Options::subfolders},
    {'f', "force", "", HelpSection::OPTIONS, "replace existing files", &Options::force},
    {'n', "no-clobber", "", HelpSection::OPTIONS, "keep existing files, silently", &Options::no_clobber},
    {'m', "match", "GLOB", HelpSection::OPTIONS,
     "only entries whose member or restored name matches\n"
     "(any case; may be repeated)",
     &Options::patterns},
    {'k', "keep", "", HelpSection::OPTIONS, "write compressed members as stored instead of restoring them",
     &Options::keep},
    {'a', "text", "", HelpSection::OPTIONS,
     "write entries that are text cut at CP/M's end-of-file\n"
     "byte (0x1A), with CR LF as LF",
     &Options::text},
    {'L', "lower", "", HelpSection::OPTIONS, "lower-case the names of the files created", &Options::lower},
    {'r', "recursive", "", HelpSection::OPTIONS,
     "go through folders among the FILEs, taking the files of\n"
     "known kinds found there",
     &Options::recursive},
    {'\0', "no-recursion", "", HelpSection::OPTIONS,
     "write libraries and archives found inside as files\n"
     "instead of opening them",
     &Options::no_recursion},
    {'q', "quiet", "", HelpSection::OPTIONS, "print failures only", &Options::quiet},
    {'h', "help", "", HelpSection::OPTIONS, "show this help and exit", Request::HELP},
    {'V', "version", "", HelpSection::OPTIONS, "show the version and exit", Request::VERSION},
};

// The table's own rules.

constexpr bool forms_are_distinct() {
    for (std::size_t a = 0; a < std::size(OPTION_TABLE); ++a)
        for (std::size_t b = a + 1; b < std::size(OPTION_TABLE); ++b) {
            const OptionRow &first = OPTION_TABLE[a], &second = OPTION_TABLE[b];
            if (first.name == second.name || (first.letter != '\0' && first.letter == second.letter)) return false;
        }
    return true;
}
static_assert(forms_are_distinct(), "two options share a letter or a name");

// A row names an argument exactly when its effect keeps one.
constexpr bool arguments_match_effects() {
    for (const OptionRow& row : OPTION_TABLE) {
        const bool keeps_argument = std::holds_alternative<std::string Options::*>(row.effect) ||
                                    std::holds_alternative<std::vector<std::string> Options::*>(row.effect);
        if (row.argument.empty() == keeps_argument) return false;
    }
    return true;
}
static_assert(arguments_match_effects(), "an option's argument is named in --help but not kept, or kept unnamed");

// ---------------------------------------------------------------------------
// The help text: each section's rows as "  -x, --name=ARG" padded to the
// section's column, then the row's help, its further lines indented to the
// same column.

constexpr std::string_view HELP_HEAD =
    "Usage: morvelin-unpack [OPTION]... FILE...\n"
    "Restore the files of CP/M systems: LBR libraries, ARC and ARK archives, and\n"
    "CP/M LZH, squeezed and crunched files, alone or inside those.  Each FILE\n"
    "(- for standard input) is recognised by its content.\n";

constexpr std::string_view HELP_TAIL =
    "Exit status: 0 when everything was restored and verified, 1 when anything\n"
    "failed, 2 for a wrong command line.\n";

struct SectionLayout {
    HelpSection section;
    std::string_view title;
    std::size_t column;  // where each option's help starts
};

constexpr SectionLayout HELP_SECTIONS[] = {
    {HelpSection::MODES, "Modes (extracting into the output folder is the default):", 21},
    {HelpSection::OPTIONS, "Options:", 23},
};

// The width of "  -x, --name=ARG" in --help; the section's column leaves
// two spaces at least after it.
constexpr std::size_t forms_width(const OptionRow& row) {
    return 2 + 4 + 2 + row.name.size() + (row.argument.empty() ? 0 : 1 + row.argument.size());
}

constexpr bool every_row_fits_its_column() {
    for (const OptionRow& row : OPTION_TABLE)
        for (const SectionLayout& layout : HELP_SECTIONS)
            if (layout.section == row.section && forms_width(row) + 2 > layout.column) return false;
    return true;
}
static_assert(every_row_fits_its_column(), "an option's forms run into its help: widen its section's column");

void append_row(std::string& text, const OptionRow& row, std::size_t column) {
    const std::size_t start = text.size();
    text += "  ";
    text += row.letter != '\0' ? std::string{'-', row.letter, ',', ' '} : std::string(4, ' ');
    text += "--";
    text += row.name;
    if (!row.argument.empty()) {
        text += '=';
        text += row.argument;
    }
    text.append(column - (text.size() - start), ' ');
    for (char c : row.help) {
        text += c;
        if (c == '\n') text.append(column, ' ');
    }
    text += '\n';
}

// ---------------------------------------------------------------------------
// The parser.

CommandLine wrong(std::string message) {
    return {Request::WRONG, {}, std::move(message)};
}

const OptionRow* by_name(std::string_view name) {
    for (const OptionRow& row : OPTION_TABLE)
        if (row.name == name) return &row;
    return nullptr;
}

const OptionRow* by_letter(char letter) {
    for (const OptionRow& row : OPTION_TABLE)
        if (row.letter != '\0' && row.letter == letter) return &row;
    return nullptr;
}

template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;  // clang 14 deduces no aggregate's arguments without it

// Does what the option does; gives the end of parsing when that is what it
// asks for, or a mode after another.
std::optional<CommandLine> apply(const OptionRow& row, const std::string& argument, Options& options) {
    return std::visit(
        Overloaded{
            [&](Mode mode) -> std::optional<CommandLine> {
                if (options.mode != Mode::EXTRACT && options.mode != mode)
                    return wrong("only one of -l, -t and -c may be given");
                options.mode = mode;
                return std::nullopt;
            },
            [&](bool Options::*flag) -> std::optional<CommandLine> {
                options.*flag = true;
                return std::nullopt;
            },
            [&](std::string Options::*field) -> std::optional<CommandLine> {
                options.*field = argument;
                return std::nullopt;
            },
            [&](std::vector<std::string> Options::*list) -> std::optional<CommandLine> {
                (options.*list).push_back(argument);
                return std::nullopt;
            },
            [&](Request request) -> std::optional<CommandLine> { return CommandLine{request, {}, {}}; },
        },
        row.effect);
}

// The words of one command line, read from the first; `at_` is the word
// being read, and an option that takes the next word as its argument moves
// it on.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& words) : words_(words) {}

    CommandLine parse() {
        for (; at_ < words_.size(); ++at_) {
            const std::string& word = words_[at_];
            if (word == "--") {
                inputs_after(at_ + 1);
                break;
            }
            std::optional<CommandLine> stop;
            if (word.starts_with("--")) stop = long_option(word);
            else if (word.size() < 2 || word[0] != '-') options_.inputs.push_back(word);
            else stop = short_options(word);
            if (stop) return std::move(*stop);
        }
        if (options_.inputs.empty()) return wrong("no FILE given");
        if (options_.force && options_.no_clobber) return wrong("-f and -n exclude each other");
        if (options_.json && options_.mode != Mode::LIST && options_.mode != Mode::TEST)
            return wrong("--json goes with -l or -t");
        return {Request::RUN, std::move(options_), {}};
    }

private:
    void inputs_after(std::size_t first) {
        options_.inputs.insert(options_.inputs.end(), words_.begin() + static_cast<std::ptrdiff_t>(first),
                               words_.end());
    }

    // An option's argument that is not joined to it: the next word, whatever it is.
    std::optional<std::string> next_word() {
        if (at_ + 1 >= words_.size()) return std::nullopt;
        return words_[++at_];
    }

    // --name, --name=value, or --name followed by its argument.
    std::optional<CommandLine> long_option(const std::string& word) {
        std::string_view name = std::string_view(word).substr(2);
        std::optional<std::string> joined;
        if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
            joined = std::string(name.substr(equals + 1));
            name = name.substr(0, equals);
        }
        const OptionRow* row = by_name(name);
        if (row == nullptr) return wrong("unrecognized option '" + word + "'");
        std::optional<std::string> argument = joined;
        if (!row->argument.empty() && !argument) argument = next_word();
        if (!row->argument.empty() && !argument) return wrong("option '--" + std::string(name) + "' needs an argument");
        if (std::optional<CommandLine> stop = apply(*row, argument.value_or(""), options_)) return stop;
        // Checked once the option has done its part, so that --help=x still
        // shows the help and a second mode is reported as such.
        if (row->argument.empty() && joined) return wrong("option '--" + std::string(name) + "' takes no argument");
        return std::nullopt;
    }

    // -abc: each letter an option, until one that takes an argument, which
    // takes the rest of the word or, when nothing is left, the next word.
    std::optional<CommandLine> short_options(const std::string& word) {
        for (std::size_t k = 1; k < word.size(); ++k) {
            const OptionRow* row = by_letter(word[k]);
            if (row == nullptr) return wrong(std::string("invalid option -- '") + word[k] + "'");
            if (row->argument.empty()) {
                if (std::optional<CommandLine> stop = apply(*row, "", options_)) return stop;
                continue;
            }
            std::optional<std::string> argument =
                k + 1 < word.size() ? std::optional<std::string>(word.substr(k + 1)) : next_word();
            if (!argument) return wrong(std::string("option '-") + row->letter + "' needs an argument");
            return apply(*row, *argument, options_);
        }
        return std::nullopt;
    }

    const std::vector<std::string>& words_;
    std::size_t at_ = 0;
    Options options_;
};

}  // namespace

std::span<const OptionRow> option_table() {
    return OPTION_TABLE;
}

std::string help_text() {
    std::string text(HELP_HEAD);
    for (const SectionLayout& layout : HELP_SECTIONS) {
        text += '\n';
        text += layout.title;
        text += '\n';
        for (const OptionRow& row : OPTION_TABLE)
            if (row.section == layout.section) append_row(text, row, layout.column);
    }
    text += '\n';
    text += HELP_TAIL;
    return text;
}

CommandLine parse_command_line(const std::vector<std::string>& words) {
    return Parser(words).parse();
}

}  // namespace unpack
