// SPDX-License-Identifier: MIT
// morvelin-unpack's command line: what each command line gives (the Options
// to run, the help, the version, or the message of a wrong one), the help
// text made from the table, and the manual page naming every option the
// table has.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "programs/unpack/options.hpp"

namespace {

using unpack::CommandLine;
using unpack::Options;
using unpack::Request;

// The Options in a line: the mode, the flags set, then the arguments.
std::string describe(const Options& o) {
    const char* const modes[] = {"extract", "list", "test", "stdout"};
    std::string text = modes[static_cast<int>(o.mode)];
    const std::pair<bool, const char*> flags[] = {
        {o.json, "json"},           {o.force, "force"},         {o.keep, "keep"},
        {o.lower, "lower"},         {o.quiet, "quiet"},         {o.no_clobber, "no-clobber"},
        {o.recursive, "recursive"}, {o.subfolders, "subfolders"}, {o.no_recursion, "no-recursion"},
    };
    for (const auto& [set, name] : flags)
        if (set) text += std::string(" ") + name;
    if (!o.directory.empty()) text += " dir=" + o.directory;
    for (const std::string& pattern : o.patterns) text += " match=" + pattern;
    for (const std::string& input : o.inputs) text += " in=" + input;
    return text;
}

// What a command line gives, in a line: the Options described, "help",
// "version", or "wrong: " and the message.
std::string outcome(const CommandLine& line) {
    switch (line.request) {
        case Request::RUN: return describe(line.options);
        case Request::HELP: return "help";
        case Request::VERSION: return "version";
        case Request::WRONG: return "wrong: " + line.error;
    }
    return "?";
}

struct Case {
    std::vector<std::string> words;
    std::string expected;
};

TEST(UnpackOptions, CommandLines) {
    const Case cases[] = {
        {{"T.LBR"}, "extract in=T.LBR"},
        {{"-"}, "extract in=-"},
        // Bundled letters; every flag by its letter, then by its name.
        {{"-lq", "T.LBR"}, "list quiet in=T.LBR"},
        {{"-fkLqrS", "T.LBR"}, "extract force keep lower quiet recursive subfolders in=T.LBR"},
        {{"--force", "--keep", "--lower", "--quiet", "--recursive", "--subfolders", "--no-recursion", "T.LBR"},
         "extract force keep lower quiet recursive subfolders no-recursion in=T.LBR"},
        {{"-n", "--no-clobber", "T.LBR"}, "extract no-clobber in=T.LBR"},
        {{"-t", "--json", "T.LBR"}, "test json in=T.LBR"},
        {{"--list", "--json", "T.LBR"}, "list json in=T.LBR"},
        {{"-c", "-c", "T.LBR"}, "stdout in=T.LBR"},
        // An argument: the next word, whatever it is, or joined to the option.
        {{"-d", "OUT", "T.LBR"}, "extract dir=OUT in=T.LBR"},
        {{"-dOUT", "T.LBR"}, "extract dir=OUT in=T.LBR"},
        {{"--directory", "OUT", "T.LBR"}, "extract dir=OUT in=T.LBR"},
        {{"--directory=OUT", "T.LBR"}, "extract dir=OUT in=T.LBR"},
        {{"--directory=a=b", "T.LBR"}, "extract dir=a=b in=T.LBR"},
        {{"-d", "--", "T.LBR"}, "extract dir=-- in=T.LBR"},
        {{"-d", "-l", "T.LBR"}, "extract dir=-l in=T.LBR"},
        {{"-ld", "OUT", "T.LBR"}, "list dir=OUT in=T.LBR"},
        {{"-dlq", "T.LBR"}, "extract dir=lq in=T.LBR"},
        {{"-d", "A", "-d", "B", "T.LBR"}, "extract dir=B in=T.LBR"},
        {{"-m", "*.TXT", "--match=?.DOC", "-mREAD.*", "--match", "", "T.LBR"},
         "extract match=*.TXT match=?.DOC match=READ.* match= in=T.LBR"},
        // FILEs among the options, and everything after -- a FILE.
        {{"A", "-l", "B"}, "list in=A in=B"},
        {{"-l", "--", "-t", "--", "-"}, "list in=-t in=-- in=-"},
        // The help and the version answer as soon as they are read.
        {{"--help"}, "help"},
        {{"-lh"}, "help"},
        {{"-hz"}, "help"},
        {{"-l", "-t", "-h"}, "wrong: only one of -l, -t and -c may be given"},
        {{"-z", "-h"}, "wrong: invalid option -- 'z'"},
        {{"-V", "-f", "-n"}, "version"},
        {{"T.LBR", "--version"}, "version"},
        {{"--help=x"}, "help"},
        // Wrong command lines.
        {{}, "wrong: no FILE given"},
        {{"-l", "--"}, "wrong: no FILE given"},
        {{"-z", "T.LBR"}, "wrong: invalid option -- 'z'"},
        {{"-l-", "T.LBR"}, "wrong: invalid option -- '-'"},
        {{"--lis", "T.LBR"}, "wrong: unrecognized option '--lis'"},
        {{"--bogus=1", "T.LBR"}, "wrong: unrecognized option '--bogus=1'"},
        {{"---", "T.LBR"}, "wrong: unrecognized option '---'"},
        {{"--force=yes", "T.LBR"}, "wrong: option '--force' takes no argument"},
        {{"--list=", "T.LBR"}, "wrong: option '--list' takes no argument"},
        {{"-t", "--list=x", "T.LBR"}, "wrong: only one of -l, -t and -c may be given"},
        {{"-lc", "T.LBR"}, "wrong: only one of -l, -t and -c may be given"},
        {{"T.LBR", "-d"}, "wrong: option '-d' needs an argument"},
        {{"T.LBR", "--match"}, "wrong: option '--match' needs an argument"},
        {{"-f", "-n", "T.LBR"}, "wrong: -f and -n exclude each other"},
        {{"--json", "T.LBR"}, "wrong: --json goes with -l or -t"},
        {{"-c", "--json", "T.LBR"}, "wrong: --json goes with -l or -t"},
        {{"--json", "-f", "-n"}, "wrong: no FILE given"},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& word : c.words) words += " '" + word + "'";
        SCOPED_TRACE(words);
        EXPECT_EQ(outcome(unpack::parse_command_line(c.words)), c.expected);
    }
}

