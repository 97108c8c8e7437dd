#include "api/wire.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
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

// The entries of a record's list fields while the record's element is open, gathered in chunks
// that never move, then moved into each list in one allocation of the exact size when the
// element closes: a zone of 80,000 records is held once, never twice over as a vector that
// doubles holds it for a moment.
class PendingLists {
 public:
  // A new entry at the end of `list`, which it reaches at flush().
  template <class T>
  T& add(std::vector<T>& list) {
    for (auto& p : lists_) {
      if (p->list == &list) return static_cast<Of<T>*>(p.get())->add();
    }
    lists_.push_back(std::make_unique<Of<T>>(list));
    return static_cast<Of<T>*>(lists_.back().get())->add();
  }

  void flush() {
    for (auto& p : lists_) p->flush();
    lists_.clear();
  }

 private:
  struct Base {
    explicit Base(void* l) : list(l) {}
    virtual ~Base() = default;
    virtual void flush() = 0;
    void* list;
  };

  template <class T>
  struct Of final : Base {
    static constexpr size_t kFirst = 16, kMost = 4096;  // entries in a chunk

    explicit Of(std::vector<T>& l) : Base(&l) {}
    T& add() {
      if (chunks.empty() || chunks.back().size() == chunks.back().capacity()) {
        chunks.emplace_back().reserve(std::clamp(count, kFirst, kMost));
      }
      ++count;
      return chunks.back().emplace_back();
    }
    void flush() override {
      auto& into = *static_cast<std::vector<T>*>(list);
      into.reserve(into.size() + count);
      for (auto& chunk : chunks) {
        std::move(chunk.begin(), chunk.end(), std::back_inserter(into));
        std::vector<T>().swap(chunk);  // freed as soon as it is moved
      }
      chunks.clear();
      count = 0;
    }

    std::vector<std::vector<T>> chunks;
    size_t count = 0;
  };

  std::vector<std::unique_ptr<Base>> lists_;
};

// One open element that the reader maps onto a field: a block (a record whose children are
// matched against its table), a text or an integer.
struct Frame {
  enum Kind : unsigned char { Block, Text, Integer };
  using Open = bool (*)(void* record, std::string_view local, Frame& child, PendingLists& lists);

  Kind kind = Block;
  Open open = nullptr;       // Block: matches a child element against the record's fields
  void* target = nullptr;    // the record, the std::string or the int64_t
  std::string_view element;  // Integer: the element's name, for failures
};

template <class R>
bool openChild(void* record, std::string_view local, Frame& child, PendingLists& lists);

template <class R>
Frame blockFrame(R& record) {
  return Frame{Frame::Block, &openChild<R>, &record, {}};
}

// The frame of `member`, whose record's lists gather in `lists`.
template <class M>
Frame bind(M& member, std::string_view element, PendingLists& lists) {
  if constexpr (std::is_same_v<M, std::string>) {
    member.clear();  // a repeated text element replaces the earlier one
    return Frame{Frame::Text, nullptr, &member, element};
  } else if constexpr (std::is_same_v<M, int64_t>) {
    return Frame{Frame::Integer, nullptr, &member, element};
  } else if constexpr (kIsOptional<M>) {
    if (!member) member.emplace();
    return blockFrame(*member);
  } else if constexpr (kIsVector<M>) {
    return bind(lists.add(member), element, lists);
  } else {
    return blockFrame(member);
  }
}

