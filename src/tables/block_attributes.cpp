/*
 * Turns the attribute definitions of a block into the attributes of a newly placed reference.
 * variable_attribute_definitions reads them into answers, prompt_attribute_values lets the drafter
 * change the values, and append_reference_attributes places and appends one attribute per answer,
 * then a sequence end. The answer list carries the state between these steps, and the definition
 * id in each answer leads back to the text geometry. Appending works on the global
 * g_current_entity and has to come right after the reference itself.
 */
#include "tables/block_attributes.h"

#include <cmath>
#include <cstdio>

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "core/answer_lines.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/new_entity.h"
#include "entities/attribute_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_list.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "store/class_descriptors.h"
#include "store/interface_strings.h"

namespace tracery {

namespace {

constexpr int kGroup = 207;
constexpr int kEnterValuesId = 1;
constexpr int kVerifyValuesId = 2;

// The prompt's parts: the name at most 80 characters, the whole at most 160.
constexpr size_t kPromptNameLimit = 80;
constexpr size_t kPromptLimit = 160;
constexpr const char* kDefaultOpening = " <";
constexpr const char* kDefaultClosing = ">";
constexpr const char* kPromptClosing = ": ";

void print_message_line(int id) {
  print_formatted("%s\n", lookup_message(kGroup, id));
}

// Cuts the text to at most limit bytes, not inside a character of several bytes.
std::string cut_text(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte dropped; if it continues a character, the cut moves back to that
  // character's start. With limit 80 and a two-byte character at bytes 79 and 80, end becomes 79
  // and the whole character goes.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Asks one value: mode 1 the first question, 2 the verification. 1 to go on, 0 on a cancel.
int ask_attribute_value(AttributeAnswer* answer) {
  // With requests switched off, or for a preset attribute, the value stays as it is and the caller
  // goes on as if it had been answered.
  if (!g_attribute_request || (answer->flags & kAttributePreset)) return 1;
  show_prompt(attribute_value_prompt(*answer).c_str());
  const int result = read_answer_result(kAnswerText);
  if (result == kInputCancelled) return 0;
  // An empty answer keeps the present value, which is the default shown in the prompt; any other
  // nonzero result stops the questions like a cancel.
  if (result == 0) answer->value = g_input_buffer;
  else if (result != kInputEmpty) return 0;
  return 1;
}

Point3 apply(const TransformMatrix& m, const Point3& p, int is_point) {
  Point3 out;
  transform_point(out, p, m, is_point);
  return out;
}

// The base point of the block of the index (its record's origin); the origin when unreadable.
Point3 block_base_point(int block_index) {
  Point3 base{};
  const ObjectId id = core_id_of_table_index(block_index, kCoreTableBlock, g_current_database);
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return base;
  if (BlockRecordImpl* record = block_record_impl_of(object)) {
    double origin[3];
    record->origin(origin);
    base = Point3{origin[0], origin[1], origin[2]};
  }
  object->close();
  return base;
}

// Each part is drawn as it is appended, right after the reference: the display takes the
// attributes while the reference's properties are still the inherited ones.
void draw_appended() {
  // The draw hook is optional; without one the part is appended but not drawn here.
  if (g_new_entity_hooks.draw) g_new_entity_hooks.draw();
}

}  // namespace

// Keeps the order of the block's entity list, which becomes the order of the questions and of the
// appended attributes. A block that cannot be opened gives an empty list.
std::vector<AttributeAnswer> variable_attribute_definitions(int block_index) {
  std::vector<AttributeAnswer> out;
  const ObjectId record_id = core_id_of_table_index(block_index, kCoreTableBlock, g_current_database);
  DbObjectFacade* object = nullptr;
  if (record_id.isNull() || open_object(&object, record_id, 0, 0) != StatusOk) return out;
  std::vector<ObjectId> ids;
  if (BlockRecordImpl* record = block_record_impl_of(object)) {
    if (record->entityList()->inDatabase()) {
      ObjectIterator iterator;
      iterator.start(record->entityList(), 0);
      for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) ids.push_back(id);
    }
  }
  object->close();
  for (const ObjectId& id : ids) {
    DbObjectFacade* part = nullptr;
    if (open_object(&part, id, 0, 0) != StatusOk) continue;
    if (is_kind_of(part, g_attribute_definition_class_desc)) {
      auto* definition = static_cast<AttributeDefinitionFacade*>(part)->attributeDefinitionImpl();
      if (definition && !definition->isConstant()) {
        AttributeAnswer answer;
        answer.definition = id;
        answer.flags = definition->attributeFlags();
        const auto take = [](char* text) {
          std::string kept = text ? text : "";
          free_interface_string(&text);
          return kept;
        };
        answer.tag = take(definition->tag());
        answer.prompt = take(definition->prompt());
        // The definition's own text serves as the default value.
        answer.value = take(definition->textString());
        out.push_back(std::move(answer));
      }
    }
    part->close();
  }
  return out;
}

// A tag COST without a prompt and with value 12.50 gives "COST <12.50>: "; with an empty value the
// brackets are left out and it gives "COST: ".
std::string attribute_value_prompt(const AttributeAnswer& answer) {
  std::string prompt = cut_text(answer.prompt.empty() ? answer.tag : answer.prompt, kPromptNameLimit);
  if (!answer.value.empty()) {
    const size_t fixed = prompt.size() + std::char_traits<char>::length(kDefaultOpening) +
                         std::char_traits<char>::length(kDefaultClosing) +
                         std::char_traits<char>::length(kPromptClosing);
    prompt += kDefaultOpening;
    // A name of the full 80 bytes makes fixed 80 + 2 + 1 + 2 = 85, which leaves 75 bytes for the
    // value. Only the displayed default is cut, not the stored value.
    prompt += cut_text(answer.value, fixed < kPromptLimit ? kPromptLimit - fixed : 0);
    prompt += kDefaultClosing;
  }
  prompt += kPromptClosing;
  return prompt;
}

// Returns 0 as soon as a question is cancelled; answers given before that stay changed in the
// list.
int prompt_attribute_values(std::vector<AttributeAnswer>* answers) {
  if (answers->empty()) return 1;
  if (g_attribute_request) print_message_line(kEnterValuesId);
  bool verify = false;
  for (AttributeAnswer& answer : *answers) {
    if (!ask_attribute_value(&answer)) return 0;
    if (answer.flags & kAttributeVerifiable) verify = true;
  }
  if (!verify || !g_attribute_request) return 1;
  print_message_line(kVerifyValuesId);
  // The second round offers the value from the first round as its default, so an empty answer
  // confirms it.
  for (AttributeAnswer& answer : *answers) {
    if (!(answer.flags & kAttributeVerifiable)) continue;
    if (!ask_attribute_value(&answer)) return 0;
  }
  return 1;
}

// Rewrites the definition held in g_current_entity into an attribute in place, so the caller must
// have sought the definition first. The text's axes and points are carried to world, a plane is
// found for them, and rotation, height, width factor and obliquing are measured again there.
void make_attribute_from_definition(const ReferencePlacement& placement, const Point3& base) {
  EntityRecord& e = g_current_entity;
  // The placement: block coordinates scaled and turned about the base point, moved to the
  // insertion point, then carried from the reference's plane to world.
  const double c = std::cos(placement.rotation), s = std::sin(placement.rotation);
  // A zero Z scale counts as 1; otherwise thickness and heights above the block's plane would
  // collapse to zero.
  const double sz = placement.scale[2] == 0.0 ? 1.0 : placement.scale[2];
  const Vector3 ax{c * placement.scale[0], s * placement.scale[0], 0.0};
  const Vector3 ay{-s * placement.scale[1], c * placement.scale[1], 0.0};
  const Vector3 az{0.0, 0.0, sz};
  // Subtracting the transformed base point makes it land on the insertion point. With base
  // (2,0,0), scale 3, no rotation and point (10,5,0), the origin is (4,5,0), and the base maps to
  // 4 + 3 * 2 = 10 in X.
  const Point3 origin{placement.point.x - (ax.x * base.x + ay.x * base.y + az.x * base.z),
                      placement.point.y - (ax.y * base.x + ay.y * base.y + az.y * base.z),
                      placement.point.z - (ax.z * base.x + ay.z * base.y + az.z * base.z)};
  TransformMatrix insertion, reference_frame, definition_frame, placed, to_world;
  matrix_from_columns_general(insertion, ax, ay, az, origin);
  normal_frame_to_world_matrix(reference_frame, placement.extrusion);
  // The transformation applied first is given first: insertion, then the reference's plane; below,
  // the definition's plane comes before both.
  matrix_multiply(placed, insertion, reference_frame);
  normal_frame_to_world_matrix(definition_frame, e.extrusion);
  matrix_multiply(to_world, definition_frame, placed);

  // The text's own axes in the definition's plane: X along the baseline at the height times
  // the width factor, Y up the glyphs, slanted by the obliquing angle.
  const double r = e.text_rotation, h = e.text_height, w = e.width_factor;
  const double slant = std::tan(e.oblique_angle);
  // The last argument 0 transforms a direction, without the translation; the two points below pass
  // 1 and are moved as well.
  const Vector3 text_x = apply(to_world, Vector3{std::cos(r) * h * w, std::sin(r) * h * w, 0.0}, 0);
  const Vector3 text_y =
      apply(to_world, Vector3{h * (-std::sin(r) + slant * std::cos(r)), h * (std::cos(r) + slant * std::sin(r)), 0.0}, 0);
  const Vector3 text_z = apply(to_world, Vector3{0.0, 0.0, 1.0}, 0);
  const Point3 text_point = apply(to_world, Point3{e.text_point.x, e.text_point.y, e.elevation}, 1);
  const Point3 align_point = apply(to_world, Point3{e.align_point.x, e.align_point.y, e.elevation}, 1);

  Vector3 ux, uy, normal;
  vec_normalize(ux, text_x);
  vec_normalize(uy, text_y);
  // Taking the normal from the text's own axes handles mirroring: an X scale of -1 gives axes
  // (-1,0,0) and (0,1,0), hence normal (0,0,-1). If the axes are parallel or vanish there is no
  // cross product to normalize, and the reference's extrusion is used.
  vec_cross(normal, ux, uy);
  if (vec_normalize(normal, normal) != 0) normal = placement.extrusion;
  TransformMatrix to_plane;
  world_to_normal_frame_matrix(to_plane, normal);
  const Vector3 x = apply(to_plane, text_x, 0);
  const Vector3 y = apply(to_plane, text_y, 0);
  const Point3 at = apply(to_plane, text_point, 1);
  const Point3 aligned = apply(to_plane, align_point, 1);

  e.type = kCoreAttribute;
  e.extrusion = normal;
  e.text_point = Point3{at.x, at.y, 0.0};
  e.align_point = Point3{aligned.x, aligned.y, 0.0};
  // Both points lie in the text's plane, so one elevation serves them and their own Z is set to
  // zero.
  e.elevation = at.z;
  e.thickness *= vec_length(text_z);
  e.text_rotation = normalize_angle(std::atan2(x.y, x.x));
  // Upright text turned by r has its Y axis at -r in this measure, so adding the rotation leaves
  // only the slant.
  e.oblique_angle = normalize_angle(std::atan2(y.x, y.y) + e.text_rotation);
  const double length = vec_length(x);
  if (length > 0.0) {
    // Height is the part of Y perpendicular to the baseline. Height 2 and width factor 0.8 under
    // scales 2 and 1 give x = (3.2,0) and y = (0,2), so the height stays 2 and the factor becomes
    // 3.2 / 2 = 1.6. A baseline of zero length keeps the definition's figures.
    e.text_height = (x.x * y.y - x.y * y.x) / length;
    if (e.text_height != 0.0) e.width_factor = length / e.text_height;
  }
  e.sheet_space = placement.sheet_space;
}

// Returns 1 only when all attributes and the sequence end are appended; a failure calls
// erase_pending_complex_in_space and returns 0. An empty answer list still appends the sequence
// end.
int append_reference_attributes(const ReferencePlacement& placement, int block_index,
                                const std::vector<AttributeAnswer>& answers) {
  const Point3 base = block_base_point(block_index);
  for (const AttributeAnswer& answer : answers) {
    seek_current_entity(answer.definition);
    if (g_current_entity.type != kCoreAttributeDefinition) {
      erase_pending_complex_in_space();
      return 0;
    }
    make_attribute_from_definition(placement, base);
    set_entity_text(g_current_entity.text, answer.value.c_str());
    // The record was loaded from the definition, so its prompt is cleared before it is appended as
    // an attribute.
    set_entity_text(g_current_entity.prompt, nullptr);
    compute_text_alignment(g_current_entity.text);
    if (append_current_entity() != 0) {
      erase_pending_complex_in_space();
      return 0;
    }
    draw_appended();
  }
  begin_entity_bare(kCoreSequenceEnd);
  g_current_entity.sheet_space = placement.sheet_space;
  if (append_current_entity() != 0) {
    erase_pending_complex_in_space();
    return 0;
  }
  draw_appended();
  return 1;
}

}  // namespace tracery
