#include "commands/edit/change_command.h"

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/edit/change_properties_command.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/transform_selection.h"
#include "commands/edit/trim_extend_command.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/drag_loop.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/new_entity.h"
#include "core/transform_context.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "display/entity_display_state.h"
#include "display/snap.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Messages of group 61.
constexpr int kMsgChangePoint = 9, kMsgChangeKeywords = 10, kMsgCirclesNeedOne = 11, kMsgNewRadius = 12;
constexpr int kMsgTextsNeedOne = 13, kMsgNewText = 14, kMsgNewTag = 15, kMsgNewPrompt = 16;
constexpr int kMsgNewConstant = 17, kMsgNewDefault = 18, kMsgReferencesNeedOne = 19, kMsgNewInsertion = 20;
constexpr int kMsgNewInsertRotation = 21, kMsgNothingChanged = 22, kMsgNewLocation = 23, kMsgStyleIs = 24;
constexpr int kMsgNewStyle = 25, kMsgStyleKind = 26, kMsgStyleRefused = 27, kMsgStyleUnreadable = 28;
constexpr int kMsgNewHeight = 29, kMsgNewRotation = 30;

// A style whose fixed height exceeds this fixes the height of its texts; a mirrored aligned text
// takes this angle more than its points give.
constexpr double kFixedHeightThreshold = 0.0;
constexpr double kMirroredTextAngle = kPi;
constexpr uint16_t kGenerationMirroredX = 0x2;

const char* message(int id) { return lookup_message(kChangeMessageGroup, id); }
void say(int id) { print_message("%s\n", message(id)); }

std::string real_text(double value, int kind = kFormatDistance) {
  char buffer[64];
  format_real(kind, buffer, sizeof buffer, &value, 16);
  const char* p = buffer;
  while (*p == ' ') ++p;
  return p;
}

void redraw() {
  if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
}

// Writes the current entity back and draws it again; with reread it is read again after.
void write_back(bool reread) {
  const ObjectId id = g_current_entity_id;
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(id);
  update_current_entity();
  redraw();
  if (reread) seek_current_entity(id);
}

Point3 world_of(const Point3& normal) {
  Point3 w{};
  normal_to_world_point(normal, w);
  return w;
}

// Runs a question as a drag, the current entity's record previewed as the answer changes it.
int run_change_drag(int flags, DragPointCallback callback) {
  const int saved = g_motion_answers;
  g_motion_answers = 1;
  const int rc = run_drag_loop(flags, callback, nullptr, nullptr, nullptr);
  g_motion_answers = saved;
  return rc;
}

// ---- Circles ---------------------------------------------------------------------------------

// The radius question of a circle as a drag: the circle follows the pointer's distance from the
// centre.
double g_radius_before = 0.0;
bool g_radius_first_call = true;

int circle_radius_drag(DragCursor*) {
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoZero | kInputNoNegative | kInputFromLastPoint;
  double radius = g_current_entity.radius;
  const int rc = get_distance_value(&r, &radius);
  const int motion = rc == kInputValue && answer_was_motion();
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) return rc;
  const bool same = radius == g_current_entity.radius && !g_radius_first_call;
  g_radius_first_call = false;
  g_current_entity.radius = radius;
  return motion && same ? kDragNothingNew : kInputValue;
}

// 0 changed or left, -1 to end the command.
int change_circle(bool given, const Point3& point, int drag_flags) {
  EntityRecord& e = g_current_entity;
  if (given) {
    const Point3 p = to_frame(world_of(point), e.extrusion);
    e.radius = std::hypot(p.x - e.centre.x, p.y - e.centre.y);
    write_back(false);
    return 0;
  }
  g_last_point = Point3{};
  world_to_normal_point(from_frame(Point3{e.centre.x, e.centre.y, e.elevation}, e.extrusion), g_last_point);
  show_prompt(format_message_text(kChangeMessageGroup, kMsgNewRadius, {real_text(e.radius).c_str()}).c_str());
  g_radius_before = e.radius;
  g_radius_first_call = true;
  const int rc = run_change_drag(drag_flags, circle_radius_drag);
  if (rc != kInputValue) g_current_entity.radius = g_radius_before;
  if (rc == kInputEmpty) return 0;
  if (rc != kInputValue) return -1;
  write_back(false);
  return 0;
}