template <class R>
bool openChild(void* record, std::string_view local, Frame& child, PendingLists& lists) {
  R& r = *static_cast<R*>(record);
  return std::apply(
      [&](const auto&... f) {
        return ((f.element == local && (child = bind(r.*f.member, f.element, lists), true)) || ...);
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

// One step of the scan ahead of the root: the offset where the next step begins, nullopt when
// a body that is still arriving (`final` false) ends before the step can be told, or the body's
// fault.
using PrologStep = korvath::Expected<std::optional<size_t>>;

PrologStep cutShort() { return std::optional<size_t>(); }
PrologStep continueAt(size_t offset) { return std::optional<size_t>(offset); }

// The body ended inside a piece of markup.
PrologStep endedInMarkup(std::string_view body, bool final) {
  if (!final) return cutShort();
  return syntaxError(body, body.size(), "unexpected EOF");
}

// Just past the first `close` at or after `from`.
PrologStep pastClose(std::string_view body, size_t from, std::string_view close, bool final) {
  const size_t end = body.find(close, from);
  if (end == std::string_view::npos) return endedInMarkup(body, final);
  return continueAt(end + close.size());
}

// Text outside markup, body[from, to): skipped, but it must still be made of XML characters.
// False when it ends in a sequence that the rest of the body may yet complete.
korvath::Expected<bool> checkOutsideText(std::string_view body, size_t from, size_t to,
                                         bool final) {
  const bool mayGrow = !final && to == body.size();
  for (size_t k = from; k < to;) {
    size_t n;
    const auto c = runeAt(body, k, n);
    if (!c && mayGrow && body.size() - k < 4) return false;
    if (!c) return syntaxError(body, k, "invalid UTF-8");
    if (!isXMLChar(*c)) return syntaxError(body, k, "illegal character code " + codePoint(*c));
    k += n;
  }
  return true;
}

// A processing instruction at body[lt]; an XML declaration among them is checked.
PrologStep skipInstruction(std::string_view body, size_t lt, bool final) {
  const size_t end = body.find("?>", lt + 2);
  if (end == std::string_view::npos) return endedInMarkup(body, final);
  const std::string_view pi = body.substr(lt + 2, end - lt - 2);
  if (pi.substr(0, 3) == "xml" && (pi.size() == 3 || isSpace(pi[3]))) {
    if (auto err = checkDeclaration(pi.substr(3))) return std::move(*err);
  }
  return continueAt(end + 2);
}

// A declaration such as <!DOCTYPE ...> at body[lt], with its internal subset: nested markup,
// quoted literals and comments, up to the ">" that balances the opening "<".
PrologStep skipDeclaration(std::string_view body, size_t lt, bool final) {
  size_t depth = 1, k = lt + 2;
  while (depth > 0) {
    if (k >= body.size()) return endedInMarkup(body, final);
    const char c = body[k];
    if (c == '"' || c == '\'') {
      k = body.find(c, k + 1);
      if (k == std::string_view::npos) return endedInMarkup(body, final);
    } else if (startsWith(body, k, "<!--")) {
      k = body.find("-->", k + 4);
      if (k == std::string_view::npos) return endedInMarkup(body, final);
      k += 2;
    } else if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    }
    ++k;
  }
  return continueAt(k);
}

// The markup at body[lt], which begins with "<" and of which enough has arrived to tell its
// kind: skipped, or a fault. Anything else begins the root (an element's start, or markup that
// expat will refuse there), which is not skipped: the step stays at lt.
PrologStep skipMarkup(std::string_view body, size_t lt, bool final) {
  if (startsWith(body, lt, "<?")) return skipInstruction(body, lt, final);
  if (startsWith(body, lt, "<!--")) return pastClose(body, lt + 4, "-->", final);
  if (startsWith(body, lt, "<![CDATA[")) return pastClose(body, lt + 9, "]]>", final);
  if (startsWith(body, lt, "<!")) return skipDeclaration(body, lt, final);
  if (startsWith(body, lt, "</")) {
    const std::string_view name = nameAt(body, lt + 2);
    if (name.empty()) return continueAt(lt);
    if (!final && lt + 2 + name.size() == body.size()) return cutShort();  // the name goes on
    return syntaxError(body, lt, "unexpected end element </" + std::string(name) + ">");
  }
  return continueAt(lt);
}

// Where the first element begins, as far as `body` tells: nullopt while a body that is still
// arriving (`final` false) may yet change the answer. Skips what stands ahead of that element.
// The document type declaration is skipped here too and never reaches the XML parser, so no
// entity that it declares can ever be expanded: every entity but the predefined five stays
// undefined.
korvath::Expected<std::optional<size_t>> skipProlog(std::string_view body, bool final) {
  size_t i = 0;
  while (true) {
    const size_t lt = std::min(body.find('<', i), body.size());
    KORVATH_TRY(const bool whole, checkOutsideText(body, i, lt, final));
    if (!whole) return cutShort();
    if (lt == body.size()) return final ? PrologStep(Error("EOF")) : cutShort();
    // Enough of the markup to tell its kind ("<![CDATA[" is the longest).
    if (!final && body.size() - lt < 9) return cutShort();
    KORVATH_TRY(const std::optional<size_t> next, skipMarkup(body, lt, final));
    if (!next || *next == lt) return next;
    i = *next;
  }
}

// The line feeds in `s`, eight bytes at a time: every byte of the body passes here.
size_t countLines(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  size_t n = 0, i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const uint64_t x = w ^ (kOnes * '\n');  // line feeds become zero bytes
    // The high bit of each byte of `zero` is set exactly where x has a zero byte; the multiply
    // sums those bits in the top byte.
    const uint64_t zero = ~(((x & kLow7) + kLow7) | x) & ~kLow7;
    n += static_cast<size_t>(((zero >> 7) * kOnes) >> 56);
  }
  for (; i < s.size(); ++i) n += s[i] == '\n';
  return n;
}

// The names of the open elements, innermost last, in one buffer: opening and closing an element
// copy its name and allocate nothing once the buffer has grown.
class NameStack {
 public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  void push(const char* name) {
    names_.append(name);
    ends_.push_back(names_.size());
  }
  void pop() {
    ends_.pop_back();
    names_.resize(ends_.empty() ? 0 : ends_.back());
  }
  std::string_view back() const {
    const size_t begin = ends_.size() > 1 ? ends_[ends_.size() - 2] : 0;
    return std::string_view(names_).substr(begin, ends_.back() - begin);
  }

 private:
  std::string names_;
  std::vector<size_t> ends_;
};

// The last bytes of a body that arrives piece by piece, and the count of its lines: enough to
// give a failure its line and to quote the markup at its position.
class Window {
 public:
  static constexpr size_t kKeep = size_t{64} * 1024;

  void add(std::string_view piece) {
    kept_.append(piece);
    if (kept_.size() > 2 * kKeep) {  // drop the oldest, a whole window at a time
      const size_t drop = kept_.size() - kKeep;
      linesBefore_ += countLines(std::string_view(kept_).substr(0, drop));
      kept_.erase(0, drop);
      start_ += drop;
    }
  }

  size_t size() const { return start_ + kept_.size(); }
  size_t lastLine() const { return 1 + linesBefore_ + countLines(kept_); }

  // The bytes from offset `at` to the end of what arrived; nullopt once they are dropped.
  std::optional<std::string_view> from(size_t at) const {
    if (at < start_ || at > size()) return std::nullopt;
    return std::string_view(kept_).substr(at - start_);
  }

  // The line of offset `at`; nullopt once the bytes before it are dropped. Asked in order of
  // the document, the counting costs each byte once.
  std::optional<size_t> lineAt(size_t at) {
    if (at < start_ || at > size()) return std::nullopt;
    if (cursor_ < start_ || cursor_ > at) {
      cursor_ = start_;
      cursorLine_ = 1 + linesBefore_;
    }
    const auto* base = kept_.data() - start_;
    cursorLine_ += countLines(std::string_view(base + cursor_, at - cursor_));
    cursor_ = at;
    return cursorLine_;
  }

 private:
  std::string kept_;
  size_t start_ = 0;        // the offset of kept_[0] in the body
  size_t linesBefore_ = 0;  // line feeds ahead of kept_
  size_t cursor_ = 0;       // an offset whose line is known: cursorLine_
  size_t cursorLine_ = 1;
};

// An invalid token at `here`. expat may point at the start of a name or at the bad byte inside
// it, depending on where the pieces of the answer were cut; the first bad character of the token
// names the fault either way.
std::optional<std::string> invalidTokenReason(std::string_view here) {
  for (size_t k = 0, n = 0; k < here.size(); k += n) {
    const auto c = runeAt(here, k, n);
    if (!c) return "invalid UTF-8";
    if (!isXMLChar(*c)) return "illegal character code " + codePoint(*c);
    if (k > 0 && (isSpace(here[k]) || here[k] == '<' || here[k] == '>')) break;
  }
  return std::nullopt;
}

// A character reference at `here` that expat refuses (&#1; and the like): the character it
// refers to.
std::optional<std::string> badCharRefReason(std::string_view here) {
  const std::string_view ref = here.substr(0, here.find(';'));
  const bool hex = startsWith(ref, 0, "&#x");
  const std::string_view digits = ref.substr(std::min<size_t>(ref.size(), hex ? 3 : 2));
  uint32_t n = 0;
  const auto [ptr, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), n, hex ? 16 : 10);
  if (startsWith(ref, 0, "&#") && ec == std::errc() && ptr == digits.data() + digits.size() &&
      n <= 0x10FFFF) {
    return "illegal character code " + codePoint(n);
  }
  return std::nullopt;
}

