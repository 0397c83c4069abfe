// SPDX-License-Identifier: MIT
// ZIP's old methods: round trips through the test encoders, fixtures made
// by hand bit by bit, and damage (impossible codes, bad trees, cut streams).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/zip/implode.hpp"
#include "formats/zip/reduce.hpp"
#include "formats/zip/shrink.hpp"
#include "tests/tools/made_bytes.hpp"
#include "tests/tools/zip_encoders.hpp"

namespace zip {
void PrintTo(Status status, std::ostream* out) {
    *out << message(status);
}
}  // namespace zip

namespace {

using zip::Status;
using zip_encoders::BitWriter;
using zip_encoders::Bytes;

struct Restored {
    Status status;
    Bytes bytes;
};

// A method with its flags: how to make an entry's data and how to restore it.
struct Method {
    std::string name;
    std::function<Bytes(const Bytes&)> encode;
    std::function<Status(io::ByteSpan, std::uint64_t, io::ByteSink&)> decode;
};

struct Decoders {
    zip::Unshrinker unshrinker;
    zip::Unreducer unreducer;
    zip::Exploder exploder;
};
Decoders& decoders() {
    static auto all = std::make_unique<Decoders>();
    return *all;
}

Restored restore(const Method& method, const Bytes& data, std::uint64_t size) {
    io::MemorySink out;
    const Status status = method.decode(data, size, out);
    return {status, out.bytes()};
}

Method shrunk(zip_encoders::ShrinkPlan plan, std::string name) {
    return {std::move(name), [plan](const Bytes& in) { return zip_encoders::shrink(in, plan); },
            [](io::ByteSpan d, std::uint64_t n, io::ByteSink& o) { return zip::unshrink(d, n, o, decoders().unshrinker); }};
}
Method imploded(zip_encoders::ImplodePlan plan, std::string name) {
    return {std::move(name), [plan](const Bytes& in) { return zip_encoders::implode(in, plan); },
            [plan](io::ByteSpan d, std::uint64_t n, io::ByteSink& o) {
                return zip::explode(d, n, plan.window_8k, plan.three_trees, o, decoders().exploder);
            }};
}
Method reduced(zip_encoders::ReducePlan plan, std::string name) {
    return {std::move(name), [plan](const Bytes& in) { return zip_encoders::reduce(in, plan); },
            [plan](io::ByteSpan d, std::uint64_t n, io::ByteSink& o) {
                return zip::unreduce(d, n, plan.factor, o, decoders().unreducer);
            }};
}

std::vector<Method> every_method() {
    return {
        shrunk({}, "shrunk, widened to 13 bits"),
        shrunk({.max_width = 9}, "shrunk, 9 bits, cleared when full"),
        shrunk({.max_width = 11, .clear_every = 37}, "shrunk, cleared every 37 codes"),
        shrunk({.max_width = 10, .clear_when_full = false}, "shrunk, full table kept"),
        imploded({}, "imploded, 4 KiB, two trees"),
        imploded({.window_8k = true}, "imploded, 8 KiB, two trees"),
        imploded({.three_trees = true}, "imploded, 4 KiB, three trees"),
        imploded({.window_8k = true, .three_trees = true}, "imploded, 8 KiB, three trees"),
        imploded({.window_8k = true, .three_trees = true, .matches = false}, "imploded, literals only"),
        reduced({.factor = 1}, "reduced, factor 1"),
        reduced({.factor = 2}, "reduced, factor 2"),
        reduced({.factor = 3}, "reduced, factor 3"),
        reduced({.factor = 4, .max_followers = 5}, "reduced, factor 4, small sets"),
        reduced({.factor = 2, .max_followers = 0}, "reduced, no sets"),
    };
}

// Text with long repeats, noise, a run of zeros at the start (matches into
// the zeros before it), runs long enough for the longest matches, and LZW's
// KwKwK strings.
std::vector<std::pair<std::string, Bytes>> inputs() {
    Bytes mixed(300, 0);
    const Bytes text = tools::repeated_text(60000, "The quick brown fox jumps over the lazy dog, 0123456789.\r\n");
    mixed.insert(mixed.end(), text.begin(), text.end());
    const Bytes noise = tools::noise(30000, 7);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 2000, 0x90);  // the reduced method's DLE
    mixed.insert(mixed.end(), text.begin(), text.begin() + 5000);
    return {
        {"empty", {}},
        {"one byte", {'x'}},
        {"a run of one byte", Bytes(5000, 'a')},
        {"text, noise, zeros and DLEs", mixed},
    };
}

