// The dotenv reader on arbitrary bytes: it must not crash or hang, must return each name once,
// must start every error with the line it concerns, and must read carriage-return-line-feed line
// ends exactly like line feeds.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "text/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto parsed = korvath::text::parseDotenv(in);
  if (parsed.ok()) {
    std::set<std::string_view> names;
    for (const auto& [name, value] : *parsed) {
      if (!names.insert(name).second) std::abort();
    }
  } else if (!parsed.error().text().starts_with("line ")) {
    std::abort();  // every error names its line, and only then what is wrong there
  }

  std::string folded;
  folded.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
    folded.push_back(in[i]);
  }
  // Folding is a single pass: "\r\r\n" leaves "\r\n", which a second reading would fold again.
  if (folded.size() != in.size() && folded.find("\r\n") == std::string::npos) {
    auto again = korvath::text::parseDotenv(folded);
    if (again.ok() != parsed.ok()) std::abort();
    if (again.ok() ? *again != *parsed : again.error().text() != parsed.error().text()) {
      std::abort();
    }
  }
  return 0;
}
