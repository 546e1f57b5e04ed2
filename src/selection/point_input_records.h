#pragma once
// The record that point input, object snap and the commands share for one pick: what a command
// lets the next pick find (the request word), what the pick found (the result word, the kind of
// entity and its geometry in the normal frame) and which entity it was. Also the snap mode mask
// and the running snap mode.
//
// Object snap fills the record from inside get_point: a tangent or perpendicular snap of an
// entity is filed as a deferred pick there (the circle's tangent picks run with the tangent mode
// in force). A command that allows deferred picks also asks g_deferred_pick_hook after a point
// that no snap filed; the program installs none (a test installs one to file entities found at
// plain points with record_deferred_pick). The coordinate-system fields of point input (last point, elevation, the
// continuation of the last line or arc) stay where the command core keeps them (g_last_point,
// the coordinate-system record's elevation, g_line_continuation).
#include <cstdint>

#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

// Snap mode bits: each asks for one kind of point and reports the kind chosen.
constexpr uint32_t kSnapEndPoint = 0x1;
constexpr uint32_t kSnapMidpoint = 0x2;
constexpr uint32_t kSnapCentre = 0x4;
constexpr uint32_t kSnapNode = 0x8;
constexpr uint32_t kSnapQuadrant = 0x10;
constexpr uint32_t kSnapIntersection = 0x20;
constexpr uint32_t kSnapInsertion = 0x40;
constexpr uint32_t kSnapPerpendicular = 0x80;
constexpr uint32_t kSnapTangent = 0x100;
constexpr uint32_t kSnapNearest = 0x200;
constexpr uint32_t kSnapQuick = 0x400;
constexpr uint32_t kSnapApparentIntersection = 0x800;
constexpr uint32_t kSnapResolveNow = 0x10000;
// The bits of a mode mask that ask for a point.
constexpr uint32_t kSnapRequestBits = 0xFFE6FBFF;
// 1 when the mask asks for at least one kind of point.
int snap_mode_asks_points(uint32_t mask);

// Request word bits (set by a command before it asks for a point).
constexpr uint32_t kSnapAllowDeferredPerpendicular = 0x80;
constexpr uint32_t kSnapAllowDeferredTangent = 0x100;
constexpr uint32_t kSnapLineMayBeTangent = 0x20000;
constexpr uint32_t kSnapNoArcPerpendicular = 0x40000;
// Result word bits.
constexpr uint32_t kSnapResultPerpendicular = 0x80;
constexpr uint32_t kSnapResultTangent = 0x100;
constexpr uint32_t kSnapResultDefinite = 0x10000;

struct ObjectSnapRecord {
  uint32_t request_word = 0;
  uint32_t result_word = 0;
  Point3 pick_point{};    // where the user pointed (normal frame)
  Point3 result_point{};  // the chosen point (normal frame)
  uint8_t input_values[16] = {};  // the coordinate parser's, not the snap's
  int16_t deferred_type = 0;      // entity type of a deferred snap
  int16_t snapped_type = 0;       // entity type of the chosen point's entity (an arc reports 3)
  Point3 geometry_a{};  // line: start; circle or arc: centre (normal frame)
  Point3 geometry_b{};  // line: end; circle or arc: radius, start angle, end angle
  ObjectId main_entity;
  ObjectId snapped_entity;
  ObjectId picked_entity;
  int32_t nested_path = 0;
};
extern ObjectSnapRecord g_object_snap_record;
// The running snap mode; a typed override replaces it for one input.
extern uint16_t g_running_snap_mode;

// After a point was read while the request word allows deferred picks: files the entity at the
// point (normal frame) when there is one, and returns 1; 0 when nothing was found. Null: none.
using DeferredPickHook = int (*)(const Point3& point, uint32_t request_word);
extern DeferredPickHook g_deferred_pick_hook;

// Files a deferred pick (kind kSnapResultTangent or kSnapResultPerpendicular) of the entity at
// the pick point into g_object_snap_record: its type, ids and geometry in the normal frame. The
// entity becomes the current entity on the way (a command begins its own entity again). 0; -1
// when the entity is no line, circle or arc (nothing filed).
int record_deferred_pick(ObjectId entity, const Point3& pick, uint32_t kind);
// Files the geometry directly (as record_deferred_pick does after reading the entity): a line
// from a to b, or a circle or arc (type 3 or 8) of centre a with b = (radius, start, end).
void record_deferred_geometry(int16_t type, ObjectId entity, const Point3& a, const Point3& b, const Point3& pick,
                              uint32_t kind);

void reset_point_input_records_state();

}  // namespace tracery
