#include "commands/create/sketch_command.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/create/polyline_command.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "display/device_output.h"
#include "display/viewport_chains.h"
#include "display/entity_screen.h"
#include "display/regeneration.h"
#include "display/snap.h"
#include "display/view_overlays.h"
#include "drawing/header_globals.h"
#include "foundation/entity_record.h"
#include "foundation/file_search.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/file_streams.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kMsgPrompt = 1, kMsgEdgeOn = 3, kMsgIncrement = 4, kMsgNoStream = 5,
              kMsgLostSamples = 6, kMsgPerspective = 7, kMsgConnectPrompt = 9, kMsgNotConnected = 10,
              kMsgErasePrompt = 8, kMsgSecondDevice = 11, kMsgViewChangeRefused = 12, kMsgEraseCancelled = 28,
              kMsgSlower = 23, kMsgPen = 24, kMsgPenDown = 25, kMsgPenUp = 26, kMsgWriteFailed = 27,
              kMsgPenIsDown = 29, kMsgNoStrokeEnd = 30, kMsgNothingRecorded = 31, kMsgPolylinesRecorded = 32,
              kMsgPolylines = 33, kMsgPolyline = 34, kMsgEdges = 35, kMsgEdge = 36, kMsgLinesRecorded = 37,
              kMsgLines = 38, kMsgLine = 39, kMsgReadFailed = 40, kMsgKeys = 41;
constexpr int kMsgSnap = 14, kMsgGrid = 15, kMsgOrtho = 16, kMsgIsoPlane = 17, kMsgIsoRight = 18, kMsgIsoTop = 19,
              kMsgIsoLeft = 20, kMsgOn = 21, kMsgOff = 22;
// The control keys of the drafting aids.
constexpr int kKeySnap = 2, kKeyIsoPlane = 5, kKeyGrid = 7, kKeyOrtho = 15;
// The commands of the keys and buttons.
enum SketchCommand { kPen = 0, kLineToPoint = 1, kRecord = 2, kRecordExit = 3, kQuit = 4, kErase = 5, kConnect = 6 };
constexpr const char* kStreamName = "sketch";
// Temporary vectors: green, or red when the entity colour is green itself.
constexpr int16_t kTempColour = 3, kTempColourOnGreen = 1;
// Unforced beeps sound at most this often.
constexpr long kBeepIntervalMs = 1500;
// Below this z of the view direction the view is taken as edge-on.
constexpr double kPlanViewTolerance = 1e-6;

const char* message(int id) { return lookup_message(kSketchMessageGroup, id); }
void say(int id) { print_message("%s\n", message(id)); }

struct SketchWork {
  int32_t step_x = 1, step_y = 1, fast_x = 2, fast_y = 2;
  bool pen_down = false;
  bool have_last = false;
  SketchPixel last{};
  bool have_pending = false;
  SketchPixel pending{};
  bool have_stroke_end = false;
  SketchPixel stroke_end{};
  bool running = false;
  bool failed = false;
  long records = 0;
  int16_t temp_colour = kTempColour;
  Stream* stream = nullptr;
  bool warn_fast = false;
  bool lost_shown = false;
  int dropped_seen = 0;
  long last_beep_ms = -kBeepIntervalMs;
  // Recording: the merge buffer, the polyline being written and the counts.
  SketchMerge merge;
  bool polyline_open = false;
  ObjectId polyline_header;
  long lines = 0, polylines = 0;
  // The pointing device that has drawn in this run (0 none yet): the other one is refused.
  int device = 0;
  // The increment the pixel steps come from, kept for a change of view.
  double increment = 0.0;
  // A move into another view was refused: said once until the pointer is back.
  bool view_refusal_shown = false;
};
SketchWork g_sketch;

