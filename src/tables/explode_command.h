#pragma once
// The EXPLODE command (89): a block reference becomes the entities of its block, placed as the
// reference placed them (one uniform scale, or the reference's whole transform when its scales
// differ); a polyline becomes lines and arcs, a polygon or polyface mesh 3D faces, lines and
// points. The new entities become the previous selection set.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/disk_list.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kExplodeCommandNumber = 89;
inline constexpr int kExplodeMessageGroup = 208;

// The entities one run made; copied into the previous selection set at the end.
extern TempList g_explode_list;
// 1: a reference whose scales are not nearly uniform is exploded through its whole transform;
// 0: every reference is exploded with one uniform scale.
extern int16_t g_explode_exact_scales;

// Two scale factors closer than this, relative to the larger, are taken as equal; a product of
// the Z and X scales below the mirror tolerance makes the reference mirrored.
inline constexpr double kExplodeMirrorTolerance = 1e-10;

// How a reference with the scales and rotation is exploded: through its whole transform
// (general), or with the one scale (negative for a mirror) and the rotation.
struct ReferenceExplosion {
  bool general = false;
  double scale = 1.0;
  double rotation = 0.0;
};
ReferenceExplosion explode_reference_scale(const double scale[3], double rotation, int exact_scales);

// The two texts whose presence in a block's extended data refuses its explosion, in order
// after an application item of the first registered application and an opening control with
// a 16-bit integer of at least 16 between them.
inline constexpr const char* kUnexplodableMarkerFirst = "LOCKED_BLOCK";
inline constexpr const char* kUnexplodableMarkerSecond = "NO_EXPLODE";

// One extended-data item as the marker walk sees it: the kind (the group code less 1000: 0
// text, 1 application, 2 control, 70 a 16-bit integer), its text and its number (the
// application's table index, the control value or the integer).
struct MarkerItem {
  int kind = 0;
  std::string text;
  int value = 0;
};
// 1 when the items carry the two markers that refuse explosion.
int items_refuse_explosion(const std::vector<MarkerItem>& items);
// 1 when the current block reference's block carries the markers.
int is_unexplodable_block();

// The corners of the faces of a polygon mesh of m rows of n vertices (indices row by row),
// in the order the rows arrive, with the faces that close it in either direction.
std::vector<std::array<int, 4>> polygon_mesh_faces(int m, int n, bool closed_m, bool closed_n);

// What one face record of a polyface mesh becomes: a point (2), a line (1) or a 3D face (22)
// with its corners and its invisible-edge bits (bit i for edge i + 1). Kind 0: skipped (no
// vertex, or a vertex not yet given).
struct PolyfacePart {
  int16_t type = 0;
  Point3 corner[4]{};
  int16_t invisible = 0;
};
PolyfacePart polyface_part(const std::vector<Point3>& positions, const int16_t numbers[4]);

// Explodes one entity: 1. With the erase flag the original goes and a block's attribute
// definitions are copied too; without it the original stays and they are left out.
int explode_entity(ObjectId id, int erase);
// The entry of hatching: with a list, the parts of the entity (which stays) are appended to it;
// without one the entity is exploded and erased.
void explode_into_list(ObjectId id, TempList* list);
// Explodes the current polyline or mesh (which is erased).
int explode_polyline(ObjectId id);

int explode_command();
void install_explode_command();
void reset_explode_command_state();

}  // namespace tracery
