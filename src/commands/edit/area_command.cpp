/*
 * Measures polygons given by points and picked objects, prints the results and keeps the area and
 * perimeter in two globals. The command loop gets one measurement at a time, from area_of_points
 * or area_of_object, into a fresh Measure, then prints it and adds it to the total if a mode is
 * set. Points and polyline edges are summed as signed shoelace terms, so the sign follows the
 * direction of travel and is dropped only when the sum is complete. Objects are read through the
 * current-entity cursor, which has to be closed again on each way out.
 */
#include "commands/edit/area_command.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/current_entity_queries.h"
#include "bridge/entity_cursor.h"
#include "entities/curve_edit.h"
#include "commands/edit/edit_geometry.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

double g_area_value = 0.0;
double g_perimeter_value = 0.0;

namespace {

// Messages of group 24.
constexpr int kMsgPerimeter = 1, kMsgMainPrompt = 2, kMsgAddOption = 3, kMsgSubtractOption = 4;
constexpr int kMsgKeywords = 5, kMsgCircumference = 6, kMsgLength = 7, kMsgAddWord = 8, kMsgSubtractWord = 9;
constexpr int kMsgPointsNotPlanar = 13, kMsgObjectNotPlanar = 14, kMsgResult = 15, kMsgTotal = 16;
constexpr int kMsgSquareFeet = 19, kMsgNextPoint = 20, kMsgObjectPrompt = 22, kMsgNotParallel = 23;
constexpr int kMsgNoArea = 24;

// get_point answers with these numbers, so they have to stay in step with the keyword list that
// kMsgKeywords gives.
constexpr int kKeywordObject = 1, kKeywordAdd = 2, kKeywordSubtract = 3, kKeywordEntity = 4;

// Heights that differ by more than this (relative to their size) are not in one plane; a bulge
// below the straight limit is a straight edge.
constexpr double kPlanarTolerance = 1e-9;
constexpr double kStraightBulge = 1e-10;

// What a measured object gives besides its area and perimeter.
constexpr int kObjectNone = 0, kObjectCancelled = -1, kObjectCircle = 3, kObjectPolyline = 19;

const char* message(int id) { return lookup_message(kAreaMessageGroup, id); }

// Leading blanks are dropped because the text is set into the middle of a message.
std::string formatted(int format_word, double value) {
  char buffer[96];
  format_real(format_word, buffer, sizeof buffer, &value, 24);
  const char* p = buffer;
  while (*p == ' ') ++p;
  return p;
}

// The tolerance grows with the first height: 1e-9 up to a height of 1, and 1e-6 at a height of
// 1000. Comparing with the first height and not the previous one keeps small steps from adding up
// unnoticed.
bool heights_differ(double z, double first) {
  return std::fabs(z - first) > kPlanarTolerance * std::fmax(1.0, std::fabs(first));
}

// One measurement's running values.
struct Measure {
  // Can be negative while it is summed; the command takes the absolute value before it prints or
  // totals it.
  double area = 0.0;
  double perimeter = 0.0;
  bool not_planar = false;
  // The message that introduces the length: perimeter unless the object turns out to be an open
  // polyline or a circle.
  int label = kMsgPerimeter;
};

// The polygon after its first point: each next point adds its edge until an empty answer closes
// the polygon back to the first point. 0 when closed, -1 for any other answer.
int area_of_points(const Point3& first, const std::string& mode_word, Measure* m) {
  Point3 previous = first;
  for (;;) {
    InputRequest r{};
    r.flags = kInput3dPoint | kInputEmptyAllowed | kInputBasePointShown;
    // The request shows a base point, so the last point is moved along to the start of the edge
    // being asked for.
    g_last_point = previous;
    show_prompt(format_message_text(kAreaMessageGroup, kMsgNextPoint, {mode_word.c_str()}).c_str());
    Point3 next{};
    const int rc = get_point(&r, &next);
    const bool closing = rc == kInputEmpty;
    // The empty answer becomes one more edge back to the first point and runs through the same
    // sums. After a single further point the area is 0 and the perimeter twice the distance.
    if (closing) next = first;
    else if (rc != kInputValue) return -1;
    if (heights_differ(next.z, first.z)) m->not_planar = true;
    // The length is taken in space, heights included, while the area below uses x and y alone.
    m->perimeter += std::sqrt((next.x - previous.x) * (next.x - previous.x) + (next.y - previous.y) * (next.y - previous.y) +
                              (next.z - previous.z) * (next.z - previous.z));
    // The shoelace term of one edge. The square (0,0), (2,0), (2,2), (0,2) gives 0, 2, 2 and 0,
    // together 4; walked the other way it gives -4.
    m->area += (previous.x * next.y - next.x * previous.y) / 2.0;
    previous = next;
    if (closing) return 0;
  }
}

// A pick of a circle or polyline lying parallel to the coordinate system: its kind, 0 for an
// empty answer, -1 for a cancel.
int area_of_object(const std::string& mode_word, Measure* m) {
  for (;;) {
    MethodEntry entry;
    const std::string prompt = format_message_text(kAreaMessageGroup, kMsgObjectPrompt, {mode_word.c_str()});
    const int method = enter_keyword_or_name(prompt.c_str(), "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      // Cancel and the empty answer are kept apart, as the first ends the command and the second
      // goes back to its main prompt. Other input without a method asks again.
      if (entry.input_result == kInputCancelled) return kObjectCancelled;
      if (entry.input_result == kInputEmpty) return kObjectNone;
      continue;
    }
    std::vector<PickedObject> found;
    // An empty pick asks again; from a pick of several objects the first one is measured.
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    seek_current_entity(found.front().id);
    // This refers to the global record, which polyline_area overwrites as it walks the vertices,
    // so the tests on e have to come before that call.
    const EntityRecord& e = g_current_entity;
    // A circle or 2D polyline lies in the plane of its extrusion and is tested against the
    // coordinate system. A 3D polyline has no such plane; its vertices are converted and their
    // heights compared instead.
    const bool flat_kind = e.type == kCoreCircle || (e.type == kCorePolyline && !(e.polyline_flags & 0x08));
    if (e.type == kCoreObjectOnly) {
      int closed = 0;
      // A refused curve leaves the measure as it was, so asking again after the message starts
      // from unchanged values.
      const int rc = curve_object_area(current_entity_object(), g_default_extrusion, &m->area, &m->perimeter, &closed);
      close_current_entity();
      if (rc != 0) {
        print_message("%s\n", message(rc == kCurveAreaNotParallel ? kMsgNotParallel : kMsgNoArea));
        continue;
      }
      return closed ? kObjectCircle : kObjectPolyline;
    }
    // Meshes are polylines by type and are turned away here by their flags, together with the
    // other types that have no area.
    if (e.type != kCoreCircle && (e.type != kCorePolyline || (e.polyline_flags & 0x50))) {
      close_current_entity();
      print_message("%s\n", message(kMsgNoArea));
      continue;
    }
    if (flat_kind && !points_coincide(e.extrusion, g_default_extrusion)) {
      close_current_entity();
      print_message("%s\n", message(kMsgNotParallel));
      continue;
    }
    if (e.type == kCoreCircle) {
      m->area = kPi * e.radius * e.radius;
      m->perimeter = kTwoPi * e.radius;
      close_current_entity();
      return kObjectCircle;
    }
    int closed = 0, not_planar = 0;
    const int rc = polyline_area(&m->area, &m->perimeter, &closed, &not_planar);
    close_current_entity();
    if (rc != 0) {
      print_message("%s\n", message(kMsgNoArea));
      continue;
    }
    m->not_planar = not_planar != 0;
    // An open polyline has its area closed by a chord that is not part of the length, so the
    // figure is labelled as a length.
    if (!closed) m->label = kMsgLength;
    return kObjectPolyline;
  }
}

int area_handler(int, const char*) { return area_command(); }

}  // namespace

