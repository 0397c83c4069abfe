// SPDX-License-Identifier: MIT
// make-fuzz-seeds DIR: writes small files of every kind made by the test
// tools, a starting corpus for the fuzz targets that holds without the
// shared sets of real files: DIR/lzh (CP/M LZH files that reach every part
// of the format), DIR/squeeze, DIR/crunch, DIR/arc (an entry of each method)
// and DIR/lbr (a library with a compressed member among plain ones).  The
// folders must exist.
#include <cstdio>
#include <string>

#include "tests/tools/arc_writer.hpp"
#include "tests/tools/crunch_encoder.hpp"
#include "tests/tools/lbr_writer.hpp"
#include "tests/tools/lzh_encoder.hpp"
#include "tests/tools/squeeze_encoder.hpp"

namespace {

using Bytes = lzh::Bytes;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

void write_lzh_seeds(const std::string& dir, const Bytes& text, const Bytes& binary) {
    struct Seed {
        const char* name;
        Bytes data;
        lzh::FileOptions options;
    } seeds[] = {
        {"text-11bit", text, {}},
        {"text-12bit", text, {}},
        {"binary-11bit", binary, {}},
        {"binary-12bit-no-trailer", binary, {}},
        {"empty", {}, {}},
        {"stamped", bytes("HELLO\r\n"), {}},
        {"long-name", bytes("x"), {}},
    };
    seeds[1].options.revision = 0x10;
    seeds[3].options.revision = 0x00;
    seeds[3].options.check_type = 1;
    seeds[5].options.after_name = "xyz[12/01/90]";
    seeds[6].options.name = "ABCDEFGHIJ.XYZ";
    for (const Seed& seed : seeds) lzh::write_file(dir + "/" + seed.name, lzh::make_file(seed.data, seed.options));
}

void write_squeeze_seeds(const std::string& dir, const Bytes& text, const Bytes& binary) {
    squeeze_encoder::Plan plain;
    plain.data = text;
    squeeze_encoder::Plan stamped;
    stamped.name = "DATA.BIN";
    stamped.data = binary;
    stamped.stamp = squeeze_encoder::Stamp{0x1421, 0x5A00, {}};
    lzh::write_file(dir + "/text.tqt", squeeze_encoder::squeeze(plain));
    lzh::write_file(dir + "/stamped.bqn", squeeze_encoder::squeeze(stamped));
}

void write_crunch_seeds(const std::string& dir, const Bytes& text, const Bytes& binary) {
    crunch_encoder::FileOptions stamped;
    stamped.name = "DATA.BIN";
    stamped.stamp = "[1 May 88]";
    lzh::write_file(dir + "/text.tzt", crunch_encoder::crunch(text));
    lzh::write_file(dir + "/stamped.bzn", crunch_encoder::crunch(binary, stamped));
}

void write_arc_seeds(const std::string& dir, const Bytes& text, const Bytes& binary) {
    std::vector<arc_writer::EntryPlan> entries;
    for (std::uint8_t method : {1, 2, 3, 4, 8, 9})
        entries.push_back(arc_writer::entry(method, "M" + std::to_string(method) + ".TXT", method % 2 ? text : binary));
    lzh::write_file(dir + "/methods.arc", arc_writer::archive(entries));
    lzh::write_file(dir + "/no-end-marker.arc", arc_writer::archive({arc_writer::entry(8, "A.TXT", text)}, false));
}

void write_lbr_seeds(const std::string& dir, const Bytes& text, const Bytes& binary) {
    lzh::FileOptions options;
    options.name = "INNER.TXT";
    lzh::write_file(dir + "/members.lbr",
                    lbr_writer::library({lbr_writer::member("README", "DOC", text),
                                         lbr_writer::member("DATA", "BIN", binary),
                                         lbr_writer::member("INNER", "TYT", lzh::make_file(text, options)),
                                         lbr_writer::member("EMPTY", "", {})}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string text = "A>DIR B:\r\nPIP A:=B:*.COM\r\nSTAT *.*\r\n";
    for (int i = 0; i < 6; ++i) text += text.substr(0, 40) + std::to_string(i);
    Bytes binary;
    for (unsigned i = 0; i < 700; ++i) binary.push_back(static_cast<std::uint8_t>(i * i * 31 >> 3));
    write_lzh_seeds(dir + "/lzh", bytes(text), binary);
    write_squeeze_seeds(dir + "/squeeze", bytes(text), binary);
    write_crunch_seeds(dir + "/crunch", bytes(text), binary);
    write_arc_seeds(dir + "/arc", bytes(text), binary);
    write_lbr_seeds(dir + "/lbr", bytes(text), binary);
    return 0;
}
