#include <iostream>
#include <memory>

#include "access/mcp_server.h"
#include "access/pendro_tools.h"
#include "access/socket_bridge.h"
#include "cli/cli.h"

namespace pendro::cli {

namespace {

// Ends a command with an argument error.
struct ArgumentError {
  std::string message;
};

// The option `key` as a JSON number, when given; a value that is no
// decimal 64-bit integer is an argument error.
std::optional<JSONValue> number(const Invocation& inv, const std::string& key) {
  auto it = inv.options.find(key);
  if (it == inv.options.end()) return std::nullopt;
  std::optional<int64_t> n = JSONValue(it->second).intValue();
  if (!n) throw ArgumentError{"--" + key + " erwartet eine Zahl\n"};
  return JSONValue(static_cast<double>(*n));
}

PendroTools makeTools(const Invocation& inv) {
  auto library = std::make_shared<DocumentLibrary>(inv.root, inv.isUbiquitous);
  library->useCatalogueCache(inv.cacheFolder);
  return PendroTools(std::move(library), inv.access);
}

int run(const Invocation& inv, Streams io, const std::string& tool,
        const JSONValue::Object& arguments) {
  PendroTools::Result r = makeTools(inv).call(tool, arguments, "cli");
  (r.isError ? io.err : io.out) << r.text << "\n";
  io.out.flush();
  return r.isError ? 1 : 0;
}

int mcpSession(const Invocation& inv, Streams io) {
  const std::optional<std::string> label =
      inv.options.count("as") ? std::optional(inv.options.at("as")) : std::nullopt;
  if (!inv.libraryGiven && !inv.accessDirectoryGiven) {
    if (std::optional<int> socket = SocketBridge::connect(SocketBridge::socketPath(inv.access))) {
      io.out.flush();
      SocketBridge::forward(*socket, label);
    }
  }
  MCPServer server(makeTools(inv), kVersion);
  std::string line;
  while (std::getline(io.in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::optional<std::string> reply = server.handle(SocketBridge::labelled(line, label))) {
      io.out << *reply << "\n";
      io.out.flush();
      if (!io.out) return 0;  // nobody reads the replies any more
    }
  }
  return 0;
}

int oneShot(const Invocation& inv, Streams io) {
  const std::string& command = inv.command;
  const auto& words = inv.commandArguments;
  JSONValue::Object args;
  if (command == "search") {
    if (words.empty()) throw ArgumentError{"pendro-cli search <w\u00f6rter>\n"};
    std::string query;
    for (size_t i = 0; i < words.size(); ++i) query += (i ? " " : "") + words[i];
    args["query"] = query;
    if (auto limit = number(inv, "limit")) args["limit"] = *limit;
    return run(inv, io, "search_documents", args);
  }
  if (command == "list") {
    if (auto it = inv.options.find("category"); it != inv.options.end())
      args["category"] = it->second;
    if (auto year = number(inv, "year")) args["year"] = *year;
    if (auto limit = number(inv, "limit")) args["limit"] = *limit;
    return run(inv, io, "list_documents", args);
  }
  if (command == "get" || command == "file") {
    if (words.empty()) throw ArgumentError{"pendro-cli " + command + " <id>\n"};
    args["id"] = words.front();
    return run(inv, io, command == "get" ? "get_document" : "document_file", args);
  }
  // deadlines
  if (auto days = number(inv, "days")) args["days"] = *days;
  return run(inv, io, "upcoming_deadlines", args);
}

}  // namespace

std::optional<int> runToolCommand(const Invocation& inv, Streams io) {
  const std::string& c = inv.command;
  try {
    if (c == "mcp") return mcpSession(inv, io);
    if (c == "search" || c == "list" || c == "get" || c == "deadlines" || c == "file")
      return oneShot(inv, io);
  } catch (const ArgumentError& e) {
    io.err << e.message;
    return 2;
  }
  return std::nullopt;
}

}  // namespace pendro::cli
