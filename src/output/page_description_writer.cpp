/*
 * Turns device coordinates, pens, polygons, arcs and texts into PostScript text. Drawing calls
 * pass short operator groups to word(), which gathers them in pending_ and wraps them into lines
 * of out_, while whole lines go through line(), which flushes pending_ first to keep the order.
 * The writer remembers the open path and the last colour, layer and linetype, so that it joins
 * touching segments and writes only changes; whatever ends or replaces a path must call endPath()
 * first. The order is header(), prologue(), the drawing, then trailer(), which closes what the
 * prologue opened and lists the fonts used.
 */
#include "output/page_description_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/base_services.h"

namespace tracery {

namespace {

// The colour wheel of colours 10..249: 24 hues spread evenly over the six sectors, five shades
// from full to dark brightness, odd shades at half saturation; 250..255 six greys.
constexpr double kHueStep = 0.25;
// Indexed by half the colour's last digit, so the shades 4 and 5 share 0.6 and differ only in
// saturation.
constexpr double kBrightness[5] = {1.0, 0.8, 0.6, 0.5, 0.3};
constexpr double kHalfSaturation = 0.5;
// Colour 250 gets 0.33 and colour 255 gets 0.83 in all three components.
constexpr double kGreyStep = 0.1;
constexpr double kGreyBase = 0.33;

// The procedures every page uses. The drawing comes in device steps; the page set-up maps them
// onto points. Vectors arrive already broken into dashes, so the linetype only records itself.
const char* const kPrologueProcedures[] = {
    "/TrDict 40 dict def",
    "TrDict begin",
    "/TrML { 4 2 roll newpath moveto lineto } bind def",
    "/TrL { lineto } bind def",
    "/TrS { stroke } bind def",
    "/TrCS { closepath stroke } bind def",
    "/TrSML { stroke 4 2 roll newpath moveto lineto } bind def",
    "/TrC { setrgbcolor pop } bind def",
    "/TrLy { pop } bind def",
    "/TrLt { pop pop pop } bind def",
    "/TrPm { newpath moveto } bind def",
    "/TrPl { lineto } bind def",
    "/TrPf { closepath fill } bind def",
    "/TrCl { newpath moveto lineto lineto lineto closepath clip newpath } bind def",
    "/TrA { newpath arc stroke } bind def",
    "/TrCap 1.38 def",
    "/TrT { gsave concat findfont TrCap scalefont setfont 0 0 moveto } bind def",
    "/TrTs { show } bind def",
    "/TrTe { grestore } bind def",
    "/TrRe { findfont dup length dict begin",
    "  { 1 index /FID ne { def } { pop pop } ifelse } forall",
    "  /Encoding ISOLatin1Encoding def currentdict end definefont pop } bind def",
    "/TrBegin { gsave TrMargin aload pop translate TrStep dup scale",
    "  TrWidth setlinewidth 1 setlinecap 1 setlinejoin } bind def",
    "/TrEnd { grestore } bind def",
    "end",
    nullptr,
};
// Written after the extra lines. It reopens TrDict and runs TrBegin, whose gsave and the
// dictionary stay open for the whole page until the trailer's "TrEnd end".
const char* const kPrologueClose[] = {
    "%%EndProlog",
    "%%Page: 1 1",
    "TrDict begin",
    "TrBegin",
    nullptr,
};
constexpr const char kLatinSuffix[] = "-TrLatin1";

bool is_octal_escape_needed(unsigned char c) { return c < 0x20 || c > 0x7E; }

}  // namespace

// Precision 0 stands for four decimals, and a value that is not finite is written as 0. Trailing
// zeros are cut: 0.2500 becomes "0.25" and 2.0000 becomes "2".
std::string format_page_number(double value, int precision) {
  char buffer[64];
  const int p = precision == 0 ? 4 : precision;
  if (!std::isfinite(value)) value = 0.0;
  std::snprintf(buffer, sizeof buffer, "%.*f", p, value);
  std::string text = buffer;
  if (text.find('E') != std::string::npos || text.find('e') != std::string::npos) return text;
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return text;
  std::size_t end = text.size();
  while (end > point + 2 && text[end - 1] == '0') --end;
  text.resize(end);
  // The loop above leaves one digit behind the point; if that is a zero, the point goes too.
  if (text.size() == point + 2 && text[point + 1] == '0') text.resize(point);
  return text;
}

// Colour 0 is white, and 7, 8 and 9 are black. A number outside 0..255 trips the assertion, with
// black already stored as the result.
void colour_to_rgb(int colour, double rgb[3]) {
  if (colour == 0) {
    rgb[0] = rgb[1] = rgb[2] = 1.0;
    return;
  }
  rgb[0] = rgb[1] = rgb[2] = 0.0;
  if (colour < 1 || colour > 255) {
    TR_ASSERT(colour >= 1 && colour <= 255);
    return;
  }
  static const double kBasic[7][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {0, 0, 0}};
  if (colour <= 9) {
    const double* c = kBasic[colour <= 7 ? colour - 1 : 6];
    for (int i = 0; i < 3; ++i) rgb[i] = c[i];
    return;
  }
  if (colour >= 250) {
    rgb[0] = rgb[1] = rgb[2] = (colour - 250) * kGreyStep + kGreyBase;
    return;
  }
  // Colour 35 has hue 2 and shade 5: position 0.5 lies in sector 0 with f 0.5, m is 0.5 and v is
  // 0.6. That gives (1, 0.75, 0.5) before the brightness and (0.6, 0.45, 0.3) after it.
  const int hue = (colour - 10) / 10;
  const int shade = colour % 10;
  const double position = hue * kHueStep;
  const int sector = static_cast<int>(position);
  const double f = position - sector;
  const double m = shade % 2 == 0 ? 1.0 : kHalfSaturation;
  const double v = kBrightness[shade / 2];
  double r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = 1; g = 1 - m * (1 - f); b = 1 - m; break;
    case 1: r = 1 - m * f; g = 1; b = 1 - m; break;
    case 2: r = 1 - m; g = 1; b = 1 - m * (1 - f); break;
    case 3: r = 1 - m; g = 1 - m * f; b = 1; break;
    case 4: r = 1 - m * (1 - f); g = 1 - m; b = 1; break;
    default: r = 1; g = 1 - m; b = 1 - m * f; break;
  }
  rgb[0] = r * v;
  rgb[1] = g * v;
  rgb[2] = b * v;
}

