/*
 * Carries line-based MCP messages over a Unix socket, for both the host and the client side. Host
 * listens, accepts connections of its own user only and gives each a detached thread with its own
 * server, which answers line by line until the peer stops sending. Those threads share only the
 * Connections record with the host, so stop() ends the listening and closeConnections() ends the
 * conversations. On the client side, forward() joins standard input and output to a connected
 * socket and labels the initialize request on the way.
 */
#include "access/socket_bridge.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/text.h"

namespace pendro::SocketBridge {

namespace {

// Longer lines than this are dropped (answered with a parse error) so that
// a peer cannot make the host buffer without bound.
constexpr size_t kMaxLine = 32u << 20;

// Repeats until everything is written, since a single call may take only part of the data.
// MSG_NOSIGNAL turns a vanished peer into a false result instead of a SIGPIPE that would end the
// process; it exists only for sockets, hence the separate path for standard output.
bool writeAll(int fd, std::string_view data, bool isSocket) {
  while (!data.empty()) {
    ssize_t n = isSocket ? ::send(fd, data.data(), data.size(), MSG_NOSIGNAL)
                         : ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The kernel supplies the peer's user id, so the peer cannot choose it. If the query fails, the
// peer counts as a stranger.
bool sameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// mkdir -p with owner-only permissions for the folders it creates.
void createPrivateDirectories(const std::filesystem::path& dir) {
  if (dir.empty() || std::filesystem::exists(dir)) return;
  createPrivateDirectories(dir.parent_path());
  // EEXIST is no failure: another process may have created the folder since the check above.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "mkdir " + dir.string());
  }
}

// Serves one connection until the peer closes its sending side, without
// closing the socket.
void serveLines(int socket, MCPServer& server);

}  // namespace

// Puts the label in front of the client name in an initialize request: label "Mac" and name "chat"
// give "Mac · chat". Any other line is returned unchanged, byte for byte.
std::string labelled(std::string_view line, const std::optional<std::string>& label) {
  if (!label || label->empty()) return std::string(line);
  // A cheap test that spares most lines the parsing. It is not proof, since the word may also
  // stand inside an argument, so the method is checked after decoding.
  if (line.find("\"initialize\"") == std::string_view::npos) return std::string(line);
  std::optional<JSONValue> v = JSONValue::decode(line);
  const JSONValue::Object* object = v ? v->objectValue() : nullptr;
  if (!object) return std::string(line);
  auto method = object->find("method");
  if (method == object->end() || method->second.stringValue() != "initialize")
    return std::string(line);

  // Works on copies. If params or clientInfo is missing or not an object, an empty one takes its
  // place, so the label is always added.
  JSONValue::Object request = *object;
  JSONValue::Object params;
  if (auto p = request.find("params"); p != request.end() && p->second.objectValue())
    params = *p->second.objectValue();
  JSONValue::Object info;
  if (auto c = params.find("clientInfo"); c != params.end() && c->second.objectValue())
    info = *c->second.objectValue();
  // The label comes from the command line as bytes; the line must stay
  // JSON, which holds only Unicode text.
  std::string name = text::validUtf8(*label);
  if (auto n = info.find("name"); n != info.end() && n->second.stringValue()) {
    name += " \u00B7 " + *n->second.stringValue();
  }
  info["name"] = name;
  params["clientInfo"] = JSONValue(std::move(info));
  request["params"] = JSONValue(std::move(params));
  return JSONValue(std::move(request))
      .encode({.sortKeys = false, .escapeSlash = false})
      .value_or(std::string(line));
}

// Held by shared_ptr so that a detached connection thread can still use it after the Host is gone.
struct Host::Connections {
  std::mutex mutex;
  std::condition_variable done;
  std::set<int> open;  // descriptors still being served
};

Host::Host(std::string path, ServerFactory makeServer)
    : path_(std::move(path)),
      makeServer_(std::move(makeServer)),
      connections_(std::make_shared<Connections>()) {}

Host::~Host() { stop(); }

void Host::start() {
  // Cut like the address itself, so that unlink and chmod hit the file that bind creates. A socket
  // file left behind would make bind fail.
  std::filesystem::path file(path_.substr(0, std::min(path_.size(), kMaxPathBytes)));
  createPrivateDirectories(std::filesystem::path(path_).parent_path());
  ::unlink(file.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_un addr = address(path_);
  // The socket file must never be open to others, not even between bind
  // and chmod: it is created under an owner-only umask.
  mode_t old = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Saved at once, because the calls that follow may overwrite errno.
  int bindErrno = errno;
  ::umask(old);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    int err = bound != 0 ? bindErrno : errno;
    ::close(fd);
    throw std::system_error(err ? err : EIO, std::generic_category(), "bind/listen " + path_);
  }
  ::chmod(file.c_str(), 0600);
  listener_ = fd;
  // Must be reset before the thread starts, since acceptLoop() reads it first.
  stopping_ = false;
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

// Starts only if no other host serves this path; false means that one does. The lock decides
// between hosts that use it, and the trial connection finds those that do not.
bool Host::startExclusive() {
  createPrivateDirectories(std::filesystem::path(path_).parent_path());
  std::string lockPath = path_ + ".lock";
  int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) throw std::system_error(errno, std::generic_category(), "open " + lockPath);
  // The kernel drops the lock when its holder exits, so the lock file of a killed host does not
  // block the next start.
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lock);
    if (err == EWOULDBLOCK) return false;
    throw std::system_error(err, std::generic_category(), "flock " + lockPath);
  }
  // A host that does not take the lock (the desktop application) may
  // still answer; its socket is left alone.
  if (std::optional<int> other = connect(path_)) {
    ::close(*other);
    ::close(lock);
    return false;
  }
  try {
    start();
  } catch (...) {
    ::close(lock);
    throw;
  }
  // The descriptor stays open while the host runs, because closing it would release the lock.
  lockFile_ = lock;
  return true;
}

