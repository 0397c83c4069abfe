// SPDX-License-Identifier: MIT
#include "tests/tools/lzh_encoder.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "formats/lzh/position_code.hpp"
#include "formats/lzh/symbol_tree.hpp"
#include "formats/lzh/window.hpp"

namespace lzh {

// A new zero byte is started at every eighth bit and filled from 0x80 downwards, which is why an
// unfinished last byte already ends in zeros.
void BitWriter::put(unsigned bit) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
}

// `count` is lowered before the shift uses it, so the highest of the `count` bits goes first:
// value 5 in 3 bits is 1, 0, 1.
void BitWriter::put_bits(unsigned value, unsigned count) {
    while (count-- > 0) put(value >> count & 1);
}

// Returns a copy, so the writer can take more bits afterwards.
Bytes BitWriter::finish() const { return bytes_; }

// Climbs from the symbol's leaf to the root, noting 0 where the node is the one its parent's
// `child` names and 1 otherwise. That yields the last bit first, hence the reversal.
std::vector<unsigned> code_of_symbol(const SymbolTree& t, unsigned symbol) {
    std::vector<unsigned> code;
    for (unsigned n = t.parent[LEAF_TAG + symbol]; n != ROOT_NODE; n = t.parent[n])
        code.push_back(n == t.child[t.parent[n]] ? 0u : 1u);
    std::reverse(code.begin(), code.end());
    return code;
}

// The code must be read before the tree is updated: a decoder can update only once it knows the
// symbol, so the other order would put the two trees out of step.
static void put_symbol(BitWriter& out, SymbolTree& tree, unsigned symbol) {
    for (unsigned bit : code_of_symbol(tree, symbol)) out.put(bit);
    tree_update(tree, symbol);
}

// The prefix code of a high part, read off the decoder's table: the first
// entry of the part holds its code in its top bits.
static void put_position(BitWriter& out, unsigned distance, const PositionCoding& coding) {
    // The search below has no end of its own, so the high part must occur in the table. The
    // distance check in encode_tokens_into keeps it below 64.
    unsigned high = distance >> coding.high_shift;
    unsigned v = 0;
    while (high_part_table[v] != high) ++v;
    unsigned length = code_length_table[v];
    // `v` is an 8-bit index whose top `length` bits are the code: 0x20 with length 4 sends 0010.
    out.put_bits(v >> (8 - length), length);
    // The low part goes uncoded. With a shift of 5, distance 100 is sent as high part 3 and low
    // part 4.
    out.put_bits(distance & coding.low_mask, coding.high_shift);
}

// Each call starts a fresh tree, but the writer may already hold bits, and `token_ends` counts
// those too.
void encode_tokens_into(BitWriter& out, const std::vector<Token>& tokens, const PositionCoding& coding,
                        std::vector<std::size_t>* token_ends) {
    SymbolTree tree;
    tree_init(tree);
    // The high part has 64 values, so a shift of 5 allows distances below 2048 and a shift of 6
    // below 4096.
    unsigned limit = 64u << coding.high_shift;
    for (const Token& token : tokens) {
        switch (token.kind) {
        case Token::LITERAL:
            put_symbol(out, tree, token.byte);
            break;
        case Token::END:
            put_symbol(out, tree, END_SYMBOL);
            break;
        case Token::MATCH:
            // Checked before any bit of this token is written; the tokens before it are already in
            // the writer when this throws.
            if (token.length < MIN_MATCH || token.length > MAX_MATCH || token.distance >= limit)
                throw std::invalid_argument("match out of range");
            // Lengths share the tree with literals, so the symbol alone tells that a position
            // follows.
            put_symbol(out, tree, token.length + MATCH_LENGTH_OFFSET);
            put_position(out, token.distance, coding);
            break;
        }
        if (token_ends != nullptr) token_ends->push_back(out.bit_count());
    }
}

Bytes encode_tokens(const std::vector<Token>& tokens, const PositionCoding& coding) {
    BitWriter out;
    encode_tokens_into(out, tokens, coding);
    return out.finish();
}

// Oldest byte first: zeros, then WINDOW_FILL right up to where the data begins.
static Bytes starting_history() {
    Bytes history(WINDOW_SIZE, WINDOW_FILL);
    std::fill_n(history.begin(), WINDOW_SIZE - WINDOW_START, 0);
    return history;
}

