// SPDX-License-Identifier: MIT
#include "driver/run.hpp"

#include <cstdio>
#include <cstring>

#include "decoder/window.hpp"
#include "driver/console.hpp"
#include "driver/header.hpp"
#include "driver/output_file.hpp"
#include "driver/streams.hpp"

const char USAGE_TEXT[] =
    "MORVELIN - Decompression of CP/M LZH files\n"
    "Version 2.0   8/13/91\n"
    "\n"
    "Usage:MORVELIN <lzhfile> [-t]\n"
    "      Outputs to internally encoded original file name.\n"
    "      Optional -t causes file to be typed instead.\n";

inline constexpr std::uint8_t PAD_BYTE = 0x1A;  // CP/M's end of text

namespace {

struct RunState {
    bool type_mode;
    FileHeader header;
};

RunState run_state;

// The driver's own line end, written straight to standard output.
void write_line_end() {
    std::putchar(0x0D);
    std::putchar(0x0A);
}

}  // namespace

bool is_type_option(const char* argument) {
    return std::strncmp(argument, "-T", 2) == 0 || std::strncmp(argument, "-t", 2) == 0;
}

const char* output_name_of(const char* stored_name) {
    const char* name = stored_name;
    for (const char* p = stored_name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    return name;
}

// The restored file in the current directory, under the DOS-style form of
// the output name; false when it cannot be created.
static bool create_restored_file(const char* output_name) {
    char file_name[NAME_FIELD_SIZE + 1];
    return dos_file_name(output_name, file_name, sizeof file_name) &&
           create_output_file(output_sink, "", file_name, input_stream.file, true) == OutputCreation::CREATED;
}

int run(int argc, char** argv) {
    RunState& r = run_state;
    guard_process();
    r.type_mode = argc == 3 && is_type_option(argv[2]);
    if (argc != 2 && !r.type_mode) fail_with_message(USAGE_TEXT);

    if (!open_input(input_stream, argv[1])) fail_with_message(MESSAGE_CANNOT_OPEN_INPUT);
    read_header_name(input_stream, r.header);
    const char* output_name = output_name_of(r.header.stored_name);

    // Either attaches the sink with its figures at 0.
    if (r.type_mode) {
        attach_output(output_sink, stdout);
    } else if (!create_restored_file(output_name)) {
        fail_with_message(MESSAGE_CANNOT_OPEN_OUTPUT);
    }

    // What the compressed file says is shown as it is, unless it would
    // reach a terminal as control bytes.
    bool visible = stdout_is_terminal();
    std::printf("\n%s --> ", argv[1]);
    echo_bytes(stdout, output_name, std::strlen(output_name), visible);
    std::putchar(' ');
    copy_header_stamp(input_stream, r.header, stdout, visible);
    write_line_end();
    restore_after_stamp(input_stream, r.header);
    close_input(input_stream);

    if (r.type_mode) {
        // The restored bytes reach standard output before the final line end,
        // and a failure to write any of it is reported, not passed over.
        flush_output(output_sink);
        write_line_end();
        if (std::fflush(stdout) != 0) fail_with_message(MESSAGE_OUTPUT_ERROR);
    } else {
        pad_and_close_output();
    }
    return 0;
}

void restore_after_stamp(InputStream& in, FileHeader& header) {
    PositionCoding coding = read_header_info(in, header);
    expand_selected(output_sink, coding);
    account_output(output_sink);
    if (header.check_type == CHECK_TYPE_SUM) verify_trailer(in, output_sink.output_sum, variant_sum(output_sink));
}

// The sum was checked before the padding; the padding goes through the sink
// like restored bytes, so a failed write of it is reported the same way.
void pad_and_close_output() {
    unsigned padding = (RECORD_SIZE - output_sink.record_fill) % RECORD_SIZE;
    for (unsigned i = 0; i < padding; ++i) put_output_byte(PAD_BYTE);
    close_output(output_sink);
}
