/*
 * Keeps a few process-wide values behind plain functions: a cancel flag, a table of settings, the
 * last progress figure and a beep count. An interrupt only sets the flag, and the running work
 * finds it when it next polls. Settings written in this run hide the environment, which is read
 * when the table has no entry. Messages, beeps and progress go to stderr, and reset_shell_state
 * puts the shared values back to their start.
 */
#include "platform/shell.h"

#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <pwd.h>
#include <unistd.h>

#include "platform/memory_services.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Written inside a signal handler, hence volatile sig_atomic_t; the handler does nothing but this
// one store.
volatile std::sig_atomic_t g_cancel_requested = 0;
std::map<std::string, std::string>* g_settings = nullptr;
int g_progress_last = -1;

void on_interrupt(int) { g_cancel_requested = 1; }

char* duplicate(const char* text) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(mem_alloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

int poll_cancel() {
  if (!g_cancel_requested) return 0;
  g_cancel_requested = 0;
  return 1;
}

void install_cancel_handler() {
  // The zeroed sa_flags leave out SA_RESTART, so an interrupt makes a blocking terminal read fail
  // with EINTR instead of resuming.
  struct sigaction action{};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void request_cancel() { g_cancel_requested = 1; }

int cancel_pending() { return g_cancel_requested ? 1 : 0; }

void alert_box(int kind, const char* text) {
  std::fprintf(stderr, "%s%s\n", kind ? "** " : "", text ? text : "");
}

int file_name_dialog(const char*, const char*, const char*, int, char* name, size_t size) {
  if (name && size > 0) name[0] = '\0';
  return kFileNameTyped;
}

char* expand_file_name(const char* name, int) {
  if (!name || !*name) return nullptr;
  char resolved[PATH_MAX];
  // realpath resolves links and needs an existing file, so a name about to be created gives null.
  if (!realpath(name, resolved)) return nullptr;
  return duplicate(resolved);
}

const char* get_environment_value(const char* name) { return name ? std::getenv(name) : nullptr; }

const char* user_home_directory(const char* user) {
  if (!user || !*user) return nullptr;
  const struct passwd* entry = getpwnam(user);
  return entry ? entry->pw_dir : nullptr;
}

char* get_setting_copy(const char* name) {
  if (!name) return nullptr;
  if (g_settings) {
    auto it = g_settings->find(name);
    if (it != g_settings->end()) return duplicate(it->second.c_str());
  }
  // Letters are raised and everything outside A-Z and 0-9 becomes an underscore: "page-size" is
  // looked up as TRACERY_PAGE_SIZE.
  std::string env = "TRACERY_";
  for (const char* c = name; *c; ++c) {
    char ch = *c;
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) ch = '_';
    env += ch;
  }
  const char* value = std::getenv(env.c_str());
  return value ? duplicate(value) : nullptr;
}

void set_setting(const char* name, const char* value) {
  if (!name) return;
  if (!g_settings) g_settings = new std::map<std::string, std::string>;
  // Erasing uncovers the environment value again, if there is one.
  if (value) (*g_settings)[name] = value;
  else g_settings->erase(name);
}

void reset_shell_state() {
  delete g_settings;
  g_settings = nullptr;
  g_cancel_requested = 0;
  g_progress_last = -1;
  g_beep_count = 0;
}
TR_REGISTER_STATE_RESET(reset_shell_state, kResetRankPlatform)

long g_beep_count = 0;

void sound_beep() {
  ++g_beep_count;
  if (isatty(STDERR_FILENO)) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
}

void progress_start(const char* text, int, int) {
  g_progress_last = -1;
  if (isatty(STDERR_FILENO)) std::fprintf(stderr, "%s\n", text ? text : "");
}

void progress_value(int percent) {
  if (percent == g_progress_last) return;
  g_progress_last = percent;
  if (isatty(STDERR_FILENO)) {
    std::fprintf(stderr, "\r%3d%%", percent);
    std::fflush(stderr);
  }
}

void progress_end() {
  // The newline ends the "\r" line of percentages, so it is needed only when a figure was
  // reported.
  if (g_progress_last >= 0 && isatty(STDERR_FILENO)) std::fputc('\n', stderr);
  g_progress_last = -1;
}

}  // namespace tracery