std::vector<Token> parse_lzss(const Bytes& data) {
    // Hash chains over 3-byte prefixes of history + data.
    Bytes text = starting_history();
    text.insert(text.end(), data.begin(), data.end());
    const std::size_t start = WINDOW_SIZE;
    constexpr unsigned HASH_BITS = 14, MAX_CHAIN = 48;
    // `head` holds the newest position for each hash and `previous` links it to the next older
    // one; -1 ends a chain.
    std::vector<std::int64_t> head(1u << HASH_BITS, -1), previous(text.size(), -1);
    auto hash = [&](std::size_t i) {
        return ((text[i] << 10) ^ (text[i + 1] << 5) ^ text[i + 2]) & ((1u << HASH_BITS) - 1);
    };
    auto insert = [&](std::size_t i) {
        // The hash reads three bytes, so the last two positions of the text are never entered.
        if (i + 2 >= text.size()) return;
        unsigned h = hash(i);
        previous[i] = head[h];
        head[h] = static_cast<std::int64_t>(i);
    };
    // Entering the history lets the first bytes of the data match the window's starting content.
    for (std::size_t i = 0; i < start; ++i) insert(i);

    std::vector<Token> tokens;
    std::size_t i = start;
    while (i < text.size()) {
        unsigned best_length = 0;
        std::size_t best_from = 0;
        if (i + MIN_MATCH <= text.size()) {
            unsigned chain = 0;
            for (std::int64_t j = head[hash(i)]; j >= 0 && chain < MAX_CHAIN; j = previous[j], ++chain) {
                std::size_t from = static_cast<std::size_t>(j);
                // Chains run from newest to oldest, so everything after the first position out of
                // reach is out of reach too.
                if (i - from > WINDOW_SIZE) break;
                unsigned length = 0;
                // Different prefixes can share a hash, so the bytes themselves are compared. The
                // match may run past `i` into its own output, as a run of one byte does at
                // distance 0.
                while (length < MAX_MATCH && i + length < text.size() && text[from + length] == text[i + length])
                    ++length;
                // Strictly longer, so among equal lengths the nearest match wins.
                if (length > best_length) {
                    best_length = length;
                    best_from = from;
                }
            }
        }
        if (best_length >= MIN_MATCH) {
            // Distances are stored less one: the byte just before `i` is distance 0.
            tokens.push_back(match(best_length, static_cast<unsigned>(i - best_from - 1)));
        } else {
            best_length = 1;
            tokens.push_back(literal(text[i]));
        }
        // Positions inside a match are entered as well, so later matches can start there. This
        // follows the search, so a position never finds itself.
        for (unsigned k = 0; k < best_length; ++k) insert(i + k);
        i += best_length;
    }
    tokens.push_back(end_of_data());
    return tokens;
}

std::uint16_t byte_sum(const Bytes& data) {
    unsigned sum = 0;
    for (std::uint8_t b : data) sum += b;
    return static_cast<std::uint16_t>(sum);
}

std::uint16_t variant_byte_sum(const Bytes& data) {
    // Bytes 0x10, 0x20 give 0x40 instead of 0x30; empty data has no first byte to add and gives 0.
    return static_cast<std::uint16_t>(byte_sum(data) + (data.empty() ? 0 : data[0]));
}

// Every revision but the newest selects the 12-bit coding.
PositionCoding coding_of(const FileOptions& options) {
    return options.revision == NEWEST_REVISION ? POSITION_CODING_11_BIT : POSITION_CODING_12_BIT;
}

Bytes make_header(const FileOptions& options) {
    std::string text = options.name + options.after_name;
    Bytes header;
    header.reserve(text.size() + 7);
    header.push_back(LZH_MAGIC_1);
    header.push_back(LZH_MAGIC_2);
    for (char c : text) header.push_back(static_cast<std::uint8_t>(c));
    header.push_back(HEADER_TERMINATOR);
    header.insert(header.end(), {options.info1, options.revision, options.check_type, options.info4});
    return header;
}

Bytes make_file_from_tokens(const std::vector<Token>& tokens, const Bytes& restored, const FileOptions& options) {
    Bytes file = make_header(options);
    Bytes stream = encode_tokens(tokens, coding_of(options));
    file.insert(file.end(), stream.begin(), stream.end());
    // Any other check type writes no sum, even if `trailer` is set; `after` is appended either
    // way.
    if (options.check_type == CHECK_TYPE_SUM) {
        std::uint16_t sum =
            options.trailer.value_or(options.variant_trailer ? variant_byte_sum(restored) : byte_sum(restored));
        file.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        file.push_back(static_cast<std::uint8_t>(sum >> 8));
    }
    file.insert(file.end(), options.after.begin(), options.after.end());
    return file;
}

Bytes make_file(const Bytes& data, const FileOptions& options) {
    return make_file_from_tokens(parse_lzss(data), data, options);
}

Bytes restore_tokens(const std::vector<Token>& tokens) {
    Bytes text = starting_history();
    for (const Token& token : tokens) {
        // Tokens behind the first end symbol are ignored.
        if (token.kind == Token::END) break;
        if (token.kind == Token::LITERAL) {
            text.push_back(token.byte);
            continue;
        }
        // The text starts with a full window and the remainder is below WINDOW_SIZE, so `from`
        // cannot fall before its start.
        std::size_t from = text.size() - 1 - (token.distance % WINDOW_SIZE);
        // Copied byte by byte because the source may overlap what is being added: after an 'a',
        // length 5 at distance 0 adds five more.
        for (unsigned k = 0; k < token.length; ++k) text.push_back(text[from + k]);
    }
    return Bytes(text.begin() + WINDOW_SIZE, text.end());
}

Bytes read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("cannot read " + path);
    Bytes data;
    unsigned char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) data.insert(data.end(), block, block + n);
    std::fclose(f);
    return data;
}

void write_file(const std::string& path, const Bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose is called first so that the file is closed even after a short write, and so that a
    // failure to flush is reported.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace lzh
