/*
 * Parses rules that name records to ignore and finds the rule that covers a given record.
 * parseIgnoreRule brings the name pattern and types into canonical form once; matches then
 * canonicalises only the record's name and runs glob over the two. A rule also keeps its original
 * text, which ignoreRuleLine writes out again.
 */
#include "api/ignore.h"

#include "api/names.h"
#include "api/record.h"
#include "api/rrtype.h"
#include "text/quote.h"

namespace korvath::api {

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" any run of characters, "?" one; the rest compares ignoring ASCII letter case. Iterative,
// with one point to go back to: linear in practice, never exponential.
bool glob(std::string_view pattern, std::string_view s) {
  size_t p = 0, i = 0;
  size_t starP = std::string_view::npos, starI = 0;
  while (i < s.size()) {
    // Tested before the literal comparison, so a star in the pattern stays a wildcard even where s
    // holds a "*" too.
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starI = i;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || lowerASCII(pattern[p]) == lowerASCII(s[i]))) {
      ++p;
      ++i;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. With
      // "a*c" and "abcc" the star first takes nothing, then "b", then "bc", and the final "c"
      // matches.
      p = starP + 1;
      i = ++starI;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool IgnoreRule::matches(std::string_view name, std::string_view type) const {
  // An empty list comes from a rule without a colon and lets every type through.
  if (!Types.empty()) {
    bool typed = false;
    for (const std::string& t : Types) typed = typed || equalFold(t, type);
    if (!typed) return false;
  }
  // One spelling of the name, as DNS compares names: "WWW" and "www", "sp\\032ace" and "sp ace".
  return glob(Name, canonicalName(name));
}

korvath::Expected<IgnoreRule> parseIgnoreRule(std::string_view text, std::string_view zone) {
  auto refuse = [&](std::string_view why) {
    return korvath::Error("ignore rule " + text::quote(text) + ": " + std::string(why) +
                          " (NAME or NAME:TYPE[,TYPE...])");
  };
  for (char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
      return refuse("a rule holds no blanks or control characters");
    }
  }
  const size_t colon = text.find(':');
  // With no colon, the position is npos and substr takes the whole text as the name.
  const std::string_view name = text.substr(0, colon);
  if (name.empty()) return refuse("the name is missing");
  auto relative = normalizeName(name, zone);
  if (!relative.ok()) return refuse(relative.error().text());
  IgnoreRule rule{.Text = std::string(text), .Name = canonicalName(*relative), .Types = {}};
  if (colon != std::string_view::npos) {
    std::string_view types = text.substr(colon + 1);
    while (true) {
      const size_t comma = types.find(',');
      const std::string_view t = types.substr(0, comma);
      const auto number = rrTypeNumber(t);
      if (!number) return refuse(text::quote(t) + " is no record type");
      rule.Types.push_back(rrTypeName(*number));
      // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
      // last type would be read forever.
      if (comma == std::string_view::npos) break;
      types.remove_prefix(comma + 1);
    }
  }
  return rule;
}

// The first match in list order wins. The pointer refers into rules, so it holds only while that
// vector lives and is not reallocated; null means that no rule matches.
const IgnoreRule* matchingRule(const std::vector<IgnoreRule>& rules, std::string_view name,
                               std::string_view type) {
  for (const IgnoreRule& r : rules) {
    if (r.matches(name, type)) return &r;
  }
  return nullptr;
}

std::string ignoreRuleLine(const IgnoreRule& rule) {
  return std::string(kIgnoreRulePrefix) + rule.Text + "\n";
}

}  // namespace korvath::api
