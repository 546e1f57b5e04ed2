#pragma once
// The EXTRACTATTRIBUTES command (68): writes the attribute values of the block references of
// the current space (or of the selected ones), nested ones too, into a text file laid out by a
// template: one record per reference that has an attribute the template names, delimited or in
// fixed widths; or, as an entity list, the references that carry attributes with their
// attributes, constant definitions and sequence ends as interchange entity records. The file is
// written beside its target and takes its name only when it is whole.
#include <string>
#include <vector>

#include "platform/object_id.h"
#include "tables/extract_template.h"

namespace tracery {

inline constexpr int kAttributeExtractCommandNumber = 68;
inline constexpr int kAttributeExtractMessageGroup = 30;

// The template offered by default: the last one typed.
extern char g_extract_template_name[60];

// The records of the current space's references (only the selected ones when a selection is
// given) in the template's layout, each with its line break; the count of records in *records.
std::string extract_records(const ExtractTemplate& layout, int form, int* records,
                            const std::vector<ObjectId>* selection = nullptr);

int attribute_extract_command();
void install_attribute_extract_command();
void reset_attribute_extract_command_state();

}  // namespace tracery
