// The bridge between pendro-cli and a running host application: the host
// listens on the Unix socket mcp.sock in the AI-access directory and answers
// every line with its own MCP server; `pendro-cli mcp` connects and relays
// its standard input and output. Lines are UTF-8 JSON-RPC messages ended by
// one line feed, in both directions.
#ifndef PENDRO_ACCESS_SOCKET_BRIDGE_H_
#define PENDRO_ACCESS_SOCKET_BRIDGE_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "access/mcp_server.h"
#include "access/socket_address.h"

namespace pendro::SocketBridge {

// The line with `label` put before the client name when it is an
// initialize request ("label · name"); every other line unchanged. Bytes of
// the label that are not UTF-8 become U+FFFD.
std::string labelled(std::string_view line, const std::optional<std::string>& label);

// The listening side, run inside the host application: one accept thread,
// one thread and one MCP server per connection. Only connections of the
// same user are served; the socket file is private to that user.
class Host {
 public:
  using ServerFactory = std::function<std::unique_ptr<MCPServer>()>;

  Host(std::string path, ServerFactory makeServer);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Creates the directory, replaces a stale socket file, binds, listens
  // and starts accepting. Throws std::system_error on failure.
  void start();
  // The same for a host that must be the only one on its socket: first
  // takes the lock file path + ".lock" (held until stop()), and leaves
  // everything alone and returns false when another host holds it or
  // another process answers on the socket. stop() then also removes the
  // socket file. Throws std::system_error as start() does.
  bool startExclusive();
  // Stops accepting and waits for the accept thread (connections already
  // being served run to their end).
  void stop();
  // Ends every connection being served (a request being answered is
  // answered first) and waits until their threads are done. Call after
  // stop(), so that no new connection follows.
  void closeConnections();

  const std::string& path() const { return path_; }
  int listener() const { return listener_; }

 private:
  void acceptLoop();

  std::string path_;
  ServerFactory makeServer_;
  int listener_ = -1;
  int lockFile_ = -1;  // held while started exclusively
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  // The open connections, shared with their threads, which may outlive
  // the host.
  struct Connections;
  std::shared_ptr<Connections> connections_;
};

// Serves one connection until the peer closes its sending side; lines that
// are not UTF-8 are read with replacement characters. Returns when done and
// closes the socket.
void serve(int socket, MCPServer& server);

// Command-line side: relays standard input (labelled) to `socket` and the
// socket to standard output, then ends the process with status 0 when the
// host closes the connection, or 2 seconds after the end of standard input.
[[noreturn]] void forward(int socket, const std::optional<std::string>& label);

}  // namespace pendro::SocketBridge

#endif  // PENDRO_ACCESS_SOCKET_BRIDGE_H_
