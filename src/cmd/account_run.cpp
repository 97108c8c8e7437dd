#include "cmd/account_run.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "api/limiter.h"
#include "base/atomic_file.h"
#include "base/system.h"
#include "cli/progress.h"
#include "cmd/output.h"
#include "cmd/root.h"
#include "cmd/zonefile.h"
#include "text/ascii.h"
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

// One file of the folder and the zone of the account that it is for (empty: none).
struct FileZone {
  std::string file;
  std::string zone;
};

// The zone files of `dir` with their zones, by file name; every file is read and checked, and
// every error of every file reported, before any zone is read.
korvath::Expected<std::vector<FileZone>> checkedFolder(
    cli::Command& cmd, const std::string& dir,
    const std::map<std::string, std::vector<std::string>>& zones) {
  KORVATH_TRY(auto names, otherZoneFiles(dir, {}));
  std::vector<FileZone> out;
  size_t bad = 0;
  for (std::string& name : names) {
    // The files are named in lower case; one renamed by hand in other letters is still its zone's.
    const auto z = zones.find(text::toLowerASCII(name));
    const std::string path = inFolder(dir, name);
    if (z == zones.end() || z->second.size() != 1) {
      ++bad;
      (void)cmd.err().write("error: " + text::escapeControls(path) + ": " +
                            (z == zones.end()
                                 ? "the account has no zone for this file"
                                 : "zones " + text::quote(z->second[0]) + " and " +
                                       text::quote(z->second[1]) + " both have this file name") +
                            "\n");
      continue;
    }
    // A zone file is a regular file (or a link to one): a FIFO or a device in the folder would
    // block the run or feed it without end.
    struct stat st {};
    const int failed = ::stat(path.c_str(), &st) != 0 ? errno : 0;
    if (failed != 0 || !S_ISREG(st.st_mode)) {
      ++bad;
      (void)cmd.err().write("error: " + text::escapeControls(path) + ": " +
                            (failed != 0 ? errnoText(failed) : "not a regular file") + "\n");
      continue;
    }
    const std::string& zone = z->second.front();
    if (const auto other = std::find_if(out.begin(), out.end(),
                                        [&zone](const FileZone& f) { return f.zone == zone; });
        other != out.end()) {
      ++bad;
      (void)cmd.err().write("error: " + text::escapeControls(path) + ": zone " +
                            text::escapeControls(zone) + " has another file here, " +
                            text::escapeControls(other->file) + "\n");
      continue;
    }
    if (auto checked = checkZoneFile(cmd, path, zone); !checked) {
      ++bad;
      // Findings are reported by the check itself; other faults (a file that cannot be read) here.
      if (checked.error().detail<ExitStatus>() == nullptr) {
        (void)cmd.err().write("error: " + text::escapeControls(checked.error().text()) + "\n");
      }
      continue;
    }
    out.push_back({std::move(name), zone});
  }
  if (bad != 0) {
    return korvath::Error(std::to_string(bad) + " of " + std::to_string(names.size()) +
                          " zone file(s) in " + dir + " cannot be applied; nothing was sent");
  }
  return out;
}

// The zones of plans[from, to) that change, by name, for the report of a run that stopped.
std::string zoneList(const std::vector<ZonePlan>& plans, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (!plans[i].changed) continue;
    if (!out.empty()) out.append(", ");
    out.append(plans[i].zone);
  }
  return out.empty() ? "none" : out;
}

// The plans for people: each zone that changes or keeps sets the file lacks, then a count.
std::string plansText(const std::string& dir, const std::vector<ZonePlan>& plans) {
  std::string out;
  size_t changed = 0;
  for (const ZonePlan& p : plans) {
    if (p.changed) ++changed;
    if (p.changed || p.kept) out.append(p.text);
  }
  out.append(std::to_string(plans.size()) + " zone file(s) in " + text::escapeControls(dir) + ": ");
  if (changed == 0) return out.append("nothing to change\n");
  return out.append(std::to_string(changed) + " zone(s) " + "to change, " +
                    std::to_string(plans.size() - changed) + " unchanged\n");
}

// Every zone of `files` planned, one after the other: only the plans stay.
korvath::Expected<std::vector<ZonePlan>> planFolder(cli::Command& cmd, api::Client& c,
                                                    const std::string& dir,
                                                    const std::vector<FileZone>& files,
                                                    const ApplyOptions& opts) {
  std::vector<ZonePlan> plans;
  plans.reserve(files.size());
  size_t refused = 0;  // zones whose check failed: the others are still checked, nothing is sent
  cli::Progress progress(cmd.err(), "zone", files.size(), kPerZone);
  for (size_t i = 0; i < files.size(); ++i) {
    progress.item(i, files[i].zone);
    auto plan = planZoneFile(cmd, c, files[i].zone, inFolder(dir, files[i].file), opts, &progress);
    if (plan) {
      plans.push_back(std::move(*plan));
    } else if (plan.error().detail<ExitStatus>() != nullptr) {
      ++refused;  // its findings are reported
    } else {
      return korvath::Error::wrap("zone " + files[i].zone + " (nothing was sent)",
                                  std::move(plan).error());
    }
  }
  if (refused != 0) {
    return korvath::Error(std::to_string(refused) + " of " + std::to_string(files.size()) +
                          " zone(s) cannot be applied; nothing was sent");
  }
  return plans;
}

