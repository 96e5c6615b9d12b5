/*
 * Runs one httplib server per address, all leading to the same path: handle sets the common
 * headers, asks the Gate, and gives what passes to route, which picks a page by the parts of the
 * path and returns a Reply that handle turns into the HTTP answer. A POST that passes the first
 * check goes through handle twice, the second time with its form read. start binds first, builds
 * the Gate from the resulting port and only then starts the listening threads; stop ends and joins
 * them. The worker threads share the Gate and the pages.
 */
#include "web/server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "web/assets.h"
#include "web/secrets.h"

namespace pendro::web {

namespace {

// Counted per httplib server: with both loopback addresses bound there are two pools, so up to
// eight workers besides the two listening threads.
constexpr size_t kThreadsPerAddress = 4;

// Starts from nothing and opens single sources, so a page that needs a new kind of content must
// get it allowed here. frame-src and frame-ancestors belong together: the pages may frame each
// other, which X-Frame-Options SAMEORIGIN in handle permits as well.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-src 'self'; object-src 'none'; form-action 'self'; "
    "frame-ancestors 'self'; base-uri 'none'";

// The path's parts between slashes; an empty part (a doubled or trailing
// slash) is kept, so such a path matches no page.
std::vector<std::string> segments(const std::string& path) {
  // "/" gives one empty part, "/d/x/pdf" gives d, x, pdf, and "/fristen/" gives fristen and an
  // empty part.
  std::vector<std::string> out;
  // A path without a leading slash becomes one part that equals no page name, so route answers
  // 404.
  if (path.empty() || path[0] != '/') return {"\x01"};
  size_t start = 1;
  while (true) {
    size_t end = path.find('/', start);
    out.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

Parameters parameters(const httplib::Request& request) {
  Parameters p;
  for (const auto& [key, value] : request.params) p.emplace(key, value);
  return p;
}

std::string hostWithPort(const std::string& address, int port) {
  // A colon marks an IPv6 address, which needs brackets before a port: "::1" with 8080 becomes
  // "[::1]:8080".
  if (address.find(':') != std::string::npos) return "[" + address + "]:" + std::to_string(port);
  return address + ":" + std::to_string(port);
}

// Answers with a short German text; true (the request is answered).
bool plain(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
  return true;
}

}  // namespace

// The members are initialised in the order of their declaration, so options_ is filled before
// pages_ copies the operations from it. `library` is passed on without a move because three
// members are built from it. Each Server object draws a new token.
Server::Server(std::shared_ptr<DocumentLibrary> library, AIAccess access, ServerOptions options)
    : library_(library),
      options_(std::move(options)),
      token_(randomSecret()),
      pages_(library, std::move(access), options_.operations),
      stand_(library->root()) {}

Server::~Server() { stop(); }

std::string Server::url() const { return "http://" + urlHost_ + "/?token=" + token_; }

void Server::configure(httplib::Server& server) {
  server.set_payload_max_length(options_.maximumUpload);
  // A few threads per address serve one person's browser; each more would
  // only add memory.
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreadsPerAddress); };
  // Every request is answered here before httplib would route it: pages
  // are found by their path's parts, not by patterns. Only a change that
  // passed the gate goes on, to the one handler that reads its form.
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        return handle(request, response, false) ? httplib::Server::HandlerResponse::Handled
                                                : httplib::Server::HandlerResponse::Unhandled;
      });
  // The pattern matches each path, since route does the choosing. With `true` handle answers in
  // every case, so its result needs no check.
  server.Post("/.*", [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response, true);
  });
}

void Server::start() {
  std::vector<std::string> addresses;
  if (options_.address.empty()) {
    addresses = {"127.0.0.1", "::1"};
  } else {
    addresses = {options_.address};
  }
  int port = options_.port;
  for (size_t k = 0; k < addresses.size(); ++k) {
    auto server = std::make_unique<httplib::Server>();
    configure(*server);
    if (addresses[k].find(':') != std::string::npos) server->set_address_family(AF_INET6);
    bool bound = port == 0 ? (port = server->bind_to_any_port(addresses[k])) > 0
                           : server->bind_to_port(addresses[k], port);
    if (!bound) {
      // The second loopback address (::1) is a convenience: a machine
      // without IPv6 still serves on 127.0.0.1.
      if (k > 0 && options_.address.empty()) continue;
      throw std::runtime_error("Konnte " + hostWithPort(addresses[k], options_.port) +
                               " nicht \u00f6ffnen (Adresse belegt oder nicht verf\u00fcgbar).");
    }
    servers_.push_back(std::move(server));
  }
  port_ = port;
  std::vector<std::string> hosts;
  if (options_.address.empty()) {
    hosts = {hostWithPort("127.0.0.1", port), hostWithPort("::1", port),
             hostWithPort("localhost", port)};
    urlHost_ = hosts[0];
  } else {
    urlHost_ = hostWithPort(options_.address, port);
    hosts = {urlHost_};
  }
  // The host names contain the real port, which is known only after binding. The Gate has to exist
  // before the threads below start, because handle uses it on each request.
  gate_ = std::make_unique<Gate>(token_, hosts);
  for (auto& server : servers_) {
    httplib::Server* s = server.get();
    threads_.emplace_back([s] { s->listen_after_bind(); });
  }
}