// Ends the listening only; connections already accepted go on until closeConnections(). Repeated
// calls do nothing, so the destructor may follow an explicit stop().
void Host::stop() {
  if (listener_ < 0) return;
  // Set before the shutdown that wakes the blocked accept, so the loop finds it set.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // The listener is closed only after the join; otherwise the loop could call accept on a
  // descriptor number already in use for something else.
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listener_);
  listener_ = -1;
  if (lockFile_ >= 0) {
    // Ours alone while the lock is held.
    ::unlink(address(path_).sun_path);
    ::close(lockFile_);
    lockFile_ = -1;
  }
}

void Host::acceptLoop() {
  while (!stopping_) {
    int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (stopping_) {
      ::close(conn);
      return;
    }
    if (!sameUser(conn)) {
      ::close(conn);
      continue;
    }
    // The thread gets copies and never touches the Host, which may be destroyed before the
    // conversation ends.
    ServerFactory factory = makeServer_;
    std::shared_ptr<Connections> connections = connections_;
    {
      std::lock_guard lock(connections->mutex);
      // Registered before the thread starts, so closeConnections() cannot miss a connection whose
      // thread has not run yet.
      connections->open.insert(conn);
    }
    std::thread([conn, factory, connections] {
      // A factory that returns no server leads straight to closing the connection.
      if (std::unique_ptr<MCPServer> server = factory()) serveLines(conn, *server);
      // Closed only once it is out of the set, so that closeConnections()
      // never shuts down a descriptor that has been reused meanwhile.
      std::lock_guard lock(connections->mutex);
      connections->open.erase(conn);
      ::close(conn);
      connections->done.notify_all();
    }).detach();
  }
}

// The shutdown makes each blocked read return, so the threads finish and remove themselves; the
// wait releases the mutex for that. Call stop() first: a connection accepted after the loop would
// be waited for without having been shut down.
void Host::closeConnections() {
  std::unique_lock lock(connections_->mutex);
  for (int conn : connections_->open) ::shutdown(conn, SHUT_RDWR);
  connections_->done.wait(lock, [this] { return connections_->open.empty(); });
}

// Takes over the socket and closes it, whereas serveLines() leaves that to its caller.
void serve(int socket, MCPServer& server) {
  serveLines(socket, server);
  ::close(socket);
}

namespace {

void serveLines(int socket, MCPServer& server) {
  std::string buffer;
  bool dropping = false;  // inside an over-long line
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(socket, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    bool alive = true;
    // One read may bring several lines or part of one. Complete lines are handled in order; the
    // rest stays in the buffer for the next read.
    for (size_t nl; alive && (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      // This newline ends the over-long line, so what precedes it is discarded and normal handling
      // resumes with the next line.
      if (dropping) {
        dropping = false;
        continue;
      }
      std::string line = text::validUtf8(std::string_view(buffer).substr(start, nl - start));
      // Without a reply nothing is written, and the next line follows.
      if (std::optional<std::string> reply = server.handle(line)) {
        alive = writeAll(socket, *reply + "\n", true);
      }
    }
    buffer.erase(0, start);
    if (!alive) break;  // the peer went away mid-reply
    // Measures only the unfinished line, as complete ones have been removed. Later pieces of the
    // same line are cleared here too, but only the first overflow is answered.
    if (buffer.size() > kMaxLine) {
      buffer.clear();
      if (!dropping) {
        dropping = true;
        // A lone control character is not JSON, so the server itself produces the parse error.
        if (auto reply = server.handle("\x01")) writeAll(socket, *reply + "\n", true);
      }
    }
  }
}

}  // namespace

// Does not return: the process ends either when the host closes the connection or after standard
// input has ended. The reader thread copies replies while this thread sends requests, so neither
// direction waits for the other.
void forward(int socket, const std::optional<std::string>& label) {
  std::thread reader([socket] {
    char chunk[65536];
    while (true) {
      ssize_t n = ::read(socket, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!writeAll(STDOUT_FILENO, std::string_view(chunk, static_cast<size_t>(n)), false)) break;
    }
    ::_exit(0);
  });
  reader.detach();

  std::string pending;
  char chunk[65536];
  bool open = true;
  while (open) {
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; open && (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line = std::string_view(pending).substr(start, nl - start);
      // Accepts CRLF input; the host receives a bare newline.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      open = writeAll(socket, labelled(line, label) + "\n", true);
    }
    pending.erase(0, start);
  }
  // The host handles only lines that end in a newline, so a last line without one is completed
  // here.
  if (open && !pending.empty()) {
    std::string_view line = pending;
    if (line.back() == '\r') line.remove_suffix(1);
    writeAll(socket, labelled(line, label) + "\n", true);
  }
  ::shutdown(socket, SHUT_WR);
  // With the sending side shut down, the host still answers what it has received and then closes,
  // upon which the reader ends the process. The two seconds limit the wait for that.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ::_exit(0);
}

}  // namespace pendro::SocketBridge
