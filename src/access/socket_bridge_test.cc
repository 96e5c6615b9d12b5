/*
 * Checks how client names are labelled in initialize lines, then runs a real host on a Unix socket
 * and talks to it with plain reads and writes. The fixture starts a host before each of its cases,
 * and the host's servers work on the fixture's library. The cases send JSON lines, compare the
 * replies byte for byte, and stop, restart or close hosts to see who can still connect. Host and
 * client share one process, except in the last case, which forks a child under another user id.
 */
#include "access/socket_bridge.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "access/library_fixture_testing.h"

namespace pendro {
namespace {

using testing::LibraryFixture;

TEST(Labelled, AddsTheLabelToInitializeOnly) {
  using SocketBridge::labelled;
  const std::string init =
      R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"Claude","version":"1"}}})";
  EXPECT_EQ(labelled(init, std::nullopt), init);
  EXPECT_EQ(labelled(init, ""), init);
  // The changed line is decoded before comparing, because relabelling encodes the message anew and
  // may reorder its keys.
  auto v = JSONValue::decode(labelled(init, "work"));
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["params"]->member("clientInfo")->member("name")->stringValue(),
            "work \u00B7 Claude");
  EXPECT_EQ((*v)["params"]->member("clientInfo")->member("version")->stringValue(), "1");
  // A label that is not UTF-8 comes through with U+FFFD for its stray bytes.
  v = JSONValue::decode(labelled(init, "\xFF\xFE"));
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["params"]->member("clientInfo")->member("name")->stringValue(),
            "\uFFFD\uFFFD \u00B7 Claude");

  // Params that are not an object are replaced by one. There is no client name to join, so the
  // label stands alone, without the dot.
  v = JSONValue::decode(labelled(R"({"id":1,"method":"initialize","params":7})", "work"));
  EXPECT_EQ(*v->encode({}),
            R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"work"}}})");

  // The quoted word inside a search argument must not make this an initialize request; only the
  // method decides.
  const std::string call =
      R"({"id":2,"method":"tools/call","params":{"name":"search_documents","arguments":{"query":"\"initialize\""}}})";
  EXPECT_EQ(labelled(call, "work"), call);
  EXPECT_EQ(labelled("not json \"initialize\"", "work"), "not json \"initialize\"");
  // Here another key holds the same word ahead of the real method. The expected text also shows
  // the new encoding: the space is gone and id now comes before method.
  EXPECT_EQ(
      labelled(R"({"a/b":"initialize", "method":"initialize","id":1})", "w"),
      R"({"a/b":"initialize","id":1,"method":"initialize","params":{"clientInfo":{"name":"w"}}})");
}

// Members are destroyed in reverse order, so host_ goes before fx_, whose library its factory
// refers to.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_.enableAccess();
    // The factory runs once per connection, so each peer gets an MCPServer with its own state.
    host_ = std::make_unique<SocketBridge::Host>(SocketBridge::socketPath(fx_.access()), [this] {
      return std::make_unique<MCPServer>(PendroTools(fx_.library(), fx_.access()), "1.1.0");
    });
    host_->start();
  }
  int connect() {
    auto fd = SocketBridge::connect(host_->path());
    // A non-fatal check, since ASSERT cannot be used in a function that returns a value. On
    // failure the caller gets -1, and its next write fails.
    EXPECT_TRUE(fd);
    return fd.value_or(-1);
  }
  static void send(int fd, std::string_view s) {
    // The whole string must go out in one write. A failed ASSERT leaves only this helper; the test
    // itself goes on.
    ASSERT_EQ(::write(fd, s.data(), s.size()), (ssize_t)s.size());
  }
  // Reads until `lines` line feeds arrived or the peer closed.
  static std::string receive(int fd, int lines) {
    std::string out;
    char buf[4096];
    while (std::count(out.begin(), out.end(), '\n') < lines) {
      pollfd p{fd, POLLIN, 0};
      // Each wait is limited to 5 seconds, so a silent host makes the comparison fail instead of
      // hanging the run. Timeout, close and read error all return what has arrived so far,
      // possibly nothing.
      if (poll(&p, 1, 5000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  LibraryFixture fx_;
  std::unique_ptr<SocketBridge::Host> host_;
};

TEST_F(BridgeTest, SocketFileIsPrivate) {
  struct stat st {};
  ASSERT_EQ(::stat(host_->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask keeps the permission bits only: read and write for the owner, nothing for group and
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BridgeTest, FramingAcrossReads) {
  int fd = connect();
  // Two lines in one write, an empty line, then a line split over writes.
  send(fd, "{\"id\":1,\"method\":\"ping\"}\n\n{\"id\":2,\"method\":\"ping\"}\n{\"id\":3,");
  // The pause gives the host time to read the unfinished third line on its own, so it has to keep
  // that part until the rest arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  send(fd, "\"method\":\"ping\"}\n\xff\n");
  // Five line feeds were sent but four replies are expected, because the empty line gets none. The
  // byte FF is read as a replacement character, which is not JSON, hence the parse error with a
  // null id.
  EXPECT_EQ(
      receive(fd, 4),
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
      "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
      "{\"error\":{\"code\":-32700,\"message\":\"Parse "
      "error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n");
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(receive(fd, 1), "");  // the host closes when we stop sending
  ::close(fd);
}

TEST_F(BridgeTest, ConnectionsHaveTheirOwnClientNames) {
  int a = connect(), b = connect();
  send(a, R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"A"}}})"
          "\n");
  // Waiting for each reply before the next send fixes the order in which the calls reach the log.
  receive(a, 1);
  send(b, R"({"id":1,"method":"tools/call","params":{"name":"list_documents"}})"
          "\n");
  receive(b, 1);
  send(a, R"({"id":2,"method":"tools/call","params":{"name":"list_documents"}})"
          "\n");
  receive(a, 1);
  // Only the two tool calls are logged, not the initialize request. B called first and never gave
  // a name, so its entry carries the placeholder; A's name must not leak into it.
  auto log = fx_.access().recent(10);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].client, "unbekannt");
  EXPECT_EQ(log[1].client, "A");
  ::close(a);
  ::close(b);
}