// Gives one Latin-1 byte per character, as the page's re-encoded fonts expect. The bytes C3 A9
// become E9, while a character above U+00FF, such as the euro sign, becomes '?'.
std::string page_text_from_utf8(const std::string& text) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // The test for 0xE0 above also catches 0xF5 and up, which start no UTF-8 sequence.
    if (c >= 0xF5) length = 0;
    std::uint32_t code = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= n;
    for (int k = 1; valid && k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      else code = (code << 6) | (s[i + k] & 0x3F);
    }
    // Only one byte is skipped, so decoding picks up again at the next valid start; a sequence cut
    // off after two bytes gives two '?'.
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    out += code <= 0xFF ? static_cast<char>(code) : '?';
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Splits the text into literals of at most kPageStringLimit characters, parentheses and escapes
// included. An escape is never split between two literals, and empty text still gives "()", so
// callers may take front() without a test.
std::vector<std::string> page_string_literals(const std::string& text) {
  std::vector<std::string> out;
  std::string current = "(";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    char piece[8];
    if (c == '(' || c == ')' || c == '\\') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(c);
      piece[2] = 0;
    } else if (is_octal_escape_needed(c)) {
      // Always three octal digits, so a digit that follows in the text cannot be read as part of
      // the escape: E9 becomes \351.
      std::snprintf(piece, sizeof piece, "\\%03o", c);
    } else {
      piece[0] = static_cast<char>(c);
      piece[1] = 0;
    }
    // The extra 1 keeps room for the closing parenthesis.
    if (current.size() + std::strlen(piece) + 1 > static_cast<std::size_t>(kPageStringLimit)) {
      out.push_back(current + ")");
      current = "(";
    }
    current += piece;
  }
  out.push_back(current + ")");
  return out;
}

// ---- Words and lines ---------------------------------------------------------------------

