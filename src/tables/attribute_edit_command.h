#pragma once
// The EDITATTRIBUTE command (61): changes the values of the attributes that follow block
// references, chosen by three filters (block name, tag, value). In the global mode the first
// occurrence of a string in each chosen value is replaced by another.
#include <string>

namespace tracery {

inline constexpr int kAttributeEditCommandNumber = 61;
inline constexpr int kAttributeEditMessageGroup = 29;
// The pattern an empty filter answer stands for.
inline constexpr const char* kAttributeEditMatchAll = "*";

// The value with the first occurrence of old_text replaced by new_text (new_text put in front
// when old_text is empty): 1, or 0 with the value unchanged when old_text does not occur.
int replace_in_value(std::string* value, const std::string& old_text, const std::string& new_text);

int attribute_edit_command();
void install_attribute_edit_command();

}  // namespace tracery
