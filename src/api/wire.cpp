#include "api/wire.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/ascii.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::api {
namespace {

// ---------------------------------------------------------------------------------------------
// The mapping: one table per record, read by the writer and by the reader alike.

enum class When {
  Always,    // written even when empty or zero
  NonEmpty,  // left out when the text is empty or the integer is 0
};

template <class R, class M>
struct Field {
  std::string_view element;
  M R::*member;
  When when;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view element, M R::*member, When when = When::Always) {
  return {element, member, when};
}

constexpr When kOptional = When::NonEmpty;

// Mapping<R>::fields lists R's child elements in the order they go on the wire.
template <class R>
struct Mapping;

// clang-format off: one field a line, as in a table.

template <>
struct Mapping<Record> {
  static constexpr auto fields = std::tuple{
      field("name", &Record::Name),
      field("type", &Record::Type),
      field("value", &Record::Value),
      field("ttl", &Record::TTL, kOptional),
      field("pref", &Record::Pref, kOptional),
  };
};

template <>
struct Mapping<Auth> {
  static constexpr auto fields = std::tuple{
      field("user", &Auth::User),
      field("password", &Auth::Password),
      field("context", &Auth::Context),
      field("token", &Auth::Token, kOptional),
  };
};

template <>
struct Mapping<ZoneRef> {
  static constexpr auto fields = std::tuple{
      field("name", &ZoneRef::Name),
      field("system_ns", &ZoneRef::SystemNS),
      field("virtual_name_server", &ZoneRef::VirtualNS, kOptional),
  };
};

template <>
struct Mapping<View> {
  static constexpr auto fields = std::tuple{
      field("offset", &View::Offset),
      field("limit", &View::Limit),
      field("children", &View::Children, kOptional),
  };
};

template <>
struct Mapping<Where> {
  static constexpr auto fields = std::tuple{
      field("key", &Where::Key),
      field("operator", &Where::Operator),
      field("value", &Where::Value),
  };
};

template <>
struct Mapping<Update> {
  static constexpr auto fields = std::tuple{
      field("rr_add", &Update::RRAdd),
      field("rr_rem", &Update::RRRem),
  };
};

template <>
struct Mapping<Task> {
  static constexpr auto fields = std::tuple{
      field("code", &Task::Code),   field("zone", &Task::Zone), field("view", &Task::View),
      field("where", &Task::Where), field("key", &Task::Key),   field("default", &Task::Default),
  };
};

template <>
struct Mapping<Request> {
  static constexpr std::string_view root = "request";
  static constexpr auto fields = std::tuple{
      field("auth", &Request::Auth),
      field("language", &Request::Language, kOptional),
      field("task", &Request::Task),
  };
};

template <>
struct Mapping<SOA> {
  static constexpr auto fields = std::tuple{
      field("ttl", &SOA::TTL, kOptional),     field("refresh", &SOA::Refresh, kOptional),
      field("retry", &SOA::Retry, kOptional), field("expire", &SOA::Expire, kOptional),
      field("email", &SOA::Email, kOptional),
  };
};

template <>
struct Mapping<Zone> {
  static constexpr auto fields = std::tuple{
      field("name", &Zone::Name),
      field("origin", &Zone::Origin, kOptional),
      field("system_ns", &Zone::SystemNS),
      field("soa", &Zone::SOA),
      field("rr", &Zone::RRs),
  };
};

template <>
struct Mapping<Data> {
  static constexpr auto fields = std::tuple{
      field("summary", &Data::Summary),
      field("zone", &Data::Zone),
  };
};

template <>
struct Mapping<Status> {
  static constexpr auto fields = std::tuple{
      field("code", &Status::Code),
      field("type", &Status::Type),
      field("text", &Status::Text),
  };
};

template <>
struct Mapping<Object> {
  static constexpr auto fields = std::tuple{
      field("type", &Object::Type),
      field("value", &Object::Value),
  };
};

template <>
struct Mapping<Msg> {
  static constexpr auto fields = std::tuple{
      field("code", &Msg::Code),
      field("type", &Msg::Type),
      field("text", &Msg::Text),
      field("object", &Msg::Object),
  };
};

template <>
struct Mapping<Result> {
  static constexpr auto fields = std::tuple{
      field("data", &Result::Data),
      field("status", &Result::Status),
      field("msg", &Result::Msg),
  };
};

template <>
struct Mapping<Response> {
  static constexpr std::string_view root = "response";
  static constexpr auto fields = std::tuple{
      field("result", &Response::Result),
      field("stid", &Response::Stid),
  };
};
// clang-format on

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

// ---------------------------------------------------------------------------------------------
// UTF-8 and XML characters.

// The code point at s[i] and its length in `len`, or nullopt for a byte that does not begin a
// valid UTF-8 sequence.
std::optional<char32_t> runeAt(std::string_view s, size_t i, size_t& len) {
  const char32_t c = text::decodeRune(s, i, len);
  if (c == text::kReplacement && len == 1) return std::nullopt;
  return c;
}

// A character that XML 1.0 allows in a document (surrogates never decode, so they need no test).
bool isXMLChar(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

// "U+0001": the code point in upper-case hex, at least four digits.
std::string codePoint(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[c & 15]);
    c >>= 4;
  } while (c != 0);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "U+" + digits;
}

