#include "cmd/account_run.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <utility>

#include "api/limiter.h"
#include "base/atomic_file.h"
#include "base/system.h"
#include "cli/progress.h"
#include "cmd/output.h"
#include "text/json.h"
#include "text/quote.h"

namespace korvath::cmd {

namespace {

// The longest file name that Linux file systems take.
constexpr size_t kMostFileNameBytes = 255;

// The least time one zone takes: each is one request, and requests go at the gateway's pace.
const auto kPerZone = std::chrono::duration_cast<cli::Progress::Clock::duration>(
    std::chrono::duration<double>(1.0 / api::Limiter::kRate));

struct ZoneFile {
  std::string zone;  // as the zone list names it
  std::string file;  // its name in the folder
  bool written = false;
};

// "DIR/name", without a doubled slash.
std::string inFolder(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.ends_with('/')) path.push_back('/');
  return path.append(name);
}

// The folder, made when it is not there yet (its parent must be).
korvath::Expected<void> makeFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return korvath::Error::wrap("make folder " + dir, systemError(errno));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return korvath::Error::wrap("open " + dir, systemError(errno));
  if (!S_ISDIR(st.st_mode)) return korvath::Error(dir + " is not a folder");
  return {};
}

// The zone files of `dir` (visible names ending in ".zone") that are not in `keep`, by name.
korvath::Expected<std::vector<std::string>> otherZoneFiles(const std::string& dir,
                                                           const std::set<std::string>& keep) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return korvath::Error::wrap("read folder " + dir, systemError(errno));
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    if (name.starts_with('.') || !name.ends_with(kZoneFileExtension)) continue;
    if (!keep.contains(std::string(name))) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the file at `path` holds exactly `text`. Anything that cannot be read as a regular
// file of that size is taken as different: writing it then says what is wrong.
bool holds(const std::string& path, std::string_view text) {
  auto old = readRegularFile(path, "a zone file", text.size());
  if (!old) return false;
  const auto& file = *old;
  return file && file->bytes == text;
}

// The zones of the account in the order of the zone list, each with its file; every name is
// checked before any zone is read.
korvath::Expected<std::vector<ZoneFile>> zoneFiles(std::vector<api::ZoneSummary> zones) {
  std::vector<ZoneFile> out;
  std::set<std::string> taken;
  for (api::ZoneSummary& z : zones) {
    KORVATH_TRY(std::string file, zoneFileName(z.Name));
    if (!taken.insert(file).second) {
      const auto first = std::find_if(out.begin(), out.end(),
                                      [&file](const ZoneFile& f) { return f.file == file; });
      return korvath::Error("zones " + text::quote(first->zone) + " and " + text::quote(z.Name) +
                            " would both be written to " + file + "; nothing was written");
    }
    out.push_back({std::move(z.Name), std::move(file)});
  }
  return out;
}

std::string reportText(const std::string& dir, const std::vector<ZoneFile>& files,
                       const std::vector<std::string>& others) {
  std::string out;
  size_t written = 0;
  for (const ZoneFile& f : files) {
    if (!f.written) continue;
    ++written;
    out.append("wrote ").append(text::escapeControls(inFolder(dir, f.file))).append("\n");
  }
  for (const std::string& name : others) {
    out.append("left ")
        .append(text::escapeControls(inFolder(dir, name)))
        .append(" alone: the account has no zone for it\n");
  }
  out.append("exported " + std::to_string(files.size()) + " zone(s) to " +
             text::escapeControls(dir) + ": ");
  if (files.empty()) return out.append("the account has no zones\n");
  if (written == 0) return out.append("nothing to change, every file was up to date\n");
  return out.append(std::to_string(written) + " written, " +
                    std::to_string(files.size() - written) + " unchanged\n");
}

std::string reportJSON(const std::string& dir, const std::vector<ZoneFile>& files,
                       const std::vector<std::string>& others) {
  text::JsonValue::Array zones;
  zones.reserve(files.size());
  for (const ZoneFile& f : files) {
    zones.push_back(text::JsonValue::object({{"zone", f.zone},
                                             {"file", inFolder(dir, f.file)},
                                             {"status", f.written ? "written" : "unchanged"}}));
  }
  text::JsonValue::Array left;
  for (const std::string& name : others) left.emplace_back(inFolder(dir, name));
  return text::encodeJson(
      text::JsonValue::object({{"dir", dir},
                               {"zones", text::JsonValue::array(std::move(zones))},
                               {"left_alone", text::JsonValue::array(std::move(left))}}));
}

}  // namespace

korvath::Expected<std::string> zoneFileName(std::string_view zone) {
  std::string_view name = zone;
  if (name.ends_with('.')) name.remove_suffix(1);
  auto refuse = [&zone](std::string_view why) {
    return korvath::Error("zone " + text::quote(zone) +
                          " cannot be a file name: " + std::string(why) + "; nothing was written");
  };
  if (name.empty()) return refuse("it is empty or the root");
  if (name.starts_with('.')) return refuse("it begins with a dot");
  if (name.size() + kZoneFileExtension.size() > kMostFileNameBytes) return refuse("it is too long");
  std::string file;
  file.reserve(name.size() + kZoneFileExtension.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return refuse("it holds a control character");
    if (c == '/') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    file.push_back(c);
  }
  return file.append(kZoneFileExtension);
}

korvath::Expected<void> exportAccount(const Runtime& runtime, cli::Command& cmd,
                                      const std::vector<std::string>& args, ExportStep step) {
  const std::string& dir = cmd.textFlag("dir");
  if (!cmd.boolFlag("all")) return korvath::Error("--dir needs --all");
  if (dir.empty())
    return korvath::Error("--all needs --dir, the folder to write the zone files to");
  if (!args.empty()) {
    return korvath::Error("--all exports every zone: give no zone, received " +
                          std::to_string(args.size()));
  }
  KORVATH_TRY(auto format, parseFormat(runtime.settings.output));
  KORVATH_TRY(auto c, runtime.client(cmd));
  KORVATH_TRY(makeFolder(dir));
  KORVATH_TRY(auto listed, c.Zones(cmd.context()));
  KORVATH_TRY(auto files, zoneFiles(listed ? std::move(*listed) : std::vector<api::ZoneSummary>{}));

  {
    cli::Progress progress(cmd.err(), "zone", files.size(), kPerZone);
    for (size_t i = 0; i < files.size(); ++i) {
      ZoneFile& f = files[i];
      progress.item(i, f.zone);
      // The zone's records live only inside the step: what stays is the text of one file.
      auto text = step(cmd, c, f.zone);
      if (!text) {
        return korvath::Error::wrap("zone " + f.zone + " (" + std::to_string(i) + " of " +
                                        std::to_string(files.size()) + " exported before it)",
                                    std::move(text).error());
      }
      const std::string path = inFolder(dir, f.file);
      if (holds(path, *text)) continue;
      // Made like a file the shell writes: readable by all unless the umask says otherwise.
      KORVATH_TRY(writeFileAtomic(path, *text, 0666));
      f.written = true;
    }
  }  // the progress line is gone before the report

  std::set<std::string> ours;
  for (const ZoneFile& f : files) ours.insert(f.file);
  KORVATH_TRY(auto others, otherZoneFiles(dir, ours));
  return cmd.out().write(format == kFormatJSON ? reportJSON(dir, files, others)
                                               : reportText(dir, files, others));
}

}  // namespace korvath::cmd
