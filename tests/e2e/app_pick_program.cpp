// A small application that the program starts itself when TRACERY_APPLICATION names it; it
// connects to the socket named by TRACERY_LINK and logs its requests' replies to the file named
// by APP_LINK_LOG. It speaks the exchange buffer's byte layout on its own, little-endian, field
// by field, and shares no code with the program.
//
// At the opening status it makes a line, offers the keywords "Undo Close" and asks the user to
// pick an entity twice; it logs each reply's code, item 0's tag and, for a text, the text.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kSize = 520;
constexpr int kItem = 26;
uint8_t g_buffer[kSize];
int g_fd = -1;
FILE* g_log = nullptr;
int g_next = 0;  // the next free item of the request being built

void put16(int at, int v) {
  g_buffer[at] = static_cast<uint8_t>(v);
  g_buffer[at + 1] = static_cast<uint8_t>(v >> 8);
}
int get16(int at) { return static_cast<int16_t>(g_buffer[at] | (g_buffer[at + 1] << 8)); }

bool move(bool out) {
  int done = 0;
  while (done < kSize) {
    const ssize_t k = out ? send(g_fd, g_buffer + done, kSize - done, MSG_NOSIGNAL) : recv(g_fd, g_buffer + done, kSize - done, 0);
    if (k <= 0) return false;
    done += static_cast<int>(k);
  }
  return true;
}

void start(int code) {
  std::memset(g_buffer, 0, kSize);
  put16(0, code);
  g_next = 0;
}
// Group-code items: the code with bit 0x1000, 0x2000 more for a 3D point.
void plain_short(int v) {
  put16(kItem * g_next + 2, 3);
  put16(kItem * g_next + 4, v);
  ++g_next;
}
void plain_text(const char* text) {
  put16(kItem * g_next + 2, 5);
  std::memcpy(g_buffer + kItem * g_next + 4, text, std::strlen(text) + 1);
  ++g_next;
}

// Asks for an entity and logs the reply.
bool pick() {
  start(25);
  if (!move(true) || !move(false)) return false;
  const int tag = get16(2);
  std::string text;
  if (tag == 5) text.assign(reinterpret_cast<const char*>(g_buffer + 4), strnlen(reinterpret_cast<const char*>(g_buffer + 4), kItem - 4));
  std::fprintf(g_log, "pick: %d %d %s\n", get16(0), tag, text.c_str());
  std::fflush(g_log);
  return true;
}

bool opening() {
  // A line from (0, 0) to (10, 0), for the second pick.
  start(46);
  put16(2, 0x1000);
  std::memcpy(g_buffer + 4, "LINE", 5);
  put16(kItem + 2, 0x3000 | 10);
  put16(2 * kItem + 2, 0x3000 | 11);
  const double end_x = 10.0;
  uint64_t bits = 0;
  std::memcpy(&bits, &end_x, sizeof bits);
  for (int i = 0; i < 8; ++i) g_buffer[2 * kItem + 4 + i] = static_cast<uint8_t>(bits >> (8 * i));
  if (!move(true) || !move(false)) return false;
  start(51);
  plain_short(0);
  plain_text("Undo Close");
  if (!move(true) || !move(false)) return false;
  if (!pick() || !pick()) return false;
  start(1);
  return move(true);
}

}  // namespace

int main() {
  const char* path = std::getenv("TRACERY_LINK");
  const char* log = std::getenv("APP_LINK_LOG");
  if (!path || !log) return 2;
  g_log = std::fopen(log, "w");
  if (!g_log) return 3;
  g_fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
  if (g_fd < 0 || connect(g_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 4;
  while (move(false)) {
    const int status = get16(0);
    bool ok = true;
    if (status == 10) {
      ok = opening();
    } else {
      start(status == 6 ? 2 : 1);
      ok = move(true);
    }
    if (!ok) break;
  }
  std::fprintf(g_log, "hung up\n");
  std::fclose(g_log);
  return 0;
}
