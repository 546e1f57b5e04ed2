#pragma once
// The coordinate-system records of model space and sheet space and the pointer to the one in
// force. Provisional: the records and their reset only; naming, saving and the coordinate-system
// command come with the coordinate-system module, which calls update_coordinate_system_matrices
// (foundation/frames.h) whenever it changes the current record.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// A user coordinate system: its origin and axes in world coordinates, the index of its named
// entry (-1 for the world system or an unnamed one) and the current elevation, which is the z
// that new points take in the normal frame.
struct CoordinateSystemRecord {
  Point3 origin;
  Vector3 x_axis;
  Vector3 y_axis;
  std::int16_t name_index;
  double elevation;
};

extern CoordinateSystemRecord g_model_coordsys;
extern CoordinateSystemRecord g_sheet_coordsys;
// Points at g_model_coordsys or g_sheet_coordsys, by the current space.
extern CoordinateSystemRecord* g_current_coordsys;

// Origin 0, world X and Y axes, name index -1, elevation 0.
void set_world_coordinate_record(CoordinateSystemRecord& record);

// Both records become the world system and the model-space one is current.
void reset_coordinate_system_state();

}  // namespace tracery
