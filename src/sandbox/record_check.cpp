/*
 * Checks a record's TTL first and then, for A and AAAA in either case, its value; other types have
 * only their TTL checked.
 */
#include "sandbox/record_check.h"

#include <arpa/inet.h>

#include "text/utf8.h"

namespace korvath::sandbox {

namespace {

bool address(int family, const std::string& value) {
  // inet_pton writes 4 bytes for IPv4 and 16 for IPv6, so the buffer fits both.
  unsigned char buf[16];
  return inet_pton(family, value.c_str(), buf) == 1;
}

}  // namespace

std::optional<std::string> refusal(const api::Record& r) {
  if (r.TTL < 0 || r.TTL > 2147483647) return "TTL must be from 0 to 2147483647";
  if (text::equalFold(r.Type, "A") && !address(AF_INET, r.Value)) {
    return "A record needs an IPv4 address";
  }
  if (text::equalFold(r.Type, "AAAA") && !address(AF_INET6, r.Value)) {
    return "AAAA record needs an IPv6 address";
  }
  return std::nullopt;
}

}  // namespace korvath::sandbox
