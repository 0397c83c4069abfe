// SPDX-License-Identifier: MIT
// morvelin-unpack: restores the files of CP/M systems where they really
// live, in LBR libraries and ARC archives, many files per run, with list,
// test, standard-output and output-folder modes.  This file reads the
// command line; the run itself is in programs/unpack/unpack.cpp.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/unpack/unpack.hpp"

#ifndef MORVELIN_VERSION
// Used only when the build defines no version. A definition given there must be a string literal
// or other text that can be added to a std::string.
#define MORVELIN_VERSION "unknown"
#endif

namespace {

using namespace unpack;

// Kept by hand, apart from the parser: an option added to parse_options appears here only if its
// line is added too.
constexpr const char HELP_TEXT[] =
    "Usage: morvelin-unpack [OPTION]... FILE...\n"
    "Restore the files of CP/M systems: LBR libraries, ARC and ARK archives, and\n"
    "CP/M LZH, squeezed and crunched files, alone or inside those.  Each FILE\n"
    "(- for standard input) is recognised by its content.\n"
    "\n"
    "Modes (extracting into the output folder is the default):\n"
    "  -l, --list         list the entries, restoring them to show their sizes\n"
    "  -t, --test         check every CRC and restore every entry, writing nothing\n"
    "  -c, --stdout       write the selected entries' bytes to standard output\n"
    "      --json         with -l or -t: one JSON object per entry per line\n"
    "\n"
    "Options:\n"
    "  -d, --directory=DIR  write into DIR (created when missing; default: .)\n"
    "  -S, --subfolders     put each FILE's entries in a folder of its own, named\n"
    "                       as the FILE, in the output folder\n"
    "  -f, --force          replace existing files\n"
    "  -n, --no-clobber     keep existing files, silently\n"
    "  -m, --match=GLOB     only entries whose member or restored name matches\n"
    "                       (any case; may be repeated)\n"
    "  -k, --keep           write compressed members as stored instead of restoring them\n"
    "  -L, --lower          lower-case the names of the files created\n"
    "  -r, --recursive      go through folders among the FILEs, taking the files of\n"
    "                       known kinds found there\n"
    "      --no-recursion   write libraries and archives found inside as files\n"
    "                       instead of opening them\n"
    "  -q, --quiet          print failures only\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when everything was restored and verified, 1 when anything\n"
    "failed, 2 for a wrong command line.\n";

// ---------------------------------------------------------------------------
// The command line, as GNU tools read it: short options may be bundled
// (-lq), an option's argument may follow it or be joined to it (-dOUT,
// --directory=OUT), and -- ends the options.

[[noreturn]] void usage_error(const std::string& message) {
    // Callers count on this not returning. After a missing argument, for example, argument_of
    // would go on to build a string from the null pointer at argv[argc].
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM, message.c_str(), PROGRAM);
    std::exit(EXIT_USAGE);
}

[[noreturn]] void print_and_exit(const char* text) {
    std::fputs(text, stdout);
    // The flush is what shows a failed write, such as to a full disk, while the exit status can
    // still tell of it.
    std::exit(std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FAILED);
}

void set_mode(Options& options, Mode mode, Mode& seen) {
    // EXTRACT in seen stands for no mode chosen yet. Giving the same mode twice is accepted, so -l
    // -l passes while -l -t stops the run.
    if (seen != Mode::EXTRACT && seen != mode) usage_error("only one of -l, -t and -c may be given");
    options.mode = seen = mode;
}

