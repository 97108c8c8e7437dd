// Time-based one-time passwords of two-factor accounts: the six-digit code that changes every 30
// seconds, worked out from the account's secret as authenticator apps do.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace korvath::api {

// How long one code holds.
inline constexpr std::chrono::seconds kTotpStep{30};

// The key of a secret written in base32 (RFC 4648), as authenticator apps show it: letters in
// either case and the digits 2 to 7; spaces between groups and "=" padding at the
// end are ignored, and so are bits left over after the last whole byte. Fails on any other
// character and on an empty key; no error quotes the secret.
korvath::Expected<std::string> decodeBase32(std::string_view secret);

// The HOTP code (RFC 4226) of `key` for `counter`, `digits` (1 to 9) long with
// leading zeros. The HMAC-SHA-1
// comes from the system's libcrypto, loaded at the first code; fails when it cannot be loaded.
korvath::Expected<std::string> hotpCode(std::string_view key, uint64_t counter, int digits = 6);

// The step that `at` falls in: whole kTotpStep periods since the Unix epoch.
uint64_t totpCounter(std::chrono::system_clock::time_point at);

// The six-digit TOTP code (RFC 6238, HMAC-SHA-1, 30-second steps) of `key` at `at`.
korvath::Expected<std::string> totpCode(std::string_view key,
                                        std::chrono::system_clock::time_point at);

}  // namespace korvath::api
