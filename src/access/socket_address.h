// Where the host application's MCP socket lies and how a client reaches it.
// Both sides form the address the same way: the first 103 bytes of the
// path, the rest of the address zero-filled, so an over-long path is cut
// identically on both ends.
#ifndef PENDRO_ACCESS_SOCKET_ADDRESS_H_
#define PENDRO_ACCESS_SOCKET_ADDRESS_H_

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string>

#include "library/ai_access.h"

namespace pendro::SocketBridge {

inline constexpr size_t kMaxPathBytes = 103;

// access.directory + "mcp.sock"
std::string socketPath(const AIAccess& access);
// The AF_UNIX address of `path`, cut to 103 bytes.
sockaddr_un address(const std::string& path);
// A connected stream socket, or none when nobody listens (no time-out).
std::optional<int> connect(const std::string& path);

}  // namespace pendro::SocketBridge

#endif  // PENDRO_ACCESS_SOCKET_ADDRESS_H_
