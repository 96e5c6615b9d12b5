/*
 * Answers HTTP requests from one background thread with replies chosen by a handler. The
 * constructor binds a loopback port, listens and starts the thread; serve() accepts a connection,
 * and handle() reads its request, records it, asks the handler for a Reply and acts on the reply's
 * mode. The recorded requests are shared with the test's thread under mutex_, while the atomic
 * stopping_ tells the server thread to end and is looked at between short polls. chat(), refusal()
 * and models() only build JSON bodies for a Reply. RefusingPort shares the binding step but does
 * not listen.
 */
#include "testing/fake_model_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace pendro::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kMaximumRequestBytes = 16u << 20;
// The longest single poll. When nothing arrives, the loops still get back to their stop flag and
// deadline about every 20 ms.
constexpr milliseconds kSlice{20};

// Port 0 lets the kernel choose a free port, and getsockname() reads the choice back. On success
// the caller owns the descriptor and must close it; on failure *port stays unwritten and no
// descriptor is left open.
int boundLoopbackSocket(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fake server: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("fake server: cannot bind to 127.0.0.1");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// send() may take only part of the data, so the remainder goes out in further rounds. MSG_NOSIGNAL
// turns a client that has hung up into a false return instead of a SIGPIPE, which would by default
// end the test process.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  // tolower() is undefined for negative values other than EOF, and a plain char may be negative
  // for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// Reads one request (headers and a Content-Length body); none when the
// client sends nothing usable within a few seconds.
std::optional<FakeModelServer::Request> readRequest(int fd, const std::atomic<bool>& stopping) {
  std::string data;
  size_t headerEnd = std::string::npos;
  size_t wanted = 0;
  // One deadline covers the whole request, so a client that trickles bytes does not extend it.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  char buffer[65536];
  while (!stopping && Clock::now() < deadline && data.size() <= kMaximumRequestBytes) {
    // The 4 is the blank line's "\r\n\r\n". For "GET / HTTP/1.1" without other headers headerEnd
    // is 14, so with no body the request is complete at 18 bytes.
    if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + wanted) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<size_t>(got));
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd == std::string::npos) continue;
      const std::string head = lowered(std::string_view(data).substr(0, headerEnd));
      const size_t at = head.find("\r\ncontent-length:");
      // 17 is the length of the search text, its leading line break included. strtoull() skips the
      // blank after the colon and stops at the end of the line; without this header `wanted` stays
      // 0 and no body is awaited.
      if (at != std::string::npos) wanted = std::strtoull(head.c_str() + at + 17, nullptr, 10);
    }
  }
  if (headerEnd == std::string::npos || data.size() < headerEnd + 4 + wanted) return std::nullopt;

  FakeModelServer::Request request;
  std::string_view head = std::string_view(data).substr(0, headerEnd);
  const size_t lineEnd = head.find("\r\n");
  const std::string_view first = head.substr(0, lineEnd);
  const size_t space = first.find(' ');
  // For "GET /v1/models HTTP/1.1" the spaces are at 3 and 14, so the target is the 10 characters
  // from position 4.
  const size_t space2 = first.find(' ', space + 1);
  request.method = std::string(first.substr(0, space));
  request.target = std::string(first.substr(space + 1, space2 - space - 1));
  std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      request.headers.emplace_back(lowered(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    // `head` ends before the blank line, so the last header has no line break after it and ends
    // the loop here.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  // Bytes received beyond the announced length are dropped; each connection carries one request.
  request.body = data.substr(headerEnd + 4, wanted);
  return request;
}

std::string statusLine(int status) {
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\n";
}

}  // namespace

// Header names are stored in lower case, so lowering `name` too makes the lookup ignore case. When
// a header is repeated, the first one wins.
std::optional<std::string> FakeModelServer::Request::header(std::string_view name) const {
  const std::string key = lowered(name);
  for (const auto& [k, v] : headers) {
    if (k == key) return v;
  }
  return std::nullopt;
}

FakeModelServer::FakeModelServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = boundLoopbackSocket(&port_);
  // The destructor does not run when this constructor throws, so the listener has to be closed
  // here.
  if (::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("fake server: cannot listen");
  }
  // Started last, because serve() uses listener_ from the new thread straight away.
  thread_ = std::thread([this] { serve(); });
}

FakeModelServer::FakeModelServer(Reply chatReply)
    : FakeModelServer([chatReply](const Request& request) {
        if (request.target == "/v1/models") return models({"fake-model"});
        return chatReply;
      }) {}

FakeModelServer::~FakeModelServer() {
  stopping_ = true;
  // The thread must have ended before the listener is closed, since serve() polls and accepts on
  // that descriptor.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string FakeModelServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<FakeModelServer::Request> FakeModelServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FakeModelServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    handle(connection);
    ::close(connection);
  }
}