long now_ms() {
  using namespace std::chrono;
  return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void sketch_beep(bool force) {
  const long now = now_ms();
  if (!force && now - g_sketch.last_beep_ms < kBeepIntervalMs) return;
  g_sketch.last_beep_ms = now;
  sound_beep();
}

// The view's pixel box origin on the screen: pointer positions are screen pixels, strokes are
// kept in pixels of the view.
void view_origin(int* left, int* top) {
  const ViewportRecord* v = g_current_viewport;
  *left = v ? std::min(v->pixel_box[0], v->pixel_box[2]) : 0;
  *top = v ? std::min(v->pixel_box[1], v->pixel_box[3]) : 0;
}

// The construction-plane point (normal frame) under a pixel of the view, snapped as a picked
// point is.
Point3 pixel_to_plane(SketchPixel p) {
  const int kept_x = g_pointer_x, kept_y = g_pointer_y, kept_stage = g_pointer_stage;
  const Point3 kept_point = g_pointer_point;
  int left = 0, top = 0;
  view_origin(&left, &top);
  g_pointer_x = left + p.x;
  g_pointer_y = top + p.y;
  g_pointer_stage = 0;
  pointer_to_input_point(0, 1);
  Point3 out{};
  display_to_elevation_point(g_pointer_point.x, g_pointer_point.y, out);
  g_pointer_x = kept_x;
  g_pointer_y = kept_y;
  g_pointer_stage = kept_stage;
  g_pointer_point = kept_point;
  return out;
}

void draw_step(SketchPixel a, SketchPixel b, int colour) { draw_viewport_vector_2(a.x, a.y, b.x, b.y, colour); }

// A record of the stream: two signed 32-bit values, little-endian. A failed write ends the
// command (what was recorded stays).
void append_record(int32_t x, int32_t y) {
  if (g_sketch.failed) return;
  unsigned char bytes[8];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>((static_cast<uint32_t>(x) >> (8 * i)) & 0xff);
    bytes[4 + i] = static_cast<unsigned char>((static_cast<uint32_t>(y) >> (8 * i)) & 0xff);
  }
  if (!g_sketch.stream || write_records(bytes, 8, 1, g_sketch.stream) != 1) {
    say(kMsgWriteFailed);
    sketch_beep(true);
    g_sketch.failed = true;
    g_sketch.running = false;
    return;
  }
  ++g_sketch.records;
}

int read_record(int32_t* x, int32_t* y) {
  unsigned char bytes[8];
  if (read_records(bytes, 8, 1, g_sketch.stream) != 1) return 0;
  uint32_t ux = 0, uy = 0;
  for (int i = 0; i < 4; ++i) {
    ux |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    uy |= static_cast<uint32_t>(bytes[4 + i]) << (8 * i);
  }
  *x = static_cast<int32_t>(ux);
  *y = static_cast<int32_t>(uy);
  return 1;
}

void append_separator() { append_record(-1, g_current_viewport ? g_current_viewport->snap_on : 0); }

// The pixel of the view under a construction-plane point (normal frame).
SketchPixel plane_to_pixel(const Point3& p) {
  int x = 0, y = 0;
  screen_point_to_pixel(p, &x, &y);
  int left = 0, top = 0;
  view_origin(&left, &top);
  return SketchPixel{x - left, y - top};
}

// One pen step to the pixel: recorded and drawn from the last point. With ortho on, the step
// goes along the snap axis nearer its direction to a corner first, then on to the pixel.
void add_step(SketchPixel p) {
  SketchWork& w = g_sketch;
  if (w.have_last && g_orthogonal_mode) {
    Point3 corner_point{};
    ortho_constrain_point(pixel_to_plane(w.last), pixel_to_plane(p), corner_point);
    const SketchPixel corner = plane_to_pixel(corner_point);
    if (corner.x != w.last.x || corner.y != w.last.y) {
      append_record(corner.x, corner.y);
      draw_step(w.last, corner, w.temp_colour);
    }
    if (corner.x != p.x || corner.y != p.y) {
      append_record(p.x, p.y);
      draw_step(corner, p, w.temp_colour);
    }
    return;
  }
  append_record(p.x, p.y);
  if (w.have_last) draw_step(w.last, p, w.temp_colour);
}

