// The quoting of the tool's messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvath::text {

// %q of a text: between double quotes; a backslash before `"` and `\`; a character that is not
// printable as \a \b \f \n \r \t \v, \xNN (an invalid byte or a control below U+0080), \uNNNN or
// \UNNNNNNNN; every printable character as it is.
std::string quote(std::string_view s);

// %q of one character: between single quotes, escaped as in quote() (with \' for the quote).
std::string quoteRune(char32_t c);

// %#q of a list of words: "[" + the words joined by single spaces + "]", each word between
// backquotes, or, if it holds a backquote or a character that is not printable, as quote().
std::string quoteWords(const std::vector<std::string>& words);

// %#o: octal with one leading zero (0644, 077); 0 is "0".
std::string octal(uint64_t n);

}  // namespace korvath::text