// ---- Texts -----------------------------------------------------------------------------------

bool aligned(const EntityRecord& e) { return e.horizontal_justification == 3; }
bool fitted(const EntityRecord& e) { return e.horizontal_justification == 5; }
bool left_text(const EntityRecord& e) { return e.horizontal_justification == 0 && e.vertical_justification == 0; }

void realign(EntityRecord& e) { compute_text_alignment(e.type == kCoreAttributeDefinition ? e.tag : e.text); }

// The text moved to the point (normal frame).
void move_text_to_point(const Point3& point) {
  EntityRecord& e = g_current_entity;
  const Point3 p = to_frame(world_of(point), e.extrusion);
  const Point3 s1 = e.text_point, s2 = e.align_point;
  if (left_text(e)) {
    e.text_point.x = p.x, e.text_point.y = p.y;
    return;
  }
  if (aligned(e) || fitted(e)) {
    const double d1 = (p.x - s1.x) * (p.x - s1.x) + (p.y - s1.y) * (p.y - s1.y);
    const double d2 = (p.x - s2.x) * (p.x - s2.x) + (p.y - s2.y) * (p.y - s2.y);
    // With ortho on the moved point lies on a snap axis through the other one.
    Point3 to = p;
    if (g_orthogonal_mode) {
      Point3 base{}, at{}, out{};
      world_to_normal_point(from_frame(d1 <= d2 ? s2 : s1, e.extrusion), base);
      world_to_normal_point(from_frame(p, e.extrusion), at);
      ortho_constrain_point(base, at, out);
      Point3 w{};
      normal_to_world_point(out, w);
      to = to_frame(w, e.extrusion);
    }
    if (d1 <= d2) e.text_point.x = to.x, e.text_point.y = to.y;
    else e.align_point.x = to.x, e.align_point.y = to.y;
    double rotation = std::atan2(e.align_point.y - e.text_point.y, e.align_point.x - e.text_point.x);
    if (e.text_generation & kGenerationMirroredX) rotation += kMirroredTextAngle;
    e.text_rotation = normalize_angle(rotation);
    const double before = std::hypot(s2.x - s1.x, s2.y - s1.y);
    const double ratio = before > 0.0 ? std::hypot(e.align_point.x - e.text_point.x, e.align_point.y - e.text_point.y) / before : 1.0;
    if (aligned(e)) e.text_height *= ratio;
    else e.width_factor *= ratio;
    return;
  }
  e.align_point.x = p.x, e.align_point.y = p.y;
  e.text_point.x = s1.x + (p.x - s2.x), e.text_point.y = s1.y + (p.y - s2.y);
}

// The location question of a text as a drag: the text as it was before the question, put back
// before each new place so that every place is taken from it.
struct TextPlace {
  Point3 text_point{}, align_point{};
  double height = 0.0, width_factor = 1.0, rotation = 0.0;
  Point3 last{};
  bool first_call = true;
};
TextPlace g_text_place;

void keep_text_place() {
  const EntityRecord& e = g_current_entity;
  g_text_place = TextPlace{e.text_point, e.align_point, e.text_height, e.width_factor, e.text_rotation, {}, true};
}
void put_back_text_place() {
  EntityRecord& e = g_current_entity;
  e.text_point = g_text_place.text_point;
  e.align_point = g_text_place.align_point;
  e.text_height = g_text_place.height;
  e.width_factor = g_text_place.width_factor;
  e.text_rotation = g_text_place.rotation;
}

int text_location_drag(DragCursor* cursor) {
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputFixedKeyword;
  Point3 p{};
  const int rc = get_point(&r, &p);
  const int motion = rc == kInputValue && answer_was_motion();
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) return rc;
  TextPlace& t = g_text_place;
  const bool same = !t.first_call && p.x == t.last.x && p.y == t.last.y;
  t.first_call = false;
  t.last = p;
  if (cursor) cursor->point = p;
  if (motion && same) return kDragNothingNew;
  put_back_text_place();
  move_text_to_point(p);
  return kInputValue;
}