void move_pointer(SketchPixel p, bool final_step) {
  SketchWork& w = g_sketch;
  // With snap on the pen follows the snap grid.
  if (g_current_viewport && g_current_viewport->snap_on) p = plane_to_pixel(pixel_to_plane(p));
  if (!w.pen_down) {
    w.pending = p;
    w.have_pending = true;
    return;
  }
  const int32_t dx = std::abs(p.x - w.last.x), dy = std::abs(p.y - w.last.y);
  if (final_step ? (dx > 0 || dy > 0) : (dx >= w.step_x || dy >= w.step_y)) {
    add_step(p);
    if (w.warn_fast && (dx > w.fast_x || dy > w.fast_y)) sketch_beep(false);
    w.last = p;
    w.have_last = true;
    w.stroke_end = p;
    w.have_stroke_end = true;
    w.have_pending = false;
  } else {
    w.pending = p;
    w.have_pending = true;
  }
}

void show_pen() {
  char line[160];
  std::snprintf(line, sizeof line, message(kMsgPen), message(g_sketch.pen_down ? kMsgPenDown : kMsgPenUp));
  print_message("%s", line);
}

void toggle_pen(SketchPixel at, bool quiet = false) {
  SketchWork& w = g_sketch;
  if (!w.pen_down) {
    append_separator();
    w.last = at;
    w.have_last = true;
    append_record(at.x, at.y);
    w.lost_shown = false;
    w.dropped_seen = dropped_event_count();
  } else {
    if (w.have_pending && (w.pending.x != w.last.x || w.pending.y != w.last.y)) move_pointer(w.pending, true);
    append_separator();
    if (w.lost_shown) say(kMsgSlower);
  }
  w.pen_down = !w.pen_down;
  w.have_pending = false;
  if (!quiet) show_pen();
}

// ---- Recording --------------------------------------------------------------------------------

void close_polyline() {
  SketchWork& w = g_sketch;
  if (!w.polyline_open) return;
  begin_entity_bare(kCoreSequenceEnd);
  append_current_entity();
  seek_current_entity(w.polyline_header);
  draw_current_object_into_views();
  w.polyline_open = false;
}

void emit_segment(SketchPixel a, SketchPixel b, bool polylines) {
  SketchWork& w = g_sketch;
  const Point3 pa = pixel_to_plane(a), pb = pixel_to_plane(b);
  if (!polylines) {
    begin_entity(kCoreLine);
    g_entity_point1 = pa;
    g_entity_point2 = pb;
    if (commit_new_entity() == 0) ++w.lines;
    return;
  }
  if (!w.polyline_open) {
    begin_entity(kCorePolyline);
    EntityRecord& e = g_current_entity;
    e.polyline_flags = static_cast<int16_t>(g_polyline_linetype_continuous ? 128 : 0);
    e.start_width = e.end_width = 0.0;
    e.follow_flag = 1;
    e.elevation = pa.z;
    if (append_current_entity() != 0) return;
    w.polyline_header = g_current_entity_id;
    w.polyline_open = true;
    ++w.polylines;
    begin_entity_bare(kCoreVertex);
    g_current_entity.point2 = Point3{pa.x, pa.y, 0.0};
    append_current_entity();
  }
  begin_entity_bare(kCoreVertex);
  g_current_entity.point2 = Point3{pb.x, pb.y, 0.0};
  append_current_entity();
  ++w.lines;
}

