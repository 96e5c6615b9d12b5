// `pendro serve` under load with faults: a library of 2,000 documents, 50
// MCP connections calling all five tools for 30 seconds, a writer that
// adds, renames, re-analyses and deletes documents of the same library
// through pendro meanwhile, and a third of the clients hanging up in the
// middle of a reply. Afterwards the host still answers, every reply was one
// JSON-RPC reply to its request, no record or text is torn or lost, the
// access log holds one intact line per served call, and the host's memory
// has not grown by more than a fifth since the first 5 seconds.
//
// It runs for about a minute and has a test of its own (label "load").
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "access/json_value.h"
#include "access/library_fixture_testing.h"
#include "access/socket_address.h"
#include "base/document_time_zone.h"
#include "base/text.h"
#include "library/stored_document.h"
#include "testing/process.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDocuments = 2000;
constexpr int kClients = 50;
constexpr auto kDuration = 30s;
// Longer than any reply takes on a busy machine: only a hang runs out.
constexpr auto kReplyTimeout = 120s;
// The writer changes only documents from here on, so that the clients'
// fixed choices among the first ones stay valid.
constexpr int kFirstChangeable = 1500;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The resident memory of process `pid` in KiB, from /proc.
int64_t residentKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

std::string textOf(int index) {
  std::string text = "Rechnung Nr. " + std::to_string(index) + "\nStadtwerke Lastheim\n";
  // A few long texts, so that some replies are larger than a socket's buffer.
  const int lines = index % 100 == 7 ? 20000 : 20;
  for (int line = 0; line < lines; ++line) {
    text += "Zeile " + std::to_string(line) + ": Betrag 12,50 \u20AC f\u00e4llig am 01.02.2027\n";
  }
  return text;
}