void Server::stop() {
  // The servers are told to stop before the joins, or these would wait forever. They are destroyed
  // last because each thread holds a plain pointer to its server. A second call finds both lists
  // empty and does nothing, so the destructor may follow an explicit stop.
  for (auto& server : servers_) server->stop();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  servers_.clear();
}

bool Server::handle(const httplib::Request& request, httplib::Response& response, bool withBody) {
  // Headers of every answer: nothing is shared with other sites or cached.
  response.set_header("Content-Security-Policy", kPolicy);
  response.set_header("X-Content-Type-Options", "nosniff");
  // "same-origin", not "no-referrer": with the latter the browser sends
  // "Origin: null" on the pages' own forms.
  response.set_header("Referrer-Policy", "same-origin");
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Frame-Options", "SAMEORIGIN");

  GateRequest g;
  g.method = request.method;
  g.host = request.get_header_value("Host");
  g.cookie = request.get_header_value("Cookie");
  if (request.has_param("token")) g.token = request.get_param_value("token");
  g.origin = request.get_header_value("Origin");
  g.fetchSite = request.get_header_value("Sec-Fetch-Site");
  // Tells the Gate which pass this is: in the first the body is still unread, so a token inside
  // the form cannot be seen yet.
  g.withForm = withBody;
  // httplib puts the fields of a URL-encoded form among the parameters and those of a multipart
  // form among the files, so the token of an upload form is found in the second place.
  if (request.has_param("csrf")) {
    g.formToken = request.get_param_value("csrf");
  } else if (request.has_file("csrf")) {
    g.formToken = request.get_file_value("csrf").content;
  }
  Verdict verdict = gate_->check(g);
  switch (verdict.kind) {
    case Verdict::Kind::foreignHost:
      return plain(response, 403, "Fremder Host.\n");
    case Verdict::Kind::noToken:
      return plain(response, 401, "Zugang nur mit dem Schl\u00fcssel aus pendro web.\n");
    case Verdict::Kind::crossSite:
      return plain(response, 403, "Anfrage einer fremden Seite abgelehnt.\n");
    case Verdict::Kind::badFormToken:
      return plain(response, 403, "Formular abgelaufen; bitte die Seite neu laden.\n");
    case Verdict::Kind::pass:
      break;
  }
  // First pass of a change. For POST, false lets httplib read the body and call the handler set in
  // configure; other methods that do not read end here.
  if (!withBody && !isReading(request.method)) {
    if (request.method != "POST") return plain(response, 405, "Nicht erlaubt.\n");
    return false;
  }
  if (verdict.newSession) {
    // The token leaves the address bar at once: the page is loaded again
    // without it, now with the session cookie.
    response.set_header("Set-Cookie", Gate::cookieHeader(verdict.session));
    response.status = 303;
    // request.path holds no query, so the token is dropped, along with any other parameter.
    response.set_header("Location", request.path.empty() ? "/" : request.path);
    return true;
  }
  const auto started = std::chrono::steady_clock::now();
  Frame frame;
  frame.formToken = gate_->formToken(verdict.session);
  frame.readOnly = options_.readOnly;
  Reply reply = route(request, frame);
  // The time the page took on the server, for the browser's tools and the
  // benchmark.
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  response.set_header("Server-Timing", "app;dur=" + std::to_string(took.count()));
  response.status = reply.status;
  // A redirect goes out without the reply's status, body and disposition.
  if (!reply.location.empty()) {
    response.status = 303;
    response.set_header("Location", reply.location);
    return true;
  }
  if (!reply.disposition.empty()) response.set_header("Content-Disposition", reply.disposition);
  // route has built the page as for GET; only the body is left out.
  if (request.method == "HEAD") {
    response.set_header("Content-Type", reply.contentType);
    return true;
  }
  response.set_content(std::move(reply.body), reply.contentType.c_str());
  return true;
}