void PageDescriptionWriter::word(const std::string& text) {
  if (text.empty()) return;
  // Breaks the line between words only, since a break inside a string literal would become part of
  // the string.
  if (!pending_.empty() && pending_.size() + 1 + text.size() > static_cast<std::size_t>(kPageLineLimit)) flush();
  if (!pending_.empty() && pending_.back() != ' ') pending_ += ' ';
  pending_ += text;
  // Reached only by a single word longer than the limit, which goes out unbroken on a line of its
  // own.
  if (pending_.size() > static_cast<std::size_t>(kPageLineLimit)) flush();
}

void PageDescriptionWriter::flush() {
  if (pending_.empty()) return;
  out_ += pending_;
  out_ += '\n';
  pending_.clear();
}

void PageDescriptionWriter::line(const std::string& text) {
  flush();
  out_ += text;
  out_ += '\n';
}

// ---- Pen state and geometry --------------------------------------------------------------

void PageDescriptionWriter::resetPen() {
  // -1 forces the next pen() to write its values again. An open path is forgotten here, not
  // stroked, so callers that still need it must end it first.
  last_colour_ = last_layer_ = last_linetype_ = -1;
  path_open_ = false;
  polygon_.clear();
}

// Each change ends the open path before its operator is written. The page paints a path only at
// the stroke, so a colour set earlier would repaint segments that were drawn with the previous
// pen.
void PageDescriptionWriter::pen(int colour, int layer, const std::string& layer_name, int linetype,
                                const std::string& linetype_name, const std::vector<double>& dashes,
                                int alignment) {
  this->colour(colour);
  if (layer != last_layer_) {
    endPath();
    last_layer_ = layer;
    // Only the first literal is used, so a very long name is cut. TrLy merely pops it; the name
    // has no effect on the drawing.
    word(page_string_literals(layer_name).front() + " TrLy");
  }
  if (linetype != last_linetype_) {
    endPath();
    last_linetype_ = linetype;
    word(page_string_literals(linetype_name).front() + " [");
    for (const double d : dashes) word(format_page_number(d));
    word("] " + std::to_string(alignment & 0xff) + " TrLt");
  }
}

// The page gets the number and its components, "1 1 0 0 TrC" for colour 1; TrC sets the colour and
// then drops the number left on the stack.
void PageDescriptionWriter::colour(int colour) {
  if (colour == last_colour_) return;
  endPath();
  last_colour_ = colour;
  double rgb[3];
  colour_to_rgb(colour, rgb);
  word(std::to_string(colour) + " " + format_page_number(rgb[0]) + " " + format_page_number(rgb[1]) + " " +
       format_page_number(rgb[2]) + " TrC");
}

void PageDescriptionWriter::move4(const char* op, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                  std::int32_t y2) {
  word(x(x1) + " " + y(y1) + " " + x(x2) + " " + y(y2) + " " + op);
}

// Joins a segment to the open path when it starts exactly where the last one ended. (0,0)-(10,0),
// (10,0)-(10,10), (10,10)-(0,0) gives TrML, TrL and TrCS. Direction counts: a segment that touches
// the path with its end point starts a new path.
void PageDescriptionWriter::segment(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (!path_open_) {
    path_open_ = true;
    start_x_ = x1;
    start_y_ = y1;
    end_x_ = x2;
    end_y_ = y2;
    move4("TrML", x1, y1, x2, y2);
    return;
  }
  if (x1 == end_x_ && y1 == end_y_) {
    // Back at the start, closepath draws this last side itself and joins the corner, where a plain
    // lineto would leave two line caps.
    if (x2 == start_x_ && y2 == start_y_) {
      word("TrCS");
      path_open_ = false;
      return;
    }
    end_x_ = x2;
    end_y_ = y2;
    word(x(x2) + " " + y(y2) + " TrL");
    return;
  }
  // TrSML strokes the old path and begins the new one in a single operator, so path_open_ stays
  // true.
  start_x_ = x1;
  start_y_ = y1;
  end_x_ = x2;
  end_y_ = y2;
  move4("TrSML", x1, y1, x2, y2);
}

void PageDescriptionWriter::endPath() {
  if (!path_open_) return;
  word("TrS");
  path_open_ = false;
}

void PageDescriptionWriter::beginPolygon() { polygon_.clear(); }

void PageDescriptionWriter::polygonVertex(std::int32_t vx, std::int32_t vy) {
  // Two entries per vertex. Vertices past the limit are counted and left out, and the polygon is
  // still filled from those already stored.
  if (polygon_.size() >= 2 * static_cast<std::size_t>(kPagePolygonLimit)) {
    ++dropped_vertices_;
    return;
  }
  polygon_.push_back(vx);
  polygon_.push_back(vy);
}

