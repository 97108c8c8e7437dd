/*
 * Builds a command tree and answers questions about it: names, visibility, flags and run settings.
 * Lookups walk in one of two directions. Subcommand choice and visibility go down through the
 * children, while paths, persistent flags, outputs and the context go up through the parent
 * pointers. Outputs and the context are read from the root alone, so values set on a command that
 * has a parent are not consulted.
 */
#include "cli/command.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace korvath::cli {

namespace {

// Without a space find() gives npos and substr() keeps the whole text; "list <zone>" gives "list".
// The view points into `use`.
std::string_view nameOf(std::string_view use) { return use.substr(0, use.find(' ')); }

}  // namespace

// The help text reads def_, not the parameter, which has been moved from by then; this needs def_
// declared before help_.
Command::Command(CommandDef def)
    : def_(std::move(def)),
      help_(Flag::boolean("help", false, "help for " + std::string(nameOf(def_.use)))
                .withShorthand('h')) {
  if (!def_.version.empty()) {
    // Added to the local flags, so subcommands do not inherit it.
    def_.flags.push_back(
        Flag::boolean("version", false, "version for " + std::string(nameOf(def_.use))));
  }
}

Command& Command::add(CommandDef def) { return add(std::make_unique<Command>(std::move(def))); }

Command& Command::add(std::unique_ptr<Command> sub) {
  sub->parent_ = this;
  // The vector holds pointers, so the returned reference stays good when later additions make it
  // grow.
  commands_.push_back(std::move(sub));
  return *commands_.back();
}

// Matches by address among the direct children only; a command elsewhere in the tree gives
// nullptr.
std::unique_ptr<Command> Command::remove(const Command& sub) {
  auto it = std::find_if(commands_.begin(), commands_.end(),
                         [&](const std::unique_ptr<Command>& c) { return c.get() == &sub; });
  if (it == commands_.end()) return nullptr;
  std::unique_ptr<Command> taken = std::move(*it);
  commands_.erase(it);
  taken->parent_ = nullptr;
  return taken;
}

std::string_view Command::name() const { return nameOf(def_.use); }

std::string Command::path() const {
  if (parent_ == nullptr) return std::string(name());
  return parent_->path() + " " + std::string(name());
}

bool Command::isNamed(std::string_view word) const {
  if (name() == word) return true;
  return std::find(def_.aliases.begin(), def_.aliases.end(), word) != def_.aliases.end();
}

std::string_view Command::calledAs() const { return calledAs_.empty() ? name() : calledAs_; }

Command& Command::root() { return const_cast<Command&>(static_cast<const Command*>(this)->root()); }

const Command& Command::root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

Command* Command::subcommand(std::string_view word) const {
  // When two children share a name or alias, the one added first wins.
  for (const auto& c : commands_) {
    if (c->isNamed(word)) return c.get();
  }
  return nullptr;
}

bool Command::isVisible() const {
  if (def_.hidden || isHelp_) return false;
  // A group without an action disappears once none of its subcommands is visible.
  return def_.action != nullptr || hasVisibleSubcommands();
}

bool Command::hasVisibleSubcommands() const {
  return std::any_of(commands_.begin(), commands_.end(),
                     [](const std::unique_ptr<Command>& c) { return c->isVisible(); });
}

std::vector<const Flag*> Command::ownFlags() const {
  std::vector<const Flag*> all;
  all.reserve(def_.flags.size() + def_.persistentFlags.size() + 1);
  for (const Flag& f : def_.flags) all.push_back(&f);
  for (const Flag& f : def_.persistentFlags) all.push_back(&f);
  all.push_back(&help_);
  return all;
}

std::vector<const Flag*> Command::inheritedFlags() const {
  std::vector<const Flag*> all;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const Flag& f : c->def_.persistentFlags) all.push_back(&f);
  }
  return all;
}

// The search order decides clashes: an own flag hides an ancestor's of the same name, and a nearer
// ancestor hides a farther one.
const Flag* Command::findFlag(const std::function<bool(const Flag&)>& match) const {
  for (const Flag& f : def_.flags) {
    if (match(f)) return &f;
  }
  for (const Flag& f : def_.persistentFlags) {
    if (match(f)) return &f;
  }
  if (match(help_)) return &help_;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const Flag& f : c->def_.persistentFlags) {
      if (match(f)) return &f;
    }
  }
  return nullptr;
}

Flag* Command::flag(std::string_view name) {
  return const_cast<Flag*>(static_cast<const Command*>(this)->flag(name));
}

const Flag* Command::flag(std::string_view name) const {
  return findFlag([name](const Flag& f) { return f.name() == name; });
}

Flag* Command::flagByShorthand(char32_t c) {
  // Zero is turned away so that it cannot match a flag whose shorthand() is zero.
  if (c == 0 || c > 0x7f) return nullptr;  // one-letter forms are ASCII
  return const_cast<Flag*>(findFlag([c](const Flag& f) {
    return static_cast<char32_t>(static_cast<unsigned char>(f.shorthand())) == c;
  }));
}

const Flag* Command::typedFlag(std::string_view name, FlagKind kind) const {
  const Flag* f = flag(name);
  // With assertions compiled out, a wrong name or kind gives nullptr, which the typed getters turn
  // into an empty or zero value.
  assert(f != nullptr && f->kind() == kind);
  return f != nullptr && f->kind() == kind ? f : nullptr;
}

const std::string& Command::textFlag(std::string_view name) const {
  // Static, since the caller gets a reference that must outlive this call.
  static const std::string none;
  const Flag* f = typedFlag(name, FlagKind::Text);
  return f != nullptr ? f->text() : none;
}

const std::vector<std::string>& Command::listFlag(std::string_view name) const {
  static const std::vector<std::string> none;
  const Flag* f = typedFlag(name, FlagKind::TextList);
  return f != nullptr ? f->list() : none;
}

int64_t Command::intFlag(std::string_view name) const {
  const Flag* f = typedFlag(name, FlagKind::Int);
  return f != nullptr ? f->integer() : 0;
}

bool Command::boolFlag(std::string_view name) const {
  const Flag* f = typedFlag(name, FlagKind::Bool);
  return f != nullptr && f->boolean();
}

void Command::setOutputs(Output& out, Output& err) {
  // Only the addresses are kept, so both outputs must live as long as the tree may write to them.
  out_ = &out;
  err_ = &err;
}

void Command::setContext(Context context) { context_ = std::move(context); }

Output& Command::out() const {
  const Command& r = root();
  return r.out_ != nullptr ? *r.out_ : standardOutput();
}

Output& Command::err() const {
  const Command& r = root();
  return r.err_ != nullptr ? *r.err_ : standardError();
}

const Context& Command::context() const { return root().context_; }

}  // namespace korvath::cli