// ---------------------------------------------------------------------------------------------
// Writing.

class Writer {
 public:
  template <class R>
  void block(std::string_view element, const R& record) {
    open(element);
    std::apply([&](const auto&... f) { (member(f.element, record.*f.member, f.when), ...); },
               Mapping<R>::fields);
    close(element);
  }

  std::string take() { return std::move(out_); }

 private:
  template <class M>
  void member(std::string_view element, const M& value, When when) {
    if constexpr (std::is_same_v<M, std::string>) {
      if (when == When::NonEmpty && value.empty()) return;
      open(element);
      escape(value);
      close(element);
    } else if constexpr (std::is_same_v<M, int64_t>) {
      if (when == When::NonEmpty && value == 0) return;
      open(element);
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
      out_.append(digits, end);
      close(element);
    } else if constexpr (kIsOptional<M>) {
      if (value) member(element, *value, When::Always);
    } else if constexpr (kIsVector<M>) {
      for (const auto& entry : value) member(element, entry, When::Always);
    } else {
      block(element, value);
    }
  }

  void open(std::string_view element) { out_.append("<").append(element).append(">"); }
  void close(std::string_view element) { out_.append("</").append(element).append(">"); }

  void escape(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      const char b = s[i];
      if (static_cast<unsigned char>(b) >= 0x80) {
        size_t n;
        const auto c = runeAt(s, i, n);
        out_.append(c && isXMLChar(*c) ? s.substr(i, n) : kReplacementBytes);
        i += n;
        continue;
      }
      switch (b) {
        case '"':
          out_.append("&#34;");
          break;
        case '\'':
          out_.append("&#39;");
          break;
        case '&':
          out_.append("&amp;");
          break;
        case '<':
          out_.append("&lt;");
          break;
        case '>':
          out_.append("&gt;");
          break;
        case '\t':
          out_.append("&#x9;");
          break;
        case '\n':
          out_.append("&#xA;");
          break;
        case '\r':
          out_.append("&#xD;");
          break;
        default:
          if (static_cast<unsigned char>(b) < 0x20) {
            out_.append(kReplacementBytes);
          } else {
            out_.push_back(b);
          }
      }
      ++i;
    }
  }

  std::string out_;
};

template <class R>
std::string encode(const R& root) {
  Writer w;
  w.block(Mapping<R>::root, root);
  return w.take();
}

// ---------------------------------------------------------------------------------------------
// Reading.

// One open element that the reader maps onto a field: a block (a record whose children are
// matched against its table), a text or an integer.
struct Frame {
  enum Kind : unsigned char { Block, Text, Integer };
  using Open = bool (*)(void* record, std::string_view local, Frame& child);

  Kind kind = Block;
  Open open = nullptr;       // Block: matches a child element against the record's fields
  void* target = nullptr;    // the record, the std::string or the int64_t
  std::string_view element;  // Integer: the element's name, for failures
};

template <class R>
bool openChild(void* record, std::string_view local, Frame& child);

template <class R>
Frame blockFrame(R& record) {
  return Frame{Frame::Block, &openChild<R>, &record, {}};
}

template <class M>
Frame bind(M& member, std::string_view element) {
  if constexpr (std::is_same_v<M, std::string>) {
    member.clear();  // a repeated text element replaces the earlier one
    return Frame{Frame::Text, nullptr, &member, element};
  } else if constexpr (std::is_same_v<M, int64_t>) {
    return Frame{Frame::Integer, nullptr, &member, element};
  } else if constexpr (kIsOptional<M>) {
    if (!member) member.emplace();
    return blockFrame(*member);
  } else if constexpr (kIsVector<M>) {
    return bind(member.emplace_back(), element);
  } else {
    return blockFrame(member);
  }
}

template <class R>
bool openChild(void* record, std::string_view local, Frame& child) {
  R& r = *static_cast<R*>(record);
  return std::apply(
      [&](const auto&... f) {
        return ((f.element == local && (child = bind(r.*f.member, f.element), true)) || ...);
      },
      Mapping<R>::fields);
}

