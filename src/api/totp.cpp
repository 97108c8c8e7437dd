/*
 * Turns a two-factor secret into login codes. A caller first decodes the base32 text to a raw key;
 * totpCode then maps a time to a step counter and leaves the rest to hotpCode, which takes an HMAC
 * of the counter and cuts the digits from it. The HMAC comes from a libcrypto opened at the first
 * code, and the outcome of that load, good or bad, is shared by all later codes. Failures come
 * back as values of Expected.
 */
#include "api/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

#include "base/shared_library.h"

namespace korvath::api {
namespace {

// The two libcrypto functions a code needs, resolved once. The program does not link libcrypto:
// only accounts with a two-factor secret pay for loading it.
struct Crypto {
  // decltype takes the exact signatures from the OpenSSL headers without referring to the
  // functions, so nothing needs linking.
  decltype(&::EVP_sha1) sha1 = nullptr;
  decltype(&::HMAC) hmac = nullptr;
};

korvath::Expected<Crypto> loadCrypto() {
  std::string why;
  // The second name is tried only when the first cannot be opened; a library that opens but lacks
  // a function ends the search.
  for (const char* soname : {"libcrypto.so.3", "libcrypto.so.1.1"}) {
    auto lib = SharedLibrary::open(soname);
    if (!lib) {
      // When neither opens, the error tells why the first one failed.
      if (why.empty()) why = lib.error().text();
      continue;
    }
    Crypto c;
    lib->resolve("EVP_sha1", c.sha1);
    lib->resolve("HMAC", c.hmac);
    if (!lib->missing().empty()) {
      return korvath::Error(std::string("cannot load libcrypto: ") + soname + " lacks " +
                            lib->missing());
    }
    return c;
  }
  return korvath::Error("cannot load libcrypto: " + why);
}

// Loaded on first use, once per process, and kept until the process ends.
const korvath::Expected<Crypto>& crypto() {
  // Initialised once even when threads race here; a failed load is kept too and not tried again.
  static const korvath::Expected<Crypto> loaded = loadCrypto();
  return loaded;
}

// The value of a base32 digit, or -1.
int base32Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

}  // namespace

korvath::Expected<std::string> decodeBase32(std::string_view secret) {
  while (!secret.empty() && (secret.back() == '=' || secret.back() == ' ')) secret.remove_suffix(1);
  std::string key;
  // Holds the digits read so far, of which only the low `held` bits still count; older ones shift
  // out at the top. For "MZ", 12 and 25 give 01100 11001: the byte 01100110 ("f") goes out and two
  // bits stay.
  uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < secret.size(); ++i) {
    const char c = secret[i];
    if (c == ' ') continue;
    const int d = base32Digit(c);
    if (d < 0) {
      // Counted from 1 in the text as given, spaces included, so the user can find the character.
      return korvath::Error("not base32: the character at position " + std::to_string(i + 1) +
                            " is not a letter or a digit from 2 to 7");
    }
    bits = (bits << 5) | static_cast<uint32_t>(d);
    held += 5;
    if (held >= 8) {
      held -= 8;
      key.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  // Bits left over at the end are dropped, as authenticator apps do.
  if (key.empty()) return korvath::Error("the secret is empty");
  return key;
}

korvath::Expected<std::string> hotpCode(std::string_view key, uint64_t counter, int digits) {
  // Nine is the limit because 10^9 still fits the 32-bit modulus below and 10^10 does not.
  if (digits < 1 || digits > 9) return korvath::Error("a code has 1 to 9 digits");
  const auto& loaded = crypto();
  if (!loaded) return loaded.error();
  std::array<unsigned char, 8> message{};
  // Fills from the last byte back, which puts the counter in big-endian order on any machine.
  for (int i = 7; i >= 0; --i, counter >>= 8) {
    message[static_cast<size_t>(i)] = static_cast<unsigned char>(counter & 0xFF);
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int macLen = 0;
  if (loaded->hmac(loaded->sha1(), key.data(), static_cast<int>(key.size()), message.data(),
                   message.size(), mac.data(), &macLen) == nullptr ||
      macLen != 20) {
    return korvath::Error("libcrypto failed to compute an HMAC-SHA-1");
  }
  // Dynamic truncation: 31 bits from the offset that the last nibble names.
  const unsigned offset = mac[19] & 0x0F;
  const uint32_t value = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                         (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                         (static_cast<uint32_t>(mac[offset + 2]) << 8) |
                         static_cast<uint32_t>(mac[offset + 3]);
  uint32_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;
  std::string code = std::to_string(value % modulus);
  // The remainder is below the modulus and never has more than `digits` digits, so the subtraction
  // cannot wrap; 7081804 at eight digits becomes "07081804".
  code.insert(0, static_cast<size_t>(digits) - code.size(), '0');
  return code;
}

uint64_t totpCounter(std::chrono::system_clock::time_point at) {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch());
  // A time before 1970 counts as step 0, since a negative count would turn into a huge unsigned
  // one. Second 59 is in step 1.
  return since.count() < 0 ? 0 : static_cast<uint64_t>(since / kTotpStep);
}

korvath::Expected<std::string> totpCode(std::string_view key,
                                        std::chrono::system_clock::time_point at) {
  return hotpCode(key, totpCounter(at));
}

}  // namespace korvath::api
