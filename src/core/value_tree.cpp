/*
 * Builds and evaluates expression trees whose nodes hold either a point or a real. The builders
 * work bottom-up and compute a node from its operands as soon as it is made, so a finished tree
 * can be read at its root. If values lower down change later, evaluate_value_tree works them up to
 * the root again. A node owns its operands: the builders take over the trees they are given, even
 * when they refuse them, and free_value_tree on the root releases everything. A subtree may
 * therefore sit in one slot only, or it would be deleted twice.
 */
#include "core/value_tree.h"

#include <cmath>

#include "foundation/base_services.h"
#include "foundation/math_library.h"

namespace tracery {

namespace {

ValueTree* new_node(int kind) {
  ValueTree* node = new ValueTree;
  node->kind = kind;
  return node;
}

bool is_point(const ValueTree* t) { return t && value_tree_kind_is_point(t->kind); }
bool is_real(const ValueTree* t) { return t && !value_tree_kind_is_point(t->kind); }

// The coordinate i of a slot's subtree: a real supplies its value for every coordinate.
double slot_coordinate(const ValueTree* t, int i) { return is_point(t) ? point_coord(t->value, i) : t->value.x; }

void set_coordinate(Point3& p, int i, double v) { (i == 0 ? p.x : i == 1 ? p.y : p.z) = v; }

// Computes the node's value from its operands' values; false when it cannot (a divisor too small).
bool compute(ValueTree* t) {
  // The operator cases dereference a and b unchecked; value_tree_operator and
  // value_tree_ortho_pick admit only operands of the right shape. Leaves reach this point with
  // null operands, hence the tests just below.
  ValueTree* a = t->operand[0];
  ValueTree* b = t->operand[1];
  const double ra = a ? a->value.x : 0.0;
  const double rb = b ? b->value.x : 0.0;
  double r = 0.0;
  switch (t->kind) {
    case kTreePoint:
    case kTreeReal:
    case kTreeCandidates:
      return true;
    case kTreeFilter:
      // Slots are applied in order, so a later slot wins where masks overlap, and a coordinate no
      // slot selects keeps its present value. With point (1,2,3) masked for x and real 7 masked
      // for y and z, the result is (1,7,7).
      for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 3; ++i)
          if (t->operand[s] && (t->mask[s] & (kMaskX << i))) set_coordinate(t->value, i, slot_coordinate(t->operand[s], i));
      return true;
    case kTreePolar: {
      const double d = t->parameter[0], c2 = std::cos(t->parameter[2]);
      point_set(t->value, std::cos(t->parameter[1]) * c2 * d, std::sin(t->parameter[1]) * c2 * d,
                std::sin(t->parameter[2]) * d);
      return true;
    }
    case kTreeOrthoPick: {
      // Projects the first operand onto the line through the second at the given angle. Point
      // (3,4,5), reference (1,1,0) and angle 0 give a difference of (2,3,5), a dot product of 2
      // and the result (3,1,0); z comes from the reference because the direction is flat.
      const Point3 dir = {std::cos(t->parameter[0]), std::sin(t->parameter[0]), 0.0};
      Point3 rel;
      vec_sub(rel, a->value, b->value);
      vec_combine(t->value, 1.0, b->value, vec_dot(rel, dir), dir);
      return true;
    }
    case kTreeSum: vec_add(t->value, a->value, b->value); return true;
    case kTreeDifference: vec_sub(t->value, a->value, b->value); return true;
    case kTreeScaled: vec_scale(t->value, rb, a->value); return true;
    case kTreeDivided:
      if (std::fabs(rb) < kTreeDivisorTolerance) return false;
      vec_scale(t->value, 1.0 / rb, a->value);
      return true;
    case kTreeUnit: {
      const double len = vec_length(a->value);
      // A vector of zero length has no direction; the x axis stands in for it, which avoids a
      // division by zero.
      if (len == 0.0) point_set(t->value, 1.0, 0.0, 0.0);
      else vec_scale(t->value, 1.0 / len, a->value);
      return true;
    }
    case kTreeCross: vec_cross(t->value, a->value, b->value); return true;
    case kTreeRealSum: r = ra + rb; break;
    case kTreeRealDifference: r = ra - rb; break;
    case kTreeRealProduct: r = ra * rb; break;
    case kTreeRealQuotient:
      if (std::fabs(rb) < kTreeDivisorTolerance) return false;
      r = ra / rb;
      break;
    case kTreeRealPower: r = std::pow(ra, rb); break;
    case kTreeAbs: r = std::fabs(ra); break;
    case kTreeSin: r = std::sin(ra); break;
    case kTreeCos: r = std::cos(ra); break;
    case kTreeTan: r = std::tan(ra); break;
    case kTreeAsin: r = std::asin(ra); break;
    case kTreeAcos: r = std::acos(ra); break;
    case kTreeAtan: r = std::atan(ra); break;
    case kTreeDistance2d: r = std::hypot(b->value.x - a->value.x, b->value.y - a->value.y); break;
    case kTreeDistance3d: r = point_distance(a->value, b->value); break;
    // Direction from the first point to the second in the xy plane, z ignored: (1,1) to (1,3)
    // gives a quarter turn.
    case kTreeAngle: r = normalize_angle(std::atan2(b->value.y - a->value.y, b->value.x - a->value.x)); break;
    case kTreeDot: r = vec_dot(a->value, b->value); break;
    default: return false;
  }
  // Cases that break out of the switch yield a real, held in x with y and z cleared.
  point_set(t->value, r, 0.0, 0.0);
  return true;
}

// Operand shapes: 'p' a point, 'r' a real, '-' none.
const char* operand_shape(int kind) {
  switch (kind) {
    case kTreeSum: case kTreeDifference: case kTreeCross: case kTreeDistance2d: case kTreeDistance3d:
    case kTreeAngle: case kTreeDot: return "pp";
    case kTreeScaled: case kTreeDivided: return "pr";
    case kTreeUnit: return "p-";
    case kTreeAbs: case kTreeSin: case kTreeCos: case kTreeTan: case kTreeAsin: case kTreeAcos: case kTreeAtan:
      return "r-";
    case kTreeRealSum: case kTreeRealDifference: case kTreeRealProduct: case kTreeRealQuotient: case kTreeRealPower:
      return "rr";
    // Leaves, filters, polar and ortho nodes have no shape here, so value_tree_operator refuses
    // them; they have builders of their own.
    default: return nullptr;
  }
}

bool fits(char shape, const ValueTree* t) {
  if (shape == '-') return t == nullptr;
  return shape == 'p' ? is_point(t) : is_real(t);
}

}  // namespace

