// Shared libraries loaded at run time, so that a program pays for one only once it needs it.
#pragma once

#include <string>

#include "base/result.h"

namespace korvath {

// A library opened with dlopen, and the functions resolved from it. It is never closed: what was
// resolved from it may be in use anywhere in the process until it ends.
class SharedLibrary {
 public:
  // Opens `soname` and binds all its symbols at once, keeping them out of the global scope. Fails
  // with dlerror()'s text, or "<soname> not found" where it has none.
  static korvath::Expected<SharedLibrary> open(const char* soname);

  // Sets `fn` to the function `name`, or adds the name to missing().
  template <class F>
  void resolve(const char* name, F& fn) {
    if (void* sym = symbol(name); sym != nullptr) {
      fn = reinterpret_cast<F>(sym);
      return;
    }
    if (!missing_.empty()) missing_ += ", ";
    missing_ += name;
  }

  // The names that resolve() did not find, separated by ", "; empty when it found every one.
  const std::string& missing() const { return missing_; }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* symbol(const char* name) const;

  void* handle_;
  std::string missing_;
};

}  // namespace korvath