void PageDescriptionWriter::endPolygon() {
  // TrPm begins with newpath, which would discard segments not yet stroked.
  endPath();
  // Six entries are three vertices; anything smaller has no area and writes nothing.
  if (polygon_.size() >= 6) {
    word(x(polygon_[0]) + " " + y(polygon_[1]) + " TrPm");
    for (std::size_t i = 2; i + 1 < polygon_.size(); i += 2) word(x(polygon_[i]) + " " + y(polygon_[i + 1]) + " TrPl");
    word("TrPf");
  }
  polygon_.clear();
}

// Widens the box by 20 steps on each side, so lines on the border keep their full width. There is
// no gsave here, so the clip holds until the enclosing grestore, which for the prologue's call is
// TrEnd.
void PageDescriptionWriter::clipBox(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  endPath();  // the clip starts a new path
  const std::int32_t l = x1 - 20, b = y1 - 20, r = x2 + 20, t = y2 + 20;
  word(x(l) + " " + y(b) + " " + x(l) + " " + y(t) + " " + x(r) + " " + y(t) + " " + x(r) + " " + y(b) + " TrCl");
}

// Clips to the exact box, without the margin of clipBox(). Each call needs its endClip(), because
// the gsave written here must be matched before the trailer. The remembered pen stays valid, as
// gsave does not alter the current colour.
void PageDescriptionWriter::beginClip(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  endPath();
  word("gsave");
  word(x(x1) + " " + y(y1) + " " + x(x1) + " " + y(y2) + " " + x(x2) + " " + y(y2) + " " + x(x2) + " " + y(y1) +
       " TrCl");
}

void PageDescriptionWriter::endClip() {
  // The path is stroked before the grestore, while the clip still applies to it.
  endPath();
  word("grestore");
  // The grestore brings back the colour from before beginClip(), so the remembered pen may no
  // longer match the page.
  resetPen();
}

// Angles are in degrees and run counterclockwise; PostScript raises an end below the start by full
// turns, so 350 to 10 draws 20 degrees. TrA strokes at once and leaves no path open.
void PageDescriptionWriter::arc(double cx, double cy, double radius, double start_degrees, double end_degrees) {
  endPath();
  word(format_page_number(cx + ox_) + " " + format_page_number(cy + oy_) + " " + format_page_number(radius) + " " +
       format_page_number(start_degrees) + " " + format_page_number(end_degrees) + " TrA");
}

PageFont* PageDescriptionWriter::findFont(const std::string& key) {
  for (PageFont& f : fonts_)
    if (f.key == key) return &f;
  return nullptr;
}

// The first call for a key fixes the name and the flag; later calls with the same key return that
// entry and ignore both arguments.
PageFont& PageDescriptionWriter::font(const std::string& key, const std::string& name, bool never_reencode) {
  if (PageFont* f = findFont(key)) return *f;
  fonts_.push_back(PageFont{key, name, false, never_reencode});
  return fonts_.back();
}

// Expects one byte per character, as page_text_from_utf8() returns it. The text is drawn in its
// own gsave frame, so its matrix and font do not reach later output and the remembered pen stays
// true.
void PageDescriptionWriter::textLine(PageFont& font, const std::string& text, double tx, double ty, double height,
                                     double rotation, double width_factor, double oblique) {
  endPath();
  bool high = false;
  for (const char c : text)
    if (static_cast<unsigned char>(c) > 0x7E) high = true;
  const bool latin = high && !font.never_reencode;
  // The Latin copy is defined once per font entry, at its first text with a byte above 0x7E. A
  // later grestore does not undo definefont, so the flag stays valid across endClip().
  if (latin && !font.reencoded) {
    flush();
    line("/" + font.name + kLatinSuffix + " /" + font.name + " TrRe");
    font.reencoded = true;
  }
  const double r = rotation * M_PI / 180.0, t = std::tan(oblique * M_PI / 180.0);
  const double c = std::cos(r), s = std::sin(r);
  // The text is slanted first, then rotated and moved; the width factor stretches only the
  // baseline direction. Height 100, width factor 0.8, rotation 90 and no slant give [0 80 -100 0]
  // plus the position.
  const double m[6] = {height * width_factor * c, height * width_factor * s, height * (t * c - s),
                       height * (t * s + c), tx + ox_, ty + oy_};
  std::string frame = "/" + font.name + (latin ? kLatinSuffix : "") + " [";
  for (int i = 0; i < 6; ++i) frame += (i ? " " : "") + format_page_number(m[i], 8);
  word(frame + "] TrT");
  // Each show leaves the current point behind its last character, so split literals continue
  // without a gap.
  for (const std::string& literal : page_string_literals(text)) word(literal + " TrTs");
  word("TrTe");
}

