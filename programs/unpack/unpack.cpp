// SPDX-License-Identifier: MIT
// morvelin-unpack: restores the files of CP/M systems where they really
// live, inside LBR libraries and ARC archives, many files per run, with
// list, test, standard-output and output-folder modes.
//
// Each input is read whole into memory and walked (formats/walk.hpp): the
// table of kinds says what it is, a container's entries are restored one by
// one by their formats' descriptors, and whatever an entry holds that is
// itself a container (a library in a library, a squeezed library) is opened
// in the same run, from memory, its entries going into a folder named as
// its file would have been.  The modes are a visitor of that walk
// (modes.cpp).  Failures come back as values, are reported in one line
// each, and the run goes on.  Every file is written by the safe output
// (targets.cpp): created new in the output folder opened once, renamed into
// place, no link followed, no non-regular file replaced, no input replaced.
//
// What it does not do: restore crunched files of the old format or ARC's
// methods 5 to 7 (reported; a library member of them is written as
// stored), or read an input past MAX_INPUT_BYTES.
#include "programs/unpack/unpack.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "formats/kinds.hpp"
#include "formats/walk.hpp"
#include "output/console.hpp"
#include "output/output_file.hpp"
#include "programs/unpack/inputs.hpp"
#include "programs/unpack/modes.hpp"
#include "programs/unpack/run_state.hpp"
#include "programs/unpack/targets.hpp"
#include "programs/unpack/workers.hpp"