// The element name without its namespace prefix.
std::string_view localName(const char* name) {
  std::string_view s(name);
  const size_t colon = s.find(':');
  if (colon != std::string_view::npos && colon > 0 && colon + 1 < s.size()) {
    return s.substr(colon + 1);
  }
  return s;
}

size_t lineAt(std::string_view body, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset && i < body.size(); ++i) line += body[i] == '\n';
  return line;
}

Error syntaxError(std::string_view body, size_t offset, std::string_view reason) {
  std::string text = "XML syntax error on line ";
  text.append(std::to_string(lineAt(body, offset))).append(": ").append(reason);
  return Error(std::move(text));
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The tag name at body[offset] (just after "<" or "</").
std::string_view nameAt(std::string_view body, size_t offset) {
  size_t end = offset;
  while (end < body.size() && !isSpace(body[end]) && body[end] != '>' && body[end] != '/') ++end;
  return body.substr(offset, end - offset);
}

enum class IntegerError { None, NotANumber, OutOfRange };

IntegerError parseInteger(std::string_view content, int64_t& value) {
  if (content.empty()) {
    value = 0;
    return IntegerError::None;
  }
  std::string_view s = text::trimSpace(content);
  size_t digits = 0;  // where the digits begin
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
  } else if (!s.empty() && s[0] == '-') {
    digits = 1;  // from_chars reads the minus sign itself
  }
  if (s.size() == digits) return IntegerError::NotANumber;
  for (size_t i = digits; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return IntegerError::NotANumber;
  }
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) return IntegerError::OutOfRange;
  if (ec != std::errc() || ptr != s.data() + s.size()) return IntegerError::NotANumber;
  return IntegerError::None;
}

bool startsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.substr(at, prefix.size()) == prefix;
}

using text::equalFoldASCII;

