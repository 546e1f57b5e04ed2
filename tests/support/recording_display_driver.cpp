#include "support/recording_display_driver.h"

#include <cstdarg>
#include <cstdio>

namespace tracery::testing {

namespace {

std::vector<std::string> g_calls;
int g_next_kind = 3;
int g_next_fill_code = 1;
std::string g_command_line;
std::string g_terminal_shown;

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_calls.emplace_back(line);
}

intptr_t logging_hook(const DisplayHookCall& call) {
  log("hook %d %ld %ld %ld %ld %ld %ld", call.entry, static_cast<long>(call.args[0]),
      static_cast<long>(call.args[1]), static_cast<long>(call.args[2]), static_cast<long>(call.args[3]),
      static_cast<long>(call.args[4]), static_cast<long>(call.args[5]));
  return 0;
}

DisplayDriver* open_recording(const char* argument) {
  log("open %s", argument ? argument : "(null)");
  for (int entry : {5, 6, 7, 8, 9, 10, 15, 19}) g_display_hooks[entry] = logging_hook;
  auto* driver = new RecordingDisplayDriver;
  driver->kind = g_next_kind;
  driver->fill_code = g_next_fill_code;
  return driver;
}

}  // namespace

std::vector<std::string>& recorded_display_calls() { return g_calls; }
std::string& recorded_command_line() { return g_command_line; }
std::string& recorded_terminal_shown() { return g_terminal_shown; }
void clear_recorded_display_calls() {
  g_calls.clear();
  g_command_line.clear();
  g_terminal_shown.clear();
}

void install_recording_display_driver() {
  register_display_driver(0, open_recording);
  select_driver(0);
}

void set_recording_driver_traits(int kind, int fill_code) {
  g_next_kind = kind;
  g_next_fill_code = fill_code;
}
void reset_recording_driver_traits() { set_recording_driver_traits(3, 1); }

RecordingDisplayDriver* recording_driver() { return dynamic_cast<RecordingDisplayDriver*>(g_display_driver); }

void RecordingDisplayDriver::close() { log("slot 0"); }
void RecordingDisplayDriver::refresh() { log("slot 1"); }
void RecordingDisplayDriver::markPoint(int x, int y) { log("slot 2 %d %d", x, y); }
void RecordingDisplayDriver::box(int x1, int y1, int x2, int y2, int colour, int line_style, int fill, int mode) {
  log("slot 3 %d %d %d %d %d %d %d %d", x1, y1, x2, y2, colour, line_style, fill, mode);
}
void RecordingDisplayDriver::polygon(const DevicePoint* points, int count, int fill, int colour, int mode) {
  std::string line = "slot 4 " + std::to_string(count);
  for (int i = 0; i < count; ++i) line += " " + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
  line += " " + std::to_string(fill) + " " + std::to_string(colour) + " " + std::to_string(mode);
  g_calls.push_back(line);
}
void RecordingDisplayDriver::drawCursor(int x, int y) { log("slot 5 %d %d", x, y); }
void RecordingDisplayDriver::eraseCursor(int x, int y) { log("slot 6 %d %d", x, y); }
void RecordingDisplayDriver::vector(int x1, int y1, int x2, int y2, int colour) {
  log("slot 7 %d %d %d %d %d", x1, y1, x2, y2, colour);
}
void RecordingDisplayDriver::commandLineChar(int c) {
  log("slot 8 %d", c);
  g_command_line += static_cast<char>(c);
}
void RecordingDisplayDriver::showTerminalChar(int c) { g_terminal_shown += static_cast<char>(c); }
void RecordingDisplayDriver::clipRectangle(int on, int left, int top, int right, int bottom) {
  log("clip %d %d %d %d %d", on, left, top, right, bottom);
}
void RecordingDisplayDriver::endPromptLine() {
  log("slot 9");
  g_command_line += '\n';
}
void RecordingDisplayDriver::writeStatusField(const char* text) { log("slot 10 %s", text ? text : ""); }
void RecordingDisplayDriver::restoreStatusField(const char* text) { log("slot 11 %s", text ? text : ""); }
void RecordingDisplayDriver::selectStatusField(int column, int width) { log("slot 12 %d %d", column, width); }
void RecordingDisplayDriver::beginPromptLine() { log("slot 13"); }
void RecordingDisplayDriver::driverCommand() { log("slot 15"); }
void RecordingDisplayDriver::textScreenChar(int c) { log("slot 19 %d", c); }
void RecordingDisplayDriver::showInSlot(int slot, const char* text) { log("slot %d %s", 20 + slot, text ? text : ""); }
int RecordingDisplayDriver::screenSizeChanged() {
  log("slot 22");
  return size_changed_answer;
}
void RecordingDisplayDriver::startupStep() { log("slot 23"); }

}  // namespace tracery::testing
