#pragma once
// ATTRIBUTEVALUES (command 119): the drafter picks a block reference and changes the values of
// its attributes in the attribute values dialog, a page of rows at a time, each row under the
// prompt of its definition (the tag when the definition has none or is gone). Accepting writes
// back only the attributes whose value changed, as one undo group, and draws the reference anew.
#include <string>
#include <vector>

#include "platform/object_id.h"
#include "tables/block_attributes.h"

namespace tracery {

inline constexpr int kAttributeValuesCommandNumber = 119;
inline constexpr int kAttributeValuesMessageGroup = 103;

// The rows of the reference's attributes, in drawing order: every attribute that is not
// constant, with its tag, value and the prompt of the block's definition of that tag.
std::vector<AttributeAnswer> attribute_value_rows(ObjectId reference, std::vector<ObjectId>* attributes);

int edit_attribute_values_command();
void install_attribute_values_command();

}  // namespace tracery
