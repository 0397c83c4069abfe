// SPDX-License-Identifier: MIT
// A CP/M LZH encoder for tests and tools (never part of the installed
// program): it turns literals, matches and the end symbol into the
// compressed bit stream, mirroring the adaptive tree symbol by symbol, and
// wraps streams into whole files.  It lets tests state a stream as symbols
// instead of hand-made bits, and makes fuzz seeds, benchmark inputs and the
// sample file.
//
// It keeps a tree of its own, driven by the decoder's tree functions
// (tree_init / tree_update), so a fault in the tree would be shared; the
// tree's own tests pin it to exact bits, and the real-file corpus judges both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/lzh/header.hpp"
#include "formats/lzh/symbol_tree.hpp"

namespace lzh {

using Bytes = std::vector<std::uint8_t>;

struct Token {
    enum Kind { LITERAL, MATCH, END } kind;
    std::uint8_t byte = 0;       // LITERAL
    unsigned length = 0;         // MATCH: 3..60
    unsigned distance = 0;       // MATCH: 0..2047 (0..4095 in the 12-bit coding)
};

inline Token literal(std::uint8_t b) { return {Token::LITERAL, b, 0, 0}; }
inline Token match(unsigned length, unsigned distance) { return {Token::MATCH, 0, length, distance}; }
inline Token end_of_data() { return {Token::END, 0, 0, 0}; }

// Gathers bits most significant first; the last byte is completed with zeros.
class BitWriter {
public:
    void put(unsigned bit);
    void put_bits(unsigned value, unsigned count);
    Bytes finish() const;
    std::size_t bit_count() const { return bits_; }

private:
    Bytes bytes_;
    std::size_t bits_ = 0;
};

// The code of one symbol in the tree t as it stands, root first (as bits 0/1).
std::vector<unsigned> code_of_symbol(const SymbolTree& t, unsigned symbol);

// The bit stream of the tokens, exactly as given (add end_of_data() to end it).
Bytes encode_tokens(const std::vector<Token>& tokens, const PositionCoding& coding);
// The same, into a writer, for streams that go on with hand-made bits.
// token_ends, when given, receives the writer's bit count after each token.
void encode_tokens_into(BitWriter& out, const std::vector<Token>& tokens, const PositionCoding& coding,
                        std::vector<std::size_t>* token_ends = nullptr);

// A plain greedy LZSS parse of data against the decoder's starting window,
// followed by the end symbol.
std::vector<Token> parse_lzss(const Bytes& data);

// The 16-bit wrapping sum of the bytes, as the trailer stores it.
std::uint16_t byte_sum(const Bytes& data);
// The sum a variant of the compressor stores: the first byte counted twice.
std::uint16_t variant_byte_sum(const Bytes& data);

struct FileOptions {
    std::string name = "TEST.TXT";  // the stored name bytes, as written
    std::string after_name;         // bytes between the name and the terminator (a stamp, say)
    std::uint8_t info1 = 0;
    std::uint8_t revision = 0x20;
    std::uint8_t check_type = CHECK_TYPE_SUM;
    std::uint8_t info4 = 0;
    std::optional<std::uint16_t> trailer;  // default: the sum of the data
    bool variant_trailer = false;          // default trailer: the variant's sum instead
    Bytes after;                           // bytes after the trailer
};

PositionCoding coding_of(const FileOptions& options);
// Magic, name, what follows it, terminator and the four info bytes.
Bytes make_header(const FileOptions& options);
// A whole file: header, the stream of the tokens, trailer (when check type is 0).
// restored is what the tokens restore, for the default trailer.
Bytes make_file_from_tokens(const std::vector<Token>& tokens, const Bytes& restored, const FileOptions& options);
// A whole file that restores data.
Bytes make_file(const Bytes& data, const FileOptions& options);

// What the tokens restore, computed without the decoder (the window rules
// stated once more, plainly).
Bytes restore_tokens(const std::vector<Token>& tokens);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& data);

}  // namespace lzh
