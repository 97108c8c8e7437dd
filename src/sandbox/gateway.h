// The sandbox's gateway: request documents in, answer documents out, for the one login it was
// started with, over a ZoneStore whose every change is saved before it is answered.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/wire.h"
#include "base/result.h"
#include "sandbox/login.h"
#include "sandbox/zone_store.h"

namespace korvath::sandbox {

// Message codes of refusals that concern the request as a whole.
inline constexpr std::string_view kMalformedRequest = "EF00001";
inline constexpr std::string_view kLoginRejected = "EF00002";
inline constexpr std::string_view kOneTaskOnly = "EF00003";
inline constexpr std::string_view kUnknownTask = "EF00004";
inline constexpr std::string_view kBadTask = "EF00005";
inline constexpr std::string_view kNotSaved = "EF00006";

inline constexpr std::string_view kTaskZoneQuery = "0205";
inline constexpr std::string_view kTaskZoneUpdate = "0202001";

class Gateway {
 public:
  // Makes a change durable; called with the zones as they will be once the change is answered.
  using Save = std::function<korvath::Expected<void>(const std::vector<api::Zone>&)>;

  // Without `save` the zones live in memory only.
  Gateway(Login login, ZoneStore zones, Save save = {});

  struct Answer {
    std::string body;  // the answer document, declaration line included
    std::string log;   // one line about the exchange, free of secrets and control characters
  };

  // Answers one request body. Safe to call from many threads: updates are applied and saved
  // one at a time, and an update that cannot be saved is refused and leaves the zones as they were.
  Answer handle(std::string_view body);

  // A copy of the zones as they stand.
  std::vector<api::Zone> zones() const;

 private:
  struct Outcome {
    api::Result result;
    std::string note;  // for the log only
  };
  Outcome run(const api::Request& request);
  Outcome query(const api::Task& task);
  Outcome update(const api::Task& task);
  std::string nextStid();

  const Login login_;
  const Save save_;
  const std::string stidPrefix_;
  std::atomic<uint64_t> stidCount_{0};
  mutable std::mutex mu_;  // guards store_, held across apply and save
  ZoneStore store_;
};

}  // namespace korvath::sandbox
