/*
 * Turns a picked point into a characteristic point of a nearby entity, and reads and names the
 * keywords that choose the kinds of point wanted. A search lives on the stack of snap_candidates,
 * and g_snap_state points at it so that the entity walk, the point offers and the curve filing can
 * share it without passing it along. Offers made during the walk overwrite g_object_snap_record as
 * better ones arrive; intersections follow from the curves filed meanwhile, before the state
 * pointer is put back. Point entry and the line command reach all this through hooks, which are
 * connected by install_object_snap.
 */
#include "selection/object_snap.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/spatial_index_walk.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"
#include "selection/snap_points.h"

namespace tracery {

int16_t g_snap_aperture_size = kDefaultApertureSize;
int16_t g_snap_suppress_count = 0;
double g_snap_best_distance = 0.0;
uint8_t g_snap_last_keyword = 0;
int32_t g_snap_extend_intersections = 0;
int32_t g_snap_second_pick_allowed = 0;
int32_t g_snap_input_error = 0;
SnapSearchState* g_snap_state = nullptr;
SnapCandidate g_snap_last_candidate;

namespace {

constexpr int kGroup = 245;
constexpr int kTooManyCurvesId = 1, kPerspectiveId = 4, kNotAllowedId = 5, kKeywordsId = 12, kOfId = 13;
// Letter counts, taken without a leading underscore.
constexpr int kShortestKeyword = 3, kLongestKeyword = 19;
constexpr int16_t kApertureMinimum = 1, kApertureMaximum = 50;

// The mode of each keyword of the list (message 245:12), in list order.
constexpr uint32_t kKeywordModes[] = {kOsnapEnd,         kOsnapMid,      kOsnapCentre,  kOsnapNode,
                                      kOsnapQuadrant,    kOsnapIntersection, kOsnapInsertion,
                                      kOsnapPerpendicular, kOsnapTangent, kOsnapNearest, kOsnapQuick,
                                      kOsnapApparent,    0};
// A keyword's position ties the table to the message list, so both must change together. The
// closing 0 belongs to the keyword that asks for no snapping; it matches like the others but adds
// no bit.
constexpr int kKeywordCount = static_cast<int>(sizeof kKeywordModes / sizeof kKeywordModes[0]);

// Null selects walk_space_entities_for_snap.
SnapEntityWalk g_entity_walk = nullptr;
// The save area of the deferred intersection of point entry.
SnapCurve g_saved_curve;

Point3 to_display(const Point3& normal) { return snap_display_point(normal); }

SnapSearchState* state() { return g_snap_state; }

// The handle of the entity being searched (the current entity) as a number.
int64_t current_handle_reference() {
  // The handle bytes are read with the most significant first: bytes 0x01, 0x2C at the end of an
  // otherwise zero handle give 300.
  uint64_t value = 0;
  for (uint8_t b : g_current_entity.handle) value = value << 8 | b;
  return static_cast<int64_t>(value);
}

// The handle reference of an entity of the search: the current one's, or a filed curve's.
int64_t reference_of(ObjectId id) {
  // An id that is neither the current entity nor a filed curve gives 0. Curves are looked up
  // because intersections are offered after the walk, when the entities they came from are no
  // longer current.
  SnapSearchState* s = state();
  if (id == s->entity) return current_handle_reference();
  for (int i = 0; i < s->curve_count; ++i)
    if (s->curves[i].id == id) return s->curves[i].reference;
  return 0;
}

// Offers one point: the candidate choice.
void offer_point(uint32_t mode, ObjectId id1, int32_t sub1, ObjectId id2, int32_t sub2, const Point3& point) {
  SnapSearchState* s = state();
  const double d = snap_distance(s->pick_display, to_display(point));
  // A definite point displaces a deferred snap (found 1) whatever its distance;
  // g_snap_best_distance has meaning only once found is 2, so it is not consulted before that.
  bool accept = s->found < 2 || g_snap_best_distance > d;
  if (!accept && math_fabs(g_snap_best_distance - d) <= math_fabs(g_snap_best_distance) * kSnapRelativeTolerance) {
    // A tie: the point nearer the current elevation wins; a complete tie keeps the earlier one.
    const double elevation = g_current_coordsys ? g_current_coordsys->elevation : 0.0;
    // With elevation 0, a kept point at z 5 gives way to a tied one at z 0, since 5 > 0. Equal
    // offsets fail the strict comparison, so the earlier point stays.
    accept = math_fabs(g_object_snap_record.result_point.z - elevation) > math_fabs(point.z - elevation);
  }
  if (!accept) return;
  g_snap_best_distance = d;
  ObjectSnapRecord& r = g_object_snap_record;
  r.result_point = point;
  r.snapped_type = s->entity_type;
  // Built from the word the search started with, not the present one, so the tangent or
  // perpendicular bit of a deferred snap that has just lost does not linger.
  r.result_word = s->starting_result | kOsnapResultChosen;
  r.snapped_entity = s->entity;
  s->chosen = {mode, id1, sub1, id2, sub2, reference_of(id1)};
  const SnapCurve& c = s->current_curve;
  if (c.kind == kSnapCurveSegment) {
    r.geometry_a = c.a;
    r.geometry_b = c.b;
  } else if (c.kind == kSnapCurveCircle || c.kind == kSnapCurveArc) {
    r.geometry_a = c.centre;
    // Not a point here: the three coordinates carry radius, start angle and end angle.
    // record_deferred_snap packs them the same way.
    r.geometry_b = {c.radius, c.start_angle, c.end_angle};
  }
  s->found = 2;
}

// Walks the words of text: the mask, or 0 with g_snap_input_error set.
uint32_t parse_words(const char* text, int keyword_option) {
  // For "_int+nea" the loop matches "_int" as the sixth keyword and "nea" as the tenth, giving
  // 0x20 | 0x200 = 0x220. Each pass needs at least three letters, so the loop moves forward or
  // returns.
  const char* list = lookup_message(kGroup, kKeywordsId);
  uint32_t mask = 0;
  const char* p = text;
  while (*p) {
    const char* start = p;
    if (*p == '_') ++p;
    const char* letters = p;
    while (std::isalpha(static_cast<unsigned char>(*p))) ++p;
    const size_t length = static_cast<size_t>(p - letters);
    // The comma expression sets the error flag and returns 0, which lets the caller tell a failed
    // parse from a valid mask of 0.
    if (length < kShortestKeyword || length > kLongestKeyword) return g_snap_input_error = 1, 0;
    if (*p != '\0' && *p != ',' && *p != '+') return g_snap_input_error = 1, 0;
    const size_t word_length = static_cast<size_t>(p - start);
    // The word is put into g_input_buffer for match_keyword, underscore included. This overwrites
    // the text being parsed, so the caller must pass a copy, as parse_snap_modes does.
    std::memcpy(g_input_buffer, start, word_length);
    g_input_buffer[word_length] = '\0';
    const int matched = match_keyword(list, keyword_option == 0 ? kMatchNoUntranslatedCheck : 0);
    if (matched < 1 || matched > kKeywordCount) return g_snap_input_error = 1, 0;
    g_snap_last_keyword = static_cast<uint8_t>(matched - 1);
    mask |= kKeywordModes[matched - 1];
    if (*p) ++p;
    // A separator must be followed by another word: "end," is refused, while "end,mid" goes on.
    if (*p == '\0' && (p[-1] == ',' || p[-1] == '+')) return g_snap_input_error = 1, 0;
  }
  return mask;
}

// Point entry's hooks.
uint32_t running_mode_hook() { return g_running_snap_mode; }
int32_t parse_override_hook(int perspective) { return prompt_snap_override(1, perspective, 0); }
// What the last snap of point entry found: the mode of the point and the handle of its object.
uint32_t g_found_mode = 0;
int64_t g_found_reference = 0;

// Answers 1 for a snap, definite or deferred, 2 when a first pick left one curve waiting for a
// second pick, and 0 otherwise.
int snap_hook(uint32_t mode, Point3* point, int second_pick, int allow_second_pick) {
  g_object_snap_record.result_word &= ~kOsnapResultChosen;
  g_snap_second_pick_allowed = allow_second_pick;
  // A first pick starts with an empty save area; a second pick needs the curve left there by the
  // first, so it must not be cleared then.
  if (!second_pick) g_saved_curve = SnapCurve{};
  const int found = object_snap(mode, point, allow_second_pick ? &g_saved_curve : nullptr, second_pick);
  if (found) {
    const ObjectSnapRecord& r = g_object_snap_record;
    // A deferred tangent or perpendicular names the object picked, its point still to be solved.
    g_found_mode = (r.result_word & kOsnapResultChosen) ? g_snap_last_candidate.mode
                                                         : r.result_word & (kOsnapTangent | kOsnapPerpendicular);
    g_found_reference = g_snap_last_candidate.reference;
    return 1;
  }
  return allow_second_pick && !second_pick && !g_saved_curve.id.isNull() ? 2 : 0;
}

// The line command's deferred ends: a tangent or perpendicular snap on a circle, arc or line is
// kept as the object picked while allowed.
void allow_deferred_line_snaps(int allow) {
  // Clearing the result bits here keeps a deferred end of an earlier prompt from being taken for
  // one of the next.
  ObjectSnapRecord& r = g_object_snap_record;
  r.request_word = allow ? (kOsnapRequestDeferTangent | kOsnapRequestDeferPerpendicular) : 0;
  r.result_word &= ~(kOsnapResultChosen | kOsnapTangent | kOsnapPerpendicular);
}

void report_line_snap(const Point3& point, LineEndSnap* snap) {
  const ObjectSnapRecord& r = g_object_snap_record;
  const uint32_t deferred = r.result_word & (kOsnapTangent | kOsnapPerpendicular);
  snap->pick = point;
  // Without a deferred bit, or with a definite point chosen, the pick alone describes the end.
  // Otherwise the type and geometry stored by record_deferred_snap go along, so that the end can
  // be solved later.
  if (!deferred || (r.result_word & kOsnapResultChosen)) {
    snap->bits = kLineSnapDefinite;
    return;
  }
  snap->bits = deferred;
  snap->type = r.deferred_type;
  snap->a = r.geometry_a;
  snap->b = r.geometry_b;
}

ValueTree* snapped_tree_hook(const Point3& point) {
  return value_tree_candidates(g_found_mode, g_found_reference, point);
}

}  // namespace

Point3 snap_display_point(const Point3& normal) {
  if (!g_current_viewport) return normal;
  Point3 d;
  normal_to_display_point(normal, d);
  return d;
}

double snap_pixel_size() {
  const ViewportRecord* vp = g_current_viewport;
  if (vp) return vp->view_height / view_pixel_height(*vp);
  // Without a view, limits 250 high give 250 / 1000 = 0.25 per pixel. Empty or inverted limits
  // count as height 1, which keeps the size above zero.
  const SpaceSettings& space = g_current_coordsys == &g_sheet_coordsys ? g_sheet_space : g_model_space;
  const double height = space.limits_max[1] - space.limits_min[1];
  return (height > 0.0 ? height : 1.0) / kNoViewPixelRows;
}

// Returns the walk that was set before, so a caller can put it back; passing null brings back the
// default.
SnapEntityWalk set_snap_entity_walk(SnapEntityWalk walk) {
  SnapEntityWalk previous = g_entity_walk;
  g_entity_walk = walk;
  return previous;
}

void walk_space_entities_for_snap(const double box[4], SnapEntityVisit visit) {
  SavedCursorState* saved = new_entity_walker();
  if (!saved) return;
  // Entities are compared with this flag: 1 only when tiled mode is off and the viewport list is
  // the sheet's own.
  const int16_t sheet = (!g_tiled_mode && g_viewport_list == &g_sheet_viewport) ? 1 : 0;
  // The entity is looked at only when it is of the space, shown (its layer neither frozen nor
  // off) and some displayed edge meets the box.
  std::unordered_map<int16_t, bool> hidden_layers;
  // Remembers the answer per layer for this walk, so a layer shared by many entities is looked up
  // once. A layer whose record cannot be fetched counts as shown.
  auto layer_hidden = [&](int16_t layer) {
    auto it = hidden_layers.find(layer);
    if (it != hidden_layers.end()) return it->second;
    const bool hidden = get_layer_record(layer) && ((g_layer_record.flags & 1) || g_layer_record.colour < 0);
    hidden_layers[layer] = hidden;
    return hidden;
  };
  auto shows = [&]() {
    // The cheap type and space tests come first; the layer lookup and the geometry test run only
    // for entities that pass them.
    if (g_current_entity.type <= 0 || g_current_entity.sheet_space != sheet) return false;
    return !layer_hidden(g_current_entity.layer) && current_entity_shows_in_box(box);
  };
  std::vector<ObjectId> candidates;
  // The aperture is measured before the perspective divide, which the index's region of a
  // display box assumes done: perspective views walk the space.
  const bool perspective = g_current_viewport && (g_current_viewport->view_mode & kViewModePerspective);
  // A false answer from the index leads to the full walk below, just as a perspective view does.
  if (!perspective && entities_under_display_box(box, sheet, SIZE_MAX, &candidates)) {
    // The spatial index names the entities whose boxes meet the aperture, in drawing order (an
    // entity without bounded extents is filed as reaching everywhere, so it is named wherever
    // the aperture lies).
    for (const ObjectId& id : candidates) {
      seek_current_entity(id);
      // The seek may not land on the entity asked for; without the id check the previous current
      // entity could be visited under the wrong id.
      if (g_current_entity_id != id || !shows()) continue;
      if (visit(id)) break;
    }
  } else {
    rewind_entity_iterator();
    while (next_entity() == 0) {
      if (!shows()) continue;
      if (visit(g_current_entity_id)) break;
    }
  }
  // Both loops leave by break, not return, so that the saved cursor state reaches this call.
  delete_entity_walker(saved);
}

double snap_distance_xy(double x1, double y1, double x2, double y2) {
  // Between (0,0) and (3,4) the measure is 3 + 4 + 1 * 4 = 11. It is not a length, so compare it
  // only with other values of this function.
  const double dx = math_fabs(x2 - x1), dy = math_fabs(y2 - y1);
  return dx + dy + kSnapDistanceWeight * math_max(dx, dy);
}

double snap_distance(const Point3& a, const Point3& b) { return snap_distance_xy(a.x, a.y, b.x, b.y); }

void record_snap_candidate(uint32_t mode, ObjectId id1, int32_t sub1, ObjectId id2, int32_t sub2, const Point3& point) {
  SnapSearchState* s = state();
  if (!s) return;
  offer_point(mode, id1, sub1, id2, sub2, point);
  // In a plan view the raised point usually falls on the same display position as the base point,
  // so the two tie and the elevation rule of offer_point picks between them.
  if (s->has_thickness) {
    Point3 raised;
    vec_add(raised, point, s->thickness_vector);
    offer_point(mode, id1, sub1, id2, sub2, raised);
  }
}

void record_deferred_snap(ObjectId id, uint32_t mode) {
  SnapSearchState* s = state();
  if (!s) return;
  // A definite point is never displaced by a deferred snap, and among deferred ones only a
  // strictly nearer entity takes over; at equal entity_distance the first stays.
  if (s->found == 2 || (s->found == 1 && !(s->deferred_distance > s->entity_distance))) return;
  s->found = 1;
  s->deferred_distance = s->entity_distance;
  ObjectSnapRecord& r = g_object_snap_record;
  // An arc is reported as a circle in snapped_type, while deferred_type keeps the real type for
  // whoever solves the end.
  const int16_t type = s->entity_type == kCoreArc ? kCoreCircle : s->entity_type;
  r.snapped_type = type;
  r.deferred_type = s->entity_type;
  r.result_word = s->starting_result | mode;
  r.snapped_entity = id;
  s->chosen = {mode, id, 0, kNullId, 0, current_handle_reference()};
  const SnapCurve& c = s->current_curve;
  if (c.kind == kSnapCurveSegment) {
    r.geometry_a = c.a;
    r.geometry_b = c.b;
  } else if (c.kind == kSnapCurveCircle || c.kind == kSnapCurveArc) {
    r.geometry_a = c.centre;
    r.geometry_b = {c.radius, c.start_angle, c.end_angle};
  }
}

int append_snap_curve(ObjectId id) {
  SnapSearchState* s = state();
  if (!s) return -1;
  // One beyond the limit is kept so that the search sees the overflow and gives up.
  if (s->curve_count > kSnapCurveLimit) return -1;
  s->curves[s->curve_count] = s->current_curve;
  s->curves[s->curve_count].id = id;
  // A curve kept from an earlier search brings its own reference.
  if (id == s->entity) s->curves[s->curve_count].reference = current_handle_reference();
  ++s->curve_count;
  return 0;
}

int snap_mode_applies(uint32_t mode, uint32_t own, uint32_t geometric) { return (mode & (own | geometric)) != 0; }
int snap_mode_any_geometric(uint32_t mode) { return snap_mode_applies(mode, 0, kOsnapGeometricBits); }

int snap_aperture_box(const Point3& display, double box[4]) {
  const ViewportRecord* vp = g_current_viewport;
  int16_t aperture = g_snap_aperture_size;
  // The clamp works on a local copy, so an out-of-range setting stays as it was. With 0.2 display
  // units per pixel and aperture 10, half is 2, and a pick at (5,5) gives a box from 3 to 7 both
  // ways.
  if (aperture < kApertureMinimum) aperture = kApertureMinimum;
  if (aperture > kApertureMaximum) aperture = kApertureMaximum;
  const double half = aperture * snap_pixel_size();
  box[0] = display.x - half;
  box[1] = display.x + half;
  box[2] = display.y - half;
  box[3] = display.y + half;
  // A window without width or height is treated as unknown, and the box is then accepted.
  if (vp && vp->view_right > vp->view_left && vp->view_upper > vp->view_lower) {
    if (box[1] < vp->view_left || box[0] > vp->view_right || box[3] < vp->view_lower || box[2] > vp->view_upper)
      return -1;
  }
  return 0;
}

namespace {

SnapEntityVisit visit_for_search() {
  // The visit type is a plain function pointer, so the lambda can capture nothing and reaches the
  // search through g_snap_state.
  return [](ObjectId id) -> int {
    SnapSearchState* s = state();
    s->entity = id;
    s->entity_type = g_current_entity.type;
    s->has_thickness = 0;
    // Curve and thickness are reset for each entity; otherwise offer_point would record the
    // geometry of the previous one with this entity's points.
    s->current_curve = SnapCurve{};
    g_object_snap_record.main_entity = id;
    g_object_snap_record.picked_entity = id;
    snap_points_of_entity(s->mode, id);
    // Reset again because intersection points offered after the walk would otherwise also be
    // raised by the last entity's thickness.
    s->has_thickness = 0;
    // Quick mode stops at the first entity that gave a point, unless curves are collected.
    if (s->found && !(s->mode & kOsnapIntersectionBits) && (s->mode & kOsnapQuick)) return 1;
    if (s->curve_count > kSnapCurveLimit) {
      print_message("%s\n", lookup_message(kGroup, kTooManyCurvesId));
      // Too many curves discard points already found too. With the curves emptied as well, no
      // pairs remain for the intersection step.
      s->found = 0;
      s->curve_count = 0;
      return 1;
    }
    return 0;
  };
}

}  // namespace

int snap_candidates(uint32_t mode, Point3* point, const Point3& last, SnapCurve* saved_curve, int second_pick) {
  SnapSearchState search;
  // The previous state is kept and put back on each way out, since search is a local and the
  // pointer must not outlive it.
  SnapSearchState* outer = g_snap_state;
  g_snap_state = &search;
  search.mode = mode;
  search.pick = *point;
  search.last = last;
  search.pick_display = to_display(*point);
  search.starting_result = g_object_snap_record.result_word;
  int result = 0;
  // A mode of 0, or quick alone (0x400), asks for no point: the pick counts as definite. This is
  // tested before suppression, so such a call answers 1 even while snapping is suppressed.
  if ((mode & kOsnapRequestBits) == 0) {
    g_object_snap_record.result_word |= kOsnapResultChosen;
    g_snap_state = outer;
    return 1;
  }
  if (g_snap_suppress_count > 0) {
    g_snap_state = outer;
    return 0;
  }
  g_snap_extend_intersections = 0;
  if (second_pick && (mode & kOsnapIntersectionBits)) {
    TR_ASSERT(saved_curve != nullptr);
    if (saved_curve && !saved_curve->id.isNull()) {
      g_snap_extend_intersections = 1;
      // append_snap_curve files whatever is in current_curve, so the saved curve is placed there
      // first. No entity is current yet, so its id matches none and it keeps the reference of the
      // first pick.
      search.current_curve = *saved_curve;
      append_snap_curve(saved_curve->id);
    }
  }
  double box[4];
  if (snap_aperture_box(search.pick_display, box) == 0) {
    SnapEntityWalk walk = g_entity_walk ? g_entity_walk : walk_space_entities_for_snap;
    walk(box, visit_for_search());
  }
  if (saved_curve && !second_pick) {
    // Only a lone curve with nothing found is worth a second pick. In all other cases the save
    // area is emptied, and snap_hook then sees a null id.
    const bool keep = (mode & kOsnapIntersectionBits) && search.found == 0 && search.curve_count == 1 &&
                      g_snap_second_pick_allowed;
    *saved_curve = keep ? search.curves[0] : SnapCurve{};
  }
  // Must run while g_snap_state still points at search, because its offers go through that state.
  if (mode & kOsnapIntersectionBits) snap_intersections(mode);
  g_snap_extend_intersections = 0;
  // A deferred snap returns 1 as well but leaves the point where it was picked; callers tell the
  // two apart by kOsnapResultChosen.
  if (search.found == 2) *point = g_object_snap_record.result_point;
  if (search.found > 0) g_snap_last_candidate = search.chosen;
  if (search.found > 0) result = 1;
  g_snap_state = outer;
  return result;
}

int object_snap(uint32_t mode, Point3* point, SnapCurve* saved_curve, int second_pick) {
  if (!point) return 0;
  // g_last_point is the point from which perpendiculars and tangents are taken.
  return snap_candidates(mode, point, g_last_point, saved_curve, second_pick);
}

uint32_t parse_snap_modes(int keyword_option) {
  g_snap_last_keyword = 0;
  g_snap_input_error = 0;
  if (g_input_buffer[0] == '\0') {
    g_snap_input_error = 1;
    return 0;
  }
  char kept[kInputBufferSize];
  // parse_words uses g_input_buffer as its work area, so the text is parsed from this copy and put
  // back afterwards together with g_input_pending. The caller finds its input intact even after a
  // failed parse.
  copy_text_bounded(kept, g_input_buffer, sizeof kept - 1);
  const int16_t pending = g_input_pending;
  uint32_t mask = parse_words(kept, keyword_option);
  // Quick only modifies other modes: alone it gives 0x400, which has no request bit, and is
  // refused, while quick with end gives 0x401 and passes. A mask of 0 stays valid as the request
  // to turn snapping off.
  if (!g_snap_input_error && mask != 0 && (mask & kOsnapRequestBits) == 0) g_snap_input_error = 1;
  if (g_snap_input_error) mask = 0;
  copy_text_bounded(g_input_buffer, kept, sizeof g_input_buffer - 1);
  g_input_pending = pending;
  return mask;
}

int32_t prompt_snap_override(int snap_allowed, int perspective, int keyword_option) {
  const uint32_t mask = parse_snap_modes(keyword_option);
  // Parsing comes before the check whether snapping is possible, so ordinary input that is no
  // keyword list gets no message. The -1 cannot be mistaken for a mask, as the keyword modes
  // together reach only 0xFFF.
  if (g_snap_input_error) return -1;
  if (snap_allowed && !perspective) {
    show_second_prompt_line(lookup_message(kGroup, kOfId));
    return static_cast<int32_t>(mask);
  }
  print_message("%s\n", lookup_message(kGroup, snap_allowed ? kPerspectiveId : kNotAllowedId));
  // Sets the error even though the words parsed, so the flag agrees with the -1 answer.
  g_snap_input_error = 1;
  return -1;
}

void snap_mode_names(uint32_t mode, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  size_t used = 0;
  for (int i = 0; i < kKeywordCount; ++i) {
    const uint32_t bit = kKeywordModes[i];
    if (bit == 0 || bit == kOsnapQuick || !(mode & bit)) continue;
    // The i-th word of the keyword list, in lower case.
    const char* name = lookup_message(kGroup, kKeywordsId);
    // Skips i blank-separated words to reach the name at the same position as the mode. For mode
    // 0x21 these are the first and the sixth word, written with one blank between them.
    for (int k = 0; k < i && *name; ++k) {
      while (*name && *name != ' ') ++name;
      while (*name == ' ') ++name;
    }
    char word[kLongestKeyword + 2];
    size_t n = 0;
    for (; name[n] && name[n] != ' ' && n < sizeof word - 1; ++n)
      word[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
    word[n] = '\0';
    const int written = std::snprintf(buffer + used, size - used, "%s%s", used ? " " : "", word);
    // Stops at the first name that does not fit. This also keeps size - used above zero for the
    // next round, as the unsigned subtraction must not wrap.
    if (written < 0 || static_cast<size_t>(written) >= size - used) break;
    used += static_cast<size_t>(written);
  }
}

void warn_edge_on_circle() {
  SnapSearchState* s = state();
  // The flag lives in the search state, so the message comes at most once per search, however many
  // edge-on circles are met.
  if (!s || s->edge_on_shown) return;
  s->edge_on_shown = 1;
  if (messages_shown()) print_message("%s\n", lookup_message(kGroup, 9));
}

void install_object_snap() {
  g_point_snap_hooks.running_mode = running_mode_hook;
  g_point_snap_hooks.parse_override = parse_override_hook;
  g_point_snap_hooks.snap = snap_hook;
  g_point_snap_hooks.mode_names = snap_mode_names;
  g_point_snap_hooks.snapped_tree = snapped_tree_hook;
  g_line_snap_hooks.allow = allow_deferred_line_snaps;
  g_line_snap_hooks.report = report_line_snap;
}

// Returns the globals of the search, keyword and hook code to their starting values, the custom
// walk included. The installed hooks are not touched here.
void reset_object_snap_state() {
  g_object_snap_record = ObjectSnapRecord{};
  g_running_snap_mode = 0;
  g_snap_aperture_size = kDefaultApertureSize;
  g_snap_suppress_count = 0;
  g_snap_best_distance = 0.0;
  g_snap_last_keyword = 0;
  g_snap_extend_intersections = 0;
  g_snap_second_pick_allowed = 0;
  g_snap_input_error = 0;
  g_snap_state = nullptr;
  g_snap_last_candidate = SnapCandidate{};
  g_entity_walk = nullptr;
  g_saved_curve = SnapCurve{};
  g_found_mode = 0;
  g_found_reference = 0;
}
TR_REGISTER_STATE_RESET(reset_object_snap_state, kResetRankProgram)

}  // namespace tracery
