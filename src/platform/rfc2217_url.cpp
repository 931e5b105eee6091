#include "platform/rfc2217_url.h"

#include "platform/net.h"

namespace platform {

namespace {

constexpr char kRfc2217Scheme[] = "rfc2217://";
constexpr std::size_t kRfc2217SchemeSize = sizeof kRfc2217Scheme - 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ValidDnsName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  while (start <= host.size()) {
    std::size_t end = host.find('.', start);
    if (end == std::string::npos) end = host.size();
    const std::size_t length = end - start;
    if (length == 0 || length > 63) return false;
    if (host[start] == '-' || host[end - 1] == '-') return false;
    for (std::size_t i = start; i < end; ++i) {
      if (!IsAlnum(host[i]) && host[i] != '-') return false;
    }
    start = end + 1;
  }
  return true;
}

// An IPv6 literal as between the brackets, with an optional zone id after
// "%" or its URL-encoded form "%25"; `host` becomes what getaddrinfo takes.
// The zone names an interface (letters, digits and "-._~"); whether it
// exists is for getaddrinfo to say.
bool ParseIpv6Host(const std::string& literal, std::string& host) {
  const std::size_t percent = literal.find('%');
  const std::string address = literal.substr(0, percent);
  if (address.empty() || !net::IsAddressLiteral(address, true)) return false;
  host = address;
  if (percent == std::string::npos) return true;
  std::string zone = literal.substr(percent + 1);
  if (zone.rfind("25", 0) == 0) zone.erase(0, 2);  // "%25" is always the encoded "%"
  if (zone.empty()) return false;
  for (const char c : zone) {
    if (!IsAlnum(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
  }
  host += '%' + zone;
  return true;
}

}  // namespace

bool HasRfc2217Scheme(const std::string& url) {
  if (url.size() < kRfc2217SchemeSize) return false;
  for (std::size_t i = 0; i < kRfc2217SchemeSize; ++i) {
    const char c = url[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kRfc2217Scheme[i]) return false;
  }
  return true;
}

bool ParseRfc2217Url(const std::string& url, Rfc2217Endpoint& endpoint) {
  if (url.size() <= kRfc2217SchemeSize || !HasRfc2217Scheme(url)) return false;
  const std::string rest = url.substr(kRfc2217SchemeSize);
  std::string host;
  std::size_t colon;
  if (rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return false;
    }
    if (!ParseIpv6Host(rest.substr(1, close - 1), host)) return false;
    colon = close + 1;
  } else {
    colon = rest.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = rest.substr(0, colon);
    if (host.find_first_not_of("0123456789.") == std::string::npos) {
      if (!net::IsAddressLiteral(host, false)) return false;
    } else if (!ValidDnsName(host)) {
      return false;
    }
  }
  const std::string port = rest.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  endpoint.host = host;
  endpoint.port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace platform
