// JSON output for scripts: a small value type and its indented, HTML-safe text.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvath::text {

// A JSON value: null, true or false, a text, a whole number, an array, or an object whose members
// keep the order in which they were given. Arrays and objects are made with array() and object(),
// so that a braced list never means one when the other was meant.
class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  using Object = std::vector<Member>;

  JsonValue() = default;  // null
  JsonValue(std::nullptr_t) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(std::string_view s) : v_(std::string(s)) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  template <std::same_as<bool> B>  // a bool alone, never a pointer or a number taken for one
  JsonValue(B b) : v_(b) {}
  template <std::signed_integral T>
  JsonValue(T n) : v_(static_cast<int64_t>(n)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  JsonValue(T n) : v_(static_cast<uint64_t>(n)) {}

  static JsonValue array(Array elements = {}) { return JsonValue(Tag{}, std::move(elements)); }
  static JsonValue object(Object members = {}) { return JsonValue(Tag{}, std::move(members)); }

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }

 private:
  friend class JsonEncoder;
  struct Tag {};
  JsonValue(Tag, Array a) : v_(std::move(a)) {}
  JsonValue(Tag, Object o) : v_(std::move(o)) {}

  std::variant<std::monostate, bool, std::string, int64_t, uint64_t, Array, Object> v_;
};

// Writes JSON as it goes, laid out as encodeJson() lays it out, into a text that the caller owns
// and may empty between values (to send what is there on its way). Calls must nest properly:
// a member's key() comes right before its value, and every begin has its end.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(int64_t n);
  void value(uint64_t n);
  template <std::signed_integral T>
  void value(T n) {
    value(static_cast<int64_t>(n));
  }
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  void value(T n) {
    value(static_cast<uint64_t>(n));
  }

 private:
  void beforeValue();
  void open(char bracket);
  void close(char bracket);
  void newLine(bool comma);

  std::string& out_;
  std::vector<char> filled_;  // for each open array or object: whether it has an element yet
  bool afterKey_ = false;
};

// The text of `value`: every array element and object member on a line of its own, indented
// by two spaces a level, "key": value, "[]" and "{}" for empty ones, and one line feed at the
// end. Strings escape <, > and & (as \u003c, \u003e, \u0026), U+2028 and U+2029, and control
// characters; a byte that is not valid UTF-8 becomes U+FFFD.
std::string encodeJson(const JsonValue& value);

// Appends `s` as a JSON string, with its quotes, escaped as encodeJson() does.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace korvath::text
