/*
 * Builds flags, turns command-line words into their typed values and renders the texts that errors
 * and listings show for them. make() puts the default into a slot and into the bound variable, if
 * there is one; set() then parses a value and writes it through the slot, where the typed readers
 * fetch it. The kind is the index of the slot held, so FlagKind and the alternatives of Slots must
 * stay in the same order.
 */
#include "cli/flag.h"

#include <cassert>
#include <limits>
#include <utility>

#include "text/quote.h"

namespace korvath::cli {

template <class T>
Flag Flag::make(std::string name, T def, std::string usage, T* to) {
  // The default overwrites whatever the variable held, so it is right even when the flag is never
  // given. Only the address is kept: the variable must outlive every use of the flag.
  if (to != nullptr) *to = def;
  // The default is stored twice: the first copy is the value that set() may change, the last stays
  // as it is for defaultText().
  return Flag(std::move(name), std::move(usage), Slot<T>{def, to, def});
}

Flag Flag::text(std::string name, std::string def, std::string usage, std::string* to) {
  return make<std::string>(std::move(name), std::move(def), std::move(usage), to);
}

Flag Flag::textList(std::string name, std::vector<std::string> def, std::string usage,
                    std::vector<std::string>* to) {
  return make<std::vector<std::string>>(std::move(name), std::move(def), std::move(usage), to);
}

Flag Flag::integer(std::string name, int64_t def, std::string usage, int64_t* to) {
  return make<int64_t>(std::move(name), def, std::move(usage), to);
}

Flag Flag::boolean(std::string name, bool def, std::string usage, bool* to) {
  return make<bool>(std::move(name), def, std::move(usage), to);
}

// Callable only on a temporary or moved flag, so that calls chain, as in
// Flag::boolean(...).withShorthand('h'), and the flag is moved along.
Flag Flag::withShorthand(char c) && {
  shorthand_ = c;
  return std::move(*this);
}

Flag Flag::withChoices(std::vector<std::string> choices) && {
  choices_ = std::move(choices);
  return std::move(*this);
}

Flag Flag::withDirectoryValue() && {
  directoryValue_ = true;
  return std::move(*this);
}

std::string Flag::display() const {
  std::string s;
  if (shorthand_ != 0) s.append("-").append(1, shorthand_).append(", ");
  return s.append("--").append(name_);
}

std::string_view Flag::valueName() const {
  switch (kind()) {
    case FlagKind::Text:
      return "string";
    case FlagKind::TextList:
      return "stringArray";
    case FlagKind::Int:
      return "int";
    // A boolean takes no separate value word, so it shares the empty result below the switch.
    case FlagKind::Bool:
      break;
  }
  return "";
}

std::string Flag::defaultText() const {
  switch (kind()) {
    case FlagKind::Text: {
      const std::string& d = std::get<Slot<std::string>>(slot_).def;
      return d.empty() ? std::string() : text::quote(d);
    }
    case FlagKind::TextList: {
      const auto& d = std::get<Slot<std::vector<std::string>>>(slot_).def;
      if (d.empty()) return {};
      std::string s = "[";
      // Elements are joined as they are, without quotes: a and b give [a,b].
      for (size_t i = 0; i < d.size(); ++i) s.append(i == 0 ? "" : ",").append(d[i]);
      return s + "]";
    }
    case FlagKind::Int: {
      int64_t d = std::get<Slot<int64_t>>(slot_).def;
      return d == 0 ? std::string() : std::to_string(d);
    }
    case FlagKind::Bool:
      return std::get<Slot<bool>>(slot_).def ? "true" : "";
  }
  return {};
}

korvath::Expected<void> Flag::set(std::string_view value) {
  switch (kind()) {
    case FlagKind::Text:
      std::get<Slot<std::string>>(slot_).get() = std::string(value);
      break;
    case FlagKind::TextList: {
      auto& list = std::get<Slot<std::vector<std::string>>>(slot_).get();
      // changed_ is still false at the first occurrence, so the default is dropped then and later
      // values are appended. With the default {x, y}, setting z and w gives {z, w}.
      if (!changed_) list.clear();
      list.emplace_back(value);
      break;
    }
    case FlagKind::Int: {
      // A value that cannot be read leaves the function here, before the slot or changed_ is
      // touched.
      KORVATH_TRY(auto n, parseInt(value));
      std::get<Slot<int64_t>>(slot_).get() = n;
      break;
    }
    case FlagKind::Bool: {
      KORVATH_TRY(auto b, parseBool(value));
      std::get<Slot<bool>>(slot_).get() = b;
      break;
    }
  }
  // Set only after the switch, because the list case needs to know whether an earlier value was
  // given.
  changed_ = true;
  return {};
}

const std::string& Flag::text() const {
  // With assertions compiled out, std::get still throws std::bad_variant_access for the wrong
  // kind.
  assert(kind() == FlagKind::Text);
  return std::get<Slot<std::string>>(slot_).get();
}

const std::vector<std::string>& Flag::list() const {
  assert(kind() == FlagKind::TextList);
  return std::get<Slot<std::vector<std::string>>>(slot_).get();
}

int64_t Flag::integer() const {
  assert(kind() == FlagKind::Int);
  return std::get<Slot<int64_t>>(slot_).get();
}

bool Flag::boolean() const {
  assert(kind() == FlagKind::Bool);
  return std::get<Slot<bool>>(slot_).get();
}

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than every base in use, so the caller's single test against the base rejects non-digits
  // as well as digits too large for it.
  return 99;
}

}  // namespace