// One MCP connection over the host's socket, with a line reader that gives
// up after kReplyTimeout.
class Connection {
 public:
  explicit Connection(const std::string& socket)
      : fd_(SocketBridge::connect(socket).value_or(-1)) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool send(const std::string& line) {
    std::string data = line + "\n";
    for (size_t done = 0; done < data.size();) {
      ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // The next line, or none on an error, the end or the time-out. With
  // `stopAfter`, returns none once that many bytes of it came.
  std::optional<std::string> readLine(size_t stopAfter = SIZE_MAX) {
    const Clock::time_point deadline = Clock::now() + kReplyTimeout;
    for (;;) {
      if (size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (buffer_.size() >= stopAfter) return std::nullopt;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, stopAfter - buffer_.size()), 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

std::string request(int64_t id, const std::string& method, const JSONValue& params) {
  return *JSONValue::object(
              {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}})
              .encode({});
}

// What the clients saw, per connection (its client name) and overall.
struct Tally {
  std::mutex mutex;
  // Per client name: tool calls answered without error, and whether the
  // connection was cut while a call was answered (that call may have been
  // logged or not).
  std::map<std::string, std::pair<int64_t, bool>> served;
  std::vector<std::string> faults;
  std::atomic<int64_t> calls{0}, disconnects{0};

  void fault(std::string what) {
    std::lock_guard lock(mutex);
    if (faults.size() < 20) faults.push_back(std::move(what));
  }
};

class ServeLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(7);
    for (int i = 0; i < kDocuments; ++i) {
      DocumentInsight insight = testing::makeInsight(
          i % 3 == 0 ? DocumentCategory::invoice : DocumentCategory::letter,
          "Absender " + std::to_string(i % 40), Date{800000000.0 + i * 86400.0}, "12.50");
      if (i % 5 == 0) {
        insight.facts = DocumentFacts{};
        insight.facts->deadlines = {
            {"Zahlung", Date{Date::now().seconds + (10 + i % 30) * 86400.0}}};
      }
      std::string text = textOf(i);
      StoredDocument d = fx_.add("Dokument " + std::to_string(i), insight, text);
      ids_.push_back(d.id.toString());
      texts_[d.id.toString()] = std::move(text);
    }
    fx_.enableAccess();
    socket_ = SocketBridge::socketPath(fx_.access());
  }

  testing::ProcessOptions options() const {
    testing::ProcessOptions o;
    o.env["HOME"] = fx_.dir().string();
    o.env["TZ"] = std::string(dates::documentTimeZone);
    o.env["PENDRO_MCP_ACCESS_DIR"] = fx_.accessDir().string();
    return o;
  }
  testing::ProcessResult pendro(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--library", fx_.root().string()});
    return testing::runProcess(PENDRO_PATH, args, options());
  }

  // One client: calls the five tools in turn on its connections until
  // `stop`; a hanging-up client cuts now and then a reply short, closes and
  // connects anew.
  void client(int number, const std::atomic<bool>& stop, Tally& tally) const {
    std::mt19937 random(static_cast<unsigned>(number));
    const bool hangsUp = number % 3 == 0;
    for (int session = 0; !stop; ++session) {
      Connection c(socket_);
      if (!c.ok()) return tally.fault("no connection for client " + std::to_string(number));
      const std::string name = "last-" + std::to_string(number) + "-" + std::to_string(session);
      int64_t served = 0;
      bool cut = false;
      int64_t id = 1;
      c.send(request(id, "initialize",
                     JSONValue::object(
                         {{"clientInfo", JSONValue::object({{"name", name}, {"version", "1"}})}})));
      std::optional<std::string> hello = c.readLine();
      if (!hello || !isReplyTo(*hello, JSONValue(id))) {
        tally.fault(name + ": initialize: " + hello.value_or("(none)"));
        break;
      }
      while (!stop) {
        ++id;
        const std::string& document = ids_[random() % kFirstChangeable];
        const JSONValue call = nextCall(id, document);
        if (!c.send(request(id, "tools/call", call))) {
          tally.fault(name + ": send failed");
          break;
        }
        tally.calls++;
        if (hangsUp && random() % 8 == 0) {
          c.readLine(1 + random() % 200);  // a part of the reply, then away
          cut = true;
          tally.disconnects++;
          break;
        }
        std::optional<std::string> reply = c.readLine();
        if (!reply) {
          tally.fault(name + ": no reply to call " + std::to_string(id));
          break;
        }
        std::optional<JSONValue> value = JSONValue::decode(*reply);
        if (!isReplyTo(*reply, JSONValue(id)) || !(*value)["result"]) {
          tally.fault(name + ": " + reply->substr(0, 300));
          break;
        }
        const std::optional<JSONValue> isError = (*(*value)["result"])["isError"];
        if (isError && isError->boolPtr() && !*isError->boolPtr()) ++served;
      }
      std::lock_guard lock(tally.mutex);
      tally.served[name + " 1"] = {served, cut};
    }
  }

  // The `id`th call of a client: the five tools in turn.
  static JSONValue nextCall(int64_t id, const std::string& document) {
    static const char* const kWords[] = {"Stadtwerke", "Rechnung", "Absender 7", "Zeile 3"};
    switch (id % 5) {
      case 0:
        return JSONValue::object(
            {{"name", "search_documents"},
             {"arguments", JSONValue::object({{"query", kWords[id % 4]}, {"limit", 10}})}});
      case 1:
        return JSONValue::object(
            {{"name", "list_documents"},
             {"arguments", JSONValue::object({{"category", "invoice"}, {"limit", 20}})}});
      case 2:
        return JSONValue::object(
            {{"name", "get_document"}, {"arguments", JSONValue::object({{"id", document}})}});
      case 3:
        return JSONValue::object(
            {{"name", "upcoming_deadlines"}, {"arguments", JSONValue::object({{"days", 60}})}});
      default:
        return JSONValue::object(
            {{"name", "document_file"}, {"arguments", JSONValue::object({{"id", document}})}});
    }
  }

  static bool isReplyTo(const std::string& line, const JSONValue& id) {
    std::optional<JSONValue> value = JSONValue::decode(line);
    if (!value || !value->objectValue()) return false;
    return (*value)["jsonrpc"] == JSONValue("2.0") && (*value)["id"] == id &&
           ((*value)["result"].has_value() != (*value)["error"].has_value());
  }

  // Adds, renames, re-analyses and deletes documents through pendro until
  // `stop`; what it deleted and added goes to the sets.
  void writer(const std::atomic<bool>& stop, std::set<std::string>& deleted,
              std::set<std::string>& added, std::set<std::string>& rewritten,
              std::vector<std::string>& faults) const {
    int next = kFirstChangeable;
    for (int round = 0; !stop && next + 3 < kDocuments; ++round, next += 3) {
      const fs::path scan = fx_.dir() / ("scan-" + std::to_string(round) + ".pdf");
      testing::PdfSpec spec;
      spec.pages.push_back(testing::PdfPageSpec{});
      spec.pages.back().runs.push_back(
          testing::PdfTextRun{72, 770, 11, "Rechnung Neu " + std::to_string(round), false});
      std::ofstream(scan, std::ios::binary) << testing::writePdf(spec);
      testing::ProcessResult add = pendro({"add", "--json", scan.string()});
      const size_t id = add.out.find("\"id\":\"");
      if (add.status != 0 || id == std::string::npos) {
        faults.push_back("add: " + add.err);
      } else {
        added.insert(add.out.substr(id + 6, 36));
      }
      const std::string& renamed = ids_[next];
      testing::ProcessResult rename =
          pendro({"rename", renamed, "Umbenannt " + std::to_string(round)});
      if (rename.status != 0) faults.push_back("rename: " + rename.err);
      rewritten.insert(renamed);
      const std::string& analysed = ids_[next + 1];
      testing::ProcessResult reanalyze = pendro({"reanalyze", analysed});
      if (reanalyze.status != 0) faults.push_back("reanalyze: " + reanalyze.err);
      rewritten.insert(analysed);
      const std::string& gone = ids_[next + 2];
      testing::ProcessResult remove = pendro({"delete", gone});
      if (remove.status != 0) faults.push_back("delete: " + remove.err);
      deleted.insert(gone);
    }
  }

  testing::LibraryFixture fx_;
  std::vector<std::string> ids_;
  std::map<std::string, std::string> texts_;
  std::string socket_;
};

TEST_F(ServeLoadTest, ServesManyClientsWhileTheLibraryChangesAndClientsHangUp) {
  testing::ChildProcess host(PENDRO_PATH, {"--library", fx_.root().string(), "serve"}, options());
  ASSERT_TRUE(host.waitForOutput("Bibliothek: ", 30s)) << host.outputSoFar();

  Tally tally;
  std::atomic<bool> stop{false};
  std::set<std::string> deleted, added, rewritten;
  std::vector<std::string> writerFaults;
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { client(i, stop, tally); });
  }
  std::thread changes([&] { writer(stop, deleted, added, rewritten, writerFaults); });
  std::this_thread::sleep_until(start + 5s);
  const int64_t early = residentKiB(host.pid());
  std::this_thread::sleep_until(start + kDuration);
  stop = true;
  for (std::thread& t : clients) t.join();
  changes.join();
  const int64_t late = residentKiB(host.pid());

