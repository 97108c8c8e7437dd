// UTF-8 helpers shared by every text format of the tool.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvath::text {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at s[i]. On success returns the code point and sets `len` to its length
// in bytes (1 to 4). A byte that does not start a valid, shortest-form sequence of a code point
// outside the surrogates yields kReplacement with `len` 1, so that each invalid byte counts alone.
// At or past the end of `s` it returns kReplacement with `len` 0.
char32_t decodeRune(std::string_view s, size_t i, size_t& len);

// Appends the UTF-8 bytes of `c` to `out`; a surrogate or a value above U+10FFFF as U+FFFD.
void appendRune(std::string& out, char32_t c);

bool validUTF8(std::string_view s);

// `s` with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string toValidUTF8(std::string_view s);

// Number of code points (an invalid byte counts as one).
size_t runeCount(std::string_view s);

// Unicode white space (the White_Space property) at both ends removed.
std::string_view trimSpace(std::string_view s);
bool isSpace(char32_t c);

// Unicode case mapping, character by character; bytes that are not valid UTF-8 are kept.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

// Equal under Unicode simple case folding.
bool equalFold(std::string_view a, std::string_view b);

// Printable: a letter, mark, number, punctuation or symbol, or the ASCII space.
bool isPrint(char32_t c);

}  // namespace korvath::text