TEST(UnpackOptions, HelpText) {
    EXPECT_EQ(unpack::help_text(),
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
        "  -a, --text           write entries that are text cut at CP/M's end-of-file\n"
        "                       byte (0x1A), with CR LF as LF\n"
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
              "failed, 2 for a wrong command line.\n");
}

// The manual page's OPTIONS section has an item for each row of the table,
// with the same short and long forms, and none for an option the program
// does not have: long name -> letter ('\0' for none), both ways.
TEST(UnpackOptions, ManualPageNamesEveryOption) {
    std::ifstream page(MORVELIN_UNPACK_MANUAL_PAGE);
    ASSERT_TRUE(page) << MORVELIN_UNPACK_MANUAL_PAGE;
    std::map<std::string, char> documented, table;
    const std::regex long_form(R"(\\-\\-((?:[a-z]|\\-)+))"), short_form(R"((?:^|[ "])\\-([A-Za-z])\b)");
    bool in_options = false, item = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".SH")) in_options = line == ".SH OPTIONS";
        if (in_options && item) {
            std::smatch name, letter;
            if (std::regex_search(line, name, long_form)) {
                const std::string spelled = std::regex_replace(name[1].str(), std::regex(R"(\\-)"), "-");
                documented[spelled] = std::regex_search(line, letter, short_form) ? letter[1].str()[0] : '\0';
            }
        }
        item = line == ".TP";
    }
    for (const unpack::OptionRow& row : unpack::option_table()) table[std::string(row.name)] = row.letter;
    EXPECT_EQ(documented, table);
}

}  // namespace
