// Zones of the sandbox loaded from master files at start (`--zone example.com=zone.txt`).
#pragma once

#include <string>
#include <vector>

#include "api/wire.h"
#include "base/result.h"

namespace korvath::sandbox {

// Reads each "zone=file" and puts the zone into `zones`, in place of one of the same name or
// after the others. The file's SOA gives the system name server (its primary) and the SOA block;
// every other record is stored as the gateway holds it, preferences included, and must pass the
// gateway's checks of record data. A file with any fault loads nothing: the error names the file
// and, for a syntax fault, the line.
korvath::Expected<void> loadZoneFiles(std::vector<api::Zone>& zones,
                                      const std::vector<std::string>& args);

}  // namespace korvath::sandbox
