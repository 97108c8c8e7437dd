// Zone queries of the gateway client. The operations are members of Client (client.h).
#pragma once

#include <string>

namespace korvath::api {

// One zone of the account as the zone list reports it.
struct ZoneSummary {
  std::string Name;
  std::string SystemNS;  // empty where the gateway sent none
};

}  // namespace korvath::api
