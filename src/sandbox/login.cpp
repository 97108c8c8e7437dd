#include "sandbox/login.h"

#include <utility>

#include "api/account.h"
#include "api/totp.h"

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

namespace {

// Whether `token` is the code of the step of `now` or of a step next to it: the clocks of the
// client and of the sandbox may differ by a little. All three are compared.
bool acceptsCode(const std::string& key, const std::string& token,
                 std::chrono::system_clock::time_point now) {
  const uint64_t step = api::totpCounter(now);
  bool ok = false;
  for (uint64_t s = step == 0 ? 0 : step - 1; s <= step + 1; ++s) {
    auto code = api::hotpCode(key, s);
    ok = ok | (code.ok() && constantTimeEqual(token, *code));
  }
  return ok;
}

}  // namespace

bool Login::accepts(const api::Auth& auth, std::chrono::system_clock::time_point now) const {
  // Non-short-circuit `&` keeps a wrong user from being cheaper to find out than a wrong password.
  bool ok = constantTimeEqual(auth.User, User);
  ok = ok & constantTimeEqual(auth.Password, Password);
  ok = ok & constantTimeEqual(auth.Context, Context);
  if (!Token.empty()) ok = ok & constantTimeEqual(auth.Token, Token);
  if (!TotpKey.empty()) ok = ok & acceptsCode(TotpKey, auth.Token, now);
  return ok;
}

korvath::Expected<Login> loginFromEnv(std::string_view totpSecret) {
  KORVATH_TRY(auto account, api::readAccount(api::environmentSetting, "the environment"));
  api::Auth& a = account.auth;
  Login login{std::move(a.User), std::move(a.Password), std::move(a.Context), std::move(a.Token)};
  if (!totpSecret.empty()) {
    if (!login.Token.empty()) {
      return korvath::Error("--totp-secret and KORVATH_TOKEN are both set: keep one of them");
    }
    account.totpSecret = std::string(totpSecret);
  }
  if (!account.totpSecret.empty()) {
    auto key = api::decodeBase32(account.totpSecret);
    if (!key) return korvath::Error::wrap("two-factor secret", std::move(key).error());
    // A library that cannot be loaded shows now, not as a login that always fails.
    KORVATH_TRY(api::hotpCode(*key, 0));
    login.TotpKey = std::move(*key);
  }
  return login;
}

}  // namespace korvath::sandbox
