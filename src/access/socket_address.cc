/*
 * Forms the path and address of the MCP socket and opens client connections to it; the caller owns
 * the returned descriptor and closes it.
 */
#include "access/socket_address.h"

#include <unistd.h>

#include <cstring>

namespace pendro::SocketBridge {

std::string socketPath(const AIAccess& access) {
  return (access.directory() / "mcp.sock").string();
}

sockaddr_un address(const std::string& path) {
  sockaddr_un addr;
  // The zeros also terminate the path: at most 103 bytes are copied, fewer than sun_path holds.
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), std::min(path.size(), kMaxPathBytes));
  return addr;
}

std::optional<int> connect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un addr = address(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

}  // namespace pendro::SocketBridge
