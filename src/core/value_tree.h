#pragma once
// Value trees: how an input point or real was obtained. Point entry builds them for every
// accepted point (a typed constant, a polar entry, coordinate filters that take some coordinates
// from one answer and the rest from another, a pick with the key points under it, the sum with
// the last point for relative entries); distance and angle input combine them, and the
// application interface evaluates them again. A tree owns its children; free_value_tree frees
// them all.
#include <cstdint>

#include "foundation/input_services.h"
#include "foundation/vector3.h"

namespace tracery {

enum ValueTreeKind : int32_t {
  kTreePoint = 0,          // constant point
  kTreeFilter = 1,         // three {mask, subtree} slots
  kTreePolar = 2,          // distance, angle in the plane, angle from the plane
  kTreeCandidates = 3,     // picked point with key-point candidates
  kTreeOrthoPick = 4,      // projection of a point onto the ray from a reference at an angle
  kTreeSum = 5,
  kTreeDifference = 6,
  kTreeScaled = 7,
  kTreeDivided = 8,
  kTreeUnit = 9,
  kTreeCross = 10,
  kTreeReal = 11,
  kTreeRealSum = 12,
  kTreeRealDifference = 13,
  kTreeRealProduct = 14,
  kTreeRealQuotient = 15,
  kTreeRealPower = 16,
  kTreeAbs = 17,
  kTreeSin = 18,
  kTreeCos = 19,
  kTreeTan = 20,
  kTreeAsin = 21,
  kTreeAcos = 22,
  kTreeAtan = 23,
  kTreeDistance2d = 24,
  kTreeDistance3d = 25,
  kTreeAngle = 26,
  kTreeDot = 27,
};
constexpr int kTreeKindCount = 28;

// Coordinate masks of a filter slot.
constexpr uint16_t kMaskX = 0x10, kMaskY = 0x20, kMaskZ = 0x40;

struct ValueTree {
  int32_t kind = kTreePoint;
  Point3 value{};            // the result; a real result is value.x
  ValueTree* operand[3] = {nullptr, nullptr, nullptr};
  uint16_t mask[3] = {0, 0, 0};   // filter: the coordinates each slot supplies
  double parameter[3] = {0.0, 0.0, 0.0};  // polar: distance, angle, angle2; ortho: angle
  int32_t candidate_count = 0;     // kind 3
  int32_t candidate_kind = 0;      // kind 3: kind code of the key point
  int64_t candidate_reference = 0; // kind 3: key-point reference
};

// Divisors whose magnitude lies below this give no node.
constexpr double kTreeDivisorTolerance = 1e-12;

// 1 when the kind gives a point, 0 for a real.
int value_tree_kind_is_point(int kind);

ValueTree* value_tree_point(const Point3& point);
ValueTree* value_tree_real(double value);
// A picked point with its key-point candidate: the snap mode that found it is turned into the
// candidate's kind code.
ValueTree* value_tree_candidates(uint32_t snap_mode, int64_t reference, const Point3& point);
// Polar: the point at distance along angle (in the plane) and angle2 (from it).
ValueTree* value_tree_polar(double distance, double angle, double angle2);
// Each slot takes the coordinates of its mask from its subtree (the trees are taken over; a
// null slot supplies nothing). The value is built from the slots' values.
ValueTree* value_tree_filter(uint16_t mask0, ValueTree* t0, uint16_t mask1, ValueTree* t1, uint16_t mask2,
                             ValueTree* t2);
// The projection of point onto the ray from reference at angle.
ValueTree* value_tree_ortho_pick(ValueTree* point, ValueTree* reference, double angle);
// A binary (or unary with b null) operator of the kind; operands are taken over. Null, with the
// operands freed, when an operand has the wrong result type or a divisor is too small.
ValueTree* value_tree_operator(int kind, ValueTree* a, ValueTree* b);

// Evaluates the tree again from its leaves (the stored value of every node is refreshed).
void evaluate_value_tree(ValueTree* tree);
ValueTree* copy_value_tree(const ValueTree* tree);
// Frees the tree and its children; returns null.
ValueTree* free_value_tree(ValueTree* tree);

// The kind code of a key point found by the snap mode bit.
int key_point_kind_code(uint32_t snap_mode);

}  // namespace tracery
