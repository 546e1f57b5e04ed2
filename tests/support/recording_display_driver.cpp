/*
 * Stands in for a display by writing the calls it receives into a list of text lines that tests
 * can compare. open_recording creates the driver once it is registered and selected, and gives it
 * the traits set beforehand. The methods add their name and arguments to the shared list, while
 * characters for the command line and the terminal also or instead gather in strings of their own.
 * All of this state is global to the file, so it outlives a driver and carries over between tests
 * until it is cleared.
 */
#include "support/recording_display_driver.h"

#include <cstdarg>
#include <cstdio>

namespace tracery::testing {

namespace {

std::vector<std::string> g_calls;
// Copied into a driver when it is opened, so a change doesn't reach one that is already open. The
// starting values 3 and 1 are repeated in reset_recording_driver_traits and must stay equal to
// them.
int g_next_kind = 3;
int g_next_fill_code = 1;
std::string g_command_line;
std::string g_terminal_shown;

// The attribute lets the compiler check the arguments from the second on against the format, so a
// wrong specifier in a log call shows up when building.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Longer lines are cut to 511 characters and the terminating zero.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_calls.emplace_back(line);
}

DisplayDriver* open_recording(const char* argument) {
  log("open %s", argument ? argument : "(null)");
  // Ownership passes to the caller with the returned pointer; nothing here deletes the driver.
  auto* driver = new RecordingDisplayDriver;
  driver->offer(kRecordingDriverServices);
  driver->kind = g_next_kind;
  driver->fill_code = g_next_fill_code;
  return driver;
}

}  // namespace

// These return the live objects, not copies: later driver calls change them, and a reference to a
// single line may dangle once the list grows.
std::vector<std::string>& recorded_display_calls() { return g_calls; }
std::string& recorded_command_line() { return g_command_line; }
std::string& recorded_terminal_shown() { return g_terminal_shown; }
// Empties the three records but leaves the traits for the next driver as they are.
void clear_recorded_display_calls() {
  g_calls.clear();
  g_command_line.clear();
  g_terminal_shown.clear();
}

void install_recording_display_driver() {
  // Slot 0 is filled first, because the selection that follows refers to it by number.
  register_display_driver(0, open_recording);
  select_driver(0);
}

void set_recording_driver_traits(int kind, int fill_code) {
  g_next_kind = kind;
  g_next_fill_code = fill_code;
}
void reset_recording_driver_traits() { set_recording_driver_traits(3, 1); }

// Null when no driver is set or the current one is of another type, so callers should check before
// using it.
RecordingDisplayDriver* recording_driver() { return dynamic_cast<RecordingDisplayDriver*>(g_display_driver); }

