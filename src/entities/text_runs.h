#pragma once
// The formatted text of a paragraph text: one byte string with embedded formatting codes (fonts,
// height, width, tracking, oblique, colour, stacking, underline and overline, groups in braces,
// paragraph breaks and the three symbol codes), and the one walk that cuts it into runs of equal
// format. Every reader of a paragraph text (wrapping, measuring, drawing, explode, the editing
// service) is a callback over split_text_runs.
//
// FormattedTextBuffer is the part of a paragraph text that the walk works on in place: the text
// buffer (always with spare room, grown when a line break or a replaced run needs more) and the
// layout fields (line records, last line, pen offset, pending blank width, format errors), with
// the text style, height and colour that give the base format.
#include <cstddef>
#include <cstdint>

#include "platform/object_id.h"
#include "foundation/geometry_values.h"

namespace tracery {

// Flag bits of a run's format.
inline constexpr uint32_t kRunStacked = 1;
inline constexpr uint32_t kRunStackBar = 2;
inline constexpr uint32_t kRunUnderline = 4;
inline constexpr uint32_t kRunOverline = 8;

inline constexpr int kRunFontNameSize = 256;  // 255 characters and the terminator
inline constexpr int kRunStateDepth = 8;       // the base state and seven groups
inline constexpr size_t kTextSpareRoom = 1000;
inline constexpr size_t kStackedWorkArea = 1024;

// The layout constants of a paragraph text, in one table. k is the no-wrap ratio (a text wraps
// only when its width is at least height x k) and the lower bound of a width code; L and L2 the
// line and column spacing factors; Kc the centring factor; K2 the fraction bar's offset below the
// upper part; U and O the underline and overline offsets; S the gap of the stacked parts in
// columns (all as factors of the height). A line's pitch is its height above the base line plus
// L x height, and lines stand a further L x height apart: with L a third, one line of plain text
// follows the next at five thirds of the height.
struct ParagraphLayoutConstants {
  double k = 0.01;
  double L = 1.0 / 3.0;
  double L2 = 0.5;
  double Kc = 0.5;
  double K2 = 0.2;
  double U = -0.2;
  double O = 1.2;
  double S = 0.2;
};
inline constexpr ParagraphLayoutConstants kParagraphLayout{};

// Acceptance bounds of the value codes.
inline constexpr double kRunHeightLowerBound = 1e-8;    // a height must lie above it
inline constexpr double kRunObliqueLowerBound = 0.0;    // an oblique angle must be at least it
inline constexpr double kRunTrackingLowerBound = 0.75;  // tracking within [lower, upper]
inline constexpr double kRunTrackingUpperBound = 4.0;
inline constexpr double kRunWidthUpperBound = 100.0;    // width factor within [k, upper]

// The texts handed for the symbol codes (degree, plus-minus, diameter: the glyph output's special
// glyphs 176, 177 and 8709), for an unknown two-percent code, for the non-breaking blank and for
// an unknown backslash code.
inline constexpr const char* kRunDegreeText = "\\U+00B0";
inline constexpr const char* kRunPlusMinusText = "\\U+00B1";
inline constexpr const char* kRunDiameterText = "\\U+2205";
inline constexpr const char* kRunUnknownSymbolText = "%";
inline constexpr const char* kRunNonBreakingText = " ";
inline constexpr const char* kRunUnknownCodeText = "\\";

// The current format of a walk.
struct TextRunState {
  char font_name[kRunFontNameSize] = {};
  char big_font_name[kRunFontNameSize] = {};
  double height = 0.0;
  double width_factor = 1.0;
  double oblique = 0.0;
  double tracking = 1.0;
  int16_t colour = 0;
  int32_t stack_alignment = 0;
  uint32_t flags = 0;
  // Set by a callback that answers kRunReplace.
  const char* replacement = nullptr;
};

// One layout line.
struct ParagraphLine {
  Vector3d offset;     // start of the line relative to the location, in world coordinates
  double width = 0.0;  // rows: advance width; columns: width of the column
  double pitch = 0.0;  // rows: largest line pitch; columns: height of the column
  double above = 0.0;  // rows: largest extent above the base line
  double below = 0.0;  // rows: largest extent below the base line
};

// Answers of a run callback.
inline constexpr int kRunStop = 0;
inline constexpr int kRunGoOn = 1;
inline constexpr int kRunReplace = 2;
inline constexpr int kRunBreakBefore = 3;

// Called for each run: its text (null for a paragraph break; for a stacked run the upper text,
// zero-terminated, with the lower text right behind its terminator), its length in bytes (the
// upper text's for a stacked run), the current format, the current line and the caller's data.
using TextRunCallback = int (*)(const char* run, int length, TextRunState* state, int line, void* user);

// Tabs become blanks, carriage returns and line feeds go; in place. A null text is left alone.
void normalize_paragraph_text(char* text);

class FormattedTextBuffer {
 public:
  FormattedTextBuffer();
  ~FormattedTextBuffer();
  FormattedTextBuffer(const FormattedTextBuffer&) = delete;
  FormattedTextBuffer& operator=(const FormattedTextBuffer&) = delete;

