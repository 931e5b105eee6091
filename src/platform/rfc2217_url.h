// Where an rfc2217:// URL points: parsed strictly, with no socket, so that
// a device path can be checked before anything connects.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// Where an rfc2217:// URL points.
struct Rfc2217Endpoint {
  /// As written, without the brackets of an IPv6 literal; a zone id as
  /// getaddrinfo takes it ("fe80::1%lo").
  std::string host;
  std::uint16_t port = 0;
};

/// True when `url` begins with "rfc2217://" in any letter case, as URL
/// schemes do; the rest may still be malformed.
bool HasRfc2217Scheme(const std::string& url);

/// Parses "rfc2217://HOST:PORT" strictly: HOST is a dotted IPv4 address, a
/// bracketed IPv6 address (with a zone id, "%lo" or the URL form "%25lo", if
/// wanted) or a DNS name; PORT is 1..65535 in decimal. No user, path, query
/// or blanks. False when the URL is malformed.
bool ParseRfc2217Url(const std::string& url, Rfc2217Endpoint& endpoint);

}  // namespace platform
