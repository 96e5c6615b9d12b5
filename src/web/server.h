// `pendro web`: an HTTP server (cpp-httplib) that shows the library in the
// browser. It listens on the loopback interface (127.0.0.1 and, where the
// machine has it, ::1) unless another address is asked for, answers only
// requests that pass the Gate, and routes every path itself: a path that is
// not one of the pages is 404, so no name from a request ever becomes a
// file path. Requests are served on httplib's worker threads.
#ifndef PENDRO_WEB_SERVER_H_
#define PENDRO_WEB_SERVER_H_

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library/ai_access.h"
#include "library/document_library.h"
#include "web/gate.h"
#include "web/live.h"
#include "web/pages.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace pendro::web {

struct ServerOptions {
  std::string address;  // empty: the loopback interface
  int port = 0;         // 0: a free port
  bool readOnly = false;
  // The largest upload that /hinzufuegen takes, in bytes.
  size_t maximumUpload = 64u << 20;
  Operations operations;
};

class Server {
 public:
  Server(std::shared_ptr<DocumentLibrary> library, AIAccess access, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the port and starts serving on background threads. Throws
  // std::runtime_error with a German sentence when the address cannot be
  // bound.
  void start();
  // Stops serving and waits for the threads.
  void stop();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The address to open first: http://<host>:<port>/?token=<token>
  std::string url() const;

 private:
  void configure(httplib::Server& server);
  // Answers a request on its own; false when it is a change that passed
  // the gate so far and must be read whole (its form) first.
  bool handle(const httplib::Request& request, httplib::Response& response, bool withBody);
  Reply route(const httplib::Request& request, Frame frame);

  std::shared_ptr<DocumentLibrary> library_;
  ServerOptions options_;
  std::string token_;
  int port_ = 0;
  std::string urlHost_;
  std::unique_ptr<Gate> gate_;
  Pages pages_;
  LibraryStand stand_;
  std::vector<std::unique_ptr<httplib::Server>> servers_;
  std::vector<std::thread> threads_;
};

}  // namespace pendro::web

#endif  // PENDRO_WEB_SERVER_H_
