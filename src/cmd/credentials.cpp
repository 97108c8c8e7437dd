#include "cmd/credentials.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "api/account.h"
#include "api/totp.h"
#include "api/userinfo.h"
#include "base/system.h"
#include "text/ascii.h"
#include "text/dotenv.h"
#include "text/quote.h"
#include "text/utf8.h"

#ifndef KORVATH_DEFAULT_ENDPOINT
#error "KORVATH_DEFAULT_ENDPOINT must be set by the build"
#endif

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

std::string environmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// A profile's name becomes a file name: letters, digits, "-", "_" and "." only, and no leading
// "." (no hidden file, no "..").
bool validProfileName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A file the user named must be there.
korvath::Expected<EnvFile> loadNamedFile(const std::string& path) {
  KORVATH_TRY(auto file, loadEnvFile(path));
  if (file.path.empty()) return korvath::Error("read " + path + ": no such file or directory");
  return file;
}

// The host of an absolute URL, without user information, port or brackets, in lower case.
std::string hostOf(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    return close == std::string_view::npos ? "" : std::string(authority.substr(1, close - 1));
  }
  return text::toLowerASCII(std::string(authority.substr(0, authority.find(':'))));
}

bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The settings file as `config` and the messages name it: ".env" when there is none.
std::string fileName(const EnvFile& file) {
  return file.path.empty() ? std::string(kEnvFile) : file.path;
}

korvath::Expected<bool> allowHTTP(const EnvFile& file) {
  const std::string v(text::trimSpace(settingOf("KORVATH_ALLOW_HTTP", file).value_or("")));
  if (v.empty() || v == "0") return false;
  if (v == "1") return true;
  return korvath::Error("KORVATH_ALLOW_HTTP must be 0 or 1");
}

// A client option that gives every request the code of its own time. The first code is worked
// out here, so that a secret that is not base32 or a libcrypto that cannot be loaded shows now.
korvath::Expected<api::Option> totpTokens(const std::string& secret) {
  auto key = api::decodeBase32(secret);
  if (!key) return korvath::Error::wrap("KORVATH_TOTP_SECRET", std::move(key).error());
  if (auto first = api::totpCode(*key, std::chrono::system_clock::now()); !first) {
    return korvath::Error::wrap("two-factor code", std::move(first).error());
  }
  return api::WithTokenSource([key = std::move(*key)] {
    // The library was loaded above; a failure now leaves the token empty, which the gateway
    // refuses as a wrong login.
    auto code = api::totpCode(key, std::chrono::system_clock::now());
    return code ? *code : std::string();
  });
}

}  // namespace

korvath::Expected<EnvFile> loadEnvFile(const std::string& path) {
  KORVATH_TRY(auto contents, readRegularFile(path, "a dotenv file", kMaxEnvFileBytes));
  if (!contents) return EnvFile{};  // no file, or a link to nothing: not an error

  auto pairs = text::parseDotenv(contents->bytes);
  if (!pairs) return korvath::Error::wrap("parse " + path, std::move(pairs).error());
  KORVATH_TRY(auto file, settingsOf(*pairs));
  file.path = path;

  const unsigned perm = contents->permissions;
  if ((perm & 077) != 0) {
    file.warning = path + " holds your password and is readable by others (mode " +
                   text::octal(perm) + "); run: chmod 600 " + path;
  }
  return file;
}

std::string profileFolder() {
  const std::string xdg = environmentValue("XDG_CONFIG_HOME");
  if (xdg.starts_with('/')) return xdg + "/korvath-dns";
  const std::string home = environmentValue("HOME");
  if (home.empty()) return "";
  return home + "/.config/korvath-dns";
}

korvath::Expected<EnvFile> loadSettingsFile(const Settings& settings) {
  if (!settings.envFile.empty() && !settings.profile.empty()) {
    return korvath::Error("--env-file and --profile name two settings files: give one of them");
  }
  if (!settings.envFile.empty()) return loadNamedFile(settings.envFile);
  const std::string folder = profileFolder();
  if (!settings.profile.empty()) {
    if (!validProfileName(settings.profile)) {
      return korvath::Error("invalid profile name " + text::quote(settings.profile) +
                            ": use letters, digits, \"-\", \"_\" and \".\", not first \".\"");
    }
    if (folder.empty()) {
      return korvath::Error("no folder of profiles: set HOME or XDG_CONFIG_HOME");
    }
    return loadNamedFile(folder + "/" + settings.profile + ".env");
  }
  KORVATH_TRY(auto local, loadEnvFile(std::string(kEnvFile)));
  if (!local.path.empty() || folder.empty()) return local;
  return loadEnvFile(folder + "/" + std::string(kDefaultProfileFile));
}

std::optional<std::string> settingOf(std::string_view name, const EnvFile& file) {
  if (auto v = api::environmentSetting(name)) return v;  // the environment wins, even when empty
  if (auto it = file.settings.find(name); it != file.settings.end()) return it->second;
  return std::nullopt;
}

std::string sourceOf(std::string_view name, const EnvFile& file) {
  if (api::environmentSetting(name)) return std::string(kFromEnvironment);
  if (file.settings.contains(name)) return file.path;
  return "";
}