  // The host still answers.
  {
    Connection c(socket_);
    ASSERT_TRUE(c.ok());
    c.send(request(1, "initialize", JSONValue::object({})));
    c.send(request(2, "tools/call", JSONValue::object({{"name", "list_documents"}})));
    std::optional<std::string> hello = c.readLine(), list = c.readLine();
    ASSERT_TRUE(hello && list);
    EXPECT_TRUE(isReplyTo(*hello, JSONValue(1))) << *hello;
    EXPECT_TRUE(isReplyTo(*list, JSONValue(2))) << list->substr(0, 300);
    EXPECT_NE(list->find("\"isError\":false"), std::string::npos) << list->substr(0, 300);
  }
  host.signal(SIGTERM);
  testing::ProcessResult end = host.finish(30s);
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(end.err, "");

  EXPECT_EQ(tally.faults, std::vector<std::string>{});
  EXPECT_EQ(writerFaults, std::vector<std::string>{});
  EXPECT_GT(tally.disconnects, 0);

  // Every record decodes; every document the writer did not delete is
  // there with its PDF, and the texts it did not rewrite are unchanged.
  std::set<std::string> expected(ids_.begin(), ids_.end());
  for (const std::string& id : deleted) expected.erase(id);
  expected.insert(added.begin(), added.end());
  std::set<std::string> present;
  int64_t records = 0;
  for (const auto& entry : fs::directory_iterator(fx_.root() / "Records")) {
    if (entry.path().extension() != ".json") continue;
    ++records;
    std::optional<DocumentRecord> record = decodeRecord(readFile(entry.path()));
    ASSERT_TRUE(record) << entry.path();
    const std::string id = record->id.toString();
    present.insert(id);
    EXPECT_TRUE(fs::is_regular_file(fx_.root() / "Documents" / record->filename)) << id;
    const fs::path text = fx_.root() / "Records" / (id + ".txt");
    if (auto original = texts_.find(id); original != texts_.end() && !rewritten.count(id)) {
      EXPECT_EQ(readFile(text), original->second) << id;
    } else {
      EXPECT_TRUE(fs::is_regular_file(text)) << id;
    }
  }
  EXPECT_EQ(present, expected);

  // One intact line per served call: exactly as many as the client saw,
  // one more at most where it hung up during a reply.
  std::map<std::string, int64_t> logged;
  int64_t lines = 0;
  std::istringstream log(readFile(fx_.access().logFile()));
  for (std::string line; std::getline(log, line); ++lines) {
    std::optional<AIAccess::Entry> entry = AIAccess::decode(line);
    ASSERT_TRUE(entry) << line;
    if (entry->client.rfind("last-", 0) == 0) ++logged[entry->client];
  }
  int64_t served = 0;
  for (const auto& [client, seen] : tally.served) {
    const auto [count, cut] = seen;
    served += count;
    const int64_t inLog = logged.count(client) ? logged[client] : 0;
    if (cut) {
      EXPECT_TRUE(inLog == count || inLog == count + 1) << client << " " << inLog << " " << count;
    } else {
      EXPECT_EQ(inLog, count) << client;
    }
    logged.erase(client);
  }
  EXPECT_EQ(logged, (std::map<std::string, int64_t>{}));

  EXPECT_GT(early, 0);
  EXPECT_LE(late, early + early / 5) << "KiB after 5 s: " << early << ", at the end: " << late;
  std::cout << "calls " << tally.calls << ", served and logged " << served << ", log lines "
            << lines << ", disconnects " << tally.disconnects << ", records checked " << records
            << ", writer: " << added.size() << " added, " << deleted.size()
            << " deleted, memory KiB after 5 s " << early << ", at the end " << late << "\n";
}

}  // namespace
}  // namespace pendro
