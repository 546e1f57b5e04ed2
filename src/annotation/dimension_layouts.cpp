/*
 * Lays out and draws each type of dimension in a frame where the dimension line runs along x. A
 * generator measures the points, has build_dimension_text compose and size the text, lets a fit
 * step decide whether text and arrows stand inside or outside, and then places the text, the lines
 * and the arrows. The steps pass results on through g_dim_work, g_dimension_frame_points and
 * g_dimension_text_point, so their order matters: text_state and arrow_state are positive for
 * inside and negative for outside, and later steps read them. Coordinates and angles are turned
 * out of the frame just before an entity is emitted.
 */
#include "annotation/dimension_layouts.h"

#include <algorithm>
#include <cmath>

#include "annotation/angular_layout.h"
#include "annotation/arrow_blocks.h"
#include "annotation/dimension_frame.h"
#include "annotation/dimension_emit.h"
#include "annotation/dimension_layout_constants.h"
#include "annotation/dimension_lines.h"
#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_text.h"
#include "annotation/dimension_work.h"
#include "bridge/entity_append.h"
#include "drawing/header_globals.h"
#include "entities/paragraph_text_entity.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"
#include "model/objects/current_database.h"
#include "model/values/core_record_services.h"
#include "platform/reports.h"
#include "platform/runtime_objects.h"

