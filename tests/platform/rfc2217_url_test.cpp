// rfc2217:// URLs, parsed without a socket: only well-formed ones pass.
#include <gtest/gtest.h>

#include "platform/rfc2217_url.h"

namespace {

TEST(Rfc2217Url, OnlyWellFormedUrlsParse) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:2217", true, "127.0.0.1", 2217},
      {"rfc2217://localhost:7000", true, "localhost", 7000},
      {"RFC2217://term-srv1.example:1", true, "term-srv1.example", 1},
      {"rfc2217://[::1]:65535", true, "::1", 65535},
      {"rfc2217://[fe80::1%lo]:7000", true, "fe80::1%lo", 7000},
      {"rfc2217://[FE80::1%25eth0.2]:7000", true, "FE80::1%eth0.2", 7000},
      {"rfc2217://[fe80::1%]:7000", false, "", 0},
      {"rfc2217://[fe80::1%25]:7000", false, "", 0},
      {"rfc2217://[fe80::1%lo%]:7000", false, "", 0},
      {"rfc2217://[fe80::1%l o]:7000", false, "", 0},
      {"rfc2217://[fe80::1%2]:7000", true, "fe80::1%2", 7000},
      {"rfc2217://[fe80::1%2525]:7000", true, "fe80::1%25", 7000},
      {"rfc2217://[%lo]:7000", false, "", 0},
      {"", false, "", 0},
      {"rfc2217://", false, "", 0},
      {"rfc2217://host", false, "", 0},
      {"rfc2217://host:", false, "", 0},
      {"rfc2217://:2217", false, "", 0},
      {"rfc2217://host:0", false, "", 0},
      {"rfc2217://host:65536", false, "", 0},
      {"rfc2217://host:123456", false, "", 0},
      {"rfc2217://host:22a", false, "", 0},
      {"rfc2217://host:+80", false, "", 0},
      {"rfc2217://host:2217/", false, "", 0},
      {"rfc2217://host:2217?logging=debug", false, "", 0},
      {"rfc2217://user@host:1", false, "", 0},
      {"rfc2217://ho st:1", false, "", 0},
      {"rfc2217:// host:1", false, "", 0},
      {"rfc2217://-host:1", false, "", 0},
      {"rfc2217://host..example:1", false, "", 0},
      {"rfc2217://256.1.1.1:1", false, "", 0},
      {"rfc2217://1.2.3:1", false, "", 0},
      {"rfc2217://[::1:1", false, "", 0},
      {"rfc2217://[zz]:1", false, "", 0},
      {"rfc2217://[::1]1", false, "", 0},
      {"rfc2217://::1:1", false, "", 0},
      {"tcp://host:1", false, "", 0},
      {"rfc2217:/host:1", false, "", 0},
  };
  for (const Case& c : cases) {
    platform::Rfc2217Endpoint e;
    ASSERT_EQ(platform::ParseRfc2217Url(c.url, e), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(e.host, c.host) << c.url;
    EXPECT_EQ(e.port, c.port) << c.url;
  }
}

TEST(Rfc2217Url, TheSchemeIsFoundInAnyLetterCase) {
  const std::pair<const char*, bool> cases[] = {
      {"rfc2217://h:1", true}, {"Rfc2217://", true},     {"RFC2217://x", true},
      {"rfc2217:/", false},    {"rfc2218://h:1", false}, {"", false},
  };
  for (const auto& [url, has] : cases) EXPECT_EQ(platform::HasRfc2217Scheme(url), has) << url;
}

}  // namespace
