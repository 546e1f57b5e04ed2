#include "foundation/coordinate_system.h"

#include "platform/state_reset.h"

namespace tracery {

CoordinateSystemRecord g_model_coordsys = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, -1, 0.0};
CoordinateSystemRecord g_sheet_coordsys = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, -1, 0.0};
CoordinateSystemRecord* g_current_coordsys = &g_model_coordsys;

void set_world_coordinate_record(CoordinateSystemRecord& record) {
  record.origin = {0.0, 0.0, 0.0};
  record.x_axis = {1.0, 0.0, 0.0};
  record.y_axis = {0.0, 1.0, 0.0};
  record.name_index = -1;
  record.elevation = 0.0;
}

void reset_coordinate_system_state() {
  set_world_coordinate_record(g_model_coordsys);
  set_world_coordinate_record(g_sheet_coordsys);
  g_current_coordsys = &g_model_coordsys;
}
TR_REGISTER_STATE_RESET(reset_coordinate_system_state, kResetRankProgram)

}  // namespace tracery
