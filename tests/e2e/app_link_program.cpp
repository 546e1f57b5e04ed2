// A small application that the program starts itself when TRACERY_APPLICATION names it. It
// connects to the socket named by TRACERY_LINK and writes what it is sent and what its requests
// get back to the file named by APP_LINK_LOG, one line each. It speaks the exchange buffer's
// byte layout on its own, little-endian, field by field, and shares no code with the program.
//
// At the opening status it prints a line, reads the drag mode, sets it to 0 and reads it back,
// tries to set an unknown setting, sets the length precision from the real 2.9, tries to set the
// linetype scale to 0 and reads a hidden variable. It takes the command HELLO (and no other): running it,
// it asks for a real with its own prompt and queues a LINE command.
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
uint8_t g_buffer[kSize];
int g_fd = -1;
FILE* g_log = nullptr;

void put16(int at, int v) {
  g_buffer[at] = static_cast<uint8_t>(v);
  g_buffer[at + 1] = static_cast<uint8_t>(v >> 8);
}
int get16(int at) { return static_cast<int16_t>(g_buffer[at] | (g_buffer[at + 1] << 8)); }
double getf(int at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | g_buffer[at + i];
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}
std::string text_at(int at) {
  return std::string(reinterpret_cast<const char*>(g_buffer + at), strnlen(reinterpret_cast<const char*>(g_buffer + at), kSize - at));
}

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
}
void text_item(int index, const char* text) {
  put16(26 * index + 2, 5);
  std::memcpy(g_buffer + 26 * index + 4, text, std::strlen(text) + 1);
}
void real_item(int index, double value) {
  put16(26 * index + 2, 1);
  uint64_t v = 0;
  std::memcpy(&v, &value, sizeof v);
  for (int i = 0; i < 8; ++i) g_buffer[26 * index + 4 + i] = static_cast<uint8_t>(v >> (8 * i));
}
void short_item(int index, int value) {
  put16(26 * index + 2, 3);
  put16(26 * index + 4, value);
}

// Sends the request and logs the reply as "reply CODE TAG VALUE".
bool ask(const char* what) {
  if (!move(true) || !move(false)) return false;
  const int code = get16(0), tag = get16(2);
  std::fprintf(g_log, "%s: %d %d", what, code, tag);
  if (tag == 5) std::fprintf(g_log, " %s", text_at(4).c_str());
  if (tag == 3) std::fprintf(g_log, " %d", get16(4));
  if (tag == 1) std::fprintf(g_log, " %g", getf(4));
  std::fprintf(g_log, "\n");
  std::fflush(g_log);
  return true;
}

bool end_exchange(int code) {
  start(code);
  return move(true);
}

bool opening() {
  start(4);
  text_item(0, "application ready");
  if (!ask("print")) return false;
  start(6);
  text_item(0, "DRAGMODE");
  if (!ask("get")) return false;
  start(5);
  short_item(0, 0);
  text_item(1, "dragmode");
  if (!ask("set")) return false;
  start(6);
  text_item(0, "dragMode");
  if (!ask("get")) return false;
  start(5);
  short_item(0, 1);
  text_item(1, "NOSUCHSETTING");
  if (!ask("set unknown")) return false;
  // The variables table: a real into a short, zero for a not-zero real, a hidden variable.
  start(5);
  real_item(0, 2.9);
  text_item(1, "LENGTHPRECISION");
  if (!ask("set real into short")) return false;
  start(5);
  real_item(0, 0.0);
  text_item(1, "LINETYPESCALE");
  if (!ask("set zero")) return false;
  start(6);
  text_item(0, "PLOTTING");
  if (!ask("get hidden")) return false;
  return end_exchange(1);
}

bool run_hello() {
  start(10);
  text_item(3, "Scale for hello: ");
  if (!ask("real")) return false;
  start(17);
  text_item(0, "LINE\n0,0\n5,5\n\n");
  if (!ask("command")) return false;
  return end_exchange(1);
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
    std::fprintf(g_log, "status %d", status);
    bool ok = true;
    if (status == 10) {
      std::fprintf(g_log, " %d %d\n", get16(2), get16(4));
      ok = opening();
    } else if (status == 6) {
      const std::string name = text_at(2);
      std::fprintf(g_log, " %s\n", name.c_str());
      ok = end_exchange(name == "C:HELLO" ? 1 : 2);
    } else if (status == 2) {
      const std::string expression = text_at(3);
      std::fprintf(g_log, " %s\n", expression.c_str());
      ok = expression == "(C:HELLO)" ? run_hello() : end_exchange(1);
    } else {
      std::fprintf(g_log, "\n");
      ok = end_exchange(1);
    }
    std::fflush(g_log);
    if (!ok) break;
  }
  std::fprintf(g_log, "hung up\n");
  std::fclose(g_log);
  return 0;
}
