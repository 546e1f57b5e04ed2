// The whole program started on a script that only quits, as a user starts a session and leaves:
//   BM_StartFromPrototype: a new drawing from a small prototype drawing ("new=prototype"),
//     against starting `true`, the least a started process costs.
//   BM_StartOnLargeDrawing: a drawing of 100,000 lines named on the command line (opened lazily:
//     only its directory, object map and header are read at start-up), against reading the
//     same file raw plus the program's start on a new unnamed drawing.
//   BM_ScriptOfLines: a script of 100,000 LINE commands run by the program (with its output
//     thrown away), against the library appending the same 100,000 lines in-process through the
//     bridge into a new drawing.
// Both sides run in the same iteration; time_ratio is ours over the baseline, lower is better.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"

extern char** environ;

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs the program with standard input from the file and its output thrown away; 0 on a clean
// exit.
int run(const std::vector<std::string>& args, const std::string& input, const std::vector<std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e) env_texts.push_back(*e);
  for (const std::string& e : env) env_texts.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long long read_raw(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  static char buffer[1 << 16];
  long long total = 0;
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) total += static_cast<long long>(n);
  std::fclose(f);
  return total;
}

// A new current drawing with kLines lines appended through the bridge as an application appends
// them (the drawing stays current); false when one could not be appended.
bool append_lines_in_process() {
  static bool started = false;
  if (!started) {
    module_start();
    install_entity_classes();
    init_cursor_module();
    started = true;
  }
  if (!new_current_database()) return false;
  for (int i = 0; i < kLines; ++i) {
    close_current_entity();
    g_current_entity.type = kCoreLine;
    g_current_entity.colour = 256;
    g_current_entity.linetype = kLinetypeByLayer;
    g_current_entity.point1 = Point3{static_cast<double>(i % 1000), static_cast<double>(i / 1000), 0.0};
    g_current_entity.point2 = Point3{static_cast<double>(i % 1000) + 0.5, static_cast<double>(i / 1000), 0.0};
    if (append_current_entity() != 0) return false;
  }
  close_current_entity();
  return true;
}

// The files of the runs: a work directory with the quitting script, the prototype and the large
// drawing, made once.
struct Files {
  std::string dir, quit, prototype, large, lines, env;
  bool ok = false;
  Files() {
    char pattern[] = "/tmp/tracery-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    env = "TRACERY_CONFIG_DIR=" + dir;
    quit = dir + "/quit.scr";
    if (std::FILE* f = std::fopen(quit.c_str(), "w")) {
      std::fputs("QUIT\n", f);
      std::fclose(f);
    }
    std::string save = dir + "/save.scr";
    if (std::FILE* f = std::fopen(save.c_str(), "w")) {
      std::fputs("LINE\n0,0\n10,10\n\nSAVE\nQUIT\n", f);
      std::fclose(f);
    }
    prototype = dir + "/prototype.trd";
    if (run({TRACERY_PROGRAM, dir + "/prototype"}, save, {env}) != 0) return;
    large = dir + "/large.trd";
    if (!append_lines_in_process()) return;
    ok = g_current_database->databaseImpl()->saveToPath(large.c_str(), 1) == StatusOk;
    discard_all_databases();
    lines = dir + "/lines.scr";
    if (std::FILE* f = std::fopen(lines.c_str(), "w")) {
      for (int i = 0; i < kLines; ++i)
        std::fprintf(f, "LINE\n%d,%d\n%d.5,%d\n\n", i % 1000, i / 1000, i % 1000, i / 1000);
      std::fputs("QUIT\nN\n", f);
      ok = std::fclose(f) == 0 && ok;
    } else {
      ok = false;
    }
  }
  // The work directory goes with the run, with whatever the program left in it (its settings).
  ~Files() {
    if (dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

const Files& files() {
  static Files f;
  return f;
}

void BM_StartFromPrototype(benchmark::State& state) {
  const Files& f = files();
  if (!f.ok) return state.SkipWithError("the drawings could not be made");
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (run({TRACERY_PROGRAM, f.dir + "/new=" + f.prototype}, f.quit, {f.env}) != 0)
      return state.SkipWithError("the program failed");
    ours += seconds_since(start);
    start = Clock::now();
    run({"true"}, f.quit, {});
    baseline += seconds_since(start);
  }
  state.counters["time_ratio"] = ours / baseline;
}
BENCHMARK(BM_StartFromPrototype)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StartOnLargeDrawing(benchmark::State& state) {
  const Files& f = files();
  if (!f.ok) return state.SkipWithError("the drawings could not be made");
  double ours = 0, baseline = 0;
  long long bytes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (run({TRACERY_PROGRAM, f.large}, f.quit, {f.env}) != 0) return state.SkipWithError("the program failed");
    ours += seconds_since(start);
    start = Clock::now();
    bytes = read_raw(f.large);
    run({TRACERY_PROGRAM}, f.quit, {f.env});
    baseline += seconds_since(start);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["time_ratio"] = ours / baseline;
}
BENCHMARK(BM_StartOnLargeDrawing)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ScriptOfLines(benchmark::State& state) {
  const Files& f = files();
  if (!f.ok) return state.SkipWithError("the drawings could not be made");
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (run({TRACERY_PROGRAM}, f.lines, {f.env}) != 0) return state.SkipWithError("the program failed");
    ours += seconds_since(start);
    start = Clock::now();
    const bool appended = append_lines_in_process();
    discard_all_databases();
    baseline += seconds_since(start);
    if (!appended) return state.SkipWithError("the lines could not be appended");
  }
  state.counters["time_ratio"] = ours / baseline;
}
BENCHMARK(BM_ScriptOfLines)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
