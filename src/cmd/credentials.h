// The account's settings: the environment, then the KORVATH_ settings of one settings file (the
// --env-file, the profile, ".env" in the working directory, or default.env in the folder of
// profiles), and the gateway client built on them.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "base/result.h"
#include "cli/output.h"
#include "cmd/runtime.h"

namespace korvath::cmd {

// The file of settings, relative to the working directory.
inline constexpr std::string_view kEnvFile = ".env";

// The file of settings in the folder of profiles when neither --env-file nor --profile is given
// and the working directory has no ".env".
inline constexpr std::string_view kDefaultProfileFile = "default.env";

// The most bytes a dotenv file may hold.
inline constexpr size_t kMaxEnvFileBytes = size_t{1} << 20;

// Only names with this prefix are taken from a dotenv file.
inline constexpr std::string_view kSettingPrefix = "KORVATH_";

// Where a setting of the environment comes from, as `config` shows it.
inline constexpr std::string_view kFromEnvironment = "environment";

// What a dotenv file gives: its KORVATH_ settings, and the warning about a file that others may
// read (or empty).
struct EnvFile {
  std::map<std::string, std::string, std::less<>> settings;
  std::string warning;
  std::string path;  // the file that was read, as named; empty when there was none
};

// Reads the dotenv file at `path`. Nothing of it enters the process environment, and names
// without the KORVATH_ prefix are left out: a file in a folder that someone else prepared must
// not be able to steer the TLS library, a proxy or anything else that reads the environment.
// A missing file (also a dangling link) is no error and gives nothing, with an empty path. Only
// a regular file of at most kMaxEnvFileBytes is read. No error text quotes a value of the file:
// only its path, the names in it and line numbers.
korvath::Expected<EnvFile> loadEnvFile(const std::string& path);

// The folder of profiles: $XDG_CONFIG_HOME/korvath-dns when XDG_CONFIG_HOME is an absolute path,
// else $HOME/.config/korvath-dns; empty when neither says where.
std::string profileFolder();

// The one settings file of a run: the --env-file, else the profile's NAME.env in the folder of
// profiles (both must exist), else ".env" in the working directory, else default.env in the
// folder of profiles (either may be missing). --env-file and --profile together are an error.
korvath::Expected<EnvFile> loadSettingsFile(const Settings& settings);

// A setting's value: from the environment when it is set there (even as the empty text), else
// from `file`, else nothing.
std::optional<std::string> settingOf(std::string_view name, const EnvFile& file);

// Where settingOf() takes `name` from: kFromEnvironment, the path of `file`, or empty.
std::string sourceOf(std::string_view name, const EnvFile& file);

// The settings of the account besides the client's credentials.
struct AccountSettings {
  api::Credentials credentials;
  std::string totpSecret;  // KORVATH_TOTP_SECRET, trimmed; empty when not set
};

// The settings, each from the environment when it is set there (even as the empty text), else
// from `file`: the password exactly as it stands, the others with Unicode white space trimmed.
// Fails, naming every missing one and the file they may be set in, when the user, the password
// or the context is empty; and when both a token and a two-factor secret are set.
korvath::Expected<AccountSettings> credentialsFromEnv(const EnvFile& file = {});

// What loadCredentials found. The warning about the settings file is kept also when the settings
// turn out to be incomplete, so that it can be shown before the error.
struct LoadedCredentials {
  std::string warning;
  EnvFile file;
  korvath::Expected<AccountSettings> credentials;
};

// loadSettingsFile(), then credentialsFromEnv() over it. When the file cannot be read the
// environment is not read either.
LoadedCredentials loadCredentials(const Settings& settings = {});

// The gateway URL of a run: --endpoint when it is not empty, else KORVATH_ENDPOINT when it is
// not blank, else the built-in one. Refuses an endpoint that a settings file names while the
// password comes from elsewhere (that file may be someone else's), and a plain http:// endpoint
// beyond this machine unless --insecure-http or KORVATH_ALLOW_HTTP=1 allows it.
korvath::Expected<std::string> chooseEndpoint(const Settings& settings, const EnvFile& file,
                                              const api::Credentials& credentials);

// Whether `url` is a plain http:// URL to a host other than localhost or a loopback address.
bool plainHTTPBeyondThisMachine(std::string_view url);

// The client of the account: writes the settings file's warning, if any, as a "warning:" line
// to `warnings` before it looks at an error, points the client at chooseEndpoint(), and with a
// two-factor secret gives each request the code of its time. `options` come last, after the
// endpoint's.
korvath::Expected<api::Client> client(cli::Output& warnings, const Settings& settings,
                                      std::vector<api::Option> options = {});

// One line of `korvath-dns config`.
struct SettingLine {
  std::string name;
  std::optional<std::string> value;  // secrets masked; nothing when not set
  std::string source;                // kFromEnvironment, a file, "--endpoint", "built-in", or ""
};

// What `korvath-dns config` shows: every setting with its source, and what the client would
// warn about or stop at, without contacting anyone.
struct SettingsReport {
  std::vector<SettingLine> lines;
  std::vector<std::string> warnings;
};
korvath::Expected<SettingsReport> describeSettings(const Settings& settings);

}  // namespace korvath::cmd
