// The socket headers and the native socket type of POSIX systems, for the
// socket files of the platform (the build puts this folder on their path).
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace platform::net::detail {
using Native = int;
}  // namespace platform::net::detail
