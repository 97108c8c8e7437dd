#include "cli/parse.h"

#include <memory>
#include <string_view>

#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::cli {

namespace {

korvath::Expected<void> setFlag(Flag& f, std::string_view value) {
  auto r = f.set(value);
  if (r) return r;
  korvath::Error reason = std::move(r).error();
  std::string message = "invalid argument " + text::quote(value) + " for " +
                        text::quote(f.display()) + " flag: " + reason.text();
  return korvath::Error(std::move(message), std::move(reason));
}

}  // namespace

korvath::Expected<std::vector<std::string>> parseFlags(Command& cmd,
                                                       const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(args[i]);
      continue;
    }

    if (a[1] == '-') {
      std::string_view body = a.substr(2);
      if (body[0] == '-' || body[0] == '=') {
        return korvath::Error("bad flag syntax: " + std::string(a));
      }
      size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* f = cmd.flag(name);
      if (f == nullptr) return korvath::Error("unknown flag: --" + std::string(name));
      korvath::Expected<void> r;
      if (eq != std::string_view::npos) {
        r = setFlag(*f, body.substr(eq + 1));
      } else if (!f->takesValue()) {
        r = setFlag(*f, "true");
      } else if (i + 1 < args.size()) {
        r = setFlag(*f, args[++i]);
      } else {
        return korvath::Error("flag needs an argument: --" + std::string(name),
                              std::make_shared<const NeedsValue>(*f));
      }
      if (!r) return std::move(r).error();
      continue;
    }

    // A group of one-letter flags.
    std::string_view group = a.substr(1);
    size_t len = 0;
    for (size_t at = 0; at < group.size(); at += len) {
      char32_t c = text::decodeRune(group, at, len);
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
      std::string_view rest = group.substr(at + len);
      korvath::Expected<void> r;
      if (!rest.empty()) {
        r = setFlag(*f, rest[0] == '=' ? rest.substr(1) : rest);
      } else if (i + 1 < args.size()) {
        r = setFlag(*f, args[++i]);
      } else {
        return korvath::Error(
            "flag needs an argument: " + text::quoteRune(c) + " in -" + std::string(group),
            std::make_shared<const NeedsValue>(*f));
      }
      if (!r) return std::move(r).error();
      break;
    }
  }
  return positional;
}

}  // namespace korvath::cli
