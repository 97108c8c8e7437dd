/*
 * Builds the help texts of a command tree as strings and supplies the help command that writes
 * them. helpPage() puts the description in front of usage(), which lays out the call lines,
 * examples, child commands and flags and leaves both flag sections to flagListing(). suggestions()
 * serves the error for a mistyped command instead. Columns and distances count characters, not
 * bytes, so text outside ASCII still lines up.
 */
#include "cli/help.h"

#include <algorithm>
#include <utility>

#include "cli/walk.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::cli {

namespace {

// The help texts are the program's own: ASCII white space is all that can trail them.
std::string_view trimEnd(std::string_view s) {
  size_t n = s.find_last_not_of(" \t\n\v\f\r");
  // A text of nothing but white space becomes empty, which lets helpPage() leave out the blank
  // line after it.
  return n == std::string_view::npos ? std::string_view() : s.substr(0, n + 1);
}

void padTo(std::string& s, size_t width) {
  // A text that already fills the width gets no space at all, so the caller must add the gap
  // between columns itself.
  size_t len = text::runeCount(s);
  if (len < width) s.append(width - len, ' ');
}

// The Levenshtein distance of two texts, by characters; limit + 1 without computing it when the
// lengths alone differ by more than `limit`.
size_t editDistance(const std::u32string& a, const std::u32string& b, size_t limit) {
  size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > limit) return limit + 1;
  // Two rows are enough: prev[j] is the cost of turning the characters of a before the current one
  // into the first j of b, and cur is built from it. From "lst" the distance to "list" is 1 and to
  // "set" 2.
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t substitute = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitute});
    }
    std::swap(prev, cur);
  }
  // The swap has put the last finished row into prev; with an empty a it is still the starting
  // row, the length of b.
  return prev[b.size()];
}

std::u32string runes(std::string_view s) {
  std::u32string out;
  size_t len = 0;
  // decodeRune() reports through len how many bytes it read, and the loop steps on by that number.
  for (size_t i = 0; i < s.size(); i += len) out.push_back(text::decodeRune(s, i, len));
  return out;
}

}  // namespace

