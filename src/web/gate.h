// Who may talk to the web server: the checks every request passes before a
// page sees it. A request must name this server in its Host header (a page
// of another site that resolves its own name to this machine must not read
// the library), carry the access token once or the session cookie that the
// token bought, and, when it changes something, come from a page of this
// server with the session's form token. Thread-safe.
#ifndef PENDRO_WEB_GATE_H_
#define PENDRO_WEB_GATE_H_

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendro::web {

// What the gate sees of one request.
struct GateRequest {
  std::string method;                    // "GET", "POST", ...
  std::string host;                      // the Host header
  std::string cookie;                    // the Cookie header
  std::optional<std::string> token;      // the query's ?token=
  std::string origin;                    // the Origin header, if any
  std::string fetchSite;                 // the Sec-Fetch-Site header, if any
  std::optional<std::string> formToken;  // the form's "csrf" field (POST)
  // Whether the form token is checked: not yet before the body is read.
  bool withForm = true;
};

struct Verdict {
  enum class Kind {
    pass,         // go on; `session` names the session
    foreignHost,  // 403: the Host header names another server
    noToken,      // 401
    crossSite,    // 403: a change asked for by another site
    badFormToken  // 403: a change without the session's form token
  };
  Kind kind = Kind::noToken;
  std::string session;      // the session id (pass)
  bool newSession = false;  // made by this request's token: set the cookie
};

class Gate {
 public:
  static constexpr const char* kCookieName = "pendro_sitzung";
  // Sessions kept at once; the oldest goes when a new one comes.
  static constexpr size_t kMaximumSessions = 64;

  // `token` is the access token; `hosts` the Host header values that name
  // this server ("127.0.0.1:8080", "[::1]:8080", "localhost:8080", ...).
  Gate(std::string token, std::vector<std::string> hosts);

  Verdict check(const GateRequest& request);
  // The form token of a session; empty for an unknown one.
  std::string formToken(const std::string& session) const;
  // The Set-Cookie value for a new session.
  static std::string cookieHeader(const std::string& session);

 private:
  std::string newSessionLocked();

  const std::string token_;
  const std::vector<std::string> hosts_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> sessions_;  // session id -> form token
  std::deque<std::string> order_;                // oldest first
};

// The value of cookie `name` in a Cookie header.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// Whether `method` only reads (GET, HEAD).
bool isReading(std::string_view method);

}  // namespace pendro::web

#endif  // PENDRO_WEB_GATE_H_
