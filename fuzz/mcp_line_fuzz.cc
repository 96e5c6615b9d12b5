// The MCP server's handling of the lines an AI program sends: every line
// gets no reply or one well-formed JSON-RPC reply with the request's id
// (null for a line that is no JSON object), whatever the line and whatever
// came before it on the same connection.
#include "fuzz/fuzz_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<pendro::MCPServer> server = pendro::fuzz::makeServer();
  for (const std::string& line : pendro::fuzz::split(pendro::fuzz::bytes(data, size), '\n')) {
    std::optional<std::string> reply = server->handle(line);
    if (!reply) continue;
    PENDRO_FUZZ_CHECK(reply->find('\n') == std::string::npos);
    std::optional<pendro::JSONValue> request = pendro::JSONValue::decode(line);
    const pendro::JSONValue id = request && request->objectValue() && (*request)["id"]
                                     ? *(*request)["id"]
                                     : pendro::JSONValue::null();
    PENDRO_FUZZ_CHECK(pendro::fuzz::isReplyTo(*reply, id));
  }
  return 0;
}