// Replays the stream from its second record: mode 0 quit, 1 record, 2 draw again, 3 draw again
// with the segments from record erase_from on shown erased. Quitting and recording take the
// temporary vectors off the screen and empty the stream.
void replay(int mode, bool keep_pen, long erase_from = 0) {
  SketchWork& w = g_sketch;
  const bool was_down = w.pen_down;
  SketchPixel pen_at = w.last;
  if (was_down && mode != 0) toggle_pen(pen_at);
  const bool polylines = mode == 1 && g_sketch_as_polylines != 0;
  w.lines = w.polylines = 0;
  w.merge = SketchMerge{};
  stream_flush(w.stream);
  // Recording snaps each stroke's ends as snap was set while it was drawn (the separator before
  // it keeps the setting); the current setting comes back afterwards.
  ViewportRecord* view = g_current_viewport;
  const int16_t snap_now = view ? view->snap_on : 0;
  if (stream_seek(w.stream, 8, 0) == 0) {
    bool have_previous = false;
    SketchPixel previous{};
    long previous_index = 0;
    int32_t x = 0, y = 0;
    SketchPixel a{}, b{};
    for (long i = 1; i < w.records && read_record(&x, &y); ++i) {
      if (x == -1) {
        if (mode == 1 && w.merge.flush(&a, &b)) emit_segment(a, b, polylines);
        if (mode == 1) close_polyline();
        if (mode == 1 && view) view->snap_on = static_cast<int16_t>(y != 0 ? 1 : 0);
        have_previous = false;
        continue;
      }
      const SketchPixel p{x, y};
      const bool shown = mode == 2 || (mode == 3 && previous_index < erase_from);
      if (have_previous) draw_step(previous, p, shown ? w.temp_colour : 0);
      previous_index = i;
      if (mode == 1 && w.merge.add(p, &a, &b)) emit_segment(a, b, polylines);
      previous = p;
      have_previous = true;
    }
    if (mode == 1 && w.merge.flush(&a, &b)) emit_segment(a, b, polylines);
    if (mode == 1) close_polyline();
    if (view) view->snap_on = snap_now;
  } else if (w.records > 1) {
    say(kMsgReadFailed);
  }
  stream_seek(w.stream, 0, 2);
  if (mode == 1) {
    char line[200];
    if (w.lines == 0) {
      say(kMsgNothingRecorded);
    } else if (polylines) {
      std::snprintf(line, sizeof line, message(kMsgPolylinesRecorded), static_cast<int>(w.polylines),
                    message(w.polylines == 1 ? kMsgPolyline : kMsgPolylines), static_cast<int>(w.lines),
                    message(w.lines == 1 ? kMsgEdge : kMsgEdges));
      print_message("%s\n", line);
    } else {
      std::snprintf(line, sizeof line, message(kMsgLinesRecorded), static_cast<int>(w.lines),
                    message(w.lines == 1 ? kMsgLine : kMsgLines));
      print_message("%s\n", line);
    }
  }
  if (mode == 0 || mode == 1) {
    stream_truncate(w.stream);
    w.records = 0;
    w.have_last = false;
    append_separator();
  }
  if (was_down && mode != 0 && keep_pen && w.running) toggle_pen(pen_at);
}

// The point record nearest to the pixel (separators skipped), 0 when there is none.
long nearest_record(SketchPixel p) {
  SketchWork& w = g_sketch;
  long best = 0;
  long long best_distance = 1000000000LL;
  stream_flush(w.stream);
  if (stream_seek(w.stream, 8, 0) != 0) return 0;
  int32_t x = 0, y = 0;
  for (long i = 1; i < w.records && read_record(&x, &y); ++i) {
    if (x == -1) continue;
    const long long dx = static_cast<long long>(x) - p.x, dy = static_cast<long long>(y) - p.y;
    if (dx * dx + dy * dy < best_distance) {
      best_distance = dx * dx + dy * dy;
      best = i;
    }
  }
  stream_seek(w.stream, 0, 2);
  return best;
}

// Keeps the first count records of the stream and drops the rest; 0 when the stream failed.
int cut_stream(long count) {
  SketchWork& w = g_sketch;
  std::vector<unsigned char> kept(static_cast<size_t>(count) * 8);
  stream_flush(w.stream);
  const size_t n = static_cast<size_t>(count);
  if (n > 0 && (stream_seek(w.stream, 0, 0) != 0 || read_records(kept.data(), 8, n, w.stream) != n)) return 0;
  if (stream_truncate(w.stream) != 0) return 0;
  if (n > 0 && write_records(kept.data(), 8, n, w.stream) != n) return 0;
  w.records = count;
  return 1;
}

