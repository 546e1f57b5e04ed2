#include "core/point_entry.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/entity_display_state.h"
#include "display/graphics_cursor.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"

namespace tracery {

ValueTree* g_last_point_tree = nullptr;
double g_last_relative_offset[2] = {0.0, 0.0};
double g_last_relative_polar[2] = {0.0, 0.0};
uint32_t g_last_entry_kind = 0;
Point3 g_cursor_point = {0.0, 0.0, 0.0};
int g_cursor_point_valid = 0;
PointSnapHooks g_point_snap_hooks;

namespace {

constexpr int kGroup = 180;
constexpr int kNeedId = 4, kNeedXId = 5, kNeedYId = 6, kNeedZId = 7;
constexpr int kZFilter2dId = 67, kFiltersRefusedId = 68, kFilterOfId = 69;
constexpr int kBaseKeywordId = 84, kBasePromptId = 85, kOffsetPromptId = 87, kBaseWhileDraggingId = 88;
constexpr int kNoSnapPointId = 65, kNoSnapPointEndId = 66, kSecondPickId = 86;
constexpr int kMaxLevels = 2;
constexpr double kTreeMatchTolerance = 1e-9;

// Coordinate state word: bits 1, 2, 4 requested x, y, z; 0x10, 0x20, 0x40 known.
constexpr uint16_t kStateComplete = 0x70;

int g_level = 0;

bool has(const InputRequest* r, uint32_t flag) { return (r->flags & flag) != 0; }
bool has_ext(const InputRequest* r, uint16_t flag) { return (r->flags & kInputExtFlagsValid) && (r->ext_flags & flag); }

double elevation() { return g_current_coordsys ? g_current_coordsys->elevation : 0.0; }

const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// A vector of the user frame (world with world set) in the normal frame.
Point3 vector_to_normal(const Point3& v, bool world) {
  Point3 a, o;
  const Point3 zero = {0.0, 0.0, 0.0};
  if (world) {
    world_to_normal_point(v, a);
    world_to_normal_point(zero, o);
  } else {
    user_to_normal_point(v, a);
    user_to_normal_point(zero, o);
  }
  vec_sub(a, a, o);
  return a;
}

// Parses a coordinate [begin, end) as a distance; false when it is not one.
bool parse_part(const char* begin, const char* end, double* value) {
  char part[kInputBufferSize];
  const size_t length = static_cast<size_t>(end - begin);
  if (length >= sizeof part) return false;
  std::memcpy(part, begin, length);
  part[length] = '\0';
  return parse_real(part, value) != 0;
}

bool parse_angle_part(const char* begin, const char* end, double* value) {
  char part[kInputBufferSize];
  const size_t length = static_cast<size_t>(end - begin);
  if (length >= sizeof part) return false;
  std::memcpy(part, begin, length);
  part[length] = '\0';
  return parse_angle(part, 1, value, nullptr) != 0;
}

// The tree of the last point; a constant when the last point was set without one (by a command
// or another reader), so that the tree always gives the last point.
ValueTree* last_tree_copy() {
  if (g_last_point_tree && point_distance(g_last_point_tree->value, g_last_point) <= kTreeMatchTolerance)
    return copy_value_tree(g_last_point_tree);
  return value_tree_point(g_last_point);
}

// The polar form; 1 parsed, 0 not.
int parse_polar(InputRequest* r, const char* p, bool relative, Point3* point, ValueTree** tree) {
  const bool three_d = has(r, kInput3dPoint);
  bool world = false;
  if (*p == '*' && three_d) {
    world = true;
    ++p;
  }
  const char* lt = std::strchr(p, '<');
  double distance = 0.0, angle = 0.0, angle2 = 0.0, z = 0.0;
  if (!lt || !parse_part(p, lt, &distance)) return 0;
  const char* a = lt + 1;
  const char* q = a;
  while (*q == '<') ++q;  // override marks belong to the angle
  const char* second = nullptr;
  bool comma = false;
  if (three_d) {
    for (const char* s = q; *s; ++s)
      if (*s == '<' || *s == ',') {
        second = s;
        comma = *s == ',';
        break;
      }
  }
  const char* angle_end = second ? second : a + std::strlen(a);
  if (!parse_angle_part(a, angle_end, &angle)) return 0;
  if (second) {
    const char* rest = second + 1;
    if (comma ? !parse_part(rest, rest + std::strlen(rest), &z)
              : !parse_angle_part(rest, rest + std::strlen(rest), &angle2))
      return 0;
    r->result_bits |= kInputResultTypedZ;
  }
  if (!world) angle += g_user_frame_angle;
  Point3 v = {std::cos(angle) * std::cos(angle2) * distance, std::sin(angle) * std::cos(angle2) * distance,
              comma ? z : std::sin(angle2) * distance};
  if (world) v = vector_to_normal(v, true);
  ValueTree* polar;
  if (second && comma)
    polar = value_tree_filter(kMaskX | kMaskY, value_tree_polar(distance, angle, 0.0), kMaskZ, value_tree_real(z), 0,
                              nullptr);
  else polar = value_tree_polar(distance, angle, angle2);
  if (relative) {
    vec_add(*point, v, g_last_point);
    g_last_relative_polar[0] = distance;
    g_last_relative_polar[1] = angle;
    g_last_entry_kind = (g_last_entry_kind & ~kEntryRelativeCartesian) | kEntryRelativePolar | kEntryValueGiven;
    if (world) {
      free_value_tree(polar);
      polar = value_tree_point(v);
    }
    *tree = value_tree_operator(kTreeSum, last_tree_copy(), polar);
  } else if (world) {
    // The polar node measures in the world frame; the tree keeps the converted point.
    *point = v;
    free_value_tree(polar);
    *tree = value_tree_point(v);
  } else {
    Point3 origin;
    const Point3 zero = {0.0, 0.0, 0.0};
    user_to_normal_point(zero, origin);
    vec_add(*point, v, origin);
    *tree = value_tree_operator(kTreeSum, value_tree_point(origin), polar);
  }
  return 1;
}

// x,y[,z]; 1 parsed, 0 not.
int parse_cartesian(InputRequest* r, const char* p, bool relative, Point3* point, ValueTree** tree) {
  const bool three_d = has(r, kInput3dPoint);
  bool world = false;
  if (*p == '*' && three_d) {
    world = true;
    ++p;
  }
  double c[3] = {0.0, 0.0, 0.0};
  int count = 0;
  for (;;) {
    const char* end = std::strchr(p, ',');
    if (count == 2 && end) return 0;
    if (!parse_part(p, end ? end : p + std::strlen(p), &c[count])) return 0;
    ++count;
    if (!end) break;
    p = end + 1;
  }
  if (count < 2 || (count == 3 && !three_d)) return 0;
  const bool typed_z = count == 3;
  if (typed_z) r->result_bits |= kInputResultTypedZ;
  Point3 v = {c[0], c[1], c[2]};
  if (relative) {
    Point3 n = vector_to_normal(v, world);
    vec_add(*point, n, g_last_point);
    if (!typed_z) point->z = g_last_point.z;
    g_last_relative_offset[0] = c[0];
    g_last_relative_offset[1] = c[1];
    g_last_entry_kind = (g_last_entry_kind & ~kEntryRelativePolar) | kEntryRelativeCartesian | kEntryValueGiven;
    *tree = value_tree_operator(kTreeSum, last_tree_copy(), value_tree_point(n));
    return 1;
  }
  if (world) world_to_normal_point(v, *point);
  else {
    if (!typed_z) v.z = elevation();
    user_to_normal_point(v, *point);
  }
  *tree = value_tree_point(*point);
  return 1;
}

// A lone number: the point at that distance from the last point towards the cursor.
int parse_direct_distance(InputRequest* r, const char* text, Point3* point, ValueTree** tree) {
  if (has_ext(r, kInputExtNoDirectDistance) || !g_cursor_point_valid) return 0;
  double d = 0.0;
  if (!parse_real(text, &d)) return 0;
  Point3 dir;
  vec_sub(dir, g_cursor_point, g_last_point);
  const double len = vec_length(dir);
  if (len < kDirectDistanceTolerance) return 0;
  vec_combine(*point, 1.0, g_last_point, d / len, dir);
  *tree = value_tree_point(*point);
  return 1;
}

// The coordinate filter of the answer (.x, .yz ...): its requested bits, 0 for no filter, -1 for
// a filter that is refused (reported).
int filter_bits(const InputRequest* r, const char* text) {
  const size_t n = std::strlen(text);
  if (n < 2 || n > 4 || text[0] != '.') return 0;
  int bits = 0;
  for (size_t i = 1; i < n; ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    const int bit = c == 'X' ? 1 : c == 'Y' ? 2 : c == 'Z' ? 4 : 0;
    if (!bit) return 0;
    bits |= bit;
  }
  if (has(r, kInputNoFilters)) {
    report_input_error(lookup_message(kGroup, kFiltersRefusedId));
    return -1;
  }
  if ((bits & 4) && !has(r, kInput3dPoint)) {
    report_input_error(lookup_message(kGroup, kZFilter2dId));
    return -1;
  }
  return bits;
}

// The text of the missing coordinates' prompt (at most 29 characters).
void show_missing(uint16_t state) {
  char names[8] = "";
  const int ids[3] = {kNeedXId, kNeedYId, kNeedZId};
  for (int i = 0; i < 3; ++i)
    if (!(state & (kMaskX << i))) std::strncat(names, lookup_message(kGroup, ids[i]), 1);
  char text[30];
  std::snprintf(text, sizeof text, lookup_message(kGroup, kNeedId), names);
  show_second_prompt_line(text);
}

bool view_in_perspective() {
  return g_current_viewport && (g_current_viewport->view_mode & 1);
}

// The modes that snap a point answer: the override typed for it, else the running modes.
uint32_t snap_mode_for(const InputRequest* r, bool override_set, uint32_t override_mode) {
  if (override_set) return override_mode;
  if (has(r, kInputIgnoreRunningSnap) || !g_point_snap_hooks.running_mode) return 0;
  return g_point_snap_hooks.running_mode();
}

// The report of an override that found no point: the message with the names of its modes.
void report_no_snap_point(uint32_t mode) {
  char names[160] = "";
  if (g_point_snap_hooks.mode_names) g_point_snap_hooks.mode_names(mode, names, sizeof names);
  char text[kInputBufferSize];
  std::snprintf(text, sizeof text, "%s %s%s", lookup_message(kGroup, kNoSnapPointId), names,
                lookup_message(kGroup, kNoSnapPointEndId));
  report_input_error(text);
}

bool is_base_keyword(const char* text) {
  if (strcasecmp(text, kBasePointKeyword) == 0) return true;
  const char* list = lookup_message(kGroup, kBaseKeywordId);
  char word[32];
  size_t n = 0;
  while (list[n] && list[n] != ' ' && n < sizeof word - 1) {
    word[n] = list[n];
    ++n;
  }
  word[n] = '\0';
  return n > 0 && strcasecmp(text, word) == 0;
}

}  // namespace

int parse_coordinate_entry(InputRequest* request, Point3* point, ValueTree** tree) {
  if (has(request, kInputAnswerInBuffer)) {
    request->flags &= ~kInputAnswerInBuffer;
    g_input_pending = 1;
  } else {
    const uint32_t saved = request->flags;
    request->flags |= kInputPointerPicks | kInputBlankEnds;
    // The line reader behind the answer source takes picks only when told.
    set_next_line_flags(kRequestPointerPoints);
    // While the answer is read the request's cursor figure shows, else the crosshair of a point.
    const int cursor = request_cursor_kind(has(request, kInputCursorKindValid) ? request->cursor_kind : kCursorCrosshairSnap);
    read_request_line(request);
    request_cursor_kind(cursor);
    request->flags = saved | (request->flags & ~(kInputPointerPicks | kInputBlankEnds));
  }
  if (g_input_terminator == kTerminatorCancel) return 0;
  *tree = nullptr;
  const char* text = g_input_buffer;
  int parsed = 0;
  if (text[0] == '\n' && text[1] == '\0') {
    *point = g_picked_point;
    *tree = value_tree_point(g_picked_point);
    parsed = 1;
  } else {
    const char* p = skip_blanks(text);
    const bool relative = *p == '@';
    if (relative) {
      request->result_bits |= kInputResultRelative;
      ++p;
    }
    if (std::strchr(p, '<')) parsed = parse_polar(request, p, relative, point, tree);
    else if (*p) {
      parsed = parse_cartesian(request, p, relative, point, tree);
      if (!parsed && !relative) parsed = parse_direct_distance(request, p, point, tree);
    } else if (relative) {
      *point = g_last_point;
      *tree = last_tree_copy();
      parsed = 1;
    }
  }
  if (!parsed) return 0;
  if (!has(request, kInputNoLimitsCheck) && !check_point_limits(*point)) {
    *tree = free_value_tree(*tree);
    refuse_point_by_limits();
    return 0;
  }
  g_picked_point = *point;
  g_input_pending = 0;
  return 1;
}

int get_point_entry(InputRequest* request, Point3* point) {
  if (!request || !point) {
    TR_ASSERT(request && point);
    return kInputCancelled;
  }
  if (g_level >= kMaxLevels) fatal_error("A point is asked inside a point asked inside a point.");
  ++g_level;
  const bool three_d = has(request, kInput3dPoint);
  const uint32_t saved_flags = request->flags;
  const uint16_t saved_ext = request->ext_flags;
  // Whether the finished tree goes to the request (its flags are put back before that).
  const bool keeps_tree = (saved_flags & kInputExtFlagsValid) && (saved_ext & kInputExtKeepValueTree);
  uint16_t state = three_d ? 7 : 0x43;
  Point3 level_point = {0.0, 0.0, 0.0};
  Point3 base_offset = {0.0, 0.0, 0.0};
  int base_counter = 0;
  ValueTree* tree = nullptr;
  // A snap keyword list typed for the next answer, and whether that answer is the second pick of
  // an intersection.
  bool override_set = false;
  uint32_t override_mode = 0;
  int second_pick = 0;
  int result;
  for (;;) {
    Point3 p;
    ValueTree* answer_tree = nullptr;
    int got = parse_coordinate_entry(request, &p, &answer_tree);
    if (got) {
      const uint32_t mode = snap_mode_for(request, override_set, override_mode);
      if ((mode & ~kSnapQuickBit) != 0 && !view_in_perspective() && !has(request, kInputNoObjectSnap) &&
          g_point_snap_hooks.snap) {
        Point3 snapped = p;
        const int found = g_point_snap_hooks.snap(mode, &snapped, second_pick, override_set ? 1 : 0);
        if (found == 1) {
          if (!three_d) snapped.z = elevation();
          else if (state & 4) request->result_bits |= kInputResultTypedZ;
          p = snapped;
          g_picked_point = snapped;
          free_value_tree(answer_tree);
          answer_tree = g_point_snap_hooks.snapped_tree ? g_point_snap_hooks.snapped_tree(snapped)
                                                        : value_tree_point(snapped);
        } else if (override_set) {
          answer_tree = free_value_tree(answer_tree);
          if (found == 2 && !second_pick) {
            // The one curve found is kept; the next pick completes the intersection with it.
            print_message("%s\n", lookup_message(kGroup, kSecondPickId));
            second_pick = 1;
          } else {
            report_no_snap_point(mode);
            override_set = false;
            second_pick = 0;
          }
          g_input_pending = 0;
          continue;
        }
      }
      override_set = false;
      second_pick = 0;
    }
    if (!got && g_input_pending && g_input_terminator != kTerminatorCancel) {
      const int filter = filter_bits(request, g_input_buffer);
      double lone = 0.0;
      const int missing = state == 0x34 ? 2 : state == 0x52 ? 1 : state == 0x61 ? 0 : -1;
      if (filter > 0) {
        state = static_cast<uint16_t>((state & 0x70) & ~(filter << 4)) | static_cast<uint16_t>(filter);
        g_input_pending = 0;
        show_second_prompt_line(lookup_message(kGroup, kFilterOfId));
        continue;
      }
      if (filter < 0) {
        g_input_pending = 0;
        continue;
      }
      if (!has(request, kInputNoObjectSnap) && g_point_snap_hooks.parse_override) {
        const int32_t named = g_point_snap_hooks.parse_override(view_in_perspective() ? 1 : 0);
        if (named >= 0) {
          override_set = true;
          override_mode = static_cast<uint32_t>(named);
          second_pick = 0;
          g_input_pending = 0;
          continue;
        }
      }
      if (is_base_keyword(g_input_buffer)) {
        g_input_pending = 0;
        if (g_drag_state != 0) {
          report_input_error(lookup_message(kGroup, kBaseWhileDraggingId));
        } else {
          show_prompt(lookup_message(kGroup, kBasePromptId));
          base_counter = 1;
          request->flags |= kInputKeepLastPoint;
        }
        continue;
      }
      if (missing >= 0 && parse_real(g_input_buffer, &lone)) {
        (missing == 0 ? level_point.x : missing == 1 ? level_point.y : level_point.z) = lone;
        if (missing == 2) request->result_bits |= kInputResultTypedZ;
        state = kStateComplete;
        tree = value_tree_filter(0x70 & ~(kMaskX << missing), tree, static_cast<uint16_t>(kMaskX << missing),
                                 value_tree_real(lone), 0, nullptr);
        request->flags = saved_flags | (request->flags & kInputKeepLastPoint);
        request->ext_flags = saved_ext;
        g_input_pending = 0;
      }
    }
    if (got) {
      // Merge the requested coordinates of the answer.
      const uint16_t requested = state & 7;
      uint16_t mask = 0;
      for (int i = 0; i < 3; ++i)
        if (requested & (1 << i)) {
          (i == 0 ? level_point.x : i == 1 ? level_point.y : level_point.z) = point_coord(p, i);
          mask |= static_cast<uint16_t>(kMaskX << i);
        }
      state = static_cast<uint16_t>((state & 0x70) | mask);
      if (tree == nullptr && mask == 0x70) tree = answer_tree;
      else tree = value_tree_filter(static_cast<uint16_t>(0x70 & ~mask), tree, mask, answer_tree, 0, nullptr);
      if ((state & 0x70) != kStateComplete) {
        state = static_cast<uint16_t>(state | (~state >> 4 & 7));
        show_missing(state);
        if (state == 0x34 || state == 0x52 || state == 0x61) {
          request->flags |= kInputExtFlagsValid;
          request->ext_flags |= kInputExtNoDirectDistance;
        }
      }
    }
    if ((state & 0x70) == kStateComplete && (got || g_input_pending == 0)) {
      if (!three_d) level_point.z = elevation();
      if (base_counter == 2) {
        Point3 d;
        vec_sub(d, level_point, g_last_point);
        vec_add(base_offset, base_offset, d);
        vec_add(level_point, base_offset, g_last_point);
        base_offset = {0.0, 0.0, 0.0};
      }
      if (base_counter == 1) {
        // The base point: the offset is asked relative to it.
        g_last_point = level_point;
        free_value_tree(g_last_point_tree);
        g_last_point_tree = tree;
        tree = nullptr;
        base_counter = 2;
        state = three_d ? 7 : 0x43;
        show_prompt(lookup_message(kGroup, kOffsetPromptId));
        continue;
      }
      if (!has(request, kInputKeepLastPoint) || (saved_flags & kInputKeepLastPoint) == 0) {
        if (!(saved_flags & kInputKeepLastPoint)) {
          g_last_point = level_point;
          free_value_tree(g_last_point_tree);
          // The answer's tree becomes the last point's; a copy only when the request keeps it too.
          if (keeps_tree) {
            g_last_point_tree = copy_value_tree(tree);
          } else {
            g_last_point_tree = tree;
            tree = nullptr;
          }
        }
      }
    }
    result = finish_input(request, nullptr);
    if (result == kInputRetry) {
      tree = free_value_tree(tree);
      state = three_d ? 7 : 0x43;
      request->flags = saved_flags | (request->flags & kInputKeepLastPoint);
      request->ext_flags = saved_ext;
      continue;
    }
    if (result != kInputValue) {
      tree = free_value_tree(tree);
      break;
    }
    if ((state & 0x70) == kStateComplete) break;
  }
  request->flags = (request->flags & ~(kInputKeepLastPoint | kInputExtFlagsValid)) |
                   (saved_flags & (kInputKeepLastPoint | kInputExtFlagsValid));
  request->ext_flags = saved_ext;
  if (result == kInputValue) *point = level_point;
  if (has_ext(request, kInputExtKeepValueTree)) {
    free_value_tree(request->value_tree);
    request->value_tree = tree;
  } else {
    free_value_tree(tree);
  }
  --g_level;
  return result;
}

int get_point_from_base(InputRequest* request, Point3* point) {
  request->flags |= kInputBasePointShown;
  if (!has(request, kInputCursorKindValid)) {
    request->flags |= kInputCursorKindValid;
    request->cursor_kind = 2;
  }
  // With kInputElevationFromLast a point given without its z lies at the base's height.
  CoordinateSystemRecord* cs = g_current_coordsys;
  const bool lift = cs && has(request, kInputElevationFromLast);
  const double kept = cs ? cs->elevation : 0.0;
  if (lift) {
    Point3 base;
    normal_to_user_point(g_last_point, base);
    cs->elevation = base.z;
  }
  const int rc = get_point(request, point);
  if (lift) cs->elevation = kept;
  return rc;
}

namespace {

// Copies the separate coordinates into a point and back around a point reader.
int read_point_xyz(int (*reader)(InputRequest*, Point3*), InputRequest* request, double* x, double* y, double* z) {
  if (!request || !x || !y) {
    TR_ASSERT(request && x && y);
    return kInputCancelled;
  }
  const bool with_z = has(request, kInput3dPoint);
  if (with_z && !z) {
    TR_ASSERT(z != nullptr);
    return kInputCancelled;
  }
  Point3 p = {*x, *y, with_z ? *z : 0.0};
  const int rc = reader(request, &p);
  *x = p.x;
  *y = p.y;
  if (with_z) *z = p.z;
  return rc;
}

}  // namespace

int get_point_xyz(InputRequest* request, double* x, double* y, double* z) {
  return read_point_xyz(get_point, request, x, y, z);
}

int get_point_from_base_xyz(InputRequest* request, double* x, double* y, double* z) {
  return read_point_xyz(get_point_from_base, request, x, y, z);
}

int check_point_limits(const Point3& point) {
  const bool sheet = !g_tiled_mode;
  if (!(sheet ? g_sheet_limits_check : g_model_limits_check)) return 1;
  const SpaceSettings& space = sheet ? g_sheet_space : g_model_space;
  Point3 world;
  normal_to_world_point(point, world);
  const double margin =
      kLimitsMarginFactor * ((space.limits_max[0] - space.limits_min[0]) + (space.limits_max[1] - space.limits_min[1]));
  return world.x >= space.limits_min[0] - margin && world.x <= space.limits_max[0] + margin &&
                 world.y >= space.limits_min[1] - margin && world.y <= space.limits_max[1] + margin
             ? 1
             : 0;
}

void forget_last_point_tree() { g_last_point_tree = free_value_tree(g_last_point_tree); }

void install_point_entry() { set_point_reader(get_point_entry); }

void reset_point_entry_state() {
  g_point_snap_hooks = PointSnapHooks{};
  forget_last_point_tree();
  g_last_relative_offset[0] = g_last_relative_offset[1] = 0.0;
  g_last_relative_polar[0] = g_last_relative_polar[1] = 0.0;
  g_last_entry_kind = 0;
  g_cursor_point = {0.0, 0.0, 0.0};
  g_cursor_point_valid = 0;
  g_level = 0;
}
TR_REGISTER_STATE_RESET(reset_point_entry_state, kResetRankProgram);

}  // namespace tracery