TEST(ZipMethods, RoundTripsOfEveryMethod) {
    for (const Method& method : every_method()) {
        for (const auto& [what, input] : inputs()) {
            SCOPED_TRACE(method.name + ", " + what);
            const Restored out = restore(method, method.encode(input), input.size());
            EXPECT_EQ(out.status, Status::OK);
            EXPECT_TRUE(out.bytes == input);
        }
    }
}

// The data stops the decoder only where the size says: fewer bytes are
// restored exactly; more run past the data's end, which is reported, every
// byte before it kept.
TEST(ZipMethods, StopsAtTheSizeAndReportsDataEndingFirst) {
    const Bytes input = tools::repeated_text(20000, "Stop exactly at the entry's size. ");
    for (const Method& method : every_method()) {
        SCOPED_TRACE(method.name);
        const Bytes data = method.encode(input);
        const Restored shorter = restore(method, data, 12345);
        EXPECT_EQ(shorter.status, Status::OK);
        EXPECT_TRUE(shorter.bytes == Bytes(input.begin(), input.begin() + 12345));
        const Restored longer = restore(method, data, input.size() + 1000);
        EXPECT_EQ(longer.status, Status::CUT_SHORT);
        EXPECT_GE(longer.bytes.size(), input.size());
        EXPECT_TRUE(Bytes(longer.bytes.begin(), longer.bytes.begin() + input.size()) == input);
        const Restored cut = restore(method, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2)), input.size());
        EXPECT_EQ(cut.status, Status::CUT_SHORT);
        EXPECT_LT(cut.bytes.size(), input.size());
        EXPECT_TRUE(Bytes(input.begin(), input.begin() + cut.bytes.size()) == cut.bytes);
    }
}

// An entry of no bytes needs no data at all, as shrunk entries never did.
TEST(ZipMethods, NothingToRestoreNeedsNoData) {
    for (const Method& method : every_method()) {
        SCOPED_TRACE(method.name);
        const Restored out = restore(method, {}, 0);
        EXPECT_EQ(out.status, Status::OK);
        EXPECT_TRUE(out.bytes.empty());
    }
}

TEST(ZipMethods, ARefusedWriteIsAnOutputError) {
    const Bytes input = tools::repeated_text(200000, "A sink that takes only a little. ");
    for (const Method& method : every_method()) {
        SCOPED_TRACE(method.name);
        io::MemorySink out(1000);
        EXPECT_EQ(method.decode(method.encode(input), input.size(), out), Status::OUTPUT_ERROR);
    }
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Restored unshrunk(const Bytes& data, std::uint64_t size) {
    return restore(shrunk({}, "shrunk"), data, size);
}

// Codes written one by one: pairs of (code, width).
Bytes codes(const std::vector<std::pair<unsigned, unsigned>>& list) {
    BitWriter out;
    for (const auto& [code, width] : list) out.put(code, width);
    return out.finish();
}

// A, B, then 257 (AB) makes BA in 258; 259 is the next free code itself
// (ABA); the widening; A in 10 bits makes ABAA in 260.  The partial clearing
// frees the leaves 258 and 260 (257 and 259 are prefixes), so B makes AB in
// 258, 258 makes BA in 260, and 260 is BA.
TEST(ZipShrink, WidensAndClearsPartlyReusingTheLowestCodesFirst) {
    const Bytes data = codes({{'A', 9}, {'B', 9}, {257, 9}, {259, 9}, {256, 9}, {1, 9}, {'A', 10}, {256, 10},
                              {2, 10}, {'B', 10}, {258, 10}, {260, 10}});
    const std::string expected = "A" "B" "AB" "ABA" "A" "B" "AB" "BA";
    const Restored out = unshrunk(data, expected.size());
    EXPECT_EQ(out.status, Status::OK);
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), expected);
}

