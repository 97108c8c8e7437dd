#include "cmd/credentials.h"

#include <utility>
#include <vector>

#include "api/account.h"
#include "base/system.h"
#include "text/dotenv.h"
#include "text/quote.h"

namespace korvath::cmd {
namespace {

// The settings among the pairs of a file. The parser yields a pair without a name for a
// statement that starts with its separator or a lone word at the end of the file; such a line
// is refused, since it may well be a value that lost its name.
korvath::Expected<EnvFile> settingsOf(const text::EnvPairs& pairs) {
  EnvFile file;
  for (const auto& [name, value] : pairs) {
    if (name.empty()) return korvath::Error::wrap("set ", korvath::Error("the name is empty"));
    if (!name.starts_with(kSettingPrefix)) continue;
    if (value.find('\0') != std::string::npos) {
      return korvath::Error::wrap("set " + name, korvath::Error("the value holds a NUL byte"));
    }
    file.settings.emplace(name, value);
  }
  return file;
}

}  // namespace

korvath::Expected<EnvFile> loadEnvFile(const std::string& path) {
  KORVATH_TRY(auto contents, readRegularFile(path, "a dotenv file", kMaxEnvFileBytes));
  if (!contents) return EnvFile{};  // no file, or a link to nothing: not an error

  auto pairs = text::parseDotenv(contents->bytes);
  if (!pairs) return korvath::Error::wrap("parse " + path, std::move(pairs).error());
  KORVATH_TRY(auto file, settingsOf(*pairs));

  const unsigned perm = contents->permissions;
  if ((perm & 077) != 0) {
    file.warning = path + " holds your password and is readable by others (mode " +
                   text::octal(perm) + "); run: chmod 600 " + path;
  }
  return file;
}

korvath::Expected<api::Credentials> credentialsFromEnv(const EnvFile& file) {
  auto lookup = [&file](std::string_view name) -> std::optional<std::string> {
    if (auto v = api::environmentSetting(name)) return v;  // the environment wins, even when empty
    if (auto it = file.settings.find(name); it != file.settings.end()) return it->second;
    return std::nullopt;
  };
  const std::string where = std::string(kEnvFile) + " or in the environment";
  KORVATH_TRY(auto account, api::readAccount(lookup, where));
  api::Auth& a = account.auth;
  return api::Credentials{
      .User = std::move(a.User),
      .Password = std::move(a.Password),
      .Context = std::move(a.Context),
      .Token = std::move(a.Token),
      .Endpoint = std::move(account.endpoint),
      .Timeout = account.timeout,
  };
}

LoadedCredentials loadCredentials() {
  auto file = loadEnvFile(std::string(kEnvFile));
  if (!file) return {.warning = {}, .credentials = std::move(file).error()};
  return {.warning = file->warning, .credentials = credentialsFromEnv(*file)};
}

korvath::Expected<api::Client> client(cli::Output& warnings, const std::string& endpointFlag,
                                      std::vector<api::Option> options) {
  LoadedCredentials loaded = loadCredentials();
  if (!loaded.warning.empty()) {
    // A warning that cannot be written must not stop the command it warns about.
    (void)warnings.write("warning: " + loaded.warning + "\n");
  }
  if (!loaded.credentials) return std::move(loaded.credentials).error();

  api::Credentials& creds = *loaded.credentials;
  const std::string endpoint = !endpointFlag.empty() ? endpointFlag : creds.Endpoint;
  if (!endpoint.empty()) options.insert(options.begin(), api::WithEndpoint(endpoint));
  return api::New(creds, options);
}

}  // namespace korvath::cmd
