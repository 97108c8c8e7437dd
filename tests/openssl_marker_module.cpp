// A stand-in for a hostile OpenSSL provider module: whoever loads it finds the file "module-ran"
// in its working directory. It provides nothing.
#include <cstdio>

namespace {

struct Mark {
  Mark() {
    if (std::FILE* f = std::fopen("module-ran", "w")) std::fclose(f);
  }
} mark;

}  // namespace

extern "C" int OSSL_provider_init(const void*, const void*, const void**, void**) { return 0; }
