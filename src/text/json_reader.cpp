/*
 * Parses JSON text into a tree of JsonNode by recursive descent, in a single forward pass.
 * document() reads one value and lets only white space surround it; value() picks a reader by the
 * first byte, and the array and object readers call it again one level deeper. They share the
 * cursor i_, which a reader that succeeds leaves just past what it read. A failure is kept as an
 * offset and a reason while false travels back up, and only then does document() turn the offset
 * into a line and column.
 */
#include "text/json_reader.h"

#include <charconv>

#include "text/utf8.h"

namespace korvath::text {

const JsonNode* JsonNode::find(std::string_view key) const {
  for (const auto& m : object) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

std::string jsonPosition(const JsonNode& value) {
  return "line " + std::to_string(value.line) + ", column " + std::to_string(value.column) + ": ";
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  korvath::Expected<JsonNode> document() {
    skipSpace();
    JsonNode root;
    if (!value(root, 0)) return fail();
    skipSpace();
    if (i_ != s_.size()) {
      problem("unexpected text after the document");
      return fail();
    }
    return root;
  }

 private:
  Error fail() const {
    // Column counts bytes from the start of the line, which is exact for the ASCII structure
    // that errors point at.
    size_t line = 1, lineStart = 0;
    for (size_t k = 0; k < errAt_ && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++line;
        lineStart = k + 1;
      }
    }
    return Error("line " + std::to_string(line) + ", column " +
                 std::to_string(errAt_ - lineStart + 1) + ": " + problem_);
  }

  bool problem(std::string text) { return problem(i_, std::move(text)); }
  // The result is false in every case, so a reader can record the fault and fail in one statement.
  // Callers pass that false on without calling this again, since a second call would overwrite the
  // first reason.
  bool problem(size_t at, std::string text) {
    errAt_ = at;
    problem_ = std::move(text);
    return false;
  }

  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  // Records where `v` starts. Counting on from the previous mark keeps the whole read linear.
  void mark(JsonNode& v) {
    size_t line = markLine_, lineStart = markLineStart_;
    for (size_t k = markAt_; k < i_; ++k) {
      if (s_[k] == '\n') {
        ++line;
        lineStart = k + 1;
      }
    }
    // i_ never moves back, so the next value starts at or after this point and its count can go on
    // from here.
    markAt_ = i_;
    markLine_ = line;
    markLineStart_ = lineStart;
    v.line = line;
    v.column = i_ - lineStart + 1;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return problem("invalid literal");
    i_ += word.size();
    return true;
  }

  // `depth` is the number of arrays and objects around `v`, 0 for the root: 64 nested brackets
  // pass, and the 65th is refused before it recurses further. White space must be skipped before
  // the call, since mark() takes i_ as the start of the value.
  bool value(JsonNode& v, size_t depth) {
    if (depth >= kMaxJsonDepth) return problem("nested too deeply");
    if (i_ >= s_.size()) return problem("unexpected end of the document");
    mark(v);
    switch (s_[i_]) {
      case '{':
        v.kind = JsonNode::Kind::Object;
        return object(v, depth);
      case '[':
        v.kind = JsonNode::Kind::Array;
        return array(v, depth);
      case '"':
        v.kind = JsonNode::Kind::String;
        return string(v.string);
      case 't':
        v.kind = JsonNode::Kind::Bool;
        v.boolean = true;
        return literal("true");
      case 'f':
        v.kind = JsonNode::Kind::Bool;
        return literal("false");
      case 'n':
        v.kind = JsonNode::Kind::Null;
        return literal("null");
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) {
          v.kind = JsonNode::Kind::Integer;
          return number(v.integer);
        }
        return problem("expected a value");
    }
  }

  bool object(JsonNode& v, size_t depth) {
    ++i_;  // {
    skipSpace();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (i_ >= s_.size() || s_[i_] != '"') return problem("expected a key in double quotes");
      size_t keyAt = i_;
      std::string key;
      if (!string(key)) return false;
      if (v.find(key) != nullptr) return problem(keyAt, "duplicate key \"" + key + "\"");
      skipSpace();
      if (i_ >= s_.size() || s_[i_] != ':') return problem("expected ':' after a key");
      ++i_;
      skipSpace();
      JsonNode member;
      if (!value(member, depth + 1)) return false;
      v.object.push_back(JsonMember{std::move(key), std::move(member)});
      skipSpace();
      if (i_ < s_.size() && s_[i_] == ',') {
        // Going round again demands another key, and that is what refuses a trailing comma.
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      return problem("expected ',' or '}'");
    }
  }

