#include "platform/work_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace tracery {

namespace {

char g_work_dir[4096];
bool g_cleanup_registered = false;
pid_t g_work_dir_owner = 0;  // the process that made the directory

// A forked child that ends through exit (a test's death test, say) shares the directory with
// its parent: only the process that made it removes it.
void remove_at_exit() {
  if (g_work_dir_owner == getpid()) remove_private_work_dir();
}

}  // namespace

const char* private_work_dir() {
  if (g_work_dir[0]) return g_work_dir;
  const char* base = std::getenv("TMPDIR");
  if (!base || !*base || std::strlen(base) > 4000) base = "/tmp";
  char pattern[4096];
  std::snprintf(pattern, sizeof pattern, "%s/tracery-XXXXXX", base);
  if (!mkdtemp(pattern)) return nullptr;  // mkdtemp makes the directory with mode 0700
  std::memcpy(g_work_dir, pattern, std::strlen(pattern) + 1);
  g_work_dir_owner = getpid();
  if (!g_cleanup_registered) {
    g_cleanup_registered = true;
    std::atexit(remove_at_exit);
  }
  return g_work_dir;
}

void remove_private_work_dir() {
  if (!g_work_dir[0]) return;
  if (DIR* dir = opendir(g_work_dir)) {
    while (dirent* entry = readdir(dir)) {
      if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
      char path[8192];
      std::snprintf(path, sizeof path, "%s/%s", g_work_dir, entry->d_name);
      unlink(path);
    }
    closedir(dir);
  }
  rmdir(g_work_dir);
  g_work_dir[0] = '\0';
}

}  // namespace tracery