// Adds to the sums and does not clear them; the caller starts them at 0. The perimeter may be
// null.
void add_segment_area(double x1, double y1, double x2, double y2, double bulge, double* area, double* perimeter) {
  const double k = std::hypot(x2 - x1, y2 - y1);
  *area += (x1 * y2 - x2 * y1) / 2.0;
  // Apart from treating the edge as its chord, this keeps a zero bulge away from the divisions by
  // b below.
  if (std::fabs(bulge) < kStraightBulge) {
    if (perimeter) *perimeter += k;
    return;
  }
  // Leaves before the arc's part, so with a null perimeter a bulge has no effect on the area.
  if (!perimeter) return;
  const double b = std::fabs(bulge);
  const double q = std::atan(b);  // a quarter of the included angle
  // Segment area from the chord k and the bulge, the tangent of a quarter of the included angle,
  // without working out the radius. A half circle on a chord of 2 has bulge 1 and q = pi/4, giving
  // 4/8 * (4 * pi/4 - 1 + 1) = pi/2, and the length below gives 2 * pi/4 * 2 = pi.
  const double segment = k * k / 8.0 * ((b * b + 1.0 / (b * b) + 2.0) * q - 1.0 / b + b);
  *area += bulge > 0.0 ? segment : -segment;
  *perimeter += k * q * (b + 1.0 / b);
}

