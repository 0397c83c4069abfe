// SPDX-License-Identifier: MIT
#include "programs/morvelin/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/lzh/decoder.hpp"
#include "output/console.hpp"
#include "output/output_file.hpp"

const char USAGE_TEXT[] =
    "MORVELIN - Decompression of CP/M LZH files\n"
    "Version 2.0   8/13/91\n"
    "\n"
    "Usage:MORVELIN <lzhfile> [-t]\n"
    "      Outputs to internally encoded original file name.\n"
    "      Optional -t causes file to be typed instead.\n";

namespace {

// The run's state: one static instance, so that nothing is allocated.
struct RunState {
    bool type_mode;
    lzh::FileHeader header;
    lzh::Decoder decoder;
    OutputFolder here;  // the current directory
    OutputFile output;  // the restored file, pending while output_open
    bool output_open;
    io::FileSink file_sink;    // into output
    io::FileSink stdout_sink;  // type mode's
    io::FileSink* sink;        // the one attached to the decoder's output
};

RunState run_state;

// The driver's own line end, written straight to standard output.
void write_line_end() {
    std::putchar(0x0D);
    std::putchar(0x0A);
}

// The one way a run ends on a failure: restored bytes still buffered are
// written out, and a restored file is closed and put in place, so that it
// keeps everything decoded so far; then the message, and status 1.
[[noreturn]] void fail_with_message(const char* text) {
    RunState& r = run_state;
    if (r.sink != nullptr) io::flush_output(r.decoder.out);
    if (r.output_open) commit_output_file(r.output);
    std::fprintf(stderr, "\n%s\n", text);
    std::exit(1);  // the ordinary exit flushes and closes the console streams
}

void fail_unless_ok(lzh::Status status) {
    if (status != lzh::Status::OK) fail_with_message(lzh::message(status));
}

// The restored file in the current directory, under the DOS-style form of
// the output name; false when it cannot be created.
bool create_restored_file(RunState& r, const char* output_name) {
    char file_name[lzh::NAME_FIELD_SIZE + 1];
    if (!dos_file_name(output_name, file_name, sizeof file_name) || !open_output_folder(r.here, "") ||
        create_output_file(r.output, r.here, file_name, r.decoder.in.file, true) != OutputCreation::CREATED)
        return false;
    r.output_open = true;
    return true;
}

void echo_stamp_byte(void* visible, char c) { echo_bytes(stdout, &c, 1, *static_cast<bool*>(visible)); }

// The sum was checked before the padding; the padding goes through the sink
// like restored bytes, so a failed write of it is reported the same way.
void pad_and_close_output(RunState& r) {
    io::OutputSink& out = r.decoder.out;
    io::pad_to_whole_records(out);
    if (!io::flush_output(out)) fail_with_message(lzh::MESSAGE_OUTPUT_ERROR);
    r.sink = nullptr;
    r.output_open = false;
    if (!commit_output_file(r.output)) fail_with_message(lzh::MESSAGE_OUTPUT_ERROR);
}

}  // namespace

bool is_type_option(const char* argument) {
    return std::strncmp(argument, "-T", 2) == 0 || std::strncmp(argument, "-t", 2) == 0;
}

int run(int argc, char** argv) {
    RunState& r = run_state;
    lzh::Decoder& d = r.decoder;
    guard_process();
    remove_temporary_file_on_signals();
    r.type_mode = argc == 3 && is_type_option(argv[2]);
    if (argc != 2 && !r.type_mode) fail_with_message(USAGE_TEXT);

    if (!io::open_input_file(d.in, argv[1])) fail_with_message(MESSAGE_CANNOT_OPEN_INPUT);
    fail_unless_ok(lzh::read_header_name(d.in, r.header));
    const char* output_name = lzh::output_name_of(r.header.stored_name);

    if (r.type_mode) {
        r.stdout_sink.set_stream(stdout);
        r.sink = &r.stdout_sink;
    } else if (create_restored_file(r, output_name)) {
        r.file_sink.set_stream(r.output.stream);
        r.sink = &r.file_sink;
    } else {
        fail_with_message(MESSAGE_CANNOT_OPEN_OUTPUT);
    }
    io::attach_output(d.out, r.sink);

    // What the compressed file says is shown as it is, unless it would
    // reach a terminal as control bytes.
    bool visible = stdout_is_terminal();
    std::printf("\n%s --> ", argv[1]);
    echo_bytes(stdout, output_name, std::strlen(output_name), visible);
    std::putchar(' ');
    const lzh::StampObserver echo{echo_stamp_byte, &visible};
    fail_unless_ok(lzh::copy_header_stamp(d.in, r.header, &echo));
    write_line_end();
    fail_unless_ok(lzh::restore_after_stamp(d, r.header));
    io::close_input(d.in);

    if (r.type_mode) {
        // The restored bytes reach standard output before the final line end,
        // and a failure to write any of it is reported, not passed over.
        if (!io::flush_output(d.out)) fail_with_message(lzh::MESSAGE_OUTPUT_ERROR);
        write_line_end();
        if (std::fflush(stdout) != 0) fail_with_message(lzh::MESSAGE_OUTPUT_ERROR);
    } else {
        pad_and_close_output(r);
    }
    return 0;
}
