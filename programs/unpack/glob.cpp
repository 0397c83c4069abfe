// SPDX-License-Identifier: MIT
// Shell-style pattern matching, case-insensitive (see glob.hpp).
#include "programs/unpack/glob.hpp"

#include <cstddef>

namespace unpack {

namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

unsigned char byte(char c) {
    return static_cast<unsigned char>(c);
}

// Whether a folded character lies in first..last, folding the range's ends
// too; a range such as Z-a is taken byte by byte in both cases.
bool in_range(char c, char first, char last) {
    const unsigned char folded = byte(fold(c));
    const unsigned char low = byte(first), high = byte(last);
    const unsigned char low_folded = byte(fold(first)), high_folded = byte(fold(last));
    return (folded >= low_folded && folded <= high_folded) || (byte(c) >= low && byte(c) <= high);
}

// The set starting at pattern[at] (just after its '['): whether c is in it,
// and where the pattern goes on.  Returns false in `closed` when no ']' ends
// it, and the '[' is then an ordinary character.
struct SetMatch {
    bool closed;
    bool matches;
    std::size_t next;
};

SetMatch match_set(std::string_view pattern, std::size_t at, char c) {
    bool negated = false;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        negated = true;
        ++at;
    }
    bool matches = false;
    for (bool first = true; at < pattern.size(); first = false) {
        if (pattern[at] == ']' && !first) return {true, matches != negated, at + 1};
        char low = pattern[at], high = low;
        if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
            high = pattern[at + 2];
            at += 3;
        } else {
            at += 1;
        }
        if (in_range(c, low, high)) matches = true;
    }
    return {false, false, 0};
}

}  // namespace

// One pass with backtracking to the last '*' only: a later '*' can always
// take over what an earlier one would have matched, so earlier ones need
// never be revisited.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char c = pattern[p];
            if (c == '*') {
                star = ++p;
                star_text = t;
                continue;
            }
            if (c == '[') {
                const SetMatch set = match_set(pattern, p + 1, text[t]);
                if (set.closed) {
                    if (set.matches) {
                        p = set.next;
                        ++t;
                        continue;
                    }
                } else if (fold(text[t]) == '[') {
                    ++p;
                    ++t;
                    continue;
                }
            } else if (c == '?' || fold(c) == fold(text[t])) {
                ++p;
                ++t;
                continue;
            }
        }
        if (star == std::string_view::npos) return false;
        p = star;
        t = ++star_text;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace unpack
