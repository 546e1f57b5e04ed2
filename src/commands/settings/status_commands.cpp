/*
 * Builds the drawing status report and runs the prompts for length, angle and named units and for
 * the isometric plane. drawing_status_text collects the report as one text, which
 * report_drawing_status either pages onto the text screen or writes under a heading to a chosen
 * file. The unit dialogues work directly on global settings; unit values and names are recorded
 * for undo before they are overwritten, so the order of those steps matters. A cancelled prompt
 * inside a unit dialogue comes back as the value 4, which units_command tests to end the command.
 * One handler serves all four command numbers.
 */
#include "commands/settings/status_commands.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/day_time.h"
#include "core/drawing_session.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "core/view_commands.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/graphics_cursor.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/date_format.h"
#include "foundation/file_search.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "platform/safe_replace.h"
#include "foundation/text_utils.h"
#include "foundation/unit_conversion.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "selection/point_input_records.h"

namespace tracery {

namespace {

constexpr int kGroup = 166;
constexpr int kIsoPromptId = 1, kIsoKeywordsId = 2, kIsoReportId = 3, kIsoLeftId = 4, kIsoTopId = 5,
              kIsoRightId = 6, kFileHeadId = 7, kSheetHeadId = 8, kModelHeadId = 9, kEntitiesId = 10,
              kLimitsId = 11, kLimitsOffId = 12, kExtentsId = 14, kNoExtentsId = 15, kOverId = 17,
              kDisplayId = 19, kDisplay2Id = 20, kBaseId = 21, kSnapId = 22, kGridId = 23, kSpaceId = 24,
              kLayerId = 25, kLayerOffId = 26, kColourId = 27, kLinetypeId = 28, kElevationId = 29,
              kFillId = 30, kGridOnId = 31, kOrthoId = 32, kQuickTextId = 33, kSnapOnId = 34, kTabletId = 35,
              kSnapModesId = 36, kMemoryId = 40, kFreeSpaceId = 44, kFreeBothId = 45, kFreeOneId = 46,
              kOnId = 58, kOffId = 59, kNoSnapModesId = 60, kByLayerId = 70, kByBlockId = 71,
              kSnapNamesId = 72, kLengthHeadId = 94, kLengthSystemsId = 95,
              kLengthSystemId = 97, kDecimalsId = 100, kDenominatorId = 101, kBadDenominatorId = 102,
              kAngleHeadId = 103, kAngleSystemId = 107, kAnglePrecisionId = 108, kDirectionId = 109,
              kBaseAngleId = 114, kClockwiseId = 115, kStatusFilePromptId = 116, kStatusFileFailedId = 117;
constexpr const char kStatusExtension[] = "txt";
constexpr int kPageLines = 21;
constexpr int kWrapColumn = 78;
constexpr double kIsometricSnapScale = 0.5773502691896258;  // tan 30 degrees
// Starting bound for the search in view_extents_in_user_frame. It has to exceed the coordinates
// the box is to hold, because a corner beyond it would not move the bound.
constexpr double kFar = 1e12;

const char* text(int id) { return lookup_message(kGroup, id); }
std::string message(int id, std::initializer_list<const char*> args) { return format_message_text(kGroup, id, args); }

// Skips the blanks the formatter may put in front, so that the number sits in a message without a
// gap. The result is a string of its own because the buffer ends with the call.
std::string distance(double value) {
  char buffer[64];
  format_real(kFormatDistance, buffer, sizeof buffer, &value, 16);
  const char* p = buffer;
  while (*p == ' ') ++p;
  return p;
}

// The user-frame point of a world point.
Point3 user_of(const Point3& world) {
  Point3 normal{}, user{};
  world_to_normal_point(world, normal);
  normal_to_user_point(normal, user);
  return user;
}

// The report is written to the text screen or collected for the file.
struct Report {
  // When set, line() gathers the lines in text instead of printing them. drawing_status_text sets
  // it for both outputs, so its caller decides where the report goes.
  bool to_file = false;
  std::string text;
  void line(const std::string& l) {
    if (to_file) text += l + "\n";
    else print_message("%s\n", l.c_str());
  }
};

void print_on_off(Report& r, int label, int value) {
  r.line(message(label, {text(value ? kOnId : kOffId)}));
}

// Tiled mode has model space only. Otherwise the sheet is current exactly while the sheet viewport
// is the head of the view list, so comparing that address is enough.
bool model_space_current() { return g_tiled_mode || g_viewport_list != &g_sheet_viewport; }

// Uses the shared entity iterator and rewinds it first, so a call from inside another walk over
// the entities would lose that walk's position.
int count_drawing_entities() {
  int count = 0;
  rewind_entity_iterator();
  while (next_entity() == 0) ++count;
  close_current_entity();
  return count;
}

// For a colour taken from the layer, the current layer's own colour follows in brackets. Its sign
// is dropped because a negative colour marks a layer that is off: -3 is shown as 3. When the layer
// record cannot be read, 7 is shown.
std::string colour_text(int16_t colour) {
  if (colour == kColourByLayer) {
    const int16_t layer_colour = get_layer_record(g_current_layer) ? g_layer_record.colour : 7;
    return std::string(text(kByLayerId)) + " (" + std::to_string(std::abs(layer_colour)) + ")";
  }
  if (colour == kColourByBlock) return text(kByBlockId);
  return std::to_string(colour);
}

// A linetype taken from the layer is resolved to the layer's own index and its name is put in
// brackets. Index 0 stands in when the layer cannot be read, and the bare index is shown when the
// linetype has no record.
std::string linetype_text(int16_t linetype) {
  if (linetype == kLinetypeByBlock) return text(kByBlockId);
  int16_t index = linetype;
  std::string prefix;
  if (linetype == kLinetypeByLayer) {
    index = get_layer_record(g_current_layer) ? g_layer_record.linetypeIndex : 0;
    prefix = std::string(text(kByLayerId)) + " ";
  }
  std::string name = get_linetype_record(index) ? g_linetype_record.name : std::to_string(index);
  return prefix.empty() ? name : prefix + "(" + name + ")";
}

// The user-frame bounding box of the view window's four corners.
void view_extents_in_user_frame(double lower[2], double upper[2]) {
  // The box starts inside out, so the first corner sets all four bounds.
  lower[0] = lower[1] = kFar;
  upper[0] = upper[1] = -kFar;
  const ViewportRecord* v = g_current_viewport;
  if (!v) {
    lower[0] = lower[1] = upper[0] = upper[1] = 0.0;
    return;
  }
  const double corners[4][2] = {{v->view_left, v->view_lower},
                                {v->view_right, v->view_lower},
                                {v->view_right, v->view_upper},
                                {v->view_left, v->view_upper}};
  // All four corners are converted because the user frame may be turned against the display. For a
  // view from (0,0) to (2,1) and a frame turned by 45 degrees, y runs from -1.41 to 0.71, while
  // the two diagonal corners alone would give -0.71 to 0.
  for (const auto& c : corners) {
    Point3 display{c[0], c[1], 0.0}, normal{}, user{};
    display_to_normal_point(display, normal);
    normal_to_user_point(normal, user);
    lower[0] = std::fmin(lower[0], user.x);
    lower[1] = std::fmin(lower[1], user.y);
    upper[0] = std::fmax(upper[0], user.x);
    upper[1] = std::fmax(upper[1], user.y);
  }
  // Rounding noise of the frame conversions around 0 is shown as 0, not as -0.0000.
  for (double* v : {&lower[0], &lower[1], &upper[0], &upper[1]})
    if (std::fabs(*v) < 1e-9) *v = 0.0;
}

void append_free_space(Report& r) {
  // A drawing without a name is measured by the current directory.
  const char* drawing = g_drawing_name && *g_drawing_name ? g_drawing_name : ".";
  const char* temporary = get_temp_directory(0);
  const int64_t here = free_space_of(drawing);
  // A negative size means that it could not be found out, and is shown as a question mark.
  auto bytes = [](int64_t b) { return b < 0 ? std::string("?") : std::to_string(b); };
  r.line(message(kFreeSpaceId, {bytes(here).c_str()}));
  struct stat a{}, b{};
  // The device numbers tell whether the temporary directory lies on another volume. If either path
  // cannot be examined, the two count as one volume and the single-volume line is written.
  const bool other = temporary && stat(drawing, &a) == 0 && stat(temporary, &b) == 0 && a.st_dev != b.st_dev;
  if (other) r.line(message(kFreeBothId, {bytes(free_space_of(temporary)).c_str()}));
  else r.line(text(kFreeOneId));
}

}  // namespace

std::string snap_modes_text(uint16_t modes, const char* label) {
  const std::string head = label ? label : "";
  // Only the low eleven bits are snap modes. A word with none of them set gives the text for no
  // modes, whatever its higher bits hold.
  if (!(modes & 0x7ff)) return head + text(kNoSnapModesId);
  std::string out = head;
  size_t column = head.size();
  bool first = true;
  for (int bit = 0; bit < 11; ++bit) {
    if (!(modes & (1u << bit))) continue;
    // The elements of the names message count from 1 and the bits from 0: modes 5 has bits 0 and 2
    // set and so takes names 1 and 3.
    const char* name = lookup_message_element(kGroup, kSnapNamesId, bit + 1);
    std::string piece = std::string(first ? "" : ", ") + (name ? name : "?");
    // The piece is measured with its leading separator. At column 70 a piece of 8 characters
    // reaches 78 and moves to a new line; the comma stays behind on the old line, and the new one
    // is indented by the length of the label.
    if (column + piece.size() >= static_cast<size_t>(kWrapColumn)) {
      out += ",\n" + std::string(head.size(), ' ');
      column = head.size();
      piece = name ? name : "?";
    }
    out += piece;
    column += piece.size();
    first = false;
  }
  return out;
}

int64_t free_space_of(const char* path) { return free_space_for(path); }

// Fills the values in the order total memory, available memory, total swap, free swap, which is
// also the order of the arguments of the report's memory message. Returns false where
// /proc/meminfo cannot be opened.
bool read_memory_values(int64_t values[4]) {
  Stream* file = stream_open("/proc/meminfo", "r");
  if (!file) return false;
  const char* names[4] = {"MemTotal:", "MemAvailable:", "SwapTotal:", "SwapFree:"};
  // A value still at -1 after the reading had no line in the file.
  for (int i = 0; i < 4; ++i) values[i] = -1;
  char line[256];
  while (stream_read_line(line, sizeof line, file)) {
    for (int i = 0; i < 4; ++i) {
      const size_t n = std::strlen(names[i]);
      // strtoll skips the blanks after the name and stops at the unit, so "MemTotal:   16384 kB"
      // gives 16384.
      if (std::strncmp(line, names[i], n) == 0) values[i] = std::strtoll(line + n, nullptr, 10);
    }
  }
  stream_close(file);
  // Only the total memory is required; the other three may be missing and stay at -1 in a
  // successful result.
  return values[0] >= 0;
}

// A nonzero flag adds the memory and free-space lines at the end. Each report line ends in a
// newline, which the paged output relies on to split the text again.
std::string drawing_status_text(int flag) {
  Report r;
  r.to_file = true;
  const bool model = model_space_current();
  const char* heading = text(model ? kModelHeadId : kSheetHeadId);
  const SpaceSettings& space = model ? g_model_space : g_sheet_space;
  const int16_t check = model ? g_model_limits_check : g_sheet_limits_check;
  // Runs before the extents are read below. space is a reference to the global settings, not a
  // copy, so it shows what this call changes in them.
  recompute_drawing_extents();
  r.line(message(kEntitiesId, {std::to_string(count_drawing_entities()).c_str(),
                               g_drawing_name && *g_drawing_name ? g_drawing_name : ""}));
  r.line(message(kLimitsId, {heading, distance(space.limits_min[0]).c_str(), distance(space.limits_min[1]).c_str(),
                             distance(space.limits_max[0]).c_str(), distance(space.limits_max[1]).c_str(),
                             check ? "" : text(kLimitsOffId)}));
  // Empty extents are kept inside out, with the minimum above the maximum, so comparing x is
  // enough to recognise a space without extents.
  const bool no_extents = space.extents_min.x > space.extents_max.x;
  if (no_extents) {
    r.line(message(kNoExtentsId, {heading}));
  } else {
    // A corner outside the limits is marked.
    auto outside = [&](const Point3& p) {
      // A point exactly on a limit counts as inside, and z is not looked at.
      return p.x < space.limits_min[0] || p.x > space.limits_max[0] || p.y < space.limits_min[1] ||
             p.y > space.limits_max[1];
    };
    const char* low_mark = outside(space.extents_min) ? text(kOverId) : "";
    const char* high_mark = outside(space.extents_max) ? text(kOverId) : "";
    r.line(message(kExtentsId, {heading, distance(space.extents_min.x).c_str(), distance(space.extents_min.y).c_str(),
                                low_mark, distance(space.extents_max.x).c_str(), distance(space.extents_max.y).c_str(),
                                high_mark}));
  }
  double lower[2], upper[2];
  view_extents_in_user_frame(lower, upper);
  r.line(message(kDisplayId, {distance(lower[0]).c_str(), distance(lower[1]).c_str()}));
  r.line(message(kDisplay2Id, {distance(upper[0]).c_str(), distance(upper[1]).c_str()}));
  // Converted to the user frame, so that it reads in the same coordinates as the display corners
  // above.
  const Point3 base = user_of(space.base_point);
  r.line(message(kBaseId, {distance(base.x).c_str(), distance(base.y).c_str(), distance(base.z).c_str()}));
  const ViewportRecord* v = g_current_viewport;
  // In the isometric style the y spacing is shown scaled: a stored spacing of 1 gives about
  // 0.5774. Without a current viewport the spacings are shown as 0.
  const double snap_y = v ? (v->snap_style ? v->snap_spacing[1] * kIsometricSnapScale : v->snap_spacing[1]) : 0.0;
  r.line(message(kSnapId, {distance(v ? v->snap_spacing[0] : 0.0).c_str(), distance(snap_y).c_str()}));
  r.line(message(kGridId, {distance(v ? v->grid_spacing[0] : 0.0).c_str(),
                           distance(v ? v->grid_spacing[1] : 0.0).c_str()}));
  r.line(message(kSpaceId, {heading}));
  std::string layer = get_layer_record(g_current_layer) ? g_layer_record.name : std::to_string(g_current_layer);
  // The lookup leaves its result in the shared g_layer_record, so the colour is read straight
  // after it. A negative colour adds the text for a layer that is off.
  if (get_layer_record(g_current_layer) && g_layer_record.colour < 0) layer += text(kLayerOffId);
  r.line(message(kLayerId, {layer.c_str()}));
  r.line(message(kColourId, {colour_text(g_current_colour).c_str()}));
  r.line(message(kLinetypeId, {linetype_text(g_current_linetype).c_str()}));
  const double elevation = g_current_coordsys ? g_current_coordsys->elevation : 0.0;
  r.line(message(kElevationId, {distance(elevation).c_str(), distance(g_current_thickness).c_str()}));
  print_on_off(r, kFillId, g_fill_mode);
  print_on_off(r, kGridOnId, v ? v->grid_on : 0);
  print_on_off(r, kOrthoId, g_orthogonal_mode);
  print_on_off(r, kQuickTextId, g_quick_text_mode);
  print_on_off(r, kSnapOnId, v ? v->snap_on : 0);
  print_on_off(r, kTabletId, 0);
  r.line(snap_modes_text(g_running_snap_mode, text(kSnapModesId)));
  if (flag) {
    int64_t memory[4];
    // Where the memory figures cannot be read their line is left out, and the free-space lines
    // still follow.
    if (read_memory_values(memory)) {
      r.line(message(kMemoryId, {std::to_string(memory[0]).c_str(), std::to_string(memory[1]).c_str(),
                                 std::to_string(memory[2]).c_str(), std::to_string(memory[3]).c_str()}));
    }
    append_free_space(r);
  }
  return r.text;
}

namespace {

// The writer handed to replace_file_safely, with the report string as its context. It returns 0
// when all bytes went out and 1 on a short write.
int write_status(Stream* stream, void* context) {
  const auto* body = static_cast<const std::string*>(context);
  return write_records(body->data(), 1, body->size(), stream) == body->size() ? 0 : 1;
}

}  // namespace

void report_drawing_status(int flag) {
  if (!flag) {
    show_text_screen();
    begin_paged_output(kPageLines);
    // Line by line: one message is limited in length.
    const std::string body = drawing_status_text(0);
    size_t start = 0;
    // Prints up to each newline and steps past it: for "a\nb\n" it prints "a" from position 0 and
    // "b" from position 2, then finds no further newline and stops. Text after the last newline
    // would not be printed, so the body has to end in one. Line breaks inside the wrapped snap
    // modes become lines of their own here.
    for (size_t end = body.find('\n'); end != std::string::npos; start = end + 1, end = body.find('\n', start))
      print_message("%s\n", body.substr(start, end - start).c_str());
    end_paged_output();
    return;
  }
  const char* prompt = text(kStatusFilePromptId);
  // A cancelled prompt or an empty name ends the command before anything is written.
  if (ask_file_name(prompt, g_drawing_name ? g_drawing_name : "", kStatusExtension, 0, prompt) != 0 ||
      !g_input_buffer[0])
    return;
  // Copied out of the shared input buffer, since the path is needed again for the failure message.
  const std::string path = g_input_buffer;
  DateTimeRecord now{};
  day_ms_to_datetime(current_day_time(), &now);
  char date[128], time[128];
  format_short_date(now.day, now.month, now.year, date, sizeof date);
  format_time_full(now.hour, now.minute, now.second, now.millisecond, time, sizeof time);
  std::string body = message(kFileHeadId, {g_drawing_name ? g_drawing_name : "", date, time}) + "\n";
  body += drawing_status_text(1);
  // Written beside the file and renamed into place: a failure leaves the old file as it was.
  ReplaceOutcome outcome;
  // The body is passed by address and has to live until this call returns, as it does here.
  if (replace_file_safely(path.c_str(), nullptr, write_status, &body, &outcome) != kReplaceDone)
    print_message("%s\n", message(kStatusFileFailedId, {path.c_str()}).c_str());
}

// ---- UNITS ------------------------------------------------------------------------------

int set_length_units(int system) {
  // System 0 asks for the system, while 1 to 5 set it without asking; both then go on to ask for
  // the precision. Returns 0, or 4 for a number out of range or a cancelled prompt. A cancel at
  // the precision prompt comes after the system has been stored.
  if (system < 0 || system > 5) {
    TR_ASSERT(system >= 0 && system <= 5);
    return 4;
  }
  if (messages_shown()) {
    show_text_screen();
    print_message("%s\n", text(kLengthHeadId));
    print_message("%s\n", text(kLengthSystemsId));
  }
  int chosen = system;
  if (system == 0) {
    chosen = g_length_unit_mode;
    char current[16];
    format_text(current, sizeof current, "%d", g_length_unit_mode);
    prompt_with_default(text(kLengthSystemId), current);
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    int value = 0;
    const int rc = get_integer(&r, &value, 1, 5);
    if (rc == kInputCancelled) return 4;
    if (rc == kInputValue) chosen = value;
  }
  // Recorded before the reset below and before the answers further down, so undo brings back the
  // precision from before the command.
  record_undo(0, &g_length_precision, sizeof g_length_precision, 1);
  // Changing the system starts it at precision 4, which means four decimals, or sixteenths in the
  // fractional systems. Choosing the same system again keeps the precision.
  if (chosen != g_length_unit_mode) {
    g_length_precision = 4;
    record_undo(0x40, &g_length_unit_mode, sizeof g_length_unit_mode, 1);
  }
  g_length_unit_mode = static_cast<int16_t>(chosen);
  // Systems 4 and 5 keep the precision as a power of two and ask for it as a denominator; the
  // others ask for the number of decimals.
  if (chosen >= 4) {
    for (;;) {
      char current[16];
      format_text(current, sizeof current, "%d", 1 << g_length_precision);
      prompt_with_default(text(kDenominatorId), current);
      InputRequest r{};
      r.flags = kInputEmptyAllowed;
      int value = 0;
      const int rc = get_integer(&r, &value, 1, 256);
      if (rc == kInputCancelled) return 4;
      if (rc != kInputValue) break;
      int power = -1;
      // Finds the exponent of the denominator: 64 gives 6 and is stored as such. A value such as
      // 48 matches no power, so power stays at -1 and the question is asked again.
      for (int p = 0; p <= 8; ++p)
        if (value == (1 << p)) power = p;
      if (power >= 0) {
        g_length_precision = static_cast<int16_t>(power);
        break;
      }
      print_message("%s\n", text(kBadDenominatorId));
    }
  } else {
    char current[16];
    format_text(current, sizeof current, "%d", g_length_precision);
    prompt_with_default(text(kDecimalsId), current);
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    int value = 0;
    const int rc = get_integer(&r, &value, 0, 8);
    if (rc == kInputCancelled) return 4;
    if (rc == kInputValue) g_length_precision = static_cast<int16_t>(value);
  }
  return 0;
}

// Returns 4 when a prompt up to the base angle is cancelled. Answers given before that stay in
// force, as each is stored when it is given.
int set_angle_units() {
  if (messages_shown()) print_message("%s\n", text(kAngleHeadId));
  char current[16];
  // The mode is stored from 0 and shown and typed from 1, so 1 is added here and taken off again
  // when the answer is stored.
  format_text(current, sizeof current, "%d", g_angle_unit_mode + 1);
  prompt_with_default(text(kAngleSystemId), current);
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  int value = 0;
  int rc = get_integer(&r, &value, 1, 5);
  if (rc == kInputCancelled) return 4;
  // All four settings are recorded together after the first prompt, so a cancel there leaves no
  // undo record and a later one leaves the old values recorded.
  record_undo(0, &g_angle_unit_mode, sizeof g_angle_unit_mode, 1);
  record_undo(0, &g_angle_precision, sizeof g_angle_precision, 1);
  record_undo(0, &g_base_angle, sizeof g_base_angle, 1);
  record_undo(0, &g_angle_clockwise, sizeof g_angle_clockwise, 1);
  if (rc == kInputValue && value - 1 != g_angle_unit_mode) {
    g_angle_precision = 4;
    g_angle_unit_mode = static_cast<int16_t>(value - 1);
  }
  format_text(current, sizeof current, "%d", g_angle_precision);
  prompt_with_default(text(kAnglePrecisionId), current);
  InputRequest p{};
  p.flags = kInputEmptyAllowed;
  rc = get_integer(&p, &value, 0, 8);
  if (rc == kInputCancelled) return 4;
  if (rc == kInputValue) g_angle_precision = static_cast<int16_t>(value);
  if (messages_shown()) {
    // Shows the four quarter turns 0, 90, 180 and 270 degrees through messages 110 to 113, after
    // the new system and precision have been stored.
    for (int i = 0; i < 4; ++i) {
      double a = i * kPi / 2.0;
      char shown[64];
      format_real(kFormatRelativeAngle, shown, sizeof shown, &a, 16);
      print_message("%s\n", format_message_text(kGroup, kDirectionId + 1 + i, {shown}).c_str());
    }
  }
  char base[64];
  double current_base = g_base_angle;
  format_real(kFormatRelativeAngle, base, sizeof base, &current_base, 16);
  prompt_with_default(text(kBaseAngleId), base);
  InputRequest b{};
  b.flags = kInputEmptyAllowed;
  double angle = 0.0;
  const double saved = g_base_angle;
  // Set to zero while the angle is read, so that the old base does not enter the new one. The line
  // after the prompt puts it back unless a value came in, and has to stay ahead of the cancel
  // return.
  g_base_angle = 0.0;
  rc = get_angle_measured(&b, &angle);
  g_base_angle = rc == kInputValue ? angle : saved;
  if (rc == kInputCancelled) return 4;
  const int clockwise = ask_yes_no(text(kClockwiseId), g_angle_clockwise ? 1 : 0);
  // The answer counts only when the question was not cancelled; otherwise the direction stays as
  // it was and the result is still 0.
  if (!input_cancelled()) g_angle_clockwise = static_cast<int16_t>(clockwise ? 1 : 0);
  return 0;
}

namespace {

constexpr int kUnitsMenuId = 64, kUnitsMenuKeywordsId = 65, kNoDrawingUnitId = 66, kUnknownUnitId = 67,
              kAreaLabelId = 68, kLengthLabelId = 69, kAreaDefaultId = 74, kLengthDefaultId = 75,
              kFixedUnitId = 76, kFixedUnitNoteId = 77, kFreeUnitNoteId = 78, kUnitPromptId = 79,
              kUnitListHeadId = 84, kUnitListLineId = 89, kNoUnitListedId = 90;
// The bit of the units mode word that offers the named units.
constexpr int16_t kNamedUnitsBit = kUnitFlagNamedUnits;
// The answer that lists the units a kind takes.
constexpr char kListAnswer[] = "?";

// The stored name of a kind: the drawing's length unit, the two further length units, the area.
char* named_unit_text(int kind) {
  // Gives the global buffer itself and not a copy, so set_named_unit changes the drawing's setting
  // by writing through the pointer.
  switch (kind) {
    case 0: return g_drawing_unit_name;
    case 1: return g_display_unit_name;
    case 2: return g_input_unit_name;
    default: return g_area_unit_name;
  }
}

// The units the kind's unit is compatible with, one line each with its factor to that unit.
void report_unit_setting(int kind, const UnitRecord& unit) {
  if (!messages_shown()) return;
  print_message("%s %s\n", text(kUnitListHeadId + (kind == 3 ? 3 : kind)), unit.name);
  if (!open_unit_file()) return;
  UnitRecord other{};
  int listed = 0;
  // The first call restarts the enumeration and later ones, with flags 0, continue it. At most 500
  // units are listed.
  for (int flags = kUnitEnumRestart; next_unit_definition(&other, &unit, flags) && listed < 500; flags = 0, ++listed) {
    char factor[64];
    format_text(factor, sizeof factor, "%.10g", convert_units(1.0, &other, &unit));
    const std::string names = other.other_names[0] ? std::string(other.name) + ", " + other.other_names : other.name;
    print_message("%s\n", message(kUnitListLineId, {names.c_str(), factor}).c_str());
  }
  close_unit_file();
  if (listed == 0) print_message("%s\n", text(kNoUnitListedId));
}

// The unit of a kind given by name (bit 4 of the result: not set). Kind 0 becomes the drawing's
// unit (the other ratios start again at 1); kinds 1 and 2 are kept as ratios to it, the area as
// the square ratio.
int set_named_unit(int kind) {
  if (kind == 2) {
    if (set_length_units(0) & 4) return 4;
    // In these two systems the unit named by the message has to be readable before its note is
    // shown. If it is not, named units are switched off and the dialogue ends with 4.
    if (g_length_unit_mode == 3 || g_length_unit_mode == 4) {
      UnitRecord fixed{};
      if (!parse_unit_expression(text(kFixedUnitId), &fixed, nullptr, 1)) {
        print_message("%s\n", message(kUnknownUnitId, {text(kLengthLabelId), text(kFixedUnitId)}).c_str());
        g_unit_flags = static_cast<int16_t>(g_unit_flags & ~kNamedUnitsBit);
        return 4;
      }
      print_message("%s\n", text(kFixedUnitNoteId));
    } else {
      print_message("%s\n", text(kFreeUnitNoteId));
    }
  }
  const char* label = text(kind == 3 ? kAreaLabelId : kLengthLabelId);
  char* stored = named_unit_text(kind);
  for (;;) {
    // The stored name is the default answer, or a name from the messages while nothing has been
    // stored yet.
    const char* current = stored[0] ? stored : text(kind == 3 ? kAreaDefaultId : kLengthDefaultId);
    prompt_with_default(message(kUnitPromptId, {label}).c_str(), current);
    std::string answer;
    const int rc = read_answer_result(kAnswerText);
    if (rc != 0 && rc != kInputEmpty) return 4;
    answer = rc == kInputEmpty ? std::string(current) : std::string(g_input_buffer);
    UnitRecord unit{};
    const bool parsed = parse_unit_expression(answer.c_str(), &unit, nullptr, 1) != 0;
    // Tested ahead of the check for the right kind, which would report the question mark as an
    // unknown unit. The list is made for the default unit, and then the question comes again.
    if (answer == kListAnswer) {
      UnitRecord shown{};
      if (parse_unit_expression(current, &shown, nullptr, 1)) report_unit_setting(kind, shown);
      continue;
    }
    // Lengths take a unit of length; the area one of length squared.
    UnitRecord length{};
    // The reference is a meter, or a square meter for the area, and the answer has to be
    // compatible with it. A plain length is therefore turned down for the area although it parses.
    const bool right_kind = parsed && parse_unit_expression(kind == 3 ? "meter^2" : "meter", &length, nullptr, 1) &&
                            units_compatible(&unit, &length);
    if (!right_kind) {
      // An empty answer took the default, and asking again would offer the same unusable default.
      // So the dialogue ends here and named units are switched off, while a typed mistake is only
      // reported and asked for again.
      if (rc == kInputEmpty) {
        print_message("%s\n", message(kUnknownUnitId, {label, answer.c_str()}).c_str());
        g_unit_flags = static_cast<int16_t>(g_unit_flags & ~kNamedUnitsBit);
        return 4;
      }
      print_message("%s\n", message(kUnknownUnitId, {label, answer.c_str()}).c_str());
      continue;
    }
    UnitRecord drawing{};
    // Read before the new name is stored. The ratios of kinds 1 to 3 need the drawing's unit and
    // fall back to 1 when there is none.
    const bool have_drawing = g_drawing_unit_name[0] && parse_unit_expression(g_drawing_unit_name, &drawing, nullptr, 1);
    record_undo(0, stored, static_cast<int32_t>(kUnitTextFieldSize), 1);
    switch (kind) {
      case 0:
        record_undo(0, &g_drawing_unit_factor, sizeof g_drawing_unit_factor, 1);
        record_undo(0, &g_display_unit_factor, sizeof g_display_unit_factor, 1);
        record_undo(0, &g_input_unit_factor, sizeof g_input_unit_factor, 1);
        record_undo(0, &g_area_unit_factor, sizeof g_area_unit_factor, 1);
        g_drawing_unit_factor = unit.multiplier;
        g_display_unit_factor = g_input_unit_factor = g_area_unit_factor = 1.0;
        break;
      case 1:
        record_undo(0, &g_display_unit_factor, sizeof g_display_unit_factor, 1);
        // The new unit over the drawing's unit: multipliers 0.3048 and 0.0254 give 12.
        g_display_unit_factor = have_drawing ? unit.multiplier / drawing.multiplier : 1.0;
        break;
      case 2:
        record_undo(0, &g_input_unit_factor, sizeof g_input_unit_factor, 1);
        // The other way round from the display ratio: with the same multipliers, 0.0254 over
        // 0.3048 gives about 0.0833. A zero multiplier gives 1 instead of a division by zero.
        g_input_unit_factor = have_drawing && unit.multiplier != 0.0 ? drawing.multiplier / unit.multiplier : 1.0;
        break;
      default:
        record_undo(0, &g_area_unit_factor, sizeof g_area_unit_factor, 1);
        // The drawing's multiplier is squared because the area unit already measures a square:
        // 0.0254 squared over 0.09290304 gives about 0.00694, or 1/144.
        g_area_unit_factor = have_drawing && unit.multiplier != 0.0
                                 ? drawing.multiplier * drawing.multiplier / unit.multiplier
                                 : 1.0;
        break;
    }
    // The answer is a string of its own, which matters here because the default points into the
    // same buffer that is written. A name longer than the field is cut to fit and stays
    // terminated.
    std::snprintf(stored, kUnitTextFieldSize, "%s", answer.c_str());
    return 0;
  }
}

}  // namespace

int units_command() {
  for (;;) {
    // Without named units the command is a plain run through the length and then the angle
    // questions. With them it shows a menu that comes back after each choice until a dialogue is
    // cancelled or the answer is none of the six keywords.
    if (!(g_unit_flags & kNamedUnitsBit)) {
      // Length, then angle units.
      const int result = set_length_units(0);
      if (result & 4) return kCommandDone;
      set_angle_units();
      return kCommandDone;
    }
    InputRequest r{};
    r.flags = kInputKeywords | kInputEmptyAllowed;
    r.keywords = text(kUnitsMenuKeywordsId);
    show_prompt(text(kUnitsMenuId));
    const int rc = get_keyword(&r);
    int result = 0;
    switch (rc) {
      case 1: result = set_angle_units(); break;
      case 2:
        // The area is kept as a ratio to the drawing's unit, so that unit has to be set first.
        if (g_drawing_unit_name[0]) result = set_named_unit(3);
        else print_message("%s\n", text(kNoDrawingUnitId));
        break;
      case 3:
        // One menu choice covers two units: the input unit, whose dialogue also asks for the
        // length system, and then the display unit unless the first dialogue ended with 4.
        result = set_named_unit(2);
        if (!(result & 4)) result = set_named_unit(1);
        break;
      case 4: result = set_named_unit(0); break;
      case 5:
        record_undo(0, &g_unit_flags, sizeof g_unit_flags, 1);
        g_unit_flags = static_cast<int16_t>(g_unit_flags & ~kNamedUnitsBit);
        // The next pass finds the bit cleared and goes through the plain length and angle
        // questions.
        continue;
      case 6: continue;
      default: return kCommandDone;
    }
    if (result & 4) return kCommandDone;
  }
}

// ---- ISOPLANE ---------------------------------------------------------------------------

int viewport_tristate_command() {
  // The plane belongs to the current viewport, so without one there is nothing to ask.
  ViewportRecord* view = g_current_viewport;
  if (!view) return kCommandDone;
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kIsoKeywordsId);
  show_prompt(text(kIsoPromptId));
  const int rc = get_keyword(&r);
  int plane = view->isometric_plane;
  // Keywords 1 to 3 name planes 0 to 2. An empty answer steps to the next plane and wraps round,
  // so 2 becomes 0; other results leave the plane alone.
  if (rc >= 1 && rc <= 3) plane = rc - 1;
  else if (rc == kInputEmpty) plane = (plane + 1) % 3;
  else return kCommandDone;
  record_undo(0, &view->isometric_plane, sizeof view->isometric_plane, 1);
  view->isometric_plane = static_cast<int16_t>(plane);
  if (messages_shown()) {
    const int name = plane == 0 ? kIsoLeftId : plane == 1 ? kIsoTopId : kIsoRightId;
    print_message("%s\n", message(kIsoReportId, {text(name)}).c_str());
  }
  // Called after the new plane is stored, so that the crosshair is brought up to date with it.
  update_crosshair_axes();
  return kCommandDone;
}

namespace {

// The commands' own results are not passed on: kCommandDone is returned even after a cancelled
// dialogue, and also for a number not listed here.
int status_handler(int number, const char*) {
  switch (number) {
    case kStatusCommandNumber: report_drawing_status(0); break;
    case kStatusFileCommandNumber: report_drawing_status(1); break;
    case kUnitsCommandNumber: units_command(); break;
    case kIsometricPlaneCommandNumber: viewport_tristate_command(); break;
    default: break;
  }
  return kCommandDone;
}

}  // namespace

void install_status_commands() {
  // A command added to this list also needs its case in status_handler, or it would end without
  // doing anything.
  for (int number : {kStatusCommandNumber, kStatusFileCommandNumber, kUnitsCommandNumber, kIsometricPlaneCommandNumber})
    set_command_handler(number, status_handler);
}

}  // namespace tracery
