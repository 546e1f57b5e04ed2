// A small application process for the link tests: connects to the program's socket, answers the
// opening status with a fixed series of requests and writes each reply to its output file as one
// line "code tag value". It writes the buffer's bytes itself, little-endian, field by field.
//
//   app_link_client SOCKET OUTPUT
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSize = 520;
uint8_t g_buffer[kSize];

void put16(int at, int v) {
  g_buffer[at] = static_cast<uint8_t>(v);
  g_buffer[at + 1] = static_cast<uint8_t>(v >> 8);
}
int get16(int at) { return static_cast<int16_t>(g_buffer[at] | (g_buffer[at + 1] << 8)); }
int get32(int at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | g_buffer[at + i];
  return static_cast<int32_t>(v);
}
double getf(int at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | g_buffer[at + i];
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

bool move(int fd, bool out) {
  int done = 0;
  while (done < kSize) {
    const ssize_t k = out ? send(fd, g_buffer + done, kSize - done, MSG_NOSIGNAL) : recv(fd, g_buffer + done, kSize - done, 0);
    if (k <= 0) return false;
    done += static_cast<int>(k);
  }
  return true;
}

void request(int code, int tag, const char* text) {
  std::memset(g_buffer, 0, kSize);
  put16(0, code);
  put16(2, tag);
  if (text) std::memcpy(g_buffer + 4, text, std::strlen(text) + 1);
}

void report(FILE* out) {
  const int code = get16(0), tag = get16(2);
  std::fprintf(out, "%d %d", code, tag);
  if (tag == 5) std::fprintf(out, " %.*s", static_cast<int>(strnlen(reinterpret_cast<const char*>(g_buffer + 4), kSize - 4)),
                            reinterpret_cast<const char*>(g_buffer + 4));
  if (tag == 3) std::fprintf(out, " %d", get16(4));
  if (tag == 1) std::fprintf(out, " %g", getf(4));
  if (tag == 6) std::fprintf(out, " %d", get32(4) != 0 ? 1 : 0);
  std::fprintf(out, "\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[1]);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
  FILE* out = std::fopen(argv[2], "w");
  if (!out) return 4;
  if (!move(fd, false)) return 5;
  report(out);  // the opening status
  struct {
    int code, tag;
    const char* text;
  } steps[] = {
      {6, 5, "probe"},             // a setting
      {4, 5, "hello from the client"},  // printed on the command line
      {27, 0, nullptr},            // the last entity
      {999, 0, nullptr},           // an unknown request
  };
  for (const auto& step : steps) {
    request(step.code, step.tag, step.text);
    if (!move(fd, true) || !move(fd, false)) return 6;
    report(out);
  }
  // A text without a terminator anywhere in the buffer.
  request(4, 5, nullptr);
  std::memset(g_buffer + 4, 'x', kSize - 4);
  if (!move(fd, true) || !move(fd, false)) return 7;
  report(out);
  request(1, 0, nullptr);
  if (!move(fd, true)) return 8;
  std::fclose(out);
  close(fd);
  return 0;
}