// The outputs are written after the last test has passed, so a refusal leaves the caller's values
// alone.
int curve_object_area(const EntityFacade* object, const Vector3& plane_normal, double* area, double* perimeter,
                      int* closed) {
  const auto* curve = dynamic_cast<const CurveFacade*>(object);
  if (!curve || !is_editable_curve(object)) return kCurveAreaNone;
  double enclosed = 0.0, length = 0.0;
  if (curve->enclosedArea(&enclosed) != StatusOk || !std::isfinite(enclosed)) return kCurveAreaNone;
  // An unbounded curve can answer with an infinite value, so a good status is not enough and the
  // number itself is tested.
  if (curve_length(object, &length) != StatusOk || !std::isfinite(length)) return kCurveAreaNone;
  Plane3d plane;
  std::int32_t kind = 0;
  if (curve->supportPlane(&plane, &kind) != StatusOk || kind != 1) return kCurveAreaNone;
  // Either side of the plane measures the same area.
  if (!plane.normal().isParallelTo(Vector3d(plane_normal.x, plane_normal.y, plane_normal.z)))
    return kCurveAreaNotParallel;
  *area = std::fabs(enclosed);
  *perimeter = length;
  *closed = curve_is_closed(object) || curve->isClosedCurve() ? 1 : 0;
  return 0;
}

// Needs the polyline's head as the current entity and leaves the cursor at the entity that ended
// the walk. The area comes back signed, and on -1 the outputs are not to be used.
int polyline_area(double* area, double* perimeter, int* closed, int* not_planar) {
  // A copy, because next_entity replaces the current record while the head's flags and elevation
  // are still needed.
  const EntityRecord head = g_current_entity;
  if (head.type != kCorePolyline || (head.polyline_flags & 0x50)) return -1;
  const bool three_d = (head.polyline_flags & 0x08) != 0;
  *closed = (head.polyline_flags & 0x01) != 0;
  *not_planar = 0;
  *area = 0.0;
  *perimeter = 0.0;
  struct Place {
    Point3 p;
    double bulge;
  };
  std::vector<Place> places;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    // Frame vertices of a spline fit are passed over: the fitted vertices give the shape.
    if (g_current_entity.vertex_flags & 0x10) continue;
    // 3D vertices are brought into the current coordinate system and lose their bulge. 2D vertices
    // stay in their own plan and take the head's elevation, so their heights cannot differ.
    Point3 p = g_current_entity.point2;
    if (three_d) p = to_frame(p, g_default_extrusion);
    else p.z = head.elevation;
    places.push_back(Place{p, three_d ? 0.0 : g_current_entity.bulge});
  }
  // The walk ends at the first entity that is not a vertex or when no next one is found; unless
  // that is the sequence end, the polyline is incomplete.
  if (g_current_entity.type != kCoreSequenceEnd) return -1;
  if (places.empty()) return 0;
  for (size_t i = 1; i < places.size(); ++i) {
    const Place& a = places[i - 1];
    const Place& b = places[i];
    if (three_d && heights_differ(b.p.z, places[0].p.z)) *not_planar = 1;
    // A vertex holds the bulge of the edge that leaves it, so the edge from a to b takes the one
    // of a.
    add_segment_area(a.p.x, a.p.y, b.p.x, b.p.y, a.bulge, area, perimeter);
  }
  // The closing segment: for an open polyline its chord closes the area and adds no length.
  const Place& last = places.back();
  add_segment_area(last.p.x, last.p.y, places[0].p.x, places[0].p.y, *closed ? last.bulge : 0.0, area,
                   *closed ? perimeter : nullptr);
  return 0;
}

