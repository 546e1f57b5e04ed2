#include "foundation/entity_record.h"

#include "platform/state_reset.h"

namespace tracery {

EntityRecord g_current_entity;
EntityCoreRecord g_current_entity_core;

double& g_entity_elevation = g_current_entity.elevation;
Point3& g_entity_point1 = g_current_entity.point1;
Point3& g_entity_point2 = g_current_entity.point2;
Point3& g_entity_centre = g_current_entity.centre;
double& g_entity_radius = g_current_entity.radius;
double& g_entity_start_angle = g_current_entity.start_angle;
double& g_entity_end_angle = g_current_entity.end_angle;
double& g_entity_start_width = g_current_entity.start_width;
double& g_entity_end_width = g_current_entity.end_width;
double& g_entity_bulge = g_current_entity.bulge;
Vector3& g_entity_extrusion = g_current_entity.extrusion;

void reset_entity_record_state() {
  g_current_entity = EntityRecord{};
  g_current_entity_core = EntityCoreRecord{};
}
TR_REGISTER_STATE_RESET(reset_entity_record_state, kResetRankProgram)

}  // namespace tracery
