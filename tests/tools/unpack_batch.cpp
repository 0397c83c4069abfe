// SPDX-License-Identifier: MIT
#include "tests/tools/unpack_batch.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace batch {

namespace {

// A Windows command line holds 32767 characters: room is left for the
// program's path and the options.
constexpr std::size_t BATCH_CHARACTERS = 24000;
// Includes the space, so that what remains after it starts directly with the input's name or the
// summary's count.
constexpr char PROGRAM_PREFIX[] = "morvelin-unpack: ";

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only lines ended by a line feed are returned; text after the last one is left out.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        // Drops the 0x0D of a text stream, so that both kinds of console output compare equal.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The closing summary: "morvelin-unpack: 2 inputs, ...".
bool is_summary(const std::string& rest) {
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    // Matches "1 input" as well as "2 inputs", and needs at least one digit.
    return digits > 0 && rest.compare(digits, 6, " input") == 0;
}

// Reads one run's standard error into runs.failures; returns whether it
// reported any failure.
bool take_failures(const std::string& err, const std::set<std::string>& inputs, Runs& runs) {
    bool any = false;
    for (const std::string& line : lines_of(err)) {
        // The prefix is removed only at the start of the line; lines without it are examined
        // whole.
        std::string rest = line.rfind(PROGRAM_PREFIX, 0) == 0 ? line.substr(std::strlen(PROGRAM_PREFIX)) : line;
        std::size_t colon = rest.find(": ");
        // The part before the first ": " must be an input of this very batch. With input "a.arc",
        // the line "a.arc: text" files "text" under "a.arc"; one input can collect several
        // messages.
        if (colon != std::string::npos && inputs.count(rest.substr(0, colon)) != 0) {
            runs.failures[rest.substr(0, colon)].push_back(rest.substr(colon + 2));
            any = true;
        } else if (!is_summary(rest) && runs.problem.empty()) {
            // Only the first such line is kept, since problem is no longer empty afterwards.
            runs.problem = "a line of standard error that names no input: '" + line + "'";
        }
    }
    return any;
}

}  // namespace

Tree read_tree(const std::string& dir) {
    Tree tree;
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code form does not throw, so a directory that was never created reads as an empty
    // tree.
    if (!fs::is_directory(dir, error)) return tree;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        // Paths are relative to dir and use '/' on every platform, so trees from different places
        // can be compared.
        std::string path = fs::relative(e.path(), dir).generic_string();
        if (e.is_directory()) tree.folders.insert(path);
        else if (e.is_regular_file()) tree.files[path] = lzh::read_file(e.path().string());
    }
    return tree;
}

Tree subtree(const Tree& tree, const std::string& prefix) {
    Tree part;
    // The keys are sorted, so those with the prefix stand together from lower_bound on and the
    // loop can stop at the first other one. The prefix should end in '/': "a/" turns "a/b" into
    // "b", while "a" would also take in "ab/c".
    for (auto it = tree.files.lower_bound(prefix); it != tree.files.end() && it->first.rfind(prefix, 0) == 0; ++it)
        part.files[it->first.substr(prefix.size())] = it->second;
    for (auto it = tree.folders.lower_bound(prefix); it != tree.folders.end() && it->rfind(prefix, 0) == 0; ++it)
        part.folders.insert(it->substr(prefix.size()));
    return part;
}

// Returns the first difference found, or an empty string for equal trees. The order of the
// arguments matters for the wording: "no file" means b lacks one of a's files, "too many" that b
// has one more.
std::string compare_trees(const Tree& a, const Tree& b) {
    for (const auto& [path, bytes] : a.files) {
        auto found = b.files.find(path);
        if (found == b.files.end()) return "no file '" + path + "'";
        if (found->second != bytes) return "'" + path + "' differs";
    }
    for (const auto& [path, bytes] : b.files)
        if (a.files.count(path) == 0) return "a file '" + path + "' too many";
    if (a.folders != b.folders) return "other folders";
    return "";
}

