/*
 * Turns the command line into an Options value and renders the help page. parseOptions walks the
 * arguments once, handles switches itself and hands each flag with a value to setValue, which
 * checks the value through parseInt or parseDuration; the first error ends the parse. The help
 * page is built separately, from kDescription and kFlags. The parser does not read that table, so
 * a new flag has to be added to the table and to the parsing code.
 */
#include "sandbox/options.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace korvath::sandbox {

namespace {

// Ends without a line feed; usage() adds the blank line that follows. The lines are broken by
// hand, as nothing wraps them later.
constexpr std::string_view kDescription =
    R"(A local gateway for trying korvath-dns without touching real zones. It speaks the
gateway's XML protocol on 127.0.0.1, accepts only the login found in the environment
(KORVATH_USER, KORVATH_PASSWORD, KORVATH_CONTEXT, and KORVATH_TOKEN when set), and keeps
its zones in a JSON state file, saved after every change. A missing state file starts
with the example zone example.com.

With --totp-secret (or KORVATH_TOTP_SECRET), the token of each request must be the
account's current two-factor code, or the code of the 30 seconds before or after.

The first line on standard output is the URL to use as KORVATH_ENDPOINT; each request
is logged on standard error. Stop it with Ctrl-C.)";

// For display only: the defaults in the last column are texts, and the ones that take effect are
// the initial values in Options, so the two must be kept in step.
constexpr FlagInfo kFlags[] = {
    {"--port", "N", "port to listen on; 0 picks a free one", "0"},
    {"--state", "FILE", "the state file", "korvath-sandbox.json"},
    {"--cert", "FILE", "serve HTTPS with this PEM certificate (needs --key)", ""},
    {"--key", "FILE", "the PEM private key of --cert", ""},
    {"--delay", "DURATION", "wait this long before answering, such as 500ms or 2s, at most\n10m",
     "0s"},
    {"--status", "CODE",
     "answer every request with this HTTP status (200 to 599) and run\nnothing, to practise "
     "failures",
     ""},
    {"--zone", "NAME=FILE",
     "load zone NAME from the master file FILE at start, in place of\nthe state file's zone of "
     "that name; repeat for several",
     ""},
    {"--totp-secret", "BASE32",
     "the two-factor secret of the login, as authenticator apps take it;\nthe environment "
     "keeps it out of the process list",
     ""},
    {"--quiet", "", "do not log requests", ""},
    {"-h, --help", "", "show this help", ""},
    {"--version", "", "show the version", ""},
};

}  // namespace

std::string_view description() { return kDescription; }

std::span<const FlagInfo> flagTable() { return kFlags; }

std::string usage() {
  std::string page = "Usage: korvath-sandbox [flags]\n\n";
  page.append(kDescription).append("\n\nFlags:\n");
  // The usage texts start two columns after the longest flag with its value.
  auto left = [](const FlagInfo& f) {
    // Six blanks stand in for the two blanks and "-h, " of a flag with a short form, so that the
    // long names line up.
    std::string l(f.names.starts_with("--") ? "      " : "  ");
    l.append(f.names);
    if (!f.value.empty()) l.append(" ").append(f.value);
    return l;
  };
  // The longest entry, "--totp-secret BASE32", takes 6 + 13 + 1 + 6 = 26 characters, which puts
  // the usage texts at column 28.
  size_t column = 0;
  for (const FlagInfo& f : kFlags) column = std::max(column, left(f).size() + 2);
  for (const FlagInfo& f : kFlags) {
    std::string line = left(f);
    line.resize(column, ' ');
    std::string_view text = f.usage;
    // Each line feed in a usage text is kept and followed by `column` blanks, so the continuation
    // starts under the first line's text.
    for (size_t nl; (nl = text.find('\n')) != std::string_view::npos;) {
      line.append(text.substr(0, nl + 1)).append(column, ' ');
      text.remove_prefix(nl + 1);
    }
    line.append(text);
    if (!f.def.empty()) line.append(" (default ").append(f.def).append(")");
    page.append(line).append("\n");
  }
  return page;
}

