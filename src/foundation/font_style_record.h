#pragma once
// The part of a text style record that font look-up reads, shared by the font-name map
// (foundation/file_name_completion.h) and the font module (annotation/font_services.h).
#include <cstddef>

namespace tracery {

// Flag of a text style: its font is a shape file.
inline constexpr int kStyleShapeFile = 1;

inline constexpr size_t kFontNameSize = 261;  // a font file name of at most 260 characters

struct FontStyleRecord {
  int flags = 0;                 // kStyleShapeFile
  char font_name[kFontNameSize] = {};
};

}  // namespace tracery
