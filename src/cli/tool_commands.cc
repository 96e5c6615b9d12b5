// The commands of the access service: the one-shot commands, each one call
// of a tool, and `mcp`.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "access/mcp_server.h"
#include "access/pendro_tools.h"
#include "access/served_library.h"
#include "access/socket_bridge.h"
#include "cli/cli.h"
#include "commandline/version.h"

namespace pendro::cli {

namespace {

using commandline::UsageError;

// The option `key` as a JSON number, when given; a value that is no
// decimal 64-bit integer is a usage error.
std::optional<JSONValue> number(const Invocation& inv, const std::string& key) {
  std::optional<int64_t> n = inv.scan.integer(key);
  if (!n) return std::nullopt;
  return JSONValue(static_cast<double>(*n));
}

// The tools over the invocation's library; `once` for a command that reads
// it once (no watch of its folders is worth setting up).
PendroTools makeTools(const Invocation& inv, bool once) {
  auto library = std::make_shared<DocumentLibrary>(inv.root, inv.isUbiquitous);
  library->useCatalogueCache(inv.cacheFolder);
  if (once) library->watchFolders(false);
  return PendroTools(std::move(library), inv.access);
}

int callTool(const Invocation& inv, const std::string& tool, const JSONValue::Object& arguments) {
  PendroTools::Result r = makeTools(inv, true).call(tool, arguments, "cli");
  (r.isError ? inv.io.err : inv.io.out) << r.text << "\n";
  inv.io.out.flush();
  return r.isError ? 1 : 0;
}

// The one argument of `get` and `file`.
JSONValue::Object idArgument(const Invocation& inv) {
  if (inv.commandArguments.empty()) throw UsageError("pendro-cli " + inv.command + " <id>");
  return {{"id", inv.commandArguments.front()}};
}

}  // namespace

int mcpSession(Invocation& inv) {
  const std::optional<std::string> label = inv.scan.option("as");
  if (!inv.libraryGiven && !inv.accessDirectoryGiven) {
    if (std::optional<int> socket = SocketBridge::connect(SocketBridge::socketPath(inv.access))) {
      if (servesOwnLibrary(inv)) {
        inv.io.out.flush();
        SocketBridge::forward(*socket, label);
      }
      ::close(*socket);
    }
  }
  MCPServer server(makeTools(inv, false), commandline::kVersion);
  std::string line;
  while (std::getline(inv.io.in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::optional<std::string> reply = server.handle(SocketBridge::labelled(line, label))) {
      inv.io.out << *reply << "\n";
      inv.io.out.flush();
      if (!inv.io.out) return 0;  // nobody reads the replies any more
    }
  }
  return 0;
}

int search(Invocation& inv) {
  const auto& words = inv.commandArguments;
  if (words.empty()) throw UsageError("pendro-cli search <w\u00f6rter>");
  std::string query;
  for (size_t i = 0; i < words.size(); ++i) query += (i ? " " : "") + words[i];
  JSONValue::Object args;
  args["query"] = query;
  if (auto limit = number(inv, "limit")) args["limit"] = *limit;
  return callTool(inv, "search_documents", args);
}

int list(Invocation& inv) {
  JSONValue::Object args;
  if (auto category = inv.scan.option("category")) args["category"] = *category;
  if (auto year = number(inv, "year")) args["year"] = *year;
  if (auto limit = number(inv, "limit")) args["limit"] = *limit;
  return callTool(inv, "list_documents", args);
}

int get(Invocation& inv) { return callTool(inv, "get_document", idArgument(inv)); }

int file(Invocation& inv) { return callTool(inv, "document_file", idArgument(inv)); }

int deadlines(Invocation& inv) {
  JSONValue::Object args;
  if (auto days = number(inv, "days")) args["days"] = *days;
  return callTool(inv, "upcoming_deadlines", args);
}

}  // namespace pendro::cli
