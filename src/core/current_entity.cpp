/*
 * Prepares the shared record g_current_entity, converts its points between frames in place, and
 * works out the placement of its text. Beginning an entity overwrites its type and, in the full
 * form, its properties, so values of the caller's own must be stored afterwards. The prompt
 * functions build their text in g_input_buffer, so an answer still held there has to be read out
 * first.
 */
#include "core/current_entity.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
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

// Without properties only the follow flag and the type change; everything else, including an
// attached data list, stays from the previous entity.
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
    // A list still attached is destroyed here, so code that has passed it to another owner must
    // clear the field first.
    delete_runtime_object(e.extended_data);
    e.extended_data = nullptr;
  }
  e.extended_data_flags = 0;
  e.sheet_space = (g_tiled_mode == 0 && g_viewport_list == &g_sheet_viewport) ? 1 : 0;
  e.extrusion = g_default_extrusion;
  // Runs after the common assignments because some types replace them: the block marks drop the
  // current layer, colour and linetype, and a face drops the default extrusion.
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
      // After the report the entity goes on as an ordinary line, so later code sees kCoreLine.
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

// Source and target are the same point and nothing records its frame, so converting twice would
// transform it twice.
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

// With the fallback texts, "Height" and "2.5" give "Height <2.5>: ". default_text must not lie in
// g_input_buffer, as the prompt is copied over it first.
void prompt_with_default(const char* prompt, const char* default_text) {
  char* out = g_input_buffer;
  const size_t size = kInputBufferSize;
  copy_text_bounded(out, prompt ? prompt : "", size - 1);
  size_t used = std::strlen(out);
  if (default_text && *default_text) {
    const char* format = lookup_message(kPromptMessageGroup, kDefaultFormatMessage);
    used += static_cast<size_t>(format_text(out + used, size - used, format && *format ? format : " <%s>", default_text));
    // Keeps size - used at 1 or more; as an unsigned difference it would otherwise wrap to a huge
    // size.
    if (used >= size) used = size - 1;
  }
  const char* terminator = lookup_message(kPromptMessageGroup, kPromptTerminatorMessage);
  format_text(out + used, size - used, "%s", terminator && *terminator ? terminator : ": ");
  show_input_buffer_prompt();
}

// Both values are passed as doubles, so the format may contain conversions for doubles only; one
// that uses a single value ignores the second. The empty-answer flag is set or cleared each time,
// so an earlier prompt's setting does not linger.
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

TextExtentsHook g_text_extents_hook;

// The justification decides which point is the input. With both codes 0 the text point stands and
// the align point is cleared; for h 3 and 5 both points are given and the height or width factor
// is fitted between them; otherwise the text point is computed from the align point.
void compute_text_alignment(const char* text) {
  EntityRecord& e = g_current_entity;
  TR_ASSERT(text != nullptr);
  if (!text) return;
  const int h = e.horizontal_justification;
  const int v = e.vertical_justification;
  if (h == 0 && v == 0) {
    e.align_point.x = e.align_point.y = 0.0;
    return;
  }
  const bool vertical = g_text_extents_hook.vertical_style && g_text_extents_hook.vertical_style(e.text_style);
  const bool aligned = h == 3;
  const bool fit = h == 5;
  if (aligned || fit) {
    double angle = std::atan2(e.align_point.y - e.text_point.y, e.align_point.x - e.text_point.x);
    if (vertical) angle += kVerticalTextTurn;
    angle = std::fmod(angle, 2.0 * M_PI);
    // fmod keeps the sign, so a negative angle gets a full turn added: -90 degrees is stored as
    // 270.
    if (angle < 0.0) angle += 2.0 * M_PI;
    e.text_rotation = angle;
    // Measuring at height 1 makes the later product the height itself: a width of 4 over a
    // distance of 10 gives 2.5.
    if (aligned) e.text_height = 1.0;
  }
  double box[4] = {0.0, 0.0, 0.0, 0.0};  // left, bottom, right, top
  if (h != 0 || v == 2) {
    if (g_text_extents_hook.extents) g_text_extents_hook.extents(text, e.text_height, e.width_factor, e.text_style, box);
    const bool backwards = (e.text_generation & 2) != 0;
    // A negative width factor and the backwards bit cancel each other; the sides are swapped only
    // when exactly one applies.
    if ((e.width_factor < 0.0) != backwards) std::swap(box[0], box[2]);
    if (e.text_generation & 4) std::swap(box[1], box[3]);
    if (vertical) {
      std::swap(box[0], box[2]);
      std::swap(box[1], box[3]);
    }
  }
  if (aligned || fit) {
    const double width = box[2] - box[0];
    // The width is zero when no extents function is installed; scaling is then skipped to avoid
    // dividing by zero.
    if (width != 0.0) {
      const double distance = std::hypot(e.align_point.x - e.text_point.x, e.align_point.y - e.text_point.y);
      if (aligned) e.text_height *= distance / width;
      else e.width_factor *= distance / width;
    }
    return;
  }
  double offset = 0.0;
  // For a box from 0 to 8, h 1 gives 4 and h 2 gives 8, which is then taken back along the text
  // direction.
  if (h == 1 || h == 4) offset = (box[0] + box[2]) / 2.0;
  else if (h == 2) offset = box[2];
  const double c = std::cos(e.text_rotation);
  const double s = std::sin(e.text_rotation);
  e.text_point.x = e.align_point.x - offset * c;
  e.text_point.y = e.align_point.y - offset * s;
  if (vertical) return;
  double lift = 0.0;
  if (h == 4) {
    lift = (box[1] + box[3]) / 2.0;
  } else {
    // At height 2, rotation 0 and v 3 the lift is 2, so the text point lies 2 below the align
    // point. The negative factor for v 1 moves it up instead.
    const double factor = v == 1 ? -kTextDescentFactor : v == 2 ? 0.5 : v == 3 ? 1.0 : 0.0;
    lift = factor * e.text_height * ((e.text_generation & 4) ? -1.0 : 1.0);
  }
  // Along the direction a quarter turn from the text's angle.
  e.text_point.x += lift * s;
  e.text_point.y -= lift * c;
}

void update_current_text_geometry(int for_attribute_tag) {
  EntityRecord& e = g_current_entity;
  const char* text = e.text;
  // An attribute definition is measured by its tag, unless the caller passes a non-zero argument
  // and flag bit 2 is set.
  if (e.type == kCoreAttributeDefinition && !(for_attribute_tag && (e.attribute_flags & 2))) text = e.tag;
  compute_text_alignment(text);
}

Point3& rotate_by_cos_sin(const double pair[2], Point3& point) {
  // Both coordinates are saved first because point.x is overwritten before y is computed. The pair
  // is cosine, sine: 0,1 turns 3,0 into 0,3, and z is untouched.
  const double x = point.x;
  const double y = point.y;
  point.x = x * pair[0] - y * pair[1];
  point.y = y * pair[0] + x * pair[1];
  return point;
}

}  // namespace tracery