// An entity reference at `here` that is not one of the predefined five: its name.
std::optional<std::string> undefinedEntityReason(std::string_view here) {
  const size_t semi = here.find(';');
  if (!here.starts_with("&") || semi == std::string_view::npos) return std::nullopt;
  return "undefined entity " + std::string(here.substr(0, semi + 1));
}

Error syntaxErrorOnLine(size_t line, std::string_view reason) {
  std::string text = "XML syntax error on line ";
  text.append(std::to_string(line)).append(": ").append(reason);
  return Error(std::move(text));
}

// How deep elements may nest. The protocol needs six levels (response, result, data, zone, rr,
// name); the limit leaves room for additions and keeps a hostile document from costing more.
constexpr size_t kMaxDepth = 32;

// Reads a document of root R from a body that arrives piece by piece. Whatever stands ahead of
// the root is held until the root begins (see skipProlog); from there on expat reads the body
// and its events are mapped onto the records: a stack of frames for the elements that match a
// field, a counter for the depth inside an element that is skipped. Nothing recurses, and
// nothing of the body is held but the last bytes in the window.
template <class R>
class StreamDecoder {
 public:
  // expat copies what it is given into a buffer of its own: keep that buffer small.
  static constexpr size_t kChunk = size_t{64} * 1024;

  StreamDecoder() = default;
  ~StreamDecoder() { release(); }
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  bool failed() const { return failure_.has_value(); }

