// SPDX-License-Identifier: MIT
#include "programs/unpack/workers.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <system_error>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

#include "programs/unpack/inputs.hpp"

// -t over several inputs: each input's checks are independent of the
// others', so they are spread over workers, each with a run and decoders of
// its own, and what each input printed is printed here, in the order of the
// inputs, exactly as one run would have.  An input that no record came back
// for is tested here.
//
// On POSIX systems the workers are processes: one that crashes on an input
// (a decoder's fault this program's tests and fuzzing have not found) takes
// only its own inputs' reports with it, which are then made again here,
// where the crash ends the run but every report before it has been printed.
// Threads cannot give that: a crash in one ends them all, and every report
// held for printing in order is lost.  Windows has no fork, so there the
// workers are threads.
namespace unpack {

namespace {

struct InputRecord {
    bool done = false, failed = false;
    Tally tally;
    std::vector<HeldLine> lines;
};

void add_tally(Tally& to, const Tally& from) {
    to.inputs += from.inputs;
    to.members += from.members;
    to.written += from.written;
    to.kept += from.kept;
    to.failed += from.failed;
    to.ok += from.ok;
    to.left_compressed += from.left_compressed;
    to.skipped += from.skipped;
    to.identical += from.identical;
    to.warnings += from.warnings;
    for (std::size_t i = 0; i < to.not_opened.size(); ++i) to.not_opened[i] += from.not_opened[i];
}

// What one input's test printed and counted, held.
InputRecord test_held(Run& run, Folder& top, const std::string& input, InputHandler handle) {
    InputRecord record;
    run.lines.held = &record.lines;
    run.failed = false;
    run.tally = {};
    handle(run, top, input);
    run.lines.held = nullptr;
    record.done = true;
    record.failed = run.failed;
    record.tally = run.tally;
    return record;
}

#ifndef _WIN32
// A worker process writes its inputs' records to a temporary file of its own:
//   index, failed, the tally's figures, line count, then per line:
//   stream (1 or 2), length, bytes.
// A worker ends with its parent.

void put_word(std::FILE* f, std::uint32_t v) { std::fwrite(&v, sizeof v, 1, f); }
bool get_word(std::FILE* f, std::uint32_t& v) { return std::fread(&v, sizeof v, 1, f) == 1; }

constexpr std::size_t TALLY_WORDS = sizeof(Tally) / sizeof(std::uint32_t);
static_assert(sizeof(Tally) == TALLY_WORDS * sizeof(std::uint32_t), "the tally is a run of words");

[[noreturn]] void run_worker(Run& run, Folder& top, const std::vector<std::string>& inputs, std::size_t worker,
                             std::size_t workers, std::FILE* records, pid_t parent, InputHandler handle) {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    if (::getppid() != parent) ::_exit(1);  // the parent ended before the line above
    for (std::size_t i = worker; i < inputs.size(); i += workers) {
        const InputRecord record = test_held(run, top, inputs[i], handle);
        put_word(records, static_cast<std::uint32_t>(i));
        put_word(records, record.failed);
        std::uint32_t figures[TALLY_WORDS];
        std::memcpy(figures, &record.tally, sizeof figures);
        for (std::uint32_t figure : figures) put_word(records, figure);
        put_word(records, static_cast<std::uint32_t>(record.lines.size()));
        for (const HeldLine& line : record.lines) {
            put_word(records, line.to_stderr ? 2 : 1);
            put_word(records, static_cast<std::uint32_t>(line.text.size()));
            std::fwrite(line.text.data(), 1, line.text.size(), records);
        }
    }
    ::_exit(std::fflush(records) == 0 ? 0 : 1);
}

void read_records(std::FILE* records, std::vector<InputRecord>& by_input) {
    std::rewind(records);
    std::uint32_t index, failed, count;
    while (get_word(records, index) && get_word(records, failed)) {
        InputRecord record;
        std::uint32_t figures[TALLY_WORDS];
        for (std::uint32_t& figure : figures)
            if (!get_word(records, figure)) return;
        std::memcpy(&record.tally, figures, sizeof figures);
        if (!get_word(records, count) || index >= by_input.size()) return;
        for (std::uint32_t k = 0; k < count; ++k) {
            std::uint32_t stream, length;
            if (!get_word(records, stream) || !get_word(records, length)) return;
            std::string text(length, '\0');
            if (std::fread(text.data(), 1, length, records) != length) return;
            record.lines.push_back({stream == 2, std::move(text)});
        }
        record.done = true;
        record.failed = failed != 0;
        by_input[index] = std::move(record);
    }
}

void records_of_workers(Run& run, Folder& top, const std::vector<std::string>& inputs, std::size_t workers,
                        InputHandler handle, std::vector<InputRecord>& by_input) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<std::FILE*> records;
    std::vector<pid_t> pids;
    const pid_t parent = ::getpid();
    for (std::size_t w = 0; w < workers; ++w) {
        std::FILE* f = std::tmpfile();
        if (f == nullptr) break;
        pid_t pid = ::fork();
        if (pid == 0) run_worker(run, top, inputs, w, workers, f, parent, handle);
        if (pid < 0) {
            std::fclose(f);
            break;
        }
        records.push_back(f);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    for (std::FILE* f : records) {
        read_records(f, by_input);
        std::fclose(f);
    }
}
#else
// Each worker thread with a run of its own (its own decoders, its own
// lines), sharing only what the run knows at its start.
void records_of_workers(Run& run, Folder& top, const std::vector<std::string>& inputs, std::size_t workers,
                        InputHandler handle, std::vector<InputRecord>& by_input) {
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        try {
            threads.emplace_back([&, w] {
                Run own;
                own.options = run.options;
                own.inputs = run.inputs;
                own.today_days = run.today_days;
                Folder own_top;
                own_top.path = top.path;
                for (std::size_t i = w; i < inputs.size(); i += workers) {
                    try {
                        by_input[i] = test_held(own, own_top, inputs[i], handle);
                    } catch (...) {
                        return;  // left to be tested in the run itself
                    }
                }
            });
        } catch (const std::system_error&) {
            break;  // the inputs of the workers not started are tested in the run itself
        }
    }
    for (std::thread& thread : threads) thread.join();
}
#endif

}  // namespace

bool test_in_workers(Run& run, Folder& top, const std::vector<std::string>& inputs, InputHandler handle) {
    std::size_t workers = std::min<std::size_t>({std::thread::hardware_concurrency(), inputs.size(), 32});
    // Standard input can be read once, by one worker: given under any name,
    // it is all tested here.
    bool reads_stdin = std::any_of(inputs.begin(), inputs.end(),
                                   [](const std::string& name) { return is_stdin(name) || names_stdin(name); });
    if (run.options.mode != Mode::TEST || workers < 2 || reads_stdin) return false;
    std::vector<InputRecord> by_input(inputs.size());
    records_of_workers(run, top, inputs, workers, handle, by_input);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!by_input[i].done) {
            handle(run, top, inputs[i]);
            continue;
        }
        for (const HeldLine& line : by_input[i].lines) {
            if (line.to_stderr) std::fflush(stdout);
            print_line(run.lines, line.to_stderr ? stderr : stdout, line.text);
        }
        if (by_input[i].failed) run.failed = true;
        add_tally(run.tally, by_input[i].tally);
    }
    return true;
}

}  // namespace unpack
