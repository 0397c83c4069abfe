// SPDX-License-Identifier: MIT
// morvelin-unpack's command line: one table of its options, from which both
// the parser and the --help text are made.  A new option is one row there
// (and its entry in the manual page, which the tests check it has).
//
// The command line is read as GNU tools read it: short options may be
// bundled (-lq), an option's argument may follow it or be joined to it
// (-d OUT, -dOUT, --directory OUT, --directory=OUT), options and FILEs may
// come in any order, and -- ends the options.  Long options are taken by
// their whole names only.  Each word is acted on as it is read, so the first
// wrong one is the one reported, and a -h or -V before it still answers.
//
// Parsing prints nothing and never exits: it gives the Options to run, a
// request for the help or the version, or the message of a wrong command
// line; main prints and sets the exit status.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "programs/unpack/unpack.hpp"

namespace unpack {

// What the command line asks for.
enum class Request { RUN, HELP, VERSION, WRONG };

struct CommandLine {
    Request request = Request::RUN;
    Options options;    // what to run, for RUN
    std::string error;  // what is wrong, for WRONG, without the program's name
};

// The words after the program's name.
CommandLine parse_command_line(const std::vector<std::string>& words);

// What --help prints.
std::string help_text();

// What an option does when given: sets the mode, sets a flag, stores its
// argument, adds its argument to a list, or asks for the help or the version.
using Effect = std::variant<Mode, bool Options::*, std::string Options::*, std::vector<std::string> Options::*,
                            Request>;

// The two parts of --help that list options.
enum class HelpSection { MODES, OPTIONS };

struct OptionRow {
    char letter;                // its short form, or '\0' for a long form only
    std::string_view name;      // its long form, without the "--"
    std::string_view argument;  // its argument as --help names it; empty when it takes none
    HelpSection section;
    std::string_view help;  // its lines in --help, '\n' between them
    Effect effect;
};

// Every option, in the order --help lists them.
std::span<const OptionRow> option_table();

}  // namespace unpack
