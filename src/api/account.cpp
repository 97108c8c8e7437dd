#include "api/account.h"

#include <cstdlib>

#include "text/duration.h"
#include "text/utf8.h"

namespace korvath::api {

korvath::Expected<Account> readAccount(const SettingLookup& lookup, std::string_view where) {
  auto raw = [&lookup](std::string_view name) { return lookup(name).value_or(std::string()); };
  auto trimmed = [&raw](std::string_view name) { return std::string(text::trimSpace(raw(name))); };
  Account a;
  a.auth.User = trimmed("KORVATH_USER");
  a.auth.Password = raw("KORVATH_PASSWORD");  // blanks at either end belong to it
  a.auth.Context = trimmed("KORVATH_CONTEXT");
  a.auth.Token = trimmed("KORVATH_TOKEN");
  a.endpoint = trimmed("KORVATH_ENDPOINT");
  a.totpSecret = trimmed("KORVATH_TOTP_SECRET");

  std::string missing;
  auto note = [&missing](bool empty, std::string_view name) {
    if (!empty) return;
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  note(a.auth.User.empty(), "KORVATH_USER");
  note(a.auth.Password.empty(), "KORVATH_PASSWORD");
  note(a.auth.Context.empty(), "KORVATH_CONTEXT");
  if (!missing.empty()) return Error("missing " + missing + ": set them in " + std::string(where));
  if (!a.auth.Token.empty() && !a.totpSecret.empty()) {
    return Error(
        "KORVATH_TOKEN and KORVATH_TOTP_SECRET are both set: keep the secret, from which each "
        "request's code is worked out, and unset KORVATH_TOKEN");
  }
  if (const std::string timeout = trimmed("KORVATH_TIMEOUT"); !timeout.empty()) {
    auto d = text::parseDuration(timeout);
    if (!d) return Error::wrap("KORVATH_TIMEOUT", std::move(d).error());
    a.timeout = *d;
  }
  return a;
}

std::optional<std::string> environmentSetting(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace korvath::api
