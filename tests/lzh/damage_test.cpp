// SPDX-License-Identifier: MIT
// Damage sweeps: the program run on truncated and bit-flipped copies of good
// files (a few real ones when the corpus folder is there, files made by the
// test encoder otherwise).  Every run must end quickly with a correct restore
// (status 0) or exactly one of the program's messages (status 1), never a
// signal, and leave only what it restored before the damage.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "formats/lzh/status.hpp"
#include "programs/morvelin/run.hpp"
#include "tests/tools/run_program.hpp"

namespace {

using lzh::MESSAGE_CHECKSUM;
using lzh::MESSAGE_NEWER_REVISION;
using lzh::MESSAGE_NOT_LZH;
using lzh::MESSAGE_OUTPUT_ERROR;
using lzh::MESSAGE_UNEXPECTED_EOF;

using e2e::Bytes;
using e2e::Files;

constexpr unsigned TIME_LIMIT_SECONDS = 10;

struct Source {
    std::string label;
    Bytes file;
    std::string restored_name;
    // Encoder-made files only: the restored length after each whole byte of
    // the file, so that the prefix left by a truncation is known exactly.
    std::vector<std::size_t> restored_after_byte;
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.label; }

Bytes text_like(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    static const char* words[] = {"RECORD ", "DISK ", "A>", "PIP ", "B:", "\r\n", "STAT ", "*.COM "};
    Bytes b;
    while (b.size() < n)
        for (const char* w = words[random() % std::size(words)]; *w; ++w) b.push_back(static_cast<std::uint8_t>(*w));
    b.resize(n);
    return b;
}

Source made_source(std::uint8_t revision) {
    lzh::FileOptions options{.name = "DAMAGE.TXT", .after_name = "[v1]", .revision = revision};
    Bytes data = text_like(3000, revision);
    std::vector<lzh::Token> tokens = lzh::parse_lzss(data);
    Source s{"made-rev" + std::to_string(revision), lzh::make_file_from_tokens(tokens, data, options), "DAMAGE.TXT", {}};

    // Bit position of each token's end, and the bytes restored once it is read.
    lzh::BitWriter writer;
    std::vector<std::size_t> ends;
    lzh::encode_tokens_into(writer, tokens, lzh::coding_of(options), &ends);
    std::size_t header = lzh::make_header(options).size();
    std::vector<std::size_t> restored_by_token;
    std::size_t restored = 0;
    for (const lzh::Token& t : tokens) {
        restored += t.kind == lzh::Token::LITERAL ? 1 : t.kind == lzh::Token::MATCH ? t.length : 0;
        restored_by_token.push_back(restored);
    }
    for (std::size_t k = 0; k <= s.file.size(); ++k) {
        std::size_t bits = k > header ? (k - header) * 8 : 0, value = 0;
        for (std::size_t i = 0; i < tokens.size() && ends[i] <= bits; ++i) value = restored_by_token[i];
        s.restored_after_byte.push_back(value);
    }
    return s;
}

std::vector<Source> sources() {
    std::vector<Source> list = {made_source(0x20), made_source(0x10)};
    const std::string corpus = MORVELIN_CORPUS;
    std::ifstream manifest(corpus + "/manifest.tsv");
    if (!manifest) return list;
    // Small real files, one of each coding.
    const std::pair<const char*, const char*> real[] = {{"227e77aae0-POETRY.BYS", "POETRY.BAS"},
                                                        {"224390a8f7-STDIO.HY", "STDIO.H"}};
    for (auto& [file, name] : real) list.push_back({file, lzh::read_file(corpus + "/files/" + file), name, {}});
    return list;
}

const std::set<std::string>& messages() {
    static const std::set<std::string> all = {
        MESSAGE_CANNOT_OPEN_OUTPUT, MESSAGE_NOT_LZH,  MESSAGE_NEWER_REVISION, MESSAGE_UNEXPECTED_EOF,
        MESSAGE_OUTPUT_ERROR,       MESSAGE_CHECKSUM};
    return all;
}

class Damage : public testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        Source s = GetParam();
        Result good = run_on(s.file);
        ASSERT_EQ(good.status, 0);
        ASSERT_EQ(good.files.count(s.restored_name), 1u);
        good_files_ = good.files;
        restored_ = good.files[s.restored_name];
        // The padding is not part of what was decoded.
        while (!restored_.empty() && restored_.back() == 0x1A) restored_.pop_back();
    }

    struct Result {
        int status;
        std::string err;
        Files files;  // what the run created
    };

    Result run_on(const Bytes& file) {
        std::string dir = e2e::make_scratch();
        lzh::write_file(dir + "/in.lzh", file);
        e2e::Result r = e2e::run_in(dir, e2e::program_command(MORVELIN_PROGRAM), {"in.lzh"}, "", TIME_LIMIT_SECONDS);
        e2e::remove_tree(dir);
        EXPECT_EQ(r.signal, 0) << "ended by a signal (a crash, or over the time limit)";
        EXPECT_EQ(r.files["in.lzh"], file) << "the compressed file was changed";
        r.files.erase("in.lzh");
        std::string err(r.err.begin(), r.err.end());
        if (r.status == 0) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(err.size() > 2 && err.front() == '\n' && err.back() == '\n' &&
                        messages().count(err.substr(1, err.size() - 2)))
                << "not one of the messages: " << err;
        }
        return {r.status, err, r.files};
    }

    Files good_files_;  // what the undamaged file restores
    Bytes restored_;    // the same, unpadded
};