// The rubber band of the height and rotation questions starts at the text's anchor: its start
// point for left, aligned and fitted text, else its alignment point.
void set_text_anchor_last_point() {
  const EntityRecord& e = g_current_entity;
  const Point3& anchor = left_text(e) || aligned(e) || fitted(e) ? e.text_point : e.align_point;
  world_to_normal_point(from_frame(Point3{anchor.x, anchor.y, e.elevation}, e.extrusion), g_last_point);
}

// The height question as a drag: the text shown at each height, its start point kept at the
// same place from the alignment point (scaled with the height) and a fitted text's width factor
// turned down as it grows, so that it keeps its length.
int text_height_drag(DragCursor*) {
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoZero | kInputNoNegative | kInputFromLastPoint;
  double height = g_current_entity.text_height;
  const int rc = get_distance_value(&r, &height);
  const int motion = rc == kInputValue && answer_was_motion();
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) return rc;
  TextPlace& t = g_text_place;
  const bool same = !t.first_call && height == g_current_entity.text_height;
  t.first_call = false;
  if (motion && same) return kDragNothingNew;
  put_back_text_place();
  EntityRecord& e = g_current_entity;
  const double f = t.height > 0.0 ? height / t.height : 1.0;
  e.text_height = height;
  if (fitted(e)) {
    e.width_factor = t.width_factor / f;
  } else if (!left_text(e) && !aligned(e)) {
    e.text_point.x = t.align_point.x + f * (t.text_point.x - t.align_point.x);
    e.text_point.y = t.align_point.y + f * (t.text_point.y - t.align_point.y);
  }
  return kInputValue;
}

// The rotation question as a drag: the text turned about its alignment point (a left text about
// its start point) to each angle.
int text_rotation_drag(DragCursor*) {
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputFromLastPoint;
  double rotation = 0.0;
  const int rc = get_angle_absolute(&r, &rotation);
  const int motion = rc == kInputValue && answer_was_motion();
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) return rc;
  TextPlace& t = g_text_place;
  const bool same = !t.first_call && rotation == g_current_entity.text_rotation;
  t.first_call = false;
  if (motion && same) return kDragNothingNew;
  put_back_text_place();
  EntityRecord& e = g_current_entity;
  e.text_rotation = rotation;
  if (!left_text(e)) {
    const double length = std::hypot(t.text_point.x - t.align_point.x, t.text_point.y - t.align_point.y);
    const double a = std::atan2(t.text_point.y - t.align_point.y, t.text_point.x - t.align_point.x) + rotation - t.rotation;
    e.text_point.x = t.align_point.x + length * std::cos(a);
    e.text_point.y = t.align_point.y + length * std::sin(a);
  }
  return kInputValue;
}

// 0 a style was taken, -1 none, -4 cancelled.
int ask_text_style() {
  EntityRecord& e = g_current_entity;
  const bool known = get_text_style_record(e.text_style) > 0;
  std::string current = known ? g_text_style_record.name : "";
  if (known) print_message("%s\n", format_message_text(kChangeMessageGroup, kMsgStyleIs, {current.c_str()}).c_str());
  show_prompt(format_message_text(kChangeMessageGroup, kMsgNewStyle, {current.c_str()}).c_str());
  InputRequest r{};
  r.flags = known ? kInputEmptyAllowed : 0;
  int index = -1;
  const int rc = get_existing_table_name(&r, message(kMsgStyleKind), current_table_id(kTableKindTextStyle),
                                         &g_text_style_record, 0, &index);
  if (rc != 0) return rc;
  if (index < 0 || (get_text_style_record(index) > 0 && (g_text_style_record.flags & 1))) {
    char name[kInputBufferSize];
    copy_text_bounded(name, g_input_buffer, sizeof name - 1);
    report_input_error(format_message_text(kChangeMessageGroup, kMsgStyleRefused, {name}).c_str(), 0);
    return -1;
  }
  if (get_text_style_record(index) <= 0) {
    report_input_error(message(kMsgStyleUnreadable), 0);
    return -1;
  }
  e.text_style = static_cast<int16_t>(index);
  e.width_factor = g_text_style_record.widthFactor;
  e.oblique_angle = g_text_style_record.obliqueAngle;
  e.text_generation = g_text_style_record.generationFlags;
  if (!aligned(e) && g_text_style_record.fixedHeight > kFixedHeightThreshold) e.text_height = g_text_style_record.fixedHeight;
  return 0;
}

