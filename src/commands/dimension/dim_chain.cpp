// Baseline and continued dimensions: each new dimension starts from the previous one made (or a
// dimension the drafter picks): a baseline dimension shares the base's first extension line with
// its line moved out by the baseline spacing, a continued one starts at the previous second
// extension line on the same dimension line.
#include <cmath>
#include <cstring>
#include <string>

#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_text.h"
#include "annotation/dimension_work.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_index_cache.h"
#include "commands/dimension/dim_commands.h"
#include "commands/dimension/dim_steps.h"
#include "core/typed_input.h"
#include "drawing/header_globals.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "model/objects/object_module.h"
#include "api/facade.h"

namespace tracery {

namespace {

constexpr int kGroup = 116;
constexpr int kContinuePickId = 1, kBaselinePickId = 2, kNotDimensionId = 3, kNotChainableId = 4, kNextOriginId = 5,
              kZeroLengthId = 22;
// The angular and ordinate steps borrow prompts from other message groups; 113 is the group of the
// angular dimension command, and message 5 is its refusal of coinciding ends.
constexpr int kAngularGroup = 113, kNextAngleEndId = 15, kSameEndsId = 5;
constexpr int kOrdinateGroup = 117, kNextFeatureId = 6;
// What a step tells chain_dimensions: stop ends the command, pick base asks for another dimension,
// made accepts the new one as the next base, and again repeats the prompt from the last good base.
constexpr int kStepStop = 1, kStepPickBase = 2, kStepMade = 3, kStepAgain = 4;
constexpr int16_t kDimensionRecordFlags = 0x0f;

// The chain base holds world points, while prompts and the geometry here use the normal frame, so
// each point is converted before it is measured or compared.
Point3 to_normal(const Point3& world) {
  Point3 p{};
  world_to_normal_point(world, p);
  return p;
}

double distance_xy(const Point3& a, const Point3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Forgets the previous dimension when the one made last has been erased since.
void forget_erased_base() {
  static const uint8_t kNone[8] = {};
  if (g_dimension_chain.previous_type < 0 || std::memcmp(g_dimension_chain.last_handle, kNone, 8) == 0) return;
  ObjectId id;
  // A handle without an object, an object that cannot be opened and an erased one all end the same
  // way: type -1, which makes chain_dimensions ask for a base.
  if (!id_from_handle(g_dimension_chain.last_handle, &id)) {
    g_dimension_chain.previous_type = -1;
    return;
  }
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 1) != StatusOk) {
    g_dimension_chain.previous_type = -1;
    return;
  }
  if (object->isErased()) g_dimension_chain.previous_type = -1;
  object->close();
}

// The base from a picked dimension: 1 taken, 0 nothing picked.
int pick_base(int mode) {
  for (;;) {
    Point3 pick{};
    if (pick_dimension_object(lookup_message(kGroup, mode ? kContinuePickId : kBaselinePickId), &pick) != 3) return 0;
    const EntityRecord& e = g_current_entity;
    if (e.type != kCoreDimension) {
      print_message("%s", lookup_message(kGroup, kNotDimensionId));
      continue;
    }
    const int type = e.dimension_type & kDimensionTypeMask;
    const Vector3& n = e.extrusion;
    // The extrusion must match the default direction in each component, because the chained
    // dimension is worked out in the current normal frame.
    const bool flat = std::fabs(n.x - g_default_extrusion.x) < 1e-12 && std::fabs(n.y - g_default_extrusion.y) < 1e-12 &&
                      std::fabs(n.z - g_default_extrusion.z) < 1e-12;
    // Linear (0), aligned (1), both angular kinds (2 and 5) and ordinate (6) dimensions can be
    // chained. Diameter and radius dimensions have no second origin to go on from.
    if (!flat || !(type == 0 || type == 1 || type == 2 || type == 5 || type == 6)) {
      print_message("%s", lookup_message(kGroup, kNotChainableId));
      continue;
    }
    DimensionChainBase& base = g_dimension_chain;
    base.previous_type = static_cast<int16_t>(type);
    base.type_word = static_cast<int16_t>(e.dimension_type & (kDimensionRecordFlags | kDimensionMeasuresXFlag));
    // The record keeps the dimension line or arc point first, the base keeps it last: definition
    // points 1, 2, 3 and 0 become base points 0, 1, 2 and 3.
    constexpr int kSlot[4] = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i) base.points[i] = e.def_points[kSlot[i]];
    base.rotation = e.annotation_angle;
    base.direction = e.annotation_value3;
    std::memcpy(base.last_handle, e.handle, sizeof base.last_handle);
    if (type == 2) {
      // A two-line angle goes on as the angle at the lines' crossing between their far ends.
      const Point3 p1 = to_normal(base.points[0]), p2 = to_normal(base.points[1]);
      const Point3 p3 = to_normal(base.points[2]), p4 = to_normal(base.points[3]);
      Point3 v{};
      // Lines without a crossing give no vertex, so another pick is asked. The base is partly
      // filled by now; the next accepted pick overwrites it, and if none follows chain_dimensions
      // puts the last good base back.
      if (!line_intersection(p1, p2, p3, p4, &v)) continue;
      const Point3 a = distance_xy(p2, v) > distance_xy(p1, v) ? p2 : p1;
      const Point3 b = distance_xy(p4, v) > distance_xy(p3, v) ? p4 : p3;
      const Point3 arc{e.annotation_point2.x, e.annotation_point2.y, e.elevation};
      // The points are rewritten in the order of a vertex angle (ends, vertex, arc), which is what
      // chain_angular reads. They were copied to the normal frame above, so overwriting them here
      // loses nothing.
      normal_to_world_point(b, base.points[0]);
      normal_to_world_point(a, base.points[1]);
      normal_to_world_point(v, base.points[2]);
      normal_to_world_point(arc, base.points[3]);
      base.previous_type = 5;
    }
    if (type == 0 || type == 1 || base.previous_type == 5) {
      // The end nearer the pick is the first for a baseline, the second for a continued one.
      const bool first_nearer = distance_xy(to_normal(base.points[0]), pick) <= distance_xy(to_normal(base.points[1]), pick);
      // With the pick 3 from the first end and 8 from the second, a baseline keeps the order and
      // shares the first end, while a continued dimension swaps them and starts from the near end,
      // now second. Equal distances count as nearer the first.
      if (first_nearer == (mode == 1)) std::swap(base.points[0], base.points[1]);
    }
    return 1;
  }
}

