#pragma once
// Scripted input for in-process tests of interactive prompts: keys, pointer motions and picks
// handed to the program one event at a time by the event pump (posted all at once, pointer
// motions would merge in the queue). Install pump_one_scripted_event with set_event_pump and
// clear g_scripted_events in the fixture's set-up.
#include <deque>

#include "core/event_queue.h"

namespace tracery::testing {

struct ScriptedEvent {
  int kind;  // 0 key, 1 motion, 2 pick, 3 tablet motion, 4 tablet pick (tablet units)
  int key, x, y;
};
inline std::deque<ScriptedEvent> g_scripted_events;

// Posts the next scripted event: 1, or 0 when the script is done.
inline int pump_one_scripted_event() {
  if (g_scripted_events.empty()) return 0;
  const ScriptedEvent e = g_scripted_events.front();
  g_scripted_events.pop_front();
  if (e.kind == 0) post_key_event(e.key, 0);
  else if (e.kind == 1) post_motion_event(kDeviceMouse, e.x, e.y, 0);
  else if (e.kind == 2) post_pick_event(kDeviceMouse, e.x, e.y, 0);
  else if (e.kind == 3) post_motion_event(kDeviceDigitizer, e.x, e.y, 0);
  else post_pick_event(kDeviceDigitizer, e.x, e.y, 0);
  return 1;
}
inline void post_keys(const char* text) {
  for (const char* c = text; *c; ++c) g_scripted_events.push_back({0, static_cast<unsigned char>(*c), 0, 0});
}
inline void post_cancel() { g_scripted_events.push_back({0, 3, 0, 0}); }
inline void post_motion_at_pixel(int px, int py) { g_scripted_events.push_back({1, 0, px, py}); }
inline void post_pick_at_pixel(int px, int py) { g_scripted_events.push_back({2, 0, px, py}); }
inline void post_tablet_motion(int x, int y) { g_scripted_events.push_back({3, 0, x, y}); }
inline void post_tablet_pick(int x, int y) { g_scripted_events.push_back({4, 0, x, y}); }

}  // namespace tracery::testing
