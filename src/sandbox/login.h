// The one account that a sandbox accepts, taken from the same variables as the client's.
#pragma once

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

  // Whether a request's auth block is this login. Every field is compared in full, in time
  // that does not depend on where the texts differ, so answers cannot be timed to guess them.
  bool accepts(const api::Auth& auth) const;
};

// KORVATH_USER, KORVATH_PASSWORD, KORVATH_CONTEXT and KORVATH_TOKEN, read as the client reads
// them: the password exactly as it stands, the others with white space trimmed. The first three
// are required.
korvath::Expected<Login> loginFromEnv();

// Equal in time that depends only on the lengths of the two texts.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace korvath::sandbox
