// The account's settings by their variable names: the one rule by which the tool and the sandbox
// read them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/wire.h"
#include "base/result.h"

namespace korvath::api {

// A setting's value, or nothing when it is not set.
using SettingLookup = std::function<std::optional<std::string>(std::string_view name)>;

// One of the settings, as `korvath-dns config` lists them.
struct SettingName {
  std::string_view name;
  bool secret;  // never shown
};

// Every setting the tool reads, in the order they are listed.
inline constexpr SettingName kSettingNames[] = {
    {"KORVATH_USER", false},       {"KORVATH_PASSWORD", true},    {"KORVATH_CONTEXT", false},
    {"KORVATH_TOKEN", true},       {"KORVATH_TOTP_SECRET", true}, {"KORVATH_ENDPOINT", false},
    {"KORVATH_ALLOW_HTTP", false}, {"KORVATH_TIMEOUT", false},
};

struct Account {
  Auth auth;               // KORVATH_USER, KORVATH_PASSWORD, KORVATH_CONTEXT, KORVATH_TOKEN
  std::string endpoint;    // KORVATH_ENDPOINT
  std::string totpSecret;  // KORVATH_TOTP_SECRET: base32; each request's token is worked out
  std::chrono::milliseconds timeout{0};  // KORVATH_TIMEOUT, a duration; 0 when not set
};

// Reads the account's settings through `lookup`: the password exactly as it stands, the others
// with Unicode white space trimmed; an unset one reads as the empty text. When the user, the
// password or the context is empty, fails with "missing <names>: set them in <where>", naming
// every missing one in that order, joined by ", ". A token and a two-factor secret together are
// an error: which of them counts would be a guess. A KORVATH_TIMEOUT that is not blank must be a
// duration (text/duration.h).
korvath::Expected<Account> readAccount(const SettingLookup& lookup, std::string_view where);

// A lookup in the process environment.
std::optional<std::string> environmentSetting(std::string_view name);

}  // namespace korvath::api