namespace tracery {

std::string g_dimension_user_text;
// The working text point, in frame coordinates. The side functions start it from the frame's text
// position, the placing functions move it, and the generators copy it back into the frame points.
Point3 g_dimension_text_point;
double g_dimension_oblique = 0.0;
// Used up by choose_radial_text_side, which sets it to 0 so that one leader length serves one
// dimension.
double g_dimension_leader_length = 0.0;
double g_dimension_text_rotation = 0.0;

namespace {

// The composed text of the dimension being generated (empty: none).
std::string g_text_contents;
// The second line of a text split into two entities (empty for one).
std::string g_text_second;

const DimensionSettings& settings() { return g_dimension_settings; }
DimensionFramePoints& frame() { return g_dimension_frame_points; }
int type() { return g_dimension_frame_points.type; }
bool linear_type() { return type() == 0 || type() == 1; }
bool user_position() { return (g_dimension_frame_points.flags & kDimensionUserTextFlag) != 0; }
// Settings are stored unscaled. An arrow size of 0.2 at scale 10 is drawn as 2, so a raw value
// from reals must not be mixed with drawing lengths.
double scaled(int real) { return settings().reals[real] * g_dim_work.scale; }
// The sign of the gap setting carries a meaning of its own, which place_dimension_text tests on
// the raw value; as a distance the gap is taken without it.
double text_gap() { return std::fabs(scaled(dim_slot::kTextGap)); }
double arrow_size() { return scaled(dim_slot::kArrowSize); }
int fit_mode() { return settings().bytes[dim_slot::kTextMovement]; }
int placement() { return settings().bytes[dim_slot::kTextJustification]; }
int16_t line_colour() { return settings().colours[dim_slot::kDimensionLineColour]; }
int16_t extension_colour() { return settings().colours[dim_slot::kExtensionLineColour]; }
int16_t text_colour() { return settings().colours[dim_slot::kTextColour]; }
bool free_fit() { return fit_mode() == kFitFreeLeader || fit_mode() == kFitFree; }
// A text along an extension line: placements 3 and 4 of a linear dimension not at a user's place.
bool along_extension_line() { return (placement() == 3 || placement() == 4) && !user_position() && linear_type(); }
// A text the free fit modes left where it is: a linear one outside or at a user's place.
bool text_moved_freely() {
  return free_fit() && linear_type() && (user_position() || g_dim_work.text_state < 0) && !along_extension_line();
}
// The leader threshold: how far from the line a text stands before it gets a leader.
double leader_threshold() {
  // With arrow size 2, gap 1, overshoot 2 and half text height 1 the threshold is max(2, 1 + 2 +
  // 1) = 4.
  return std::max(arrow_size(), text_gap() + scaled(dim_slot::kExtensionOvershoot) + g_dim_work.text_half_height);
}

// The angle of the text in the frame: along the dimension line, or horizontal in the drawing
// (or at its own rotation) when turned.
double text_angle_in_frame() {
  // A turned text is fixed in the drawing, so the direction and the frame angle are added here and
  // output_dimension_text takes them off again. With a text rotation of 0 the two cancel and the
  // text comes out horizontal. text_turned must therefore be set before this is called.
  if (!g_dim_work.text_turned) return 0.0;
  return g_dimension_text_rotation + frame().direction + frame().frame_angle;
}

// A point of the frame turned out of it (the rotation state holds the frame angle).
Point3 out_of_frame(Point3 p) {
  // The point is passed by value, so the caller's copy stays in the frame and can be used for
  // further layout.
  unrotate_point(p);
  return p;
}

// (bx, by) leads from the tip to the middle of the base and (nx, ny) from there to a base corner.
// A tip at (10, 0) with (2, 0) and (0, 0.5) gives the corners (12, 0.5) and (12, -0.5). The third
// and fourth points coincide at the tip, which makes the four-cornered entity a triangle.
void filled_triangle(const Point3& tip, double bx, double by, double nx, double ny) {
  begin_dimension_entity(kCoreFilledQuadVariant, line_colour());
  EntityRecord& e = g_current_entity;
  e.point1 = out_of_frame(Point3{tip.x + bx + nx, tip.y + by + ny, 0.0});
  e.point2 = out_of_frame(Point3{tip.x + bx - nx, tip.y + by - ny, 0.0});
  e.point3 = e.point4 = out_of_frame(Point3{tip.x, tip.y, 0.0});
  emit_dimension_entity();
}

// The measures of the text in its style at the settings' height: width and height.
void measure_text(const std::string& contents, double* width, double* height) {
  // The text is laid out in a temporary paragraph object that is deleted again and not added to
  // the drawing. If that gives no positive width, five characters at height 2 count as 10 wide. An
  // empty text measures 0 by 0, which layout_dimension_text treats as no text.
  const double text_height = scaled(dim_slot::kTextHeight);
  *width = *height = 0.0;
  if (contents.empty()) return;
  auto* facade = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
  if (facade) {
    ParagraphTextImpl* impl = facade->paragraphTextImpl();
    const ObjectId style = core_id_of_table_index(settings().text_style_index, kCoreTableTextStyle, g_current_database);
    if (!style.isNull()) impl->setTextStyle(style);
    if (text_height > 0.0) impl->setHeight(text_height);
    impl->setContents(contents.c_str());
    *width = impl->layoutWidth();
    *height = impl->layoutHeight();
    delete_runtime_object(facade);
  }
  // Without a font to measure in, every character counts a text height wide.
  if (!(*width > 0.0)) *width = text_height * static_cast<double>(contents.size());
  if (!(*height > 0.0)) *height = text_height;
}

// Which end (1 first, 0 second) the foot of a side belongs to: P is the first foot with side 0.
int end_of_p(int side) { return side ? 0 : 1; }
int end_of_q(int side) { return side ? 1 : 0; }
bool end_suppressed(int end) {
  return settings().bytes[end == 1 ? dim_slot::kSuppressDimensionLine1 : dim_slot::kSuppressDimensionLine2] != 0;
}

// The y of the extension-line origin of the foot Q (side 1: the first foot).
double q_origin_y(int side) {
  const DimensionFramePoints& d = frame();
  if (!linear_type()) return d.definition[3].y;
  return side ? d.definition[0].y : d.definition[1].y;
}

// The ends of an arc about the vertex, from start to end angle, in the frame.
void add_dimension_arc(const Point3& vertex, double radius, double start, double end, int16_t colour) {
  // The test is written so that a radius that is not a number is turned away along with zero and
  // negative ones. The angles arrive in the frame, hence the frame angle taken off below.
  if (!(radius > 0.0)) return;
  begin_dimension_entity(kCoreArc, colour);
  EntityRecord& e = g_current_entity;
  e.centre = out_of_frame(vertex);
  e.radius = radius;
  e.start_angle = normalize_angle(start - frame().frame_angle);
  e.end_angle = normalize_angle(end - frame().frame_angle);
  emit_dimension_entity();
}

Point3 on_circle(const Point3& vertex, double radius, double angle) {
  return Point3{vertex.x + radius * std::cos(angle), vertex.y + radius * std::sin(angle), vertex.z};
}

// An arrowhead on an arc: the block turned by the angle in the frame, or a filled triangle
// whose body runs from the tip along the opposite of that angle.
void add_arc_arrowhead(const Point3& tip, double angle, int which) {
  // insert_arrow_block returns 0 when the named block cannot be used, and the filled triangle is
  // then drawn instead. With size 3 and angle 0 the half width is 0.5, and the base lies 3 to the
  // left of the tip.
  const double size = arrow_size();
  if (const char* name = arrow_block_name(which)) {
    if (insert_arrow_block(tip, angle - frame().frame_angle, name)) return;
  }
  const double half_width = size * kDimensionArrowWidthFactor;
  if (size == 0.0 || half_width == 0.0) return;
  const double c = std::cos(angle + kPi), s = std::sin(angle + kPi);
  filled_triangle(tip, size * c, size * s, -half_width * s, half_width * c);
}

// The centre mark of a circle about a point of the frame, square to the drawing rather than to
// the dimension line.
void add_square_centre_mark(const Point3& centre_in_frame, double radius) {
  // The centre is turned out of the frame first, and the rotation is set to 0 so that the lines
  // are not turned a second time. The frame angle must be put back, since later points rely on the
  // rotation state.
  const Point3 centre = out_of_frame(centre_in_frame);
  set_rotation_angle(0.0);
  add_centre_mark(centre, radius);
  set_rotation_angle(frame().frame_angle);
}

}  // namespace

// Must run before the side and placing functions, which need the text's measures. A text in two
// parts is sized as one: widths 4 and 3 with gap 0.5 give 7.5, and the greater height counts.
// Returns 1 when there is no text.
int build_dimension_text(int kind, double value) {
  DimensionWorkState& work = g_dim_work;
  DimensionTextParts parts;
  g_text_contents.clear();
  g_text_second.clear();
  // The split marker breaks the paragraph of an angular, user-placed or turned text; any other
  // text goes on in a second entity.
  const int one_entity = kind == kDimTextAngular || user_position() || g_dimension_text_rotation != 0.0;
  const int empty = compose_dimension_text(kind, value, g_dimension_user_text, one_entity, &parts);
  if (!empty) {
    g_text_contents = parts.first;
    g_text_second = parts.second;
  }
  double width = 0.0, height = 0.0;
  measure_text(g_text_contents, &width, &height);
  if (!g_text_second.empty()) {
    double second_width = 0.0, second_height = 0.0;
    measure_text(g_text_second, &second_width, &second_height);
    width += second_width + text_gap();
    height = std::fmax(height, second_height);
  }
  work.text_width = width;
  work.text_height = height;
  work.text_half_width = width / 2.0;
  work.text_half_height = height / 2.0;
  layout_dimension_text();
  return g_text_contents.empty() ? 1 : 0;
}

// Works out the room the text takes along and across the dimension line. It depends on text_state,
// because inside and outside texts have separate flags for being horizontal, so it has to run
// again whenever that state changes. A text 4 wide and 1 high, turned by 90 degrees with gap 0.5,
// takes 1 along and 4 across: text_length is 2 and text_half_across 2.5. A turned text does not
// count as above the line.
void layout_dimension_text() {
  DimensionWorkState& work = g_dim_work;
  const double angle = std::fabs(work.frame_angle);
  const bool inclined = angle > kDimensionAngleTolerance;
  const bool horizontal = settings().flags[work.text_state > 0 ? dim_slot::kTextInsideHorizontal
                                                                 : dim_slot::kTextOutsideHorizontal] != 0;
  work.text_turned = static_cast<int16_t>((horizontal && inclined) || g_dimension_text_rotation != 0.0 ? 1 : 0);
  work.text_above = static_cast<int16_t>(settings().flags[dim_slot::kTextVerticalMode] != 0 && !work.text_turned);
  const double gap = text_gap();
  double along = work.text_width, across = work.text_height;
  if (work.text_turned) {
    const double a = text_angle_in_frame();
    along = std::fabs(work.text_width * std::cos(a)) + std::fabs(work.text_height * std::sin(a));
    across = std::fabs(work.text_width * std::sin(a)) + std::fabs(work.text_height * std::cos(a));
  }
  if (work.text_width == 0.0) {
    work.text_length = 0.0;
    work.text_half_across = 0.0;
    return;
  }
  work.text_length = along + 2.0 * gap;
  work.text_half_across = gap + across / 2.0;
}

// Returns which foot plays Q in the placing functions: 0 for the second foot, 1 for the first. An
// outside text is placed beyond Q, so the side also decides at which end it stands. The fit is
// tried with the text inside, and if it is sent outside the layout is repeated, as the other
// horizontal flag then applies.
int choose_linear_text_side(double x1, double x2) {
  DimensionWorkState& work = g_dim_work;
  DimensionFramePoints& d = frame();
  const double s = sign_of(x2 - x1);
  g_dimension_text_point = d.text_position;
  work.text_state = 1;
  layout_dimension_text();
  decide_dimension_fit(g_dimension_text_point, x1, x2);
  // A text the user dragged well away from the line counts as outside even where it would fit
  // between the arrows. That is what lets text_moved_freely see it and give it a leader.
  if (linear_type() && free_fit() && user_position() && work.text_state > 0 && work.arrow_state > 0 &&
      std::fabs(d.definition[3].y - g_dimension_text_point.y) >= leader_threshold())
    work.text_state = -1;
  if (work.text_state < 0) layout_dimension_text();
  if (!user_position() || (linear_type() && free_fit())) {
    const int p = placement();
    TR_ASSERT(p >= 0 && p <= 4);
    return p == 1 || p == 3 ? 1 : 0;
  }
  double w = 0.0, h = 0.0;
  text_half_extent(&w, &h);
  const Point3& text = g_dimension_text_point;
  // For a text at the user's place the line follows the text: inside, it takes the text's own y.
  if (work.text_state > 0) {
    d.definition[3].y = text.y;
    return 0;
  }
  // With feet at 0 and 10, a text at x 12 lies past the second foot and gives side 0, while one at
  // -3 lies before the first and gives side 1. Multiplying by s makes the same tests hold when the
  // feet run from right to left.
  if (s * x2 < s * text.x) {
    d.definition[3].y = text.y - s * h;
    return 0;
  }
  if (s * x1 > s * text.x) {
    d.definition[3].y = text.y + s * h;
    return 1;
  }
  return 0;
}

namespace {

// The curve point of a radius or diameter dimension moved round its circle to the text point
// moved by (dx, dy) (a user-placed text), and the frame turned so that the dimension line runs
// along x again.
void move_radial_point_to_text(double dx, double dy) {
  // For a diameter the centre is the midpoint of the two points and the radius half the measured
  // length; for a radius the far point is the centre. With a curve point at (5, 0), a far point at
  // (-5, 0) and text at (0, 8), they become (0, 5) and (0, -5). A text exactly on the centre gives
  // no direction, so nothing moves.
  DimensionWorkState& work = g_dim_work;
  DimensionFramePoints& d = frame();
  Point3& curve = d.definition[2];
  Point3& far = d.definition[3];
  const bool across = d.type == 3;
  const Point3 centre = across ? Point3{(curve.x + far.x) / 2.0, (curve.y + far.y) / 2.0, curve.z} : far;
  const double radius = across ? work.measured / 2.0 : work.measured;
  const double tx = g_dimension_text_point.x + dx - centre.x, ty = g_dimension_text_point.y + dy - centre.y;
  if ((tx == 0.0 && ty == 0.0) || !(radius > 0.0)) return;
  const double a = std::atan2(ty, tx);
  curve = Point3{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), curve.z};
  if (across) far = Point3{2.0 * centre.x - curve.x, 2.0 * centre.y - curve.y, far.z};
  // The line's direction in the frame is turned off: the new frame angle.
  const double turn = std::atan2(far.y - curve.y, far.x - curve.x);
  // The text point and the definition points must be turned out with the old rotation before
  // set_rotation_angle changes it, and turned in again with the new one. Otherwise they would be
  // read in two different frames.
  unrotate_point(g_dimension_text_point);
  rotate_points_out_of_frame();
  d.frame_angle = normalise_text_angle(d.frame_angle - turn);
  work.frame_angle = d.frame_angle;
  set_rotation_angle(d.frame_angle);
  rotate_points_into_frame();
  rotate_point(g_dimension_text_point);
  d.line_rotation = normalize_angle(-(d.frame_angle + d.direction));
}

}  // namespace

