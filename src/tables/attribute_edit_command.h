#pragma once
// The EDITATTRIBUTE command (61): changes the values of the attributes that follow block
// references, chosen by three filters (block name, tag, value). In the global mode the first
// occurrence of a string in each chosen value is replaced by another.
#include <cstdint>
#include <string>

namespace tracery {

inline constexpr int kAttributeEditCommandNumber = 61;
inline constexpr int kAttributeEditMessageGroup = 29;
// The pattern an empty filter answer stands for.
inline constexpr const char* kAttributeEditMatchAll = "*";

// The value with the first occurrence of old_text replaced by new_text (new_text put in front
// when old_text is empty): 1, or 0 with the value unchanged when old_text does not occur.
int replace_in_value(std::string* value, const std::string& old_text, const std::string& new_text);

// The prompt and keyword list (local half, " _", the fixed half) of the one-by-one edit of an
// attribute of the horizontal justification: Value, Position, Height, Angle, Style, Layer, three
// words for Colour, Next and Exit, numbered 1 to 11. An aligned text (3) offers no height and an
// aligned or fitted one (5) no angle: their keywords are placeholders, so that the numbers stay.
void attribute_edit_prompt(int16_t justification, std::string* prompt, std::string* keywords);

int attribute_edit_command();
void install_attribute_edit_command();

}  // namespace tracery
