// The sandbox's command line.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace korvath::sandbox {

struct Options {
  int port = 0;  // 0: any free port
  std::string state = "korvath-sandbox.json";
  std::string cert;  // both set: HTTPS
  std::string key;
  std::chrono::milliseconds delay{0};
  int status = 0;  // not 0: every request gets this HTTP status and is not run
  bool quiet = false;
  std::vector<std::string> zoneFiles;  // --zone, repeatable: "example.com=zone.txt"
  std::string totpSecret;  // --totp-secret: base32; requests must carry its current code
  bool help = false;
  bool version = false;
};

// The longest --delay: far beyond any client's patience, and short enough to wait out.
inline constexpr std::chrono::milliseconds kMaxDelay = std::chrono::minutes(10);

// One flag as the help page and the manual page show it.
struct FlagInfo {
  std::string_view names;  // "--port", "-h, --help"
  std::string_view value;  // what the value stands for, "FILE"; empty for a switch
  std::string_view usage;  // a line feed continues it on the next line
  std::string_view def;    // the default as shown, or empty
};

// The flags, in the order the help page lists them.
std::span<const FlagInfo> flagTable();

// What the sandbox is, in paragraphs: the body of the help page.
std::string_view description();

// The help page of `korvath-sandbox --help`: the usage line, description(), and flagTable().
std::string usage();

// Parses the arguments after the program name. Flags take their value as the next argument or
// after "=".
korvath::Expected<Options> parseOptions(const std::vector<std::string_view>& args);

// "250ms", "2s", "1m"; a whole number and a unit.
korvath::Expected<std::chrono::milliseconds> parseDuration(std::string_view text);

}  // namespace korvath::sandbox
