// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests of the
// language-model client: it records each request and answers as the test
// says, like a chat server would, or wrongly (slow, silent, garbage, huge,
// closed). One connection at a time, one request per connection. Every wait
// ends when the client hangs up or the server is destroyed.
#ifndef PENDRO_TESTING_FAKE_MODEL_SERVER_H_
#define PENDRO_TESTING_FAKE_MODEL_SERVER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"

namespace pendro::testing {

class FakeModelServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;
    std::optional<std::string> header(std::string_view name) const;
  };

  struct Reply {
    enum class Mode {
      answer,   // status and body, after `delay`
      close,    // hang up without a byte
      silent,   // never answer; wait until the client hangs up
      garbage,  // `body` sent as it is, no HTTP framing
      stream,   // 200, then `streamBytes` of filler (length announced or not)
    };
    Mode mode = Mode::answer;
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
    uint64_t streamBytes = 0;
    bool announceLength = false;
  };

  using Handler = std::function<Reply(const Request&)>;

  explicit FakeModelServer(Handler handler);
  // Lists the model "fake-model" under /v1/models and answers every other
  // request with `chatReply`.
  explicit FakeModelServer(Reply chatReply);
  ~FakeModelServer();
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  int port() const { return port_; }
  // http://127.0.0.1:<port>
  std::string baseUrl() const;
  std::vector<Request> requests() const;

  // A chat-completions answer whose message content is `content`.
  static Reply chat(std::string_view content, std::string_view finishReason = "stop");
  // A chat-completions answer whose message is a refusal.
  static Reply refusal(std::string_view why);
  // A /v1/models listing of these ids.
  static Reply models(const std::vector<std::string>& ids);

 private:
  void serve();
  void handle(int connection);
  // Waits up to `duration` (forever when none); false when the client hung
  // up or the server is stopping.
  bool waitWhileConnected(int connection, std::optional<std::chrono::milliseconds> duration);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 that refuses connections while this object lives (a
// bound socket that never listens).
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }
  std::string baseUrl() const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace pendro::testing

#endif  // PENDRO_TESTING_FAKE_MODEL_SERVER_H_
