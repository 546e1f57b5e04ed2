// Fuzzes the outline font reader: the input is read as an outline font in each data form, and
// what it converts to is read back by the ordinary font reader, every glyph ending with its 0.
#include <cstdint>
#include <vector>

#include "annotation/outline_font.h"
#include "annotation/shape_font_file.h"
#include "foundation/base_services.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_output_sink(quiet_output);
  for (int form : {kOutlineDataDetect, kOutlineDataBinary, kOutlineDataHex}) {
    OutlineFontResult result;
    if (!convert_outline_font(data, size, "fuzz.pfb", result, form)) {
      check(result.image.empty());
      continue;
    }
    VectorFont font;
    check(parse_ordinary_font(result.image.data(), result.image.size(), 2, font) == kFontReadOk);
    check(result.glyphs >= 2);
    for (int g = font.first; g <= font.last; ++g) {
      size_t length = 0;
      if (const uint8_t* def = find_glyph_definition(font, g, &length)) check(length >= 2 && def[length - 1] == 0);
    }
  }
  return 0;
}
