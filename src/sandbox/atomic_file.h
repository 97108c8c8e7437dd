// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace korvath::sandbox {

// The file's bytes; an absent value when nothing exists at `path`.
korvath::Expected<std::optional<std::string>> readFile(const std::string& path);

// Replaces the file at `path` with `content` so that a crash or a kill at any moment leaves
// either the old file or the new one, whole: the bytes go to `path` + ".tmp" in the same folder,
// which is flushed to the disk, renamed over `path`, and then the folder itself is flushed so
// that the rename survives a power loss. A replaced file keeps its permission bits; a new one
// gets 0600. A temporary left behind by a killed writer is simply overwritten by the next one.
// Callers serialise their writes to one path.
korvath::Expected<void> writeFileAtomic(const std::string& path, std::string_view content);

}  // namespace korvath::sandbox