int key_command(int code);
bool follow_device(const Point3& tablet_point, SketchPixel* at);

// Erasing back along the strokes: the pen is lifted, the pointer chooses the record nearest to
// it and the strokes from there on are shown erased; the pen (a pick or its key) confirms and
// the strokes are cut there; another command gives up and shows them all again.
void erase_back() {
  SketchWork& w = g_sketch;
  if (w.pen_down) toggle_pen(w.have_pending ? w.pending : w.last);
  show_prompt(message(kMsgErasePrompt));
  long chosen = 0;
  int left = 0, top = 0;
  for (;;) {
    uint32_t bits = 0;
    int code = 0;
    Point3 value{};
    const int cls = wait_input_event(kRequestPointerPoints, &bits, &code, &value, 0);
    view_origin(&left, &top);
    SketchPixel p{g_pointer_x - left, g_pointer_y - top};
    if (cls == kClassMotion) {
      if (!follow_device(value, &p)) continue;
      const long nearest = nearest_record(p);
      if (nearest != chosen) {
        chosen = nearest;
        replay(3, false, chosen);
      }
      continue;
    }
    const bool pen = cls == kClassPick || cls == kClassDragPick || cls == kClassInactivePick ||
                     (cls == kClassCharacter && key_command(code) == kPen);
    if (!pen || chosen == 0) {
      say(kMsgEraseCancelled);
      replay(2, false);
      return;
    }
    break;
  }
  // The erased segments are off the screen already; the stream keeps the records up to the
  // chosen one, which is the new last point.
  if (!cut_stream(chosen + 1)) {
    say(kMsgWriteFailed);
    sketch_beep(true);
    w.failed = true;
    w.running = false;
    return;
  }
  w.have_last = false;
  w.have_stroke_end = false;
  if (stream_seek(w.stream, chosen * 8, 0) == 0) {
    int32_t x = 0, y = 0;
    if (read_record(&x, &y) && x != -1) {
      w.last = w.stroke_end = SketchPixel{x, y};
      w.have_last = w.have_stroke_end = true;
    }
  }
  stream_seek(w.stream, 0, 2);
  append_separator();
}

// Waits until the pointer is within a step of the end of the last stroke, then puts the pen
// down there; another command ends the wait.
void connect() {
  SketchWork& w = g_sketch;
  if (w.pen_down) {
    say(kMsgPenIsDown);
    sketch_beep(true);
    return;
  }
  if (!w.have_stroke_end) {
    say(kMsgNoStrokeEnd);
    sketch_beep(true);
    return;
  }
  show_prompt(message(kMsgConnectPrompt));
  int left = 0, top = 0;
  for (;;) {
    uint32_t bits = 0;
    int code = 0;
    Point3 value{};
    const int cls = wait_input_event(kRequestPointerPoints, &bits, &code, &value, 0);
    if (cls != kClassMotion) break;
    view_origin(&left, &top);
    // The device that draws is followed: the pointer, or the tablet's positions where the view
    // shows them; snapped when snap is on.
    SketchPixel p{g_pointer_x - left, g_pointer_y - top};
    if (!follow_device(value, &p)) continue;
    if (g_current_viewport && g_current_viewport->snap_on) p = plane_to_pixel(pixel_to_plane(p));
    if (std::abs(p.x - w.stroke_end.x) < w.step_x && std::abs(p.y - w.stroke_end.y) < w.step_y) {
      toggle_pen(w.stroke_end);
      return;
    }
  }
  say(kMsgNotConnected);
}

void say_switch(int what, bool on) {
  char line[160];
  std::snprintf(line, sizeof line, "%s %s", message(what), message(on ? kMsgOn : kMsgOff));
  print_message("%s\n", line);
}