// The format globals are switched to the length units for the area and put back before the
// perimeter is formatted. With label 0 the perimeter is left out.
void print_area(int msg, double area, int label, double perimeter) {
  const int16_t saved_mode = g_format_mode, saved_precision = g_format_precision;
  g_format_mode = g_length_unit_mode;
  g_format_precision = g_length_precision;
  const int area_format = make_format_word(kFormatDistance, kFormatArea);
  std::string line = format_message_text(kAreaMessageGroup, msg, {formatted(area_format, area).c_str()});
  if ((g_unit_flags & kUnitFlagNamedUnits) && g_area_unit_name[0]) {
    line += ' ';
    line += g_area_unit_name;
  } else if (g_length_unit_mode == kLengthEngineering || g_length_unit_mode == kLengthArchitectural) {
    // The area in square inches is followed by the same in square feet, with more decimals.
    g_format_precision = static_cast<int16_t>(g_length_precision + (g_length_unit_mode == kLengthEngineering ? 2 : 6));
    // 144 square inches make a square foot, so an area of 288 is followed by 2. A named area unit
    // takes the place of this addition.
    line += format_message_text(kAreaMessageGroup, kMsgSquareFeet, {formatted(area_format, area / 144.0).c_str()});
  }
  g_format_mode = saved_mode;
  g_format_precision = saved_precision;
  if (label) line += format_message_text(kAreaMessageGroup, label, {formatted(kFormatDistance, perimeter).c_str()});
  print_message("%s\n", line.c_str());
}

int area_command() {
  // 0 measures once and ends, 1 adds and -1 subtracts; the value is also the factor of the area in
  // the total.
  int mode = 0;
  bool first_measurement = true;
  std::string mode_word;
  // Stays set after a measured object, so in the add and subtract modes the next round asks for
  // another object. An empty answer there clears it and brings back the main prompt.
  int last_keyword = 0;
  for (;;) {
    Measure m;
    int kind = 0;
    bool measured = false;
    if (last_keyword == kKeywordObject || last_keyword == kKeywordEntity) {
      kind = area_of_object(mode_word, &m);
      if (kind == kObjectCancelled) return kCommandDone;
      if (kind == kObjectNone) {
        last_keyword = 0;
        continue;
      }
      measured = true;
    } else {
      // The option of the mode already in force is left out of the prompt.
      const std::string prompt = format_message_text(kAreaMessageGroup, kMsgMainPrompt,
                                                     {mode == 1 ? "" : message(kMsgAddOption),
                                                      mode == -1 ? "" : message(kMsgSubtractOption)});
      show_prompt(prompt.c_str());
      InputRequest r{};
      r.flags = kInput3dPoint | kInputKeywords | kInputEmptyAllowed;
      r.keywords = message(kMsgKeywords);
      Point3 first{};
      const int rc = get_point(&r, &first);
      if (rc == kInputValue) {
        if (area_of_points(first, mode_word, &m) != 0) return kCommandDone;
        measured = true;
      } else if (rc == kKeywordObject || rc == kKeywordEntity) {
        last_keyword = rc;
        continue;
      } else if (rc == kKeywordAdd) {
        mode = 1;
        mode_word = message(kMsgAddWord);
        continue;
      } else if (rc == kKeywordSubtract) {
        mode = -1;
        mode_word = message(kMsgSubtractWord);
        continue;
      } else {
        return kCommandDone;
      }
    }
    if (!measured) continue;
    if (kind == kObjectCircle) m.label = kMsgCircumference;
    // Done at the first measurement and not at the start, so a command cancelled before it leaves
    // the previous values and the undo record alone. The old values have to be recorded before
    // they are cleared.
    if (first_measurement) {
      // Undo takes both values back to what they were before the command.
      record_undo(0, &g_area_value, sizeof g_area_value, 0);
      record_undo(0, &g_perimeter_value, sizeof g_perimeter_value, 0);
      g_area_value = 0.0;
      g_perimeter_value = 0.0;
      first_measurement = false;
    }
    if (m.not_planar) {
      // The kind is still 0 when the measurement came from points, which selects the wording. Such
      // a measurement prints no result and leaves the total as it is.
      print_message("%s\n", message(kind == 0 ? kMsgPointsNotPlanar : kMsgObjectNotPlanar));
    } else {
      const double area = std::fabs(m.area);
      print_area(kMsgResult, area, m.label, m.perimeter);
      if (mode == 0) {
        g_area_value = area;
      } else {
        // Adding 10 and then subtracting 4 leaves 6; subtracting more than was added makes the
        // total negative.
        g_area_value += area * mode;
        print_area(kMsgTotal, g_area_value, 0, 0.0);
      }
      // The perimeter is not totalled: the value kept is that of the last measurement.
      g_perimeter_value = m.perimeter;
    }
    if (mode == 0) return kCommandDone;
  }
}

void install_area_command() { set_command_handler(25, area_handler); }

void reset_area_command_state() {
  g_area_value = 0.0;
  g_perimeter_value = 0.0;
}
TR_REGISTER_STATE_RESET(reset_area_command_state, kResetRankProgram)

}  // namespace tracery
