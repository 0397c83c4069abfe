// SPDX-License-Identifier: MIT
// bench-pair: times two commands side by side, alternating them, and prints
// the ratio of their median wall times with the min-max of the ratios of
// each pair of runs, and their peak resident memory.
//
//   bench-pair [--runs N] [--dir DIR] [--fresh NAME] LABEL -- COMMAND A ... -- COMMAND B ...
//
// Both commands run in DIR (default: the current directory) with standard
// output to /dev/null.  A and B alternate, so that a load on the machine
// falls on both alike.  With --fresh, the file NAME in DIR is removed before
// every run, outside the timing, so that each run restores into a directory
// without it, as a first restore does.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sample {
    double seconds;
    long max_rss_kib;
};

Sample run_once(const std::vector<char*>& argv, const std::string& dir, const std::string& fresh) {
    if (!fresh.empty()) ::unlink(((dir.empty() ? std::string(".") : dir) + "/" + fresh).c_str());
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || (!dir.empty() && ::chdir(dir.c_str()) != 0)) ::_exit(125);
        ::dup2(null, 1);
        ::execvp(argv[0], argv.data());
        ::_exit(126);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench-pair: %s failed (status %d)\n", argv[0], status);
        std::exit(1);
    }
    return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string dir, fresh;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; i += 2) {
        if (i + 1 >= argc) break;
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--fresh") == 0) fresh = argv[i + 1];
    }
    if (i + 1 >= argc || std::strcmp(argv[i + 1], "--") != 0 || runs < 1) {
        std::fprintf(stderr, "usage: bench-pair [--runs N] [--dir DIR] [--fresh NAME] LABEL -- COMMAND A ... -- COMMAND B ...\n");
        return 2;
    }
    std::string label = argv[i];
    std::vector<char*> a, b;
    std::vector<char*>* current = &a;
    for (int k = i + 2; k < argc; ++k) {
        if (std::strcmp(argv[k], "--") == 0 && current == &a) current = &b;
        else current->push_back(argv[k]);
    }
    if (a.empty() || b.empty()) return 2;
    a.push_back(nullptr);
    b.push_back(nullptr);

    run_once(a, dir, fresh);  // warm the caches
    run_once(b, dir, fresh);
    std::vector<double> time_a, time_b, ratios;
    long rss_a = 0, rss_b = 0;
    for (int r = 0; r < runs; ++r) {
        Sample sa = run_once(a, dir, fresh), sb = run_once(b, dir, fresh);
        time_a.push_back(sa.seconds);
        time_b.push_back(sb.seconds);
        ratios.push_back(sa.seconds / sb.seconds);
        rss_a = std::max(rss_a, sa.max_rss_kib);
        rss_b = std::max(rss_b, sb.max_rss_kib);
    }
    auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-28s %7.2f ms vs %7.2f ms  ratio %.3f (pairs %.3f-%.3f, %d runs)  peak RSS %ld vs %ld KiB\n",
                label.c_str(), median(time_a) * 1e3, median(time_b) * 1e3, median(time_a) / median(time_b), *low,
                *high, runs, rss_a, rss_b);
    return 0;
}
