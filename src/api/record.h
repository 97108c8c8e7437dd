// Record changes of the gateway client.
#pragma once

#include <string>
#include <vector>

#include "api/wire.h"

namespace korvath::api {

// What a `records set` would change at one name and type, computed without sending anything.
struct PlanSet {
  std::string Zone;
  std::string Name;
  std::string Type;
  std::vector<Record> Remove;
  std::vector<Record> Add;
  std::string String() const;
};

}  // namespace korvath::api
