// SPDX-License-Identifier: MIT
// bench-pair: times two commands side by side, alternating them, and prints
// the ratio of their median wall times with the min-max of the ratios of
// each pair of runs, and their peak resident memory.
//
//   bench-pair [--runs N] [--dir DIR] [--fresh NAME] [--fresh-dir FOLDER]...
//              [--exit-a STATUS] [--quiet] LABEL -- COMMAND A ... -- COMMAND B ...
//
// Both commands run in DIR (default: the current directory) with standard
// output to /dev/null.  A and B alternate, so that a load on the machine
// falls on both alike.  Before every run, outside the timing:
//   --fresh NAME        the file NAME in DIR is removed, so that each run
//                       restores into a directory without it, as a first
//                       restore does;
//   --fresh-dir FOLDER  the folder FOLDER (relative to DIR) is removed with
//                       all it holds, so that each run fills it afresh; may
//                       be given more than once.
// Each command must exit with status 0, or A with --exit-a's STATUS (a run
// that reports failures on purpose); --quiet sends standard error to
// /dev/null too, for such runs' messages.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Sample {
    double seconds;
    long max_rss_kib;
};

// What is set up before each run, and how a run is judged.
struct Setup {
    std::string dir;                      // where the commands run ("" = here)
    std::string fresh;                    // a file of dir removed before each run
    std::vector<std::string> fresh_dirs;  // folders removed before each run
    bool quiet = false;                   // standard error to /dev/null too
};

std::string in_dir(const Setup& setup, const std::string& name) {
    if (setup.dir.empty() || name.empty() || name[0] == '/') return name;
    return setup.dir + "/" + name;
}

void clear_before_run(const Setup& setup) {
    if (!setup.fresh.empty()) ::unlink(in_dir(setup, setup.fresh).c_str());
    for (const std::string& folder : setup.fresh_dirs) {
        std::error_code error;
        std::filesystem::remove_all(in_dir(setup, folder), error);
        if (error) {
            std::fprintf(stderr, "bench-pair: cannot remove %s: %s\n", folder.c_str(), error.message().c_str());
            std::exit(1);
        }
    }
}

Sample run_once(const std::vector<char*>& argv, const Setup& setup, int expected_status) {
    clear_before_run(setup);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || (!setup.dir.empty() && ::chdir(setup.dir.c_str()) != 0)) ::_exit(125);
        ::dup2(null, 1);
        if (setup.quiet) ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(126);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status) {
        std::fprintf(stderr, "bench-pair: %s failed (status %d, expected exit %d)\n", argv[0], status,
                     expected_status);
        std::exit(1);
    }
    return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench-pair [--runs N] [--dir DIR] [--fresh NAME] [--fresh-dir FOLDER]... [--exit-a STATUS]\n"
                 "                  [--quiet] LABEL -- COMMAND A ... -- COMMAND B ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7, exit_a = 0;
    Setup setup;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) {
            setup.quiet = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (std::strcmp(argv[i - 1], "--runs") == 0) runs = std::atoi(value);
        else if (std::strcmp(argv[i - 1], "--dir") == 0) setup.dir = value;
        else if (std::strcmp(argv[i - 1], "--fresh") == 0) setup.fresh = value;
        else if (std::strcmp(argv[i - 1], "--fresh-dir") == 0) setup.fresh_dirs.push_back(value);
        else if (std::strcmp(argv[i - 1], "--exit-a") == 0) exit_a = std::atoi(value);
        else return usage();
    }
    if (i + 1 >= argc || std::strcmp(argv[i + 1], "--") != 0 || runs < 1) return usage();
    std::string label = argv[i];
    std::vector<char*> a, b;
    std::vector<char*>* current = &a;
    for (int k = i + 2; k < argc; ++k) {
        if (std::strcmp(argv[k], "--") == 0 && current == &a) current = &b;
        else current->push_back(argv[k]);
    }
    if (a.empty() || b.empty()) return usage();
    a.push_back(nullptr);
    b.push_back(nullptr);

    run_once(a, setup, exit_a);  // warm the caches
    run_once(b, setup, 0);
    std::vector<double> time_a, time_b, ratios;
    long rss_a = 0, rss_b = 0;
    for (int r = 0; r < runs; ++r) {
        Sample sa = run_once(a, setup, exit_a), sb = run_once(b, setup, 0);
        time_a.push_back(sa.seconds);
        time_b.push_back(sb.seconds);
        ratios.push_back(sa.seconds / sb.seconds);
        rss_a = std::max(rss_a, sa.max_rss_kib);
        rss_b = std::max(rss_b, sb.max_rss_kib);
    }
    auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-44s %7.2f ms vs %7.2f ms  ratio %.3f (pairs %.3f-%.3f, %d runs)  peak RSS %ld vs %ld KiB\n",
                label.c_str(), median(time_a) * 1e3, median(time_b) * 1e3, median(time_a) / median(time_b), *low,
                *high, runs, rss_a, rss_b);
    return 0;
}
