// SPDX-License-Identifier: MIT
// Squeezed files: round trips through the test encoder, and made files for
// the format's edges and damage (the real files: conformance_test.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/squeeze/rle90.hpp"
#include "formats/squeeze/squeeze.hpp"
#include "tests/tools/made_bytes.hpp"
#include "tests/tools/squeeze_encoder.hpp"

namespace squeeze {
void PrintTo(Status status, std::ostream* out) {
    *out << message(status);
}
}  // namespace squeeze

namespace {

using squeeze::Status;
using squeeze_encoder::Bytes;
using squeeze_encoder::leaf;
using squeeze_encoder::Node;
using squeeze_encoder::Plan;
using squeeze_encoder::Symbols;

Bytes text(std::size_t n) { return tools::repeated_text(n, "The quick brown fox jumps over the lazy dog, 0123456789.\r\n"); }
Bytes noise(std::size_t n, std::uint32_t seed = 1) { return tools::noise(n, seed); }

// Symbol counts of Fibonacci numbers: the tree that is deepest for its
// size, so that plain Huffman codes would pass 16 bits.
Bytes fibonacci_counts() {
    Bytes out;
    std::size_t a = 1, b = 1;
    for (std::uint8_t symbol = 'A'; symbol < 'A' + 24; ++symbol) {
        for (std::size_t k = 0; k < a; ++k) out.insert(out.end(), {symbol, ','});  // no runs to fold
        const std::size_t c = a + b;
        a = b;
        b = c;
    }
    return out;
}

struct Restore {
    squeeze::Result result;
    Bytes bytes;
};

Restore restore(const Bytes& file) {
    io::MemorySink sink;
    Restore r;
    r.result = std::make_unique<squeeze::Decoder>()->restore(file, sink);
    r.bytes = sink.bytes();
    return r;
}

TEST(SqueezeRoundTrip, EncoderAndDecoderAgree) {
    Bytes runs = text(300);
    runs.insert(runs.end(), 1000, 'x');               // a run longer than 255
    runs.insert(runs.end(), 300, 0x90);               // a run of the escape byte
    runs.insert(runs.end(), {0x90, 'a', 'a', 0x90});  // escape bytes beside a short run
    Bytes every_byte;
    for (int i = 0; i < 256 * 4; ++i) every_byte.push_back(static_cast<std::uint8_t>(i * 37));
    const struct {
        const char* label;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {'A'}},
        {"text", text(20000)},
        {"runs and escapes", runs},
        {"every byte value", every_byte},
        {"noise: codes past the table", noise(50000)},
        {"deep tree, lengths bounded", fibonacci_counts()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Plan plan;
        plan.data = c.data;
        plan.filler.assign(77, 0x1A);
        const Restore r = restore(squeeze_encoder::squeeze(plan));
        EXPECT_EQ(r.result.status, Status::OK);
        EXPECT_EQ(r.bytes, c.data);
        EXPECT_EQ(r.result.restored, c.data.size());
        EXPECT_FALSE(r.result.stamp.has_value());
    }
    const auto deep = squeeze_encoder::build_tree(squeeze_encoder::symbols_of(fibonacci_counts()));
    EXPECT_GT(squeeze_encoder::longest_code(deep), squeeze::TABLE_BITS);
    EXPECT_LE(squeeze_encoder::longest_code(deep), squeeze_encoder::MAX_CODE_BITS);
}

Plan with_symbols(Symbols symbols, Bytes restored) {
    Plan plan;
    plan.symbols = std::move(symbols);
    plan.data = std::move(restored);  // only for the checksum
    return plan;
}

TEST(SqueezeEdges, MadeFiles) {
    const Bytes data = text(5000);
    Plan base;
    base.data = data;
    const std::size_t table_end = 4 + base.name.size() + 1 + 2 +
                                  4 * squeeze_encoder::build_tree(squeeze_encoder::symbols_of(data)).size();
    auto plan = [&](auto change) {
        Plan p = base;
        change(p);
        return p;
    };
    // A node table of one node whose 1 branch leaves the table: 0 bits give
    // 'A', a 1 bit is the damage.
    const std::vector<Node> escape_at_one = {{leaf('A'), 5}};
    const struct {
        const char* label;
        Plan plan;
        Status status;
        Bytes restored;
    } cases[] = {
        {"one-symbol tree", with_symbols({256}, {}), Status::OK, {}},
        {"end symbol first", with_symbols({256, 'A', 'B'}, {}), Status::OK, {}},
        {"escape, then a run of it", with_symbols({'A', 0x90, 0, 0x90, 3, 256}, {'A', 0x90, 0x90, 0x90}), Status::OK,
         {'A', 0x90, 0x90, 0x90}},
        {"run of 1 adds nothing", with_symbols({'A', 0x90, 1, 'B', 256}, {'A', 'B'}), Status::OK, {'A', 'B'}},
        {"run before any byte", with_symbols({0x90, 5, 'A', 256}, {}), Status::RUN_BEFORE_BYTE, {}},
        {"data ends inside a run", with_symbols({'A', 0x90, 256}, {'A'}), Status::RUN_AT_END, {'A'}},
        {"node count 0", plan([](Plan& p) { p.data = {}; p.nodes = std::vector<Node>{}; p.stream = Bytes{}; }),
         Status::OK, {}},
        {"node count 0, checksum not 0",
         plan([](Plan& p) { p.data = {}; p.nodes = std::vector<Node>{}; p.stream = Bytes{}; p.checksum = 5; }),
         Status::CHECKSUM, {}},
        {"node count 257", plan([](Plan& p) { p.node_count = 257; }), Status::TOO_MANY_NODES, {}},
        {"node outside the table", plan([&](Plan& p) { p.nodes = escape_at_one; p.stream = Bytes{0x04}; }),
         Status::BAD_NODE, {'A', 'A'}},
        {"leaf that is no symbol",
         plan([](Plan& p) { p.nodes = std::vector<Node>{{leaf('A'), -300}}; p.stream = Bytes{0x04}; }),
         Status::BAD_NODE, {'A', 'A'}},
        {"nodes in a loop", plan([](Plan& p) { p.nodes = std::vector<Node>{{1, leaf('A')}, {0, leaf(256)}}; p.stream = Bytes(4, 0); }),
         Status::UNEXPECTED_EOF, {}},
        {"cut inside the name", plan([](Plan& p) { p.truncate_to = 7; }), Status::UNEXPECTED_EOF, {}},
        {"cut inside the node table", plan([&](Plan& p) { p.truncate_to = table_end - 3; }), Status::UNEXPECTED_EOF, {}},
        {"wrong checksum", plan([](Plan& p) { p.checksum = static_cast<std::uint16_t>(squeeze_encoder::sum16(p.data) + 1); }),
         Status::CHECKSUM, data},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Restore r = restore(squeeze_encoder::squeeze(c.plan));
        EXPECT_EQ(r.result.status, c.status);
        EXPECT_EQ(r.bytes, c.restored);
        EXPECT_EQ(r.result.restored, c.restored.size());
    }
}

TEST(SqueezeEdges, CutInsideTheCodeStreamKeepsWhatWasDecoded) {
    Plan plan;
    plan.data = noise(4000);
    const Bytes whole = squeeze_encoder::squeeze(plan);
    plan.truncate_to = whole.size() - 1000;
    const Restore r = restore(squeeze_encoder::squeeze(plan));
    EXPECT_EQ(r.result.status, Status::UNEXPECTED_EOF);
    ASSERT_GT(r.bytes.size(), 2000u);
    ASSERT_LT(r.bytes.size(), plan.data.size());
    EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), plan.data.begin()));
}