std::string useLine(const Command& cmd) {
  std::string line =
      cmd.parent() == nullptr ? cmd.def().use : cmd.parent()->path() + " " + cmd.def().use;
  bool hasFlags = !cmd.ownFlags().empty() || !cmd.inheritedFlags().empty();
  // A use text that already places "[flags]" itself does not get a second one.
  if (hasFlags && !cmd.def().noFlagsInUseLine && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string helpPage(const Command& cmd) {
  std::string page(trimEnd(cmd.def().long_.empty() ? cmd.def().short_ : cmd.def().long_));
  if (!page.empty()) page += "\n\n";
  // A command with neither an action nor children has nothing to call, so its page is the
  // description alone.
  if (cmd.def().action != nullptr || !cmd.commands().empty()) page += usage(cmd);
  return page;
}

std::string usage(const Command& cmd) {
  const CommandDef& def = cmd.def();
  const bool listsCommands = cmd.hasVisibleSubcommands();
  std::string u = "Usage:";
  if (def.action != nullptr) u.append("\n  ").append(useLine(cmd));
  if (listsCommands) u.append("\n  ").append(cmd.path()).append(" [command]");
  if (!def.example.empty()) u.append("\n\nExamples:\n").append(def.example);

  if (listsCommands) {
    u += "\n\nAvailable Commands:";
    size_t pad = 11;
    std::vector<const Command*> shown;
    for (const auto& sub : cmd.commands()) {
      // Measured before the visibility test, so a long hidden name widens the column too.
      pad = std::max(pad, text::runeCount(sub->name()));
      // The help command is let in by its own test, because isVisible() leaves it out; that is
      // also why suggestions() never offers it.
      if (sub->isVisible() || sub->isHelpCommand()) shown.push_back(sub.get());
    }
    // Sorts a list of pointers, so the tree keeps its own order.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Command* a, const Command* b) { return a->name() < b->name(); });
    for (const Command* sub : shown) {
      std::string name(sub->name());
      padTo(name, pad);
      u.append("\n  ").append(name).append(" ").append(sub->def().short_);
    }
  }

  if (auto own = cmd.ownFlags(); !own.empty()) {
    // The listing's last line break is trimmed because each section opens with its own blank line;
    // one final break is added at the end.
    u.append("\n\nFlags:\n").append(trimEnd(flagListing(std::move(own))));
  }
  if (auto inherited = cmd.inheritedFlags(); !inherited.empty()) {
    u.append("\n\nGlobal Flags:\n").append(trimEnd(flagListing(std::move(inherited))));
  }
  if (listsCommands) {
    u.append("\n\nUse \"")
        .append(cmd.path())
        .append(" [command] --help\" for more information about a command.");
  }
  u += "\n";
  return u;
}

std::string flagListing(std::vector<const Flag*> flags) {
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  std::vector<std::string> left;
  size_t width = 0;
  for (const Flag* f : flags) {
    // Without a shorthand, six spaces fill its place, so the long names start in the same column.
    std::string l = f->shorthand() != 0 ? std::string("  -") + f->shorthand() + ", --" + f->name()
                                        : "      --" + f->name();
    if (f->takesValue()) l.append(" ").append(f->valueName());
    width = std::max(width, text::runeCount(l));
    left.push_back(std::move(l));
  }
  // Three spaces follow the longest entry. With "  -h, --help" (12 characters) and "      --ttl
  // int" (15), usage texts start after 18.
  const size_t column = width + 3;
  std::string out;
  for (size_t i = 0; i < flags.size(); ++i) {
    std::string line = std::move(left[i]);
    padTo(line, column);
    // A usage text of several lines keeps to its column.
    std::string_view usage = flags[i]->usage();
    for (size_t nl; (nl = usage.find('\n')) != std::string_view::npos;) {
      line.append(usage.substr(0, nl + 1)).append(column, ' ');
      usage.remove_prefix(nl + 1);
    }
    line.append(usage);
    // The default follows the last line of the usage text; zero values give an empty text and are
    // left out.
    if (std::string def = flags[i]->defaultText(); !def.empty()) {
      line.append(" (default ").append(def).append(")");
    }
    out.append(line).append("\n");
  }
  return out;
}

std::string suggestions(const Command& parent, std::string_view typed) {
  const std::u32string word = runes(text::toLower(typed));
  std::string block;
  for (const auto& sub : parent.commands()) {
    if (!sub->isVisible()) continue;
    const std::u32string name = runes(text::toLower(sub->name()));
    // The prefix test helps with short beginnings: "rec" is four edits from "records" but starts
    // it. Case is ignored, so "Bash" is 0 from "bash" and 2 from both "zsh" and "fish".
    if (editDistance(word, name, 2) <= 2 || name.starts_with(word)) {
      if (block.empty()) block = "\n\nDid you mean this?\n";
      block.append("\t").append(sub->name()).append("\n");
    }
  }
  // Empty when nothing is close, since the heading is added only with the first match.
  return block;
}

std::unique_ptr<Command> newHelpCommand(const Command& root) {
  auto help = std::make_unique<Command>(CommandDef{
      .use = "help [command]",
      .short_ = "Help about any command",
      .long_ = "Help provides help for any command in the application.\nSimply type " +
               std::string(root.name()) + " help [path to command] for full details.",
      .action = [](Command& self,
                   const std::vector<std::string>& words) -> korvath::Expected<void> {
        // The tree is taken from the running command, so the action does not hold on to the `root`
        // reference, which serves only for the name in the description.
        Command& top = self.root();
        auto found = find(top, words);
        if (!found) {
          // The same text is printed and returned. The Reported detail tells the caller that it
          // has already been shown.
          const std::string topic = "Unknown help topic " + text::quoteWords(words);
          (void)self.err().write(topic + "\n" + usage(top));
          // A script that asks for a page that is not there learns it from the status.
          return korvath::Error(topic, std::make_shared<const Reported>());
        }
        return self.out().write(helpPage(*found->command));
      },
  });
  // This mark sets the command apart from ordinary children, so that usage() can still list it.
  help->isHelp_ = true;
  return help;
}

}  // namespace korvath::cli
