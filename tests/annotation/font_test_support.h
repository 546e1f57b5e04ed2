#pragma once
// What the font tests share: glyph definitions written byte by byte, font files built from
// them in the test's directory, and the strokes and printed lines captured while text is drawn.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/shape_font_file.h"
#include "annotation/text_output.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "support/tracery_test.h"

namespace tracery::testing {

using Glyphs = std::vector<std::pair<int, std::vector<std::uint8_t>>>;

// A glyph with an empty name and the given byte code (the end byte is added).
inline std::vector<std::uint8_t> glyph(std::vector<std::uint8_t> code) {
  // Sized first and filled: the optimiser's bounds warning misreads an insert after one byte.
  std::vector<std::uint8_t> def(code.size() + 2, 0);
  std::copy(code.begin(), code.end(), def.begin() + 1);
  return def;
}

// The header glyph: above, below, modes.
inline std::vector<std::uint8_t> header_glyph(int above, int below = 2, int modes = 0) {
  return {'h', 0, static_cast<std::uint8_t>(above), static_cast<std::uint8_t>(below),
          static_cast<std::uint8_t>(modes), 0};
}

// A second-font file with the given slots: (glyph, definition) or glyph -1 for an empty slot.
inline std::vector<std::uint8_t> second_font_file(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& slots) {
  std::vector<std::uint8_t> out(kSecondFontSignature, kSecondFontSignature + kSecondFontSignatureSize);
  out.push_back(kHeaderTextEnd);
  auto u16 = [&](int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  u16(8);
  u16(static_cast<int>(slots.size()));
  u16(1);
  u16(0x81);
  u16(0x9F);
  size_t defs = out.size() + slots.size() * 8;
  std::vector<std::uint8_t> tail;
  for (const auto& slot : slots) {
    if (slot.first < 0) {
      for (int i = 0; i < 8; ++i) out.push_back(0);
      continue;
    }
    u16(slot.first);
    u16(static_cast<int>(slot.second.size()));
    std::uint32_t where = static_cast<std::uint32_t>(defs + tail.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(where >> (8 * i)));
    tail.insert(tail.end(), slot.second.begin(), slot.second.end());
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

struct Segment {
  Point3 from;
  Point3 to;
};

extern std::vector<Segment> g_captured_segments;
extern std::vector<std::string> g_printed_lines;

inline void capture_segment(const Point3& from, const Point3& to) { g_captured_segments.push_back({from, to}); }
inline void capture_print(const char* text) { g_printed_lines.push_back(text); }

class FontTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_captured_segments.clear();
    g_printed_lines.clear();
    set_output_sink(capture_print);
    set_text_line_hook(capture_segment);
    set_font_search_path(tempDir().c_str());
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }

  std::string writeFont(const std::string& name, const Glyphs& glyphs, const char* tag = kFontVersionTagCurrent) {
    std::vector<std::uint8_t> bytes = build_ordinary_font(glyphs, tag, "test font");
    return writeTempFile(name, std::string(bytes.begin(), bytes.end()));
  }

  // Draws the text at the origin, height 1, and returns the count of characters laid out.
  int drawText(const char* text, int literal = 0, double height = 1.0) {
    const Point3 origin{0, 0, 0};
    begin_text_output(0, height, &origin, 1.0, 0, 0);
    int count = layout_text_string(TextLayoutRequest{text, 1, -1, literal});
    pop_draw_transform();
    return count;
  }

  std::string printed() const {
    std::string all;
    for (const std::string& line : g_printed_lines) all += line;
    return all;
  }
};

}  // namespace tracery::testing
