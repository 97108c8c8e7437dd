#include "sandbox/login.h"

#include <cstdlib>

#include "text/utf8.h"

namespace korvath::sandbox {

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // Walk the longer text whole and fold every difference into one value; no early exit.
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    diff = diff | static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

bool Login::accepts(const api::Auth& auth) const {
  // Non-short-circuit `&` keeps a wrong user from being cheaper to find out than a wrong password.
  bool ok = constantTimeEqual(auth.User, User);
  ok = ok & constantTimeEqual(auth.Password, Password);
  ok = ok & constantTimeEqual(auth.Context, Context);
  if (!Token.empty()) ok = ok & constantTimeEqual(auth.Token, Token);
  return ok;
}

korvath::Expected<Login> loginFromEnv() {
  auto get = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v == nullptr ? "" : v);
  };
  Login login;
  login.User = std::string(text::trimSpace(get("KORVATH_USER")));
  login.Password = get("KORVATH_PASSWORD");
  login.Context = std::string(text::trimSpace(get("KORVATH_CONTEXT")));
  login.Token = std::string(text::trimSpace(get("KORVATH_TOKEN")));

  std::string missing;
  auto need = [&](bool absent, std::string_view name) {
    if (!absent) return;
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  need(login.User.empty(), "KORVATH_USER");
  need(login.Password.empty(), "KORVATH_PASSWORD");
  need(login.Context.empty(), "KORVATH_CONTEXT");
  if (!missing.empty()) return Error("missing " + missing + ": set them in the environment");
  return login;
}

}  // namespace korvath::sandbox
