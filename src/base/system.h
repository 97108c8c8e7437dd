// What the programs take from the operating system beyond the standard library: the text of an
// errno value, bounded whole-file reads (of a regular file only, or of whatever a path gives),
// and the three standard descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace korvath {

// The system's reason for `err`, in lower case like every message of the programs.
std::string errnoText(int err);

// An Error whose text is errnoText(err).
inline Error systemError(int err) { return Error(errnoText(err)); }

struct FileContents {
  std::string bytes;
  unsigned permissions = 0;  // the file's mode masked with 0777
};

inline constexpr size_t kNoSizeLimit = SIZE_MAX;

// Reads the file at `path` whole, following symbolic links. Nothing there (also a link to
// nothing) gives an empty optional. Only a regular file of at most `maxBytes` is read; a FIFO, a
// device or a socket is never opened for reading, so none of them can block or flood the caller.
// `what` names the file the caller expects, such as "a dotenv file", for these errors:
//   "<path> is a directory, expected <what>"
//   "<path> is not a regular file, expected <what>"
//   "<path> is larger than <maxBytes as N MiB or N bytes>, too large for <what>"
//   "read <path>: <errnoText>"
Expected<std::optional<FileContents>> readRegularFile(const std::string& path,
                                                      std::string_view what,
                                                      size_t maxBytes = kNoSizeLimit);

// Reads all that `path` gives, whatever it is: a regular file, or a pipe or device (bash's
// <(...), /dev/stdin) read to its end. Only a directory is refused, and more than `maxBytes`:
//   "read <path>: <errnoText>" ("read <path>: is a directory" for a directory)
//   "read <path>: larger than <maxBytes as N MiB or N bytes>"
Expected<std::string> readAll(const std::string& path, size_t maxBytes);

// Makes sure that descriptors 0, 1 and 2 are open before anything else is opened. A closed one
// is opened on /dev/null for reading only: no socket or file can then take its number (and
// receive what was meant for the terminal), and a write to a closed standard output still fails,
// with EBADF, instead of vanishing.
void openStandardDescriptors();

}  // namespace korvath
