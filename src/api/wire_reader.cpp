// The reader of the gateway's documents: expat's events mapped onto the records by their tables.
#include <expat.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/wire.h"
#include "api/wire_faults.h"
#include "api/wire_mapping.h"
#include "api/wire_pending.h"
#include "api/wire_prolog.h"
#include "api/wire_window.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::api {
namespace {

using mapping::kIsOptional;
using mapping::kIsVector;
using mapping::Mapping;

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
    if (final) end(syntaxError(window_.lastLine(), "unexpected EOF"));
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
      return d.end(syntaxError(d.currentLine(), "element <" + std::string(name) +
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
    const ExpatStop stop{
        .at = offset(),
        .line = currentLine(),
        .innermost = open_.empty() ? std::nullopt : std::optional(open_.back()),
    };
    return api::expatError(XML_GetErrorCode(parser_), window_, stop);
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

korvath::Expected<Response> decodeResponse(std::string_view body) { return decode<Response>(body); }

struct ResponseDecoder::Impl : StreamDecoder<Response> {};

ResponseDecoder::ResponseDecoder() : impl_(std::make_unique<Impl>()) {}
ResponseDecoder::~ResponseDecoder() = default;

bool ResponseDecoder::feed(std::string_view piece) {
  impl_->feed(piece);
  return !impl_->failed();
}

korvath::Expected<Response> ResponseDecoder::finish() { return impl_->finish(); }

korvath::Expected<Request> decodeRequest(std::string_view body) { return decode<Request>(body); }

}  // namespace korvath::api