void RecordingDisplayDriver::close() { log("close"); }
void RecordingDisplayDriver::refresh() { log("refresh"); }
void RecordingDisplayDriver::markPoint(int x, int y) { log("markPoint %d %d", x, y); }
void RecordingDisplayDriver::box(int x1, int y1, int x2, int y2, int colour, int line_style, int fill, int mode) {
  log("box %d %d %d %d %d %d %d %d", x1, y1, x2, y2, colour, line_style, fill, mode);
}
// Builds its line without log, since the length grows with the number of points and would meet the
// buffer's limit. Points 1,2 and 3,4 with fill 0, colour 7 and mode 1 give "polygon 2 1,2 3,4 0 7
// 1"; unlike in box, fill comes before colour.
void RecordingDisplayDriver::polygon(const DevicePoint* points, int count, int fill, int colour, int mode) {
  std::string line = "polygon " + std::to_string(count);
  for (int i = 0; i < count; ++i) line += " " + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
  line += " " + std::to_string(fill) + " " + std::to_string(colour) + " " + std::to_string(mode);
  g_calls.push_back(line);
}
void RecordingDisplayDriver::drawCursor(int x, int y) { log("drawCursor %d %d", x, y); }
void RecordingDisplayDriver::eraseCursor(int x, int y) { log("eraseCursor %d %d", x, y); }
void RecordingDisplayDriver::vector(int x1, int y1, int x2, int y2, int colour) {
  log("vector %d %d %d %d %d", x1, y1, x2, y2, colour);
}
// Recorded twice: code 65 adds "commandLineChar 65" to the calls and "A" to the command line text.
void RecordingDisplayDriver::commandLineChar(int c) {
  log("commandLineChar %d", c);
  g_command_line += static_cast<char>(c);
}
// Leaves no line in the call list, so expected call sequences don't include terminal characters.
void RecordingDisplayDriver::showTerminalChar(int c) { g_terminal_shown += static_cast<char>(c); }
void RecordingDisplayDriver::clipRectangle(int on, int left, int top, int right, int bottom) {
  log("clip %d %d %d %d %d", on, left, top, right, bottom);
}
void RecordingDisplayDriver::endPromptLine() {
  log("endPromptLine");
  // The line break keeps successive prompt lines apart in the collected text.
  g_command_line += '\n';
}
// A null text is logged like an empty one, so the record can't tell them apart; open, by contrast,
// writes "(null)".
void RecordingDisplayDriver::writeStatusField(const char* text) { log("writeStatusField %s", text ? text : ""); }
void RecordingDisplayDriver::restoreStatusField(const char* text) { log("restoreStatusField %s", text ? text : ""); }
void RecordingDisplayDriver::selectStatusField(int column, int width) { log("selectStatusField %d %d", column, width); }
void RecordingDisplayDriver::beginPromptLine() { log("beginPromptLine"); }
void RecordingDisplayDriver::driverCommand() { log("driverCommand"); }
void RecordingDisplayDriver::textScreenChar(int c) { log("textScreenChar %d", c); }
void RecordingDisplayDriver::showInSlot(int slot, const char* text) { log("showInSlot %d %s", slot, text ? text : ""); }
int RecordingDisplayDriver::screenSizeChanged() {
  log("screenSizeChanged");
  // The reply comes from the driver object's field, read at the time of the call.
  return size_changed_answer;
}
void RecordingDisplayDriver::startupStep() { log("startupStep"); }

// The services log their arguments but for the answers they are given room for (the window's
// size is left as the caller set it) and the extents of a view.
void RecordingDisplayDriver::openWindow(int view, int32_t*, int32_t*, const int32_t* box) {
  // Without a box the line holds the view alone, as "openWindow 2"; with one, its four values
  // follow.
  if (box) log("openWindow %d %d %d %d %d", view, box[0], box[1], box[2], box[3]);
  else log("openWindow %d", view);
}
void RecordingDisplayDriver::closeWindow(int view) { log("closeWindow %d", view); }
void RecordingDisplayDriver::setWindowView(int view, int window_id, int flag, int list_id, const double*) {
  log("setWindowView %d %d %d %d", view, window_id, flag, list_id);
}
intptr_t RecordingDisplayDriver::configureWindow(int view, const int32_t*) {
  log("configureWindow %d", view);
  // The answer is 0 whatever the view, as in regenerateFromList, so callers see no other result
  // from this driver.
  return 0;
}
void RecordingDisplayDriver::listBox(int draw_colour, int line_style, int view, const int32_t*) {
  log("listBox %d %d %d", draw_colour, line_style, view);
}
void RecordingDisplayDriver::listVector(int draw_colour, int line_style, int view, int colour, const int32_t*) {
  log("listVector %d %d %d %d", draw_colour, line_style, view, colour);
}
void RecordingDisplayDriver::clearList(int view) { log("clearList %d", view); }
intptr_t RecordingDisplayDriver::regenerateFromList(int view, int flag) {
  log("regenerateFromList %d %d", view, flag);
  return 0;
}
void RecordingDisplayDriver::listLevel(int code) { log("listLevel %d", code); }
void RecordingDisplayDriver::erasePixelBox(int x1, int y1, int x2, int y2) {
  log("erasePixelBox %d %d %d %d", x1, y1, x2, y2);
}
// The cast makes the value match %ld, which the format check on log requires.
void RecordingDisplayDriver::passThrough(intptr_t value, int view) { log("passThrough %ld %d", static_cast<long>(value), view); }

}  // namespace tracery::testing
