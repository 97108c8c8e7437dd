/*
 * Binds five functions of libzscanner by name at run time and hands them out as one table; a
 * library that does not open, or lacks one of them, gives an error instead.
 */
#include "zonefile/zscanner.h"

#include <string>

#include "base/shared_library.h"

namespace korvath::zonefile {

namespace {

constexpr const char* kLibrary = "libzscanner.so.4";

korvath::Expected<ZScanner> load() {
  auto lib = SharedLibrary::open(kLibrary);
  if (!lib) return korvath::Error::wrap("cannot load libzscanner", std::move(lib).error());
  ZScanner z{};
  lib->resolve("zs_init", z.init);
  lib->resolve("zs_deinit", z.deinit);
  lib->resolve("zs_set_input_string", z.set_input_string);
  lib->resolve("zs_parse_record", z.parse_record);
  lib->resolve("zs_strerror", z.strerror);
  if (!lib->missing().empty()) {
    return korvath::Error(std::string("cannot load libzscanner: ") + kLibrary + " lacks " +
                          lib->missing());
  }
  return z;
}

}  // namespace

const korvath::Expected<ZScanner>& zscanner() {
  // load() runs once, even with several threads calling; a failure is kept as well and not
  // retried.
  static const korvath::Expected<ZScanner> loaded = load();
  return loaded;
}

}  // namespace korvath::zonefile
