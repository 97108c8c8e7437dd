// The account's settings: ".env" in the working directory applied to the environment, then the
// five KORVATH_ variables read from it, and the gateway client built on them.
#pragma once

#include <string>
#include <string_view>

#include "api/client.h"
#include "base/result.h"
#include "cli/output.h"

namespace korvath::cmd {

// The file of settings, relative to the working directory.
inline constexpr std::string_view kEnvFile = ".env";

// Applies the dotenv file at `path` to the process environment. Every pair of the file is set
// unless the environment already has that name, even as the empty text. A missing file (also a
// dangling link) is no error and changes nothing; a file that does not parse changes nothing.
// The value is the warning about a file that others may read, or empty. No error text quotes a
// value of the file: only its path and the names in it.
korvath::Expected<std::string> loadEnvFile(const std::string& path);

// The five settings from the environment: the password exactly as it stands, the others with
// Unicode white space trimmed. Fails, naming every missing one, when the user, the password or
// the context is empty.
korvath::Expected<api::Credentials> credentialsFromEnv();

// What loadCredentials found. The warning about ".env" is kept also when the settings turn out
// to be incomplete, so that it can be shown before the error.
struct LoadedCredentials {
  std::string warning;
  korvath::Expected<api::Credentials> credentials;
};

// loadEnvFile(".env"), then credentialsFromEnv(). When ".env" cannot be applied the environment
// is not read.
LoadedCredentials loadCredentials();

// The client of the account: writes the ".env" warning, if any, as a "warning:" line to
// `warnings` before it looks at an error, and points the client at `endpointFlag` when that is
// not empty, else at KORVATH_ENDPOINT when that is not blank, else at the built-in gateway.
korvath::Expected<api::Client> client(cli::Output& warnings, const std::string& endpointFlag);

}  // namespace korvath::cmd
