// Errors as values. An Error is a text that keeps the error it wraps (its cause) and, for a
// gateway rejection, a typed detail that callers can inspect. Expected<T> holds a value or an
// Error.
#pragma once

#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvath {

// Typed information an error may carry (for instance a gateway's rejection). Inspect it with
// Error::detail<T>(), which looks through the whole chain of causes.
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(std::string text, std::shared_ptr<const ErrorDetail> detail)
      : text_(std::move(text)), detail_(std::move(detail)) {}
  // An error whose text was formatted around `cause` (the "%w" of a message format).
  Error(std::string text, Error cause)
      : text_(std::move(text)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // "prefix: <cause's text>", keeping the cause.
  static Error wrap(std::string_view prefix, Error cause) {
    std::string text;
    text.reserve(prefix.size() + 2 + cause.text().size());
    text.append(prefix).append(": ").append(cause.text());
    return Error(std::move(text), std::move(cause));
  }

  const std::string& text() const { return text_; }
  const Error* cause() const { return cause_.get(); }

  // The first detail of type T along the chain of causes, or nullptr.
  template <class T>
  const T* detail() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (auto* d = dynamic_cast<const T*>(e->detail_.get())) return d;
    }
    return nullptr;
  }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const ErrorDetail> detail_;
};

template <class T>
class [[nodiscard]] Expected {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>);

 public:
  Expected(T value)
      : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Expected(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Error error) : e_(std::move(error)) {}  // NOLINT: implicit on purpose

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only for a failed result: callers check ok() first, which the analysis cannot follow.
  const Error& error() const& {
    assert(!ok());
    return *e_;  // NOLINT(bugprone-unchecked-optional-access)
  }
  Error&& error() && {
    assert(!ok());
    return std::move(*e_);  // NOLINT(bugprone-unchecked-optional-access)
  }

 private:
  std::optional<Error> e_;
};

}  // namespace korvath

// Passes an error on: when `expr` (an Expected) holds an error, the enclosing function returns it.
// KORVATH_TRY(expr) drops a value; KORVATH_TRY(lhs, expr) assigns it, as in
// `KORVATH_TRY(auto doc, parse(text));`.
#define KORVATH_TRY(...) \
  KORVATH_TRY_PICK_(__VA_ARGS__, KORVATH_TRY_ASSIGN_, KORVATH_TRY_CHECK_, )(__VA_ARGS__)
#define KORVATH_TRY_PICK_(a, b, chosen, ...) chosen
#define KORVATH_TRY_CHECK_(expr)                             \
  do {                                                       \
    if (auto r_ = (expr); !r_) return std::move(r_).error(); \
  } while (false)
#define KORVATH_TRY_ASSIGN_(lhs, expr) \
  KORVATH_TRY_ASSIGN_AT_(lhs, expr, KORVATH_TRY_NAME_(__LINE__))
#define KORVATH_TRY_NAME_(line) KORVATH_TRY_JOIN_(korvath_try_, line)
#define KORVATH_TRY_JOIN_(a, b) a##b
// `lhs` is a declaration and `tmp` a name: neither may stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KORVATH_TRY_ASSIGN_AT_(lhs, expr, tmp) \
  auto tmp = (expr);                           \
  if (!tmp) return std::move(tmp).error();     \
  lhs = std::move(tmp).value()
// NOLINTEND(bugprone-macro-parentheses)
