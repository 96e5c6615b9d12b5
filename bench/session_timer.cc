// session_timer: times the tool calls of one MCP conversation, for the
// large-library benchmark. It talks to a `pendro-cli mcp` process that it
// starts, or to a host that listens on a socket:
//
//   session_timer --rounds N --socket PATH TOOL ARGUMENTS [TOOL ARGUMENTS ...]
//   session_timer --rounds N TOOL ARGUMENTS [...] -- COMMAND [ARGUMENT ...]
//
// ARGUMENTS is the JSON object of the tool's arguments. After one
// initialize it makes N rounds; each round calls every given tool once, in
// the order given, and waits for each reply before the next request. It
// prints one line per tool:
//
//   <tool> <first call ms> <median of the later calls ms> <slowest later call ms>
//
// Exit status 1 when a reply is an error, or when a later reply differs
// from the first reply of its tool (nothing changes the library while it
// runs, so the answers must stay the same); 2 for a usage error.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Tool {
  std::string name;
  std::string arguments;
  std::string firstResult;
  std::vector<double> ms;
};

// One line-oriented conversation over a pair of descriptors.
class Connection {
 public:
  Connection(int in, int out) : in_(in), out_(out) {}

  bool send(const std::string& line) {
    std::string data = line + "\n";
    for (size_t done = 0; done < data.size();) {
      ssize_t n = ::write(out_, data.data() + done, data.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  bool receive(std::string& line) {
    while (true) {
      size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      char chunk[65536];
      ssize_t n = ::read(in_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int in_, out_;
  std::string buffer_;
};

int usage() {
  std::fprintf(stderr,
               "session_timer --rounds N (--socket PATH TOOL ARGS ... | TOOL ARGS ... -- COMMAND "
               "...)\n");
  return 2;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The reply from its result on: the same answer to another request id.
std::string resultOf(const std::string& reply) {
  size_t at = reply.find("\"result\":");
  return at == std::string::npos ? reply : reply.substr(at);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 0;
  std::string socketPath;
  std::vector<Tool> tools;
  std::vector<char*> command;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (a == "--socket" && i + 1 < argc) {
      socketPath = argv[++i];
    } else if (a == "--") {
      command.assign(argv + i + 1, argv + argc);
      break;
    } else if (i + 1 < argc) {
      tools.push_back({a, argv[++i], "", {}});
    } else {
      return usage();
    }
  }
  if (rounds < 1 || tools.empty() || socketPath.empty() == command.empty()) return usage();
  ::signal(SIGPIPE, SIG_IGN);

  int in = -1, out = -1;
  pid_t child = -1;
  if (!socketPath.empty()) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::perror("session_timer: connect");
      return 1;
    }
    in = out = fd;
  } else {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return 1;
    command.push_back(nullptr);
    child = ::fork();
    if (child == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::execvp(command[0], command.data());
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    out = toChild[1];
    in = fromChild[0];
  }

  Connection connection(in, out);
  std::string reply;
  int id = 1;
  if (!connection.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{"
                       "\"clientInfo\":{\"name\":\"session_timer\",\"version\":\"1\"}}}") ||
      !connection.receive(reply)) {
    std::fprintf(stderr, "session_timer: no answer to initialize\n");
    return 1;
  }
  bool failed = false;
  for (int round = 0; round < rounds && !failed; ++round) {
    for (Tool& tool : tools) {
      std::string request = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(++id) +
                            ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool.name +
                            "\",\"arguments\":" + tool.arguments + "}}";
      const auto start = std::chrono::steady_clock::now();
      if (!connection.send(request) || !connection.receive(reply)) {
        std::fprintf(stderr, "session_timer: the conversation ended\n");
        return 1;
      }
      tool.ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      if (reply.find("\"isError\":false") == std::string::npos) {
        std::fprintf(stderr, "session_timer: %s failed: %.300s\n", tool.name.c_str(),
                     reply.c_str());
        failed = true;
      } else if (round == 0) {
        tool.firstResult = resultOf(reply);
      } else if (resultOf(reply) != tool.firstResult) {
        std::fprintf(stderr, "session_timer: %s answered differently in round %d\n",
                     tool.name.c_str(), round + 1);
        failed = true;
      }
    }
  }
  ::close(out);
  if (in != out) ::close(in);
  if (child > 0) ::waitpid(child, nullptr, 0);
  if (failed) return 1;
  for (const Tool& tool : tools) {
    std::vector<double> later(tool.ms.begin() + 1, tool.ms.end());
    double slowest = later.empty() ? 0 : *std::max_element(later.begin(), later.end());
    std::printf("%s %.3f %.3f %.3f\n", tool.name.c_str(), tool.ms.front(), median(later), slowest);
  }
  return 0;
}