  void feed(std::string_view piece) {
    if (ended_) return;
    if (parser_ != nullptr) return parse(piece, false);
    // Before the root: look for it in what arrived, again only once that has doubled, so a long
    // prolog costs linear time. A piece that holds the root's start is never copied.
    if (!prolog_.empty()) prolog_.append(piece);
    const std::string_view pending = prolog_.empty() ? piece : std::string_view(prolog_);
    if (pending.size() >= nextScan_) {
      nextScan_ = 2 * pending.size();
      if (startRoot(pending, false) || ended_) return;
    }
    if (prolog_.empty()) prolog_.assign(piece);
  }

  korvath::Expected<R> finish() {
    if (!ended_ && parser_ == nullptr && !startRoot(prolog_, true) && !ended_) {
      end(Error("EOF"));  // not reached: a final scan finds the root or fails
    }
    if (!ended_) parse({}, true);
    release();
    if (failure_) return std::move(*failure_);
    return std::move(root_);
  }

 private:
  // Looks for the root in `pending`, all that arrived so far; once found, hands the root and all
  // that follows to expat and returns true.
  bool startRoot(std::string_view pending, bool final) {
    auto found = skipProlog(pending, final);
    if (!found) {
      end(std::move(found).error());
      return false;
    }
    const std::optional<size_t> start = *found;
    if (!start) return false;
    rootStart_ = *start;
    prologLines_ = countLines(pending.substr(0, rootStart_));
    window_.add(pending.substr(0, rootStart_));
    parser_ = XML_ParserCreate("UTF-8");
    if (parser_ == nullptr) {
      end(Error("xml: out of memory"));
      return true;
    }
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &StreamDecoder::onStart, &StreamDecoder::onEnd);
    XML_SetCharacterDataHandler(parser_, &StreamDecoder::onText);
    parse(pending.substr(rootStart_), final);
    prolog_ = std::string();
    return true;
  }

  void parse(std::string_view piece, bool final) {
    do {
      const std::string_view chunk = piece.substr(0, kChunk);
      piece.remove_prefix(chunk.size());
      window_.add(chunk);
      const XML_Status status =
          XML_Parse(parser_, chunk.data(), static_cast<int>(chunk.size()), final && piece.empty());
      if (ended_) return;  // the root closed, or a handler failed
      if (status != XML_STATUS_OK) return end(expatError());
    } while (!piece.empty());
    if (final) end(syntaxErrorOnLine(window_.lastLine(), "unexpected EOF"));
  }

  // Decoding is over: the root closed (no error) or the body failed.
  void end(std::optional<Error> error = std::nullopt) {
    ended_ = true;
    if (error) failure_ = std::move(error);
    if (parser_ != nullptr) XML_StopParser(parser_, XML_FALSE);
  }

  void release() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
    parser_ = nullptr;
    prolog_ = std::string();
    frames_ = {};
    pending_ = std::vector<PendingLists>();
    open_ = {};
    window_ = Window();
  }

  // The offset in the body of expat's current event; expat counts from the root's start.
  size_t offset() const {
    return rootStart_ + static_cast<size_t>(XML_GetCurrentByteIndex(parser_));
  }

  // The line of expat's current event.
  size_t currentLine() {
    if (auto line = window_.lineAt(offset())) return *line;
    // Too far back to count: expat's own count, which also takes a lone CR for a line break.
    return prologLines_ + static_cast<size_t>(XML_GetCurrentLineNumber(parser_));
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
    auto& d = *static_cast<StreamDecoder*>(data);
    if (d.ended_) return;
    if (d.open_.size() >= kMaxDepth) {
      return d.end(syntaxErrorOnLine(d.currentLine(), "element <" + std::string(name) +
                                                          "> nested deeper than " +
                                                          std::to_string(kMaxDepth) + " levels"));
    }
    d.open_.push(name);
    if (d.skip_ > 0) {
      ++d.skip_;
      return;
    }
    const std::string_view local = localName(name);
    if (d.frames_.empty()) {
      if (local != Mapping<R>::root) {
        return d.end(Error("expected element type <" + std::string(Mapping<R>::root) +
                           "> but have <" + std::string(local) + ">"));
      }
      d.frames_.push_back(blockFrame(d.root_));
      d.pending_.emplace_back();
      return;
    }
    const Frame& top = d.frames_.back();
    Frame child;
    if (top.kind != Frame::Block || !top.open(top.target, local, child, d.pending_.back())) {
      d.skip_ = 1;
      return;
    }
    if (child.kind == Frame::Integer) {
      d.number_.clear();
      // Its line is counted only should it fail; expat's own count (which costs nothing more: it
      // counts every byte once anyway) stands in once the bytes before it are dropped.
      d.numberStart_ = d.offset();
      d.numberExpatLine_ = static_cast<size_t>(XML_GetCurrentLineNumber(d.parser_));
    }
    d.frames_.push_back(child);
    d.pending_.emplace_back();
  }

  static void XMLCALL onEnd(void* data, const XML_Char* /*name*/) {
    auto& d = *static_cast<StreamDecoder*>(data);
    if (d.ended_) return;
    d.open_.pop();
    if (d.skip_ > 0) {
      --d.skip_;
      return;
    }
    const Frame& top = d.frames_.back();
    if (top.kind == Frame::Integer) {
      auto& value = *static_cast<int64_t*>(top.target);
      const IntegerError err = parseInteger(d.number_, value);
      if (err != IntegerError::None) {
        return d.end(Error(
            "element <" + std::string(top.element) + "> on line " +
            std::to_string(
                d.window_.lineAt(d.numberStart_).value_or(d.prologLines_ + d.numberExpatLine_)) +
            ": " + text::quote(d.number_) +
            (err == IntegerError::OutOfRange ? " is out of range" : " is not a number")));
      }
    }
    d.pending_.back().flush();
    d.pending_.pop_back();
    d.frames_.pop_back();
    if (d.frames_.empty()) d.end();  // the root's end: nothing after it is read
  }

  static void XMLCALL onText(void* data, const XML_Char* s, int len) {
    auto& d = *static_cast<StreamDecoder*>(data);
    if (d.ended_ || d.skip_ > 0 || d.frames_.empty()) return;
    const Frame& top = d.frames_.back();
    if (top.kind == Frame::Text) {
      static_cast<std::string*>(top.target)->append(s, static_cast<size_t>(len));
    } else if (top.kind == Frame::Integer) {
      d.number_.append(s, static_cast<size_t>(len));
    }
  }

  // expat's error in the words of this decoder's failures.
  Error expatError() {
    const XML_Error code = XML_GetErrorCode(parser_);
    switch (code) {
      case XML_ERROR_NO_ELEMENTS:
      case XML_ERROR_UNCLOSED_TOKEN:
      case XML_ERROR_PARTIAL_CHAR:
      case XML_ERROR_UNCLOSED_CDATA_SECTION:
        return syntaxErrorOnLine(window_.lastLine(), "unexpected EOF");
      default:
        break;
    }
    return syntaxErrorOnLine(currentLine(), markupReason(code).value_or(XML_ErrorString(code)));
  }

  // Where the markup at expat's error tells more than expat's text: the reason in its words.
  std::optional<std::string> markupReason(XML_Error code) {
    const size_t at = std::min(offset(), window_.size());
    const std::optional<std::string_view> here = window_.from(at);
    if (!here) return std::nullopt;  // too far back to quote
    switch (code) {
      case XML_ERROR_TAG_MISMATCH:  // expat points at the name in the end tag
        if (const auto tag = at >= 2 ? window_.from(at - 2) : std::nullopt;
            !open_.empty() && tag && tag->starts_with("</")) {
          return "element <" + std::string(open_.back()) + "> closed by </" +
                 std::string(nameAt(*here, 0)) + ">";
        }
        return std::nullopt;
      case XML_ERROR_INVALID_TOKEN:
        return invalidTokenReason(*here);
      case XML_ERROR_BAD_CHAR_REF:
        return badCharRefReason(*here);
      case XML_ERROR_UNDEFINED_ENTITY:
        return undefinedEntityReason(*here);
      default:
        return std::nullopt;
    }
  }

  R root_;
  std::string prolog_;      // what arrived before the root began
  size_t nextScan_ = 0;     // the size of prolog_ at which to look for the root again
  size_t prologLines_ = 0;  // line feeds ahead of the root
  size_t rootStart_ = 0;    // where the root begins in the body
  Window window_;

  XML_Parser parser_ = nullptr;
  std::vector<Frame> frames_;
  std::vector<PendingLists> pending_;  // the lists of each frame's record, beside frames_
  NameStack open_;
  size_t skip_ = 0;             // depth inside an element that maps onto no field
  std::string number_;          // the content of the integer element being read
  size_t numberStart_ = 0;      // and where it begins
  size_t numberExpatLine_ = 0;  // and the line expat counts there
  std::optional<Error> failure_;
  bool ended_ = false;
};

// A whole body, in pieces no larger than expat's buffer should grow.
template <class R>
korvath::Expected<R> decode(std::string_view body) {
  StreamDecoder<R> decoder;
  decoder.feed(body);
  return decoder.finish();
}

}  // namespace

korvath::Expected<std::string> encodeRequest(const Request& request) { return encode(request); }

korvath::Expected<Response> decodeResponse(std::string_view body) { return decode<Response>(body); }

struct ResponseDecoder::Impl : StreamDecoder<Response> {};

ResponseDecoder::ResponseDecoder() : impl_(std::make_unique<Impl>()) {}
ResponseDecoder::~ResponseDecoder() = default;

bool ResponseDecoder::feed(std::string_view piece) {
  impl_->feed(piece);
  return !impl_->failed();
}

korvath::Expected<Response> ResponseDecoder::finish() { return impl_->finish(); }

korvath::Expected<std::string> encodeResponse(const Response& response) { return encode(response); }

korvath::Expected<Request> decodeRequest(std::string_view body) { return decode<Request>(body); }

}  // namespace korvath::api
