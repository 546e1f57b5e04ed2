/*
 * Carries a point or a displacement between two coordinate systems in two legs, source to world
 * and then world to target, so that a system needs only its own conversion to and from world.
 * Systems 2 and 3 as a pair bypass world and are computed straight from the viewport's rectangle
 * and view window. The request handler decodes the exchange items into a point and two system
 * names, calls the translation and answers in item 0. The conversions read the current viewport,
 * the current user system and the normal, user and world matrices from shared state, so these must
 * be up to date before a call.
 */
#include "appinterface/app_translation.h"

#include <algorithm>
#include <cmath>

#include "appinterface/app_values.h"
#include "appinterface/entity_cursor_stack.h"
#include "appinterface/exchange_buffer.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

PixelToDisplay g_pixel_to_display = nullptr;

// Output i is the dot product of row i with the point, plus column 3 for positions only. With the
// row (1, 0, 0, 5) the point (2, 0, 0) gives x = 7 as a position and x = 2 as a displacement. No
// fourth coordinate is divided out, so only affine matrices are carried correctly.
Point3 apply(const TransformMatrix& m, const Point3& p, bool displacement) {
  const double in[3] = {p.x, p.y, p.z};
  double out[3];
  for (int i = 0; i < 3; ++i)
    out[i] = m.m[i][0] * in[0] + m.m[i][1] * in[1] + m.m[i][2] * in[2] + (displacement ? 0.0 : m.m[i][3]);
  return Point3{out[0], out[1], out[2]};
}

// The arbitrary-axis frame of a normal: its X, Y and unit N.
bool normal_frame(const Vector3& normal, Vector3* x, Vector3* y, Vector3* n) {
  if (vec_normalize(*n, normal) != 0) return false;
  // Y is N cross X, which completes a right-handed frame and is a unit vector as long as X is one
  // and perpendicular to N. N = (0, 0, 1) with X = (1, 0, 0) gives Y = (0, 1, 0).
  arbitrary_axis(*x, *n);
  *y = Vector3{n->y * x->z - n->z * x->y, n->z * x->x - n->x * x->z, n->x * x->y - n->y * x->x};
  return true;
}

// Entity names compare by both words without being looked up, and normals compare as given, not
// normalised first. Two systems of kind Other never match, so they go on to be refused.
bool same_system(const CoordinateSystemName& a, const CoordinateSystemName& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case CoordinateSystemName::Short: return a.number == b.number;
    case CoordinateSystemName::Entity: return a.name[0] == b.name[0] && a.name[1] == b.name[1];
    case CoordinateSystemName::Vector: return vec_nearly_equal(a.normal, b.normal) != 0;
    default: return false;
  }
}

// Without the hook the tiled mode is assumed, and the sheet pair is then refused.
bool tiled_mode() { return !g_bridge_program_hooks.tiled_mode || g_bridge_program_hooks.tiled_mode() != 0; }

// The normal of the named entity: 1, or 0 with g_app_error set (erased: the error given).
int entity_system_normal(const CoordinateSystemName& s, int16_t erased_error, Vector3* normal) {
  ObjectId id;
  // Only kAppErrorNoEntity is replaced by the caller's error; a name whose check word is wrong
  // keeps the error that app_name_valid set.
  if (app_name_valid(s.name[0], s.name[1], &id) != 0) {
    if (g_app_error == kAppErrorNoEntity && erased_error) g_app_error = erased_error;
    return 0;
  }
  // app_entity_normal seeks another current entity, so the read sits between a push and a pop. The
  // pop comes before the result is tested, so that a failed read cannot leave the stack
  // unbalanced.
  if (app_push_entity_cursor(0) != 0) return 0;
  const int read = app_entity_normal(id, normal);
  app_pop_entity_cursor(0);
  if (read != 0) {
    g_app_error = erased_error ? erased_error : kAppErrorNoEntity;
    return 0;
  }
  return 1;
}

