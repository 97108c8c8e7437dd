// Feeds arbitrary bytes to both readers of the wire format. Whatever decodes must survive a trip
// through the writer unchanged: the two directions share one mapping and must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/wire.h"

namespace {

template <class T, class Encode, class Decode>
void roundTrip(const korvath::Expected<T>& decoded, Encode encode, Decode decode) {
  if (!decoded.ok()) return;
  auto xml = encode(*decoded);
  if (!xml.ok()) std::abort();
  auto again = decode(*xml);
  if (!again.ok() || !(*again == *decoded)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  using namespace korvath::api;
  roundTrip(decodeResponse(body), encodeResponse, decodeResponse);
  roundTrip(decodeRequest(body), encodeRequest, decodeRequest);
  return 0;
}
