// Crash-safe whole-file replacement.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvath {

// Replaces the file at `path` with `content` so that a crash or a kill at any moment leaves
// either the old file or the new one, whole: the bytes go to `path` + ".tmp" in the same folder,
// which is flushed to the disk, renamed over `path`, and then the folder itself is flushed so
// that the rename survives a power loss. A replaced file keeps its permission bits; a new one
// gets `newMode` less the process's umask. A temporary left behind by a killed writer is simply
// replaced by the next one.
// When `path` is a symbolic link (or a chain of them), the file it ends in is the one replaced,
// with the temporary beside it, and the link keeps pointing there.
// Callers serialise their writes to one path.
korvath::Expected<void> writeFileAtomic(const std::string& path, std::string_view content,
                                        unsigned newMode = 0600);

}  // namespace korvath
