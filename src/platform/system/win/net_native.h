// The socket headers and the native socket type of Windows, for the socket
// files of the platform (the build puts this folder on their path).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform::net::detail {
using Native = SOCKET;
}  // namespace platform::net::detail
