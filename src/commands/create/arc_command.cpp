/*
 * Asks for the points and values of an arc one question at a time and appends the arc once the
 * last answer is a value. Plain points go through point_answer into g_arc_work, while the closing
 * question goes through step, which finds the earlier answers in that shared record. Both return
 * kInputValue, a small keyword number or another code, and the branches choose the next question
 * from it. The elevation of the current coordinate system may follow the first point while the
 * command runs, and is put back at the end.
 */
#include "commands/create/arc_command.h"

#include <cmath>

#include "commands/create/input_steps.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr int kGroup = 10;
// Each keyword list belongs to the prompt listed just before it. The branches test the answers as
// 1, 2 and 3, so a change to a list has to be matched there.
constexpr int kStartId = 1, kStartKeywordsId = 2, kSecondId = 3, kSecondKeywordsId = 4, kThreePointEndId = 5,
              kCentreFirstId = 6, kStartAfterCentreId = 7, kCentreId = 8, kEndId = 9, kCentreOrId = 10,
              kCentreOrKeywordsId = 11, kNotInPlaneId = 12, kNothingToContinueId = 13, kContinueEndId = 14,
              kEndOrId = 15, kEndOrKeywordsId = 16, kAngleAfterCentreId = 17, kDirectionId = 18,
              kRadiusId = 19, kChordId = 20, kIncludedAngleId = 21;

double& elevation_ref() {
  static double none = 0.0;
  return g_current_coordsys ? g_current_coordsys->elevation : none;
}

// Restores the elevation on every return path of arc_command, including the early ones.
struct ElevationKeeper {
  double elevation = elevation_ref();
  ~ElevationKeeper() { elevation_ref() = elevation; }
};

const char* text(int id) { return lookup_message(kGroup, id); }

int point_answer(uint32_t flags, const char* keywords, Point3* p) {
  InputRequest r{};
  r.flags = flags | (keywords ? kInputKeywords : 0u);
  r.keywords = keywords;
  return get_point(&r, p);
}

// One step with the flags (and keywords) of its question.
int step(int prompt, uint32_t flags, const char* keywords, int kind) {
  show_prompt(text(prompt));
  InputRequest r{};
  r.flags = flags | (keywords ? kInputKeywords : 0u);
  r.keywords = keywords;
  return run_input_step_with_request(&r, kind);
}

void commit_arc() {
  // Taken here because the keeper puts the old elevation back only after the arc is committed.
  g_entity_elevation = elevation_ref();
  commit_new_entity();
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

// Start and centre are known: the end point, the included angle or the chord length.
void start_and_centre() {
  ArcWork& w = g_arc_work;
  g_last_point = {w.centre.x, w.centre.y, elevation_ref()};
  const int rc = step(kEndOrId, 0, text(kEndOrKeywordsId), kStepEndFromCentre);
  if (rc == kInputValue) {
    commit_arc();
  } else if (rc == 1) {
    g_last_point = {w.centre.x, w.centre.y, elevation_ref()};
    if (step(kAngleAfterCentreId, kInputFromLastPoint, nullptr, kStepCentreAngle) == kInputValue) commit_arc();
  } else if (rc == 2) {
    // The chord length is asked from the start point, whereas the angle above is asked from the
    // centre.
    g_last_point = w.start;
    if (step(kChordId, kInputFromLastPoint, nullptr, kStepChordLength) == kInputValue) commit_arc();
  }
}

void continue_last() {
  ArcWork& w = g_arc_work;
  const LineContinuation& c = g_line_continuation;
  if (c.type == 0) {
    report_input_error(text(kNothingToContinueId));
    return;
  }
  w.start = c.point;
  if (!g_flat_mode) elevation_ref() = c.point.z;
  else w.start.z = elevation_ref();
  Point3 tip{}, origin{};
  const Point3 zero{0.0, 0.0, 0.0};
  // The direction and the zero vector are both mapped as points and subtracted, so a shift of the
  // origin drops out: if zero maps to (5,0,0) and the direction to (5,1,0), d is (0,1,0) and the
  // angle a quarter turn.
  world_to_normal_point(c.direction, tip);
  world_to_normal_point(zero, origin);
  const Vector3 d{tip.x - origin.x, tip.y - origin.y, tip.z - origin.z};
  // A tangent that leaves the current plane cannot start an arc lying in it.
  if (std::fabs(d.z) >= kArcTurnTolerance) {
    report_input_error(text(kNotInPlaneId));
    return;
  }
  g_arc_direction = std::atan2(d.y, d.x);
  g_last_point = w.start;
  if (step(kContinueEndId, 0, nullptr, kStepStartEndDirection) == kInputValue) commit_arc();
}

}  // namespace

void arc_command() {
  ElevationKeeper keeper;
  ArcWork& w = g_arc_work;
  begin_entity(kCoreArc);
  show_prompt(text(kStartId));
  const int first =
      point_answer(kInputEmptyAllowed | (g_flat_mode ? 0u : kInput3dPoint), text(kStartKeywordsId), &w.start);
  if (first == kInputValue) {
    // In flat mode the point takes the current elevation; otherwise the elevation takes the
    // point's z.
    if (g_flat_mode) w.start.z = elevation_ref();
    else elevation_ref() = w.start.z;
  } else if (first == kInputEmpty) {
    continue_last();
    return;
  } else if (first == 1) {
    show_prompt(text(kCentreFirstId));
    if (point_answer(g_flat_mode ? 0u : kInput3dPoint, nullptr, &w.centre) != kInputValue) return;
    if (!g_flat_mode) elevation_ref() = w.centre.z;
    show_prompt(text(kStartAfterCentreId));
    if (point_answer(0, nullptr, &w.start) != kInputValue) return;
    start_and_centre();
    return;
  } else {
    return;
  }
  show_prompt(text(kSecondId));
  const int second = point_answer(0, text(kSecondKeywordsId), &w.second);
  if (second == kInputValue) {
    if (step(kThreePointEndId, 0, nullptr, kStepThreePointArc) == kInputValue) commit_arc();
  } else if (second == 1) {
    show_prompt(text(kCentreId));
    if (point_answer(0, nullptr, &w.centre) != kInputValue) return;
    start_and_centre();
  } else if (second == 2) {
    show_prompt(text(kEndId));
    if (point_answer(0, nullptr, &w.end) != kInputValue) return;
    w.saved_end = w.saved_end_2 = w.end;
    const int rc = step(kCentreOrId, 0, text(kCentreOrKeywordsId), kStepCentreStartEnd);
    // The step works on the same record, so the end point the user gave is put back before the arc
    // is committed or another question relies on it.
    w.end = w.saved_end_2;
    if (rc == kInputValue) {
      commit_arc();
    } else if (rc == 1) {
      g_last_point = w.start;
      if (step(kIncludedAngleId, kInputFromLastPoint, nullptr, kStepIncludedAngle) == kInputValue) commit_arc();
    } else if (rc == 2) {
      g_last_point = w.start;
      if (step(kDirectionId, kInputFromLastPoint, nullptr, kStepDirectionStartEnd) == kInputValue) commit_arc();
      g_last_point = w.end;
    } else if (rc == 3) {
      if (step(kRadiusId, kInputFromLastPoint, nullptr, kStepRadiusStartEnd) == kInputValue) commit_arc();
    }
  }
}

}  // namespace tracery