  bool array(JsonNode& v, size_t depth) {
    ++i_;  // [
    skipSpace();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      skipSpace();
      JsonNode item;
      if (!value(item, depth + 1)) return false;
      v.array.push_back(std::move(item));
      skipSpace();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      return problem("expected ',' or ']'");
    }
  }

  bool number(int64_t& out) {
    size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return problem("invalid number");
    if (s_[i_] == '0' && i_ + 1 < s_.size() && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9')
      return problem("invalid number: leading zero");
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    // Without this test 1.5 would be read as 1, and the caller would then complain of a missing
    // comma at the point.
    if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E'))
      return problem(start, "only whole numbers are allowed");
    // The range includes the minus sign, so the lowest int64_t is read directly, though its
    // magnitude alone would not fit.
    auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + i_, out);
    if (ec == std::errc::result_out_of_range) return problem(start, "number out of range");
    if (ec != std::errc() || end != s_.data() + i_) return problem(start, "invalid number");
    return true;
  }

  bool hex4(uint32_t& out) {
    // i_ is at most s_.size() here, so the subtraction cannot wrap. On failure i_ stays on the
    // first of the four digits, which is where the error points.
    if (s_.size() - i_ < 4) return problem("invalid \\u escape");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_ + k];
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return problem("invalid \\u escape");
      }
      out = out * 16 + d;
    }
    i_ += 4;
    return true;
  }

  bool string(std::string& out) {
    ++i_;  // opening quote
    for (;;) {
      if (i_ >= s_.size()) return problem("unterminated string");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return problem("control character in a string");
      if (!(c == '\\' ? escape(out) : character(out))) return false;
    }
  }

  // One character of text, which must be valid UTF-8.
  bool character(std::string& out) {
    size_t n = 0;
    // The length tells a bad byte from a genuine U+FFFD in the text, which takes three bytes and
    // is let through.
    if (text::decodeRune(s_, i_, n) == text::kReplacement && n == 1) {
      return problem("invalid UTF-8");
    }
    out.append(s_.substr(i_, n));
    i_ += n;
    return true;
  }

  // The escape at the backslash at i_.
  bool escape(std::string& out) {
    const size_t escapeAt = i_++;
    if (i_ >= s_.size()) return problem("unterminated string");
    const char e = s_[i_++];
    if (e == 'u') return unicodeEscape(out, escapeAt);
    // The two strings are matched by index: "n" is at 5 in kFrom, and kTo[5] is the line feed.
    static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
    const size_t k = kFrom.find(e);
    if (k == std::string_view::npos) return problem(escapeAt, "invalid escape");
    out += kTo[k];
    return true;
  }

  // A \u escape, or two of them for a character beyond the Basic Multilingual Plane; i_ is
  // past the "u".
  bool unicodeEscape(std::string& out, size_t escapeAt) {
    uint32_t c1 = 0;
    if (!hex4(c1)) return false;
    if (c1 >= 0xDC00 && c1 <= 0xDFFF) return problem(escapeAt, "lone surrogate in \\u escape");
    if (c1 >= 0xD800 && c1 <= 0xDBFF) {
      uint32_t c2 = 0;
      if (s_.substr(i_, 2) != "\\u") return problem(escapeAt, "lone surrogate in \\u escape");
      i_ += 2;
      if (!hex4(c2)) return false;
      if (c2 < 0xDC00 || c2 > 0xDFFF) return problem(escapeAt, "lone surrogate in \\u escape");
      c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
    }
    text::appendRune(out, c1);
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  size_t errAt_ = 0;
  std::string problem_;
  size_t markAt_ = 0, markLine_ = 1, markLineStart_ = 0;
};

}  // namespace

// The parser only borrows `text` during the call; the nodes own their strings, so the result may
// outlive it.
korvath::Expected<JsonNode> parseJson(std::string_view text) { return Parser(text).document(); }

}  // namespace korvath::text
