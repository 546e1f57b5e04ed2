#pragma once
// The attribute values asked when a block reference is placed. Each variable attribute
// definition of the block (one that is not constant) becomes an attribute that follows the
// reference: its text placed as the reference places the definition, its value asked on the
// command line with the definition's default offered. Preset attributes take their default
// without a question; attributes that ask for verification are asked a second time once every
// value was given. With the attribute-request setting off no value is asked.
//
// Every value is asked before anything is appended, so that a cancel leaves the drawing as it
// was; the reference, its attributes and the sequence end are then appended in one run. With
// the attribute-dialog setting on and dialogs available the values are asked in the attribute
// dialog instead (attribute_dialog.h).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

// One attribute to be made: its definition, the definition's flags, tag and prompt, and the
// value (the default until an answer replaces it).
struct AttributeAnswer {
  ObjectId definition;
  uint16_t flags = 0;
  std::string tag;
  std::string prompt;
  std::string value;
};

// Where a reference places its block: the insertion point in the normal frame of the
// extrusion (z the elevation), the three scales, the rotation about the extrusion and the
// space flag of the reference.
struct ReferencePlacement {
  Point3 point{};
  double scale[3] = {1.0, 1.0, 1.0};
  double rotation = 0.0;
  Vector3 extrusion{0.0, 0.0, 1.0};
  int16_t sheet_space = 0;
};

// The variable attribute definitions of the block of the index, in the block's order.
std::vector<AttributeAnswer> variable_attribute_definitions(int block_index);

// Asks the values (message 207:1 first when the setting is on): each in turn, then those to
// verify again after message 207:2. 1 when every value was given, 0 on a cancel.
int prompt_attribute_values(std::vector<AttributeAnswer>* answers);

// The prompt of one value: the definition's prompt (its tag when empty) cut to 80 characters,
// the default between markers cut so that the prompt stays within 160, and the closing text.
std::string attribute_value_prompt(const AttributeAnswer& answer);

// Turns the current entity record, which holds an attribute definition of the block, into the
// attribute that the placement makes of it: type 16, the text point, alignment point and
// elevation carried into the plane of the new extrusion, the rotation, obliquing angle,
// height, width factor and thickness as the placement shows them. base is the block's base
// point.
void make_attribute_from_definition(const ReferencePlacement& placement, const Point3& base);

// Appends the attributes of the answers after the block reference the core just appended
// (follow flag set), each made from its definition with its value, and the sequence end. 1
// when all were appended; 0 when one failed (the reference and what followed it are erased).
int append_reference_attributes(const ReferencePlacement& placement, int block_index,
                                const std::vector<AttributeAnswer>& answers);

}  // namespace tracery