// Between the display system of a model viewport of the sheet and the sheet's own display
// system. The viewport is the current one, or the sheet's first viewport while the sheet itself
// is current. Its rectangle on the sheet (in sheet units) shows its visible window, so one
// display unit of the viewport is scale = rectangle height / view height sheet units, and the
// window's centre sits at the rectangle's centre; a displacement is only scaled. z is scaled
// too. Tiled viewports have no sheet, and a sheet without a viewport of its own has nothing to
// map: both refused with 16.
int translate_sheet_pair(Point3* point, bool two_d, bool to_sheet, bool displacement) {
  const ViewportRecord* vp = g_current_viewport;
  if (vp == &g_sheet_viewport || !vp) vp = g_viewport_list == &g_sheet_viewport ? g_sheet_viewport.next_viewport : nullptr;
  const double rectangle_height = vp ? std::fabs(vp->screen_fraction[3] - vp->screen_fraction[1]) : 0.0;
  // Written as !(x > 0) so that a NaN height is refused along with zero. A zero view height would
  // divide the scale below, and a zero rectangle height would make it 0, by which the way back
  // from the sheet divides.
  if (tiled_mode() || !vp || vp == &g_sheet_viewport || !(rectangle_height > 0.0) || !(vp->view_height > 0.0)) {
    g_app_error = kAppErrorNoSheetViewports;
    return 0;
  }
  // A rectangle 5 high showing a view 10 high gives 0.5. With sheet centre x 4 and view centre x
  // 100, display x 102 goes to 4 + 2 * 0.5 = 5, and sheet x 5 goes back to 100 + 1 / 0.5 = 102; a
  // displacement of 2 becomes 1.
  const double scale = rectangle_height / vp->view_height;
  const double sheet_centre[2] = {(vp->screen_fraction[0] + vp->screen_fraction[2]) / 2.0,
                                  (vp->screen_fraction[1] + vp->screen_fraction[3]) / 2.0};
  Point3 p = *point;
  if (two_d) p.z = 0.0;
  if (to_sheet) {
    p.x = displacement ? p.x * scale : sheet_centre[0] + (p.x - vp->view_centre[0]) * scale;
    p.y = displacement ? p.y * scale : sheet_centre[1] + (p.y - vp->view_centre[1]) * scale;
    p.z *= scale;
  } else {
    p.x = displacement ? p.x / scale : vp->view_centre[0] + (p.x - sheet_centre[0]) / scale;
    p.y = displacement ? p.y / scale : vp->view_centre[1] + (p.y - sheet_centre[1]) / scale;
    p.z /= scale;
  }
  *point = p;
  return kTranslationDone;
}

}  // namespace

// The seek leaves this entity current, so a caller that still needs the previous one must save it
// around the call.
int app_entity_normal(ObjectId id, Vector3* normal) {
  if (!app_entity_is_live(id)) return -1;
  seek_current_entity(id);
  const EntityRecord& e = g_current_entity;
  const int type = e.type < 0 ? -e.type : e.type;
  const bool world = type == kCoreLine || type == kCorePoint || type == kCoreBlockBegin || type == kCoreFace3d ||
                     type == kCoreViewport || type == kCoreOldLine || type == 25 ||
                     (type == kCorePolyline && (e.polyline_flags & (8 | 16 | 64))) ||
                     (type == kCoreVertex && e.vertex_flags >= 32);
  // Provisional: a vertex of a 2D polyline and a sequence end take their own extrusion, which
  // the polyline gives them, until the walk to the owning polyline is served here.
  *normal = world ? g_world_z_axis : e.extrusion;
  return 0;
}