// The drafting-aid keys act at once, the pen staying as it is: snap (the pen is lifted and
// lowered around the change, so that the strokes before and after it are recorded each under
// its own setting), grid, ortho and the isometric plane. Each change goes into the undo
// journal. false for any other key.
bool drafting_aid_key(int code) {
  SketchWork& w = g_sketch;
  ViewportRecord* v = g_current_viewport;
  switch (code) {
    case kKeySnap: {
      if (!v) return true;
      const bool was_down = w.pen_down;
      const SketchPixel at = w.have_pending ? w.pending : w.last;
      if (was_down) toggle_pen(at, true);
      record_undo(0, &v->snap_on, sizeof v->snap_on, 0);
      // Without a snap spacing there is nothing to snap to: snap stays off.
      const bool spaced = v->snap_spacing[0] + v->snap_spacing[1] > kSnapSpacingThreshold;
      v->snap_on = static_cast<int16_t>(spaced && !v->snap_on ? 1 : 0);
      if (was_down) toggle_pen(at, true);
      say_switch(kMsgSnap, v->snap_on != 0);
      return true;
    }
    case kKeyGrid: {
      if (!v) return true;
      const int shown = view_grid_dots_shown(*v);
      record_undo(0x40, &v->grid_on, sizeof v->grid_on, 0);
      v->grid_on = static_cast<int16_t>(v->grid_on ? 0 : 1);
      // A grid switched on takes the snap spacing unless it has its own; switched off, the view
      // is shown again without it and the strokes drawn again over it.
      v->grid_drawn = 0;
      if (!v->grid_on) v->grid_values[2] = -1.0;
      show_view_grid_change(*v, shown);
      if (!v->grid_on) replay(2, false);
      say_switch(kMsgGrid, v->grid_on != 0);
      return true;
    }
    case kKeyOrtho:
      record_undo(0, &g_orthogonal_mode, sizeof g_orthogonal_mode, 0);
      g_orthogonal_mode = static_cast<int16_t>(g_orthogonal_mode ? 0 : 1);
      say_switch(kMsgOrtho, g_orthogonal_mode != 0);
      return true;
    case kKeyIsoPlane: {
      if (!v) return true;
      record_undo(0, &v->isometric_plane, sizeof v->isometric_plane, 0);
      v->isometric_plane = static_cast<int16_t>((v->isometric_plane + 1) % 3);
      const int name = v->isometric_plane == 1 ? kMsgIsoRight : v->isometric_plane == 2 ? kMsgIsoTop : kMsgIsoLeft;
      char line[160];
      std::snprintf(line, sizeof line, "%s %s", message(kMsgIsoPlane), message(name));
      print_message("%s\n", line);
      return true;
    }
    default: return false;
  }
}

// The command of a key, or -1 for a key that means nothing here.
int key_command(int code) {
  if (code == '\r' || code == '\n' || code == ' ') return kRecordExit;
  if (code == '.') return kLineToPoint;
  if (code == kCancelKey || code == 27) return kQuit;
  const int key = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
  // The capital of each word of the key list is its key: P, E, C, R, X, Q.
  static const int kCommands[] = {kPen, kErase, kConnect, kRecord, kRecordExit, kQuit};
  const char* words = message(kMsgKeys);
  int index = 0;
  for (const char* p = words; p && *p && *p != '_' && index < 6; ++p) {
    if (*p == ' ') continue;
    const char* word = p;
    while (*p && *p != ' ') ++p;
    for (const char* q = word; q < p; ++q)
      if (*q >= 'A' && *q <= 'Z') {
        if (*q == key) return kCommands[index];
        break;
      }
    ++index;
    if (!*p) break;
  }
  return -1;
}

// The increment in pixels of the current view, from its drawing units per pixel.
void set_pixel_steps(double increment) {
  SketchWork& w = g_sketch;
  const ViewportRecord* v = g_current_viewport;
  const double height = v && v->window_height > 0 ? static_cast<double>(v->window_height) : 1.0;
  const double per_pixel = v && v->view_height > 0.0 ? v->view_height / height : 1.0;
  const double pixels = std::fabs(increment) / per_pixel;
  const double limited = std::isfinite(pixels) ? std::fmin(pixels, 1e6) : 1e6;
  w.step_x = w.step_y = std::max<int32_t>(1, static_cast<int32_t>(limited) - 1);
  w.fast_x = 2 * w.step_x;
  w.fast_y = 2 * w.step_y;
}

