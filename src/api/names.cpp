#include "api/names.h"

#include "text/ascii.h"

namespace korvath::api {

namespace {

// One piece of a name: a byte of a label, or a dot between labels.
struct Unit {
  unsigned char byte = 0;
  bool dot = false;
};

bool digit(char c) { return c >= '0' && c <= '9'; }

// The unit at name[i], and in `len` how many characters spell it. "\DDD" above 255 is no byte:
// the backslash then escapes its first digit alone, as it does any other character. A backslash
// at the end stands for itself.
Unit unitAt(std::string_view name, size_t i, size_t& len) {
  const char c = name[i];
  if (c == '.') {
    len = 1;
    return {.byte = '.', .dot = true};
  }
  if (c != '\\' || i + 1 == name.size()) {
    len = 1;
    return {.byte = static_cast<unsigned char>(text::lowerASCII(c)), .dot = false};
  }
  if (i + 3 < name.size() && digit(name[i + 1]) && digit(name[i + 2]) && digit(name[i + 3])) {
    const int v = (name[i + 1] - '0') * 100 + (name[i + 2] - '0') * 10 + (name[i + 3] - '0');
    if (v <= 255) {
      len = 4;
      return {.byte = static_cast<unsigned char>(text::lowerASCII(static_cast<char>(v))),
              .dot = false};
    }
  }
  len = 2;
  return {.byte = static_cast<unsigned char>(text::lowerASCII(name[i + 1])), .dot = false};
}

}  // namespace

std::string canonicalName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0, len = 0; i < name.size(); i += len) {
    const Unit u = unitAt(name, i, len);
    if (u.dot) {
      out.push_back('.');
    } else if (u.byte > 0x20 && u.byte < 0x7f && u.byte != '.' && u.byte != '\\') {
      out.push_back(static_cast<char>(u.byte));
    } else {
      out.push_back('\\');
      out.push_back(static_cast<char>('0' + u.byte / 100));
      out.push_back(static_cast<char>('0' + u.byte / 10 % 10));
      out.push_back(static_cast<char>('0' + u.byte % 10));
    }
  }
  return out;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.find('\\') == std::string_view::npos && b.find('\\') == std::string_view::npos) {
    return text::equalFoldASCII(a, b);
  }
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la = 0, lb = 0;
    const Unit ua = unitAt(a, i, la), ub = unitAt(b, j, lb);
    if (ua.dot != ub.dot || ua.byte != ub.byte) return false;
    i += la;
    j += lb;
  }
  return i == a.size() && j == b.size();
}

size_t nameHash(std::string_view name) {
  // FNV-1a over the units, a label dot counted apart from every byte.
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0, len = 0; i < name.size(); i += len) {
    const Unit u = unitAt(name, i, len);
    h ^= u.dot ? 0x100u : u.byte;
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

std::vector<std::string_view> nameLabels(std::string_view name) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  for (size_t i = 0, len = 0; i < name.size(); i += len) {
    if (unitAt(name, i, len).dot) {
      labels.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < name.size()) labels.push_back(name.substr(start));
  return labels;
}

bool endsInLabelDot(std::string_view name) {
  if (!name.ends_with('.')) return false;
  size_t backslashes = 0;
  for (size_t i = name.size() - 1; i > 0 && name[i - 1] == '\\'; --i) ++backslashes;
  return backslashes % 2 == 0;
}

}  // namespace korvath::api