namespace {

korvath::Expected<int> parseInt(std::string_view flag, std::string_view value, int lo, int hi) {
  int n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars stops at the first character that is no digit, so "80x" yields 80 without an error;
  // comparing `end` with the end of the value catches that. A number too large for int is reported
  // in `ec`.
  if (ec != std::errc() || end != value.data() + value.size() || n < lo || n > hi) {
    return Error("invalid value \"" + std::string(value) + "\" for " + std::string(flag) +
                 ": want a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  return n;
}

}  // namespace

korvath::Expected<std::chrono::milliseconds> parseDuration(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Whatever follows the leading digits is the unit: "1.5s" leaves ".5s", which matches none and
  // gets the scale 0.
  std::string_view unit = text.substr(digits);
  int64_t scale = unit == "ms" ? 1 : unit == "s" ? 1000 : unit == "m" ? 60000 : 0;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + digits, n);
  // The scale is tested before it divides. The division keeps n * scale below from overflowing:
  // with "m", n may be at most 153722867280912.
  if (digits == 0 || scale == 0 || ec != std::errc() ||
      n > std::numeric_limits<int64_t>::max() / scale) {
    return Error("want a whole number with the unit ms, s or m, such as 500ms");
  }
  return std::chrono::milliseconds(n * scale);
}

namespace {

// Sets the flag `flag`, one that takes a value, to `value`.
korvath::Expected<void> setValue(Options& o, std::string_view flag, std::string_view value) {
  if (flag == "--port") {
    KORVATH_TRY(o.port, parseInt(flag, value, 0, 65535));
  } else if (flag == "--status") {
    KORVATH_TRY(o.status, parseInt(flag, value, 200, 599));
  } else if (flag == "--zone") {
    // Collected unsplit, as NAME=FILE. The other flags overwrite, so their last value wins.
    o.zoneFiles.emplace_back(value);
  } else if (flag == "--totp-secret") {
    if (value.empty()) return Error("--totp-secret needs a base32 secret");
    o.totpSecret = std::string(value);
  } else if (flag == "--delay") {
    auto d = parseDuration(value);
    // The limit belongs to the flag, not to parseDuration. Replacing `d` by an error lets a bad
    // text and too long a delay share the message below.
    if (d && *d > kMaxDelay) d = Error("want at most 10m");
    if (!d) {
      return Error("invalid value \"" + std::string(value) + "\" for --delay: " + d.error().text());
    }
    o.delay = *d;
  } else {
    // Only --state, --cert and --key get here, because parseOptions turns unknown names away; any
    // other name would end up in o.key.
    if (value.empty()) return Error(std::string(flag) + " needs a file name");
    (flag == "--state" ? o.state : flag == "--cert" ? o.cert : o.key) = std::string(value);
  }
  return {};
}

}  // namespace

korvath::Expected<Options> parseOptions(const std::vector<std::string_view>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Switches must match the whole argument, so "--quiet=1" falls through and is refused as an
    // unknown flag. Parsing goes on after --help, and a later mistake is still an error.
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      continue;
    }
    if (arg == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    if (arg.substr(0, 1) != "-") return Error("unexpected argument \"" + std::string(arg) + "\"");

    std::string_view flag = arg, value;
    // Tells "--state=", whose value is empty, from a bare "--state", which takes the next
    // argument.
    bool inline_ = false;
    // Only the first "=" splits, so "--zone=example.com=zone.txt" keeps "example.com=zone.txt" as
    // its value.
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      flag = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_ = true;
    }
    const bool known = flag == "--port" || flag == "--state" || flag == "--cert" ||
                       flag == "--key" || flag == "--delay" || flag == "--status" ||
                       flag == "--zone" || flag == "--totp-secret";
    if (!known || arg.substr(0, 2) != "--") return Error("unknown flag: " + std::string(flag));
    if (!inline_) {
      if (i + 1 >= args.size()) return Error("flag needs an argument: " + std::string(flag));
      value = args[++i];
    }

    KORVATH_TRY(setValue(o, flag, value));
  }
  // Checked after the loop because the two may come in either order.
  if (o.cert.empty() != o.key.empty()) return Error("--cert and --key go together");
  return o;
}

}  // namespace korvath::sandbox
