// For tests: records written short, and shown whole when an expectation fails.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "api/wire.h"

namespace korvath::api {

// gtest prints a record that differs through this, found by argument-dependent lookup.
inline void PrintTo(const Record& r, std::ostream* os) {
  *os << "{\"" << r.Name << "\", \"" << r.Type << "\", \"" << r.Value << "\", " << r.TTL << ", "
      << r.Pref << "}";
}

namespace fixtures {

inline Record rr(std::string name, std::string type, std::string value, int64_t ttl = 0,
                 int64_t pref = 0) {
  return {.Name = std::move(name),
          .Type = std::move(type),
          .Value = std::move(value),
          .TTL = ttl,
          .Pref = pref};
}

}  // namespace fixtures
}  // namespace korvath::api
