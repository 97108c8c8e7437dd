// libzscanner, loaded when the first master file is read: the only file that loads it. A
// command that reads no zone file never pays for the library (nor for libm, which it needs).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"

// The library's error header declares its functions without C linkage for C++.
extern "C" {
#include <libzscanner/error.h>
#include <libzscanner/scanner.h>
}

namespace korvath::zonefile {

// The functions of libzscanner.so.4 that the reader calls.
struct ZScanner {
  int (*init)(zs_scanner_t* scanner, const char* origin, uint16_t rclass, uint32_t ttl);
  void (*deinit)(zs_scanner_t* scanner);
  int (*set_input_string)(zs_scanner_t* scanner, const char* input, size_t size);
  int (*parse_record)(zs_scanner_t* scanner);
  const char* (*strerror)(int code);
};

// The library, loaded on first use and kept until the process ends; or why it cannot be
// loaded ("cannot load libzscanner: ...").
const korvath::Expected<ZScanner>& zscanner();

}  // namespace korvath::zonefile