// Both legs work on the copy p, which is stored only at the end, so a refusal halfway leaves the
// caller's point as it was. The sheet pair must be taken out before the two switches, since these
// know the number 2 but refuse 3.
int app_translate_point(Point3* point, bool two_d, const CoordinateSystemName& from, const CoordinateSystemName& to,
                        bool displacement) {
  // Pixels are a source only.
  if (to.kind == CoordinateSystemName::Short && to.number == 99) {
    g_app_error = kAppErrorUnknownSystem;
    return 0;
  }
  if (same_system(from, to)) return kTranslationDone;
  const bool sheet_pair = from.kind == CoordinateSystemName::Short && to.kind == CoordinateSystemName::Short &&
                          ((from.number == 2 && to.number == 3) || (from.number == 3 && to.number == 2));
  if (sheet_pair) return translate_sheet_pair(point, two_d, to.number == 3, displacement);
  Point3 p = *point;
  // Source to world.
  switch (from.kind) {
    case CoordinateSystemName::Short:
      switch (from.number) {
        case 0:
          if (two_d) p.z = 0.0;
          break;
        case 1: {
          // A 2D point lies in the elevation plane. The elevation is a z of the normal frame, so
          // it is converted to the user z that the matrices below expect.
          if (two_d) {
            Point3 elevation{0.0, 0.0, g_current_coordsys ? g_current_coordsys->elevation : 0.0}, user{};
            normal_to_user_point(elevation, user);
            p.z = displacement ? 0.0 : user.z;
          }
          p = apply(g_normal_to_world, apply(g_user_to_normal, p, displacement), displacement);
          break;
        }
        case 2:
          if (two_d) p.z = 0.0;
          if (!g_current_viewport) break;
          // A 2D display position has no depth of its own, so it is placed on the elevation plane,
          // which yields normal coordinates. A 3D point or a displacement goes straight through
          // the viewport's matrix.
          if (two_d && !displacement) {
            Point3 plane{};
            display_to_elevation_point(p.x, p.y, plane);
            p = apply(g_normal_to_world, plane, false);
          } else {
            p = apply(g_current_viewport->display_to_world, p, displacement);
          }
          break;
        case 99: {
          if (!g_pixel_to_display || !g_current_viewport) {
            g_app_error = kAppErrorUnknownSystem;
            return 0;
          }
          const ViewportRecord& vp = *g_current_viewport;
          // Pixels count from window_left and window_lower and are clamped to the window. With a
          // window from 100 to 499, x = 20.4 becomes 120 and x = 900 becomes 499.
          const int32_t x = std::clamp(static_cast<int32_t>(std::lround(p.x)) + vp.window_left, vp.window_left, vp.window_right);
          const int32_t y = std::clamp(static_cast<int32_t>(std::lround(p.y)) + vp.window_lower, vp.window_lower, vp.window_upper);
          double dx = 0.0, dy = 0.0;
          g_pixel_to_display(x, y, &dx, &dy);
          Point3 plane{};
          display_to_elevation_point(dx, dy, plane);
          p = apply(g_normal_to_world, plane, false);
          break;
        }
        default:
          g_app_error = kAppErrorUnknownSystem;
          return 0;
      }
      break;
    case CoordinateSystemName::Entity:
    case CoordinateSystemName::Vector: {
      Vector3 normal = from.normal;
      if (from.kind == CoordinateSystemName::Entity) {
        if (two_d) p.z = 0.0;
        if (!entity_system_normal(from, 0, &normal)) return 0;
      }
      Vector3 x{}, y{}, n{};
      if (!normal_frame(normal, &x, &y, &n)) {
        g_app_error = kAppErrorUnknownSystem;
        return 0;
      }
      // The coordinates weigh the frame's axes: p.x * X + p.y * Y + p.z * N. The frame has the
      // world origin, so positions and displacements need no distinction.
      p = Point3{p.x * x.x + p.y * y.x + p.z * n.x, p.x * x.y + p.y * y.y + p.z * n.y, p.x * x.z + p.y * y.z + p.z * n.z};
      break;
    }
    default:
      g_app_error = kAppErrorUnknownSystem;
      return 0;
  }
  // World to target.
  switch (to.kind) {
    case CoordinateSystemName::Short:
      switch (to.number) {
        case 0: break;
        case 1: p = apply(g_normal_to_user, apply(g_world_to_normal, p, displacement), displacement); break;
        case 2:
          if (g_current_viewport) p = apply(g_current_viewport->world_to_display, p, displacement);
          break;
        default:
          g_app_error = kAppErrorUnknownSystem;
          return 0;
      }
      break;
    case CoordinateSystemName::Entity:
    case CoordinateSystemName::Vector: {
      Vector3 normal = to.normal;
      if (to.kind == CoordinateSystemName::Entity && !entity_system_normal(to, kAppErrorTargetErased, &normal)) return 0;
      Vector3 x{}, y{}, n{};
      if (!normal_frame(normal, &x, &y, &n)) {
        g_app_error = kAppErrorUnknownSystem;
        return 0;
      }
      // The frame is orthonormal, so the inverse of the source formula is a dot product with each
      // axis. With N = (1, 0, 0), X = (0, 1, 0) and Y = (0, 0, 1), world (5, 2, 3) becomes (2, 3,
      // 5).
      p = Point3{p.x * x.x + p.y * x.y + p.z * x.z, p.x * y.x + p.y * y.y + p.z * y.z, p.x * n.x + p.y * n.y + p.z * n.z};
      break;
    }
    default:
      g_app_error = kAppErrorUnknownSystem;
      return 0;
  }
  *point = p;
  return kTranslationDone;
}

