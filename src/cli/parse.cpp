/*
 * Splits a command line into flag values, stored in the command's flags, and positional arguments,
 * returned in order. parseFlags() walks the arguments with one index and hands it by reference to
 * the long or short flag parser, which moves it on when a value stands in the next argument. Both
 * parsers store through setFlag(). Values are stored as they are met, so flags before an error
 * keep what they were given.
 */
#include "cli/parse.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::cli {

namespace {

korvath::Expected<void> setFlag(Flag& f, std::string_view value) {
  auto r = f.set(value);
  if (r) return r;
  korvath::Error reason = std::move(r).error();
  // The message has to be built before the return below, which moves `reason` away.
  std::string message = "invalid argument " + text::quote(value) + " for " +
                        text::quote(f.display()) + " flag: " + reason.text();
  return korvath::Error(std::move(message), std::move(reason));
}

// The argument after args[i], which moves `i` on to it; nullptr when args[i] is the last.
const std::string* takeNext(const std::vector<std::string>& args, size_t& i) {
  if (i + 1 >= args.size()) return nullptr;
  // Leaves `i` on the value, so the loop's own increment in parseFlags() steps past it. The
  // pointer refers into `args`.
  return &args[++i];
}

// args[i], which begins with "--" and is not "--" alone: --name=value, --name, or --name and
// then its value in the next argument.
korvath::Expected<void> parseLongFlag(Command& cmd, const std::vector<std::string>& args,
                                      size_t& i) {
  const std::string_view a = args[i];
  const std::string_view body = a.substr(2);
  // Reading body[0] needs a nonempty body; parseFlags() ensures it by handling "--" itself.
  if (body[0] == '-' || body[0] == '=') {
    return korvath::Error("bad flag syntax: " + std::string(a));
  }
  const size_t eq = body.find('=');
  // Without "=", `eq` is npos and the name is the whole body. The first "=" splits, so a value may
  // contain more of them.
  const std::string_view name = body.substr(0, eq);
  Flag* f = cmd.flag(name);
  if (f == nullptr) return korvath::Error("unknown flag: --" + std::string(name));
  if (eq != std::string_view::npos) return setFlag(*f, body.substr(eq + 1));
  if (!f->takesValue()) return setFlag(*f, "true");
  if (const std::string* value = takeNext(args, i)) return setFlag(*f, *value);
  return korvath::Error("flag needs an argument: --" + std::string(name),
                        std::make_shared<const NeedsValue>(*f));
}

// args[i], a group of one-letter flags after a single "-".
korvath::Expected<void> parseShortFlags(Command& cmd, const std::vector<std::string>& args,
                                        size_t& i) {
  const std::string_view group = std::string_view(args[i]).substr(1);
  size_t len = 0;
  for (size_t at = 0; at < group.size(); at += len) {
    // `len` is the letter's length in bytes and also the loop's step, so "é" counts as one flag.
    const char32_t c = text::decodeRune(group, at, len);
    Flag* f = cmd.flagByShorthand(c);
    if (f == nullptr) {
      return korvath::Error("unknown shorthand flag: " + text::quoteRune(c) + " in -" +
                            std::string(group));
    }
    if (!f->takesValue()) {
      KORVATH_TRY(setFlag(*f, "true"));
      continue;
    }
    // A flag with a value ends the group: the rest of it, after an optional "=", is the value.
    const std::string_view rest = group.substr(at + len);
    // In "-hojson", "h" is set first, then "o" takes "json". "-o=" gives an empty value and does
    // not reach for the next argument.
    if (!rest.empty()) return setFlag(*f, rest[0] == '=' ? rest.substr(1) : rest);
    if (const std::string* value = takeNext(args, i)) return setFlag(*f, *value);
    return korvath::Error(
        "flag needs an argument: " + text::quoteRune(c) + " in -" + std::string(group),
        std::make_shared<const NeedsValue>(*f));
  }
  return {};
}

}  // namespace

korvath::Expected<std::vector<std::string>> parseFlags(Command& cmd,
                                                       const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // Must come before the "--name" branch, whose parser cannot take a bare "--". A "--" that
    // follows a flag needing a value was already consumed as that value.
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // The size test lets "" and "-" through as positional and guards the read of a[1] below.
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(args[i]);
    } else if (a[1] == '-') {
      KORVATH_TRY(parseLongFlag(cmd, args, i));
    } else {
      KORVATH_TRY(parseShortFlags(cmd, args, i));
    }
  }
  return positional;
}

}  // namespace korvath::cli