// Returns the side in the same sense as choose_linear_text_side. The generator passes references
// into the frame points, so when move_radial_point_to_text changes those, far_point and
// curve_point show the moved positions at once.
int choose_radial_text_side(const Point3& far_point, const Point3& curve_point) {
  DimensionWorkState& work = g_dim_work;
  DimensionFramePoints& d = frame();
  const double s = sign_of(curve_point.x - far_point.x);
  const bool leader = !user_position() && g_dimension_leader_length != 0.0;
  g_dimension_text_point = d.text_position;
  if (user_position()) move_radial_point_to_text(0.0, 0.0);
  const uint16_t kept_flags = d.flags;
  // A leader length stands in for a text placed by the user: the point lies that far beyond the
  // curve point, and the user flag is set just for the fit decision. The kept flags are put back
  // before returning, so the dimension is not left marked as user-placed.
  if (leader) {
    g_dimension_text_point = Point3{curve_point.x + g_dimension_leader_length * s, curve_point.y, curve_point.z};
    d.flags = static_cast<uint16_t>(d.flags | kDimensionUserTextFlag);
  }
  work.text_state = 1;
  layout_dimension_text();
  decide_dimension_fit(g_dimension_text_point, far_point.x, curve_point.x);
  if (work.text_state < 0) layout_dimension_text();
  double w = 0.0, h = 0.0;
  text_half_extent(&w, &h);
  if (leader) {
    if (work.text_state < 0) {
      g_dimension_text_point.x += s * w;
      g_dimension_text_point.y += s * h;
    }
    g_dimension_leader_length = 0.0;
    d.flags = kept_flags;
    return 0;
  }
  if (user_position()) {
    // An outside turned text follows its half extents off the circle point or the far point;
    // otherwise the far point comes level with it.
    const double s2 = sign_of(curve_point.x - far_point.x);
    Point3& text = g_dimension_text_point;
    if (work.text_state < 0 && work.text_turned) {
      if (s2 * text.x > s2 * curve_point.x) move_radial_point_to_text(-s2 * w, -s2 * h);
      else if (s2 * text.x < s2 * far_point.x) move_radial_point_to_text(s2 * w, s2 * h);
      else text = Point3{text.x + s2 * w, text.y + s2 * h, text.z};
    } else {
      d.definition[3].y = text.y;
    }
    return 0;
  }
  return placement() == 1 && work.text_state > 0 ? 1 : 0;
}

// Finds where the text box cuts the horizontal line from P to Q and gives the ends of the gap to
// leave there. The outputs stay untouched when no side of the box meets the line; one crossing
// sets them but still returns 0. With P at 0, Q at 20, both reserves 2, crossings centred on 10
// and text_length 6, the gap runs from 7 to 13. The reserves keep the break from reaching into the
// arrows.
int break_line_at_text_box(const Point3& p, const Point3& q, double reserve_p, double reserve_q, double* ax,
                           double* bx) {
  const DimensionWorkState& work = g_dim_work;
  const double gap = text_gap();
  const double hx = (gap + work.text_half_width) * kDimensionBoxFactor;
  const double hy = (gap + work.text_half_height) * kDimensionBoxFactor;
  const double a = text_angle_in_frame();
  const double c = std::cos(a), s = std::sin(a);
  const Point3& t = g_dimension_text_point;
  Point3 corners[4];
  const double signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 4; ++i) {
    const double x = signs[i][0] * hx, y = signs[i][1] * hy;
    corners[i] = Point3{t.x + x * c - y * s, t.y + x * s + y * c, 0.0};
  }
  const double low = std::min(p.x, q.x), high = std::max(p.x, q.x);
  const double line_y = p.y;
  int found = 0;
  double first = 0.0, second = 0.0;
  for (int i = 0; i < 4; ++i) {
    const Point3& u = corners[i];
    const Point3& v = corners[(i + 1) % 4];
    // A positive product means both corners lie on the same side of the line. Level sides are
    // skipped too, which also keeps the division below from dividing by zero.
    if ((u.y - line_y) * (v.y - line_y) > 0.0 || u.y == v.y) continue;
    const double x = u.x + (line_y - u.y) / (v.y - u.y) * (v.x - u.x);
    if (x < low || x > high) continue;
    if (found == 0) {
      first = second = x;
    } else {
      first = std::max(first, x);
      second = std::min(second, x);
    }
    ++found;
  }
  if (found == 0) return 0;
  const double middle = (first + second) / 2.0;
  const double half = work.text_length / 2.0;
  const double sq = sign_of(q.x - p.x);
  if (sq > 0.0) {
    *ax = std::max(middle - half, p.x + reserve_p);
    *bx = std::min(middle + half, q.x - reserve_q);
  } else {
    *ax = std::min(middle + half, p.x - reserve_p);
    *bx = std::max(middle - half, q.x + reserve_q);
  }
  return found >= 2 ? 1 : 0;
}

// Settles the text point and the inner ends a and b of the dimension line's two parts, which
// place_dimension_lines then draws. Both ends start at the middle; if they are still equal there,
// that function takes the line as unbroken.
void place_dimension_text(Point3* a, const Point3& p, const Point3& q, Point3* b, int side) {
  const DimensionWorkState& work = g_dim_work;
  const double s = sign_of(q.x - p.x);
  const double gap = text_gap();
  const double asz = arrow_size();
  const double a_p = arrow_length(end_of_p(side), type());
  const double a_q = arrow_length(end_of_q(side), type());
  a->y = b->y = p.y;
  g_dimension_text_point = position_linear_text(p, q, g_dimension_text_point, q_origin_y(side), g_dimension_oblique);
  const Point3& text = g_dimension_text_point;
  const double mid = (p.x + q.x) / 2.0;
  a->x = b->x = mid;
  // Outside arrows get a stub that ends two arrow sizes from the foot: with Q at 10 and arrows of
  // 0.5, b lies at 11.
  if (work.arrow_state < 0) {
    b->x = q.x + s * asz * kDimensionStubArrowSizes;
    a->x = p.x - s * a_p * kDimensionStubArrowSizes;
  }
  if (work.text_state < 0) {
    if (text_moved_freely() || along_extension_line()) return;
    double w = 0.0, h = 0.0;
    text_half_extent(&w, &h);
    if (!linear_type() && std::fabs(text.y - p.y) >= kDimensionAngleTolerance && sign_of(text.y - p.y) != sign_of(h))
      w = -w;
    // The line beyond Q runs as far as the near edge of the text. With Q at 10, the text centred
    // on 15 and a half extent of 2, b lies at 13. A text above the line then adds its width and
    // the gap, so that the line passes under it.
    b->x = q.x + s * std::fabs(text.x - s * w - q.x);
    const bool level = std::fabs(work.frame_angle) <= kDimensionAngleTolerance;
    if (work.text_above && (!settings().flags[dim_slot::kTextOutsideHorizontal] || level))
      b->x += s * (gap + work.text_width);
    return;
  }
  if (work.arrow_state > 0 && !work.text_above && work.text_length > 0.0) {
    if (along_extension_line()) return;
    double ax = mid, bx = mid;
    // The reserves hold an arrow and a gap free at each foot. A crossing count below two leaves
    // the line whole, unless the gap setting is negative and neither tolerances nor limits are on.
    const int crossed = break_line_at_text_box(p, q, gap + a_p, gap + a_q, &ax, &bx);
    const bool boxed_gap = settings().reals[dim_slot::kTextGap] < 0.0 && !settings().flags[dim_slot::kToleranceMode] &&
                           !settings().flags[dim_slot::kLimitsMode];
    if (crossed || boxed_gap) {
      a->x = ax;
      b->x = bx;
    }
    return;
  }
  const bool sup_p = end_suppressed(end_of_p(side)), sup_q = end_suppressed(end_of_q(side));
  if (sup_p != sup_q) {
    if (sup_p) b->x = text.x - s * (gap + work.text_half_width);
    if (sup_q) a->x = text.x + s * (gap + work.text_half_width);
  }
}