// Depends on the order of the kind constants: a new point kind must be numbered no higher than
// kTreeCross, and a new real kind above it.
int value_tree_kind_is_point(int kind) { return kind >= 0 && kind <= kTreeCross ? 1 : 0; }

int key_point_kind_code(uint32_t snap_mode) {
  // This bit is dropped before comparing, so 0x40000001 gives 4 just as 1 does. The tests are for
  // equality, so a combination such as 3 falls through to 8.
  const uint32_t mode = snap_mode & ~0x40000000u;
  if (mode == 1) return 4;
  if (mode == 2 || mode == 4 || mode == 8 || mode == 16) return 1;
  if (mode == 32 || mode == 64) return 64;
  if (mode == 128) return 2;
  if (mode == 0x4000 || mode == 0x8000 || mode == 0x10000 || mode == 0x20000) return 16;
  return 8;
}

ValueTree* value_tree_point(const Point3& point) {
  ValueTree* t = new_node(kTreePoint);
  t->value = point;
  return t;
}

ValueTree* value_tree_real(double value) {
  ValueTree* t = new_node(kTreeReal);
  t->value.x = value;
  return t;
}

ValueTree* value_tree_candidates(uint32_t snap_mode, int64_t reference, const Point3& point) {
  ValueTree* t = new_node(kTreeCandidates);
  t->value = point;
  t->candidate_count = 1;
  t->candidate_kind = key_point_kind_code(snap_mode);
  t->candidate_reference = reference;
  return t;
}

ValueTree* value_tree_polar(double distance, double angle, double angle2) {
  ValueTree* t = new_node(kTreePolar);
  t->parameter[0] = distance;
  t->parameter[1] = angle;
  t->parameter[2] = angle2;
  compute(t);
  return t;
}

ValueTree* value_tree_filter(uint16_t mask0, ValueTree* t0, uint16_t mask1, ValueTree* t1, uint16_t mask2,
                             ValueTree* t2) {
  ValueTree* t = new_node(kTreeFilter);
  const uint16_t masks[3] = {mask0, mask1, mask2};
  ValueTree* trees[3] = {t0, t1, t2};
  for (int s = 0; s < 3; ++s) {
    t->mask[s] = masks[s];
    t->operand[s] = trees[s];
  }
  compute(t);
  return t;
}

ValueTree* value_tree_ortho_pick(ValueTree* point, ValueTree* reference, double angle) {
  if (!is_point(point) || !is_point(reference)) {
    TR_ASSERT(is_point(point) && is_point(reference));
    free_value_tree(point);
    free_value_tree(reference);
    return nullptr;
  }
  ValueTree* t = new_node(kTreeOrthoPick);
  t->operand[0] = point;
  t->operand[1] = reference;
  t->parameter[0] = angle;
  compute(t);
  return t;
}

ValueTree* value_tree_operator(int kind, ValueTree* a, ValueTree* b) {
  const char* shape = operand_shape(kind);
  const bool good = shape && fits(shape[0], a) && fits(shape[1], b);
  if (!good) {
    TR_ASSERT(good);
    free_value_tree(a);
    free_value_tree(b);
    return nullptr;
  }
  ValueTree* t = new_node(kind);
  t->operand[0] = a;
  t->operand[1] = b;
  // A divisor that is too small fails here; freeing the new node also frees a and b, and the
  // caller gets null.
  if (!compute(t)) return free_value_tree(t);
  return t;
}

void evaluate_value_tree(ValueTree* tree) {
  if (!tree) return;
  // Operands come first, since compute reads their stored values. Its result is not used here: a
  // quotient whose divisor has become too small keeps its earlier value.
  for (ValueTree* child : tree->operand) evaluate_value_tree(child);
  compute(tree);
}

ValueTree* copy_value_tree(const ValueTree* tree) {
  if (!tree) return nullptr;
  ValueTree* t = new ValueTree(*tree);
  // The copied node still points at the source's operands; looping by reference replaces each
  // pointer with a deep copy, so the two trees can be freed independently.
  for (ValueTree*& child : t->operand) child = copy_value_tree(child);
  return t;
}

// Always returns null, so a caller can free and clear, or free and return, in one statement.
ValueTree* free_value_tree(ValueTree* tree) {
  if (!tree) return nullptr;
  for (ValueTree* child : tree->operand) free_value_tree(child);
  delete tree;
  return nullptr;
}

}  // namespace tracery
