/*
 * Prints the properties of drawing objects on the text screen, either for a selection or for the
 * whole drawing. Both commands move the shared current entity record along and call list_entity,
 * which prints the common lines and then the values that belong to the entity's type. A polyline
 * arrives as a header, its vertices and a sequence end, so its area and length are gathered in
 * g_polyline from one entity to the next and printed when the sequence ends. Entities kept only in
 * the object model are recognised by their class and listed through their own objects. Points are
 * stored in world coordinates and converted to the user's system just before printing.
 */
#include "commands/settings/list_commands.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/entity_type_table.h"
#include "core/event_services.h"
#include "core/message_text.h"
#include "core/text_screen.h"
#include "api/table_record_facade.h"
#include "display/curve_output.h"
#include "display/view_frames.h"
#include "model/objects/object_module.h"
#include "store/interface_strings.h"
#include "store/module_memory.h"
#include "entities/ellipse_entity.h"
#include "entities/leader_entity.h"
#include "entities/multi_line_entity.h"
#include "entities/paragraph_text_entity.h"
#include "entities/styled_text_entity.h"
#include "entities/unbounded_line_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"

namespace tracery {

namespace {

constexpr int kGroup = 165;
// Message ids within kGroup, passed to text and line. The order of the values given to line has to
// suit the message; kWidthId takes two values, used both for a vertex's start and end widths and
// for a viewport's two sizes.
constexpr int kSeparatorId = 1, kLayerId = 23, kSpaceId = 24, kSheetId = 25, kModelId = 26, kColourId = 27,
              kLinetypeId = 28, kThicknessId = 29, kHandleId = 30, kLinetypeScaleId = 149, kInvisibleId = 150,
              kByLayerId = 156, kByBlockId = 157, kColourNamesId = 158;
// Type lines.
constexpr int kTextStyleId = 32, kOpenId = 39, kClosedId = 40, kViewportOnId = 49,
              kViewportOffId = 50;
// Field labels and computed values.
constexpr int kFromId = 200, kToId = 201, kCentreId = 202, kRadiusId = 203, kStartAngleId = 204,
              kEndAngleId = 205, kAtPointId = 206, kHeightId = 207, kTextId = 208, kRotationId = 209,
              kLocationId = 210, kWidthId = 211, kCornerId = 212, kBlockNameId = 36,
              kInsertionPointId = 214, kXScaleId = 215, kYScaleId = 216, kZScaleId = 217,
              kColumnsId = 100, kColumnSpacingId = 101, kRowsId = 102, kRowSpacingId = 103;
constexpr int kZDiffersId = 62, kVerticalId = 63, kLengthAngleId = 64, kAngleFromPlaneId = 65, kDeltaId = 66,
              kCircumferenceId = 67, kAreaId = 68, kBulgeId = 85,
              kPolylineAreaId = 96, kArcLengthId = 213;
// The ellipse's lines and the headings of the entities kept only in the object model.
constexpr int kMajorAxisId = 218, kMinorAxisId = 219, kRadiusRatioId = 220, kEllipseNameId = 221,
              kRayNameId = 222, kConstructionLineNameId = 223, kMultiLineNameId = 224, kParagraphNameId = 225,
              kLeaderNameId = 226, kFramedTextNameId = 227;

// Absolute limit for both lengths and bulges: anything at or below it counts as zero, which also
// keeps the arc formulas away from a division by zero.
constexpr double kTolerance = 1e-10;
constexpr int kPageLines = 22;
// The viewport_id that listed_by_list_all leaves out.
constexpr int16_t kSheetViewportNumber = 1;

// The polyline being listed: its first vertex, the last vertex seen and its bulge.
struct PolylineState {
  // True only between a polyline header that is to be measured and finish_polyline; while false,
  // vertices are printed but not added up.
  bool active = false;
  bool closed = false;
  bool have_first = false;
  Point3 first{};
  Point3 last{};
  // Bulge of the segment that leaves the last vertex, so it can be used only once the next vertex,
  // or the closing segment, is known.
  double last_bulge = 0.0;
  // Sums over the segments between the vertices seen so far, without the closing segment. The area
  // in it is signed.
  PolylineMeasure measure;
};
// Shared by list_entity, list_vertex and finish_polyline across successive entities, so both
// commands have to call finish_polyline before they end.
PolylineState g_polyline;

const char* text(int id) { return lookup_message(kGroup, id); }
// The argument pointers may come from temporary strings in the call, since those live until the
// whole call statement ends; they must not be kept. The finished text goes out through %s, so a
// percent sign in a layer name or a drawing text is not read as a format directive.
void line(int id, std::initializer_list<const char*> args) {
  print_message("%s\n", format_message_text(kGroup, id, args).c_str());
}

// Leading blanks from the formatter are dropped, because the result is set inside other text, as
// in "X=" followed by the number. Bulges, scale factors and the linetype scale are printed in this
// format too.
std::string distance(double value) {
  char buffer[64];
  format_real(kFormatDistance, buffer, sizeof buffer, &value, 16);
  const char* p = buffer;
  while (*p == ' ') ++p;
  return p;
}
std::string area(double value) {
  char buffer[64];
  format_real(make_format_word(kFormatDistance, kFormatArea), buffer, sizeof buffer, &value, 16);
  const char* p = buffer;
  while (*p == ' ') ++p;
  return p;
}
// An angle measured from the world X axis, shown against the base angle and normalised.
std::string list_angle(double angle) {
  double a = normalize_angle(angle);
  char buffer[64];
  format_real(kFormatAbsoluteAngle, buffer, sizeof buffer, &a, 16);
  const char* p = buffer;
  while (*p == ' ') ++p;
  return p;
}
// Goes from world to user coordinates in two steps, through the normal system. Callers pass world
// points and must not convert them beforehand.
std::string user_point(const Point3& world) {
  Point3 normal{}, user{};
  world_to_normal_point(world, normal);
  normal_to_user_point(normal, user);
  return "X=" + distance(user.x) + "  Y=" + distance(user.y) + "  Z=" + distance(user.z);
}
void print_list_point(int label, const Point3& world) { line(label, {user_point(world).c_str()}); }
void print_list_separator() { print_message("%s\n", text(kSeparatorId)); }

// The two special values are tested first and give words instead of a number. Colours 1 to 7 get
// their name in brackets after the number; if the name is missing or empty, the number stands
// alone.
std::string colour_text(int16_t colour) {
  if (colour == kColourByLayer) return text(kByLayerId);
  if (colour == kColourByBlock) return text(kByBlockId);
  std::string number = std::to_string(colour);
  if (colour >= 1 && colour <= 7) {
    const char* name = lookup_message_element(kGroup, kColourNamesId, colour);
    if (name && *name) number += std::string(" (") + name + ")";
  }
  return number;
}
std::string linetype_text(int16_t linetype) {
  if (linetype == kLinetypeByLayer) return text(kByLayerId);
  if (linetype == kLinetypeByBlock) return text(kByBlockId);
  // A successful lookup leaves its result in the shared g_linetype_record, so the name is copied
  // out at once. An index without a record is shown as its number.
  if (get_linetype_record(linetype)) return g_linetype_record.name;
  return std::to_string(linetype);
}
// Writes the eight bytes, highest first, as hexadecimal without leading zeros. Bytes ending in 01
// 0A after zeros give "10A": the first printed byte has no padding, the later ones have two
// digits.
std::string handle_text(const uint8_t handle[8]) {
  char hex[17];
  int at = 0;
  bool started = false;
  for (int i = 0; i < 8; ++i) {
    // The last byte is never skipped, so a handle of zeros prints "0" and not an empty string.
    if (!started && handle[i] == 0 && i < 7) continue;
    std::snprintf(hex + at, sizeof hex - at, started ? "%02X" : "%X", handle[i]);
    at = static_cast<int>(std::strlen(hex));
    started = true;
  }
  hex[at] = '\0';
  return hex;
}

// The differences are taken in world coordinates. From (0,0,0) to (3,4,12) the plane length is 5
// and the full length 13; the direction in the plane is about 53.13 degrees and the angle from the
// plane about 67.38 degrees.
void list_line_values(const EntityRecord& e) {
  const double dx = e.point2.x - e.point1.x, dy = e.point2.y - e.point1.y, dz = e.point2.z - e.point1.z;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double plane = std::sqrt(dx * dx + dy * dy);
  if (std::fabs(dz) > kTolerance) line(kZDiffersId, {});
  // With no extent in the XY plane atan2 would give a meaningless direction, so the vertical
  // message is used, which takes the length alone.
  if (plane > kTolerance)
    line(kLengthAngleId, {distance(length).c_str(), list_angle(std::atan2(dy, dx)).c_str()});
  else
    line(kVerticalId, {distance(length).c_str()});
  if (std::fabs(dz) > kTolerance) line(kAngleFromPlaneId, {list_angle(std::atan2(dz, plane)).c_str()});
  line(kDeltaId, {distance(dx).c_str(), distance(dy).c_str(), distance(dz).c_str()});
}

// Can be called at any time: it does nothing without an active polyline, and clears the state at
// the end so that a second call prints nothing.
void finish_polyline() {
  if (!g_polyline.active) return;
  if (g_polyline.have_first) {
    // Works on a copy, because the area needs the closing segment even for an open polyline while
    // an open polyline's length must not include it. For (0,0), (4,0), (4,3) the area is 6 either
    // way, but the length is 7 when open and 12 when closed.
    PolylineMeasure closing = g_polyline.measure;
    // The last vertex's bulge shapes the closing segment of a closed polyline; an open one is
    // closed by a straight line.
    accumulate_polyline_segment(&closing, g_polyline.last, g_polyline.first,
                                g_polyline.closed ? g_polyline.last_bulge : 0.0);
    const double perimeter = g_polyline.closed ? closing.perimeter : g_polyline.measure.perimeter;
    // The signed area is negative for vertices that run clockwise, so its absolute value is
    // printed.
    line(kPolylineAreaId, {area(std::fabs(closing.area)).c_str(), distance(perimeter).c_str()});
  }
  g_polyline = PolylineState{};
}

void list_vertex(const EntityRecord& e) {
  print_list_point(kLocationId, e.point2);
  if (e.vertex_start_width != 0.0 || e.vertex_end_width != 0.0)
    line(kWidthId, {distance(e.vertex_start_width).c_str(), distance(e.vertex_end_width).c_str()});
  if (std::fabs(e.bulge) > kTolerance) line(kBulgeId, {distance(e.bulge).c_str()});
  if (!g_polyline.active) return;
  if (g_polyline.have_first) {
    // The segment ending here takes its bulge from the vertex before it. The call has to come
    // before last and last_bulge are overwritten below.
    accumulate_polyline_segment(&g_polyline.measure, g_polyline.last, e.point2, g_polyline.last_bulge);
  } else {
    g_polyline.first = e.point2;
    g_polyline.have_first = true;
  }
  g_polyline.last = e.point2;
  g_polyline.last_bulge = e.bulge;
}

bool user_break() { return poll_interrupt() != 0; }

}  // namespace

bool listed_by_list_all(const EntityRecord& entity) {
  // The type may be stored negated; only its magnitude tells the kind, here as in list_entity.
  const int type = entity.type < 0 ? -entity.type : entity.type;
  return !(type == kCoreViewport && entity.viewport_id == kSheetViewportNumber);
}

// Adds one segment to the running sums. The area part is the signed triangle between the origin
// and the segment, so single results mean little: only the sum round a closed outline is its area,
// positive when counter-clockwise. From (2,0) to (2,3) it adds 3.
void accumulate_polyline_segment(PolylineMeasure* measure, const Point3& from, const Point3& to, double bulge) {
  measure->area += 0.5 * (from.x * to.y - to.x * from.y);
  const double chord = std::hypot(to.x - from.x, to.y - from.y);
  // A straight segment, or one whose ends coincide, stops here; with a bulge of zero the radius
  // below would divide by the sine of zero.
  if (std::fabs(bulge) <= kTolerance || chord <= kTolerance) {
    measure->perimeter += chord;
    return;
  }
  // The included angle is 4 atan(bulge); the arc bulges to the right of the chord for a
  // positive bulge walked from->to (counter-clockwise arc), adding its segment to the area.
  const double included = 4.0 * std::atan(std::fabs(bulge));
  // For a bulge of 1 over a chord of 2 the included angle is pi, the radius 1 and the segment area
  // pi/2. Two such segments, out and back, make a full circle: area pi, length 2 pi. A bulge above
  // 1 gives more than half a circle, and the same formulas hold.
  const double radius = chord / (2.0 * std::sin(included / 2.0));
  const double segment = 0.5 * radius * radius * (included - std::sin(included));
  measure->area += bulge > 0 ? segment : -segment;
  measure->perimeter += radius * included;
}

// A paragraph text: its values in the user's coordinate system, the names of its attachment and
// drawing direction, and its contents.
constexpr int kParagraphGroup = 683;
// These ids belong to kParagraphGroup, so they go through paragraph_line; line would look them up
// in kGroup.
constexpr int kParagraphLocationId = 14, kParagraphWidthId = 15, kParagraphNormalId = 16, kParagraphRotationId = 17,
              kParagraphStyleId = 18, kParagraphHeightId = 19, kParagraphAttachmentId = 20,
              kParagraphDirectionId = 21, kParagraphContentsId = 22;
// Indexed by the attachment code less one: code 1 takes message 30, code 9 message 38. The
// direction names below work the same way with codes 1 to 4.
constexpr int kAttachmentNameIds[9] = {30, 31, 32, 33, 34, 35, 36, 37, 38};
constexpr int kDirectionNameIds[4] = {40, 41, 42, 43};

void paragraph_line(int id, const std::string& value) {
  print_message("%s\n", format_message_text(kParagraphGroup, id, {value.c_str()}).c_str());
}
std::string user_vector_text(const Vector3& user) {
  return "X=" + distance(user.x) + "  Y=" + distance(user.y) + "  Z=" + distance(user.z);
}

// The parameter hides the function text(int) in this body, so messages are fetched with
// lookup_message directly. The normal and the direction are turned as vectors, the location as a
// point.
void list_paragraph_text(const ParagraphTextImpl& text) {
  Point3d location;
  text.location(&location);
  Point3 at{}, user_at{};
  at = location.toPoint3();
  world_to_user_point(at, user_at);
  paragraph_line(kParagraphLocationId, "X=" + distance(user_at.x) + "  Y=" + distance(user_at.y) + "  Z=" +
                                           distance(user_at.z));
  paragraph_line(kParagraphWidthId, distance(text.width()));
  Vector3d normal, direction;
  text.normal(&normal);
  text.direction(&direction);
  Vector3 user_normal{}, user_direction{};
  world_to_user_vector(normal.toVector3(), user_normal);
  world_to_user_vector(direction.toVector3(), user_direction);
  paragraph_line(kParagraphNormalId, user_vector_text(user_normal));
  // The rotation is shown only for a text in the plane of the user's coordinate system.
  const double length = std::sqrt(user_normal.x * user_normal.x + user_normal.y * user_normal.y +
                                  user_normal.z * user_normal.z);
  // The normal is divided by its length so that the test does not depend on its size; the check
  // for a length above zero comes first and guards that division.
  if (length > 0.0 && std::fabs(user_normal.x / length) < 1e-10 && std::fabs(user_normal.y / length) < 1e-10) {
    double angle = std::atan2(user_direction.y, user_direction.x);
    // A normal pointing down the user's Z axis means the text is seen from behind, where its turn
    // runs the other way, so the sign changes.
    if (user_normal.z < 0.0) angle = -angle;
    angle = normalize_angle(angle);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", angle);
    paragraph_line(kParagraphRotationId, buffer);
  }
  ObjectId style_id;
  text.textStyle(&style_id);
  DbObjectFacade* style = nullptr;
  if (!style_id.isNull() && open_object(&style, style_id, 0, 0) == StatusOk && style) {
    char* name = nullptr;
    // The object is opened as a general database object, so the cast confirms that it has a name
    // to give. The name is handed over to this function and released after printing.
    if (auto* record = dynamic_cast<TableRecordFacade*>(style); record && record->getName(&name) == StatusOk) {
      paragraph_line(kParagraphStyleId, name ? name : "");
      module_free(name);
    }
    // Reached whether or not the cast or the name succeeded, so an opened style is closed on every
    // path.
    style->close();
  }
  paragraph_line(kParagraphHeightId, distance(text.height()));
  const int attachment = text.attachment(), direction_code = text.drawingDirection();
  // A code outside 1 to 9 prints no line, and the range check keeps the table index valid.
  if (attachment >= 1 && attachment <= 9)
    paragraph_line(kParagraphAttachmentId, lookup_message(kParagraphGroup, kAttachmentNameIds[attachment - 1]));
  if (direction_code >= 1 && direction_code <= 4)
    paragraph_line(kParagraphDirectionId, lookup_message(kParagraphGroup, kDirectionNameIds[direction_code - 1]));
  char* contents = text.contents();
  paragraph_line(kParagraphContentsId, contents ? contents : "");
  // The contents string is owned here and has to be released after it is printed; a null one was
  // shown as empty text.
  free_interface_string(&contents);
}

// Prints the ends of both axes as points, the centre plus each axis vector, while a and b are the
// lengths of those vectors. A closed ellipse then gets circumference and area, an arc its end
// angles and length.
void list_ellipse(const EllipseFacade& ellipse) {
  const Point3d c = ellipse.center();
  const Vector3d major = ellipse.majorAxis(), minor = ellipse.minorAxis();
  print_list_point(kCentreId, Point3{c.x, c.y, c.z});
  const double a = std::sqrt(major.x * major.x + major.y * major.y + major.z * major.z);
  const double b = std::sqrt(minor.x * minor.x + minor.y * minor.y + minor.z * minor.z);
  const Point3 major_end{c.x + major.x, c.y + major.y, c.z + major.z};
  const Point3 minor_end{c.x + minor.x, c.y + minor.y, c.z + minor.z};
  line(kMajorAxisId, {user_point(major_end).c_str()});
  line(kMinorAxisId, {user_point(minor_end).c_str()});
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.4f", ellipse.radiusRatio());
  line(kRadiusRatioId, {ratio});
  if (ellipse.ellipseImpl() && ellipse.ellipseImpl()->isClosed()) {
    line(kCircumferenceId, {distance(ellipse_arc_length(a, b, 0.0, 2.0 * kPi)).c_str()});
    line(kAreaId, {area(kPi * a * b).c_str()});
    return;
  }
  double from = ellipse.startParameter(), to = ellipse.endParameter();
  // Lets the arc run forward past the start of the ellipse: from 5.0 to 1.0 becomes 5.0 to about
  // 7.283, a span of 2.283 instead of a negative one.
  if (to < from) to += 2.0 * kPi;
  // The angles are the directions from the centre to the arc's ends, as ELLIPSE asks them.
  auto direction = [&](double parameter) {
    const Point3d p = ellipse.pointAt(parameter);
    return std::atan2(p.y - c.y, p.x - c.x);
  };
  line(kStartAngleId, {list_angle(direction(from)).c_str()});
  line(kEndAngleId, {list_angle(direction(to)).c_str()});
  line(kArcLengthId, {distance(ellipse_arc_length(a, b, from, to)).c_str()});
}

// The heading of an entity kept only in the object model: its own kind where it is known.
const char* object_entity_heading(const EntityRecord& e) {
  if (dynamic_cast<EllipseFacade*>(e.object)) return text(kEllipseNameId);
  if (const UnboundedLineCommon* unbounded = unbounded_line_of(e.object))
    return text(unbounded->bothWays() ? kConstructionLineNameId : kRayNameId);
  if (dynamic_cast<MultiLineFacade*>(e.object)) return text(kMultiLineNameId);
  if (dynamic_cast<ParagraphTextFacade*>(e.object)) return text(kParagraphNameId);
  if (dynamic_cast<LeaderFacade*>(e.object)) return text(kLeaderNameId);
  auto* framed = dynamic_cast<StyledTextFacade*>(e.object);
  if (framed && framed->styledTextImpl()) return text(kFramedTextNameId);
  return nullptr;
}

// Each test stands alone, and a kind that matches none adds nothing to the common lines. A facade
// may have no implementation object behind it, so that is checked before it is used.
void list_object_entity(const EntityRecord& e) {
  if (auto* ellipse = dynamic_cast<EllipseFacade*>(e.object)) list_ellipse(*ellipse);
  auto* paragraph = dynamic_cast<ParagraphTextFacade*>(e.object);
  if (paragraph && paragraph->paragraphTextImpl()) list_paragraph_text(*paragraph->paragraphTextImpl());
  if (const UnboundedLineCommon* unbounded = unbounded_line_of(e.object)) unbounded->list();
  auto* multi_line = dynamic_cast<MultiLineFacade*>(e.object);
  // The multi-line is given the conversion function itself, so that it can print its points in the
  // user's system.
  if (multi_line && multi_line->multiLineImpl()) multi_line->multiLineImpl()->list(world_to_user_point);
  auto* leader = dynamic_cast<LeaderFacade*>(e.object);
  if (leader && leader->leaderImpl()) leader->leaderImpl()->list();
  auto* framed = dynamic_cast<StyledTextFacade*>(e.object);
  if (framed && framed->styledTextImpl()) framed->styledTextImpl()->list();
}

void list_entity() {
  // A reference to the shared record, not a copy: moving to another entity while this function
  // runs would change the values under it.
  const EntityRecord& e = g_current_entity;
  const int type = e.type < 0 ? -e.type : e.type;
  const char* heading = e.object ? object_entity_heading(e) : nullptr;
  print_message("%s\n", heading ? heading : entity_type_name(type));
  // The layer name is copied from the shared g_layer_record at once; a layer without a record is
  // shown as its number.
  std::string layer = get_layer_record(e.layer) ? g_layer_record.name : std::to_string(e.layer);
  line(kLayerId, {layer.c_str()});
  line(kSpaceId, {text(e.sheet_space ? kSheetId : kModelId)});
  if (e.visibility) line(kInvisibleId, {});
  // Colour and linetype are printed as a pair: both are left out when both follow the layer, and
  // both appear as soon as one differs.
  if (!(e.colour == kColourByLayer && e.linetype == kLinetypeByLayer)) {
    line(kColourId, {colour_text(e.colour).c_str()});
    line(kLinetypeId, {linetype_text(e.linetype).c_str()});
    if (e.linetype_scale != 1.0) line(kLinetypeScaleId, {distance(e.linetype_scale).c_str()});
  }
  if (e.thickness != 0.0) line(kThicknessId, {distance(e.thickness).c_str()});
  line(kHandleId, {handle_text(e.handle).c_str()});
  switch (type) {
    case kCoreLine:
    case kCoreOldLine:
      print_list_point(kFromId, e.point1);
      print_list_point(kToId, e.point2);
      list_line_values(e);
      break;
    case kCorePoint: print_list_point(kAtPointId, e.point1); break;
    case kCoreCircle:
      print_list_point(kCentreId, e.centre);
      line(kRadiusId, {distance(e.radius).c_str()});
      line(kCircumferenceId, {distance(2.0 * kPi * e.radius).c_str()});
      line(kAreaId, {area(kPi * e.radius * e.radius).c_str()});
      break;
    case kCoreArc: {
      print_list_point(kCentreId, e.centre);
      line(kRadiusId, {distance(e.radius).c_str()});
      line(kStartAngleId, {list_angle(e.start_angle).c_str()});
      line(kEndAngleId, {list_angle(e.end_angle).c_str()});
      // The difference is normalised so that an arc across the zero direction is measured
      // correctly: from 350 to 10 degrees gives -340, which becomes 20 degrees, and with a radius
      // of 9 a length of about 3.14.
      const double included = normalize_angle(e.end_angle - e.start_angle);
      line(kArcLengthId, {distance(e.radius * included).c_str()});
      break;
    }
    case kCoreText:
    case kCoreAttributeDefinition:
    case kCoreAttribute: {
      // Only the low byte of text_style selects the record. Without a record the style line shows
      // an empty name.
      std::string style = get_text_style_record(e.text_style & 0xff) ? g_text_style_record.name : "";
      line(kTextStyleId, {style.c_str()});
      print_list_point(kAtPointId, e.text_point);
      line(kHeightId, {distance(e.text_height).c_str()});
      line(kTextId, {e.text ? e.text : ""});
      line(kRotationId, {list_angle(e.text_rotation).c_str()});
      break;
    }
    case kCorePolyline:
      // Ends a polyline still being measured before the state is set for the new one, so that
      // their vertices do not mix.
      finish_polyline();
      line((e.polyline_flags & 1) ? kClosedId : kOpenId, {});
      // With flag 16 or 64 set the polyline is not measured: its vertices are listed, but no area
      // line follows.
      g_polyline.active = !(e.polyline_flags & (16 | 64));
      g_polyline.closed = (e.polyline_flags & 1) != 0;
      break;
    case kCoreVertex: list_vertex(e); break;
    case kCoreSequenceEnd: finish_polyline(); break;
    case kCoreViewport:
      print_list_point(kCentreId, e.centre);
      // A viewport keeps its two sizes in the fields that a block reference uses for column and
      // row spacing.
      line(kWidthId, {distance(e.column_spacing).c_str(), distance(e.row_spacing).c_str()});
      line(e.visibility ? kViewportOffId : kViewportOnId, {});
      break;
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant:
    case kCoreFace3d:
      // Goes over pointers to the four corners, which are printed in their stored order.
      for (const Point3* p : {&e.point1, &e.point2, &e.point3, &e.point4}) print_list_point(kCornerId, *p);
      break;
    case kCoreBlockReference: {
      CoreBlockRecord block;
      // The index is checked before the lookup, and block is read only if the lookup filled it;
      // otherwise the name line is empty.
      const bool named = e.block_index >= 0 && get_table_record(&g_block_table, e.block_index, &block);
      line(kBlockNameId, {named ? block.name : ""});
      // The Z value of the insertion point comes from elevation, not from point1.
      print_list_point(kInsertionPointId, Point3{e.point1.x, e.point1.y, e.elevation});
      line(kXScaleId, {distance(e.scale[0]).c_str()});
      line(kYScaleId, {distance(e.scale[1]).c_str()});
      line(kZScaleId, {distance(e.scale[2]).c_str()});
      line(kRotationId, {list_angle(e.rotation).c_str()});
      // Spacing has a meaning only from two columns on, so a single insertion prints neither the
      // count nor the spacing; rows are treated alike.
      if (e.column_count >= 2) {
        line(kColumnsId, {std::to_string(e.column_count).c_str()});
        line(kColumnSpacingId, {distance(e.column_spacing).c_str()});
      }
      if (e.row_count >= 2) {
        line(kRowsId, {std::to_string(e.row_count).c_str()});
        line(kRowSpacingId, {distance(e.row_spacing).c_str()});
      }
      break;
    }
    case kCoreObjectOnly: list_object_entity(e); break;
    default: break;
  }
}

int list_command() {
  // Leaves before the text screen and paging are started, so there is nothing to end on this way
  // out.
  if (select_objects_flags(384, nullptr, 0) <= 0) return kCommandDone;
  show_text_screen();
  begin_paged_output(kPageLines);
  rewind_temp_list(&g_previous_selection);
  TempListEntry entry;
  while (next_temp_list_entry(&g_previous_selection, &entry) == 0) {
    // Entries whose object is gone are passed over before the cursor is moved to them.
    if (temp_list_entry_is_deleted(entry) || entry.id.isNull()) continue;
    if (user_break()) break;
    seek_current_entity(entry.id);
    print_list_separator();
    list_entity();
    // The entity is followed by parts of its own, such as a polyline's vertices. They are read on
    // from the cursor up to and including the sequence end, which is where the polyline's area is
    // printed.
    if (g_current_entity.follow_flag) {
      while (next_entity() == 0) {
        if (user_break()) break;
        print_list_separator();
        list_entity();
        if (g_current_entity.type == kCoreSequenceEnd) break;
      }
    }
  }
  // If the user broke off inside a polyline, this prints the measure of the vertices read so far
  // and clears the state for the next command.
  finish_polyline();
  close_current_entity();
  // Puts the selection list back at its start, since the loop above has moved its position.
  rewind_temp_list(&g_previous_selection);
  end_paged_output();
  return kCommandDone;
}

int list_all_entities_command() {
  show_text_screen();
  begin_paged_output(kPageLines);
  rewind_entity_iterator();
  // Goes through every entity the iterator gives, so vertices and sequence ends arrive here by
  // themselves and no inner loop is needed.
  while (next_entity() == 0) {
    if (user_break()) break;
    if (!listed_by_list_all(g_current_entity)) continue;
    print_list_separator();
    list_entity();
  }
  finish_polyline();
  close_current_entity();
  end_paged_output();
  return kCommandDone;
}

namespace {

// Serves both command numbers: any number other than kListCommandNumber lists the whole drawing,
// so a further command installed on this handler would do that too.
int list_handler(int number, const char*) {
  return number == kListCommandNumber ? list_command() : list_all_entities_command();
}

}  // namespace

void install_list_commands() {
  set_command_handler(kListCommandNumber, list_handler);
  set_command_handler(kListAllCommandNumber, list_handler);
}

// Drops a half-measured polyline without printing it, unlike finish_polyline.
void reset_list_commands_state() { g_polyline = PolylineState{}; }
TR_REGISTER_STATE_RESET(reset_list_commands_state, kResetRankProgram)

}  // namespace tracery
