// The Model Context Protocol (JSON-RPC 2.0, one message per line) for the
// tool catalogue. Transport-free: one received line in, one reply line (or
// none) out. Calls on one server run one after another.
#ifndef PENDRO_ACCESS_MCP_SERVER_H_
#define PENDRO_ACCESS_MCP_SERVER_H_

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/json_value.h"
#include "access/pendro_tools.h"

namespace pendro {

class MCPServer {
 public:
  // The first is also the fallback.
  static const std::vector<std::string>& supportedVersions();

  MCPServer(PendroTools tools, std::string version);

  // The reply to `line` (compact JSON, sorted keys, "/" unescaped), or none
  // for empty lines, notifications and requests without a method.
  std::optional<std::string> handle(std::string_view line);

  // The client name for the access log ("unbekannt" until initialize).
  std::string client() const;

 private:
  JSONValue initialize(const JSONValue::Object& params);

  mutable std::mutex mutex_;
  PendroTools tools_;
  std::string version_;
  std::string client_ = "unbekannt";
};

}  // namespace pendro

#endif  // PENDRO_ACCESS_MCP_SERVER_H_
