#pragma once
// What the window-selection benchmarks share: the grid of 100,000 lines, the scripted answers of
// select_objects, the message catalogue and the brute-force count they are measured against.
#include <chrono>
#include <deque>
#include <string>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"

namespace tracery::bench {

using Clock = std::chrono::steady_clock;

inline constexpr int kLines = 100000;
inline constexpr int kColumns = 400;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The answers select_objects reads, one a prompt.
inline std::deque<std::string> g_answers;
inline int scripted(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}
inline void quiet(const char*) {}

// The message catalogue: the one the program finds (its data folder, the folder beside the
// build, the source tree it was built from), else the one in the working directory.
inline bool load_catalogue() {
  if (const char* path = default_message_catalogue_path(); path && load_message_catalogue(path) == 0) return true;
  return load_message_catalogue("data/messages/messages.txt") == 0;
}

// Line i runs from (x, y) to (x + 0.5, y) in the cell of its column and row.
inline void draw_lines() {
  for (int i = 0; i < kLines; ++i) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    const double x = (i % kColumns) * 1.0, y = (i / kColumns) * 1.0;
    g_current_entity.point1 = Point3{x, y, 0.0};
    g_current_entity.point2 = Point3{x + 0.5, y, 0.0};
    append_current_entity();
  }
  close_current_entity();
}

// The lines whose two end points lie in the window, counted by a walk of the drawing.
inline long brute_force(double x1, double y1, double x2, double y2) {
  long found = 0;
  rewind_entity_iterator();
  while (next_entity() == 0) {
    const EntityRecord& e = g_current_entity;
    if (e.type != kCoreLine) continue;
    if (e.point1.x >= x1 && e.point1.x <= x2 && e.point1.y >= y1 && e.point1.y <= y2 && e.point2.x >= x1 &&
        e.point2.x <= x2 && e.point2.y >= y1 && e.point2.y <= y2)
      ++found;
  }
  close_current_entity();
  return found;
}

}  // namespace tracery::bench