// The value of the pseudo-attribute `name` in the content of an XML declaration, or nullopt.
std::optional<std::string_view> declParam(std::string_view decl, std::string_view name) {
  size_t i = 0;
  while (i < decl.size()) {
    while (i < decl.size() && isSpace(decl[i])) ++i;
    const size_t start = i;
    while (i < decl.size() && !isSpace(decl[i]) && decl[i] != '=') ++i;
    const std::string_view key = decl.substr(start, i - start);
    while (i < decl.size() && isSpace(decl[i])) ++i;
    if (key.empty() || i >= decl.size() || decl[i] != '=') return std::nullopt;
    ++i;
    while (i < decl.size() && isSpace(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return std::nullopt;
    const size_t close = decl.find(decl[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (key == name) return decl.substr(i + 1, close - i - 1);
    i = close + 1;
  }
  return std::nullopt;
}

std::optional<Error> checkDeclaration(std::string_view decl) {
  if (auto version = declParam(decl, "version"); version && *version != "1.0") {
    return Error("xml: unsupported version " + text::quote(*version) +
                 "; only version 1.0 is supported");
  }
  if (auto encoding = declParam(decl, "encoding");
      encoding && !equalFoldASCII(*encoding, "utf-8")) {
    return Error("xml: unsupported encoding " + text::quote(*encoding) +
                 "; only UTF-8 is supported");
  }
  return std::nullopt;
}

// Skips what stands ahead of the first element and returns where that element begins. The
// document type declaration is skipped here too and never reaches the XML parser, so no entity
// that it declares can ever be expanded: every entity but the predefined five stays undefined.
korvath::Expected<size_t> skipProlog(std::string_view body) {
  const auto eof = [&] { return syntaxError(body, body.size(), "unexpected EOF"); };
  size_t i = 0;
  while (true) {
    // Text outside markup: skipped, but it must still be made of XML characters.
    const size_t lt = std::min(body.find('<', i), body.size());
    for (size_t k = i; k < lt;) {
      size_t n;
      const auto c = runeAt(body, k, n);
      if (!c) return syntaxError(body, k, "invalid UTF-8");
      if (!isXMLChar(*c)) return syntaxError(body, k, "illegal character code " + codePoint(*c));
      k += n;
    }
    if (lt == body.size()) return Error("EOF");

    if (startsWith(body, lt, "<?")) {
      const size_t end = body.find("?>", lt + 2);
      if (end == std::string_view::npos) return eof();
      const std::string_view pi = body.substr(lt + 2, end - lt - 2);
      if (pi.substr(0, 3) == "xml" && (pi.size() == 3 || isSpace(pi[3]))) {
        if (auto err = checkDeclaration(pi.substr(3))) return std::move(*err);
      }
      i = end + 2;
    } else if (startsWith(body, lt, "<!--")) {
      const size_t end = body.find("-->", lt + 4);
      if (end == std::string_view::npos) return eof();
      i = end + 3;
    } else if (startsWith(body, lt, "<![CDATA[")) {
      const size_t end = body.find("]]>", lt + 9);
      if (end == std::string_view::npos) return eof();
      i = end + 3;
    } else if (startsWith(body, lt, "<!")) {
      // A declaration such as <!DOCTYPE ...>, with its internal subset: nested markup, quoted
      // literals and comments, up to the ">" that balances the opening "<".
      size_t depth = 1, k = lt + 2;
      while (depth > 0) {
        if (k >= body.size()) return eof();
        const char c = body[k];
        if (c == '"' || c == '\'') {
          k = body.find(c, k + 1);
          if (k == std::string_view::npos) return eof();
        } else if (startsWith(body, k, "<!--")) {
          k = body.find("-->", k + 4);
          if (k == std::string_view::npos) return eof();
          k += 2;
        } else if (c == '<') {
          ++depth;
        } else if (c == '>') {
          --depth;
        }
        ++k;
      }
      i = k;
    } else if (startsWith(body, lt, "</") && !nameAt(body, lt + 2).empty()) {
      return syntaxError(body, lt,
                         "unexpected end element </" + std::string(nameAt(body, lt + 2)) + ">");
    } else {
      return lt;
    }
  }
}

// Maps expat's events onto the records: a stack of frames for the elements that match a field,
// a counter for the depth inside an element that is skipped. Nothing recurses, so the depth of
// the document costs heap, not stack.
class Decoder {
 public:
  static constexpr size_t kChunk = 64 * 1024;

  Decoder(std::string_view body, size_t start, std::string_view root, Frame rootFrame)
      : body_(body), start_(start), root_(root), rootFrame_(rootFrame) {}

  korvath::Expected<bool> run() {
    parser_ = XML_ParserCreate("UTF-8");
    if (parser_ == nullptr) return Error("xml: out of memory");
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Decoder::onStart, &Decoder::onEnd);
    XML_SetCharacterDataHandler(parser_, &Decoder::onText);

    std::string_view rest = body_.substr(start_);
    XML_Status status = XML_STATUS_OK;
    do {  // expat copies what it is given into a buffer of its own: keep that buffer small
      const size_t chunk = std::min(rest.size(), kChunk);
      const bool last = chunk == rest.size();
      status = XML_Parse(parser_, rest.data(), static_cast<int>(chunk), last);
      rest.remove_prefix(chunk);
    } while (status == XML_STATUS_OK && !rest.empty());

    korvath::Expected<bool> result = true;
    if (done_) {
      // the root closed and the parser was stopped on purpose
    } else if (failure_) {
      result = std::move(*failure_);
    } else if (status != XML_STATUS_OK) {
      result = expatError();
    } else {
      result = syntaxError(body_, body_.size(), "unexpected EOF");
    }
    XML_ParserFree(parser_);
    parser_ = nullptr;
    return result;
  }

 private:
  size_t offset() const { return start_ + static_cast<size_t>(XML_GetCurrentByteIndex(parser_)); }

  void fail(Error error) {
    failure_ = std::move(error);
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
    auto& d = *static_cast<Decoder*>(data);
    if (d.stopped_) return;
    d.open_.push_back(d.offset());
    if (d.skip_ > 0) {
      ++d.skip_;
      return;
    }
    const std::string_view local = localName(name);
    if (d.frames_.empty()) {
      if (local != d.root_) {
        d.fail(Error("expected element type <" + std::string(d.root_) + "> but have <" +
                     std::string(local) + ">"));
        return;
      }
      d.frames_.push_back(d.rootFrame_);
      return;
    }
    const Frame& top = d.frames_.back();
    Frame child;
    if (top.kind != Frame::Block || !top.open(top.target, local, child)) {
      d.skip_ = 1;
      return;
    }
    if (child.kind == Frame::Integer) d.number_.clear();
    d.frames_.push_back(child);
  }

  static void XMLCALL onEnd(void* data, const XML_Char* /*name*/) {
    auto& d = *static_cast<Decoder*>(data);
    if (d.stopped_) return;
    const size_t startOffset = d.open_.back();
    d.open_.pop_back();
    if (d.skip_ > 0) {
      --d.skip_;
      return;
    }
    const Frame& top = d.frames_.back();
    if (top.kind == Frame::Integer) {
      auto& value = *static_cast<int64_t*>(top.target);
      const IntegerError err = parseInteger(d.number_, value);
      if (err != IntegerError::None) {
        d.fail(Error("element <" + std::string(top.element) + "> on line " +
                     std::to_string(lineAt(d.body_, startOffset)) + ": " + text::quote(d.number_) +
                     (err == IntegerError::OutOfRange ? " is out of range" : " is not a number")));
        return;
      }
    }
    d.frames_.pop_back();
    if (d.frames_.empty()) {  // the root's end: nothing after it is read
      d.done_ = true;
      d.stopped_ = true;
      XML_StopParser(d.parser_, XML_FALSE);
    }
  }

  static void XMLCALL onText(void* data, const XML_Char* s, int len) {
    auto& d = *static_cast<Decoder*>(data);
    if (d.stopped_ || d.skip_ > 0 || d.frames_.empty()) return;
    const Frame& top = d.frames_.back();
    if (top.kind == Frame::Text) {
      static_cast<std::string*>(top.target)->append(s, static_cast<size_t>(len));
    } else if (top.kind == Frame::Integer) {
      d.number_.append(s, static_cast<size_t>(len));
    }
  }

  // expat's error in the words of this decoder's failures.
  Error expatError() const {
    const XML_Error code = XML_GetErrorCode(parser_);
    const size_t at = std::min(offset(), body_.size());
    switch (code) {
      case XML_ERROR_NO_ELEMENTS:
      case XML_ERROR_UNCLOSED_TOKEN:
      case XML_ERROR_PARTIAL_CHAR:
      case XML_ERROR_UNCLOSED_CDATA_SECTION:
        return syntaxError(body_, body_.size(), "unexpected EOF");
      case XML_ERROR_TAG_MISMATCH:  // expat points at the name in the end tag
        if (!open_.empty() && at >= 2 && startsWith(body_, at - 2, "</")) {
          return syntaxError(body_, at,
                             "element <" + std::string(nameAt(body_, open_.back() + 1)) +
                                 "> closed by </" + std::string(nameAt(body_, at)) + ">");
        }
        break;
      case XML_ERROR_INVALID_TOKEN:
        if (at < body_.size()) {
          size_t n;
          const auto c = runeAt(body_, at, n);
          if (!c) return syntaxError(body_, at, "invalid UTF-8");
          if (!isXMLChar(*c))
            return syntaxError(body_, at, "illegal character code " + codePoint(*c));
        }
        break;
      case XML_ERROR_BAD_CHAR_REF: {  // &#1; and the like: name the character it refers to
        const std::string_view ref = body_.substr(at, body_.find(';', at) - at);
        const bool hex = startsWith(ref, 0, "&#x");
        const std::string_view digits = ref.substr(hex ? 3 : 2);
        uint32_t n = 0;
        const auto [ptr, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), n, hex ? 16 : 10);
        if (startsWith(ref, 0, "&#") && ec == std::errc() && ptr == digits.data() + digits.size() &&
            n <= 0x10FFFF) {
          return syntaxError(body_, at, "illegal character code " + codePoint(n));
        }
        break;
      }
      case XML_ERROR_UNDEFINED_ENTITY:
        if (startsWith(body_, at, "&")) {
          const size_t semi = body_.find(';', at);
          if (semi != std::string_view::npos) {
            return syntaxError(body_, at,
                               "undefined entity " + std::string(body_.substr(at, semi - at + 1)));
          }
        }
        break;
      default:
        break;
    }
    return syntaxError(body_, at, XML_ErrorString(code));
  }

  std::string_view body_;
  size_t start_;  // where the root element begins: expat sees the body from there on
  std::string_view root_;
  Frame rootFrame_;

  XML_Parser parser_ = nullptr;
  std::vector<Frame> frames_;
  std::vector<size_t> open_;  // where each open element's start tag begins, for failures
  size_t skip_ = 0;           // depth inside an element that maps onto no field
  std::string number_;        // the content of the integer element being read
  std::optional<Error> failure_;
  bool stopped_ = false;
  bool done_ = false;
};

template <class R>
korvath::Expected<R> decode(std::string_view body) {
  KORVATH_TRY(auto start, skipProlog(body));
  R root;
  Decoder decoder(body, start, Mapping<R>::root, blockFrame(root));
  KORVATH_TRY(decoder.run());
  return root;
}

}  // namespace

korvath::Expected<std::string> encodeRequest(const Request& request) { return encode(request); }

korvath::Expected<Response> decodeResponse(std::string_view body) { return decode<Response>(body); }

korvath::Expected<std::string> encodeResponse(const Response& response) { return encode(response); }

korvath::Expected<Request> decodeRequest(std::string_view body) { return decode<Request>(body); }

}  // namespace korvath::api