namespace {

// Does not fail: an item with another tag gives kind Other, which app_translate_point refuses as
// an unknown system.
bool read_system(int item, CoordinateSystemName* s) {
  const int v = value_offset(item);
  switch (item_tag(item)) {
    case kTagShort:
      s->kind = CoordinateSystemName::Short;
      s->number = buffer_i16(g_core_item_array, v);
      return true;
    case kTagEntityName:
      s->kind = CoordinateSystemName::Entity;
      s->name[0] = buffer_i32(g_core_item_array, v);
      s->name[1] = buffer_i32(g_core_item_array, v + 4);
      return true;
    case kTagPoint3:
      s->kind = CoordinateSystemName::Vector;
      s->normal = Vector3{buffer_f64(g_core_item_array, v), buffer_f64(g_core_item_array, v + 8),
                          buffer_f64(g_core_item_array, v + 16)};
      return true;
    default:
      s->kind = CoordinateSystemName::Other;
      return true;
  }
}

}  // namespace

int app_serve_translate_point() {
  const int16_t tag = item_tag(0);
  const int v = value_offset(0);
  if (tag != kTagPoint2 && tag != kTagPoint3) {
    set_item_tag(0, kTagNone);
    return 1;
  }
  Point3 p{buffer_f64(g_core_item_array, v), buffer_f64(g_core_item_array, v + 8),
           tag == kTagPoint3 ? buffer_f64(g_core_item_array, v + 16) : 0.0};
  // A missing item 1, or one with another tag, means a position.
  const bool displacement = item_tag(1) == kTagShort && buffer_i16(g_core_item_array, value_offset(1)) != 0;
  CoordinateSystemName from, to;
  read_system(2, &from);
  read_system(3, &to);
  // Both system names have been copied out by now, so their items can be cleared; the reply is
  // then item 0 alone.
  for (int i = 1; i < kItemCount; ++i) set_item_tag(i, kTagNone);
  // The handler returns 1 either way; a refusal shows only as an empty tag in item 0 and in
  // g_app_error.
  if (app_translate_point(&p, tag == kTagPoint2, from, to, displacement) != kTranslationDone) {
    set_item_tag(0, kTagNone);
    return 1;
  }
  set_item_tag(0, kTagPoint3);
  put_buffer_f64(g_core_item_array, v, p.x);
  put_buffer_f64(g_core_item_array, v + 8, p.y);
  put_buffer_f64(g_core_item_array, v + 16, p.z);
  return 1;
}

// The previous converter is returned so that a caller can put it back.
PixelToDisplay set_app_pixel_to_display(PixelToDisplay convert) {
  PixelToDisplay previous = g_pixel_to_display;
  g_pixel_to_display = convert;
  return previous;
}

void reset_app_translation_state() { g_pixel_to_display = nullptr; }
TR_REGISTER_STATE_RESET(reset_app_translation_state, kResetRankProgram)

}  // namespace tracery
