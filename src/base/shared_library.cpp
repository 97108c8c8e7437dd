/*
 * Loads libraries and looks up symbols through the dynamic loader, reporting a failed load as an
 * Error value.
 */
#include "base/shared_library.h"

#include <dlfcn.h>

namespace korvath {

korvath::Expected<SharedLibrary> SharedLibrary::open(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror() clears its message once read, so it is called once.
    const char* why = dlerror();
    return korvath::Error(why != nullptr ? std::string(why) : std::string(soname) + " not found");
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace korvath
