// Random command lines through the tool's command tree: choosing the command, parsing its flags,
// the argument rules, help pages and every error text. The tree's own actions do nothing here;
// the generated ones (help, completion) run as they are. Output goes to strings.
//
// Input: the arguments separated by NUL bytes, as in /proc/<pid>/cmdline.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/execute.h"
#include "cli/output.h"
#include "cmd/root.h"

namespace {

void replaceActions(korvath::cli::Command& cmd) {
  if (cmd.def().action != nullptr) {
    cmd.setAction([](korvath::cli::Command& c, const std::vector<std::string>&) {
      // Every flag an action may read is there to be read.
      for (const korvath::cli::Flag* f : c.ownFlags()) (void)c.flag(f->name());
      return korvath::Expected<void>();
    });
  }
  for (const auto& sub : cmd.commands()) replaceActions(*sub);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kMaxArgs = 64;
  std::vector<std::string> args;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  while (p < end && args.size() < kMaxArgs) {
    const char* nul = p;
    while (nul < end && *nul != '\0') ++nul;
    args.emplace_back(p, nul);
    p = nul + 1;
  }

  korvath::cmd::Runtime runtime;
  auto root = korvath::cmd::newRootCommand(runtime);
  replaceActions(*root);
  korvath::cli::StringOutput out, err;
  root->setOutputs(out, err);
  auto result = korvath::cli::execute(*root, args);
  if (!result) {
    // An error is a message of its own; a failed run writes no help page.
    if (result.error().text().empty() || !out.text().empty()) std::abort();
  }
  return 0;
}
