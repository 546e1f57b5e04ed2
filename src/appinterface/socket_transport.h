#pragma once
// The link to external application processes on Linux: a Unix-domain stream socket in the
// private work directory (mode 0700), one connection per application. Only a peer running as
// the program's own user is accepted (its credentials are asked from the kernel); any other is
// refused and reported. The 520-byte exchange buffer travels as it is, in both directions; a
// peer that hangs up or stops answering ends the link and the program goes on.
#include <string>

#include <sys/types.h>

#include "appinterface/exchange_buffer.h"

namespace tracery {

struct SocketLink {
  int listen_fd = -1;
  int peer_fd = -1;
  std::string path;
  int timeout_ms = 30000;  // a peer silent this long is dropped
};
extern SocketLink g_socket_link;

// Makes the listening socket "<work dir>/<name>.sock"; 0, or -1 with nothing made.
int open_link_socket(const char* name);
// Waits up to timeout_ms for one peer and accepts it when its user is ours: 0 with the exchange
// link opened over the socket, 1 when a peer was refused (it is disconnected and reported), -1
// when none came or the socket failed.
int accept_link_peer(int timeout_ms);
// 1 when a peer of that user id may drive the program (our own user only).
int peer_user_accepted(uid_t peer_uid, uid_t own_uid);
// The transfer over the connected socket (BufferTransfer).
int transfer_over_socket(ExchangeBuffer* buffer, void* context);
// Closes the connection and the listening socket and removes its file.
void close_link_socket();

void reset_socket_transport_state();

}  // namespace tracery
