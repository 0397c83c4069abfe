#include "driver/run.hpp"

#include <cstdio>
#include <cstring>

#include "decoder/window.hpp"
#include "driver/header.hpp"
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
    PositionCoding coding;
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

int run(int argc, char** argv) {
    RunState& r = run_state;
    r.type_mode = argc == 3 && is_type_option(argv[2]);
    if (argc != 2 && !r.type_mode) fail_with_message(USAGE_TEXT);

    if (!open_input(input_stream, argv[1])) fail_with_message(MESSAGE_CANNOT_OPEN_INPUT);
    read_header_name(input_stream, r.header);
    const char* output_name = output_name_of(r.header.stored_name);

    if (r.type_mode) {
        attach_output(output_sink, stdout);
    } else if (*output_name == '\0' || !create_output(output_sink, output_name, input_stream)) {
        fail_with_message(MESSAGE_CANNOT_OPEN_OUTPUT);
    }

    std::printf("\n%s --> %s ", argv[1], output_name);
    copy_header_stamp(input_stream);
    write_line_end();
    r.coding = read_header_info(input_stream, r.header);

    output_sink.output_sum = 0;
    output_sink.record_fill = 0;
    expand_selected(output_sink, r.coding);
    account_output(output_sink);
    if (r.header.check_type == CHECK_TYPE_SUM) verify_trailer(input_stream, output_sink.output_sum);
    close_input(input_stream);

    if (r.type_mode) {
        // The restored bytes reach standard output before the final line end,
        // and a failure to write any of it is reported, not passed over.
        flush_output(output_sink);
        write_line_end();
        if (std::fflush(stdout) != 0) fail_with_message(MESSAGE_OUTPUT_ERROR);
    } else {
        // Pad to a whole number of CP/M records; the padding counts in the
        // sum and the record count like restored bytes.
        unsigned padding = (RECORD_SIZE - output_sink.record_fill) % RECORD_SIZE;
        for (unsigned i = 0; i < padding; ++i) put_output_byte(PAD_BYTE);
        close_output(output_sink);
    }
    return 0;
}