// A text answer with the default shown: 1 with a new text in *out, 0 kept, -1 at the end of
// input.
int ask_text(int prompt, const char* current, int kind, std::string* out) {
  prompt_with_default(message(prompt), current ? current : "");
  char* answer = nullptr;
  const int n = kind == 0 ? read_text_answer(&answer) : kind == 1 ? read_text_answer_1(&answer) : read_text_answer_2(&answer);
  int rc = 0;
  if (n < 0 || input_cancelled()) rc = -1;
  else if (answer && answer[0]) *out = answer, rc = 1;
  mem_free(answer);
  return rc;
}

// 0 done, -1 to end the command.
int change_text(bool given, const Point3& point, int drag_flags) {
  if (given) {
    move_text_to_point(point);
    write_back(true);
  } else {
    const int rc = change_text_position(drag_flags);
    if (rc == 0) write_back(true);
    else if (rc < 0) return -1;
  }
  const int style = change_text_style();
  if (style == kInputCancelled) return -1;
  if (style == 0) {
    realign(g_current_entity);
    write_back(true);
  }
  int rc = change_text_height();
  if (rc == 0) write_back(true);
  else if (rc < 0) return -1;
  rc = change_text_rotation();
  if (rc == 0) write_back(true);
  else if (rc < 0) return -1;
  EntityRecord& w = g_current_entity;
  bool changed = false;
  std::string answer;
  if (w.type == kCoreText) {
    const int rc = ask_text(kMsgNewText, w.text, 1, &answer);
    if (rc < 0) return -1;
    if (rc > 0) {
      set_entity_text(g_current_entity.text, answer.c_str());
      realign(g_current_entity);
      changed = true;
    }
  } else {
    int rc = ask_text(kMsgNewTag, w.tag, 0, &answer);
    if (rc < 0) return -1;
    if (rc > 0) {
      std::vector<char> upper(answer.begin(), answer.end());
      upper.push_back('\0');
      upcase_text(upper.data());
      set_entity_text(g_current_entity.tag, upper.data());
      realign(g_current_entity);
      changed = true;
    }
    const bool constant = (g_current_entity.attribute_flags & 2) != 0;
    if (!constant) {
      rc = ask_text(kMsgNewPrompt, g_current_entity.prompt, 2, &answer);
      if (rc < 0) return -1;
      if (rc > 0) set_entity_text(g_current_entity.prompt, answer.c_str()), changed = true;
    }
    rc = ask_text(constant ? kMsgNewConstant : kMsgNewDefault, g_current_entity.text, 2, &answer);
    if (rc < 0) return -1;
    if (rc > 0) set_entity_text(g_current_entity.text, answer.c_str()), changed = true;
  }
  if (changed) write_back(false);
  return 0;
}

// ---- Block references ------------------------------------------------------------------------

// The insertion point and rotation questions as drags: the pointer's last place and whether
// anything was shown yet.
struct ReferenceDrag {
  Point3 last{};
  double last_angle = 0.0;
  bool first_call = true;
};
ReferenceDrag g_reference_drag;

int insert_point_drag(DragCursor* cursor) {
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputFixedKeyword;
  Point3 p{};
  const int rc = get_point(&r, &p);
  const int motion = rc == kInputValue && answer_was_motion();
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) return rc;
  ReferenceDrag& d = g_reference_drag;
  const bool same = !d.first_call && p.x == d.last.x && p.y == d.last.y;
  d.first_call = false;
  d.last = p;
  if (cursor) cursor->point = p;
  if (motion && same) return kDragNothingNew;
  EntityRecord& e = g_current_entity;
  const Point3 f = to_frame(world_of(p), e.extrusion);
  e.point1.x = f.x, e.point1.y = f.y;
  return kInputValue;
}

