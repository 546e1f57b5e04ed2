#include "core/current_entity.h"

#include <cstring>

#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "foundation/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/runtime_objects.h"

namespace tracery {

namespace {

// The default-value format and the prompt terminator are message data.
constexpr int kPromptMessageGroup = 171;
constexpr int kDefaultFormatMessage = 40;
constexpr int kPromptTerminatorMessage = 41;

double coordinate_system_elevation() { return g_current_coordsys ? g_current_coordsys->elevation : 0.0; }

}  // namespace

void begin_entity_core(int16_t type, int with_properties) {
  EntityRecord& e = g_current_entity;
  e.follow_flag = 0;
  e.type = type;
  if (!with_properties) return;
  e.layer = g_current_layer;
  e.colour = g_current_colour;
  e.linetype = g_current_linetype;
  e.visibility = 0;
  e.linetype_scale = g_current_linetype_scale;
  // The list is the record's own while the entity is current: a new entity starts with none.
  if (e.extended_data) {
    delete_runtime_object(e.extended_data);
    e.extended_data = nullptr;
  }
  e.extended_data_flags = 0;
  e.sheet_space = (g_tiled_mode == 0 && g_viewport_list == &g_sheet_viewport) ? 1 : 0;
  e.extrusion = g_default_extrusion;
  switch (type) {
    case kCoreLine:
    case kCorePoint:
      e.elevation = 0.0;
      e.thickness = g_current_thickness;
      break;
    case kCoreBlockBegin:
    case kCoreBlockEnd:
      e.layer = 0;
      e.colour = kColourByLayer;
      e.linetype = kLinetypeByLayer;
      e.elevation = 0.0;
      e.thickness = 0.0;
      break;
    case kCoreBlockReference:
      e.elevation = coordinate_system_elevation();
      e.thickness = 0.0;
      e.column_count = e.row_count = 0;
      e.column_spacing = e.row_spacing = 0.0;
      break;
    case kCoreOldLine:
      report_assertion("the old line form is begun as a line", __FILE__, __LINE__);
      e.type = kCoreLine;
      e.elevation = 0.0;
      e.thickness = g_current_thickness;
      break;
    case kCoreFace3d:
      e.elevation = 0.0;
      e.thickness = 0.0;
      e.extrusion = g_world_z_axis;
      break;
    case kCoreDimension:
      e.elevation = coordinate_system_elevation();
      e.thickness = 0.0;
      e.dim_style = g_current_dimension_style;
      e.annotation_value1 = e.annotation_value2 = 0.0;
      e.block_index = -1;
      break;
    case kCoreViewport:
      e.elevation = 0.0;
      e.thickness = 0.0;
      break;
    default:
      e.elevation = coordinate_system_elevation();
      e.thickness = g_current_thickness;
      break;
  }
}

void begin_entity(int16_t type) { begin_entity_core(type, 1); }
void begin_entity_bare(int16_t type) { begin_entity_core(type, 0); }

void point1_world_to_normal() { world_to_normal_point(g_current_entity.point1, g_current_entity.point1); }
void point2_world_to_normal() { world_to_normal_point(g_current_entity.point2, g_current_entity.point2); }
void current_points_world_to_normal() {
  point1_world_to_normal();
  point2_world_to_normal();
}
void corner_points_world_to_normal() {
  world_to_normal_point(g_current_entity.point3, g_current_entity.point3);
  world_to_normal_point(g_current_entity.point4, g_current_entity.point4);
}
void point1_normal_to_world() { normal_to_world_point(g_current_entity.point1, g_current_entity.point1); }
void point2_normal_to_world() { normal_to_world_point(g_current_entity.point2, g_current_entity.point2); }
void current_points_normal_to_world() {
  point1_normal_to_world();
  point2_normal_to_world();
}
void corner_points_normal_to_world() {
  normal_to_world_point(g_current_entity.point3, g_current_entity.point3);
  normal_to_world_point(g_current_entity.point4, g_current_entity.point4);
}

void show_input_buffer_prompt() { show_prompt(g_input_buffer); }

void prompt_with_default(const char* prompt, const char* default_text) {
  char* out = g_input_buffer;
  const size_t size = kInputBufferSize;
  copy_text_bounded(out, prompt ? prompt : "", size - 1);
  size_t used = std::strlen(out);
  if (default_text && *default_text) {
    const char* format = lookup_message(kPromptMessageGroup, kDefaultFormatMessage);
    used += static_cast<size_t>(format_text(out + used, size - used, format && *format ? format : " <%s>", default_text));
    if (used >= size) used = size - 1;
  }
  const char* terminator = lookup_message(kPromptMessageGroup, kPromptTerminatorMessage);
  format_text(out + used, size - used, "%s", terminator && *terminator ? terminator : ": ");
  show_input_buffer_prompt();
}

void prompt_with_formatted_default(const char* prompt, int has_default, const char* format, double value1,
                                   double value2, uint32_t& option_flags) {
  char value[52] = "";
  if (has_default) {
    const int length = format_text(value, sizeof value, format ? format : "", value1, value2);
    TR_ASSERT(length < 50);
    value[49] = '\0';
    option_flags |= kInputAllowEmpty;
  } else {
    option_flags &= ~kInputAllowEmpty;
  }
  prompt_with_default(prompt, value);
}

Point3& rotate_by_cos_sin(const double pair[2], Point3& point) {
  const double x = point.x;
  const double y = point.y;
  point.x = x * pair[0] - y * pair[1];
  point.y = y * pair[0] + x * pair[1];
  return point;
}

}  // namespace tracery