namespace unpack {

namespace {

constexpr const char MESSAGE_TOO_LARGE[] = "larger than any library, archive or CP/M file";
constexpr const char MESSAGE_NO_MEMORY[] = "not enough memory";
constexpr const char MESSAGE_IS_FOLDER[] = "is a folder (use -r to go through it)";
constexpr const char MESSAGE_NO_MATCH[] = "no member matches";

// A container's restored bytes are held to the bound an input is read to.
static_assert(MAX_INPUT_BYTES == formats::MAX_NESTED_BYTES, "one bound for what is held of a container");

formats::WalkOptions walk_options(const Run& run) {
    formats::WalkOptions options;
    options.today_days = run.today_days;
    options.open_containers = !run.options.no_recursion;
    // -k keeps compressed files as stored; a test decodes them all the same.
    options.keep_streams = run.options.keep && run.options.mode != Mode::TEST;
    return options;
}

// The walk over bytes held in memory, its entries handled by the modes;
// false when they are of no kind the program opens.
bool walk_bytes(Run& run, const Input& input, Folder& folder, io::ByteSpan bytes, const std::string& single_name,
                unsigned& selected_count) {
    Modes modes(run, input, folder);
    formats::Walk walk(run.context, walk_options(run));
    const bool opened = walk.input(input.name, bytes, single_name, modes);
    if (!opened) {
        const formats::Format& kind = formats::kind_of(bytes);
        if (kind.shape == formats::Shape::NOT_OPENED) tell_not_opened(run, input.name, kind, true);
        else fail_whole(run, input.name, formats::MESSAGE_NO_KIND);
    }
    if (run.options.mode == Mode::LIST && !run.options.json) modes.print_list_totals();
    selected_count = modes.selected_count();
    return opened;
}

// The folders an input's entries go into, outermost first: with -r, those
// of the path it was found at under the folder named (the tree mirrored);
// with -S, one named as the input file, a later input's of the same name
// told apart (NAME~2.LBR).  Their names follow the rules of file names.
std::vector<std::unique_ptr<Folder>> input_folders(Run& run, Folder& top, const std::string& name) {
    std::vector<std::unique_ptr<Folder>> chain;
    auto inside = [&](const std::string& wanted, const std::string& numbered) {
        Folder& parent = chain.empty() ? top : *chain.back();
        const ChosenName chosen = choose_name(run.options, {wanted, "", numbered});
        if (chosen.from != NameFrom::STORED)
            report_note(run, name, wanted + " cannot be a folder name; its files go to " + parent.shown + chosen.name + "/");
        chain.push_back(folder_inside(parent, chosen.name));
        return chosen.name;
    };
    if (auto found = run.found_in.find(name); found != run.found_in.end() && !found->second.empty()) {
        unsigned level = 0;
        for (const auto& part : std::filesystem::path(found->second))
            inside(part.string(), "FOLDER-" + std::to_string(run.tally.inputs) + "-" + std::to_string(++level));
    }
    if (!run.options.subfolders || is_stdin(name)) return chain;
    const std::string first = inside(std::filesystem::path(name).filename().string(),
                                     "INPUT-" + std::to_string(run.tally.inputs));
    Folder& own = *chain.back();
    Folder& parent = *own.parent;
    std::string chosen = first;
    // Folder names are case-blind on Windows: X.LBR and x.lbr are one.
    auto key = [&](const std::string& folder) {
        std::string path = parent.shown + folder;
#ifdef _WIN32
        for (char& c : path)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
        return path;
    };
    for (unsigned n = 2; run.input_folders.count(key(chosen)) != 0; ++n) chosen = distinct_name(first, n);
    if (chosen != first) {
        report_note(run, name, parent.shown + first + "/ is an earlier input's folder; its files go to " +
                                   parent.shown + chosen + "/");
        chain.back() = folder_inside(parent, chosen);
    }
    run.input_folders.insert(key(chosen));
    return chain;
}

void handle_input(Run& run, Folder& top, const std::string& name) {
    Input input;
    input.name = name;
    ++run.tally.inputs;
    try {
        Reading reading = read_input(run, input);
        if (reading == Reading::FAILED && errno == 0) errno = EIO;
        switch (reading) {
            case Reading::DONE: {
                if (run.options.subfolders && is_stdin(name)) {
                    fail_whole(run, name, "standard input has no name to make a folder of");
                    break;
                }
                std::vector<std::unique_ptr<Folder>> own = input_folders(run, top, name);
                unsigned selected_count = 0;
                // Standard input has no name to write the file under as stored.
                std::string single = is_stdin(name) ? "" : std::filesystem::path(name).filename().string();
                bool opened = walk_bytes(run, input, own.empty() ? top : *own.back(), input.bytes, single, selected_count);
                if (opened && !run.options.patterns.empty() && selected_count == 0) fail_whole(run, name, MESSAGE_NO_MATCH);
                for (auto folder = own.rbegin(); folder != own.rend(); ++folder) finish_folder(**folder);
                break;
            }
            case Reading::FAILED:
                fail_whole(run, name, std::string(MESSAGE_CANNOT_OPEN_INPUT) + " (" + std::strerror(errno) + ")");
                break;
            case Reading::FOLDER: fail_whole(run, name, MESSAGE_IS_FOLDER); break;
            case Reading::TOO_LARGE: fail_whole(run, name, MESSAGE_TOO_LARGE); break;
        }
    } catch (const std::bad_alloc&) {
        fail_whole(run, name, MESSAGE_NO_MEMORY);
    }
    close_input_file(input);
}

}  // namespace

void test_bytes(const std::string& name, io::ByteSpan bytes, std::vector<std::string>& lines) {
    Run run;
    run.options.mode = Mode::TEST;
    run.today_days = TEST_TODAY + formats::days_from_civil(1978, 1, 1) - 1;  // the same day, counted from 1970
    std::vector<HeldLine> held;
    run.lines.held = &held;
    Input input;
    input.name = name;
    Folder top;
    unsigned selected_count = 0;
    walk_bytes(run, input, top, bytes, name, selected_count);
    for (const HeldLine& line : held) lines.push_back(line.text);
}

int run(const Options& options) {
    Run run;
    run.options = options;
#ifndef _WIN32
    // For -c, -l and --json, standard output is what the run is for: closed,
    // it is a failure, not the /dev/null that guard_process gives the other
    // modes (their lines only tell what was done; the files are the result).
    bool for_stdout = run.options.mode == Mode::TO_STDOUT || run.options.mode == Mode::LIST || run.options.json;
    if (for_stdout && ::fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        report_failure(run, "standard output", MESSAGE_OUTPUT_ERROR);
        return EXIT_FAILED;
    }
#endif
    guard_process();
    remove_temporary_file_on_signals();
    run.today_days = formats::today_in_days();

    if (run.options.mode == Mode::TO_STDOUT) {
        run.options.quiet = true;  // nothing but the bytes on standard output
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
    }
    Folder top;
    top.path = run.options.directory;
    std::vector<std::string> inputs = expand_inputs(run);
    // Every input, those found in folders among them, is kept from being replaced.
    run.inputs = identify_inputs(inputs);
    bool tested = test_in_workers(run, top, inputs, handle_input);
    bool progress = !tested && inputs.size() > 1 && !run.options.quiet && stderr_is_terminal();
    if (!tested) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (progress) show_progress(run.lines, i, inputs.size(), inputs[i]);
            handle_input(run, top, inputs[i]);
        }
    }
    clear_progress(run.lines);
    finish_folder(top);
    bool stdout_written = std::fflush(stdout) == 0 && !std::ferror(stdout) && !run.lines.stdout_failed;
    if (!stdout_written && !run.stdout_failed) report_failure(run, "standard output", MESSAGE_OUTPUT_ERROR);
    print_summary_if_due(run);
    return run.failed ? EXIT_FAILED : EXIT_OK;
}

}  // namespace unpack
