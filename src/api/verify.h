// A write whose answer is in doubt is never sent again blind. When the update's answer is lost
// (no answer, a cut one, or a server error) the zone is read again and compared with the update:
// the change is there (it landed), the zone is as it was (the update goes out once more), or
// something else changed it meanwhile (an error that shows what was found). The removals in an
// update make it all or nothing, so it cannot land twice.
#pragma once

#include <string>
#include <vector>

#include "api/wire.h"

namespace korvath::api {

struct Verification {
  bool always = false;      // check the zone after an answer of success too
  bool holdSignals = true;  // SIGINT and SIGTERM wait for the update's answer; a second one ends
                            // the process at once
};

// Where a zone's records stand against an update.
enum class Landing {
  Landed,     // every addition is there and every removal gone
  Untouched,  // every removal is there and no addition
  Other,      // neither: someone else changed the records meanwhile
};

// Records compare by name, type (ignoring case) and value, and by TTL and preference where the
// update sets them (a 0 leaves them to the gateway). A record both removed and added again
// unchanged counts as neither.
Landing landing(const std::vector<Record>& zone, const Update& update);

// The zone's records at the names and types of `update`, for a message: "www A: 192.0.2.1 (ttl
// 300), www A: 192.0.2.2 (ttl 300)", or "none at www A".
std::string foundAt(const std::vector<Record>& zone, const Update& update);

}  // namespace korvath::api