int insert_rotation_drag(DragCursor*) {
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputFromLastPoint;
  double answer = 0.0;
  const int rc = get_angle_measured(&r, &answer);
  const int motion = rc == kInputValue && answer_was_motion();
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) return rc;
  ReferenceDrag& d = g_reference_drag;
  const bool same = !d.first_call && answer == d.last_angle;
  d.first_call = false;
  d.last_angle = answer;
  if (motion && same) return kDragNothingNew;
  g_current_entity.rotation = normalize_angle(g_user_frame_angle + answer);
  return kInputValue;
}

int change_reference(bool given, const Point3& point, int drag_flags) {
  const ObjectId id = g_current_entity_id;
  EntityRecord& e = g_current_entity;
  Point3 insertion = e.point1;  // own frame
  double rotation = e.rotation;
  bool moved = false, turned = false;
  // The previews show the reference alone, at the new point and turned by the new rotation.
  g_reference_drag = ReferenceDrag{};
  if (given) {
    const Point3 p = to_frame(world_of(point), e.extrusion);
    insertion.x = p.x, insertion.y = p.y;
    moved = true;
  } else {
    show_prompt(message(kMsgNewInsertion));
    e.follow_flag = 0;
    const int rc = run_change_drag(drag_flags | kDragMoveMode, insert_point_drag);
    if (rc == kInputValue) {
      insertion.x = g_current_entity.point1.x, insertion.y = g_current_entity.point1.y;
      moved = true;
    } else if (rc != kInputEmpty) {
      return -1;
    }
    seek_current_entity(id);
  }
  const double shown = normalize_angle(rotation - g_user_frame_angle);
  show_prompt(format_message_text(kChangeMessageGroup, kMsgNewInsertRotation,
                                  {real_text(shown, kFormatRelativeAngle).c_str()})
                  .c_str());
  world_to_normal_point(from_frame(insertion, g_current_entity.extrusion), g_last_point);
  g_current_entity.point1.x = insertion.x, g_current_entity.point1.y = insertion.y;
  g_current_entity.follow_flag = 0;
  g_reference_drag = ReferenceDrag{};
  const int rc = run_change_drag(0, insert_rotation_drag);
  if (rc == kInputValue) {
    rotation = g_current_entity.rotation;
    turned = true;
  } else if (rc != kInputEmpty) {
    return -1;
  }
  seek_current_entity(id);
  if (!moved && !turned) return 0;
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(id);
  seek_current_entity(id);
  const bool follows = g_current_entity.follow_flag != 0;
  if (follows) {
    // The attributes move with the insertion point and turn about it by the change of rotation.
    const Point3 from = from_frame(g_current_entity.point1, g_current_entity.extrusion);
    const Point3 to = from_frame(insertion, g_current_entity.extrusion);
    AxisPair axes;
    const double delta = rotation - g_current_entity.rotation;
    if (turned) rotation_about_axis(axes, g_current_entity.extrusion, std::sin(delta), std::cos(delta));
    begin_transform(&from, to, nullptr, turned ? &axes : nullptr);
  }
  g_current_entity.point1.x = insertion.x;
  g_current_entity.point1.y = insertion.y;
  g_current_entity.rotation = rotation;
  for (;;) {
    if (g_current_entity.type == kCoreAttribute) transform_current_entity();
    update_current_entity();
    redraw();
    if (!follows || g_current_entity.type == kCoreSequenceEnd) break;
    if (next_entity_unskipped() != 0) break;
  }
  if (follows) end_transform();
  return 0;
}

int change_handler(int, const char*) { return change_command(); }

}  // namespace

