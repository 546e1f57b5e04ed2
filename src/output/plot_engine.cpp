#include "output/plot_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "display/device_output.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/output_device_entries.h"
#include "display/polygon_fill.h"
#include "display/vector_output.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "output/device_polygon_output.h"
#include "output/hidden_line_stage.h"
#include "platform/state_reset.h"

namespace tracery {

PlotEngineCounters g_plot_counters;
VectorStream g_plot_stream;
int (*g_plot_cancel_poll)() = nullptr;
int (*g_plot_entity_source)() = nullptr;

namespace {

constexpr int kEngineGroup = 73;
constexpr int kEntitiesPerPoll = 16;
constexpr int kReplayVectorsPerPoll = 32;
constexpr int kEntitiesPerProgress = 256;

struct EngineState {
  PlotVectorHook hook = nullptr;
  int no_culling = 0;
  int quiet = 0;
  int recording = 0;
  int last_result = 0;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  // The first pass's progress on the command line: entities walked over the entities of the
  // drawing times the views it is drawn in (the sheet and each of its viewports); 0: not shown.
  long progress_total = 0;
  long progress_count = 0;
  int progress_shown = 0;  // the percentage last printed
};
EngineState s_engine;
ViewportRecord s_plot_view{};

void put_code(std::uint8_t* codes, int index, int code) { *codes |= static_cast<std::uint8_t>(code << (2 * index)); }

// Codes one value against its reference: the code, with its bytes appended to out.
int code_value(std::int32_t value, std::int32_t reference, std::uint8_t* out, int* n) {
  const std::int32_t d = value - reference;
  if (d == 0) return 0;
  if (d >= 1 && d <= 256) {
    out[(*n)++] = static_cast<std::uint8_t>(d - 1);
    return 1;
  }
  if (d <= -1 && d >= -256) {
    out[(*n)++] = static_cast<std::uint8_t>(-d - 1);
    return 2;
  }
  out[(*n)++] = static_cast<std::uint8_t>(value & 0xff);
  out[(*n)++] = static_cast<std::uint8_t>((value >> 8) & 0xff);
  return 3;
}

// The polygon being gathered for a fill: its vertices in device steps, without the offsets.
struct PlotPolygon {
  int open = 0;
  DevicePolygon points;
};
PlotPolygon s_polygon;

void send_plot_vector(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  if (s_engine.last_result == -1 || !s_engine.hook) return;
  if (g_draw_colour < 1 || g_draw_colour > 255) return;
  const std::int32_t x1 = a + s_engine.offset_x, y1 = b + s_engine.offset_y;
  const std::int32_t x2 = c + s_engine.offset_x, y2 = d + s_engine.offset_y;
  ++g_plot_counters.vectors_sent;
  const int r = s_engine.hook(x1, y1, x2, y2);
  s_engine.last_result = r;
  if (r != 0 && r != -1 && s_engine.recording && !g_plot_stream.failed) {
    encode_vector(g_plot_stream, g_draw_colour, x1, y1, x2, y2);
    ++g_plot_counters.vectors_deferred;
    if (g_plot_stream.bytes.size() >= kVectorStreamMemory) spill_vector_stream(g_plot_stream);
  }
}

void send_plot_span(void*, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  send_plot_vector(x1, y1, x2, y2);
}

// The device output of a plot: vectors go to the pen ordering; a polygon arrives as its begin,
// one edge per vertex and its end, and is filled by scan-line spans, each plotted as a vector
// (the outline last).
void plot_device_output(std::int32_t what, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  switch (what) {
    case kDeviceVector: send_plot_vector(a, b, c, d); return;
    case kDevicePolygonBegin:
      s_polygon.open = 1;
      s_polygon.points.points.clear();
      return;
    case kDevicePolygonEdge:
      if (s_polygon.open) s_polygon.points.points.push_back({a, b});
      return;
    case kDevicePolygonEnd:
      if (!s_polygon.open) return;
      s_polygon.open = 0;
      if (g_draw_colour < 1 || g_draw_colour > 255 || s_engine.last_result == -1) return;
      fill_device_polygon(s_polygon.points, send_plot_span, nullptr, 1);
      return;
    default: return;
  }
}

// A visible piece of a hidden-line plot, cut to the plotted window.
void plot_hidden_piece(const Point3* points) {
  Point3 d[2] = {points[0], points[1]};
  if (clip_line_to_view(&d[0].x, &d[0].y, &d[1].x, &d[1].y)) output_device_line(d);
}

void plot_attribute_hook(int kind, int layer, int colour, ObjectId) {
  if (kind == 31 || kind == 32) return;
  g_draw_colour = static_cast<std::int16_t>(plot_colour_of(layer, colour));
}

void noop_device_output(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void noop_attribute_hook(int, int, int, ObjectId) {}

double s_extents_box[4];
void grow_plot_extents_by(const Point3& world) {
  const ViewportRecord* v = g_current_viewport;
  Point3 d = world, shown;
  if (v) transform_point(d, world, v->world_to_display, 1);
  if (!project_point_if_visible(d, shown)) return;  // behind the eye of a perspective view
  s_extents_box[0] = std::fmin(s_extents_box[0], shown.x);
  s_extents_box[1] = std::fmin(s_extents_box[1], shown.y);
  s_extents_box[2] = std::fmax(s_extents_box[2], shown.x);
  s_extents_box[3] = std::fmax(s_extents_box[3], shown.y);
}
// The extents of what is drawn, in the display frame of the view: both ends of each line and,
// for an entity with thickness, of its top.
void grow_plot_extents(Point3* points) {
  const Vector3 t = g_entity_display.thickness_on ? g_entity_display.thickness_vector : Vector3{};
  for (int i = 0; i < 2; ++i) {
    grow_plot_extents_by(points[i]);
    if (g_entity_display.thickness_on)
      grow_plot_extents_by(Point3{points[i].x + t.x, points[i].y + t.y, points[i].z + t.z});
  }
}

// The device view on a window: the view's display frame turned by the quarters, minus the
// window's lower left corner, times the steps per drawing unit. A view other than a plain plan
// view goes through the full transformation (and its perspective), as on the screen.
void set_up_plot_view(const double window[4], int quarters, double scale_x, double scale_y, const PlotView& view) {
  ViewportRecord& v = s_plot_view;
  if (g_current_viewport) v = *g_current_viewport;
  else v = ViewportRecord{};
  // A copy of the sheet view shows sheet space as the sheet view does.
  v.shows_sheet_space = g_tiled_mode == 0 && g_current_viewport == &g_sheet_viewport ? 1 : 0;
  v.next_viewport = nullptr;
  v.next_work = nullptr;
  v.clip_needed = 0;
  v.plan_view = 1;
  v.recording_suspended = 0;
  double c = 1.0, s = 0.0;
  switch (quarters & 3) {
    case 1: c = 0.0; s = 1.0; break;
    case 2: c = -1.0; s = 0.0; break;
    case 3: c = 0.0; s = -1.0; break;
    default: break;
  }
  TransformMatrix turn{{{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}}, 0};
  matrix_flags(turn);
  matrix_multiply(v.world_to_display, view.world_to_display, turn);
  matrix_flags(v.world_to_display);
  matrix_invert(v.display_to_world, v.world_to_display);
  v.display_to_world_valid = 1;
  v.view_mode = view.view_mode;
  v.perspective_distance = view.perspective_distance;
  v.projection_distance = view.projection_distance;
  v.target_depth = view.target_depth;
  v.front_limit = view.front_limit;
  v.back_limit = view.back_limit;
  // Kind 0 draws lines as given: only for a display matrix that is the identity.
  v.view_kind = (v.world_to_display.flags & kMatrixElementBits) || (v.view_mode & kViewModePerspective) ? 1 : 0;
  v.view_left = v.screen_window[0] = window[0];
  v.view_right = v.screen_window[1] = window[2];
  v.view_lower = v.screen_window[2] = window[1];
  v.view_upper = v.screen_window[3] = window[3];
  v.integer_scale_x = scale_x;
  v.integer_scale_y = scale_y;
  v.units_per_integer[0] = v.units_per_pixel[0] = 1.0 / scale_x;
  v.units_per_integer[1] = v.units_per_pixel[1] = 1.0 / scale_y;
  v.view_height = window[3] - window[1];
  v.view_centre[0] = (window[0] + window[2]) / 2.0;
  v.view_centre[1] = (window[1] + window[3]) / 2.0;
  v.aspect_ratio = v.view_height > 0.0 ? (window[2] - window[0]) / v.view_height : 1.0;
}

// The plot view of a viewport of the sheet: its own view on its device window, its frozen layers.
void set_up_sheet_part_view(SheetPlotPart& part, const PlotGeometry& g) {
  SheetPlotViewport& vp = part.viewport;
  vp.view.layer_bits = vp.layers.empty() ? nullptr : vp.layers.data();
  vp.view.layer_bits_count = static_cast<std::int16_t>(vp.layers.size());
  ViewportRecord* const current = g_current_viewport;
  g_current_viewport = &vp.view;
  set_up_plot_view(part.window.window, g.quarters, part.window.scale_x, part.window.scale_y, plot_view_of(vp.view));
  g_current_viewport = current;
}

struct SavedOutput {
  ViewportRecord* current;
  ViewportRecord* work;
  DeviceVectorHook device;
  VectorOutputHook begin;
  EntityEndHook end;
  std::int16_t colour;
  double smallest_resolution;
};

SavedOutput install_plot_output(DeviceVectorHook device, VectorOutputHook begin) {
  SavedOutput saved{g_current_viewport, g_viewport_work_list, g_device_vector_hook, g_vector_output_hook,
                    g_entity_end_hook, g_draw_colour, g_min_pattern_length};
  g_current_viewport = &s_plot_view;
  g_viewport_work_list = &s_plot_view;
  update_curve_resolution();
  g_device_vector_hook = device;
  g_vector_output_hook = begin;
  g_entity_end_hook = nullptr;
  return saved;
}

void restore_output(const SavedOutput& saved) {
  g_current_viewport = saved.current;
  g_viewport_work_list = saved.work;
  g_device_vector_hook = saved.device;
  g_vector_output_hook = saved.begin;
  g_entity_end_hook = saved.end;
  g_draw_colour = saved.colour;
  g_min_pattern_length = saved.smallest_resolution;
}


// Draws every entity of the drawing through the installed hooks: 1, or 0 when stopped.
int draw_all_entities(bool poll) {
  int since_poll = 0;
  int stopped = 0;
  ObjectId e = kNullId;
  for (;;) {
    if (g_plot_entity_source) {
      if (g_plot_entity_source() != 0) break;
    } else {
      e = entity_after_id(e);
      if (e.isNull()) break;
    }
    if (poll && ++since_poll >= kEntitiesPerPoll) {
      since_poll = 0;
      if (g_plot_cancel_poll && g_plot_cancel_poll()) {
        stopped = 1;
        break;
      }
    }
    if (poll && s_engine.progress_total > 0 && ++s_engine.progress_count % kEntitiesPerProgress == 0) {
      const long percent = std::min(100L, s_engine.progress_count * 100 / s_engine.progress_total);
      if (percent > s_engine.progress_shown) {
        s_engine.progress_shown = static_cast<int>(percent);
        print_message(lookup_message(kEngineGroup, 13), s_engine.progress_shown);
        print_message("\n");
      }
    }
    if (!g_plot_entity_source) seek_current_entity(e);
    if (g_current_entity.type <= 0) continue;  // erased
    add_current_entity();
    ++g_plot_counters.entities;
    if (s_engine.last_result == -1) {
      stopped = 1;
      break;
    }
  }
  close_current_entity();
  reset_display_state();
  return stopped ? 0 : 1;
}


// One drawing of every entity on the plot view set up, hidden lines removed or not: 1, 0 when
// stopped, -1 when the hidden-line stage could not be opened. The output entries are put back.
int draw_plot_pass(bool hide) {
  const DeviceOutputEntries entries = g_device_output;
  const DevicePolygonOutput polygon_output = g_device_polygon_output;
  // A hidden-line plot makes the plot view an output view: faces come as polygons with their
  // edge masks. Filled faces of a plain plot come as vertex lists.
  if (hide) {
    // The drawing goes into the hidden-line stage; its flush then sends the records and the
    // visible pieces to the plot's own output.
    HiddenLineHooks hooks;
    hooks.attribute = plot_attribute_hook;
    hooks.device = plot_device_output;
    hooks.line = plot_hidden_piece;
    hooks.has_window = 1;
    hooks.window[0] = s_plot_view.view_left;
    hooks.window[1] = s_plot_view.view_lower;
    hooks.window[2] = s_plot_view.view_right;
    hooks.window[3] = s_plot_view.view_upper;
    if (hidden_line_open(hooks) != 0) return -1;
    s_plot_view.view_kind = 2;
    install_device_polygon_entries();
    g_device_polygon_output = hidden_line_device_polygon;
  }
  s_polygon = PlotPolygon{};
  SavedOutput saved = hide ? install_plot_output(hidden_line_device_sink, hidden_line_vector_sink)
                           : install_plot_output(plot_device_output, plot_attribute_hook);
  int done = draw_all_entities(true);
  restore_output(saved);
  if (hide) {
    if (done) {
      saved = install_plot_output(plot_device_output, plot_attribute_hook);
      g_hidden_line_cancel_poll = g_plot_cancel_poll;
      if (hidden_line_flush() != 0) done = 0;
      g_hidden_line_cancel_poll = nullptr;
      restore_output(saved);
    }
    hidden_line_close();
  }
  g_device_output = entries;
  g_device_polygon_output = polygon_output;
  return done;
}

}  // namespace

void reset_plot_engine_state() {
  g_plot_counters = PlotEngineCounters{};
  close_vector_stream(g_plot_stream);
  g_plot_cancel_poll = nullptr;
  g_plot_entity_source = nullptr;
  s_engine = EngineState{};
  s_plot_view = ViewportRecord{};
  s_polygon = PlotPolygon{};
}
TR_REGISTER_STATE_RESET(reset_plot_engine_state, kResetRankProgram);

void encode_vector(VectorStream& stream, int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2) {
  TR_ASSERT(x1 >= 0 && x1 <= 0xffff && y1 >= 0 && y1 <= 0xffff && x2 >= 0 && x2 <= 0xffff && y2 >= 0 &&
            y2 <= 0xffff);
  x1 &= 0xffff;
  y1 &= 0xffff;
  x2 &= 0xffff;
  y2 &= 0xffff;
  if (colour != stream.last_colour) {
    stream.bytes.push_back(0);
    stream.bytes.push_back(static_cast<std::uint8_t>(colour & 0xff));
    stream.last_colour = colour;
  }
  std::uint8_t out[9] = {};
  int n = 1;
  std::uint8_t codes = 0;
  if (x1 == stream.last_x && y1 == stream.last_y && x2 == x1 && y2 == y1) {
    // All four equal to their references would give the pen record's marker.
    out[n++] = static_cast<std::uint8_t>(x1 & 0xff);
    out[n++] = static_cast<std::uint8_t>((x1 >> 8) & 0xff);
    codes = 3;
  } else {
    put_code(&codes, 0, code_value(x1, stream.last_x, out, &n));
    put_code(&codes, 1, code_value(y1, stream.last_y, out, &n));
    put_code(&codes, 2, code_value(x2, x1, out, &n));
    put_code(&codes, 3, code_value(y2, y1, out, &n));
  }
  stream.last_x = x1;
  stream.last_y = y1;
  out[0] = codes;
  stream.bytes.insert(stream.bytes.end(), out, out + n);
}

namespace {

// The decoder's position between the pieces of a stream read in parts.
struct DecodeState {
  std::int32_t last_x = 0, last_y = 0;
  long count = 0;
};

// Decodes the whole records of the piece: 0 with *used the bytes they took, -1 when the hook
// stopped, -2 when final and a record is cut off (or, not final, never: the rest waits).
int decode_records(const std::uint8_t* data, std::size_t size, PlotVectorHook hook, DecodeState& st, int final,
                   std::size_t* used) {
  std::size_t i = 0;
  *used = 0;
  while (i < size) {
    const std::size_t start = i;
    const std::uint8_t code = data[i++];
    if (code == 0) {
      if (i >= size) {
        if (final) return -2;
        *used = start;
        return 0;
      }
      g_draw_colour = data[i++];
      *used = i;
      continue;
    }
    static const int kNeeds[4] = {0, 1, 1, 2};
    std::size_t need = 0;
    for (int k = 0; k < 4; ++k) need += static_cast<std::size_t>(kNeeds[(code >> (2 * k)) & 3]);
    if (size - i < need) {
      if (final) return -2;
      *used = start;
      return 0;
    }
    std::int32_t v[4];
    for (int k = 0; k < 4; ++k) {
      const std::int32_t reference = k == 0 ? st.last_x : k == 1 ? st.last_y : v[k - 2];
      switch ((code >> (2 * k)) & 3) {
        case 0: v[k] = reference; break;
        case 1: v[k] = reference + data[i++] + 1; break;
        case 2: v[k] = reference - data[i++] - 1; break;
        default: v[k] = data[i] | (data[i + 1] << 8); i += 2; break;
      }
      v[k] &= 0xffff;
      if (k == 0) st.last_x = v[0];
      if (k == 1) st.last_y = v[1];
    }
    *used = i;
    if (st.count % kReplayVectorsPerPoll == 0 && g_plot_cancel_poll && g_plot_cancel_poll()) return -1;
    ++st.count;
    if (hook && hook(v[0], v[1], v[2], v[3]) == -1) return -1;
  }
  return 0;
}

constexpr char kVectorStreamPrefix[] = "plotvec";
constexpr std::size_t kReplayChunk = 1 << 16;

}  // namespace

long decode_vector_stream(const std::uint8_t* data, std::size_t size, PlotVectorHook hook) {
  DecodeState st;
  std::size_t used = 0;
  const int r = decode_records(data, size, hook, st, 1, &used);
  return r < 0 ? r : st.count;
}

int spill_vector_stream(VectorStream& stream) {
  if (stream.failed) return -1;
  if (!stream.spill) {
    stream.spill = create_temp_file_in(nullptr, kVectorStreamPrefix, "w+b", 0);
    if (!stream.spill) {
      stream.failed = 1;
      return -1;
    }
  }
  if (stream.bytes.empty()) return 0;
  if (stream_seek(stream.spill, 0, 2) != 0 ||
      write_records(stream.bytes.data(), 1, stream.bytes.size(), stream.spill) != stream.bytes.size() ||
      stream_flush(stream.spill) != 0) {
    stream.failed = 1;
    return -1;
  }
  stream.spilled += stream.bytes.size();
  stream.bytes.clear();
  return 0;
}

long replay_vector_stream(VectorStream& stream, PlotVectorHook hook) {
  DecodeState st;
  std::vector<std::uint8_t> buffer;
  std::size_t used = 0;
  if (stream.spill && stream.spilled > 0) {
    if (stream_flush(stream.spill) != 0 || stream_seek(stream.spill, 0, 0) != 0) return -3;
    std::uint64_t left = stream.spilled;
    while (left > 0) {
      const std::size_t want = left < kReplayChunk ? static_cast<std::size_t>(left) : kReplayChunk;
      const std::size_t kept = buffer.size();
      buffer.resize(kept + want);
      if (read_records(buffer.data() + kept, 1, want, stream.spill) != want) return -3;
      left -= want;
      const int r = decode_records(buffer.data(), buffer.size(), hook, st, 0, &used);
      if (r < 0) return r;
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
    }
  }
  buffer.insert(buffer.end(), stream.bytes.begin(), stream.bytes.end());
  const int r = decode_records(buffer.data(), buffer.size(), hook, st, 1, &used);
  return r < 0 ? r : st.count;
}

void close_vector_stream(VectorStream& stream) {
  if (stream.spill) close_temp_stream(stream.spill);
  stream = VectorStream{};
}

int plot_begin(PlotVectorHook hook, int no_culling, int quiet) {
  s_engine = EngineState{};
  s_engine.hook = hook;
  s_engine.no_culling = no_culling;
  s_engine.quiet = quiet;
  s_engine.recording = 1;
  close_vector_stream(g_plot_stream);
  g_plot_counters = PlotEngineCounters{};
  return 1;
}

int plot_run(const PlotSettings& s, const PlotGeometry& g) {
  ++g_plot_counters.passes;
  s_engine.last_result = 0;
  if (!s_engine.recording) {
    const std::int16_t colour = g_draw_colour;
    const long r = replay_vector_stream(g_plot_stream, s_engine.hook);
    g_draw_colour = colour;
    if (r == -2 || r == -3) print_message("%s\n", lookup_message(kEngineGroup, 5));
    if (r < 0) return 0;
    g_plot_counters.replay_vectors += r;
    return 1;
  }
  s_engine.offset_x = g.offset_x;
  s_engine.offset_y = g.offset_y;
  const double scale_x = g.scale * s.steps_per_unit_x, scale_y = g.scale * s.steps_per_unit_y;
  std::vector<SheetPlotPart> parts = sheet_plot_parts(g, scale_x, scale_y);
  s_engine.progress_total = 0;
  s_engine.progress_count = 0;
  s_engine.progress_shown = 0;
  if (!s_engine.quiet && !g_plot_entity_source) {
    long entities = 0;
    for (ObjectId e = entity_after_id(kNullId); !e.isNull(); e = entity_after_id(e)) ++entities;
    s_engine.progress_total = entities * static_cast<long>(parts.size() + 1);
  }
  set_up_plot_view(g.window, g.quarters, scale_x, scale_y, g.view);
  const bool hide = (s.flags & kPlotHideLines) != 0;
  const std::int16_t fill_code = g_polygon_fill_code;
  g_polygon_fill_code = 2;
  int done = draw_plot_pass(hide);
  for (SheetPlotPart& part : parts) {
    if (done <= 0) break;
    if (!s_engine.quiet) {
      print_message(lookup_message(kEngineGroup, 3), static_cast<int>(part.viewport.view.view_number));
      print_message("\n");
    }
    set_up_sheet_part_view(part, g);
    s_engine.offset_x = g.offset_x + static_cast<std::int32_t>(std::lround(part.window.offset_x));
    s_engine.offset_y = g.offset_y + static_cast<std::int32_t>(std::lround(part.window.offset_y));
    done = draw_plot_pass(part.viewport.hide != 0);
  }
  s_engine.offset_x = g.offset_x;
  s_engine.offset_y = g.offset_y;
  s_engine.progress_total = 0;
  if (done < 0) {
    g_polygon_fill_code = fill_code;
    s_engine.recording = 0;
    return 0;
  }
  g_polygon_fill_code = fill_code;
  s_polygon = PlotPolygon{};
  s_engine.recording = 0;
  if (g_plot_stream.failed) {
    print_message("%s\n", lookup_message(kEngineGroup, 4));
    return 0;
  }
  if (!done) return 0;
  if (!s_engine.quiet) print_message("%s\n", lookup_message(kEngineGroup, 11));
  return 1;
}

void plot_end() {
  close_vector_stream(g_plot_stream);
  s_engine = EngineState{};
}

int plot_colour_of(int layer, int colour) {
  int c = colour;
  if (c == 256 && layer >= 0 && static_cast<std::size_t>(layer) < g_layer_colours.size()) {
    c = g_layer_colours[static_cast<std::size_t>(layer)];
    if (c < 0 && c != kLayerColourFrozen) c = -c;  // a layer turned off keeps its colour
  }
  return c >= 1 && c <= 255 ? c : 7;
}

PlotAreaSources current_plot_area_sources() {
  PlotAreaSources src;
  const ViewportRecord* v = g_current_viewport;
  if (v) {
    const double hw = v->view_height * v->aspect_ratio / 2.0, hh = v->view_height / 2.0;
    src.display[0] = v->view_centre[0] - hw;
    src.display[1] = v->view_centre[1] - hh;
    src.display[2] = v->view_centre[0] + hw;
    src.display[3] = v->view_centre[1] + hh;
    src.display_view = plot_view_of(*v);
    src.perspective = (v->view_mode & 1) != 0;
    src.plan = plot_view_is_plain_plan(src.display_view);
  }
  // The limits where the view shows them (a plain plan view only moves them).
  Point3 low{g_model_space.limits_min[0], g_model_space.limits_min[1], 0.0};
  Point3 high{g_model_space.limits_max[0], g_model_space.limits_max[1], 0.0};
  if (src.plan) {
    transform_point(low, low, src.display_view.world_to_display, 1);
    transform_point(high, high, src.display_view.world_to_display, 1);
  }
  src.limits[0] = low.x;
  src.limits[1] = low.y;
  src.limits[2] = high.x;
  src.limits[3] = high.y;
  // The extents of what the entities draw, seen in the view: one pass whose lines only grow a
  // box.
  const double window[4] = {-1.0, -1.0, 1.0, 1.0};
  set_up_plot_view(window, 0, 1000.0, 1000.0, src.display_view);
  const SavedOutput saved = install_plot_output(noop_device_output, noop_attribute_hook);
  const LineOutputHook line_hook = g_line_output_hook;
  g_line_output_hook = grow_plot_extents;
  s_extents_box[0] = s_extents_box[1] = 1e300;
  s_extents_box[2] = s_extents_box[3] = -1e300;
  const EngineState engine = s_engine;
  s_engine.last_result = 0;
  const long entities = g_plot_counters.entities;
  draw_all_entities(false);
  g_plot_counters.entities = entities;
  s_engine = engine;
  g_line_output_hook = line_hook;
  if (s_extents_box[0] <= s_extents_box[2] && s_extents_box[1] <= s_extents_box[3]) {
    src.has_extents = 1;
    for (int i = 0; i < 4; ++i) src.extents[i] = s_extents_box[i];
  }
  restore_output(saved);
  return src;
}

namespace {

// One drawing of every entity on the plot view set up, through the caller's hooks: 1, or 0 when
// stopped or the hidden-line stage could not be opened.
int draw_set_up_view_through(bool hide, DeviceVectorHook device, VectorOutputHook begin, EntityEndHook end) {
  const DeviceOutputEntries entries = g_device_output;
  const DevicePolygonOutput polygon_output = g_device_polygon_output;
  if (hide) {
    // The entity begins are replayed by the stage's flush, after the drawing: the end hook
    // (which belongs to the entity being drawn) is not called then.
    HiddenLineHooks hooks;
    hooks.attribute = begin;
    hooks.device = device;
    hooks.line = plot_hidden_piece;
    hooks.has_window = 1;
    hooks.window[0] = s_plot_view.view_left;
    hooks.window[1] = s_plot_view.view_lower;
    hooks.window[2] = s_plot_view.view_right;
    hooks.window[3] = s_plot_view.view_upper;
    if (hidden_line_open(hooks) != 0) return 0;
    s_plot_view.view_kind = 2;
    install_device_polygon_entries();
    g_device_polygon_output = hidden_line_device_polygon;
  }
  SavedOutput saved = hide ? install_plot_output(hidden_line_device_sink, hidden_line_vector_sink)
                           : install_plot_output(device, begin);
  g_entity_end_hook = hide ? nullptr : end;
  const EngineState engine = s_engine;
  s_engine.last_result = 0;
  int done = draw_all_entities(true);
  s_engine = engine;
  restore_output(saved);
  g_device_output = entries;
  g_device_polygon_output = polygon_output;
  if (hide) {
    if (done) {
      saved = install_plot_output(device, begin);
      g_hidden_line_cancel_poll = g_plot_cancel_poll;
      if (hidden_line_flush() != 0) done = 0;
      g_hidden_line_cancel_poll = nullptr;
      restore_output(saved);
    }
    hidden_line_close();
  }
  return done;
}

}  // namespace

int draw_plot_view_through(const PlotSettings& s, const PlotGeometry& g, DeviceVectorHook device,
                           VectorOutputHook begin, EntityEndHook end) {
  set_up_plot_view(g.window, g.quarters, g.scale * s.steps_per_unit_x, g.scale * s.steps_per_unit_y, g.view);
  return draw_set_up_view_through((s.flags & kPlotHideLines) != 0, device, begin, end);
}

std::vector<SheetPlotPart> sheet_plot_parts(const PlotGeometry& g, double scale_x, double scale_y) {
  std::vector<SheetPlotPart> parts;
  if (g_tiled_mode != 0 || g_current_viewport != &g_sheet_viewport || !g_sheet_plot_viewports) return parts;
  // Each rectangle in the sheet's display frame as the plot turns it, cut to the plotted window.
  set_up_plot_view(g.window, g.quarters, scale_x, scale_y, g.view);
  const TransformMatrix sheet_to_plot = s_plot_view.world_to_display;
  for (SheetPlotViewport& vp : g_sheet_plot_viewports()) {
    double turned[4] = {1e300, 1e300, -1e300, -1e300};
    for (int corner = 0; corner < 4; ++corner) {
      const Point3 p{vp.rectangle[corner & 1 ? 2 : 0], vp.rectangle[corner & 2 ? 3 : 1], 0.0};
      Point3 t;
      transform_point(t, p, sheet_to_plot, 1);
      turned[0] = std::fmin(turned[0], t.x);
      turned[1] = std::fmin(turned[1], t.y);
      turned[2] = std::fmax(turned[2], t.x);
      turned[3] = std::fmax(turned[3], t.y);
    }
    SheetPlotPart part;
    if (!sheet_viewport_window(vp, turned, g.window, g.quarters, scale_x, scale_y, &part.window)) continue;
    part.viewport = std::move(vp);
    parts.push_back(std::move(part));
  }
  return parts;
}

int draw_sheet_viewport_through(const PlotSettings&, const PlotGeometry& g, SheetPlotPart& part,
                                DeviceVectorHook device, VectorOutputHook begin, EntityEndHook end) {
  set_up_sheet_part_view(part, g);
  return draw_set_up_view_through(part.viewport.hide != 0, device, begin, end);
}

int sheet_viewport_window(const SheetPlotViewport& vp, const double turned[4], const double plot_window[4],
                          int quarters, double scale_x, double scale_y, SheetViewportWindow* out) {
  const double sheet_height = vp.rectangle[3] - vp.rectangle[1];
  if (!(sheet_height > 0.0) || !(vp.view.view_height > 0.0) || !(vp.rectangle[2] > vp.rectangle[0])) return 0;
  const double part[4] = {std::fmax(turned[0], plot_window[0]), std::fmax(turned[1], plot_window[1]),
                          std::fmin(turned[2], plot_window[2]), std::fmin(turned[3], plot_window[3])};
  if (!(part[2] > part[0]) || !(part[3] > part[1])) return 0;
  // Model display units per sheet unit; the view's centre lies at the rectangle's centre.
  const double k = vp.view.view_height / sheet_height;
  double c = 1.0, s = 0.0;
  switch (quarters & 3) {
    case 1: c = 0.0; s = 1.0; break;
    case 2: c = -1.0; s = 0.0; break;
    case 3: c = 0.0; s = -1.0; break;
    default: break;
  }
  const double centre_x = c * vp.view.view_centre[0] - s * vp.view.view_centre[1];
  const double centre_y = s * vp.view.view_centre[0] + c * vp.view.view_centre[1];
  const double middle_x = (turned[0] + turned[2]) / 2.0, middle_y = (turned[1] + turned[3]) / 2.0;
  out->window[0] = centre_x + k * (part[0] - middle_x);
  out->window[1] = centre_y + k * (part[1] - middle_y);
  out->window[2] = centre_x + k * (part[2] - middle_x);
  out->window[3] = centre_y + k * (part[3] - middle_y);
  out->scale_x = scale_x / k;
  out->scale_y = scale_y / k;
  out->offset_x = (part[0] - plot_window[0]) * scale_x;
  out->offset_y = (part[1] - plot_window[1]) * scale_y;
  return 1;
}

}  // namespace tracery
