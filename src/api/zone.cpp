#include "api/zone.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "api/client.h"
#include "api/errors.h"
#include "api/record.h"

namespace korvath::api {
namespace {

constexpr std::string_view kZoneInfoTask = "0205";
constexpr int64_t kPageSize = 500;

// Where Zones gives up on a gateway that keeps sending full pages, far above any real account:
// 1,000 pages (500,000 zones, about six minutes of paced requests), or 256 MiB held by the list
// (some 16,000 zones even with names of 16 KB).
constexpr int kMaxPages = 1000;
constexpr size_t kMaxListBytes = size_t{256} << 20;

// What one entry of the list holds, near enough.
size_t footprint(const ZoneSummary& z) {
  return sizeof(ZoneSummary) + z.Name.size() + z.SystemNS.size();
}

// Whether `page` lists exactly the zones of `before` (names and system name servers, in order).
bool samePage(const std::vector<api::Zone>& page, std::span<const ZoneSummary> before) {
  if (page.size() != before.size()) return false;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i].Name != before[i].Name || page[i].SystemNS != before[i].SystemNS) return false;
  }
  return true;
}

}  // namespace

korvath::Expected<std::optional<std::vector<ZoneSummary>>> Client::Zones(
    const korvath::Context& ctx) {
  std::vector<ZoneSummary> zones;  // empty while no page has listed a zone
  // A gateway that ignores the offset answers every page with the same full page and would be
  // asked for pages forever, so a page that repeats the one before is an error.
  size_t previous = 0;  // size of the full page before, whose zones end `zones`
  size_t held = 0;      // bytes the list holds
  for (int64_t offset = 0, pages = 1;; offset += kPageSize, ++pages) {
    if (pages > kMaxPages) {
      return korvath::Error("zone list: stopped after " + std::to_string(kMaxPages) +
                            " full pages; the gateway keeps sending more");
    }
    Task task;
    task.Code = kZoneInfoTask;
    task.View = api::View{.Offset = offset, .Limit = kPageSize, .Children = 1};
    task.Key = {"name", "system_ns"};
    RunResult rr = run(ctx, std::move(task));
    if (rr.error) return std::move(*rr.error);
    std::optional<Data>& data = rr.result().Data;
    if (!data || data->Zone.empty()) break;

    std::vector<api::Zone>& page = data->Zone;
    if (previous > 0 && samePage(page, std::span<const ZoneSummary>(zones).last(previous))) {
      return korvath::Error("gateway returned the same zones at offset " + std::to_string(offset) +
                            " as at offset " + std::to_string(offset - kPageSize) +
                            "; it ignores paging");
    }
    for (api::Zone& z : page) {
      zones.push_back({std::move(z.Name), std::move(z.SystemNS)});
      held += footprint(zones.back());
      if (held > kMaxListBytes) {
        return korvath::Error("zone list: stopped at " + std::to_string(kMaxListBytes >> 20) +
                              " MiB of zones (" + std::to_string(zones.size()) +
                              "); the gateway keeps sending more");
      }
    }
    if (static_cast<int64_t>(page.size()) < kPageSize) break;
    previous = page.size();
  }
  if (zones.empty()) return std::optional<std::vector<ZoneSummary>>();
  return std::optional(std::move(zones));
}

korvath::Expected<api::Zone> Client::Zone(const korvath::Context& ctx, const std::string& name) {
  Task task;
  task.Code = kZoneInfoTask;
  task.Zone = ZoneRef{.Name = name, .SystemNS = "", .VirtualNS = ""};
  task.Key = {"name", "system_ns", "soa"};
  RunResult rr = run(ctx, std::move(task));
  if (rr.error) return std::move(*rr.error);
  std::optional<Data>& data = rr.result().Data;
  if (!data || data->Zone.empty()) {
    APIError e;
    e.Code = "EF02020";
    e.Text = "no such zone exists";
    e.Object = "zone " + name;
    return asError(std::move(e));
  }
  return std::move(data->Zone.front());
}

korvath::Expected<std::vector<Record>> Client::Records(const korvath::Context& ctx,
                                                       const std::string& zone,
                                                       const std::string& type) {
  KORVATH_TRY(auto z, Zone(ctx, zone));
  if (type.empty()) return std::move(z.RRs);
  std::vector<Record> matching;
  for (Record& r : z.RRs) {
    if (equalFold(r.Type, type)) matching.push_back(std::move(r));
  }
  return matching;
}

}  // namespace korvath::api