korvath::Expected<AccountSettings> credentialsFromEnv(const EnvFile& file) {
  auto lookup = [&file](std::string_view name) { return settingOf(name, file); };
  const std::string where = fileName(file) + " or in the environment";
  KORVATH_TRY(auto account, api::readAccount(lookup, where));
  api::Auth& a = account.auth;
  return AccountSettings{
      .credentials =
          api::Credentials{
              .User = std::move(a.User),
              .Password = std::move(a.Password),
              .Context = std::move(a.Context),
              .Token = std::move(a.Token),
              .Endpoint = std::move(account.endpoint),
              .Timeout = account.timeout,
          },
      .totpSecret = std::move(account.totpSecret),
  };
}

LoadedCredentials loadCredentials(const Settings& settings) {
  auto file = loadSettingsFile(settings);
  if (!file) return {.warning = {}, .file = {}, .credentials = std::move(file).error()};
  std::string warning = file->warning;
  auto credentials = credentialsFromEnv(*file);
  return {.warning = std::move(warning),
          .file = std::move(*file),
          .credentials = std::move(credentials)};
}

bool plainHTTPBeyondThisMachine(std::string_view url) {
  if (text::toLowerASCII(std::string(url.substr(0, 7))) != "http://") return false;
  return !isLoopback(hostOf(url));
}

korvath::Expected<std::string> chooseEndpoint(const Settings& settings, const EnvFile& file,
                                              const api::Credentials& credentials) {
  std::string endpoint = settings.endpoint;
  if (endpoint.empty() && !credentials.Endpoint.empty()) {
    endpoint = credentials.Endpoint;
    // A file may send its own password wherever it likes, and nobody else's.
    const std::string from = sourceOf("KORVATH_ENDPOINT", file);
    if (from != kFromEnvironment && sourceOf("KORVATH_PASSWORD", file) != from) {
      return korvath::Error("refusing KORVATH_ENDPOINT from " + from +
                            ": the password comes from the environment, and an endpoint from a "
                            "file gets only the password of that file; set both in " +
                            from + ", or give the endpoint in the environment or with --endpoint");
    }
  }
  if (endpoint.empty()) endpoint = KORVATH_DEFAULT_ENDPOINT;
  if (plainHTTPBeyondThisMachine(endpoint)) {
    KORVATH_TRY(bool allowed, allowHTTP(file));
    if (!allowed && !settings.insecureHTTP) {
      return korvath::Error("refusing " + api::maskURL(endpoint) +
                            ": plain http would carry the password unencrypted to another "
                            "machine; use https, or allow it with --insecure-http or "
                            "KORVATH_ALLOW_HTTP=1");
    }
  }
  return endpoint;
}

korvath::Expected<api::Client> client(cli::Output& warnings, const Settings& settings,
                                      std::vector<api::Option> options) {
  LoadedCredentials loaded = loadCredentials(settings);
  if (!loaded.warning.empty()) {
    // A warning that cannot be written must not stop the command it warns about.
    (void)warnings.write("warning: " + loaded.warning + "\n");
  }
  if (!loaded.credentials) return std::move(loaded.credentials).error();

  AccountSettings& account = *loaded.credentials;
  KORVATH_TRY(auto endpoint, chooseEndpoint(settings, loaded.file, account.credentials));
  std::vector<api::Option> all{api::WithEndpoint(endpoint)};
  if (!account.totpSecret.empty()) {
    KORVATH_TRY(auto tokens, totpTokens(account.totpSecret));
    all.push_back(std::move(tokens));
  }
  std::move(options.begin(), options.end(), std::back_inserter(all));
  return api::New(account.credentials, all);
}

korvath::Expected<SettingsReport> describeSettings(const Settings& settings) {
  // A file that cannot be read has nothing to show.
  KORVATH_TRY(const EnvFile file, loadSettingsFile(settings));
  SettingsReport report;
  if (!file.warning.empty()) report.warnings.push_back(file.warning);
  for (const api::SettingName& s : api::kSettingNames) {
    SettingLine line{.name = std::string(s.name),
                     .value = settingOf(s.name, file),
                     .source = sourceOf(s.name, file)};
    if (line.value && s.secret && !line.value->empty()) line.value = "********";
    if (s.name == "KORVATH_ENDPOINT") {
      if (!settings.endpoint.empty()) {
        line.value = settings.endpoint;
        line.source = "--endpoint";
      } else if (text::trimSpace(line.value.value_or("")).empty()) {
        line.value = KORVATH_DEFAULT_ENDPOINT;
        line.source = "built-in";
      }
      line.value = api::maskURL(*line.value);
    }
    report.lines.push_back(std::move(line));
  }
  auto credentials = credentialsFromEnv(file);
  if (!credentials) {
    report.warnings.push_back(credentials.error().text());
  } else {
    const AccountSettings& account = *credentials;
    if (auto e = chooseEndpoint(settings, file, account.credentials); !e) {
      report.warnings.push_back(e.error().text());
    }
    if (!account.totpSecret.empty()) {
      if (auto t = totpTokens(account.totpSecret); !t) report.warnings.push_back(t.error().text());
    }
  }
  return report;
}

}  // namespace korvath::cmd
