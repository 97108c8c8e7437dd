#include "sandbox/login.h"

#include <utility>

#include "api/account.h"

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
  KORVATH_TRY(auto account, api::readAccount(api::environmentSetting, "the environment"));
  api::Auth& a = account.auth;
  return Login{std::move(a.User), std::move(a.Password), std::move(a.Context), std::move(a.Token)};
}

}  // namespace korvath::sandbox