  // ---- The text buffer ---------------------------------------------------------------------
  // Copies the text into a buffer with spare room; null makes the text null. false (the text
  // null) when no buffer can be had.
  bool setText(const char* text);
  const char* text() const { return text_; }
  char* text() { return text_; }
  // Makes the buffer hold at least spare bytes beyond the text; false when it cannot.
  bool reserve_text_room(size_t spare);

  // ---- The base format ---------------------------------------------------------------------
  void setStyle(ObjectId style) { style_ = style; }
  ObjectId style() const { return style_; }
  void setHeight(double height) { height_ = height; }
  double height() const { return height_; }
  void setColour(int16_t colour) { colour_ = colour; }

  // ---- The walk ----------------------------------------------------------------------------
  // Walks the text run by run: 1 when the whole text was walked, 0 when a callback stopped it,
  // the style could not be read, or a line break or replacement found no room. With word_mode
  // non-zero, blanks and two-byte characters also end runs.
  int split_text_runs(TextRunCallback callback, int word_mode, void* user);
  // Puts a line feed at the position (the rest moved up), starts a new layout line; 1, or 0
  // when the buffer cannot grow.
  int insert_line_break(size_t position);
  // Replaces length bytes at the position by the replacement; the change in length. With no
  // room for it nothing changes and *ok is false.
  long replace_run_text(size_t position, size_t length, const char* replacement, bool* ok);
  // Reads a value code's value at the cursor (advanced past it): the distance form takes a number
  // and an optional x (relative to current); the angle form reads up to ';' (-1 when it does not
  // parse).
  static double parse_run_value(const char*& cursor, int angle_form, double current);

  // ---- The layout fields ---------------------------------------------------------------------
  // Makes the line records hold index + 1 records (capacity a multiple of 16, new ones zero).
  bool reserve_line_records(int index);
  void release_line_records();
  void start_new_line();
  ParagraphLine* lines() { return lines_; }
  int lineCapacity() const { return line_capacity_; }
  int lastLine() const { return last_line_; }
  int formatErrors() const { return format_errors_; }
  Vector3d penOffset() const { return pen_offset_; }
  void setPenOffset(const Vector3d& offset) { pen_offset_ = offset; }
  double pendingBlankWidth() const { return pending_blank_width_; }
  void setPendingBlankWidth(double width) { pending_blank_width_ = width; }

 private:
  bool fillBaseState(TextRunState* state) const;

  char* text_ = nullptr;
  size_t capacity_ = 0;  // bytes of the buffer
  ParagraphLine* lines_ = nullptr;
  int line_capacity_ = 0;
  int last_line_ = 0;
  Vector3d pen_offset_;
  double pending_blank_width_ = 0.0;
  int format_errors_ = 0;
  ObjectId style_;
  double height_ = 0.0;
  int16_t colour_ = 0;
  // The stacked run's upper and lower text; grows past its first size when a run needs it.
  char* stacked_ = nullptr;
  size_t stacked_size_ = 0;
};

}  // namespace tracery