// Draws what place_dimension_text prepared, with the same P, Q and side. For feet at the same x
// the direction comes from a and b instead, so that the arrows still have one.
void place_dimension_lines(const Point3& a, const Point3& p, const Point3& q, const Point3& b, int side) {
  const DimensionWorkState& work = g_dim_work;
  const DimensionFramePoints& d = frame();
  double s = sign_of(q.x - p.x);
  if (q.x == p.x) s = sign_of(b.x - a.x);
  const double asz = arrow_size();
  const double gap = text_gap();
  const double tick = scaled(dim_slot::kTickSize);
  const bool ticks = settings().reals[dim_slot::kTickSize] != 0.0;
  const double overshoot = scaled(dim_slot::kDimensionLineOvershoot);
  const int radius = type() == 4;
  // op and oq tell where the line meets the base of each arrow. With feet at 0 and 20 and arrows
  // of 2 the line runs from 2 to 18; outside arrows turn the sign, which puts the bases beyond the
  // feet. With ticks or arrows of no length there is nothing to leave room for, and the line may
  // overshoot the foot instead.
  double op = work.arrow_state * asz * s, oq = op;
  if (ticks || arrow_length(1, type()) == 0.0) op = overshoot != 0.0 && work.arrow_state > 0 ? -(overshoot * s) : 0.0;
  if (ticks || arrow_length(0, type()) == 0.0)
    oq = overshoot != 0.0 && work.arrow_state > 0 && work.text_state > 0 ? -(overshoot * s) : 0.0;
  // A radius has no arrow at its centre.
  const bool drop_p = radius && side == 0, drop_q = radius && side == 1;
  if (drop_p) op = 0.0;
  if (drop_q) oq = 0.0;
  const bool sup_p = end_suppressed(end_of_p(side)) || drop_p;
  const bool sup_q = end_suppressed(end_of_q(side)) || drop_q;
  const int16_t colour = line_colour();
  const double y = p.y;
  if (work.arrow_state >= 0) {
    if (work.text_state < 0 || work.text_above || a.x == b.x) {
      if (!(sup_p && sup_q)) add_dimension_line_xy(p.x + op, y, q.x - oq, y, colour);
    } else {
      if (!sup_p) add_dimension_line_xy(p.x + op, y, a.x, y, colour);
      if (!sup_q) add_dimension_line_xy(q.x - oq, y, b.x, y, colour);
    }
  } else {
    // A diameter whose text and arrows are both outside keeps just the stub on the text's side,
    // unless a line between the feet is forced.
    const bool diameter_outside = type() == 3 && work.text_state < 0 &&
                                  !settings().flags[dim_slot::kForceDimensionLineInside];
    if (!sup_p && !diameter_outside) add_dimension_line_xy(a.x, y, p.x, y, colour);
    if (!sup_q) add_dimension_line_xy(q.x, y, b.x, y, colour);
  }
  const bool moved = text_moved_freely();
  if (moved) {
    // The leader starts at the middle of the dimension line. Without a user's place the text goes
    // to the side away from the second extension line's origin, a gap further than the leader
    // threshold, so add_text_leader finds it far enough away to draw a leader.
    const Point3 from{(p.x + q.x) / 2.0, y, p.z};
    if (!user_position()) {
      const double away = -sign_of(d.definition[1].y - y);
      const double distance = leader_threshold() + gap;
      g_dimension_text_point = Point3{from.x + distance * kDimensionLeaderOffsetFactor, y + away * distance, p.z};
    }
    add_text_leader(from, g_dimension_text_point);
  } else if (work.text_state < 0 && !along_extension_line()) {
    // With the arrows inside, the part from Q to the text has not been drawn yet; with outside
    // arrows the stub above already runs to b.
    if (work.arrow_state > 0) add_dimension_line_xy(q.x, y, b.x, y, colour);
    // A horizontal outside text on an inclined line: a short piece horizontal in the drawing
    // runs on from the line's end towards the text.
    const double inclined = std::fabs(work.frame_angle);
    if (settings().flags[dim_slot::kTextOutsideHorizontal] && inclined > kDimensionAngleTolerance &&
        inclined < kHalfPi - kDimensionAngleTolerance) {
      // This is the drawing's x axis as seen in the frame. The dot product below tells which way
      // along it the text lies.
      const double h = d.direction + work.frame_angle;
      const double hx = std::cos(h), hy = std::sin(h);
      const double towards = sign_of((g_dimension_text_point.x - b.x) * hx + (g_dimension_text_point.y - y) * hy);
      const double length = work.text_above ? gap + work.text_width : asz;
      add_dimension_line_xy(b.x, y, b.x + towards * length * hx, y + towards * length * hy, colour);
    }
  }
  // Outside arrows leave the space between the feet empty; here it is filled on request or for a
  // freely moved text. Just the gap is reserved at the feet, as no arrow stands inside them.
  if (work.arrow_state < 0 && (settings().flags[dim_slot::kForceDimensionLineInside] || moved)) {
    double ax = 0.0, bx = 0.0;
    if (work.text_state > 0 && !work.text_above && break_line_at_text_box(p, q, gap, gap, &ax, &bx)) {
      add_dimension_line_xy(p.x, y, ax, y, colour);
      add_dimension_line_xy(bx, y, q.x, y, colour);
    } else {
      add_dimension_line_xy(p.x, y, q.x, y, colour);
    }
  }
  if (work.arrow_state == 0) return;
  if (!ticks) {
    const double half_width = asz * kDimensionArrowWidthFactor;
    // Negative when the arrows are outside or when the feet run from right to left; add_arrowhead
    // turns the block half round for it.
    const double direction = work.arrow_state * s;
    if (!sup_p) add_arrowhead(Point3{p.x, y, p.z}, op, half_width, direction, 1);
    if (!sup_q) add_arrowhead(Point3{q.x, y, q.z}, -oq, half_width, direction, 0);
    return;
  }
  for (double x : {p.x, q.x}) {
    const DimensionSegment stroke = tick_stroke(x, y, tick);
    add_dimension_line(stroke.from, stroke.to, colour);
  }
}

// Draws the leader to a moved text and then puts out the text itself, so the caller must not put
// it out again. For a user's place the leader stops a landing short of the text, which stays where
// it is; otherwise the leader runs to the given point and the text moves on by the landing.
void add_text_leader(const Point3& from, const Point3& to) {
  const DimensionWorkState& work = g_dim_work;
  const double gap = text_gap();
  Point3 along_out{to.x - from.x, 0.0, 0.0};
  unrotate_point(along_out);
  const double d = sign_of(to.x - from.x);
  const bool centred = settings().flags[dim_slot::kTextVerticalMode] == 0 &&
                       std::fabs(settings().reals[dim_slot::kTextVerticalOffset]) <= kDimensionAngleTolerance;
  const double landing = d * gap * (centred ? kDimensionLandingFactor : 1.0);
  Point3 end = to;
  if (user_position())
    end.x = to.x - landing;
  else
    g_dimension_text_point = Point3{to.x + landing, to.y, to.z};
  // The text is centred on its point unless a leader is drawn. A leader going right makes it start
  // at the point (0), one going left makes it end there (2), so the text extends away from the
  // leader.
  int justification = 1;
  if (fit_mode() == kFitFreeLeader) {
    if (std::fabs(g_dimension_text_point.y - from.y) >= leader_threshold()) {
      add_dimension_line(from, end, line_colour());
      const double length = centred ? d * gap * kDimensionLandingFactor : d * (gap + work.text_width);
      add_dimension_line_xy(end.x, end.y, end.x + length, end.y, line_colour());
      justification = d <= 0.0 ? 2 : 0;
    }
  } else {
    TR_ASSERT(fit_mode() == kFitFree);
  }
  frame().text_position = g_dimension_text_point;
  output_dimension_text(justification);
}

