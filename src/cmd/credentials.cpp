#include "cmd/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "text/dotenv.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::cmd {
namespace {

// The system's reason for `err`, in lower case like every message of the tool.
korvath::Error systemError(int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return korvath::Error(std::move(reason));
}

korvath::Expected<std::string> readFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return systemError(errno);
  std::string contents;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return systemError(err);
    }
    if (n == 0) break;
    contents.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return contents;
}

// setenv() refuses these with no more than "invalid argument", and would silently cut a value
// at its first NUL byte, so they are checked here, for a clear message.
const char* badName(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.find('=') != std::string::npos) return "the name holds \"=\"";
  if (name.find('\0') != std::string::npos) return "the name holds a NUL byte";
  return nullptr;
}

korvath::Expected<void> applyPairs(const text::EnvPairs& pairs) {
  for (const auto& [name, value] : pairs) {
    auto fail = [&name](korvath::Error cause) {
      return korvath::Error::wrap("set " + name, std::move(cause));
    };
    if (const char* why = badName(name)) return fail(korvath::Error(why));
    if (std::getenv(name.c_str()) != nullptr) continue;  // the environment wins, even when empty
    if (value.find('\0') != std::string::npos) {
      return fail(korvath::Error("the value holds a NUL byte"));
    }
    if (::setenv(name.c_str(), value.c_str(), /*overwrite=*/0) != 0) {
      const int err = errno;
      return fail(systemError(err));
    }
  }
  return {};
}

std::string getenvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::string trimmedEnv(const char* name) {
  return std::string(text::trimSpace(getenvOrEmpty(name)));
}

}  // namespace

korvath::Expected<std::string> loadEnvFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) return std::string();  // no file, or a link to nothing: not an error
    return korvath::Error::wrap("read " + path, systemError(err));
  }
  if (S_ISDIR(st.st_mode)) {
    return korvath::Error(path + " is a directory, expected a dotenv file");
  }
  auto contents = readFile(path);
  if (!contents) return korvath::Error::wrap("read " + path, std::move(contents).error());

  // Parse the whole file before anything is set, so that a broken file changes nothing.
  auto pairs = text::parseDotenv(*contents);
  if (!pairs) return korvath::Error::wrap("parse " + path, std::move(pairs).error());
  KORVATH_TRY(applyPairs(*pairs));

  const unsigned perm = st.st_mode & 0777;
  if ((perm & 077) == 0) return std::string();
  return path + " holds your password and is readable by others (mode " + text::octal(perm) +
         "); run: chmod 600 " + path;
}

korvath::Expected<api::Credentials> credentialsFromEnv() {
  api::Credentials c{
      .User = trimmedEnv("KORVATH_USER"),
      .Password = getenvOrEmpty("KORVATH_PASSWORD"),  // blanks at either end belong to it
      .Context = trimmedEnv("KORVATH_CONTEXT"),
      .Token = trimmedEnv("KORVATH_TOKEN"),
      .Endpoint = trimmedEnv("KORVATH_ENDPOINT"),
  };
  std::string missing;
  auto note = [&missing](bool empty, std::string_view name) {
    if (!empty) return;
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  note(c.User.empty(), "KORVATH_USER");
  note(c.Password.empty(), "KORVATH_PASSWORD");
  note(c.Context.empty(), "KORVATH_CONTEXT");
  if (!missing.empty()) {
    return korvath::Error("missing " + missing + ": set them in " + std::string(kEnvFile) +
                          " or in the environment");
  }
  return c;
}

LoadedCredentials loadCredentials() {
  auto warning = loadEnvFile(std::string(kEnvFile));
  if (!warning) return {.warning = {}, .credentials = std::move(warning).error()};
  return {.warning = std::move(*warning), .credentials = credentialsFromEnv()};
}

korvath::Expected<api::Client> client(cli::Output& warnings, const std::string& endpointFlag) {
  LoadedCredentials loaded = loadCredentials();
  if (!loaded.warning.empty()) {
    // A warning that cannot be written must not stop the command it warns about.
    (void)warnings.write("warning: " + loaded.warning + "\n");
  }
  if (!loaded.credentials) return std::move(loaded.credentials).error();

  api::Credentials& creds = *loaded.credentials;
  const std::string endpoint = !endpointFlag.empty() ? endpointFlag : creds.Endpoint;
  std::vector<api::Option> options;
  if (!endpoint.empty()) options.push_back(api::WithEndpoint(endpoint));
  return api::New(creds, std::move(options));
}

}  // namespace korvath::cmd
