#include "api/change_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/record_testing.h"

namespace korvath::api {
namespace {

using api::fixtures::rr;

std::vector<Record> hosts(int from, int to, int64_t ttl = 60) {
  std::vector<Record> out;
  for (int i = from; i < to; ++i) out.push_back(rr("h" + std::to_string(i), "A", "192.0.2.1", ttl));
  return out;
}

TEST(ChangeLimit, ShareOfTheZone) {
  const struct {
    const char* what;
    std::vector<Record> zone, file;
    bool prune;
    int64_t maxPercent;
    std::optional<size_t> refusedAffected;
  } cases[] = {
      {"20 pruned to 10", hosts(0, 20), hosts(0, 10), true, 30, 10},
      {"20 pruned to 10, allowed half", hosts(0, 20), hosts(0, 10), true, 50, std::nullopt},
      {"6 of 20 is 30%, not more", hosts(0, 20), hosts(0, 14), true, 30, std::nullopt},
      {"without prune nothing goes", hosts(0, 20), hosts(0, 1), false, 30, std::nullopt},
      {"a TTL changed is a record changed", hosts(0, 20), hosts(0, 20, 61), false, 30, 20},
      {"a small zone is not held to the share", hosts(0, 9), {}, false, 0, std::nullopt},
      {"adding takes nothing away", hosts(0, 10), hosts(0, 40), true, 0, std::nullopt},
      {"an empty file with prune, small zone or not", hosts(0, 2), {}, true, 100, 2},
  };
  for (const auto& c : cases) {
    const PlanApply plan = planApply("example.com", c.zone, c.file, c.prune);
    const auto breach = checkChangeLimit(plan, c.prune, c.maxPercent);
    EXPECT_EQ(breach ? std::optional<size_t>(breach->Affected) : std::nullopt, c.refusedAffected)
        << c.what;
  }
  // One value of five replaced: one record changed, not five.
  std::vector<Record> zone = hosts(0, 10), file = hosts(0, 10);
  file[3].Value = "192.0.2.2";
  EXPECT_EQ(affectedRecords(planApply("example.com", zone, file, false)), 1u);
}

}  // namespace
}  // namespace korvath::api