void add_centre_mark(const Point3& centre, double radius) {
  TR_ASSERT(g_dim_work.scale != 0.0);
  for (const DimensionSegment& line : centre_mark_lines(centre, radius))
    add_dimension_line(line.from, line.to, extension_colour());
}

// Returns 1 when the arrow is dealt with, even if nothing had to be drawn because the name means
// no arrow or the size is 0. Returns 0 when the block cannot be used, and the callers then draw a
// filled triangle. The angle must already be out of the frame, whereas the point is turned here.
int insert_arrow_block(const Point3& point, double angle, const char* name) {
  if (!check_arrow_block_name(name)) return 0;
  if (is_no_arrow_name(name)) return 1;
  const int index = arrow_block_index(name);
  if (index < 0) return 0;
  const double size = arrow_size();
  if (size == 0.0) return 1;
  begin_dimension_entity(kCoreBlockReference, line_colour());
  EntityRecord& e = g_current_entity;
  e.block_index = static_cast<int16_t>(index);
  e.scale[0] = e.scale[1] = size;
  e.scale[2] = std::fabs(size);
  e.rotation = normalize_angle(angle);
  e.point1 = out_of_frame(Point3{point.x, point.y, 0.0});
  emit_dimension_entity();
  return 1;
}

void add_arrowhead(const Point3& point, double offset, double half_width, double direction, int which) {
  if (const char* name = arrow_block_name(which)) {
    // The first end's arrow points against x and the second's along it. Arrows set outside are
    // turned by a further half circle, so both then point towards each other.
    double angle = (which ? kPi : 0.0) - frame().frame_angle;
    if (direction < 0.0) angle += kPi;
    if (insert_arrow_block(point, angle, name)) return;
  }
  // offset is the signed distance from the tip to the base, as worked out in
  // place_dimension_lines; at 0 the triangle would have no length.
  if (offset == 0.0 || half_width == 0.0) return;
  filled_triangle(point, offset, 0.0, 0.0, half_width);
}

namespace {
void output_paragraph_entity(const std::string& contents, int attachment, const Point3& plane, double angle,
                             double height);
}  // namespace

// Puts out the composed text at g_dimension_text_point, with its box if it has one. The lift of a
// text above the line is made on a local copy, so the position the generators store afterwards is
// still the one on the line.
void output_dimension_text(int justification) {
  const DimensionWorkState& work = g_dim_work;
  if (g_text_contents.empty()) return;
  Point3 at = g_dimension_text_point;
  if (work.text_above && work.text_state > 0 && !user_position())
    at.y += text_gap() + work.text_half_height + scaled(dim_slot::kTextVerticalOffset);
  const double frame_angle = text_angle_in_frame();
  // The box of a basic dimension, offset by the gap.
  if (dimension_text_boxed()) {
    const double hx = work.text_half_width + text_gap(), hy = work.text_half_height + text_gap();
    const double c = std::cos(frame_angle), s = std::sin(frame_angle);
    Point3 corners[4];
    const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // The box is built round the middle of the text, so for a text that starts or ends at the
    // point it shifts by half the width. With half width 3, gap 1 and justification 0 it runs from
    // -1 to 7 about a text from 0 to 6.
    const double shift = justification == 1 ? 0.0 : (justification == 0 ? 1.0 : -1.0) * work.text_half_width;
    for (int i = 0; i < 4; ++i) {
      const double x = signs[i][0] * hx + shift, y = signs[i][1] * hy;
      corners[i] = Point3{at.x + x * c - y * s, at.y + x * s + y * c, 0.0};
    }
    for (int i = 0; i < 4; ++i) add_dimension_line(corners[i], corners[(i + 1) % 4], line_colour());
  }
  // Out of the frame, then back by the dimension's direction.
  Point3 plane = out_of_frame(at);
  const double direction = frame().direction;
  const double cd = std::cos(-direction), sd = std::sin(-direction);
  plane = Point3{plane.x * cd - plane.y * sd, plane.x * sd + plane.y * cd, 0.0};
  // Takes off both turns, the frame angle and the direction, just as the point above had them
  // removed. An unturned text has angle 0 in the frame and so comes out parallel to the dimension
  // line.
  const double angle = normalize_angle(frame_angle - frame().frame_angle - direction);
  const double height = scaled(dim_slot::kTextHeight);
  const int attachment = justification == 0 ? 4 : justification == 2 ? 6 : 5;
  // A preview creates no paragraph object: it fills the current entity and hands it to the draw
  // hook, if one is set. Both parts of a split text are joined with a space.
  if (work.previewing) {
    // A preview draws the text as a single line in the plane of the dimension.
    begin_dimension_entity(kCoreText, text_colour());
    EntityRecord& e = g_current_entity;
    e.text_point = e.align_point = plane;
    set_entity_text(e.text, g_text_second.empty() ? g_text_contents.c_str() : (g_text_contents + " " + g_text_second).c_str());
    e.text_height = height;
    e.text_rotation = angle;
    e.horizontal_justification = 4;
    e.text_style = settings().text_style_index;
    e.extrusion = Vector3{work.saved_normal.x, work.saved_normal.y, work.saved_normal.z};
    e.elevation = work.saved_elevation;
    if (g_dimension_preview_draw) g_dimension_preview_draw();
    return;
  }
  // One entity centred on the point (attachments 4..6), or two: the first hanging from it
  // (1..3), the second standing on it (7..9).
  if (g_text_second.empty()) {
    output_paragraph_entity(g_text_contents, attachment, plane, angle, height);
  } else {
    output_paragraph_entity(g_text_contents, attachment - 3, plane, angle, height);
    output_paragraph_entity(g_text_second, attachment + 3, plane, angle, height);
  }
}

namespace {

// Makes one paragraph object and hands it to the block or the drawing space. The colour, layer and
// normal must be set in g_current_entity before loadCommonFromCore is called to read them. Unlike
// the object in measure_text, this one is not deleted here.
void output_paragraph_entity(const std::string& contents, int attachment, const Point3& plane, double angle,
                             double height) {
  const DimensionWorkState& work = g_dim_work;
  auto* facade = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
  if (!facade) return;
  ParagraphTextImpl* impl = facade->paragraphTextImpl();
  begin_dimension_entity(kCoreObjectOnly, text_colour());
  g_current_entity.layer = 0;
  if (!work.generating) {
    g_current_entity.layer = g_current_layer;
    g_current_entity.extrusion = Vector3{work.saved_normal.x, work.saved_normal.y, work.saved_normal.z};
  }
  impl->loadCommonFromCore();
  const ObjectId style = core_id_of_table_index(settings().text_style_index, kCoreTableTextStyle, g_current_database);
  if (!style.isNull()) impl->setTextStyle(style);
  if (height > 0.0) impl->setHeight(height);
  impl->setAttachment(attachment);
  impl->setContents(contents.c_str());
  // Inside a block z is 0, since the dimension carries the elevation; a separate text has to hold
  // the elevation itself.
  impl->setLocation(Point3d(plane.x, plane.y, work.generating ? 0.0 : work.saved_elevation));
  impl->setRotation(angle);
  g_current_entity.type = 0;
  if (work.generating)
    append_object_to_block(facade);
  else
    append_object_to_space(facade, g_current_entity.sheet_space);
}

}  // namespace

// ---- Generators ------------------------------------------------------------------------------