bool FakeModelServer::waitWhileConnected(int connection, std::optional<milliseconds> duration) {
  const auto deadline = duration ? Clock::now() + *duration : Clock::time_point::max();
  char scratch[4096];
  while (!stopping_ && Clock::now() < deadline) {
    pollfd p{connection, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
    // Incoming bytes are read and thrown away. Left unread, they would make every poll() return at
    // once and keep the end of the connection behind them from being seen.
    if (::recv(connection, scratch, sizeof scratch, 0) <= 0) return false;
  }
  return !stopping_;
}

void FakeModelServer::handle(int connection) {
  std::optional<Request> request = readRequest(connection, stopping_);
  if (!request) return;
  {
    // Recording comes before the handler and the reply, so a request also shows up in requests()
    // when it is answered with silence or a hang-up. The lock ends with this block, which lets a
    // handler call requests() itself without deadlocking.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(*request);
  }
  const Reply reply = handler_(*request);
  if (reply.delay.count() > 0 && !waitWhileConnected(connection, reply.delay)) return;

  switch (reply.mode) {
    case Reply::Mode::close:
      return;
    case Reply::Mode::silent:
      waitWhileConnected(connection, std::nullopt);
      return;
    case Reply::Mode::garbage:
      sendAll(connection, reply.body);
      return;
    case Reply::Mode::answer:
      sendAll(connection,
              statusLine(reply.status) + "Content-Type: application/json\r\nContent-Length: " +
                  std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
      return;
    case Reply::Mode::stream: {
      std::string head = statusLine(200) + "Content-Type: application/json\r\n";
      // Without an announced length the client can tell the end of the body only by the connection
      // closing, which serve() does once handle() returns.
      if (reply.announceLength)
        head += "Content-Length: " + std::to_string(reply.streamBytes) + "\r\n";
      head += "Connection: close\r\n\r\n";
      if (!sendAll(connection, head)) return;
      const std::string chunk(65536, ' ');
      // Sends full chunks and then the rest: 200000 bytes go out as three chunks of 65536 and one
      // of 3392. The stop flag is looked at between chunks.
      for (uint64_t sent = 0; sent < reply.streamBytes && !stopping_;) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(chunk.size(), reply.streamBytes - sent));
        if (!sendAll(connection, std::string_view(chunk).substr(0, n))) return;
        sent += n;
      }
      return;
    }
  }
}

FakeModelServer::Reply FakeModelServer::chat(std::string_view content,
                                             std::string_view finishReason) {
  json::Value message = json::Value::object();
  message.set("role", json::Value::string("assistant"));
  message.set("content", json::Value::string(std::string(content)));
  json::Value choice = json::Value::object();
  choice.set("index", json::Value::integer(0));
  choice.set("message", std::move(message));
  choice.set("finish_reason", json::Value::string(std::string(finishReason)));
  json::Value body = json::Value::object();
  body.set("id", json::Value::string("chatcmpl-1"));
  body.set("object", json::Value::string("chat.completion"));
  body.set("model", json::Value::string("fake-model"));
  body.set("choices", json::Value::array({std::move(choice)}));
  Reply reply;
  reply.body = json::write(body);
  return reply;
}

FakeModelServer::Reply FakeModelServer::refusal(std::string_view why) {
  json::Value message = json::Value::object();
  message.set("role", json::Value::string("assistant"));
  message.set("content", json::Value::null());
  message.set("refusal", json::Value::string(std::string(why)));
  json::Value choice = json::Value::object();
  choice.set("index", json::Value::integer(0));
  choice.set("message", std::move(message));
  // The finish reason is the same "stop" as chat() gives by default, so a client has to look at
  // the null content or the "refusal" field to tell the two apart.
  choice.set("finish_reason", json::Value::string("stop"));
  json::Value body = json::Value::object();
  body.set("choices", json::Value::array({std::move(choice)}));
  Reply reply;
  reply.body = json::write(body);
  return reply;
}

FakeModelServer::Reply FakeModelServer::models(const std::vector<std::string>& ids) {
  json::Value::Array data;
  for (const std::string& id : ids) {
    json::Value entry = json::Value::object();
    entry.set("id", json::Value::string(id));
    entry.set("object", json::Value::string("model"));
    data.push_back(std::move(entry));
  }
  json::Value body = json::Value::object();
  body.set("object", json::Value::string("list"));
  body.set("data", json::Value::array(std::move(data)));
  Reply reply;
  reply.body = json::write(body);
  return reply;
}

// The bound socket keeps the port number taken until the destructor closes it.
RefusingPort::RefusingPort() { socket_ = boundLoopbackSocket(&port_); }

RefusingPort::~RefusingPort() { ::close(socket_); }

std::string RefusingPort::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace pendro::testing
