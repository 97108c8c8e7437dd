// Zone queries of the gateway client.
#pragma once

#include <string>

namespace korvath::api {

// One zone of the account as the zone list reports it.
struct ZoneSummary {
  std::string Name;
  std::string SystemNS;
};

}  // namespace korvath::api