namespace {

// The new place of a line end moved towards the point (normal frame) from the fixed end: with
// ortho on the point constrained to the snap axes through the fixed end (its z as given), else
// the point with the end's own height unless a height was typed.
Point3 moved_line_end(const Point3& point, const Point3& fixed, const Point3& moving, int z_typed) {
  if (g_orthogonal_mode) {
    Point3 out{};
    ortho_constrain_point(fixed, point, out);
    return out;
  }
  return Point3{point.x, point.y, z_typed ? point.z : moving.z};
}

// A line end dragged: the line as it was before the drag (normal frame), the end that follows
// the pointer (-1 none yet) and where it is now.
struct LineEndDrag {
  Point3 original[2]{};
  int moving = -1;
  Point3 at{};
  bool first_call = true;
};
LineEndDrag g_line_drag;

// Ends the drag at a final answer: to the drag loop a value alone means "moved, draw again".
void end_drag_unless_motion(int motion) {
  if (!motion && g_drag_state != 0) end_drag();
}

// Moves the dragged line's end nearer the point to it; the end is chosen against the line as
// shown, with the moving end at the pointer's last place, so that it keeps following the
// pointer. True when the line changed.
bool drag_line_end_to(const Point3& point, int z_typed) {
  LineEndDrag& d = g_line_drag;
  Point3 shown[2] = {d.original[0], d.original[1]};
  if (d.moving >= 0) shown[d.moving] = d.at;
  const double d1 = (point.x - shown[0].x) * (point.x - shown[0].x) + (point.y - shown[0].y) * (point.y - shown[0].y);
  const double d2 = (point.x - shown[1].x) * (point.x - shown[1].x) + (point.y - shown[1].y) * (point.y - shown[1].y);
  const int k = d1 < d2 ? 0 : 1;
  const Point3 to = moved_line_end(point, d.original[1 - k], d.original[k], z_typed);
  const bool changed = d.first_call || k != d.moving || to.x != d.at.x || to.y != d.at.y || to.z != d.at.z;
  d.first_call = false;
  d.moving = k;
  d.at = to;
  Point3 now[2] = {d.original[0], d.original[1]};
  now[k] = to;
  normal_to_world_point(now[0], g_current_entity.point1);
  normal_to_world_point(now[1], g_current_entity.point2);
  return changed;
}

int line_end_drag(DragCursor* cursor) {
  InputRequest r{};
  r.flags = kInput3dPoint;
  Point3 p{};
  const int rc = get_point(&r, &p);
  const int motion = rc == kInputValue && answer_was_motion();
  end_drag_unless_motion(motion);
  if (rc != kInputValue) return rc;
  const bool changed = drag_line_end_to(p, (r.result_bits & kInputResultTypedZ) ? 1 : 0);
  if (cursor) cursor->point = p;
  return motion && !changed ? kDragNothingNew : kInputValue;
}

// The line end dragged to the answer: 0 with the line changed in the record, -1 to end the
// command; an empty answer leaves the line as it was.
int drag_line(int flags) {
  EntityRecord& e = g_current_entity;
  g_line_drag = LineEndDrag{};
  world_to_normal_point(e.point1, g_line_drag.original[0]);
  world_to_normal_point(e.point2, g_line_drag.original[1]);
  const Point3 w1 = e.point1, w2 = e.point2;
  const int rc = run_change_drag(flags, line_end_drag);
  if (rc == kInputValue) return 0;
  g_current_entity.point1 = w1;
  g_current_entity.point2 = w2;
  return rc == kInputCancelled ? -1 : 0;
}

}  // namespace

void move_line_end_to_point(const Point3& point, int z_typed) {
  EntityRecord& e = g_current_entity;
  Point3 a{}, b{};
  world_to_normal_point(e.point1, a);
  world_to_normal_point(e.point2, b);
  const double d1 = (point.x - a.x) * (point.x - a.x) + (point.y - a.y) * (point.y - a.y);
  const double d2 = (point.x - b.x) * (point.x - b.x) + (point.y - b.y) * (point.y - b.y);
  Point3& moving = d1 < d2 ? a : b;
  const Point3& fixed = d1 < d2 ? b : a;
  moving = moved_line_end(point, fixed, moving, z_typed);
  normal_to_world_point(a, e.point1);
  normal_to_world_point(b, e.point2);
}

int change_text_position(int drag_flags) {
  show_prompt(message(kMsgNewLocation));
  // The text follows the pointer; one that keeps its size moves as a whole.
  const EntityRecord& e = g_current_entity;
  const int move = aligned(e) || fitted(e) ? 0 : kDragMoveMode;
  keep_text_place();
  const ObjectId id = g_current_entity_id;
  const int rc = run_change_drag(drag_flags | move, text_location_drag);
  if (rc == kInputValue) return 0;
  // The record the drag previewed on is read again.
  if (rc == kInputEmpty) {
    seek_current_entity(id);
    return 1;
  }
  return -1;
}

