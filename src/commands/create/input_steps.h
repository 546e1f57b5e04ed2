#pragma once
// The stepwise input of the arc and circle commands and the arc constructions. A construction
// ends with a start point P1, an end point P3 and a bulge (the tangent of a quarter of the
// included angle), from which arc_complete derives the arc's centre, radius and angles. The last
// value of a construction is read by one step: run_input_step runs the drag loop with
// read_input_step as its callback, which reads one value of the step's kind and recomputes the
// construction from it, so that the current entity (the drag preview) follows the answer.
// While a step drags, pointer motion reaches read_input_step as answers: each such value is a
// sample that redraws the preview, and the first answer that is no motion is the step's value.
#include <cstdint>

#include "foundation/input_services.h"
#include "core/drag_loop.h"
#include "foundation/vector3.h"

namespace tracery {

// Tolerances: coincident points and the three-point turn (zero), bulge, radius and chord tests
// (small), the included angle and the continuation's plane test (angle).
inline constexpr double kArcZeroTolerance = 1e-10;
inline constexpr double kArcSmallTolerance = 1e-10;
inline constexpr double kArcTurnTolerance = 1e-8;

// Step kinds.
enum InputStepKind : int16_t {
  kStepRadius = 1,               // radius (circle)
  kStepDiameterEnd = 2,          // P3 of a two-point circle
  kStepThirdPointCircle = 3,     // P3 of a three-point circle
  kStepThreePointArc = 4,        // P3 of a three-point arc
  kStepCentreStartEnd = 5,       // C, with the end kept
  kStepStartEndDirection = 6,    // P3, start direction known
  kStepEndFromCentre = 7,        // end point, start and centre known
  kStepCentreAngle = 8,          // included angle, start and centre known
  kStepDirectionStartEnd = 9,    // start direction, start and end known
  kStepRadiusStartEnd = 10,      // radius, start and end known
  kStepChordLength = 11,         // chord length, start and centre known
  kStepIncludedAngle = 12,       // included angle, start and end known
  kStepEndIncludedAngle = 13,    // P3, included angle known
  kStepCentreIncludedAngle = 14, // C, included angle known
  kStepEndRadius = 15,           // P3, radius known
  kStepDirectionRadiusAngle = 16,  // start direction, angle and radius known
  kStepDiameter = 17,            // diameter (circle), halved into the radius
};

struct ArcWork {
  Point3 start{};
  Point3 second{};
  Point3 end{};
  Point3 centre{};
  double included_angle = 0.0;
  double chord_length = 0.0;
  double quarter_angle = 0.0;
  double chord_angle = 0.0;
  Point3 saved_end{};
  Point3 saved_end_2{};
  int16_t kind = 0;
  int16_t force_next = 0;
  InputRequest step_request{};
};
extern ArcWork g_arc_work;
// Direction of the arc at its start point (radians), kept between commands.
extern double g_arc_direction;

// 1 while the value just read is a pointer motion sample of a running drag rather than a final
// answer. Null: the line reader's answer_was_motion decides.
using MotionSampleQuery = int (*)();
extern MotionSampleQuery g_motion_sample_query;
// The flat-drawing setting: points are read in 2D and new entities lie at the current elevation
// (0 off).
extern int16_t g_flat_mode;
// A point of a pick that may find an entity for a deferred tangent or perpendicular (the
// request word of the snap record says which): the result word then has kSnapResultTangent or
// kSnapResultPerpendicular, else kSnapResultDefinite with the point as pick and result point.
int read_pick_point(InputRequest* request, Point3* point);

// Step results besides the input results: the construction refused the final value.
constexpr int kStepRefused = -3;

// Runs one step of the kind with g_arc_work.step_request (its flags and keywords set by the
// caller; the kind's own flags are added): 0 a value, a keyword number, -1 empty, -4 cancelled,
// kStepRefused.
int run_input_step(int kind);
int run_input_step_with_request(const InputRequest* request, int kind);
// The drag callback of a step.
int read_input_step(DragCursor* cursor);

// Arc constructions over g_arc_work; 0, or -1 when refused. motion: the value is a motion sample.
int arc_center_from_points();
int arc_angles_from_points(int motion);
int arc_start_centre_end(int motion);
int arc_start_centre_angle(int motion);
int arc_start_end_direction(int motion);
int arc_start_end_radius(int motion);
int arc_start_centre_chord(int motion);
int arc_included_angle(int motion);
int arc_angle_radius_direction(int motion);
// Completion flags: the centre, the radius, the quarter angle is known.
constexpr int kArcCentreKnown = 1;
constexpr int kArcRadiusKnown = 2;
constexpr int kArcQuarterKnown = 4;
// Fills the current arc (or the preview of a polyline vertex) from P1, P3 and the bulge; a final
// value also records the continuation of the arc for the next line or arc.
void arc_complete(int flags, int motion);

// The included angle as read (raw, signed) normalised: 0 for (nearly) none or a full turn,
// otherwise in (-2 pi, 2 pi) with the sign of the raw angle.
double normalise_included_angle(double raw);

void reset_input_steps_state();

}  // namespace tracery
