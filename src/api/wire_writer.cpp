// The writer of the gateway's documents: a record to one line of XML, by the record's table.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/wire.h"
#include "api/wire_chars.h"
#include "api/wire_mapping.h"

namespace korvath::api {
namespace {

using mapping::kIsOptional;
using mapping::kIsVector;
using mapping::Mapping;
using mapping::When;

// U+FFFD in UTF-8, written in place of input that XML cannot carry.
constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

// Walks a record depth first: block() hands each field to member(), which calls block() again for
// a nested record. All output is appended to out_, and take() moves it away, so a Writer serves
// one document.
class Writer {
 public:
  template <class R>
  void block(std::string_view element, const R& record) {
    open(element);
    // The comma fold runs left to right, so elements come out in the order of the table.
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
      // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars always fits.
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
      out_.append(digits, end);
      close(element);
    } else if constexpr (kIsOptional<M>) {
      // Presence alone decides here: an optional holding 0 or "" is still written, whatever `when`
      // says.
      if (value) member(element, *value, When::Always);
    } else if constexpr (kIsVector<M>) {
      // An empty vector writes nothing; empty entries keep their elements, so the count survives.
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
        // A valid character is copied whole; otherwise one replacement stands for all n bytes.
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
        // Written as references, these keep the document on one line, and a parser does not turn a
        // carriage return into a line feed.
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
          // XML 1.0 forbids the other control characters even as references, so the original byte
          // is lost: 0x01 becomes U+FFFD.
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

}  // namespace

// Bad text is replaced rather than refused, so no error is returned here.
korvath::Expected<std::string> encodeRequest(const Request& request) { return encode(request); }

korvath::Expected<std::string> encodeResponse(const Response& response) { return encode(response); }

}  // namespace korvath::api