int chain_linear(int mode) {
  const DimensionChainBase& base = g_dimension_chain;
  Point3 second{};
  const int rc = get_dimension_point(lookup_message(kGroup, kNextOriginId), &second, kInput3dPoint);
  if (rc == kInputEmpty) {
    // An empty answer drops the current base so that the drafter can pick another one.
    g_dimension_chain.previous_type = -1;
    return kStepPickBase;
  }
  if (rc != kInputValue) return kStepStop;
  // The work record is shared by the linear commands, so it is cleared first to keep values of an
  // earlier dimension out of this one.
  g_linear_work = LinearWork{};
  LinearWork& w = g_linear_work;
  w.fixed = 1;
  w.aligned = (base.type_word & kDimensionTypeMask) == 1;
  // A continued dimension starts at the previous second origin, a baseline one at the shared first
  // origin.
  w.first = to_normal(mode ? base.points[1] : base.points[0]);
  w.second = second;
  w.line_point = to_normal(base.points[3]);
  w.angle = w.aligned ? 0.0 : base.rotation;
  // A baseline's line moves out by the scaled spacing: a spacing of 3.75 at scale 2 gives 7.5. A
  // continued dimension stays on the same line, so its offset is 0.
  const double offset = mode ? 0.0 : dimension_setting_real("BASELINE_SPACING") * dimension_scale_factor();
  const int made = make_linear_dimension(offset, mode);
  if (made == 4) {
    print_message("%s", lookup_message(kGroup, kZeroLengthId));
    return kStepAgain;
  }
  // A cancelled text prompt still counts as made: the chain goes on from the previous base.
  return kStepMade;
}

