// Fuzzes the shape-font compiler: the input is compiled as a shape-font source, and whatever it
// makes is read back by the reader of its kind, every glyph found within the file.
#include <cstdint>
#include <vector>

#include "annotation/font_compiler.h"
#include "annotation/shape_font.h"
#include "annotation/shape_font_file.h"
#include "foundation/base_services.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_output_sink(quiet_output);

  FontCompileResult result;
  compile_shape_source(data, size, result);
  if (result.error != kCompileOk) {
    check(result.output.empty());
    check(result.line >= 0);
    return 0;
  }
  if (result.output.empty()) {
    check(result.definitions == 0);
    return 0;
  }
  check(result.definitions > 0);
  switch (result.kind) {
    case kSourceOrdinary: {
      VectorFont font;
      check(parse_ordinary_font(result.output.data(), result.output.size(), 2, font) == kFontReadOk);
      for (int g = font.first; g <= font.last; ++g) {
        size_t length = 0;
        if (const uint8_t* def = find_glyph_definition(font, g, &length))
          check(length > 0 && def[length - 1] == 0);
      }
      break;
    }
    case kSourceObject: {
      ShapeFont font;
      check(font.load(result.output.data(), result.output.size()) == 1);
      check(font.glyphCount() == result.definitions);
      break;
    }
    default: {
      VectorFont font;
      const int status = parse_second_font(result.output.data(), result.output.size(), font);
      // A wide font without a header glyph is refused by its reader, never read past its end.
      check(status == kFontReadOk || status == kSecondFontNoHeader);
      break;
    }
  }
  return 0;
}
