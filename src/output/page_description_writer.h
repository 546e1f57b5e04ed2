#pragma once
// The text of an Encapsulated PostScript page built in memory: words gathered into lines of at
// most kPageLineLimit characters, numbers in their shortest decimal form, string literals with
// their escapes, the pen state (colour as an RGB triple, layer, linetype) written only when it
// changes, device lines joined into paths, filled polygons, the clip box of a view, the header
// with the bounding box, the prologue and the trailer with the fonts used.
//
// Coordinates given to the writer are device steps (kPageStepsPerInch to the inch) of the plot
// area; every coordinate written is offset by the plot offset. The prologue maps the steps onto
// points (kPagePointsPerStep each) and shifts the page by kPageMarginPoints on both axes, which
// the bounding box carries as well.
//
// All procedure names and comment texts are fixed texts of this unit. The file follows the
// structuring conventions (header comments, prologue, one page, trailer) and the encapsulation
// conventions for an imported page (bounding box, no device set-up).
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tracery {

inline constexpr int kPageLineLimit = 78;
inline constexpr double kPageStepsPerInch = 300.0;
inline constexpr double kPagePointsPerStep = 72.0 / kPageStepsPerInch;  // 0.24
// The largest page side: the largest device coordinate over the steps per inch, whole inches.
inline constexpr double kMaxPageInches = 218.0;
inline constexpr int kPageMarginPoints = 20;
// The longest string literal written as one word, its parentheses included.
inline constexpr int kPageStringLimit = 128;
// The most vertices of a filled polygon kept; further ones are reported and dropped.
inline constexpr int kPagePolygonLimit = 4096;

// The shortest decimal text of the value with precision digits after the point (0 means 4):
// trailing zeros go, never the digit right after the point, and a final ".0" goes too
// (2.500 -> 2.5, 3.000 -> 3, -0.0 -> -0). A text in exponent form is kept as it is.
std::string format_page_number(double value, int precision = 0);

// The RGB components (0..1) of a colour number 1..255; 0 gives white. A colour outside 0..255
// is reported and gives black.
void colour_to_rgb(int colour, double rgb[3]);

// Text of the local code page (UTF-8) as single-byte Latin-1 characters: code points above 0xFF
// and bytes that are no part of a valid sequence become '?'.
std::string page_text_from_utf8(const std::string& text);

// String literals of the text (single-byte characters): '(' ')' and '\' behind a backslash,
// 0x20..0x7E as they are, every other byte as a backslash and three octal digits. A text whose
// literal would exceed kPageStringLimit bytes is split into several literals, each within it.
std::vector<std::string> page_string_literals(const std::string& text);

// One font used by the page's texts.
struct PageFont {
  std::string key;        // what finds the node again (the style's font file)
  std::string name;       // the page-description font's name
  bool reencoded = false;  // the Latin-1 variant was defined
  bool never_reencode = false;
};

class PageDescriptionWriter {
 public:
  // ---- Words and lines -------------------------------------------------------------------
  // Appends a word to the pending line; a word that would make the line longer than
  // kPageLineLimit writes the pending line first. A word longer than the limit stands alone.
  void word(const std::string& text);
  // Writes the pending line (nothing when it is empty).
  void flush();
  // Writes the pending line, then the text as a line of its own.
  void line(const std::string& text);
  const std::string& text() const { return out_; }
  std::string& text() { return out_; }

  // ---- Pen state and geometry --------------------------------------------------------------
  void setOffset(std::int32_t ox, std::int32_t oy) { ox_ = ox; oy_ = oy; }
  // The size of one device step in points (kPagePointsPerStep unless the device differs).
  void setStepPoints(double points) { step_points_ = points; }
  // Writes the colour alone when it changed (a pen of a plot device).
  void colour(int colour);
  // Writes what changed of colour, layer and linetype (the dash lengths already scaled).
  void pen(int colour, int layer, const std::string& layer_name, int linetype, const std::string& linetype_name,
           const std::vector<double>& dashes, int alignment);
  // A device line; consecutive lines that meet are joined into one path.
  void segment(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  // Strokes the open path, when there is one.
  void endPath();
  bool pathOpen() const { return path_open_; }
  void beginPolygon();
  void polygonVertex(std::int32_t x, std::int32_t y);
  // Fills the polygon collected since beginPolygon (fewer than three vertices: nothing).
  void endPolygon();
  // The clip box of a view: the corners in device steps, widened by 20 steps on every side.
  void clipBox(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  // A clip of its own to the box (device steps, exactly) until endClip, which brings back the
  // clip and the pen state from before it; the next pen then writes everything again.
  void beginClip(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  void endClip();
  // A circle or arc in device steps: centre, radius, angles in degrees counterclockwise.
  void arc(double cx, double cy, double radius, double start_degrees, double end_degrees);
  // A text at a point in device steps: height in steps, rotation and obliquing in degrees, width
  // factor; the text in single-byte characters. The font is the node's page font.
  void textLine(PageFont& font, const std::string& text, double x, double y, double height, double rotation,
                double width_factor, double oblique);
  // Resets the pen state as before the first entity (the next pen writes everything).
  void resetPen();
  // Vertices kept beyond the polygon limit since the last reset.
  int droppedVertices() const { return dropped_vertices_; }

  // ---- Sections of the file ----------------------------------------------------------------
  struct HeaderInfo {
    std::string title;
    std::string creator;
    std::string user;
    int year = 0, month = 0, day = 0;
    int version = 2;        // of the conventions: 3 only with a preview in the header
    int width_points = 0;   // the bounding box's size in points
    int height_points = 0;
  };
  void header(const HeaderInfo& info);
  // The prologue's procedures, with the user's extra lines between the two built-in parts, then
  // the start of the page with the clip box of the whole area (device steps).
  void prologue(const std::vector<std::string>& extra_lines, std::int32_t area_x, std::int32_t area_y);
  // Ends the page and writes the trailer with the fonts used.
  void trailer();
  // The font of a key, made with the page font's name when first asked; it stays valid while the
  // writer lives.
  PageFont& font(const std::string& key, const std::string& name, bool never_reencode);
  PageFont* findFont(const std::string& key);
  const std::deque<PageFont>& fonts() const { return fonts_; }

 private:
  void move4(const char* op, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  std::string x(std::int32_t v) const { return format_page_number(static_cast<double>(v) + ox_); }
  std::string y(std::int32_t v) const { return format_page_number(static_cast<double>(v) + oy_); }

  std::string out_;
  std::string pending_;
  std::int32_t ox_ = 0, oy_ = 0;
  double step_points_ = kPagePointsPerStep;
  bool path_open_ = false;
  std::int32_t start_x_ = 0, start_y_ = 0, end_x_ = 0, end_y_ = 0;
  std::vector<std::int32_t> polygon_;
  int dropped_vertices_ = 0;
  int last_colour_ = -1;
  int last_layer_ = -1;
  int last_linetype_ = -1;
  std::deque<PageFont> fonts_;  // in the order first used (a font stays where it is)
};

}  // namespace tracery