int chain_angular(int mode) {
  const DimensionChainBase& base = g_dimension_chain;
  Point3 first = to_normal(base.points[0]), second = to_normal(base.points[1]);
  const Point3 vertex = to_normal(base.points[2]), arc = to_normal(base.points[3]);
  g_last_point = vertex;
  Point3 next{};
  const int rc = get_dimension_point(lookup_message(kAngularGroup, kNextAngleEndId), &next,
                                     kInput3dPoint | kInputBasePointShown);
  if (rc == kInputEmpty) {
    g_dimension_chain.previous_type = -1;
    return kStepPickBase;
  }
  if (rc != kInputValue) return kStepStop;
  // A continued angle begins where the last one ended; a baseline angle keeps its first end.
  if (mode == 1) first = second;
  second = next;
  if (points_coincide_2d(first, second)) {
    print_message("%s", lookup_message(kAngularGroup, kSameEndsId));
    return kStepAgain;
  }
  double radius = distance_xy(arc, vertex);
  // Each baseline arc lies one scaled spacing outside the one before: an arc at radius 10 with a
  // spacing of 3.75 at scale 1 is followed by one at 13.75.
  if (mode == 0) radius += dimension_setting_real("BASELINE_SPACING") * dimension_scale_factor();
  // The arc point is set on the ray from the vertex through the middle of the two ends, which runs
  // inside the smaller angle between them. With the vertex at (0,0), ends (10,0) and (0,10) and
  // radius 10, the middle (5,5) lies at 45 degrees and the arc point is about (7.07, 7.07).
  const Point3 middle{(first.x + second.x) / 2.0, (first.y + second.y) / 2.0, vertex.z};
  const double towards = std::atan2(middle.y - vertex.y, middle.x - vertex.x);
  const Point3 arc_point{vertex.x + radius * std::cos(towards), vertex.y + radius * std::sin(towards), vertex.z};
  DimensionDraft draft;
  draft.type_word = 5;
  draft.direction = -coordinate_system_x_angle();
  draft.rotation = -draft.direction;
  normal_to_world_point(first, draft.points[0]);
  normal_to_world_point(second, draft.points[1]);
  normal_to_world_point(vertex, draft.points[2]);
  normal_to_world_point(arc_point, draft.points[3]);
  draft.text_point = draft.points[3];
  // Copied before finishing, because that can replace the chain base, and the first end is needed
  // again afterwards.
  const DimensionChainBase kept = g_dimension_chain;
  if (!finish_dimension(draft)) return kStepStop;
  // A baseline goes on from the same first end.
  if (mode == 0) {
    g_dimension_chain.points[0] = kept.points[0];
  }
  return kStepMade;
}

int chain_ordinate() {
  Point3 feature{};
  const int rc = get_dimension_point(lookup_message(kOrdinateGroup, kNextFeatureId), &feature, kInput3dPoint);
  if (rc == kInputEmpty) {
    g_dimension_chain.previous_type = -1;
    return kStepPickBase;
  }
  if (rc != kInputValue) return kStepStop;
  const int made = make_chained_ordinate_dimension(feature);
  // A positive result is a dimension made, a negative one asks for the point again, and zero ends
  // the command.
  return made > 0 ? kStepMade : made < 0 ? kStepAgain : kStepStop;
}

// Runs the steps in a loop around the shared chain base. The local copy, good, is the base to fall
// back on: it is replaced after a successful pick or a finished dimension and put back whenever a
// step stops or must be repeated.
void chain_dimensions(int mode) {
  const DimensionChainBase start = g_dimension_chain;
  DimensionChainBase good = start;
  // The undo record comes before the first change to the chain base, which the next line may
  // already make.
  record_dimension_undo();
  if (dimension_associative()) forget_erased_base();
  for (;;) {
    if (g_dimension_chain.previous_type < 0) {
      if (!pick_base(mode)) {
        // With nothing picked, the base goes back to the last good one, even if it was just
        // dropped by an empty answer.
        g_dimension_chain = good;
        return;
      }
      good = g_dimension_chain;
    }
    const int type = g_dimension_chain.previous_type;
    int step = kStepPickBase;
    if (type == 0 || type == 1) {
      // A continued step draws no first extension line and moves its text freely.
      const int suppress = dimension_setting_number("SUPPRESS_EXTENSION1");
      const int movement = dimension_setting_number("TEXT_MOVEMENT");
      if (mode == 1) {
        set_dimension_setting_number("SUPPRESS_EXTENSION1", 1);
        set_dimension_setting_number("TEXT_MOVEMENT", 4);
      }
      step = chain_linear(mode);
      // Put back before the result is looked at, so that the settings changed for a continued step
      // return to the drafter's values however the step ended.
      set_dimension_setting_number("SUPPRESS_EXTENSION1", suppress);
      set_dimension_setting_number("TEXT_MOVEMENT", movement);
    } else if (type == 2 || type == 5) {
      step = chain_angular(mode);
    } else if (type == 6) {
      step = chain_ordinate();
    }
    if (step == kStepMade) {
      // Only outside the dimensioning mode and with associative dimensions does the command go on
      // to the next one; otherwise it ends after a single dimension.
      if (g_outside_dimension_mode && dimension_associative()) {
        if (mode == 0 && (type == 0 || type == 1)) {
          // The next baseline dimension shares the same first origin.
          g_dimension_chain.points[0] = good.points[0];
        }
        good = g_dimension_chain;
        continue;
      }
      return;
    }
    if (step == kStepStop) {
      g_dimension_chain = good;
      return;
    }
    if (step == kStepAgain) {
      g_dimension_chain = good;
      continue;
    }
    // Reached when a step asks for another base or when the type has no step of its own; the next
    // turn then starts with a pick.
    g_dimension_chain.previous_type = -1;
  }
}

}  // namespace

// The mode is 0 for baseline and 1 for continued dimensions throughout the functions above.
void baseline_dimension_command() { chain_dimensions(0); }
void continued_dimension_command() { chain_dimensions(1); }

}  // namespace tracery
