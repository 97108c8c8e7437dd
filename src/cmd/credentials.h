// The account's settings: the environment, then the KORVATH_ settings of ".env" in the working
// directory, and the gateway client built on them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "api/client.h"
#include "base/result.h"
#include "cli/output.h"

namespace korvath::cmd {

// The file of settings, relative to the working directory.
inline constexpr std::string_view kEnvFile = ".env";

// The most bytes a dotenv file may hold.
inline constexpr size_t kMaxEnvFileBytes = size_t{1} << 20;

// Only names with this prefix are taken from a dotenv file.
inline constexpr std::string_view kSettingPrefix = "KORVATH_";

// What a dotenv file gives: its KORVATH_ settings, and the warning about a file that others may
// read (or empty).
struct EnvFile {
  std::map<std::string, std::string, std::less<>> settings;
  std::string warning;
};

// Reads the dotenv file at `path`. Nothing of it enters the process environment, and names
// without the KORVATH_ prefix are left out: a file in a folder that someone else prepared must
// not be able to steer the TLS library, a proxy or anything else that reads the environment.
// A missing file (also a dangling link) is no error and gives nothing. Only a regular file of at
// most kMaxEnvFileBytes is read. No error text quotes a value of the file: only its path, the
// names in it and line numbers.
korvath::Expected<EnvFile> loadEnvFile(const std::string& path);

// The five settings, each from the environment when it is set there (even as the empty text),
// else from `file`: the password exactly as it stands, the others with Unicode white space
// trimmed. Fails, naming every missing one, when the user, the password or the context is empty.
korvath::Expected<api::Credentials> credentialsFromEnv(const EnvFile& file = {});

// What loadCredentials found. The warning about ".env" is kept also when the settings turn out
// to be incomplete, so that it can be shown before the error.
struct LoadedCredentials {
  std::string warning;
  korvath::Expected<api::Credentials> credentials;
};

// loadEnvFile(".env"), then credentialsFromEnv() over it. When ".env" cannot be read the
// environment is not read either.
LoadedCredentials loadCredentials();

// The client of the account: writes the ".env" warning, if any, as a "warning:" line to
// `warnings` before it looks at an error, and points the client at `endpointFlag` when that is
// not empty, else at KORVATH_ENDPOINT when that is not blank, else at the built-in gateway.
// `options` come last, after the endpoint's.
korvath::Expected<api::Client> client(cli::Output& warnings, const std::string& endpointFlag,
                                      std::vector<api::Option> options = {});

}  // namespace korvath::cmd
