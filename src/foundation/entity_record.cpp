#include "foundation/entity_record.h"

#include <cstdlib>
#include <cstring>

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

int set_entity_text(char*& slot, const char* text) {
  char* copy = nullptr;
  if (text) {
    const size_t length = std::strlen(text);
    copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
  }
  std::free(slot);
  slot = copy;
  return (text && !copy) ? -1 : 0;
}

void free_held_entity_texts(EntityRecord& record) {
  for (char** slot : {&record.text, &record.prompt, &record.tag, &record.annotation_text, &record.block_names[0],
                      &record.block_names[1]}) {
    if (!*slot) continue;
    std::free(*slot);
    *slot = nullptr;
  }
}

void free_entity_record_data(EntityRecord& record) {
  free_entity_texts(record);
  if (record.extended_data) delete_runtime_object(record.extended_data);
  record.extended_data = nullptr;
}

void reset_entity_record_state() {
  free_entity_record_data(g_current_entity);
  g_current_entity = EntityRecord{};
  g_current_entity_core = EntityCoreRecord{};
}
TR_REGISTER_STATE_RESET(reset_entity_record_state, kResetRankProgram)

}  // namespace tracery
