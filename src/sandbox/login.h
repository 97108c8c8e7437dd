// The one account that a sandbox accepts, taken from the same variables as the client's.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "api/wire.h"
#include "base/result.h"

namespace korvath::sandbox {

struct Login {
  std::string User;
  std::string Password;
  std::string Context;
  std::string Token;  // empty: requests are not asked for one
  // The key of a two-factor account (decoded from base32), or empty. When set, a request's token
  // must be the TOTP code of the current 30-second step or of the one before or after it.
  std::string TotpKey{};

  // Whether a request's auth block is this login at the time `now`. Every field is compared in
  // full, in time that does not depend on where the texts differ, so answers cannot be timed to
  // guess them.
  bool accepts(const api::Auth& auth,
               std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;
};

// KORVATH_USER, KORVATH_PASSWORD, KORVATH_CONTEXT, KORVATH_TOKEN and KORVATH_TOTP_SECRET, read as
// the client reads them: the password exactly as it stands, the others with white space trimmed.
// The first three are required. `totpSecret`, when not empty, is the account's two-factor secret
// in base32 and takes the place of KORVATH_TOTP_SECRET; it cannot go with a KORVATH_TOKEN.
korvath::Expected<Login> loginFromEnv(std::string_view totpSecret = {});

// Equal in time that depends only on the lengths of the two texts.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace korvath::sandbox
