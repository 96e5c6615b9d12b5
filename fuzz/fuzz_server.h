// The MCP server the fuzz targets of the access service talk to: the five
// tools over a copy of the example library with one more document whose
// name, record and text hold what a hostile folder may hold (stray bytes,
// a zero byte, an encoded surrogate), AI access on, and the access log kept
// short.
#ifndef PENDRO_FUZZ_FUZZ_SERVER_H_
#define PENDRO_FUZZ_FUZZ_SERVER_H_

#include <fstream>
#include <memory>

#include "access/mcp_server.h"
#include "fuzz/fuzz_support.h"
#include "library/stored_document.h"

namespace pendro::fuzz {

inline const std::filesystem::path& serverLibrary() {
  static const std::filesystem::path root = [] {
    namespace fs = std::filesystem;
    fs::path copy = scratchFolder() / "library";
    fs::copy(exampleLibrary(), copy, fs::copy_options::recursive);
    DocumentRecord record;
    record.id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    record.filename =
        "Rechnung \xff\xfe Stra\xc3\x9f"
        "e.pdf";
    record.date = Date{800000000};
    record.pageCount = 1;
    std::ofstream(copy / "Documents" / record.filename, std::ios::binary) << "%PDF-1.4\n";
    std::ofstream(copy / "Records" / (record.id.toString() + ".json"), std::ios::binary)
        << encodeRecord(record);
    static constexpr char kText[] = "Rechnung\n\xed\xa0\x80 Betrag 12,50 \xe2\x82\xac\n\0Ende\xc3";
    std::ofstream(copy / "Records" / (record.id.toString() + ".txt"), std::ios::binary)
        << std::string(kText, sizeof kText - 1);
    AIAccess(scratchFolder() / "access").setEnabled(true);
    return copy;
  }();
  return root;
}

inline std::unique_ptr<MCPServer> makeServer() {
  AIAccess access(scratchFolder() / "access");
  std::error_code ec;
  if (std::filesystem::file_size(access.logFile(), ec) > (1u << 20)) access.clearLog();
  PendroTools tools(std::make_shared<DocumentLibrary>(serverLibrary(), false), access);
  tools.now = [] { return Date{800000000}; };
  return std::make_unique<MCPServer>(std::move(tools), "1.1.0");
}

// Whether `reply` is one JSON-RPC reply to a request with `id`.
inline bool isReplyTo(const std::string& reply, const JSONValue& id) {
  std::optional<JSONValue> value = JSONValue::decode(reply);
  if (!value || !value->objectValue()) return false;
  return (*value)["jsonrpc"] == JSONValue("2.0") && (*value)["id"] == id &&
         ((*value)["result"].has_value() != (*value)["error"].has_value());
}

}  // namespace pendro::fuzz

#endif  // PENDRO_FUZZ_FUZZ_SERVER_H_
