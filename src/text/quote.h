// The quoting of the tool's messages.
#pragma once

#include <cstddef>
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

// Text from outside the tool as a terminal is to show it: every character that could move the
// cursor, start an escape sequence or reorder the line (the C0 controls, DEL, the C1 controls
// U+0080-U+009F and the bidirectional controls such as U+202E) and every byte that is not
// UTF-8, escaped as quote() escapes it (\r, \x1b, \u0085, \u202e, \xff); everything else,
// letters, marks and symbols of every script included, unchanged. Nothing is quoted and a
// backslash stays single: this is for showing, not for reading back.
std::string escapeControls(std::string_view s);

// As escapeControls(), keeping line feeds and tabs: for the tool's own messages, which may run
// over several lines.
std::string escapeControlsKeepLines(std::string_view s);

// Appends escapeControls(s) to `out` and returns its length in code points.
size_t appendEscapedControls(std::string& out, std::string_view s);

// The length of escapeControls(s) in code points, without building it.
size_t escapedWidth(std::string_view s);

// %#o: octal with one leading zero (0644, 077); 0 is "0".
std::string octal(uint64_t n);

}  // namespace korvath::text