// Takes the words from left to right, with options and inputs in any order. The first wrong word
// ends the run, and so does the first request for help or version, so -h before an unknown option
// still prints the help. Whatever depends on several options together is checked after the last
// word.
Options parse_options(int argc, char** argv) {
    Options options;
    Mode seen = Mode::EXTRACT;
    bool json = false;
    // An option's argument: joined to it (given, even if empty), or the next word.
    auto argument_of = [&](int& i, const std::string& option, const std::string& joined, bool given) -> std::string {
        if (given) return joined;
        if (i + 1 >= argc) usage_error("option '" + option + "' needs an argument");
        // i is the caller's loop index, so advancing it keeps the word from being read again as an
        // option or input. The word is taken whatever it looks like: -d -l names a folder called
        // -l.
        return argv[++i];
    };
    static const std::string VERSION_TEXT = std::string(PROGRAM) + " " + MORVELIN_VERSION + "\n";
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        // Tested before the long options, which would otherwise see an option with an empty name.
        // The index is moved past the word, so that the loop after this one starts at the first
        // input.
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.rfind("--", 0) == 0) {
            std::string name = arg.substr(2), value;
            bool has_value = false;
            // Split at the first equals sign only: --match=A=B gives the name match and the value
            // A=B.
            if (std::size_t eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                has_value = true;
            }
            // For options that only switch something on; a joined value is refused before the
            // target is touched.
            auto flag = [&](bool& target) {
                if (has_value) usage_error("option '--" + name + "' takes no argument");
                target = true;
            };
            // Names are compared whole, so a shortened form such as --dir is not recognised.
            if (name == "help") print_and_exit(HELP_TEXT);
            else if (name == "version") print_and_exit(VERSION_TEXT.c_str());
            else if (name == "list") set_mode(options, Mode::LIST, seen);
            else if (name == "test") set_mode(options, Mode::TEST, seen);
            else if (name == "stdout") set_mode(options, Mode::TO_STDOUT, seen);
            else if (name == "json") flag(json);
            else if (name == "force") flag(options.force);
            else if (name == "keep") flag(options.keep);
            else if (name == "lower") flag(options.lower);
            else if (name == "quiet") flag(options.quiet);
            else if (name == "no-clobber") flag(options.no_clobber);
            else if (name == "recursive") flag(options.recursive);
            else if (name == "subfolders") flag(options.subfolders);
            else if (name == "no-recursion") flag(options.no_recursion);
            else if (name == "directory") options.directory = argument_of(i, "--directory", value, has_value);
            else if (name == "match") options.patterns.push_back(argument_of(i, "--match", value, has_value));
            else usage_error("unrecognized option '" + arg + "'");
            // Catches what flag has not: the mode options, where set_mode knows nothing of a
            // value, as in --list=x.
            if (has_value && name != "directory" && name != "match") usage_error("option '--" + name + "' takes no argument");
            continue;
        }
        // A lone dash is too short to be an option and lands among the inputs, where it means
        // standard input.
        if (arg.size() < 2 || arg[0] != '-') {
            options.inputs.push_back(arg);
            continue;
        }
        for (std::size_t k = 1; k < arg.size(); ++k) {
            char c = arg[k];
            std::string rest = arg.substr(k + 1);
            // Inside this switch, continue goes on to the next letter of the word, while break
            // leaves the switch and meets the break below it, which ends the word. So -lqdOUT sets
            // list and quiet, then d takes OUT. A new option without an argument must end in
            // continue, or the letters after it are dropped.
            switch (c) {
                // Nothing falls through to the next case, as print_and_exit does not return.
                case 'h': print_and_exit(HELP_TEXT);
                case 'V': print_and_exit(VERSION_TEXT.c_str());
                case 'l': set_mode(options, Mode::LIST, seen); continue;
                case 't': set_mode(options, Mode::TEST, seen); continue;
                case 'c': set_mode(options, Mode::TO_STDOUT, seen); continue;
                case 'f': options.force = true; continue;
                case 'k': options.keep = true; continue;
                case 'L': options.lower = true; continue;
                case 'q': options.quiet = true; continue;
                case 'n': options.no_clobber = true; continue;
                case 'r': options.recursive = true; continue;
                case 'S': options.subfolders = true; continue;
                // With nothing left in the word, as in -d OUT, the next word is the argument.
                case 'd': options.directory = argument_of(i, "-d", rest, !rest.empty()); break;
                case 'm': options.patterns.push_back(argument_of(i, "-m", rest, !rest.empty())); break;
                default: usage_error(std::string("invalid option -- '") + c + "'");
            }
            break;  // the option's argument took the rest of this word
        }
    }
    // Has work only after a double dash, and then takes words with a leading dash as inputs too;
    // otherwise i has already reached argc.
    for (; i < argc; ++i) options.inputs.push_back(argv[i]);
    if (options.inputs.empty()) usage_error("no FILE given");
    if (options.force && options.no_clobber) usage_error("-f and -n exclude each other");
    // Left until every word is read, so --json -l is as good as -l --json.
    if (json && options.mode != Mode::LIST && options.mode != Mode::TEST) usage_error("--json goes with -l or -t");
    options.json = json;
    return options;
}

}  // namespace

// A wrong command line never gets as far as run: parse_options has by then left the program with
// EXIT_USAGE.
int main(int argc, char** argv) { return unpack::run(parse_options(argc, argv)); }