// The position of a pointing event in pixels of the current view, from the device that sent it:
// with the tablet on, the tablet's drawing point where the view shows it; else the pointer,
// which may take the sketch into another view while nothing is drawn yet. false when the event
// is refused (the other device has drawn, or the view may not change now) or lies off the view.
bool follow_device(const Point3& tablet_point, SketchPixel* at) {
  SketchWork& w = g_sketch;
  const int device = g_active_device;
  if (w.device != 0 && device != w.device) {
    say(kMsgSecondDevice);
    sketch_beep(true);
    return false;
  }
  int left = 0, top = 0;
  if (device == kDeviceDigitizer && g_digitizer_mode) {
    int x = 0, y = 0;
    if (screen_point_to_pixel(tablet_point, &x, &y) != 0) return false;
    view_origin(&left, &top);
    *at = SketchPixel{x - left, y - top};
    return true;
  }
  ViewportRecord* under = view_at_pixel(g_pointer_x, g_pointer_y);
  if (!under || under == g_current_viewport) {
    w.view_refusal_shown = false;
    return true;
  }
  // Strokes are kept in pixels of one view: another view is taken only before any is drawn.
  if (w.pen_down || w.records > 1) {
    if (!w.view_refusal_shown) say(kMsgViewChangeRefused);
    w.view_refusal_shown = true;
    return false;
  }
  make_view_current(under);
  set_pixel_steps(w.increment);
  w.have_pending = false;
  view_origin(&left, &top);
  *at = SketchPixel{g_pointer_x - left, g_pointer_y - top};
  return true;
}

int sketch_handler(int, const char*) {
  freehand_sketch_command();
  return kCommandDone;
}

}  // namespace

int sketch_steps_collinear(SketchPixel a, SketchPixel b, SketchPixel c) {
  int32_t x1 = b.x - a.x, y1 = b.y - a.y, x2 = c.x - b.x, y2 = c.y - b.y;
  if (x1 == 0 && x2 == 0) return (y1 > 0) == (y2 > 0) && y1 != 0 && y2 != 0 ? 1 : 0;
  if (y1 == 0 && y2 == 0) return (x1 > 0) == (x2 > 0) && x1 != 0 && x2 != 0 ? 1 : 0;
  const int32_t g1 = std::gcd(std::abs(x1), std::abs(y1)), g2 = std::gcd(std::abs(x2), std::abs(y2));
  if (g1 == 0 || g2 == 0) return 0;
  x1 /= g1;
  y1 /= g1;
  x2 /= g2;
  y2 /= g2;
  return x1 == x2 && y1 == y2 ? 1 : 0;
}

int SketchMerge::add(SketchPixel point, SketchPixel* a, SketchPixel* b) {
  if (count_ == 0) {
    first_ = point;
    count_ = 1;
    return 0;
  }
  if (count_ == 1) {
    last_ = point;
    count_ = 2;
    return 0;
  }
  if (sketch_steps_collinear(first_, last_, point)) {
    last_ = point;
    return 0;
  }
  *a = first_;
  *b = last_;
  first_ = last_;
  last_ = point;
  return 1;
}

int SketchMerge::flush(SketchPixel* a, SketchPixel* b) {
  const int had = count_ == 2 ? 1 : 0;
  if (had) {
    *a = first_;
    *b = last_;
  }
  count_ = 0;
  return had;
}