int generate_linear_dimension() {
  DimensionWorkState& work = g_dim_work;
  DimensionFramePoints& d = frame();
  TR_ASSERT(work.scale != 0.0);
  work.last_type = -1;
  // The feet are put at the x of their origins, so the length measured is the one along the
  // dimension line. Origins at (0, 0) and (10, 4) in the frame measure 10, not the slanted
  // distance.
  d.definition[3].x = d.definition[1].x;
  d.definition[2].x = d.definition[0].x;
  work.measured = std::fabs(d.definition[2].x - d.definition[3].x);
  build_dimension_text(kDimTextLinear, work.measured);
  const int side = choose_linear_text_side(d.definition[2].x, d.definition[3].x);
  // choose_linear_text_side may have moved the line to the text by changing definition[3].y, so
  // the first foot is levelled afterwards.
  d.definition[2].y = d.definition[3].y;
  const LinearExtensionLines lines =
      linear_extension_lines(d.definition[0], d.definition[1], d.definition[3].y, g_dimension_oblique);
  Point3 w[4] = {lines.w[0], lines.w[1], lines.w[2], lines.w[3]};
  // An oblique angle shifts the feet along the line. This comes after the measuring, so the shifts
  // do not change the measured value.
  d.definition[2].x += lines.shift1;
  d.definition[3].x += lines.shift2;
  w[0].z = w[2].z = d.definition[0].z;
  w[1].z = d.definition[1].z;
  w[3].z = d.definition[2].z = d.definition[3].z;
  if (!settings().flags[dim_slot::kSuppressExtension1]) add_dimension_line(w[0], w[2], extension_colour());
  if (!settings().flags[dim_slot::kSuppressExtension2]) add_dimension_line(w[1], w[3], extension_colour());
  Point3 inner_first = w[2], inner_second = w[3];
  // Side 1 swaps the roles: the second foot becomes P and the first Q. The inner ends must be
  // swapped with them, or each part of the line would be drawn to the wrong foot.
  if (side) {
    place_dimension_text(&inner_second, d.definition[3], d.definition[2], &inner_first, 1);
    place_dimension_lines(inner_second, d.definition[3], d.definition[2], inner_first, 1);
  } else {
    place_dimension_text(&inner_first, d.definition[2], d.definition[3], &inner_second, 0);
    place_dimension_lines(inner_first, d.definition[2], d.definition[3], inner_second, 0);
  }
  // A freely moved text was already put out by add_text_leader, called from place_dimension_lines.
  if (!text_moved_freely()) output_dimension_text(1);
  if (!user_position()) d.text_position = g_dimension_text_point;
  work.last_type = static_cast<int16_t>(type());
  return type();
}

void generate_ordinate_dimension() {
  DimensionWorkState& work = g_dim_work;
  DimensionFramePoints& d = frame();
  TR_ASSERT(work.scale != 0.0);
  const Point3 feature = d.definition[0], leader_end = d.definition[1];
  const double s = sign_of(leader_end.x - feature.x);
  // The points leave the frame here because an ordinate measures along x or y, not along the
  // leader. For a feature at (3, 8) and a reference at (1, 2) the value is 2 with the x flag set
  // and 6 without it.
  const Point3 w1 = out_of_frame(feature), w2 = out_of_frame(d.definition[3]);
  work.measured = (d.flags & kDimensionMeasuresXFlag) ? std::fabs(w1.x - w2.x) : std::fabs(w1.y - w2.y);
  // Set before the text is built, because layout_dimension_text reads text_state and an ordinate
  // has no fit step that would decide it.
  work.text_state = work.arrow_state = 1;
  build_dimension_text(kDimTextLinear, work.measured);
  for (const DimensionSegment& line : ordinate_leader_lines(feature, leader_end))
    add_dimension_line(line.from, line.to, extension_colour());
  g_dimension_text_point = fit_mode() == kFitFree && user_position() ? d.text_position : leader_end;
  // text_length includes the gaps, so half of it puts the near edge of the text one gap beyond the
  // leader end.
  g_dimension_text_point.x += s * work.text_length * kOrdinateTextOffset;
  output_dimension_text(1);
  d.text_position = g_dimension_text_point;
}

namespace {

// The text box of the work text point (its half extents plus the gap, in the text's rotation):
// its corners in order round it.
void text_box_corners(Point3 corners[4]) {
  const DimensionWorkState& work = g_dim_work;
  const double gap = text_gap();
  const double hx = gap + work.text_half_width, hy = gap + work.text_half_height;
  const double a = text_angle_in_frame();
  const double c = std::cos(a), s = std::sin(a);
  const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const Point3& t = g_dimension_text_point;
  for (int i = 0; i < 4; ++i) {
    const double x = signs[i][0] * hx, y = signs[i][1] * hy;
    corners[i] = Point3{t.x + x * c - y * s, t.y + x * s + y * c, t.z};
  }
}

// 1 when the point lies inside the text box.
bool inside_text_box(const Point3& p) {
  const DimensionWorkState& work = g_dim_work;
  const double gap = text_gap();
  const double a = text_angle_in_frame();
  // The offset from the text point is turned back by the text's angle, so the box can be tested as
  // an upright one. A point exactly on the border counts as outside.
  const double dx = p.x - g_dimension_text_point.x, dy = p.y - g_dimension_text_point.y;
  const double x = dx * std::cos(a) + dy * std::sin(a), y = -dx * std::sin(a) + dy * std::cos(a);
  return std::fabs(x) < gap + work.text_half_width && std::fabs(y) < gap + work.text_half_height;
}

}  // namespace

// Solves for the points where each side of the text box meets the circle and gives their angles
// from a1, in ascending order. For a vertex at the origin, radius 10 and a side from (6, 0) to (6,
// 10), t is 0.8 and the point (6, 8), about 53.1 degrees when a1 is 0. Earlier contents of out are
// cleared, and sides without length are skipped.
int arc_text_box_crossings(const Point3& vertex, double radius, double a1, double span, std::vector<double>* out) {
  out->clear();
  if (!(radius > 0.0)) return 0;
  Point3 corners[4];
  text_box_corners(corners);
  constexpr double kEnds = 1e-9;
  for (int i = 0; i < 4; ++i) {
    const Point3& p = corners[i];
    const Point3& q = corners[(i + 1) % 4];
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double fx = p.x - vertex.x, fy = p.y - vertex.y;
    const double qa = dx * dx + dy * dy;
    if (qa == 0.0) continue;
    const double qb = 2.0 * (fx * dx + fy * dy), qc = fx * fx + fy * fy - radius * radius;
    const double disc = qb * qb - 4.0 * qa * qc;
    if (disc < 0.0) continue;
    const double root = std::sqrt(disc);
    for (double t : {(-qb - root) / (2.0 * qa), (-qb + root) / (2.0 * qa)}) {
      // On the side, not at a corner.
      if (!(t > kEnds && t < 1.0 - kEnds)) continue;
      const double angle = std::atan2(fy + t * dy, fx + t * dx);
      const double along = normalize_angle(angle - a1);
      // Within the arc, not at its ends.
      if (along > kEnds && along < span - kEnds) out->push_back(along);
    }
  }
  std::sort(out->begin(), out->end());
  return static_cast<int>(out->size());
}

