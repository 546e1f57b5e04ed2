/*
 * Connects the exchange buffer to one outside process over a Unix-domain stream socket.
 * open_link_socket makes the listening end, accept_link_peer takes a connection and installs
 * transfer_over_socket as the buffer's transfer, and each transfer then sends the whole buffer and
 * waits for an answer of the same size. The functions share g_socket_link, where -1 marks a closed
 * descriptor. A failed transfer drops the peer but leaves the listener open, so another peer can
 * be accepted.
 */
#include "appinterface/socket_transport.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"
#include "platform/work_dir.h"

namespace tracery {

SocketLink g_socket_link;

namespace {

constexpr int kInterfaceMessageGroup = 46;
constexpr int kMessagePeerRefused = 5;

// Waits until fd is ready for events. A signal restarts the wait with the full timeout; a hang-up
// or error without the wanted event counts as not ready.
bool wait_ready(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & events);
  }
}

// Moves exactly n bytes; false when the peer hung up, failed or went silent.
bool send_all(int fd, const uint8_t* data, size_t n, int timeout_ms) {
  // The kernel may take fewer bytes than asked, so data and n move on after each pass. The timeout
  // applies to each wait, not to the whole buffer.
  while (n > 0) {
    if (!wait_ready(fd, POLLOUT, timeout_ms)) return false;
    // MSG_NOSIGNAL makes a closed peer an error return here instead of a SIGPIPE that would end
    // the program.
    const ssize_t k = send(fd, data, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    data += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}
bool receive_all(int fd, uint8_t* data, size_t n, int timeout_ms) {
  while (n > 0) {
    if (!wait_ready(fd, POLLIN, timeout_ms)) return false;
    const ssize_t k = recv(fd, data, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    data += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

void close_peer() {
  if (g_socket_link.peer_fd >= 0) close(g_socket_link.peer_fd);
  g_socket_link.peer_fd = -1;
}

}  // namespace

int peer_user_accepted(uid_t peer_uid, uid_t own_uid) { return peer_uid == own_uid ? 1 : 0; }

int open_link_socket(const char* name) {
  const char* dir = private_work_dir();
  if (!dir || !name || !*name || std::strchr(name, '/')) return -1;
  std::string path = std::string(dir) + "/" + name + ".sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  g_socket_link.listen_fd = fd;
  g_socket_link.path = path;
  return 0;
}

int accept_link_peer(int timeout_ms) {
  if (g_socket_link.listen_fd < 0) return -1;
  if (!wait_ready(g_socket_link.listen_fd, POLLIN, timeout_ms)) return -1;
  const int fd = accept4(g_socket_link.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials ||
      !peer_user_accepted(credentials.uid, geteuid())) {
    close(fd);
    print_message(lookup_message(kInterfaceMessageGroup, kMessagePeerRefused), static_cast<int>(credentials.pid),
                  static_cast<int>(credentials.uid));
    print_message("\n");
    return 1;
  }
  // Only an accepted peer replaces the earlier one; a refused one leaves the running link as it
  // was.
  close_peer();
  g_socket_link.peer_fd = fd;
  open_exchange_link(transfer_over_socket, &g_socket_link);
  return 0;
}

int transfer_over_socket(ExchangeBuffer* buffer, void* context) {
  auto* link = static_cast<SocketLink*>(context);
  if (!link || link->peer_fd < 0) return 0;
  // The answer is received into a buffer of its own, so the caller's contents stay unchanged when
  // the peer fails halfway.
  ExchangeBuffer answer;
  if (!send_all(link->peer_fd, buffer->bytes, sizeof buffer->bytes, link->timeout_ms) ||
      !receive_all(link->peer_fd, answer.bytes, sizeof answer.bytes, link->timeout_ms)) {
    close_peer();
    return 0;
  }
  *buffer = answer;
  return 1;
}

void close_link_socket() {
  close_peer();
  if (g_socket_link.listen_fd >= 0) close(g_socket_link.listen_fd);
  g_socket_link.listen_fd = -1;
  if (!g_socket_link.path.empty()) unlink(g_socket_link.path.c_str());
  g_socket_link.path.clear();
}

void reset_socket_transport_state() {
  close_link_socket();
  g_socket_link = SocketLink{};
}
TR_REGISTER_STATE_RESET(reset_socket_transport_state, kResetRankProgram)

}  // namespace tracery
