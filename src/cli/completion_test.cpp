/*
 * Runs the generated commands through execute() on fresh test trees and checks what reaches the
 * two outputs. It covers the script of each shell, with and without descriptions, and the error
 * that a run returns when its output cannot be written.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/execute.h"
#include "cli/scripts.h"
#include "cli/test_tree.h"

namespace korvath::cli {
namespace {

using Args = std::vector<std::string>;

TEST(CompletionCommand, EachShellWritesItsScriptForTheProgram) {
  struct Case {
    std::string shell;
    std::string (*script)(std::string_view, bool);
  };
  const Case cases[] = {
      {"bash", bashScript},
      {"zsh", zshScript},
      {"fish", fishScript},
      {"powershell", powershellScript},
  };
  for (const Case& c : cases) {
    for (bool descriptions : {true, false}) {
      // A new tree for each run, since execute() adds commands and parses flags into it.
      auto t = testing::makeTestTree();
      Args args{"completion", c.shell};
      if (!descriptions) args.push_back("--no-descriptions");
      auto r = execute(*t->root, args);
      ASSERT_TRUE(r.ok()) << testing::join(args) << ": " << r.error().text();
      // Calling the generator directly gives the expected text, so this checks the choice of
      // shell, name and flag, not the script's content.
      EXPECT_EQ(t->out.text(), c.script("prog", descriptions)) << testing::join(args);
      EXPECT_EQ(t->err.text(), "") << testing::join(args);
    }
  }
}

// Standard output that cannot take anything, like a full disk.
class FullOutput final : public Output {
 public:
  korvath::Expected<void> write(std::string_view) override {
    return korvath::Error("write standard output: no space left on device");
  }
};

TEST(CompletionCommand, AnOutputThatFailsIsTheRunsError) {
  // One case for each action that writes: the script and the completion answer.
  for (const Args& args : {Args{"completion", "fish"}, Args{"__complete", "records", ""}}) {
    auto t = testing::makeTestTree();
    FullOutput full;
    t->root->setOutputs(full, t->err);
    auto r = execute(*t->root, args);
    ASSERT_FALSE(r.ok()) << testing::join(args);
    EXPECT_EQ(r.error().text(), "write standard output: no space left on device");
  }
}

}  // namespace
}  // namespace korvath::cli
