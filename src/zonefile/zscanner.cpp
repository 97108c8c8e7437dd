#include "zonefile/zscanner.h"

#include <dlfcn.h>

#include <string>

namespace korvath::zonefile {

namespace {

constexpr const char* kLibrary = "libzscanner.so.4";

template <class F>
void resolve(void* lib, const char* name, F& fn, std::string& missing) {
  if (void* sym = dlsym(lib, name); sym != nullptr) {
    fn = reinterpret_cast<F>(sym);
    return;
  }
  if (!missing.empty()) missing += ", ";
  missing += name;
}

korvath::Expected<ZScanner> load() {
  void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    return korvath::Error(std::string("cannot load libzscanner: ") +
                          (why != nullptr ? why : "libzscanner.so.4 not found"));
  }
  ZScanner z{};
  std::string missing;
  resolve(lib, "zs_init", z.init, missing);
  resolve(lib, "zs_deinit", z.deinit, missing);
  resolve(lib, "zs_set_input_string", z.set_input_string, missing);
  resolve(lib, "zs_parse_record", z.parse_record, missing);
  resolve(lib, "zs_strerror", z.strerror, missing);
  if (!missing.empty()) {
    return korvath::Error(std::string("cannot load libzscanner: ") + kLibrary + " lacks " +
                          missing);
  }
  return z;
}

}  // namespace

const korvath::Expected<ZScanner>& zscanner() {
  static const korvath::Expected<ZScanner> loaded = load();
  return loaded;
}

}  // namespace korvath::zonefile
