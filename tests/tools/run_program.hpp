// SPDX-License-Identifier: MIT
// Runs the built program as a user would: in a scratch directory of its own,
// with no standard input, and collects its exit status, its standard output
// and standard error, and the files it leaves.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/tools/lzh_encoder.hpp"

namespace e2e {

using lzh::Bytes;
using Files = std::map<std::string, Bytes>;

struct Result {
    int status = -1;   // exit status; -1 when it did not exit normally
    int signal = 0;    // the signal that ended it, if any
    bool interrupted = false;  // Launch::interrupt_signal was sent
    Bytes out, err;
    Files files;       // every regular file left in the scratch directory
};

// The program under test: the environment variable variable (by default
// MORVELIN_PROGRAM) when set, or the default given; MORVELIN_LAUNCHER, when
// set, is put in front (an emulator).
std::vector<std::string> program_command(const std::string& default_program,
                                         const char* variable = "MORVELIN_PROGRAM");

// A fresh scratch directory (removed by the caller with remove_tree).
std::string make_scratch();
void remove_tree(const std::string& path);

// How the run is started, beyond the defaults (standard input /dev/null,
// standard output and error collected, no limits).
struct Launch {
    std::string stdin_path;          // standard input read from this file
    bool close_stdout = false;       // started with descriptor 1 closed
    bool close_stderr = false;       // started with descriptor 2 closed
    long file_size_limit = -1;       // RLIMIT_FSIZE in bytes; -1: none
    bool stdout_terminal = false;    // standard output a pseudo-terminal, what reaches it collected
    // Run as root, the program still obeys file permissions: the powers to
    // override them are dropped (Linux).  When they cannot be, the run does
    // not start and its status is 125.
    bool obey_permissions = false;
    // Sent, once, when a file in dir whose name holds interrupt_name_holds
    // has bytes in it: the run is then partway through writing it.
    int interrupt_signal = 0;
    std::string interrupt_name_holds;
    int ignored_signal = 0;          // started to ignore it, as nohup starts a program for SIGHUP
};

// Runs command + args in dir.  stdout_path, when given, is where standard
// output goes instead of being collected.  The run is killed after
// time_limit seconds.
Result run_in(const std::string& dir, const std::vector<std::string>& command, const std::vector<std::string>& args,
              const std::string& stdout_path = "", unsigned time_limit = 60, const Launch& launch = {});

Files list_files(const std::string& dir);

// What the program prints for a fatal message: the text between line feeds.
std::string framed_message(const char* text);

// Whether the program's console streams are text streams (MORVELIN_TEXT_STREAMS=1:
// a Windows build under an emulator), and what such a stream receives for
// the bytes written to it: every line feed as 0x0D 0x0A.
bool text_streams();
std::string console(const std::string& written);

Bytes bytes_of(const std::string& s);
std::string text_of(const Bytes& b);
// n bytes of CP/M text, lines ended by 0x0D 0x0A.
Bytes text_bytes(std::size_t n);
// b padded with 0x1A to whole 128-byte records, as a restored file is.
Bytes padded(Bytes b);

// The tab-separated fields of a manifest line.
std::vector<std::string> split_tabs(const std::string& line);

}  // namespace e2e
