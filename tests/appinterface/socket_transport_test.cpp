/*
 * Tests the local socket an application connects through: which user is accepted, where the socket
 * lies, how a lost or silent peer ends the link, and a session with a separate client process. The
 * order is open_link_socket, a peer connecting to g_socket_link.path, accept_link_peer with a time
 * limit, then app_request_dispatch, which returns 1 after an orderly end and -1 when the peer is
 * lost. The tests read the link's state from the globals g_socket_link and g_link_state.
 */
#include "appinterface/socket_transport.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "bridge/entity_append.h"
#include "foundation/messages.h"
#include "platform/work_dir.h"
#include "support/drawing_fixture.h"

// POSIX leaves this declaration to the program; posix_spawn below hands the environment on to the
// client.
extern char** environ;

namespace tracery {
namespace {

using testing::DrawingTest;

class SocketTransportTest : public DrawingTest {};

TEST_F(SocketTransportTest, OnlyAPeerOfOurOwnUserIsAccepted) {
  const struct {
    uid_t peer, own;
    int accepted;
  } cases[] = {{1000, 1000, 1}, {0, 1000, 0}, {1001, 1000, 0}, {0, 0, 1}, {1000, 0, 0}};
  // Only equal user ids pass, so even user 0 is refused unless the program itself runs as user 0.
  for (const auto& c : cases) EXPECT_EQ(peer_user_accepted(c.peer, c.own), c.accepted) << c.peer << " " << c.own;
}

TEST_F(SocketTransportTest, TheSocketLivesInThePrivateWorkDirectory) {
  ASSERT_EQ(open_link_socket("app"), 0);
  const std::string dir = private_work_dir();
  EXPECT_EQ(g_socket_link.path, dir + "/app.sock");
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(g_socket_link.path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  close_link_socket();
  // A failing stat shows that closing the link also removed the socket file.
  EXPECT_NE(stat((dir + "/app.sock").c_str(), &info), 0);
  // Names that would leave the directory are refused.
  EXPECT_EQ(open_link_socket("../elsewhere"), -1);
  EXPECT_EQ(open_link_socket(""), -1);
}

int connect_to(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(SocketTransportTest, APeerThatHangsUpMidExchangeIsDroppedWithAReport) {
  ASSERT_EQ(open_link_socket("app"), 0);
  // The peer reads the opening buffer, sends half a request and hangs up.
  std::thread peer([path = g_socket_link.path] {
    const int fd = connect_to(path);
    ASSERT_GE(fd, 0);
    uint8_t buffer[kExchangeBufferSize];
    size_t got = 0;
    // A stream socket may deliver the buffer in pieces, so reading goes on until it is full or the
    // other side closes.
    while (got < sizeof buffer) {
      const ssize_t k = recv(fd, buffer + got, sizeof buffer - got, 0);
      if (k <= 0) break;
      got += static_cast<size_t>(k);
    }
    // Only the length matters: 100 bytes do not fill a buffer. MSG_NOSIGNAL turns a write to a
    // closed socket into an error instead of a SIGPIPE that would end the test process.
    send(fd, buffer, 100, MSG_NOSIGNAL);
    close(fd);
  });
  ASSERT_EQ(accept_link_peer(5000), 0);
  EXPECT_EQ(g_link_state.link_active, 1);
  EXPECT_EQ(app_request_dispatch(10), -1);
  peer.join();
  EXPECT_EQ(g_link_state.link_active, 0);
  EXPECT_NE(testing::printed_text().find(lookup_message(46, 2)), std::string::npos);
  EXPECT_EQ(g_socket_link.peer_fd, -1);
}

TEST_F(SocketTransportTest, APeerThatStaysSilentIsDropped) {
  ASSERT_EQ(open_link_socket("app"), 0);
  // This can connect before the accept in the same thread, because the system queues connections
  // on a listening socket.
  const int fd = connect_to(g_socket_link.path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(accept_link_peer(5000), 0);
  // Shortened only after the accept, so it governs the wait for a request. The descriptor stays
  // open until the end, which makes silence, not a hang-up, the cause of the drop.
  g_socket_link.timeout_ms = 50;
  EXPECT_EQ(app_request_dispatch(10), -1);
  EXPECT_EQ(g_link_state.link_active, 0);
  close(fd);
}

TEST_F(SocketTransportTest, NoPeerComingIsNoLink) {
  ASSERT_EQ(open_link_socket("app"), 0);
  EXPECT_EQ(accept_link_peer(20), -1);
  EXPECT_EQ(g_link_state.link_active, 0);
}

// Answers 0 for a name it does not know. For "probe" it fills item 0: the tag, then the value at
// byte 4, behind the two-byte code and the two-byte tag.
int read_probe(const char* name) {
  if (std::strcmp(name, "probe") != 0) return 0;
  set_item_tag(0, kTagShort);
  put_buffer_i16(g_core_item_array, 4, 321);
  return 1;
}

// The application process written for the tests connects through the socket and drives the
// dispatcher; its replies come back in its output file.
TEST_F(SocketTransportTest, AnApplicationProcessDrivesTheProgramThroughTheSocket) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  set_variable_reader(read_probe);
  ASSERT_EQ(open_link_socket("app"), 0);
  const std::string output = tempPath("client.txt");
  const char* argv[] = {APP_LINK_CLIENT, g_socket_link.path.c_str(), output.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, APP_LINK_CLIENT, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  ASSERT_EQ(accept_link_peer(10000), 0);
  EXPECT_EQ(app_request_dispatch(10), 1);
  int status = 0;
  // Waiting for the exit first ensures the client has finished its output file before it is read.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "10 0\n"   // the opening status
            "4 3 321\n"  // the setting
            "4 0\n"      // printed
            "4 6 1\n"    // the last entity, by name
            "5 0\n"      // an unknown request
            "5 0\n");    // a text without a terminator: refused
  EXPECT_NE(testing::printed_text().find("hello from the client"), std::string::npos);
}

}  // namespace
}  // namespace tracery
