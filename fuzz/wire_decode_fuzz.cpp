// Feeds arbitrary bytes to both readers of the wire format. Whatever decodes must survive a trip
// through the writer unchanged: the two directions share one mapping and must agree. An answer
// read piece by piece, cut at boundaries drawn from the input's first byte, must come out exactly
// as the whole body does, and fail where the whole body fails.
#include <algorithm>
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

// `body` in pieces of 1 to 64 bytes, their sizes drawn from a small generator seeded by `seed`.
korvath::Expected<korvath::api::Response> inPieces(std::string_view body, uint8_t seed) {
  korvath::api::ResponseDecoder decoder;
  uint32_t x = seed + 1u;
  while (!body.empty()) {
    x = x * 1103515245u + 12345u;
    const size_t n = 1 + (x >> 16) % 64;
    decoder.feed(body.substr(0, n));
    body.remove_prefix(std::min(n, body.size()));
  }
  return decoder.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvath::api;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto whole = decodeResponse(body);
  roundTrip(whole, encodeResponse, decodeResponse);
  roundTrip(decodeRequest(body), encodeRequest, decodeRequest);

  if (size > 0) {
    const auto split = inPieces(body.substr(1), data[0]);
    const auto rest = decodeResponse(body.substr(1));
    // Both fail or both give the same answer. The wording of a failure may still depend on
    // where expat's error position falls within a token, which the cuts can move.
    if (split.ok() != rest.ok()) std::abort();
    if (split.ok() && !(*split == *rest)) std::abort();
  }
  return 0;
}
