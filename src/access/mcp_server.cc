/*
 * Turns one received line of JSON into at most one reply line. handle() decodes the text, drops
 * what gets no answer and then branches on the method name: the handshake goes to initialize(),
 * tool calls go to PendroTools, and an unknown name ends in an error reply. success() and
 * failure() build the two kinds of reply, and encoded() turns them into text. The client name
 * stored by initialize() is passed along with later tool calls.
 */
#include "access/mcp_server.h"

#include <algorithm>

namespace pendro {

namespace {

constexpr const char* kInstructions =
    "Nur lesender Zugriff auf die Dokumente des Nutzers in Pendro. Erst suchen oder auflisten, "
    "dann "
    "einzelne Dokumente mit get_document holen.";

JSONValue success(const JSONValue& id, JSONValue result) {
  return JSONValue::object({{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}});
}

JSONValue failure(const JSONValue& id, int code, std::string message) {
  return JSONValue::object(
      {{"error", JSONValue::object({{"code", code}, {"message", std::move(message)}})},
       {"id", id},
       {"jsonrpc", "2.0"}});
}

std::optional<std::string> encoded(const JSONValue& reply) {
  return reply.encode({.sortKeys = true, .escapeSlash = false});
}

// A missing key and a value of another type both give null, so callers need not tell them apart.
// The pointer refers into `o` and lives no longer than it does.
const JSONValue::Object* objectMember(const JSONValue::Object& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : it->second.objectValue();
}

std::optional<std::string> stringMember(const JSONValue::Object& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() ? std::nullopt : it->second.stringValue();
}

}  // namespace

const std::vector<std::string>& MCPServer::supportedVersions() {
  static const std::vector<std::string> versions = {"2025-06-18", "2025-03-26", "2024-11-05"};
  return versions;
}

MCPServer::MCPServer(PendroTools tools, std::string version)
    : tools_(std::move(tools)), version_(std::move(version)) {}

std::string MCPServer::client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

std::optional<std::string> MCPServer::handle(std::string_view line) {
  // Held for the whole request, tool call included, so client() waits until a running call is
  // done. Code reached from here must not call client(), since std::mutex is not recursive.
  std::lock_guard lock(mutex_);
  if (line.empty()) return std::nullopt;
  std::optional<JSONValue> request = JSONValue::decode(line);
  const JSONValue::Object* object = request ? request->objectValue() : nullptr;
  if (!object) return encoded(failure(JSONValue::null(), -32700, "Parse error"));

  // Presence decides, not the value: a request with "id":null still gets a reply.
  auto idIt = object->find("id");
  if (idIt == object->end()) return std::nullopt;  // a notification
  const JSONValue& id = idIt->second;
  std::optional<std::string> method = stringMember(*object, "method");
  if (!method) return std::nullopt;
  // Stands in for params or arguments that are absent or not an object. With "params":"x", a
  // tools/call therefore finds no name and is answered with -32602.
  static const JSONValue::Object kEmpty;
  const JSONValue::Object* paramsPtr = objectMember(*object, "params");
  const JSONValue::Object& params = paramsPtr ? *paramsPtr : kEmpty;

  if (*method == "initialize") return encoded(success(id, initialize(params)));
  if (*method == "ping") return encoded(success(id, JSONValue(JSONValue::Object{})));
  if (*method == "tools/list") {
    const auto& defs = PendroTools::definitions();
    return encoded(
        success(id, JSONValue::object({{"tools", JSONValue::Array(defs.begin(), defs.end())}})));
  }
  if (*method == "tools/call") {
    std::optional<std::string> name = stringMember(params, "name");
    if (!name) return encoded(failure(id, -32602, "name fehlt"));
    const JSONValue::Object* arguments = objectMember(params, "arguments");
    // A tool that fails still produces a JSON-RPC result, with isError set. The error reply is for
    // faults in the request itself.
    PendroTools::Result r = tools_.call(*name, arguments ? *arguments : kEmpty, client_);
    JSONValue content = JSONValue::array({JSONValue::object({{"text", r.text}, {"type", "text"}})});
    return encoded(success(id, JSONValue::object({{"content", content}, {"isError", r.isError}})));
  }
  return encoded(failure(id, -32601, "Method not found: " + *method));
}

JSONValue MCPServer::initialize(const JSONValue::Object& params) {
  if (const JSONValue::Object* info = objectMember(params, "clientInfo")) {
    // Without a string name the earlier client name stays. A version that is not a string is left
    // out, so "Other" with version 3 is stored as "Other".
    if (std::optional<std::string> name = stringMember(*info, "name")) {
      client_ = *name;
      if (std::optional<std::string> v = stringMember(*info, "version")) client_ += " " + *v;
    }
  }
  const auto& supported = supportedVersions();
  std::string requested = stringMember(params, "protocolVersion").value_or(supported.front());
  // An unknown version is answered with the first supported one, not with an error.
  std::string chosen = std::find(supported.begin(), supported.end(), requested) != supported.end()
                           ? requested
                           : supported.front();
  return JSONValue::object({
      {"capabilities", JSONValue::object({{"tools", JSONValue::object({{"listChanged", false}})}})},
      {"instructions", kInstructions},
      {"protocolVersion", chosen},
      {"serverInfo",
       JSONValue::object({{"name", "pendro"}, {"title", "Pendro"}, {"version", version_}})},
  });
}

}  // namespace pendro
