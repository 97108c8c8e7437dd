// Ignore rules of an apply: record sets that another program owns (an ACME client's
// `_acme-challenge` TXT records, a dynamic-DNS host), which an apply never removes, changes or
// reports, and which a file may not hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace korvath::api {

// One rule, "NAME" or "NAME:TYPE[,TYPE...]": NAME is a pattern over the record name relative to
// the zone ("@" is the apex; an absolute name of the zone, with its final dot, is made relative),
// where "*" stands for any run of characters, dots included, and "?" for one; letters match in
// either case. Without types the rule covers every type at the names it matches.
struct IgnoreRule {
  std::string Text;                // as written, for messages and for the file's rule lines
  std::string Name;                // the pattern, relative; empty for the apex
  std::vector<std::string> Types;  // in capitals; empty for every type

  bool matches(std::string_view name, std::string_view type) const;
};

// The rule written as `text`, for zone `zone`; or why it is no rule.
korvath::Expected<IgnoreRule> parseIgnoreRule(std::string_view text, std::string_view zone);

// Whether any of `rules` matches the set at `name` and `type`; the first that does, or nullptr.
const IgnoreRule* matchingRule(const std::vector<IgnoreRule>& rules, std::string_view name,
                               std::string_view type);

// The comment line that carries a rule in a master file, with its line feed:
// ";; korvath-dns: ignore PATTERN".
std::string ignoreRuleLine(const IgnoreRule& rule);

// What starts such a comment line.
inline constexpr std::string_view kIgnoreRulePrefix = ";; korvath-dns: ignore ";

}  // namespace korvath::api
