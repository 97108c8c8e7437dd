#include "api/userinfo.h"

#include <algorithm>

namespace korvath::api {
namespace {

bool endsAuthority(char c) {
  return c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' ||
         c == '`' || c == '<' || c == '>';
}

}  // namespace

std::string maskUserInfo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t scheme = text.find("://"); scheme != std::string_view::npos;
       scheme = text.find("://", from)) {
    const size_t authority = scheme + 3;
    const auto stop = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(authority),
                                   text.end(), endsAuthority);
    const size_t end = static_cast<size_t>(stop - text.begin());
    const size_t at = text.substr(authority, end - authority).rfind('@');
    out.append(text.substr(from, authority - from));
    if (at != std::string_view::npos) {
      out.append(kMaskedUserInfo);
      from = authority + at;
    } else {
      from = authority;
    }
  }
  out.append(text.substr(from));
  return out;
}

std::string maskURL(std::string_view url) {
  const size_t at = url.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const size_t scheme = url.find("://");
  const size_t start = scheme != std::string_view::npos && scheme < at ? scheme + 3 : 0;
  std::string out(url.substr(0, start));
  out.append(kMaskedUserInfo).append(url.substr(at));
  return out;
}

}  // namespace korvath::api
