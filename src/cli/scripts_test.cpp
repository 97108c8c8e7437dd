#include "cli/scripts.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace korvath::cli {
namespace {

TEST(FillScript, NamesTheProgramItsFunctionsAndTheRequest) {
  const std::string templ = "complete -F __@IDENT@_complete @PROGRAM@ # @REQUEST@ @(x|y) @ @@";
  EXPECT_EQ(detail::fillScript(templ, "my-tool.v2", true),
            "complete -F __my_tool_v2_complete my-tool.v2 # __complete @(x|y) @ @@");
  EXPECT_EQ(detail::fillScript(templ, "my-tool.v2", false),
            "complete -F __my_tool_v2_complete my-tool.v2 # __completeNoDesc @(x|y) @ @@");
}

TEST(Scripts, EveryShellRegistersForTheProgramAndAsksWithTheRightRequest) {
  struct Case {
    const char* shell;
    std::string (*script)(std::string_view, bool);
    // How the script registers its function for the program "prog".
    std::string registration;
    // How it runs the request; REQUEST stands for the request command.
    std::string request;
  };
  const Case cases[] = {
      {"bash", bashScript, "\ncomplete -F __prog_complete prog\n",
       "answer=$(\"$program\" REQUEST \"${args[@]}\" 2>/dev/null)"},
      {"zsh", zshScript, "#compdef prog\n",
       "answer=$(\"$program\" REQUEST \"${args[@]}\" 2>/dev/null)"},
      {"fish", fishScript,
       "\ncomplete -c prog -n '__prog_offers sorted' -f -a '(__prog_candidates)'\n",
       "set -l answer ($program REQUEST $words[2..-1] \"$word\" 2>/dev/null)"},
      {"powershell", powershellScript, "Register-ArgumentCompleter -Native -CommandName 'prog' ",
       "$request = @('REQUEST') + "},
  };
  const std::regex leftover("@[A-Z]+@");
  for (const Case& c : cases) {
    auto request = [&c](const std::string& command) {
      return std::regex_replace(c.request, std::regex("REQUEST"), command);
    };
    const std::string with = c.script("prog", true);
    const std::string without = c.script("prog", false);
    EXPECT_NE(with.find(c.registration), std::string::npos) << c.shell;
    EXPECT_FALSE(std::regex_search(with, leftover)) << c.shell;
    EXPECT_NE(with.find(request("__complete")), std::string::npos) << c.shell;
    EXPECT_EQ(with.find("__completeNoDesc"), std::string::npos) << c.shell;
    EXPECT_NE(without.find(request("__completeNoDesc")), std::string::npos) << c.shell;
    EXPECT_TRUE(with.ends_with("\n")) << c.shell;
  }
}

// PowerShell is not on this machine, so its script is checked as text: the request it makes and
// how it treats each bit of the directive.
TEST(Scripts, PowershellRequestAndDirectives) {
  const std::string ps = powershellScript("prog", true);
  auto has = [&ps](const std::string& piece) { return ps.find(piece) != std::string::npos; };
  // The request: the program the user typed, "__complete", the words before the cursor without
  // their quoting and the word under the cursor; standard error dropped.
  EXPECT_TRUE(
      has("$request = @('__complete') + @($words | Select-Object -Skip 1) + "
          "@(\"$wordToComplete\")"));
  EXPECT_TRUE(has("$words += $element.Value"));
  EXPECT_TRUE(has("$answer = @(& $program @request 2>$null)"));
  // Empty words survive PowerShell versions that drop empty arguments.
  EXPECT_TRUE(has("if ($_ -eq '') { '\"\"' }"));
  // The last line is the directive; any other answer offers nothing.
  EXPECT_TRUE(has("if ($answer.Count -eq 0 -or $answer[-1] -notmatch '^:(\\d+)$') { return }"));
  // 1: nothing, not even file names.
  EXPECT_TRUE(has("if ($directive -band 1) { return $nothing }"));
  // 8 and 16: file names by extension, directories within the given one.
  EXPECT_TRUE(has("if ($directive -band 24) {"));
  EXPECT_TRUE(has("$values -contains $_.Extension.TrimStart('.')"));
  EXPECT_TRUE(has("if (($directive -band 16) -and $values.Count -gt 0) { $base = $values[0] }"));
  // 4: no file names when there is no candidate; otherwise PowerShell's own completion.
  EXPECT_TRUE(has("if ($directive -band 4) { return $nothing }"));
  // 2: no blank after a lone candidate; 32: keep the order, else sort.
  EXPECT_TRUE(has("if ($candidates.Count -eq 1 -and -not ($directive -band 2)) { $text += ' ' }"));
  EXPECT_TRUE(has("if (-not ($directive -band 32)) { $results = $results | Sort-Object"));
  // Descriptions become the tool tips.
  EXPECT_TRUE(has("$completion::new($text, $value, 'ParameterValue', $description)"));
}

}  // namespace
}  // namespace korvath::cli
