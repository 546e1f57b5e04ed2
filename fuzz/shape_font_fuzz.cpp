// Fuzzes the vector font readers and the glyph interpreter: the input is read as an ordinary
// font file, a second-font file and through the font lookup, and every glyph found is drawn and
// measured.
#include <cstdint>
#include <string>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/shape_font_file.h"
#include "annotation/text_output.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"

#include "fuzz_support.h"

namespace {

void ignore_segment(const tracery::Point3&, const tracery::Point3&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  reset_font_services_state();
  reset_text_output_state();
  set_report_sink(quiet_report);
  set_output_sink(quiet_output);
  set_text_line_hook(ignore_segment);

  for (int tag : {1, 2}) {
    VectorFont font;
    if (parse_ordinary_font(data, size, tag, font) == kFontReadOk) {
      check(font.offsets.size() == static_cast<size_t>(font.last - font.first + 1));
      for (int g = font.first; g <= font.last; ++g) {
        size_t length = 0;
        if (const uint8_t* def = find_glyph_definition(font, g, &length))
          check(def >= font.bytes.data() && def + length <= font.bytes.data() + font.bytes.size());
      }
    }
  }
  VectorFont second;
  if (parse_second_font(data, size, second) == kFontReadOk) {
    for (int g = 0; g < 512; ++g) {
      size_t offset = 0, length = 0;
      if (second_font_lookup(second, g, &offset, &length)) check(offset + length <= second.bytes.size());
    }
  }

  // Through the lookup, then every glyph drawn and measured.
  static const std::string path = work_file("fuzzed.fnt");
  write_input_file(path, data, size);
  set_font_search_path(private_work_dir());
  if (open_font_file("fuzzed", 0) == 1) {
    const Point3 origin{0, 0, 0};
    for (int mode : {kTextDraw, kTextMeasureMoves}) {
      g_text_output.output_mode = mode;
      begin_text_output(0.3, 2.0, &origin, 1.0, 0.2, 0);
      for (int g = 1; g < 300; ++g) draw_character(g, 1);
      pop_draw_transform();
    }
    g_text_output.output_mode = kTextDraw;
    text_extents("A%%dB%%u%%123%%%", 1.0, 1, -1, 0);
  }
  return 0;
}
