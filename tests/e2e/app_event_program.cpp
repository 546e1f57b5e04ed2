// An application that the program starts itself when TRACERY_APPLICATION names it: it connects to
// the socket named by TRACERY_LINK, subscribes to the erasing of entities and the beginning of
// commands and sets the drag mode. It writes each event it receives to the file named by
// APP_LINK_LOG, one line each. When a command ERASE begins it asks for the drawing's last entity;
// when an entity was erased it selects by crossing over the place of both lines with a filter
// of lines and logs how many the set holds. A text the object selection hands over names the last
// entity when it is "DOORS". It speaks the exchange buffer's byte layout on its
// own, little-endian, field by field, and shares no code with the program.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 520;
constexpr int kItem = 26;
uint8_t g_buffer[kSize];
int g_fd = -1;
FILE* g_log = nullptr;

void put16(int at, int v) {
  g_buffer[at] = static_cast<uint8_t>(v);
  g_buffer[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(int at, int32_t v) {
  for (int k = 0; k < 4; ++k) g_buffer[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}
void putf(int at, double d) {
  uint64_t v = 0;
  std::memcpy(&v, &d, sizeof v);
  for (int k = 0; k < 8; ++k) g_buffer[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
int get16(int at) { return static_cast<int16_t>(g_buffer[at] | (g_buffer[at + 1] << 8)); }
int32_t get32(int at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | g_buffer[at + k];
  return static_cast<int32_t>(v);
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
  put16(kItem * index + 2, 5);
  std::memcpy(g_buffer + kItem * index + 4, text, std::strlen(text) + 1);
}
void short_item(int index, int value) {
  put16(kItem * index + 2, 3);
  put16(kItem * index + 4, value);
}
void point_item(int index, double x, double y) {
  put16(kItem * index + 2, 2);
  putf(kItem * index + 4, x);
  putf(kItem * index + 12, y);
}
void name_item(int index, int tag, int32_t number, int32_t check) {
  put16(kItem * index + 2, tag);
  put32(kItem * index + 4, number);
  put32(kItem * index + 8, check);
}

bool ask(const char* what) {
  if (!move(true) || !move(false)) return false;
  std::fprintf(g_log, "%s: %d %d\n", what, get16(0), get16(2));
  return true;
}

bool opening() {
  start(88);
  short_item(0, 100);
  short_item(1, 2004);
  if (!ask("subscribe 4")) return false;
  start(88);
  short_item(0, 100);
  short_item(1, 2005);
  if (!ask("subscribe 5")) return false;
  start(5);
  short_item(0, 0);
  text_item(1, "DRAGMODE");
  if (!ask("set")) return false;
  start(1);
  return move(true);
}

struct Event {
  int kind = 0;
  std::string text;
  int32_t name = 0;
};

// Reads an event message that begins in the buffer, taking further buffers while one ends
// with the end-of-buffer tag: the events in order.
bool read_events(std::vector<Event>* events) {
  Event current;
  for (;;) {
    bool more = false;
    for (int i = 0; i < 19; ++i) {
      const int tag = get16(kItem * i + 2);
      const int v = kItem * i + 4;
      if (tag == 13) {
        more = true;
        break;
      }
      if (tag == 0) break;
      if (tag == 3 && get16(v) > 2000 && get16(v) < 2014) {
        if (current.kind) events->push_back(current);
        current = Event{};
        current.kind = get16(v) - 2000;
      }
      if (tag == 5 && current.kind) current.text = text_at(v);
      if (tag == 6 && current.kind) current.name = get32(v);
    }
    if (!more) break;
    start(37);
    if (!move(true) || !move(false)) return false;
  }
  if (current.kind) events->push_back(current);
  return true;
}

bool after_erase() {
  start(32);
  short_item(0, 'C');
  point_item(1, -1, -1);
  point_item(2, 11, 6);
  put16(kItem * 3 + 2, 0x1000);  // group code 0
  std::memcpy(g_buffer + kItem * 3 + 4, "LINE", 5);
  if (!move(true) || !move(false)) return false;
  if (get16(2) != 7) {
    std::fprintf(g_log, "selection none\n");
    return true;
  }
  const int32_t number = get32(4), check = get32(8);
  start(30);
  name_item(0, 7, number, check);
  if (!move(true) || !move(false)) return false;
  std::fprintf(g_log, "selection length %d\n", get16(2) == 10 ? get32(4) : -1);
  start(24);
  name_item(0, 7, number, check);
  return move(true) && move(false);
}

int32_t g_last_number = 0, g_last_check = 0;

bool last_entity() {
  start(27);
  if (!move(true) || !move(false)) return false;
  std::fprintf(g_log, "last %d\n", get16(2) == 6 ? get32(4) : -1);
  if (get16(2) == 6) {
    g_last_number = get32(4);
    g_last_check = get32(8);
  }
  return true;
}

// A selection hands over a text it does not understand: "DOORS" names the last entity asked
// for, anything else is refused with a text the program reports.
bool selection_option() {
  const int option = get16(4);
  const std::string text = text_at(kItem + 4);
  std::fprintf(g_log, "option %d %s\n", option, text.c_str());
  start(1);
  if (text == "DOORS") name_item(0, 6, g_last_number, g_last_check);
  else text_item(0, "No such name.");
  return move(true);
}

bool notification() {
  std::vector<Event> events;
  if (!read_events(&events)) return false;
  for (const Event& e : events) {
    if (e.kind == 4) std::fprintf(g_log, "event 4 %d\n", e.name);
    else std::fprintf(g_log, "event %d %s\n", e.kind, e.text.c_str());
  }
  for (const Event& e : events) {
    if (e.kind == 5 && e.text == "ERASE" && !last_entity()) return false;
    if (e.kind == 4 && !after_erase()) return false;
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
    bool ok = true;
    if (status == 10) {
      ok = opening();
    } else if (status == 23 || status == 11) {
      ok = notification();
    } else if (status == 26) {
      ok = selection_option();
    } else if (status == 6) {
      start(2);  // no command of its own
      ok = move(true);
    } else {
      start(1);
      ok = move(true);
    }
    std::fflush(g_log);
    if (!ok) break;
  }
  std::fprintf(g_log, "hung up\n");
  std::fclose(g_log);
  return 0;
}
