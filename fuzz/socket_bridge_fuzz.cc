// The socket bridge between pendro-cli and the host: the command line's
// labelling of the lines it relays keeps every line that is JSON as JSON,
// and the host's framing of what a connection sends (any bytes, in lines
// or not, ended by the peer's end of sending) answers with complete lines,
// each a JSON-RPC reply. The first line of the input is the label, the
// rest what the connection sends.
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "access/socket_bridge.h"
#include "fuzz/fuzz_server.h"

namespace {

// What the host answers on a connection that sends `sent`.
std::string served(std::string_view sent) {
  int pair[2];
  PENDRO_FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
  std::unique_ptr<pendro::MCPServer> server = pendro::fuzz::makeServer();
  std::thread host([&] { pendro::SocketBridge::serve(pair[0], *server); });
  std::thread sender([&] {
    for (size_t done = 0; done < sent.size();) {
      ssize_t n = ::write(pair[1], sent.data() + done, sent.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
  });
  std::string received;
  char chunk[65536];
  for (ssize_t n; (n = ::read(pair[1], chunk, sizeof chunk)) > 0;)
    received.append(chunk, static_cast<size_t>(n));
  sender.join();
  host.join();
  ::close(pair[1]);
  return received;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = pendro::fuzz::bytes(data, size);
  const size_t end = input.find('\n');
  const std::string label(input.substr(0, end));
  const std::string_view sent = end == std::string_view::npos ? "" : input.substr(end + 1);

  for (const std::string& line : pendro::fuzz::split(sent, '\n')) {
    const std::string relayed = pendro::SocketBridge::labelled(line, label);
    if (pendro::JSONValue::decode(line)) PENDRO_FUZZ_CHECK(pendro::JSONValue::decode(relayed));
  }

  const std::string received = served(sent);
  PENDRO_FUZZ_CHECK(received.empty() || received.back() == '\n');
  for (const std::string& reply : pendro::fuzz::split(received, '\n')) {
    if (reply.empty()) continue;
    std::optional<pendro::JSONValue> value = pendro::JSONValue::decode(reply);
    PENDRO_FUZZ_CHECK(value && (*value)["jsonrpc"] == pendro::JSONValue("2.0"));
  }
  return 0;
}