// Each restores what comes before the impossible code.
TEST(ZipShrink, ImpossibleCodesAreDamage) {
    struct Case {
        std::string what;
        Bytes data;
        std::string before;
    };
    const std::vector<Case> cases = {
        {"a first code that is no byte", codes({{257, 9}, {'A', 9}}), ""},
        {"a code past the next free one", codes({{'A', 9}, {'B', 9}, {259, 9}}), "AB"},
        {"a control that is neither 1 nor 2", codes({{'A', 9}, {256, 9}, {3, 9}, {'B', 9}}), "A"},
        {"a code freed by the clearing", codes({{'A', 9}, {'B', 9}, {'C', 9}, {256, 9}, {2, 9}, {258, 9}}), "ABC"},
        {"a widening past 13 bits",
         codes({{'A', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12}, {256, 13},
                {1, 13}, {'B', 13}}),
         "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Restored out = unshrunk(c.data, 10);
        EXPECT_EQ(out.status, Status::BAD_DATA);
        EXPECT_TRUE(out.bytes == bytes_of(c.before));
    }
}

Restored exploded(const Bytes& data, std::uint64_t size, bool three_trees) {
    return restore(imploded({.three_trees = three_trees}, "imploded"), data, size);
}

// Lengths for 64 values: `n` of `length` bits and the rest as given.
std::vector<std::uint8_t> lengths_of(unsigned n, std::uint8_t length, std::uint8_t rest) {
    std::vector<std::uint8_t> lengths(64, rest);
    for (unsigned v = 0; v < n; ++v) lengths[v] = length;
    return lengths;
}

TEST(ZipImplode, LengthsThatMakeNoPrefixCodeAreABadTree) {
    const Bytes good = zip_encoders::implode_tree(std::vector<std::uint8_t>(64, 6));
    const std::vector<std::pair<std::string, Bytes>> trees = {
        {"too many codes", zip_encoders::implode_tree(std::vector<std::uint8_t>(64, 5))},
        {"a short code off its span", zip_encoders::implode_tree(lengths_of(63, 16, 1))},
        {"63 values", zip_encoders::implode_tree(std::vector<std::uint8_t>(63, 6))},
        {"65 values", zip_encoders::implode_tree(std::vector<std::uint8_t>(65, 6))},
    };
    for (const auto& [what, tree] : trees) {
        SCOPED_TRACE(what);
        Bytes as_lengths = tree;
        as_lengths.insert(as_lengths.end(), good.begin(), good.end());
        as_lengths.insert(as_lengths.end(), 16, 0xFF);
        EXPECT_EQ(exploded(as_lengths, 10, false).status, Status::BAD_TREE);
        Bytes as_distances = good;
        as_distances.insert(as_distances.end(), tree.begin(), tree.end());
        as_distances.insert(as_distances.end(), 16, 0xFF);
        EXPECT_EQ(exploded(as_distances, 10, false).status, Status::BAD_TREE);
    }
    EXPECT_EQ(exploded(Bytes(good.begin(), good.begin() + 5), 10, false).status, Status::CUT_SHORT);
}

// Two trees of 64 codes of 6 bits each, by hand: among equal lengths the
// last value has the lowest code, so value v is sent as 63 - v, from its
// highest bit.  A match of 5 from 10 back at the start gives zeros, then a
// literal 'A' and a match of 2 from 1 back.
TEST(ZipImplode, AStreamMadeByHand) {
    const Bytes even = {0x03, 0xF5, 0xF5, 0xF5, 0xF5};  // 4 runs of 16 values of 6 bits
    ASSERT_TRUE(even == zip_encoders::implode_tree(std::vector<std::uint8_t>(64, 6)));
    Bytes data = even;
    data.insert(data.end(), even.begin(), even.end());
    BitWriter stream;
    stream.put(0, 1);                   // a match
    stream.put(9, 6);                   // distance 10: its low bits
    stream.put_from_top(63 - 0, 6);     // and its high ones
    stream.put_from_top(63 - 3, 6);     // length 3 + 2
    stream.put(1, 1);                   // a literal
    stream.put('A', 8);
    stream.put(0, 1);
    stream.put(0, 6);                   // distance 1
    stream.put_from_top(63 - 0, 6);
    stream.put_from_top(63 - 0, 6);     // length 0 + 2
    const Bytes bits = stream.finish();
    data.insert(data.end(), bits.begin(), bits.end());
    const Bytes expected = {0, 0, 0, 0, 0, 'A', 'A', 'A'};
    const Restored out = exploded(data, expected.size(), false);
    EXPECT_EQ(out.status, Status::OK);
    EXPECT_TRUE(out.bytes == expected);
}

// 64 codes of 7 bits fill half the code space: bits that begin none of them
// are damage, found when the stream reaches them.
TEST(ZipImplode, BitsThatBeginNoCodeAreDamage) {
    const Bytes half = zip_encoders::implode_tree(std::vector<std::uint8_t>(64, 7));
    Bytes data = half;
    data.insert(data.end(), half.begin(), half.end());
    BitWriter stream;
    stream.put(1, 1);
    stream.put('Z', 8);          // a literal, as 8 bits
    stream.put(0, 1);            // a match
    stream.put(0, 6);            // the distance's low bits
    stream.put_from_top(1, 1);   // a distance code beginning with 1: none does
    stream.put(0, 16);
    const Bytes bits = stream.finish();
    data.insert(data.end(), bits.begin(), bits.end());
    const Restored out = exploded(data, 10, false);
    EXPECT_EQ(out.status, Status::BAD_DATA);
    EXPECT_TRUE(out.bytes == bytes_of("Z"));
}

// The follower sets by hand: all empty but that of 'x', {'y', 'z', 'w'}.
Bytes follower_sets(const std::vector<std::uint8_t>& of_x) {
    BitWriter out;
    for (int j = 255; j >= 0; --j) {
        const unsigned n = j == 'x' ? static_cast<unsigned>(of_x.size()) : 0;
        out.put(n, 6);
        if (j == 'x')
            for (std::uint8_t b : of_x) out.put(b, 8);
    }
    return out.finish();
}

// Factor 1: "abc", a match of 4 from 3 back, DLE 0 for the byte 144 itself,
// then a match of 3 from 512 back, before the start: zeros; then 'x' and its
// followers by index (2 bits: a set of 3), and one outside the set.
TEST(ZipReduce, AStreamMadeByHand) {
    const Bytes sets = follower_sets({'y', 'z', 'w'});
    ASSERT_EQ(sets.size(), (256u * 6 + 3 * 8) / 8);  // whole bytes: the stream can follow them
    BitWriter stream;
    for (unsigned b : {unsigned{'a'}, unsigned{'b'}, unsigned{'c'}, 144u, 1u, 2u, 144u, 0u, 144u, 0x80u, 255u})
        stream.put(b, 8);
    stream.put('x', 8);
    stream.put(0, 1);
    stream.put(2, 2);  // 'w'
    stream.put('x', 8);
    stream.put(1, 1);
    stream.put('q', 8);
    Bytes data = sets;
    const Bytes bits = stream.finish();
    data.insert(data.end(), bits.begin(), bits.end());
    const Bytes expected = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 144, 0, 0, 0, 'x', 'w', 'x', 'q'};
    const Restored out = restore(reduced({.factor = 1}, "reduced"), data, expected.size());
    EXPECT_EQ(out.status, Status::OK);
    EXPECT_TRUE(out.bytes == expected);
}

TEST(ZipReduce, ImpossibleSetsAndIndexesAreDamage) {
    BitWriter too_many;
    too_many.put(33, 6);
    Bytes past_the_set = follower_sets({'y', 'z', 'w'});
    BitWriter stream;
    stream.put('x', 8);
    stream.put(0, 1);
    stream.put(3, 2);  // a set of 3 has no index 3
    const Bytes bits = stream.finish();
    past_the_set.insert(past_the_set.end(), bits.begin(), bits.end());
    const Method method = reduced({.factor = 2}, "reduced");
    EXPECT_EQ(restore(method, too_many.finish(), 10).status, Status::BAD_DATA);
    const Restored out = restore(method, past_the_set, 10);
    EXPECT_EQ(out.status, Status::BAD_DATA);
    EXPECT_TRUE(out.bytes == bytes_of("x"));
    EXPECT_EQ(restore(method, Bytes(10, 0), 10).status, Status::CUT_SHORT);
}

}  // namespace