Runs run_batches(const std::vector<std::string>& command, const std::vector<std::string>& options,
                 const std::vector<std::string>& inputs) {
    Runs runs;
    // All batches share this directory, so their results gather in one OUT, which is read after
    // the last run.
    std::string dir = e2e::make_scratch();
    for (std::size_t first = 0; first < inputs.size();) {
        std::vector<std::string> args = {"-q", "-d", "OUT"};
        args.insert(args.end(), options.begin(), options.end());
        std::set<std::string> batch;
        // An empty batch always takes one input, however long, so the outer loop moves on each
        // time. The size is tested before adding, so the last input may pass the bound: at 23990
        // characters one of 50 still goes in. The extra 1 per input is for the separating space.
        for (std::size_t characters = 0; first < inputs.size() && (batch.empty() || characters < BATCH_CHARACTERS);
             ++first) {
            args.push_back(inputs[first]);
            batch.insert(inputs[first]);
            characters += inputs[first].size() + 1;
        }
        e2e::Result r = e2e::run_in(dir, command, args, "", 600);
        for (const std::string& line : lines_of(text_of(r.out))) runs.out_text += line + "\n";
        bool failed = take_failures(text_of(r.err), batch, runs);
        // Stops before the status check, which would otherwise replace this problem with a later
        // one.
        if (!runs.problem.empty()) break;
        // The exit status must agree with standard error: 1 when an input was reported as failed,
        // otherwise 0. OUT itself does not count as a file left over, because r.files holds only
        // regular files directly in dir.
        if (r.status != (failed ? 1 : 0))
            runs.problem = "exit status " + std::to_string(r.status) + " (signal " + std::to_string(r.signal) +
                           ") after " + (failed ? "failures" : "no failure") + "; standard error: '" + text_of(r.err) +
                           "'";
        else if (!r.files.empty()) runs.problem = "files left outside OUT";
        if (!runs.problem.empty()) break;
    }
    // Reached after a problem too, so the caller also gets what was unpacked until then; it must
    // precede the removal.
    runs.out = read_tree(dir + "/OUT");
    e2e::remove_tree(dir);
    return runs;
}

// Turns \xNN back into its byte, so "\x41" gives "A".
std::string unescaped(const std::string& cell) {
    std::string text;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        // All four characters must be present and both digits valid; otherwise the backslash is
        // copied as it stands, as in "\xZ1". The length test comes before the digits are read.
        if (cell.compare(i, 2, "\\x") == 0 && i + 4 <= cell.size() && std::isxdigit(static_cast<unsigned char>(cell[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(cell[i + 3]))) {
            text.push_back(static_cast<char>(std::stoi(cell.substr(i + 2, 2), nullptr, 16)));
            // The loop's own step adds the fourth character.
            i += 3;
        } else {
            text.push_back(cell[i]);
        }
    }
    return text;
}

namespace {

bool is_device_name(std::string name) {
    static const char* const DEVICES[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                          "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                          "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$",
                                          "CLOCK$"};
    // Only the part before the first dot counts, in any case: "nul.tar.gz" is a device name,
    // "console" is not.
    name = name.substr(0, name.find('.'));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::find(std::begin(DEVICES), std::end(DEVICES), name) != std::end(DEVICES);
}

}  // namespace

// Gives the name after the changes made for creating a file, or an empty string when the name is
// refused or nothing remains.
std::string created_name(const std::string& name, bool windows) {
    std::string out = name;
    // Replacing the leading dot precedes the trimming, so ".." becomes "_." and then "_" instead
    // of vanishing.
    if (!out.empty() && out[0] == '.') out[0] = '_';
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    for (unsigned char c : out)
        if (c < 0x20 || c == 0x7F || std::strchr("\"*<>?|", c) != nullptr) return "";
    // Checked after the trimming, so that "NUL." is caught as well.
    if (windows && is_device_name(out)) return "";
    return out;
}

std::string stored_file_name(const std::string& stored) {
    // The name ends at its first control byte (a squeezed file's may be
    // followed by backspaces).
    std::string name = stored.substr(0, std::find_if(stored.begin(), stored.end(), [](unsigned char c) {
                                                    return c < 0x20;
                                                }) - stored.begin());
    // Keeps only what follows the last separator: "DIR/FILE.TXT" gives "FILE.TXT", and a name that
    // ends in a separator gives an empty string.
    std::size_t last = name.find_last_of("/\\:");
    return last == std::string::npos ? name : name.substr(last + 1);
}

std::string entry_file_name(const std::string& name) {
    std::string out = name;
    // Unlike stored_file_name, this keeps the whole name as one file name: "a/b:c" becomes
    // "a_b_c".
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
    return out;
}

bool is_windows_program(const std::vector<std::string>& command) {
    // The program is the last element, because a launcher goes before it; command must not be
    // empty. The ending is compared in lower case only, and a bare ".exe" does not count.
    const std::string& program = command.back();
    return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

}  // namespace batch