Reply Server::route(const httplib::Request& request, Frame frame) {
  const std::vector<std::string> parts = segments(request.path);
  const bool reading = isReading(request.method);
  const Parameters p = parameters(request);
  auto notFound = [&] {
    Frame f = frame;
    f.title = "Nicht gefunden";
    return Pages::error(f, 404, "Diese Seite gibt es nicht.");
  };
  auto titled = [&](const char* title, const char* active) {
    Frame f = frame;
    f.title = title;
    f.active = active;
    return f;
  };
  // Placed before any look at the path, so in read-only mode a change to an unknown path also gets
  // 403, not 404.
  if (!reading && options_.readOnly) {
    return Pages::error(titled("Nur lesen", ""), 403,
                        "pendro web l\u00e4uft nur zum Lesen; \u00c4nderungen sind aus.");
  }
  if (parts.size() == 2 && parts[0] == "static" && reading) {
    if (parts[1] == "pendro.css")
      return Reply{200, "text/css; charset=utf-8", std::string(styleSheet()), "", ""};
    if (parts[1] == "pendro.js")
      return Reply{200, "text/javascript; charset=utf-8", std::string(script()), "", ""};
    return notFound();
  }
  if (parts.size() == 1) {
    const std::string& name = parts[0];
    if (name.empty() && reading) return pages_.library(titled("Bibliothek", "/"), p);
    if (name == "stand" && reading) {
      return Reply{200, "text/plain; charset=utf-8", std::to_string(stand_.current()), "", ""};
    }
    if (name == "fristen" && reading) return pages_.deadlines(titled("Fristen", "/fristen"));
    if (name == "ki-zugang") {
      Frame f = titled("KI-Zugang", "/ki-zugang");
      return reading ? pages_.aiAccess(f) : pages_.switchAccess(f, p);
    }
    // In read-only mode this name does not match, so its form is a 404 too; the same holds for
    // /aufteilen.
    if (name == "hinzufuegen" && !options_.readOnly) {
      Frame f = titled("Hinzuf\u00fcgen", "/hinzufuegen");
      if (reading) return pages_.addForm(f);
      std::vector<Upload> uploads;
      for (const auto& [field, file] : request.files) {
        // Other fields of the form, such as csrf, are in the same map, and a file input left empty
        // arrives without a file name. Both are skipped, so `uploads` may be empty.
        if (field == "dateien" && !file.filename.empty())
          uploads.push_back({file.filename, file.content});
      }
      return pages_.add(f, uploads);
    }
    if (name == "aufteilen" && !options_.readOnly) {
      Frame f = titled("Aufteilen", "/aufteilen");
      if (reading) return pages_.splitForm(f);
      if (!request.has_file("stapel"))
        return Pages::error(f, 400, "Es wurde keine Datei gesendet.");
      const httplib::MultipartFormData& file = request.get_file_value("stapel");
      return pages_.review(f, Upload{file.filename, file.content});
    }
    return notFound();
  }
  // /aufteilen/<key> takes the POST with the chosen cuts, and /aufteilen/<key>/seite/<n> draws one
  // page. Key and page number are passed on as text.
  if (parts.size() >= 2 && parts[0] == "aufteilen" && !options_.readOnly) {
    if (parts.size() == 4 && parts[2] == "seite" && reading)
      return pages_.thumbnail(parts[1], parts[3]);
    if (parts.size() == 2 && !reading)
      return pages_.split(titled("Aufteilen", "/aufteilen"), parts[1], p);
    return notFound();
  }
  if (parts.size() >= 2 && parts[0] == "d" && parts.size() <= 4) {
    // A part that is no UUID ends here, before a page looks for the document.
    std::optional<Uuid> id = Uuid::parse(parts[1]);
    if (!id) return notFound();
    if (parts.size() == 2 && reading) return pages_.document(titled("Dokument", "/"), *id, p);
    if (parts.size() == 3 && parts[2] == "pdf" && reading)
      return pages_.pdf(*id, request.has_param("download"));
    if (parts.size() == 4 && parts[2] == "seite" && reading) return pages_.pageImage(*id, parts[3]);
    // The last part of the path names the change and is passed on as it came, so telling known
    // from unknown names is up to Pages::change.
    if (parts.size() == 3 && !reading)
      return pages_.change(titled("Dokument", "/"), *id, parts[2], p);
  }
  // Known paths asked with the wrong method also land here, for instance a POST to /d/<id>.
  return notFound();
}

}  // namespace pendro::web