namespace {

// The distance of X from the segment P-Q, positive on the side of the line that the direction
// from P at the angle lies on, negative on the other.
double signed_distance_to_line(const Point3& p, const Point3& q, const Point3& x, double side_angle) {
  // t is held between 0 and 1, so beyond an end the distance is taken to that end. With P (0, 0),
  // Q (10, 0) and X (4, 3) the result is 3 for a side angle of 90 degrees and -3 for -90.
  const double dx = q.x - p.x, dy = q.y - p.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0.0 ? ((x.x - p.x) * dx + (x.y - p.y) * dy) / length2 : 0.0;
  t = std::fmin(1.0, std::fmax(0.0, t));
  const double nx = x.x - (p.x + t * dx), ny = x.y - (p.y + t * dy);
  const double distance = std::hypot(nx, ny);
  const double cross = dx * (x.y - p.y) - dy * (x.x - p.x);
  const double side = dx * std::sin(side_angle) - dy * std::cos(side_angle);
  return cross * side >= 0.0 ? distance : -distance;
}

// The arcs, arrows and text of an angular dimension about the vertex from a1 to a2.
void angular_dimension_layout(const Point3& vertex, double a1, double a2, double radius, const Point3& leg1,
                              const Point3& leg2) {
  DimensionWorkState& work = g_dim_work;
  // Lengths along the arc are turned into angles at this radius, so that arrows, gaps and text can
  // be added to a1 and a2 directly.
  const double t1 = arc_angle(arrow_length(1, type()), radius);
  const double t2 = arc_angle(arrow_length(0, type()), radius);
  const double gap = text_gap();
  const double tg = arc_angle(gap, radius);
  work.text_state = work.arrow_state = 1;
  // As with linear dimensions, the text is first laid out as inside, and laid out again if the fit
  // sends it outside.
  layout_dimension_text();
  decide_angular_fit(radius);
  if (work.text_state < 0) layout_dimension_text();
  const double measured = work.measured;
  const double h = arc_angle(work.text_half_across, radius);
  double text_angle = a1 + measured / 2.0;
  double text_radius = radius;
  if (!user_position()) {
    const int p = placement();
    if (p == 3 || p == 4) {
      const Point3& leg = p == 3 ? leg1 : leg2;
      text_angle = p == 3 ? a1 : a2;
      // The text follows the extension line past the arc: inward when the leg point lies on or
      // beyond the arc, outward when the arc is farther from the vertex than the leg.
      const double f = distance_2d(vertex, leg) >= radius ? -1.0 : 1.0;
      text_radius = radius + f * (gap + scaled(dim_slot::kExtensionOvershoot) + work.text_half_width);
    } else if (work.text_state > 0) {
      // A text in the line needs a gap on both sides of it. With h 10 degrees, t1 5 and tg 2,
      // placement 2 puts the text at a1 + 10 + 5 + 4, that is 19 degrees in.
      const double extra = work.text_above ? 0.0 : 2.0 * tg;
      if (p == 2) text_angle = a1 + h + t1 + extra;
      if (p == 1) text_angle = a2 - h - t2 - extra;
    } else {
      const double wide = arc_angle(work.text_width + (work.arrow_state < 0 ? arrow_size() : 0.0), radius);
      const double reach = tg + wide / 2.0;
      text_angle = p == 1 ? a2 + (reach + t2) : a1 - (reach + t1);
    }
    g_dimension_text_point = on_circle(vertex, text_radius, text_angle);
    if (work.text_state < 0 && work.text_turned && p != 3 && p != 4) {
      // A horizontal text beyond an end is moved off that end's extension line by its box: by
      // its half extents along its own axes, each towards the side away from the arc (the
      // quarter in which the leg's outward normal lies), until no corner is on the arc's side.
      const double leg_angle = p == 1 ? a2 : a1;
      const double inward = leg_angle + (p == 1 ? -kHalfPi : kHalfPi);
      const double outward = inward + kPi;
      const double box = text_angle_in_frame();
      const double sx = std::cos(outward - box) >= 0.0 ? 1.0 : -1.0;
      const double sy = std::sin(outward - box) >= 0.0 ? 1.0 : -1.0;
      const double w = work.text_half_width + text_gap(), hh = work.text_half_height + text_gap();
      const Point3 leg_end = on_circle(vertex, radius + work.text_width + text_gap(), leg_angle);
      // At most two moves are made, so the search ends even for a long text.
      for (int step = 0; step < 2; ++step) {
        Point3 corners[4];
        text_box_corners(corners);
        bool clear = true;
        for (const Point3& corner : corners)
          clear = clear && signed_distance_to_line(vertex, leg_end, corner, inward) <= 0.0;
        if (clear) break;
        g_dimension_text_point.x += sx * w * std::cos(box) - sy * hh * std::sin(box);
        g_dimension_text_point.y += sx * w * std::sin(box) + sy * hh * std::cos(box);
      }
    }
  } else {
    g_dimension_text_point = frame().text_position;
    text_angle = direction_from_vertex(vertex, g_dimension_text_point);
  }
  // The text box against the arc: an arc end under the text, or a crossing within an arrow's
  // angle, sends the arrows outside; otherwise the arc is broken where the box crosses it.
  std::vector<double> crossings;
  if (!work.text_above && work.text_length > 0.0 && work.arrow_state > 0) {
    const bool end_covered = inside_text_box(on_circle(vertex, radius, a1)) || inside_text_box(on_circle(vertex, radius, a2));
    const bool text_within = normalize_angle(text_angle - a1) < measured;
    if (end_covered && !text_within) work.arrow_state = -1;
    if (work.arrow_state > 0 && arc_text_box_crossings(vertex, radius, a1, measured, &crossings) >= 2 &&
        (crossings.front() < t1 || crossings.back() > measured - t2))
      work.arrow_state = -1;
  }
  const int16_t colour = line_colour();
  const bool suppress_outside = settings().flags[dim_slot::kSuppressOutsideLines] != 0;
  if (work.arrow_state < 0) {
    // With this flag an outside layout draws neither arcs nor arrowheads; the text still comes
    // from finish_angular.
    if (suppress_outside) return;
    // The arrowhead fills the first t1 beyond the end, so the arc starts where it stops. For a1 at
    // 30 degrees and t1 of 5 the piece runs from 20 to 25.
    add_dimension_arc(vertex, radius, a1 - 2.0 * t1, a1 - t1, colour);
    add_dimension_arc(vertex, radius, a2 + t2, a2 + 2.0 * t2, colour);
    if (settings().flags[dim_slot::kForceDimensionLineInside]) add_dimension_arc(vertex, radius, a1, a2, colour);
  } else if (work.arrow_state > 0) {
    if (crossings.size() >= 2) {
      // From the first arrow to the first crossing, between the inner pairs, from the last
      // crossing to the second arrow; a piece whose crossing lies under an arrow is left out.
      if (crossings.front() > t1) add_dimension_arc(vertex, radius, a1 + t1, a1 + crossings.front(), colour);
      // The crossings come in pairs round each covered stretch. With crossings at 10, 20, 35 and
      // 45 degrees this loop draws 20 to 35, while the lines around it draw the outer pieces.
      for (size_t i = 1; i + 1 < crossings.size(); i += 2)
        add_dimension_arc(vertex, radius, a1 + crossings[i], a1 + crossings[i + 1], colour);
      if (crossings.back() < measured - t2) add_dimension_arc(vertex, radius, a1 + crossings.back(), a2 - t2, colour);
    } else {
      add_dimension_arc(vertex, radius, a1 + t1, a2 - t2, colour);
    }
  } else {
    add_dimension_arc(vertex, radius, a1, a2, colour);
    return;
  }
  const double s = work.arrow_state;
  // The arrow lies along the chord, not the tangent, so that its base also meets the arc; half the
  // arrow's angle makes up the difference. For a1 at 90 degrees, t1 of 10 and inside arrows, the
  // angle is 5 and the body runs back along 185.
  add_arc_arrowhead(on_circle(vertex, radius, a1), a1 - s * (kHalfPi - t1 / 2.0), 1);
  add_arc_arrowhead(on_circle(vertex, radius, a2), a2 + s * (kHalfPi - t2 / 2.0), 0);
}

// An extension line along the direction from the vertex, from the distance `from` to `to`.
void angular_extension_line(const Point3& vertex, double angle, double from, double to, int suppress) {
  if (suppress || from == to) return;
  add_dimension_line(on_circle(vertex, from, angle), on_circle(vertex, to, angle), extension_colour());
}

// The text position and the kept arc point after an angular layout.
void finish_angular(const Point3& vertex, double a1, double a2, double radius, Point3* arc_point) {
  DimensionFramePoints& d = frame();
  // The text position must be settled before keep_arc_point, which takes it as an argument.
  output_dimension_text(1);
  if (!user_position()) d.text_position = g_dimension_text_point;
  if (radius > 0.0) *arc_point = keep_arc_point(a1, a2, radius, vertex, d.text_position);
}

}  // namespace

