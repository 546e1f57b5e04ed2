// Fuzzes the reading of the page-description export's prologue file: its sections and the font
// map, looked up with a font file name taken from the input.
//
// Input: a length byte and that many bytes of font file name, then the prologue text.
#include <cstdint>
#include <string>
#include <vector>

#include "output/page_description_prologue.h"
#include "output/page_description_writer.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  fuzzing::start_module_quietly();
  fuzzing::ByteInput in(data, size);
  std::string font;
  if (!in.text(&font)) return 0;
  const std::size_t used = 1 + font.size();
  const std::string prologue(reinterpret_cast<const char*>(data) + used, size - used);
  for (const char* name : {"FONTS", "PROCS", "", "*"}) {
    std::vector<std::string> lines;
    if (!prologue_section_lines(prologue, name, &lines)) fuzzing::check(lines.empty());
    for (const std::string& l : lines) fuzzing::check(l.find('\n') == std::string::npos);
  }
  PageFontMapping mapping;
  if (find_page_font_mapping(prologue, font, &mapping)) {
    // A name the page can carry: it goes into the page as a name literal.
    fuzzing::check(!mapping.name.empty() && mapping.name.size() <= 64);
    for (const char c : mapping.name) fuzzing::check(c > 0x20 && c < 0x7F && c != '/' && c != '(' && c != '%');
    PageDescriptionWriter w;
    PageFont& f = w.font(font, mapping.name, mapping.never_reencode);
    w.textLine(f, font, 0, 0, 10, 0, 1, 0);
    w.flush();
    for (const std::string& literal : page_string_literals(font))
      fuzzing::check(literal.size() <= static_cast<std::size_t>(kPageStringLimit));
  }
  return 0;
}
