#pragma once
// The coordinate-system records of model space and sheet space, the pointer to the one in
// force, and each space's ring of the systems made current before (the coordinate-system command
// of selection/coordinate_system_command.h keeps them; it calls update_coordinate_system_matrices
// of foundation/frames.h through apply_coordinate_system whenever it changes the current record).
//
// The last point entered stays in g_last_point of the typed input (core/typed_input.h), which the
// coordinate-system command carries into each new system.
#include <cstdint>

#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

// The placement of the last text made in a coordinate system, from which the next text
// continues one line below: where it stands and how it is sized, turned and justified.
struct TextTemplate {
  Point3 text_point{};   // normal frame of the extrusion
  Point3 align_point{};
  Vector3 extrusion{0.0, 0.0, 1.0};
  double elevation = 0.0;
  double height = 0.0;
  double rotation = 0.0;
  double width_factor = 1.0;
  double oblique = 0.0;
  std::int16_t style = 0;
  std::int16_t horizontal = 0;
  std::int16_t vertical = 0;
  std::uint16_t generation = 0;
};

// What a coordinate system keeps of the last text: none, the text object of last_text_id, or
// a template one or more lines below it (after empty strings).
inline constexpr std::int32_t kNoLastText = 0;
inline constexpr std::int32_t kLastTextObject = 1;
inline constexpr std::int32_t kLastTextTemplate = -1;

// A user coordinate system: its origin and axes in world coordinates, the index of its named
// entry (-1 for the world system or an unnamed one) and the current elevation, which is the z
// that new points take in the normal frame.
struct CoordinateSystemRecord {
  Point3 origin;
  Vector3 x_axis;
  Vector3 y_axis;
  std::int16_t name_index;
  double elevation;
  // The ring of previous systems of this space: how many it holds (0..10) and the slot the next
  // one goes to (0..9).
  std::int16_t previous_count = 0;
  std::int16_t previous_position = 0;
  // The last text (kNoLastText, kLastTextObject or kLastTextTemplate), its object and its
  // placement, and the rotation new texts take by default.
  std::int32_t last_text = kNoLastText;
  ObjectId last_text_id;
  TextTemplate text_template;
  double default_text_rotation = 0.0;
};

// One slot of a ring: the system and its name index.
struct PreviousCoordinateSystem {
  Point3 origin{};
  Vector3 x_axis{1.0, 0.0, 0.0};
  Vector3 y_axis{0.0, 1.0, 0.0};
  std::int16_t name_index = -1;
};
inline constexpr int kPreviousCoordinateSystems = 10;
extern PreviousCoordinateSystem g_model_previous_coordsys[kPreviousCoordinateSystems];
extern PreviousCoordinateSystem g_sheet_previous_coordsys[kPreviousCoordinateSystems];
// The ring of the record (the sheet's for g_sheet_coordsys, else the model's).
PreviousCoordinateSystem* previous_coordinate_systems(const CoordinateSystemRecord* record);

extern CoordinateSystemRecord g_model_coordsys;
extern CoordinateSystemRecord g_sheet_coordsys;
// Points at g_model_coordsys or g_sheet_coordsys, by the current space.
extern CoordinateSystemRecord* g_current_coordsys;

// Origin 0, world X and Y axes, name index -1, elevation 0.
void set_world_coordinate_record(CoordinateSystemRecord& record);

// Both records become the world system and the model-space one is current.
void reset_coordinate_system_state();

}  // namespace tracery
