#include "cmd/zone_completion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "base/atomic_file.h"
#include "base/system.h"

namespace korvath::cmd {

namespace {

// Older than any cache can be (and small enough to compare with a clock's durations).
constexpr std::chrono::hours kAnyAge{24 * 365 * 100};

// A zone list longer than this is not read back.
constexpr size_t kMostCacheBytes = size_t{16} << 20;

// The cache file of an account: named by a hash of the account's name, so that neither the
// gateway nor the user shows in the folder (the name holds no password to begin with).
std::string cacheFile(const std::string& folder, std::string_view account) {
  uint64_t h = 14695981039346656037ULL;  // FNV-1a
  for (char c : account) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "zones-";
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kHex[(h >> shift) & 0xf]);
  return folder + "/" + name;
}

// Whether `folder` is a folder of this user that no one else may enter; one of this user's
// with a wider mode is narrowed to 0700.
bool privateFolder(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return false;
  }
  return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

// Names that a shell can offer: one line each, nothing that moves the cursor.
bool offerable(std::string_view zone) {
  if (zone.empty()) return false;
  for (char c : zone) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

// The words of a command's use text after its name: "apply <zone> <file>" gives "<zone>".
bool firstArgumentIsZone(const cli::Command& cmd) {
  std::string_view use = cmd.def().use;
  const size_t space = use.find(' ');
  if (space == std::string_view::npos) return false;
  use.remove_prefix(space + 1);
  return use.starts_with("<zone>") || use.starts_with("(<zone>");
}

}  // namespace

std::string cacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative $XDG_CACHE_HOME is to be ignored.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/korvath-dns";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/korvath-dns";
  return {};
}

std::optional<std::vector<std::string>> readZoneCache(const std::string& folder,
                                                      std::string_view account,
                                                      std::chrono::seconds maxAge) {
  if (folder.empty() || !privateFolder(folder)) return std::nullopt;
  const std::string path = cacheFile(folder, account);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto written = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
  const auto age = std::chrono::system_clock::now() - written;
  if (age < std::chrono::seconds(0) || age >= maxAge) return std::nullopt;
  auto contents = readRegularFile(path, "a zone list", kMostCacheBytes);
  if (!contents) return std::nullopt;
  const auto& file = *contents;
  if (!file) return std::nullopt;
  std::vector<std::string> zones;
  std::string_view rest = file->bytes;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (offerable(line)) zones.emplace_back(line);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return zones;
}

korvath::Expected<void> writeZoneCache(const std::string& folder, std::string_view account,
                                       const std::vector<std::string>& zones) {
  if (folder.empty()) return korvath::Error("no folder for caches: HOME is not set");
  // The folder above ($XDG_CACHE_HOME or ~/.cache) may be missing too.
  const std::string parent = folder.substr(0, folder.rfind('/'));
  if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
    return korvath::Error::wrap("make folder " + parent, systemError(errno));
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return korvath::Error::wrap("make folder " + folder, systemError(errno));
  }
  if (!privateFolder(folder)) {
    return korvath::Error(folder + " is not a folder of this user's alone");
  }
  std::string text;
  for (const std::string& z : zones) {
    if (offerable(z)) text.append(z).append("\n");
  }
  return writeFileAtomic(cacheFile(folder, account), text);
}

std::optional<std::vector<std::string>> zonesForCompletion(const Runtime& runtime,
                                                           cli::Command& cmd) {
  if (!runtime.account) return std::nullopt;
  auto account = runtime.account(runtime.settings);
  if (!account) return std::nullopt;
  const std::string folder = cacheFolder();
  if (auto fresh = readZoneCache(folder, *account, kZoneCacheFresh)) return fresh;

  auto fromGateway = [&]() -> korvath::Expected<std::vector<std::string>> {
    // A TAB waits for one answer at most, never for a retry after a passing fault.
    Settings once = runtime.settings;
    once.retries = 0;
    KORVATH_TRY(auto c, runtime.newClient(once, cmd.err()));
    const Context ctx = cmd.context().withDeadline(Context::Clock::now() + kZoneCacheWait);
    KORVATH_TRY(auto listed, c.Zones(ctx));
    std::vector<std::string> names;
    if (listed) {
      names.reserve(listed->size());
      for (api::ZoneSummary& z : *listed) names.push_back(std::move(z.Name));
    }
    return names;
  };
  auto zones = fromGateway();
  if (!zones) {
    // An old list is better than none while the gateway is slow or out of reach.
    return readZoneCache(folder, *account, kAnyAge);
  }
  (void)writeZoneCache(folder, *account, *zones);
  return std::move(zones).value();
}

void completeZoneArguments(cli::Command& root, const Runtime& runtime) {
  for (const auto& sub : root.commands()) completeZoneArguments(*sub, runtime);
  if (!firstArgumentIsZone(root)) return;
  root.setArgCompleter([&runtime](cli::Command& cmd, const std::vector<std::string>& before,
                                  std::string_view) -> std::optional<std::vector<std::string>> {
    if (!before.empty()) return std::nullopt;
    // A run over every zone (export --all) takes no zone.
    if (const cli::Flag* all = cmd.flag("all"); all != nullptr && all->boolean()) {
      return std::vector<std::string>{};
    }
    return zonesForCompletion(runtime, cmd);
  });
}

}  // namespace korvath::cmd
