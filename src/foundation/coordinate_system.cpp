#include "foundation/coordinate_system.h"

#include "platform/state_reset.h"

namespace tracery {

namespace {
CoordinateSystemRecord world_record() {
  CoordinateSystemRecord record{};
  set_world_coordinate_record(record);
  return record;
}
}  // namespace

CoordinateSystemRecord g_model_coordsys = world_record();
CoordinateSystemRecord g_sheet_coordsys = world_record();
CoordinateSystemRecord* g_current_coordsys = &g_model_coordsys;
PreviousCoordinateSystem g_model_previous_coordsys[kPreviousCoordinateSystems];
PreviousCoordinateSystem g_sheet_previous_coordsys[kPreviousCoordinateSystems];

PreviousCoordinateSystem* previous_coordinate_systems(const CoordinateSystemRecord* record) {
  return record == &g_sheet_coordsys ? g_sheet_previous_coordsys : g_model_previous_coordsys;
}

void set_world_coordinate_record(CoordinateSystemRecord& record) {
  record.origin = {0.0, 0.0, 0.0};
  record.x_axis = {1.0, 0.0, 0.0};
  record.y_axis = {0.0, 1.0, 0.0};
  record.name_index = -1;
  record.elevation = 0.0;
  record.previous_count = 0;
  record.previous_position = 0;
}

void reset_coordinate_system_state() {
  g_model_coordsys = CoordinateSystemRecord{};
  g_sheet_coordsys = CoordinateSystemRecord{};
  set_world_coordinate_record(g_model_coordsys);
  set_world_coordinate_record(g_sheet_coordsys);
  g_current_coordsys = &g_model_coordsys;
  for (int i = 0; i < kPreviousCoordinateSystems; ++i) {
    g_model_previous_coordsys[i] = PreviousCoordinateSystem{};
    g_sheet_previous_coordsys[i] = PreviousCoordinateSystem{};
  }
}
TR_REGISTER_STATE_RESET(reset_coordinate_system_state, kResetRankProgram)

}  // namespace tracery
