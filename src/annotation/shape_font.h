#pragma once
// An object font held in memory: up to 65,536 glyphs in pages of 256 by the code's high byte,
// drawn with its own pen, position stack, direction table and extents, and laid out in 16-bit
// codes. The font lookup creates one for each object font file it loads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "annotation/glyph_interpreter.h"
#include "foundation/vector3.h"

namespace tracery {

struct ShapeGlyph {
  std::vector<std::uint8_t> bytes;  // the definition: name, byte code, end byte
};

class ShapeFont {
 public:
  ShapeFont();
  virtual ~ShapeFont();
  ShapeFont(const ShapeFont&) = delete;
  ShapeFont& operator=(const ShapeFont&) = delete;

  // Reads an object font file's bytes. 1 loaded; 0 with the object empty (a differing
  // signature, a short record). A code defined twice keeps its first definition (message 570:1).
  int load(const std::uint8_t* data, size_t size);
  void clear();

  const ShapeGlyph* glyph(int code) const;
  int hasGlyphDefinition(int code) const;
  int hasGlyph(int code) const;
  // 1 with the glyph's name (cut to the buffer), 0 when the glyph is missing.
  int glyphName(int code, char* buffer, size_t size) const;
  int above() const { return headerByte(1); }
  int below() const { return headerByte(2); }
  int modes() const { return headerByte(3); }
  int encoding() const { return headerByte(4); }
  int type() const { return headerByte(5); }
  int isTextFont() const { return encoding() != 2; }
  int isLeadByte(int code) const;
  int loaded() const { return loaded_; }
  int glyphCount() const { return glyph_count_; }

  void setAbove(double above) { above_ = above > 0 ? above : 8.0; }
  void setPosition(const Point3& p) { state_.pen = state_.next = p; }
  Point3 getPosition() const { return state_.pen; }
  void setOutputMode(int mode) { state_.output_mode = mode; }
  void setVertical(int vertical) { state_.vertical = vertical; }
  void setScale(double height_factor) { state_.height_factor = height_factor; }
  double scale() const { return state_.height_factor; }
  // Widens the four doubles (min x, max x, min y, max y) by this object's extents.
  void mergeExtents(double* extents) const;
  const double* extents() const { return state_.extents; }

  // Starts a text: pushes the draw transform composed with the placement (pop it afterwards).
  void beginText(double rotation, double height, const Point3* insertion, double width_factor, double obliquing,
                 int generation_flags);
  int drawCharacter(int code);
  int layoutString(const char* text, int draw, int length, int literal);
  int layoutCodes(const std::uint16_t* codes, size_t count, int draw, int literal);

  virtual int drawGlyph(int code);

 protected:
  int runGlyph(int code, const ShapeGlyph& entry);
  virtual void drawTextLine(const Point3& start, double dx, double dy);

 private:
  int headerByte(int index) const;
  void toggleLine(int which);

  TextOutputState state_{};
  double above_ = 1.0;
  int overline_on_ = 0, underline_on_ = 0;
  Point3 overline_start_{}, underline_start_{};
  int glyph_count_ = 0;
  // Page i holds the glyphs whose code has high byte i; an empty page does not exist.
  std::vector<std::unique_ptr<ShapeGlyph>> pages_[256];
  int loaded_ = 0;
};

}  // namespace tracery
