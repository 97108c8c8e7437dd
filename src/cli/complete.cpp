#include "cli/complete.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cli/execute.h"
#include "cli/parse.h"
#include "cli/walk.h"
#include "text/utf8.h"

namespace korvath::cli {

namespace {

// Giving a flag again only makes sense where each occurrence adds a value.
bool repeatable(const Flag& f) { return f.kind() == FlagKind::TextList; }

// The forms of `flags` that begin with `word`, by name; for a flag with a one-letter form both
// forms may match ("-" matches "--help" and "-h").
void addFlags(std::vector<const Flag*> flags, std::string_view word, std::vector<Candidate>& out) {
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  for (const Flag* f : flags) {
    if (f->changed() && !repeatable(*f)) continue;
    std::string longForm = "--" + f->name();
    if (longForm.starts_with(word)) out.push_back({std::move(longForm), f->usage()});
    if (f->shorthand() != 0) {
      std::string shortForm = {'-', f->shorthand()};
      if (shortForm.starts_with(word)) out.push_back({std::move(shortForm), f->usage()});
    }
  }
}

// The subcommands of `cmd` that a user may type (the visible ones and "help") and that begin
// with `word`, by name.
void addSubcommands(const Command& cmd, std::string_view word, std::vector<Candidate>& out) {
  std::vector<const Command*> subs;
  for (const auto& sub : cmd.commands()) {
    if ((sub->isVisible() || sub->isHelpCommand()) && sub->name().starts_with(word)) {
      subs.push_back(sub.get());
    }
  }
  std::stable_sort(subs.begin(), subs.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  for (const Command* sub : subs) out.push_back({std::string(sub->name()), sub->def().short_});
}

bool localFlagGiven(const Command& cmd) {
  return std::any_of(cmd.def().flags.begin(), cmd.def().flags.end(),
                     [](const Flag& f) { return f.changed(); });
}

// The candidates for the value of `flag`: a folder, or one of its choices.
Completions flagValues(const Flag& flag, std::string_view word) {
  Completions c;
  if (flag.directoryValue()) {
    c.directive = directive::kDirectories;
    return c;
  }
  for (const std::string& choice : flag.choices()) {
    if (choice.starts_with(word)) c.candidates.push_back({choice, ""});
  }
  c.directive = flag.choices().empty() ? 0 : directive::kNoFiles;
  return c;
}

// The values that the command's own completer offers for the positional argument under the
// cursor, if it has one and it answers.
std::optional<Completions> argumentValues(Command& cmd, const std::vector<std::string>& positional,
                                          std::string_view word) {
  if (!cmd.def().completeArgs || word.starts_with('-')) return std::nullopt;
  auto values = cmd.def().completeArgs(cmd, positional, word);
  if (!values) return std::nullopt;
  Completions c;
  for (std::string& v : *values) {
    if (v.starts_with(word)) c.candidates.push_back({std::move(v), ""});
  }
  c.directive = directive::kNoFiles;
  return c;
}

}  // namespace

Completions complete(Command& root, const std::vector<std::string>& before, std::string_view word) {
  using namespace directive;
  Completions c;
  auto chosen = choose(root, before);
  if (!chosen) {
    // The words end with a flag that takes a value: the word under the cursor is that value.
    if (const NeedsValue* needs = chosen.error().detail<NeedsValue>()) {
      return flagValues(*needs->flag, word);
    }
    c.reason = chosen.error().text();
    return c;
  }
  Command& cmd = *chosen->command;
  const std::vector<std::string>& positional = chosen->positional;

  if (cmd.helpFlag().changed()) {
    c.directive = kNoFiles;
    return c;
  }
  if (word.starts_with('-') && word.find('=') == std::string_view::npos) {
    addFlags(cmd.inheritedFlags(), word, c.candidates);
    addFlags(cmd.ownFlags(), word, c.candidates);
    const bool unfinished = c.candidates.size() == 1 && c.candidates[0].value.ends_with('=');
    c.directive = unfinished ? kNoSpace : kNoFiles;
    return c;
  }
  if (cmd.isHelpCommand()) {
    // Words that choose no command have no subcommands to offer.
    if (auto topic = find(root, positional)) addSubcommands(*topic->command, word, c.candidates);
    c.directive = kNoFiles;
    return c;
  }
  // Persistent flags may stand anywhere, so they do not end the command words.
  if (!cmd.commands().empty() && positional.empty() && !localFlagGiven(cmd)) {
    addSubcommands(cmd, word, c.candidates);
    c.directive = kNoFiles;
    return c;
  }
  if (auto values = argumentValues(cmd, positional, word)) return std::move(*values);
  c.directive = cmd.def().completeNoFiles ? kNoFiles : 0;
  return c;
}

std::string answerText(const Completions& completions, bool descriptions) {
  std::string out;
  for (const Candidate& c : completions.candidates) {
    std::string line = c.value;
    if (descriptions) line.append("\t").append(c.description);
    std::string_view kept = line;
    kept = text::trimSpace(kept.substr(0, kept.find('\n')));
    out.append(kept).append("\n");
  }
  out.append(":").append(std::to_string(completions.directive)).append("\n");
  return out;
}

std::string directiveNames(unsigned d) {
  static constexpr std::pair<unsigned, std::string_view> kNames[] = {
      {directive::kError, "error"},
      {directive::kNoSpace, "no space"},
      {directive::kNoFiles, "no file names"},
      {directive::kFileExtensions, "file extensions"},
      {directive::kDirectories, "directories"},
      {directive::kKeepOrder, "keep order"},
  };
  if (d == 0) return "default";
  std::string names;
  for (const auto& [bit, name] : kNames) {
    if ((d & bit) != 0) names.append(names.empty() ? "" : ", ").append(name);
  }
  return names;
}

}  // namespace korvath::cli