void freehand_sketch_command() {
  SketchWork& w = g_sketch;
  ViewportRecord* v = g_current_viewport;
  // The strokes lie in the construction plane: the view must look down on it.
  if (!v) return;
  const Vector3 d = v->view_direction;
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(length > 0.0) || d.z / length <= kPlanViewTolerance) {
    say(kMsgEdgeOn);
    return;
  }
  char value[64];
  double current = g_sketch_step;
  format_real(kFormatDistance, value, sizeof value, &current, 16);
  const char* shown = value;
  while (*shown == ' ') ++shown;
  char prompt[160];
  std::snprintf(prompt, sizeof prompt, message(kMsgIncrement), shown);
  show_prompt(prompt);
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  double increment = g_sketch_step;
  const int rc = get_distance_value(&r, &increment);
  if (rc == kInputEmpty) increment = g_sketch_step;
  else if (rc != kInputValue) return;
  g_sketch_step = increment;

  w = SketchWork{};
  w.increment = increment;
  set_pixel_steps(increment);
  w.warn_fast = increment < 0.0;
  w.temp_colour = g_current_entity.colour == kTempColour ? kTempColourOnGreen : kTempColour;
  w.stream = create_work_stream(kStreamName);
  if (!w.stream) {
    say(kMsgNoStream);
    return;
  }
  w.running = true;
  append_separator();
  show_prompt(message(kMsgPrompt));
  int left = 0, top = 0;
  while (w.running) {
    if (w.pen_down && !w.lost_shown && dropped_event_count() != w.dropped_seen) {
      say(kMsgLostSamples);
      w.lost_shown = true;
      sketch_beep(false);
    }
    uint32_t bits = 0;
    int code = 0;
    Point3 picked{};
    const int cls = wait_input_event(kRequestPointerPoints, &bits, &code, &picked, 0);
    view_origin(&left, &top);
    SketchPixel at{g_pointer_x - left, g_pointer_y - top};
    const bool pointing = cls == kClassMotion || cls == kClassPick || cls == kClassDragPick || cls == kClassInactivePick;
    if (pointing && !follow_device(picked, &at)) continue;
    int command = -1;
    if (cls == kClassNothing) {
      // The input ended: what was not recorded goes.
      command = kQuit;
    } else if (cls == kClassMotion) {
      move_pointer(at, false);
      if (w.pen_down) w.device = g_active_device;
      continue;
    } else if (cls == kClassPick || cls == kClassDragPick || cls == kClassInactivePick) {
      move_pointer(at, false);
      command = kPen;
    } else if (cls == kClassCharacter) {
      if (drafting_aid_key(code)) continue;
      command = key_command(code);
    }
    if (pointing && w.pen_down) w.device = g_active_device;
    if (command < 0) continue;
    if (g_current_viewport && (g_current_viewport->view_mode & 1)) {
      say(kMsgPerspective);
      continue;
    }
    switch (command) {
      case kPen: toggle_pen(w.have_pending ? w.pending : (w.pen_down ? w.last : at)); break;
      case kLineToPoint:
        if (!w.pen_down && w.have_stroke_end) {
          const SketchPixel to = w.have_pending ? w.pending : at;
          toggle_pen(w.stroke_end);
          move_pointer(to, true);
          toggle_pen(to);
        }
        break;
      case kRecord: replay(1, true); break;
      case kRecordExit:
        replay(1, false);
        w.running = false;
        break;
      case kQuit:
        replay(0, false);
        w.running = false;
        break;
      case kConnect:
        connect();
        show_prompt(message(kMsgPrompt));
        break;
      case kErase:
        erase_back();
        show_prompt(message(kMsgPrompt));
        break;
      default: break;
    }
  }
  close_temp_stream_and_null(w.stream);
  // What the strokes drew is replaced by the drawing's own picture, the recorded entities in it.
  regenerate_stale_views_command();
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

void install_sketch_command() { set_command_handler(kSketchCommandNumber, sketch_handler); }

void reset_sketch_command_state() {
  if (g_sketch.stream) close_temp_stream_and_null(g_sketch.stream);
  g_sketch = SketchWork{};
}
TR_REGISTER_STATE_RESET(reset_sketch_command_state, kResetRankProgram)

}  // namespace tracery