// ---- Sections ----------------------------------------------------------------------------

void PageDescriptionWriter::header(const HeaderInfo& info) {
  // The offset is converted from steps to points and rounded to whole points, as the bounding box
  // holds integers.
  const int llx = kPageMarginPoints + static_cast<int>(std::lround(ox_ * step_points_));
  const int lly = kPageMarginPoints + static_cast<int>(std::lround(oy_ * step_points_));
  const std::string version = std::to_string(info.version) + ".0";
  line("%!PS-Adobe-" + version + " EPSF-" + version);
  line("%%BoundingBox: " + std::to_string(llx) + " " + std::to_string(lly) + " " +
       std::to_string(llx + info.width_points) + " " + std::to_string(lly + info.height_points));
  // Comment values are single lines of printable text.
  auto clean = [](const std::string& v) {
    // Decoding comes first, so an accented letter gives one '?' instead of one for each of its
    // bytes.
    std::string out = page_text_from_utf8(v);
    for (char& ch : out)
      if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) ch = '?';
    return out;
  };
  line("%%Title: " + clean(info.title));
  line("%%Creator: " + clean(info.creator));
  line("%%For: " + clean(info.user));
  // Which fonts are used is known only after the last text, so trailer() supplies both lists.
  line("%%DocumentFonts: (atend)");
  line("%%DocumentNeededFonts: (atend)");
  line("%%Pages: 1");
  char date[64];
  std::snprintf(date, sizeof date, "%%%%CreationDate: %04d-%02d-%02d", info.year, info.month, info.day);
  line(date);
  line("%%EndComments");
}

void PageDescriptionWriter::prologue(const std::vector<std::string>& extra_lines, std::int32_t area_x,
                                     std::int32_t area_y) {
  line("%%BeginProlog");
  // These three values must be defined before TrBegin runs at the end of the prologue, as it reads
  // them to place, scale and set the line width.
  line("/TrMargin [" + std::to_string(kPageMarginPoints) + " " + std::to_string(kPageMarginPoints) + "] def");
  // Every coordinate is multiplied by this step. With four decimals, a rounding error of 0.00005
  // would grow to half a point over 10000 steps.
  line("/TrStep " + format_page_number(step_points_, 8) + " def");
  // Width 0 asks PostScript for the thinnest line the output device can draw.
  line("/TrWidth " + format_page_number(0.0) + " def");
  for (const char* const* p = kPrologueProcedures; *p; ++p) line(*p);
  // Copied unchanged after TrDict has been closed, so their definitions land outside that
  // dictionary.
  for (const std::string& l : extra_lines) line(l);
  for (const char* const* p = kPrologueClose; *p; ++p) line(*p);
  // Must follow TrBegin, since the box is given in device steps and the scaling is set there.
  clipBox(0, 0, area_x, area_y);
  flush();
}

void PageDescriptionWriter::trailer() {
  endPath();
  flush();
  // TrEnd restores the state saved by TrBegin, and "end" takes TrDict off the dictionary stack.
  // Any beginClip() must have been closed by now, or TrEnd would undo only that clip.
  line("TrEnd end");
  line("showpage");
  line("%%Trailer");
  const char* const lists[2] = {"%%DocumentFonts:", "%%DocumentNeededFonts:"};
  for (const char* keyword : lists) {
    bool first = true;
    for (const PageFont& f : fonts_) {
      // The first font stands on the keyword's line and the others on "%%+" continuation lines.
      // The base name is listed, not the re-encoded copy, which the page defines itself.
      line(std::string(first ? keyword : "%%+") + " " + f.name);
      first = false;
    }
    if (first) line(keyword);
  }
  line("%%EOF");
}

}  // namespace tracery