// Strips the sign and the base prefix, gathers the digits as an unsigned magnitude and applies the
// sign last.
korvath::Expected<int64_t> parseInt(std::string_view s) {
  // Holds the whole text, so the message shows the sign and prefix that are cut from p below.
  auto malformed = [s] { return korvath::Error(text::quote(s) + " is not an integer"); };
  std::string_view p = s;
  bool negative = false;
  if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
    negative = p[0] == '-';
    p.remove_prefix(1);
  }
  unsigned base = 10;
  bool prefixed = false;
  // A single "0" has no second character and stays decimal.
  if (p.size() > 1 && p[0] == '0') {
    prefixed = true;
    switch (p[1]) {
      case 'x':
      case 'X':
        base = 16;
        p.remove_prefix(2);
        break;
      case 'o':
      case 'O':
        base = 8;
        p.remove_prefix(2);
        break;
      case 'b':
      case 'B':
        base = 2;
        p.remove_prefix(2);
        break;
      default:  // a lone leading zero
        // "0600" continues as "600" in base 8, which is 384. "08" fails later, since 8 is not an
        // octal digit.
        base = 8;
        p.remove_prefix(1);
    }
  }
  // Catches the empty text, a sign alone and a bare prefix such as "0x".
  if (p.empty()) return malformed();

  // The largest magnitude the sign allows: 2^63 - 1, or 2^63 for a negative number.
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  bool overflow = false;
  // "_" may follow a digit or the base prefix, and a digit must follow it.
  bool underscoreOK = prefixed;
  bool lastUnderscore = false;
  for (char c : p) {
    if (c == '_') {
      if (!underscoreOK) return malformed();
      underscoreOK = false;
      lastUnderscore = true;
      continue;
    }
    unsigned d = static_cast<unsigned>(digitValue(c));
    if (d >= base) return malformed();
    underscoreOK = true;
    lastUnderscore = false;
    // Tests before multiplying, so the magnitude cannot wrap. For 9223372036854775808 the last
    // digit gives (limit - 8) / 10 = 922337203685477579, less than the 922337203685477580 gathered
    // so far: overflow. With a minus sign the limit is one higher and the same digits fit.
    if (magnitude > (limit - d) / base) {
      // Only noted, so that a bad character further on is still reported as malformed text and not
      // as a range error.
      overflow = true;
    } else {
      magnitude = magnitude * base + d;
    }
  }
  if (lastUnderscore) return malformed();
  if (overflow) {
    return korvath::Error(text::quote(s) + " is out of range for a 64-bit integer");
  }
  if (negative) {
    // -2^63 has no positive counterpart; negate in unsigned arithmetic.
    return static_cast<int64_t>(~magnitude + 1);
  }
  return static_cast<int64_t>(magnitude);
}

// The comparison is exact: other capitalisation, such as "tRUE", and surrounding spaces are
// refused.
korvath::Expected<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return korvath::Error(text::quote(s) + " is not a boolean: use true or false");
}

}  // namespace korvath::cli
