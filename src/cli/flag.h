// Command-line flags: a name, an optional one-letter form, a kind (text, text list, integer or
// boolean), a default and a usage text. A flag keeps its value itself or writes it through to a
// variable it is bound to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace korvath::cli {

enum class FlagKind { Text, TextList, Int, Bool };

namespace detail {
// A flag's value of type T: kept in the flag, or in the variable it is bound to.
template <class T>
struct FlagSlot {
  T own{};
  T* bound = nullptr;
  T def{};
  T& get() { return bound != nullptr ? *bound : own; }
  const T& get() const { return bound != nullptr ? *bound : own; }
};
}  // namespace detail

class Flag {
 public:
  // A text flag keeps the last value given.
  static Flag text(std::string name, std::string def, std::string usage, std::string* to = nullptr);
  // Every occurrence adds its value, exactly as typed; the first replaces the default.
  static Flag textList(std::string name, std::vector<std::string> def, std::string usage,
                       std::vector<std::string>* to = nullptr);
  // A 64-bit integer in any of the forms parseInt() reads; the last value given wins.
  static Flag integer(std::string name, int64_t def, std::string usage, int64_t* to = nullptr);
  // Written alone it is true; a value only comes after "=" (see parseBool()).
  static Flag boolean(std::string name, bool def, std::string usage, bool* to = nullptr);

  // The one-letter form, "-c".
  Flag withShorthand(char c) &&;
  // The values that shell completion offers for the flag. They suggest, they do not restrict:
  // the flag takes any value its kind reads.
  Flag withChoices(std::vector<std::string> choices) &&;
  // The flag's value names a directory: shell completion offers directories for it.
  Flag withDirectoryValue() &&;

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }
  FlagKind kind() const { return static_cast<FlagKind>(slot_.index()); }
  const std::string& usage() const { return usage_; }
  const std::vector<std::string>& choices() const { return choices_; }
  bool directoryValue() const { return directoryValue_; }
  bool takesValue() const { return kind() != FlagKind::Bool; }
  // Whether the command line gave this flag at least once.
  bool changed() const { return changed_; }

  // The flag as errors name it: "--name", or "-c, --name" when it has a one-letter form.
  std::string display() const;
  // The word that stands for the value in flag listings: string, stringArray or int; empty for
  // a boolean.
  std::string_view valueName() const;
  // The default as flag listings show it, or empty when the default is the zero value (empty
  // text or list, 0, false). A text default comes quoted.
  std::string defaultText() const;

  // Takes one value from the command line. Fails with the reader's reason for a value that the
  // kind does not accept; the flag keeps its previous value then.
  korvath::Expected<void> set(std::string_view value);

  // The current value. Reading the wrong kind is a programming error (asserted).
  const std::string& text() const;
  const std::vector<std::string>& list() const;
  int64_t integer() const;
  bool boolean() const;

 private:
  template <class T>
  using Slot = detail::FlagSlot<T>;
  // Ordered as FlagKind.
  using Slots =
      std::variant<Slot<std::string>, Slot<std::vector<std::string>>, Slot<int64_t>, Slot<bool>>;

  Flag(std::string name, std::string usage, Slots slot)
      : name_(std::move(name)), usage_(std::move(usage)), slot_(std::move(slot)) {}

  template <class T>
  static Flag make(std::string name, T def, std::string usage, T* to);

  std::string name_;
  std::string usage_;
  std::vector<std::string> choices_;
  char shorthand_ = 0;
  bool directoryValue_ = false;
  bool changed_ = false;
  Slots slot_;
};

// Reads an integer: an optional sign, then decimal digits; or "0x"/"0X" and hexadecimal digits,
// "0o"/"0O" or a lone leading "0" and octal digits, "0b"/"0B" and binary digits. A single "_" may
// stand between two digits or between the base prefix and a digit. The value must fit in 64
// bits. The error is the reason alone, naming the text.
korvath::Expected<int64_t> parseInt(std::string_view s);

// Reads a boolean: 1, t, T, TRUE, true, True or 0, f, F, FALSE, false, False.
korvath::Expected<bool> parseBool(std::string_view s);

}  // namespace korvath::cli