bool is_prefix(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST_P(Damage, TruncationAtEveryOffset) {
    const Source& s = GetParam();
    Bytes previous;
    bool complete = false;
    for (std::size_t k = 0; k <= s.file.size(); ++k) {
        SCOPED_TRACE("cut to " + std::to_string(k) + " bytes");
        Result r = run_on(Bytes(s.file.begin(), s.file.begin() + static_cast<std::ptrdiff_t>(k)));
        // Once the trailer is whole, the rest of the file is never read.
        if (!complete && r.status == 0) {
            complete = true;
            EXPECT_EQ(previous, restored_) << "a cut in the trailer must leave everything restored";
        }
        if (complete) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.files, good_files_);
            continue;
        }
        EXPECT_EQ(r.err, e2e::framed_message(k < 2 ? MESSAGE_NOT_LZH : MESSAGE_UNEXPECTED_EOF));
        if (r.files.empty()) continue;  // cut before the output was created
        ASSERT_EQ(r.files.size(), 1u);
        const Bytes& left = r.files.begin()->second;
        EXPECT_TRUE(is_prefix(left, restored_)) << "left bytes that are not the restored ones";
        EXPECT_GE(left.size(), previous.size()) << "a longer input restored less";
        previous = left;
        if (!s.restored_after_byte.empty()) {
            EXPECT_EQ(left.size(), s.restored_after_byte[k]) << "not exactly what was decoded before the end";
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(complete);
}

TEST_P(Damage, BitFlips) {
    const Source& s = GetParam();
    std::mt19937 random(99);
    std::vector<std::size_t> bits;
    for (std::size_t b = 0; b < 24 * 8; ++b) bits.push_back(b);  // every bit of the header
    for (int i = 0; i < 150; ++i) bits.push_back(24 * 8 + random() % ((s.file.size() - 24) * 8));
    for (std::size_t bit : bits) {
        SCOPED_TRACE("bit " + std::to_string(bit) + " flipped");
        Bytes damaged = s.file;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        Result r = run_on(damaged);
        EXPECT_LE(r.files.size(), 1u);
        // Past the header the name is intact, and whatever was decoded before
        // the damaged byte is what the undamaged file restores.
        if (bit >= 24 * 8 && !r.files.empty() && r.files.count(s.restored_name)) {
            Bytes left = r.files[s.restored_name];
            Result before = run_on(Bytes(s.file.begin(), s.file.begin() + static_cast<std::ptrdiff_t>(bit / 8)));
            Bytes undamaged_part = before.files.empty() ? Bytes{} : before.files.begin()->second;
            left.resize(std::min(left.size(), undamaged_part.size()));
            EXPECT_EQ(left, undamaged_part);
        }
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Damage, testing::ValuesIn(sources()),
                         [](const testing::TestParamInfo<Source>& info) {
                             std::string name;
                             for (char c : info.param.label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
