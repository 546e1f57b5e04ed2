#pragma once
// LIST prints what the selected entities are, LISTALL every entity of the drawing (model space,
// then sheet space): per entity its type, layer, space, colour and linetype unless both are by
// layer, handle, its own points and sizes in the user's units and coordinate system, and what
// follows from them (lengths, angles, areas; a polyline's area and perimeter at its end).
//
// Provisional: points are taken as world points (entities with a non-default extrusion are
// listed in the world frame), and the type lines of dimensions, block references, shapes and
// attributes wait for those entity classes.
#include "foundation/entity_record.h"
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kListCommandNumber = 1;
inline constexpr int kListAllCommandNumber = 19;

int list_command();
int list_all_entities_command();
// False for the sheet view's own viewport entity, which LISTALL leaves out.
bool listed_by_list_all(const EntityRecord& entity);
// Prints the current entity (g_current_entity).
void list_entity();

// The running area and perimeter of the polyline being listed.
struct PolylineMeasure {
  double area = 0.0;
  double perimeter = 0.0;
};
// Adds the segment from one vertex to the next: half the cross product to the area, the chord
// (or, with a bulge, the arc and the circular segment's signed area) to the perimeter.
void accumulate_polyline_segment(PolylineMeasure* measure, const Point3& from, const Point3& to, double bulge);

void install_list_commands();
void reset_list_commands_state();

}  // namespace tracery
