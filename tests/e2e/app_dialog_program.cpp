// An application for the tests of application dialogs, started by the program when
// TRACERY_APPLICATION names it. It takes the command DIALOGTEST: it loads the definition file
// named by APP_DIALOG_FILE, makes its dialog "ask", registers an action for the tile "name" and
// runs the dialog. The action comes back as request 83, which it logs (key, value, action) and
// answers by ending the dialog with status 5. Everything goes to the file named by APP_LINK_LOG.
// The command DIALOGCALLBACK does the same through request 81: the action comes back as request
// 84 with the registered callback value and a tile handle, whose key it asks (operation 23).
// It speaks the exchange buffer's byte layout on its own and shares no code with the program.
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
void put32(int at, int32_t v) {
  for (int i = 0; i < 4; ++i) g_buffer[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
int get16(int at) { return static_cast<int16_t>(g_buffer[at] | (g_buffer[at + 1] << 8)); }
int32_t get32(int at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | g_buffer[at + i];
  return static_cast<int32_t>(v);
}
std::string text_at(int at) {
  return std::string(reinterpret_cast<const char*>(g_buffer + at), strnlen(reinterpret_cast<const char*>(g_buffer + at), kSize - at));
}
void put_text(int at, const std::string& text) { std::memcpy(g_buffer + at, text.c_str(), text.size() + 1); }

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
bool end_exchange(int code) {
  start(code);
  return move(true);
}

int32_t g_dialog = 0;

bool operation(const char* what, int32_t* result);

// A tile action of the running dialog: logged, then the dialog is ended from here.
bool serve_action() {
  std::fprintf(g_log, "action %s %s %s\n", text_at(18).c_str(), text_at(146).c_str(), text_at(258).c_str());
  start(80);
  put16(2, 4);
  put32(6, g_dialog);
  put32(10, 5);
  int32_t x = 0;
  if (!operation("end", &x)) return false;
  return end_exchange(1);
}

int g_request = 80;

// A callback action of the running dialog: logged with the tile's key asked back.
bool serve_callback() {
  const int32_t callback = get32(2), tile = get32(10);
  const std::string value = text_at(30);
  start(81);
  put16(2, 23);
  put32(6, tile);
  put_text(10, "key");
  if (!move(true) || !move(false)) return false;
  std::fprintf(g_log, "callback %d %s %s\n", callback, text_at(2).c_str(), value.c_str());
  start(81);
  put16(2, 4);
  put32(6, g_dialog);
  put32(10, 6);
  int32_t x = 0;
  if (!operation("end", &x)) return false;
  return end_exchange(1);
}

// Sends the dialog operation in the buffer and waits for its reply, serving the actions that
// come first; the result is logged.
bool operation(const char* what, int32_t* result) {
  if (!move(true)) return false;
  for (;;) {
    if (!move(false)) return false;
    if (get16(0) == 83) {
      if (!serve_action()) return false;
      continue;
    }
    if (get16(0) == 84) {
      if (!serve_callback()) return false;
      continue;
    }
    *result = get32(2);
    std::fprintf(g_log, "%s: %d %d\n", what, get16(0), *result);
    return true;
  }
}

bool run_dialog_test(int request) {
  g_request = request;
  const char* file = std::getenv("APP_DIALOG_FILE");
  int32_t id = 0, ignored = 0;
  start(g_request);
  put16(2, 1);
  put_text(6, file ? file : "");
  if (!operation("load", &id)) return false;
  start(g_request);
  put16(2, 2);
  put32(6, id);
  put32(10, 42);  // the default callback (request 81)
  put32(14, -1);
  put32(18, -1);
  put_text(22, "ask");
  if (!operation("new", &g_dialog)) return false;
  start(g_request);
  put16(2, 10);
  put32(6, g_dialog);
  if (g_request == 80) {
    put_text(10, "name");
    put_text(258, "(pressed)");
  } else {
    put32(10, 7);
    put_text(14, "name");
  }
  if (!operation("action", &ignored)) return false;
  start(g_request);
  put16(2, 3);
  put32(6, g_dialog);
  if (!operation("run", &ignored)) return false;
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
    bool ok = true;
    if (status == 6) {
      ok = end_exchange(text_at(2) == "C:DIALOGTEST" || text_at(2) == "C:DIALOGCALLBACK" ? 1 : 2);
    } else if (status == 2) {
      const std::string expression = text_at(3);
      std::fprintf(g_log, "status 2 %s\n", expression.c_str());
      ok = expression == "(C:DIALOGTEST)"       ? run_dialog_test(80)
           : expression == "(C:DIALOGCALLBACK)" ? run_dialog_test(81)
                                                : end_exchange(1);
    } else {
      ok = end_exchange(1);
    }
    std::fflush(g_log);
    if (!ok) break;
  }
  std::fclose(g_log);
  return 0;
}
