#include "text/dotenv.h"

#include <utf8proc.h>

#include <algorithm>
#include <map>

#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::text {

namespace {

constexpr size_t npos = std::string_view::npos;

// A blank in a name, read byte by byte with bytes of 0x80 and above as Latin-1 characters.
bool nameBlank(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\v' || b == '\f' || b == '\r' || b == 0x85 || b == 0xA0;
}

// Letters, digits, "_" and "." may stand in a name; a byte of 0x80 or more counts as the
// Latin-1 character of that code, so Latin-1 letters and numerals are accepted too.
bool nameChar(unsigned char b) {
  if (b < 0x80) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
           b == '.';
  }
  auto cat = utf8proc_category(b);
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_NO;
}

// Length of the blank (space, tab, vertical tab, form feed, carriage return, U+0085 or U+00A0
// in UTF-8) at s[i], or 0.
size_t blankAt(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || b == '\t' || b == '\v' || b == '\f' || b == '\r') return 1;
  if (b == 0xC2 && i + 1 < s.size() && (s[i + 1] == '\x85' || s[i + 1] == '\xA0')) return 2;
  return 0;
}

// Length of the blank that ends s, or 0.
size_t blankBefore(std::string_view s) {
  if (s.empty()) return 0;
  if (blankAt(s, s.size() - 1) == 1) return 1;
  if (s.size() >= 2 && blankAt(s, s.size() - 2) == 2) return 2;
  return 0;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty()) {
    size_t n = blankAt(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (size_t n = blankBefore(s)) s.remove_suffix(n);
  return s;
}

bool refNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

std::string latin1(unsigned char b) {
  std::string s;
  appendRune(s, b);
  return s;
}

class Parser {
 public:
  explicit Parser(std::string src) : src_(std::move(src)) {}

  korvath::Expected<EnvPairs> run() {
    size_t pos = 0;
    for (;;) {
      bool sameLine = true;  // no line end since the last statement's end
      pos = statementStart(pos, sameLine);
      if (pos == npos) break;
      const bool trailing = quotedBefore_ && sameLine;
      KORVATH_TRY(auto stmt, statement(pos, trailing));
      pos = stmt;
    }
    return std::move(pairs_);
  }

 private:
  // The start of the next statement at or after `pos`, past white space and comments, or npos
  // at the end of the input. `sameLine` turns false once a line end is passed.
  size_t statementStart(size_t pos, bool& sameLine) const {
    while (pos < src_.size()) {
      const char c = src_[pos];
      if (c == '#') {
        pos = src_.find('\n', pos);
        if (pos == npos) return npos;
        continue;
      }
      size_t len = 1;
      char32_t r = static_cast<unsigned char>(c);
      if (r >= 0x80) r = decodeRune(src_, pos, len);
      if (!isSpace(r)) return pos;
      if (c == '\n' || c == '\r') sameLine = false;
      pos += len;
    }
    return npos;
  }

  // Reads the statement at `pos` and returns the position after it. `trailing` tells that the
  // statement follows a quoted value on that value's line.
  korvath::Expected<size_t> statement(size_t pos, bool trailing) {
    KORVATH_TRY(const size_t start, afterExport(pos));
    KORVATH_TRY(const size_t sep, separator(start, trailing));
    std::string name;
    if (sep == npos) {
      // A lone word at the end of the input: its whole text is the value of an empty name.
      pos = start;
    } else {
      std::string_view raw = std::string_view(src_).substr(start, sep - start);
      while (!raw.empty() && nameBlank(static_cast<unsigned char>(raw.back()))) {
        raw.remove_suffix(1);
      }
      name.assign(raw);
      pos = sep + 1;
    }
    pos = skipBlanks(pos);

    std::string value;
    quotedBefore_ = false;
    if (pos < src_.size() && (src_[pos] == '\'' || src_[pos] == '"')) {
      KORVATH_TRY(pos, quotedValue(pos, name, value));
      quotedBefore_ = true;
      lastQuoted_ = name;
    } else {
      KORVATH_TRY(pos, unquotedValue(pos, name, value));
    }
    set(std::move(name), std::move(value));
    return pos;
  }

  // "line N: " and `text`, N being the line of src_[pos].
  Error errorAt(size_t pos, const std::string& text) const {
    const auto line =
        1 + std::count(src_.begin(), src_.begin() + static_cast<ptrdiff_t>(pos), '\n');
    return Error("line " + std::to_string(line) + ": " + text);
  }

  size_t skipBlanks(size_t pos) const {
    while (pos < src_.size() && blankAt(src_, pos)) pos += blankAt(src_, pos);
    return pos;
  }

  // The start of the name: past "export" and the blanks after it, when they are there. "export"
  // alone starts a name.
  korvath::Expected<size_t> afterExport(size_t pos) const {
    const std::string_view src = src_;
    if (!src.substr(pos).starts_with("export") || pos + 6 >= src.size() || !blankAt(src, pos + 6)) {
      return pos;
    }
    const size_t start = skipBlanks(pos + 6);
    if (start == src.size()) return errorAt(pos, "zero length string");
    return start;
  }

  // The position of the separator of the name that starts at `start`, or npos when the input
  // ends first. No message quotes the text before the bad character: that text may be a value
  // that lost its name, such as a password on a line of its own.
  korvath::Expected<size_t> separator(size_t start, bool trailing) const {
    for (size_t i = start; i < src_.size(); ++i) {
      const auto b = static_cast<unsigned char>(src_[i]);
      if (b == '=' || b == ':') return i;
      if (nameBlank(b) || nameChar(b)) continue;
      if (trailing) {
        // The text belongs to the line of the quoted value before it and may well be the rest
        // of a secret whose quotes went wrong: name the variable instead of the character.
        return errorAt(i, "unexpected text after quoted value " + lastQuoted_);
      }
      return errorAt(i, "unexpected character " + quote(latin1(b)) + " in variable name");
    }
    return npos;
  }

  // Reads the quoted value that opens at `pos` into `value`; returns the position after it.
  korvath::Expected<size_t> quotedValue(size_t pos, const std::string& name, std::string& value) {
    const std::string_view src = src_;
    const char q = src[pos];
    size_t close = pos + 1;
    for (;; ++close) {
      close = src.find(q, close);
      if (close == npos) return errorAt(pos, "unterminated quoted value " + name);
      if (src[close - 1] != '\\') break;
    }
    std::string_view inner = src.substr(pos + 1, close - pos - 1);
    while (!inner.empty() && inner.back() == q) inner.remove_suffix(1);
    if (q == '\'') {
      value.assign(inner);
    } else {
      KORVATH_TRY(value, expand(unescape(inner), name, pos));
    }
    return close + 1;
  }

  // Reads the unquoted value at `pos` into `value`; returns the position of its line's end.
  korvath::Expected<size_t> unquotedValue(size_t pos, const std::string& name, std::string& value) {
    const std::string_view src = src_;
    size_t end = src.find('\n', pos);
    if (end == npos) end = src.size();
    if (size_t cr = src.substr(0, end).find('\r', pos); cr != npos) end = cr;
    std::string line = toValidUTF8(src.substr(pos, end - pos));
    std::string_view v = line;
    // The last "#" with a blank right before it starts a comment.
    for (size_t hash = v.rfind('#'); hash != npos && hash > 0; hash = v.rfind('#', hash - 1)) {
      if (blankBefore(v.substr(0, hash))) {
        v = v.substr(0, hash);
        break;
      }
    }
    KORVATH_TRY(value, expand(trimBlanks(v), name, pos));
    return end;
  }

  // Escapes of a double-quoted value: first "\n" and "\r" become line ends, then a backslash
  // before any character but "$" is dropped. "\$" is left to the expansion of references.
  static std::string unescape(std::string_view in) {
    std::string first;
    first.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] == '\\' && i + 1 < in.size()) {
        const char next = in[++i];
        if (next == 'n') {
          first.push_back('\n');
        } else if (next == 'r') {
          first.push_back('\r');
        } else {
          first.push_back('\\');
          first.push_back(next);
        }
        continue;
      }
      first.push_back(in[i]);
    }
    std::string out;
    out.reserve(first.size());
    for (size_t i = 0; i < first.size(); ++i) {
      if (first[i] == '\\' && i + 1 < first.size() && first[i + 1] != '$') ++i;
      out.push_back(first[i]);
    }
    return out;
  }

  struct Reference {
    std::string_view name;  // empty when no name follows
    bool paren = false;     // "$(" before the name
    size_t end = 0;         // the position after the reference
  };

  // The reference whose "$" is at v[dollar]: an optional "(", an optional "{", the name, an
  // optional "}".
  static Reference reference(std::string_view v, size_t dollar) {
    Reference ref;
    size_t j = dollar + 1;
    ref.paren = j < v.size() && v[j] == '(';
    if (ref.paren) ++j;
    if (j < v.size() && v[j] == '{') ++j;
    const size_t nameStart = j;
    while (j < v.size() && refNameChar(v[j])) ++j;
    ref.name = v.substr(nameStart, j - nameStart);
    if (j < v.size() && v[j] == '}') ++j;
    ref.end = j;
    return ref;
  }

  // Replaces $NAME, ${NAME} and $NAME} by the value NAME received earlier in the file (the
  // empty text if none). "\$" makes the reference literal and loses its backslash. A "$" that
  // no name follows stays as written, and so does "$(NAME": this is no shell, and nothing
  // is run.
  korvath::Expected<std::string> expand(std::string_view v, const std::string& target, size_t at) {
    if (v.find('$') == npos) return std::string(v);
    std::string out;
    out.reserve(v.size());
    size_t i = 0;
    while (i < v.size()) {
      const bool escaped = v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '$';
      if (v[i] != '$' && !escaped) {
        out.push_back(v[i++]);
        continue;
      }
      const size_t dollar = escaped ? i + 1 : i;
      const Reference ref = reference(v, dollar);
      const size_t j = ref.end;
      if (escaped || ref.paren || ref.name.empty()) {
        out.append(v.substr(dollar, j - dollar));
      } else if (auto it = index_.find(ref.name); it != index_.end()) {
        const std::string& value = pairs_[it->second].second;
        expanded_ += value.size();
        if (expanded_ > kMaxDotenvExpansion) {
          return errorAt(at, "references in " + target + " expand to more than 64 MiB");
        }
        out.append(value);
      }
      i = j;
    }
    return out;
  }

  void set(std::string name, std::string value) {
    auto it = index_.find(name);
    if (it != index_.end()) {
      pairs_[it->second].second = std::move(value);
      return;
    }
    index_.emplace(name, pairs_.size());
    pairs_.emplace_back(std::move(name), std::move(value));
  }

  std::string src_;
  EnvPairs pairs_;
  std::map<std::string, size_t, std::less<>> index_;
  size_t expanded_ = 0;
  bool quotedBefore_ = false;  // the last statement ended with a closing quote
  std::string lastQuoted_;     // its name
};

}  // namespace

korvath::Expected<EnvPairs> parseDotenv(std::string_view contents) {
  std::string src;
  src.reserve(contents.size());
  for (size_t at = 0;;) {
    const size_t crlf = contents.find("\r\n", at);
    if (crlf == npos) {
      src.append(contents.substr(at));
      break;
    }
    src.append(contents.substr(at, crlf - at));
    at = crlf + 1;  // the line feed is kept
  }
  return Parser(std::move(src)).run();
}

}  // namespace korvath::text
