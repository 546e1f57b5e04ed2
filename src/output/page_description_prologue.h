#pragma once
// The prologue file of the page-description export: found along the support path (the current
// directory, $TRACERY_DATA_DIR/support, the shipped support files) and read whole, at most
// kPrologueFileLimit bytes.
#include <cstddef>
#include <string>
#include <vector>

namespace tracery {

inline constexpr std::size_t kPrologueFileLimit = 1 << 20;

// 0 with the content and the path found; -1 when no prologue file can be read (or it is larger
// than the limit).
int read_prologue_file(std::string* text, std::string* path);

// A page font found through the prologue's font map: the font name and never-re-encode flag.
struct PageFontMapping {
  std::string name;
  bool never_reencode = false;
};
// The font map's entry for a font file name (any directory and extension, trailing '_' and case
// ignored): 1 with the mapping, 0 when the map has no entry or the entry's name is unusable.
int find_page_font_mapping(const std::string& prologue_text, const std::string& font_file, PageFontMapping* out);
// The lines of a prologue section (comment lines left out): 1, or 0 when there is none.
int prologue_section_lines(const std::string& prologue_text, const std::string& name, std::vector<std::string>* out);

}  // namespace tracery
