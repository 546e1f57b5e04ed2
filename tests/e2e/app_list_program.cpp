// A small application that the program starts itself when TRACERY_APPLICATION names it; it
// connects to the socket named by TRACERY_LINK and logs its requests' replies to the file named
// by APP_LINK_LOG. It speaks the exchange buffer's byte layout on its own, little-endian, field
// by field, and shares no code with the program.
//
// At the opening status it makes a line from a group-code list, a polyline with two vertices
// from four lists, the layer PEER of colour 1, moves the line onto that layer, and sends a
// second polyline through the record channel: a header record, a record of three vertices and
// an end-of-sequence record. When APP_LIST_REFERENCE names a drawing (a path that fits one
// item), it then makes the block record SITE referring to that drawing, placed at (20,0) twice
// the size.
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
void put32(int at, int32_t v) {
  for (int i = 0; i < 4; ++i) g_buffer[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void putf(int at, double d) {
  uint64_t v = 0;
  std::memcpy(&v, &d, sizeof v);
  for (int i = 0; i < 8; ++i) g_buffer[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
int get16(int at) { return static_cast<int16_t>(g_buffer[at] | (g_buffer[at + 1] << 8)); }
int32_t get32(int at) {
  return static_cast<int32_t>(g_buffer[at] | g_buffer[at + 1] << 8 | g_buffer[at + 2] << 16 |
                              static_cast<uint32_t>(g_buffer[at + 3]) << 24);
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
  g_next = 0;
}
// Group-code items: the code with bit 0x1000, 0x2000 more for a 3D point.
void group_text(int code, const char* text) {
  put16(kItem * g_next + 2, 0x1000 | code);
  std::memcpy(g_buffer + kItem * g_next + 4, text, std::strlen(text) + 1);
  ++g_next;  // the texts sent here fit one item
}
void group_point(int code, double x, double y, double z) {
  put16(kItem * g_next + 2, 0x3000 | code);
  putf(kItem * g_next + 4, x);
  putf(kItem * g_next + 12, y);
  putf(kItem * g_next + 20, z);  // runs into the next item's code word, as a 3D point does
  ++g_next;
}
void group_short(int code, int v) {
  put16(kItem * g_next + 2, 0x1000 | code);
  put16(kItem * g_next + 4, v);
  ++g_next;
}
void group_real(int code, double v) {
  put16(kItem * g_next + 2, 0x1000 | code);
  putf(kItem * g_next + 4, v);
  ++g_next;
}
void group_name(int32_t number, int32_t check) {
  put16(kItem * g_next + 2, 0x1800 | 1);
  put32(kItem * g_next + 4, number);
  put32(kItem * g_next + 8, check);
  ++g_next;
}
void plain_short(int v) {
  put16(kItem * g_next + 2, 3);
  put16(kItem * g_next + 4, v);
  ++g_next;
}
void plain_long(int32_t v) {
  put16(kItem * g_next + 2, 10);
  put32(kItem * g_next + 4, v);
  ++g_next;
}

// Sends the request and logs the reply's code, item 0's tag and its short.
bool ask(const char* what) {
  if (!move(true) || !move(false)) return false;
  std::fprintf(g_log, "%s: %d %d %d\n", what, get16(0), get16(2), get16(4));
  std::fflush(g_log);
  return true;
}

// A channel record of the kind with its fixed fields and points, as one payload.
struct Record {
  uint8_t bytes[4096] = {};
  int length = 256;
  void word(int at, int v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void point(int index, double x, double y) {
    const double v[3] = {x, y, 0.0};
    for (int i = 0; i < 3; ++i) {
      uint64_t bits;
      std::memcpy(&bits, &v[i], 8);
      for (int b = 0; b < 8; ++b) bytes[256 + 24 * index + 8 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    if (256 + 24 * (index + 1) > length) length = 256 + 24 * (index + 1);
  }
};

bool send_record(int32_t channel, const Record& r, const char* what) {
  start(106);
  plain_long(channel);
  plain_long(r.length);
  std::memcpy(g_buffer + 2 * kItem + 4, r.bytes, static_cast<size_t>(r.length < kSize - 56 ? r.length : kSize - 56));
  return ask(what);
}

bool opening() {
  // The line.
  start(46);
  group_text(0, "LINE");
  group_point(10, 1, 1, 0);
  group_point(11, 8, 6, 0);
  if (!ask("line")) return false;
  const int32_t number = get32(kItem + 4), check = get32(kItem + 8);
  // The polyline, one part a list.
  start(46);
  group_text(0, "POLYLINE");
  group_short(66, 1);
  if (!ask("polyline")) return false;
  start(46);
  group_text(0, "POLYLINE_VERTEX");
  group_point(10, 2, 7, 0);
  if (!ask("vertex")) return false;
  start(46);
  group_text(0, "POLYLINE_VERTEX");
  group_point(10, 6, 7, 0);
  if (!ask("vertex")) return false;
  start(46);
  group_text(0, "SEQUENCE_END");
  if (!ask("end")) return false;
  // The layer, and the line moved onto it.
  start(66);
  plain_short(0);
  group_text(0, "LAYER");
  group_text(2, "PEER");
  group_short(62, 1);
  if (!ask("layer")) return false;
  start(49);
  group_name(number, check);
  group_text(8, "PEER");
  if (!ask("change")) return false;
  // The second polyline through the record channel.
  start(105);
  if (!ask("open")) return false;
  const int32_t channel = get32(4);
  Record header;
  header.bytes[0] = 0;
  header.word(18, 256);
  if (!send_record(channel, header, "record 0")) return false;
  Record vertices;
  vertices.bytes[0] = 1;
  vertices.word(16, 3);
  vertices.point(0, 9, 1);
  vertices.point(1, 11, 1);
  vertices.point(2, 11, 4);
  if (!send_record(channel, vertices, "record 1")) return false;
  Record end;
  end.bytes[0] = 2;
  if (!send_record(channel, end, "record 2")) return false;
  start(107);
  if (!ask("close")) return false;
  // A reference to another drawing, attached and placed.
  const char* reference = std::getenv("APP_LIST_REFERENCE");
  if (reference && std::strlen(reference) < kItem - 4) {
    start(66);
    plain_short(4);
    group_text(0, "BLOCK");
    group_text(2, "SITE");
    group_text(1, reference);
    group_point(10, 20, 0, 0);
    group_real(41, 2.0);
    if (!ask("reference")) return false;
  }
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
    std::fprintf(g_log, "status %d\n", status);
    bool ok = true;
    if (status == 10) {
      ok = opening();
    } else {
      start(status == 6 ? 2 : 1);
      ok = move(true);
    }
    std::fflush(g_log);
    if (!ok) break;
  }
  std::fprintf(g_log, "hung up\n");
  std::fclose(g_log);
  return 0;
}
