// SPDX-License-Identifier: MIT
// End-to-end: both programs interrupted partway through writing a large
// restored file, by each of SIGINT, SIGTERM and SIGHUP.  Each must end as
// the signal ends a process (a shell then says 128 plus its number), leave
// no temporary file, and leave the file that the name held untouched: no
// partial result ever stands under the final name.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/tools/run_program.hpp"

namespace {

using e2e::Bytes;
using e2e::Files;
using e2e::bytes_of;
using e2e::text_of;

// Restored, larger than what morvelin-unpack holds in memory (64 MiB), so
// that it restores straight into the file, as it does the largest files.
constexpr std::size_t RESTORED_SIZE = 72u << 20;

// A whole number of records: morvelin pads nothing.
const Bytes& large_file() {
    static const Bytes data = [] {
        Bytes bytes(RESTORED_SIZE);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>('A' + i / 4096 % 26);
        return bytes;
    }();
    return data;
}

const Bytes& large_input() {
    static const Bytes input = lzh::make_file(large_file(), {.name = "BIG.BIN"});
    return input;
}

struct Program {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> args;  // BIG.BIN already exists: each is told to replace it
};

TEST(Interrupt, TemporaryFileRemovedAndStatusAsTheSignalSays) {
    if (e2e::text_streams()) GTEST_SKIP() << "POSIX signals";
    const Program programs[] = {
        {"morvelin", e2e::program_command(MORVELIN_PROGRAM), {"BIG.LZH"}},
        {"morvelin-unpack", e2e::program_command(MORVELIN_UNPACK_PROGRAM, "MORVELIN_UNPACK_PROGRAM"),
         {"-f", "BIG.LZH"}},
    };
    // The signal, and the status a shell shows for a process it ended.
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    const Files given = {{"BIG.LZH", large_input()}, {"BIG.BIN", bytes_of("the file that was there")}};
    for (const Program& program : programs) {
        for (auto [signal, shell_status] : signals) {
            SCOPED_TRACE(testing::Message() << program.name << ", signal " << signal);
            const std::string dir = e2e::make_scratch();
            for (auto& [name, data] : given) lzh::write_file(dir + "/" + name, data);
            e2e::Result r = e2e::run_in(dir, program.command, program.args, "", 60,
                                        {.interrupt_signal = signal, .interrupt_name_holds = ".morvelin-"});
            e2e::remove_tree(dir);
            ASSERT_TRUE(r.interrupted) << "the run ended before its file was being written";
            EXPECT_EQ(r.status == -1 ? 128 + r.signal : r.status, shell_status);
            EXPECT_EQ(text_of(r.err), "");
            EXPECT_EQ(r.files, given);
        }
        // Started to ignore the signal (nohup), the run keeps ignoring it.
        SCOPED_TRACE(testing::Message() << program.name << ", SIGHUP ignored");
        const std::string dir = e2e::make_scratch();
        for (auto& [name, data] : given) lzh::write_file(dir + "/" + name, data);
        e2e::Result r = e2e::run_in(dir, program.command, program.args, "", 60,
                                    {.interrupt_signal = SIGHUP, .interrupt_name_holds = ".morvelin-",
                                     .ignored_signal = SIGHUP});
        e2e::remove_tree(dir);
        EXPECT_TRUE(r.interrupted);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(text_of(r.err), "");
        EXPECT_EQ(r.files, (Files{{"BIG.LZH", large_input()}, {"BIG.BIN", large_file()}}));
    }
}

}  // namespace