void generate_angular_3point_dimension() {
  DimensionWorkState& work = g_dim_work;
  DimensionFramePoints& d = frame();
  TR_ASSERT(work.scale != 0.0);
  const Point3 vertex = d.definition[2];
  Point3 leg1 = d.definition[0], leg2 = d.definition[1];
  double a1 = 0.0, a2 = 0.0;
  // When the angles come back in the other order the legs are swapped too, so that leg1 goes on
  // belonging to a1 for the extension lines and for text along a leg.
  if (angle_pair_from_three_points(vertex, leg1, leg2, d.definition[3], &a1, &a2)) std::swap(leg1, leg2);
  const double radius = distance_2d(vertex, d.definition[3]);
  const double e1 = radius - distance_2d(vertex, leg1), e2 = radius - distance_2d(vertex, leg2);
  work.measured = normalize_angle(a2 - a1);
  build_dimension_text(kDimTextAngular, work.measured);
  const double off = scaled(dim_slot::kExtensionOffset), ext = scaled(dim_slot::kExtensionOvershoot);
  double grow1 = 0.0, grow2 = 0.0;
  if (!user_position() && work.text_above) {
    if (placement() == 3) grow1 = text_gap() + work.text_width;
    if (placement() == 4) grow2 = text_gap() + work.text_width;
  }
  if (radius > 0.0) {
    const double r1 = distance_2d(vertex, leg1), r2 = distance_2d(vertex, leg2);
    const double s1 = sign_of(e1), s2 = sign_of(e2);
    // s1 turns the line towards the arc, whichever side the leg lies on. With offset 0.5 and
    // overshoot 1, a leg at 4 and an arc at 10 give a line from 4.5 to 11; a leg at 12 gives 11.5
    // to 9.
    angular_extension_line(vertex, a1, r1 + off * s1, r1 + e1 + (ext + grow1) * s1,
                           settings().flags[dim_slot::kSuppressExtension1]);
    angular_extension_line(vertex, a2, r2 + off * s2, r2 + e2 + (ext + grow2) * s2,
                           settings().flags[dim_slot::kSuppressExtension2]);
    angular_dimension_layout(vertex, a1, a2, radius, leg1, leg2);
  }
  finish_angular(vertex, a1, a2, radius, &d.definition[3]);
}

void generate_angular_2line_dimension() {
  DimensionWorkState& work = g_dim_work;
  DimensionFramePoints& d = frame();
  TR_ASSERT(work.scale != 0.0);
  Point3 vertex;
  // Without a common vertex there is no angle to draw, and the function leaves before any text is
  // composed.
  if (!vertex_of_two_lines(d.definition[0], d.definition[1], d.definition[2], d.definition[3], &vertex)) return;
  double a1 = 0.0, a2 = 0.0;
  work.measured = angle_pair_of_two_lines(d.arc_point, vertex, d.definition[0], d.definition[1], d.definition[2],
                                          d.definition[3], &a1, &a2);
  const double radius = distance_2d(vertex, d.arc_point);
  build_dimension_text(kDimTextAngular, work.measured);
  const double off = scaled(dim_slot::kExtensionOffset), ext = scaled(dim_slot::kExtensionOvershoot);
  // Each arc end's extension line runs from the nearer end of its line's segment to the arc,
  // when the arc end lies beyond the segment.
  const Point3* lines[2][2] = {{&d.definition[0], &d.definition[1]}, {&d.definition[2], &d.definition[3]}};
  Point3 legs[2] = {on_circle(vertex, radius, a1), on_circle(vertex, radius, a2)};
  const double ends[2] = {a1, a2};
  for (int k = 0; k < 2 && radius > 0.0; ++k) {
    const double c = std::cos(ends[k]), s = std::sin(ends[k]);
    for (const auto& line : lines) {
      const double t1 = (line[0]->x - vertex.x) * c + (line[0]->y - vertex.y) * s;
      const double t2 = (line[1]->x - vertex.x) * c + (line[1]->y - vertex.y) * s;
      const double n1 = -(line[0]->x - vertex.x) * s + (line[0]->y - vertex.y) * c;
      const double n2 = -(line[1]->x - vertex.x) * s + (line[1]->y - vertex.y) * c;
      const double reach = std::max(std::fabs(t1), std::fabs(t2));
      // Both ends must lie on the ray's line for the segment to belong to this arc end. The
      // tolerance grows with the distance from the vertex: at a reach of 500 it is 5e-7, and below
      // 1 it stays at 1e-9.
      if (std::fabs(n1) > 1e-9 * std::max(1.0, reach) || std::fabs(n2) > 1e-9 * std::max(1.0, reach)) continue;
      if (std::max(t1, t2) <= 0.0) continue;  // the line's other direction
      const double low = std::min(t1, t2), high = std::max(t1, t2);
      const int suppress = settings().flags[k == 0 ? dim_slot::kSuppressExtension1 : dim_slot::kSuppressExtension2];
      // For a segment from 3 to 8, an arc at 10 needs a line from beyond 8 outward and an arc at 2
      // one from below 3 inward. An arc between 3 and 8 touches the segment itself and gets no
      // extension line.
      if (radius > high)
        angular_extension_line(vertex, ends[k], high + off, radius + ext, suppress);
      else if (radius < low)
        angular_extension_line(vertex, ends[k], low - off, radius - ext, suppress);
      // angular_dimension_layout compares the leg's distance with the radius, so this tells it
      // that the arc lies beyond the segment. Otherwise the leg stays at the arc end.
      legs[k] = radius > high ? *line[0] : legs[k];
      break;
    }
  }
  if (radius > 0.0) angular_dimension_layout(vertex, a1, a2, radius, legs[0], legs[1]);
  finish_angular(vertex, a1, a2, radius, &d.arc_point);
}

namespace {

// Radius and diameter dimensions: the measured span from the third definition point to the
// fourth (the curve point to the centre, or across), the text on the side the fit chooses, and
// the centre mark at the centre when everything went outside.
void generate_radial_dimension(int text_kind, bool across) {
  DimensionWorkState& work = g_dim_work;
  DimensionFramePoints& d = frame();
  TR_ASSERT(work.scale != 0.0);
  work.last_type = -1;
  // References, not copies: choose_radial_text_side may move both points, and the placing calls
  // below must see the new positions.
  const Point3& near = d.definition[2];
  const Point3& far = d.definition[3];
  work.measured = distance_2d(near, far);
  build_dimension_text(text_kind, work.measured);
  // The side is chosen first: a user-placed text may move the points round the circle.
  const int side = choose_radial_text_side(far, near);
  Point3 w1 = near, w2 = far;
  // Side 1 makes the curve point P and the far point Q. Side 0 does the reverse, so an outside
  // text then stands beyond the curve point.
  if (side) {
    place_dimension_text(&w1, near, far, &w2, 1);
    place_dimension_lines(w1, near, far, w2, 1);
  } else {
    place_dimension_text(&w2, far, near, &w1, 0);
    place_dimension_lines(w2, far, near, w1, 0);
  }
  output_dimension_text(1);
  // Stored for a user's place as well, because the text may have been moved along with the line.
  d.text_position = g_dimension_text_point;
  if (work.text_state < 0 && work.arrow_state < 0 && settings().reals[dim_slot::kCentreMark] != 0.0) {
    if (across)
      add_square_centre_mark(Point3{(near.x + far.x) / 2.0, (near.y + far.y) / 2.0, near.z}, work.measured / 2.0);
    else
      add_square_centre_mark(far, work.measured);
  }
}

}  // namespace

void generate_radius_dimension() { generate_radial_dimension(kDimTextRadius, false); }

void generate_diameter_dimension() { generate_radial_dimension(kDimTextDiameter, true); }

}  // namespace tracery