int change_text_style() { return ask_text_style(); }

int change_text_height() {
  EntityRecord& t = g_current_entity;
  const bool fixed = get_text_style_record(t.text_style) > 0 && g_text_style_record.fixedHeight > kFixedHeightThreshold;
  if (fixed || aligned(t)) return 1;
  show_prompt(format_message_text(kChangeMessageGroup, kMsgNewHeight, {real_text(t.text_height).c_str()}).c_str());
  const ObjectId id = g_current_entity_id;
  keep_text_place();
  set_text_anchor_last_point();
  const int rc = run_change_drag(0, text_height_drag);
  if (rc == kInputValue) return 0;
  if (rc == kInputEmpty) {
    seek_current_entity(id);
    return 1;
  }
  return -1;
}

int change_text_rotation() {
  EntityRecord& u = g_current_entity;
  if (aligned(u) || fitted(u)) return 1;
  const double shown = normalize_angle(u.text_rotation - g_user_frame_angle);
  show_prompt(format_message_text(kChangeMessageGroup, kMsgNewRotation, {real_text(shown, kFormatRelativeAngle).c_str()})
                  .c_str());
  const ObjectId id = g_current_entity_id;
  keep_text_place();
  set_text_anchor_last_point();
  const int rc = run_change_drag(0, text_rotation_drag);
  if (rc == kInputValue) return 0;
  if (rc == kInputEmpty) {
    seek_current_entity(id);
    return 1;
  }
  return -1;
}

int change_command() {
  std::vector<ObjectId> set;
  if (select_edit_members(&set) == 0) return kCommandDone;
  show_prompt(message(kMsgChangePoint));
  InputRequest r{};
  r.flags = kInput3dPoint | kInputKeywords | kInputEmptyAllowed | kInputFixedKeyword;
  r.keywords = message(kMsgChangeKeywords);
  Point3 point{};
  const int rc = get_point(&r, &point);
  // The fixed keyword asks for the lines to be dragged, and every later question to drag at once.
  const int drag_flags = rc == kInputFixed ? kDragAtOnce : 0;
  if (rc == 1 || rc == 2) {
    change_properties(0, set);
    if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
    return kCommandDone;
  }
  if (rc == kInputCancelled) return kCommandDone;
  const bool given = rc == kInputValue;
  const int z_typed = given && (r.result_bits & kInputResultTypedZ) ? 1 : 0;
  bool processed = false;
  const bool single = set.size() == 1;
  for (ObjectId id : set) {
    seek_current_entity(id);
    const int16_t type = g_current_entity.type;
    int outcome = 0;
    if (type == kCoreLine || type == kCoreOldLine) {
      if (!given && !drag_flags) continue;
      processed = true;
      if (given) move_line_end_to_point(point, z_typed);
      else outcome = drag_line(drag_flags);
      if (outcome == 0) write_back(false);
    } else if (type == kCoreCircle) {
      processed = true;
      if (given && !single) say(kMsgCirclesNeedOne);
      outcome = change_circle(given && single, point, drag_flags);
    } else if (type == kCoreText || type == kCoreAttributeDefinition) {
      processed = true;
      if (given && !single) say(kMsgTextsNeedOne);
      outcome = change_text(given && single, point, drag_flags);
    } else if (type == kCoreBlockReference) {
      processed = true;
      if (given && !single) say(kMsgReferencesNeedOne);
      outcome = change_reference(given && single, point, drag_flags);
    } else {
      continue;
    }
    // Hatches bound to an object follow every change written back.
    notify_if_hatch_linked(id, 0);
    if (outcome < 0) break;
  }
  close_current_entity();
  if (!processed) say(kMsgNothingChanged);
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

void install_change_command() { set_command_handler(21, change_handler); }

void reset_change_command_state() {
  g_line_drag = LineEndDrag{};
  g_radius_before = 0.0;
  g_radius_first_call = true;
  g_text_place = TextPlace{};
  g_reference_drag = ReferenceDrag{};
}
TR_REGISTER_STATE_RESET(reset_change_command_state, kResetRankProgram)

}  // namespace tracery