// The safety limit over the run: each zone beyond it named; a refusal of any zone (without
// --force) stops the run before anything is sent, a dry run only warns.
korvath::Expected<void> checkLimits(cli::Command& cmd, const std::vector<ZonePlan>& plans,
                                    const ApplyOptions& opts) {
  if (opts.force) return {};
  size_t beyond = 0;
  for (const ZonePlan& p : plans) {
    if (!p.breach) continue;
    ++beyond;
    (void)cmd.err().write((opts.dryRun ? "warning: zone " : "error: zone ") +
                          text::escapeControls(p.zone) + ": " +
                          (opts.dryRun ? breachText(*p.breach, true) : p.breach->String()) + "\n");
  }
  if (beyond == 0 || opts.dryRun) return {};
  return korvath::Error(std::to_string(beyond) +
                        " zone(s) beyond the safety limit; nothing was sent, --force applies "
                        "them anyway");
}

// Each changed zone's update, in order; a failure stops the run and names what was changed.
korvath::Expected<std::string> sendPlans(cli::Command& cmd, api::Client& c,
                                         const std::vector<ZonePlan>& plans) {
  size_t total = 0;
  for (const ZonePlan& p : plans) total += p.changed ? 1 : 0;
  std::string applied;
  cli::Progress progress(cmd.err(), "zone", total, kPerZone);
  size_t sent = 0;
  for (size_t i = 0; i < plans.size(); ++i) {
    if (!plans[i].changed) continue;
    progress.item(sent++, plans[i].zone);
    if (auto done = sendZonePlan(cmd, c, plans[i]); !done) {
      return korvath::Error::wrap("update of zone " + plans[i].zone +
                                      " (changed before it: " + zoneList(plans, 0, i) +
                                      "; not changed: " + zoneList(plans, i, plans.size()) + ")",
                                  std::move(done).error());
    }
    applied.append(appliedLine(plans[i]));
  }
  return applied;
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

korvath::Expected<void> applyAccount(const Runtime& runtime, cli::Command& cmd,
                                     const std::vector<std::string>& args) {
  const std::string& dir = cmd.textFlag("dir");
  if (dir.empty()) return korvath::Error("--dir needs the folder that holds the zone files");
  if (!args.empty()) {
    return korvath::Error(
        "--dir applies every zone file of the folder: give no zone or file, "
        "received " +
        std::to_string(args.size()));
  }
  KORVATH_TRY(const ApplyOptions opts, applyOptions(runtime, cmd));
  KORVATH_TRY(auto c, runtime.client(cmd));
  KORVATH_TRY(auto listed, c.Zones(cmd.context()));
  // The zones by the name of their file; a zone that cannot have one has no file to apply.
  std::map<std::string, std::vector<std::string>> zones;
  std::vector<api::ZoneSummary> list =
      listed ? std::move(*listed) : std::vector<api::ZoneSummary>{};
  for (api::ZoneSummary& z : list) {
    if (auto file = zoneFileName(z.Name)) zones[*file].push_back(std::move(z.Name));
  }
  KORVATH_TRY(const auto files, checkedFolder(cmd, dir, zones));
  KORVATH_TRY(const auto plans, planFolder(cmd, c, dir, files, opts));
  KORVATH_TRY(checkLimits(cmd, plans, opts));
  const bool changes =
      std::any_of(plans.begin(), plans.end(), [](const ZonePlan& p) { return p.changed; });

  if (opts.json) {
    // One array after the run: what was sent, or in a dry run what would be.
    if (!opts.dryRun) KORVATH_TRY(sendPlans(cmd, c, plans));
    text::JsonValue::Array list;
    list.reserve(plans.size());
    for (const ZonePlan& p : plans) list.push_back(p.json);
    KORVATH_TRY(cmd.out().write(text::encodeJson(text::JsonValue::array(std::move(list)))));
  } else {
    KORVATH_TRY(cmd.out().write(plansText(dir, plans)));
    if (opts.dryRun) {
      KORVATH_TRY(cmd.out().write("dry run: nothing was sent to the gateway\n"));
    } else {
      KORVATH_TRY(const std::string applied, sendPlans(cmd, c, plans));
      KORVATH_TRY(cmd.out().write(applied));
    }
  }
  if (opts.exitCode && changes) return exitStatus(2);
  return {};
}

}  // namespace korvath::cmd
