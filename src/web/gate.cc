/*
 * Decides whether a request may go on. `Gate::check` tests host, session, origin and form token in
 * that order and returns at the first failure, so a later step can rely on the earlier ones. A
 * reading request with the access token gets a session with a random id for the cookie and a
 * separate random form token, which `formToken` hands out. Sessions live in memory, in a map and
 * an age queue guarded by one mutex.
 */
#include "web/gate.h"

#include <algorithm>

#include "web/secrets.h"

namespace pendro::web {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = trimmed(header.substr(0, end));
    // The last pair has no semicolon after it; the empty view then ends the loop.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && trimmed(pair.substr(0, eq)) == name) {
      return std::string(trimmed(pair.substr(eq + 1)));
    }
  }
  return std::nullopt;
}

bool isReading(std::string_view method) { return method == "GET" || method == "HEAD"; }

// `check` lowers the Host header but not `hosts_`, so the names given here must be in lower case
// to match.
Gate::Gate(std::string token, std::vector<std::string> hosts)
    : token_(std::move(token)), hosts_(std::move(hosts)) {}

std::string Gate::cookieHeader(const std::string& session) {
  return std::string(kCookieName) + "=" + session + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string Gate::formToken(const std::string& session) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session);
  return it == sessions_.end() ? std::string() : it->second;
}

std::string Gate::newSessionLocked() {
  std::string id = randomSecret();
  sessions_[id] = randomSecret();
  order_.push_back(id);
  // `order_` and `sessions_` hold the same ids and must shrink together: the 65th session pushes
  // out the first.
  while (order_.size() > kMaximumSessions) {
    sessions_.erase(order_.front());
    order_.pop_front();
  }
  return id;
}

Verdict Gate::check(const GateRequest& request) {
  Verdict verdict;
  const std::string host = lowered(request.host);
  if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
    verdict.kind = Verdict::Kind::foreignHost;
    return verdict;
  }
  std::lock_guard lock(mutex_);
  std::optional<std::string> cookie = cookieValue(request.cookie, kCookieName);
  auto known = cookie ? sessions_.find(*cookie) : sessions_.end();
  if (known != sessions_.end()) {
    verdict.session = known->first;
  } else if (request.token && sameSecret(*request.token, token_) && isReading(request.method)) {
    // Only a visit may buy a session: a change always needs the cookie.
    verdict.session = newSessionLocked();
    verdict.newSession = true;
  } else {
    verdict.kind = Verdict::Kind::noToken;
    return verdict;
  }
  if (!isReading(request.method)) {
    const std::string self = "http://" + host;
    // An empty header is skipped. An Origin that was sent must match in scheme, host and port, so
    // `null` fails.
    if ((!request.origin.empty() && lowered(request.origin) != self) ||
        (!request.fetchSite.empty() && request.fetchSite != "same-origin" &&
         request.fetchSite != "none")) {
      verdict.kind = Verdict::Kind::crossSite;
      return verdict;
    }
    if (request.withForm && !request.formToken) {
      verdict.kind = Verdict::Kind::badFormToken;
      return verdict;
    }
    // The entry was found above under the lock still held, so `[]` adds nothing. `formToken()`
    // would lock `mutex_` a second time.
    if (request.withForm && !sameSecret(*request.formToken, sessions_[verdict.session])) {
      verdict.kind = Verdict::Kind::badFormToken;
      return verdict;
    }
  }
  verdict.kind = Verdict::Kind::pass;
  return verdict;
}

}  // namespace pendro::web