TEST(SqueezeStamp, PresentOnlyWhenSignatureAndCheckHold) {
    const std::uint16_t date = (6 << 9) | (7 << 5) | 14, time = (13 << 11) | (45 << 5) | 10;
    const struct {
        const char* label;
        std::optional<squeeze_encoder::Stamp> stamp;
        Bytes filler;
        std::optional<std::size_t> cut_from_end;
        bool present;
    } cases[] = {
        {"good", squeeze_encoder::Stamp{date, time, {}}, {0x1A, 0x1A}, {}, true},
        {"bad check", squeeze_encoder::Stamp{date, time, 0x1234}, {}, {}, false},
        {"cut", squeeze_encoder::Stamp{date, time, {}}, {}, 1, false},
        {"filler only", {}, {0x77, 0xFE, 0, 0, 0, 0, 0x77, 0xFE}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Plan plan;
        plan.data = text(1000);
        plan.stamp = c.stamp;
        plan.filler = c.filler;
        Bytes file = squeeze_encoder::squeeze(plan);
        if (c.cut_from_end) file.resize(file.size() - *c.cut_from_end);
        const Restore r = restore(file);
        EXPECT_EQ(r.result.status, Status::OK);
        ASSERT_EQ(r.result.stamp.has_value(), c.present);
        if (c.present) {
            EXPECT_EQ(r.result.stamp->date, date);
            EXPECT_EQ(r.result.stamp->time, time);
        }
    }
}

TEST(SqueezeHeader, NameChecksumAndMagic) {
    Plan plan;
    plan.name = "\xC1" "BC.D\xE5" "F";
    plan.data = text(10);
    const Bytes file = squeeze_encoder::squeeze(plan);
    squeeze::Header header;
    ASSERT_EQ(squeeze::read_header(file, header), Status::OK);
    EXPECT_EQ(header.name, "ABC.DeF");
    EXPECT_EQ(header.checksum, squeeze_encoder::sum16(plan.data));
    EXPECT_EQ(header.data_at, 4 + plan.name.size() + 1);

    const struct {
        Bytes bytes;
        bool squeezed;
    } magic[] = {{{0x76, 0xFF}, true}, {{0x76, 0xFD}, false}, {{0x76, 0xFE}, false}, {{0xFF, 0x76}, false}, {{0x76}, false}};
    for (const auto& m : magic) EXPECT_EQ(squeeze::is_squeezed(m.bytes), m.squeezed);
    EXPECT_EQ(squeeze::read_header(Bytes{0x76, 0xFD, 0, 0, 'A', 0, 0, 0}, header), Status::NOT_SQUEEZED);
}

TEST(SqueezeOutput, FailedSinkKeepsTheBlocksTaken) {
    Plan plan;
    plan.data = text(200000);
    io::MemorySink sink(100000);
    const squeeze::Result result = std::make_unique<squeeze::Decoder>()->restore(squeeze_encoder::squeeze(plan), sink);
    EXPECT_EQ(result.status, Status::OUTPUT_ERROR);
    EXPECT_STREQ(squeeze::message(result.status), "Error in output stream");
    EXPECT_EQ(result.restored, io::BlockOutput::BLOCK_SIZE);
    EXPECT_TRUE(std::equal(sink.bytes().begin(), sink.bytes().end(), plan.data.begin()));
}

// The run-length stage fed whole stretches (put_all) restores what it does
// byte by byte, wherever the input is cut: an escape and its count in
// different calls, and a stretch and a run across an output block's edge.
TEST(SqueezeRle, StretchesCutAnywhereMatchBytes) {
    const Bytes head = {'a', 0x90, 4, 0x90, 0, 'b', 0x90, 1, 'c'};  // a run, a literal 0x90, a run adding nothing
    Bytes stream = head;
    const Bytes middle = text(io::BlockOutput::BLOCK_SIZE + 100);
    stream.insert(stream.end(), middle.begin(), middle.end());
    const Bytes tail = {'x', 0x90, 200, 0x90, 0, 'y', 0x90};  // ends inside an escape
    stream.insert(stream.end(), tail.begin(), tail.end());

    auto restored = [&](std::size_t cut, bool bytewise) {
        io::MemorySink sink;
        io::BlockOutput out(sink, io::Check::SUM16);
        squeeze::Rle90 rle(out);
        if (bytewise) {
            for (std::uint8_t b : stream) EXPECT_TRUE(rle.put(b));
        } else {
            EXPECT_TRUE(rle.put_all(stream.data(), cut));
            EXPECT_TRUE(rle.put_all(stream.data() + cut, stream.size() - cut));
        }
        EXPECT_TRUE(rle.inside_escape());
        out.flush();
        return std::make_pair(sink.bytes(), out.check_value());
    };
    const auto expected = restored(0, true);
    ASSERT_EQ(expected.first.size(), 7 + middle.size() + 202);  // aaaa 90 b c; the middle; x times 200, 90 y
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i <= head.size(); ++i) cuts.push_back(i);
    for (std::size_t i = 0; i <= tail.size(); ++i) cuts.push_back(stream.size() - i);
    cuts.push_back(io::BlockOutput::BLOCK_SIZE - 3);
    for (std::size_t cut : cuts) EXPECT_EQ(restored(cut, false), expected) << cut;

    io::MemorySink sink;
    io::BlockOutput out(sink, io::Check::NONE);
    squeeze::Rle90 rle(out);
    const Bytes run_first = {0x90, 5};
    EXPECT_FALSE(rle.put_all(run_first.data(), run_first.size()));
}

}  // namespace
