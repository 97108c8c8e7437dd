// User information in URLs (the "user:password@" before a host), kept out of every message.
#pragma once

#include <string>
#include <string_view>

namespace korvath::api {

// The text that stands for masked user information.
inline constexpr std::string_view kMaskedUserInfo = "xxxxx";

// `text` with the user information of every URL in it masked: whatever stands between "://" and
// the last "@" before the end of the authority becomes "xxxxx". The authority ends at the first
// "/", white space or quote after "://": a password may hold "?" or "#", and a URL with one
// does not parse, so those do not end it. Applied to every message that leaves the transport,
// libcurl's own texts included.
std::string maskUserInfo(std::string_view text);

// `url`, a text given as a URL (an endpoint, a redirect target), with everything before its last
// "@" masked, the scheme and its "://" excepted. Made for texts that may not parse: with no
// scheme ("user:pw@host:1") or a password holding "/", "?", "#" or blanks, the whole front is
// still hidden.
std::string maskURL(std::string_view url);

}  // namespace korvath::api