TEST_F(BridgeTest, APeerThatLeavesMidReplyDoesNotHurtTheHost) {
  int fd = connect();
  // None of the 200 replies is read before the close, so the host is likely to be still writing
  // when its peer disappears. It runs in this process, where an unhandled SIGPIPE would end the
  // whole test run.
  for (int i = 0; i < 200; ++i)
    send(fd, R"({"id":1,"method":"tools/list"})"
             "\n");
  ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A new connection shows that the host still accepts and answers.
  int again = connect();
  send(again, "{\"id\":9,\"method\":\"ping\"}\n");
  EXPECT_EQ(receive(again, 1), "{\"id\":9,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  ::close(again);
}

TEST_F(BridgeTest, StaleSocketFileIsReplaced) {
  host_->stop();
  // A host begun with start() leaves its socket file behind. Binding to an existing path fails, so
  // the second start() has to remove the file first.
  ASSERT_TRUE(std::filesystem::exists(host_->path()));
  host_->start();
  int fd = connect();
  send(fd, "{\"id\":1,\"method\":\"ping\"}\n");
  EXPECT_EQ(receive(fd, 1), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  ::close(fd);
}

TEST_F(BridgeTest, CloseConnectionsEndsTheOpenOnes) {
  int fd = connect();
  send(fd, "{\"id\":1,\"method\":\"ping\"}\n");
  // The reply proves that the connection is already being served, not just waiting to be accepted,
  // when stop() is called.
  ASSERT_EQ(receive(fd, 1), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  host_->stop();
  host_->closeConnections();  // returns only once the connection's thread is done
  EXPECT_EQ(receive(fd, 1), "");
  ::close(fd);
  EXPECT_FALSE(SocketBridge::connect(host_->path()));
}

TEST_F(BridgeTest, AnExclusiveHostRefusesBesideAnotherAndRemovesItsSocket) {
  // The plain host of the fixture answers: an exclusive one stays out.
  SocketBridge::Host second(host_->path(), [] { return nullptr; });
  // The fixture's host was begun with start() and holds no lock, so this refusal comes from its
  // answering on the socket.
  EXPECT_FALSE(second.startExclusive());
  // The refused start must have left the running host's socket file in place.
  std::optional<int> first = SocketBridge::connect(host_->path());
  ASSERT_TRUE(first);
  ::close(*first);

  host_->stop();
  ASSERT_TRUE(std::filesystem::exists(host_->path()));  // stale now
  // The file still exists but nobody answers on it, so it counts as stale and is replaced.
  ASSERT_TRUE(second.startExclusive());
  SocketBridge::Host third(host_->path(), [] { return nullptr; });
  EXPECT_FALSE(third.startExclusive());  // the lock is held
  second.stop();
  // Unlike the plain host above, an exclusive one removes its socket file when it stops.
  EXPECT_FALSE(std::filesystem::exists(host_->path()));
  ASSERT_TRUE(third.startExclusive());  // the lock was given back
  third.stop();
}

}  // namespace
}  // namespace pendro

namespace pendro {
namespace {

// Even when the socket file were open to everybody, a peer of another user
// is closed unserved.
TEST_F(BridgeTest, ConnectionsOfOtherUsersAreClosedUnserved) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  // Opening the file and both directories lets the other user reach the socket, so a refusal has
  // to come from the host's own check and not from file permissions.
  ASSERT_EQ(::chmod(host_->path().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(fx_.accessDir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(fx_.dir().c_str(), 0755), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_IGN);  // the host may close before we write
    // The group is changed first, because after setuid the process no longer has the right to
    // change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    // The child reports through exit codes, since failed expectations in it would not reach the
    // parent. _exit also skips the destructors and test cleanup inherited from the parent.
    auto fd = SocketBridge::connect(host_->path());
    if (!fd) ::_exit(11);
    std::string ping = "{\"id\":1,\"method\":\"ping\"}\n";
    (void)!::write(*fd, ping.data(), ping.size());
    std::string got = receive(*fd, 1);
    ::_exit(got.empty() ? 0 : 12);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code to read, so that case is ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user switch, 11: no connect, 12: served";
}

}  // namespace
}  // namespace pendro
