/*
 * Parses an object font's records into pages of glyph definitions and lays text out with them. For
 * a text, beginText comes first: it pushes a frame and composes the placement into the draw
 * transform. layoutString then turns bytes into 16-bit codes by the font's encoding, layoutCodes
 * resolves the %% sequences, and drawGlyph hands each definition to the glyph interpreter. Pen,
 * output mode and extents live in the shared state_, so each glyph starts where the one before it
 * left the pen.
 */
#include "annotation/shape_font.h"

#include <cmath>
#include <cstring>

#include "annotation/shape_font_file.h"
#include "annotation/text_output.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr int kObjectFontGroup = 570;
constexpr double kObliquingTolerance = 1e-10;

void object_font_message(int id, int code) {
  if (messages_available()) print_message(lookup_message(kObjectFontGroup, id), code);
}

// The interpreter calls back here for a glyph used inside another. drawGlyph is virtual, so an
// override in a derived font receives these glyphs too.
int draw_subglyph(void* context, int code) { return static_cast<ShapeFont*>(context)->drawGlyph(code); }

int upper_ascii(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// The local code page is UTF-8: a text becomes its 16-bit codes (a byte that starts no valid
// sequence stands for itself).
std::vector<std::uint16_t> utf8_codes(const unsigned char* p, const unsigned char* end) {
  std::vector<std::uint16_t> out;
  while (p < end) {
    unsigned c = *p;
    // Only two- and three-byte sequences are joined, as their codes fit 16 bits; the bytes of a
    // longer sequence go out one by one.
    int extra = c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC0 && c < 0xE0 ? 1 : 0;
    // The length test comes before any following byte is read, so a sequence cut off by the end of
    // the text yields its bytes singly.
    bool valid = extra > 0 && end - p > extra;
    for (int i = 1; valid && i <= extra; ++i) valid = (p[i] & 0xC0) == 0x80;
    if (!valid) {
      out.push_back(static_cast<std::uint16_t>(c));
      ++p;
      continue;
    }
    // For example C3 A9 gives (3 << 6) | 0x29 = 0xE9, one code from two bytes.
    unsigned code = extra == 1 ? ((c & 0x1F) << 6) | (p[1] & 0x3F) : ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    out.push_back(static_cast<std::uint16_t>(code));
    p += extra + 1;
  }
  return out;
}

}  // namespace

ShapeFont::ShapeFont() { clear(); }
ShapeFont::~ShapeFont() = default;

void ShapeFont::clear() {
  for (auto& page : pages_) page.clear();
  glyph_count_ = 0;
  loaded_ = 0;
  above_ = 1.0;
  state_ = TextOutputState{};
  state_.height_factor = 1.0;
  state_.char_spacing = 1.0;
  // The minimums start huge and the maximums hugely negative, so the first point replaces both. A
  // font that measured nothing leaves an ordinary box unchanged in mergeExtents.
  state_.extents[0] = state_.extents[2] = 1e10;
  state_.extents[1] = state_.extents[3] = -1e10;
}

int ShapeFont::load(const std::uint8_t* data, size_t size) {
  clear();
  if (!data || size < kObjectFontSignatureSize + 2 || std::memcmp(data, kObjectFontSignature, kObjectFontSignatureSize) != 0)
    return 0;
  size_t pos = kObjectFontSignatureSize;
  int count = data[pos] | (data[pos + 1] << 8);
  pos += 2;
  for (int r = 0; r < count; ++r) {
    // pos never passes size, so the unsigned subtraction cannot wrap. Both this check and the one
    // on the length are needed to keep that true.
    if (size - pos < 4) {
      clear();
      return 0;
    }
    int code = data[pos] | (data[pos + 1] << 8);
    size_t length = static_cast<size_t>(data[pos + 2] | (data[pos + 3] << 8));
    pos += 4;
    if (size - pos < length) {
      clear();
      return 0;
    }
    auto& page = pages_[code >> 8];
    // A page gets its 256 slots with its first glyph: code 0x2041 goes to slot 0x41 of page 0x20.
    // isLeadByte and layoutString take an empty page to mean that no code has that high byte, so
    // pages must not be sized in advance.
    if (page.empty()) page.resize(256);
    auto& entry = page[static_cast<size_t>(code & 0xFF)];
    if (entry) {
      object_font_message(1, code);  // the first definition stays
    } else {
      entry = std::make_unique<ShapeGlyph>();
      entry->bytes.assign(data + pos, data + pos + length);
      ++glyph_count_;
    }
    pos += length;
  }
  loaded_ = 1;
  // The height comes from glyph 0; without that glyph, or with a zero there, the divisor stays 1.0
  // and never becomes zero.
  if (above() > 0) above_ = above();
  return 1;
}

const ShapeGlyph* ShapeFont::glyph(int code) const {
  if (code < 0 || code > 0xFFFF) return nullptr;
  const auto& page = pages_[code >> 8];
  return page.empty() ? nullptr : page[static_cast<size_t>(code & 0xFF)].get();
}

int ShapeFont::hasGlyphDefinition(int code) const { return glyph(code) ? 1 : 0; }

int ShapeFont::hasGlyph(int code) const {
  if (encoding() == 0 && code >= 0x80 && code < 0x100) {
    // A byte of the local code page: in UTF-8 a lone byte stands for itself.
    return hasGlyphDefinition(code);
  }
  return hasGlyphDefinition(code);
}

// A glyph that has no name still answers 1, with an empty string in the buffer.
int ShapeFont::glyphName(int code, char* buffer, size_t size) const {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  const ShapeGlyph* entry = glyph(code);
  if (!entry) return 0;
  size_t n = 0;
  while (n < entry->bytes.size() && entry->bytes[n] != 0 && n + 1 < size) {
    buffer[n] = static_cast<char>(entry->bytes[n]);
    ++n;
  }
  buffer[n] = 0;
  return 1;
}

// The index counts from the zero byte that ends the header's name. With the bytes 'A', 'B', 0, 21,
// 7 the zero is at 2, so index 1 gives 21 and index 2 gives 7. Anything past the end reads as 0.
int ShapeFont::headerByte(int index) const {
  const ShapeGlyph* header = glyph(0);
  if (!header) return 0;
  size_t i = 0;
  while (i < header->bytes.size() && header->bytes[i] != 0) ++i;
  i += static_cast<size_t>(index);
  return i < header->bytes.size() ? header->bytes[i] : 0;
}

// Page 0 is left out because it holds the single-byte codes.
int ShapeFont::isLeadByte(int code) const { return (code & 0xFF) != 0 && !pages_[code & 0xFF].empty() ? 1 : 0; }

void ShapeFont::mergeExtents(double* e) const {
  if (state_.extents[0] < e[0]) e[0] = state_.extents[0];
  if (state_.extents[1] > e[1]) e[1] = state_.extents[1];
  if (state_.extents[2] < e[2]) e[2] = state_.extents[2];
  if (state_.extents[3] > e[3]) e[3] = state_.extents[3];
}

void ShapeFont::beginText(double rotation, double height, const Point3* insertion, double width_factor,
                          double obliquing, int generation_flags) {
  double x_scale = height * width_factor, y_scale = height;
  // Each mirroring also turns the slant round; with both flags set the two negations cancel and
  // the obliquing keeps its sign.
  if (generation_flags & 2) {
    x_scale = -x_scale;
    obliquing = -obliquing;
  }
  if (generation_flags & 4) {
    y_scale = -y_scale;
    obliquing = -obliquing;
  }
  Point3 origin = insertion ? *insertion : Point3{0, 0, 0};
  origin.z = g_current_entity.elevation;
  push_text_frame(state_.output_mode);
  // The insertion is given in the outer coordinates, so the pen is set before the text matrix is
  // composed. Afterwards the placement would be applied twice.
  transform_point(state_.pen, origin, g_draw_transform, 1);
  state_.next = state_.pen;
  const double scales[3] = {x_scale, y_scale, 1.0};
  const AxisPair axes{Vector3{std::cos(rotation), std::sin(rotation), 0}, Vector3{-std::sin(rotation), std::cos(rotation), 0}};
  const bool oblique = std::fabs(obliquing) > kObliquingTolerance;
  TransformMatrix text_matrix;
  build_scaled_matrix(text_matrix, &origin, (x_scale == 0 && y_scale == 0) ? nullptr : scales, &axes,
                      oblique ? &obliquing : nullptr);
  compose_draw_transform(text_matrix);
  refresh_text_directions(state_);
  state_.glyph_scale = state_.height_factor = 1.0;
  state_.stack_depth = 0;
  state_.skip = 0;
  state_.subglyph_depth = 0;
  state_.extents[0] = state_.extents[2] = 1e10;
  state_.extents[1] = state_.extents[3] = -1e10;
  overline_on_ = underline_on_ = 0;
}

int ShapeFont::runGlyph(int code, const ShapeGlyph& entry) {
  // Set on every run, so that a setAbove between two glyphs takes effect on the next one.
  state_.font_divisor = above_;
  const GlyphVariant variant{this, draw_subglyph};
  return run_glyph_with(state_, variant, code, entry.bytes.data(), entry.bytes.size()) == 0 ? 1 : 0;
}

int ShapeFont::drawGlyph(int code) {
  // Code 0 is the header and is refused like a missing glyph. Otherwise '?' stands in for a
  // missing glyph, except in fonts of encoding 2, which report it.
  const ShapeGlyph* entry = code != 0 ? glyph(code) : nullptr;
  if (!entry && code != 0 && encoding() != 2) entry = glyph('?');
  if (!entry) {
    object_font_message(2, code);
    return -1;
  }
  if (!runGlyph(code, *entry)) {
    object_font_message(3, code);
    return -1;
  }
  return 0;
}

int ShapeFont::drawCharacter(int code) { return drawGlyph(code); }

void ShapeFont::drawTextLine(const Point3& start, double dx, double dy) {
  Vector3 offset;
  // The start and the pen are already transformed points, so only the offset, given in the text's
  // own units, goes through the matrix.
  transform_point(offset, Vector3{dx, dy, 0}, g_draw_transform, 0);
  Point3 a{start.x + offset.x, start.y + offset.y, start.z + offset.z};
  Point3 b{state_.pen.x + offset.x, state_.pen.y + offset.y, state_.pen.z + offset.z};
  // Outside draw mode the line just widens the extents by its two ends; in draw mode it goes to
  // the hook, if one is set, and the extents stay as they are.
  if (state_.output_mode != kTextDraw) {
    double* e = state_.extents;
    for (const Point3& p : {a, b}) {
      if (p.x < e[0]) e[0] = p.x;
      if (p.x > e[1]) e[1] = p.x;
      if (p.y < e[2]) e[2] = p.y;
      if (p.y > e[3]) e[3] = p.y;
    }
  } else if (TextLineHook hook = text_line_hook()) {
    hook(a, b);
  }
}

// The first call for a line notes the pen and the second draws from there, since the end is not
// known earlier. Zero closes whichever lines are open and opens none.
void ShapeFont::toggleLine(int which) {
  if (which == 'O' || which == 0) {
    if (overline_on_) {
      drawTextLine(overline_start_, -0.15, 1.2);
      overline_on_ = 0;
    } else if (which == 'O') {
      overline_on_ = 1;
      overline_start_ = state_.pen;
    }
  }
  if (which == 'U' || which == 0) {
    if (underline_on_) {
      drawTextLine(underline_start_, -0.15, -0.2);
      underline_on_ = 0;
    } else if (which == 'U') {
      underline_on_ = 1;
      underline_start_ = state_.pen;
    }
  }
}

int ShapeFont::layoutString(const char* text, int draw, int length, int literal) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + (length < 0 ? std::strlen(text) : static_cast<size_t>(length));
  std::vector<std::uint16_t> codes;
  if (encoding() == 1) {
    while (p < end) {
      // An escape of eight characters: backslash, M, plus, a digit that is checked but not used,
      // and four hex digits. \M+18140 gives the code 0x8140. If a hex digit is wrong, the
      // backslash is handled as an ordinary byte.
      if (*p == '\\' && end - p >= 8 && upper_ascii(p[1]) == 'M' && p[2] == '+' && p[3] >= '0' && p[3] <= '9') {
        unsigned value = 0;
        bool hex = true;
        for (int i = 4; i < 8 && hex; ++i) {
          int c = p[i];
          int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
          hex = d >= 0;
          value = value * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
        }
        if (hex) {
          codes.push_back(static_cast<std::uint16_t>(value));
          p += 8;
          continue;
        }
      }
      // A byte whose page exists takes the next byte with it: 0x81 0x40 becomes 0x8140 if page
      // 0x81 holds glyphs. As the last byte of the text it stands alone.
      if (!pages_[*p].empty() && *p != 0 && end - p >= 2) {
        codes.push_back(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
        p += 2;
        continue;
      }
      codes.push_back(*p++);
    }
  } else if (encoding() == 0) {
    codes = utf8_codes(p, end);
  } else {
    codes.assign(p, end);
  }
  return layoutCodes(codes.data(), codes.size(), draw, literal);
}

int ShapeFont::layoutCodes(const std::uint16_t* codes, size_t count, int draw, int literal) {
  bool any_percent = false;
  for (size_t i = 0; i < count; ++i) any_percent = any_percent || codes[i] == '%';
  int laid_out = 0;
  auto put = [&](int code) {
    if (draw) {
      if (code == ' ' && !state_.vertical && (state_.output_mode == kTextMeasure || state_.output_mode == kTextMeasureMoves)) {
        // A space measured in horizontal text runs under the mode numbered one higher, so the
        // order of the output modes matters. The mode is restored at once because the following
        // glyphs share state_.
        int mode = state_.output_mode;
        state_.output_mode = mode + 1;
        drawGlyph(code);
        state_.output_mode = mode;
      } else {
        drawGlyph(code);
      }
    }
    // Counts every code put, even when nothing is drawn or the glyph fails; line toggles are not
    // counted.
    ++laid_out;
  };
  if (literal || !any_percent) {
    for (size_t i = 0; i < count; ++i) put(codes[i]);
    return laid_out;
  }
  size_t i = 0;
  while (i < count) {
    if (codes[i] == '%' && i + 1 < count && codes[i + 1] == '%') {
      // A "%%" with nothing after it ends the layout and puts no code.
      if (i + 2 >= count) break;
      int k = upper_ascii(codes[i + 2]);
      i += 3;
      if (k == 'C') put(8709);
      else if (k == 'D') put(176);
      else if (k == 'P') put(177);
      else if (k == 'O' || k == 'U') {
        if (draw) toggleLine(k);
      } else if (k >= '0' && k <= '9') {
        int value = k - '0';
        // At most three digits are taken: %%065 puts 65, while %%1234 puts 123 and then the
        // character 4.
        for (int digits = 1; digits < 3 && i < count && codes[i] >= '0' && codes[i] <= '9'; ++digits, ++i)
          value = value * 10 + (codes[i] - '0');
        put(value);
      } else {
        put(codes[i - 1]);  // "%%" and any other character: that character
      }
      continue;
    }
    put(codes[i++]);
  }
  // A line still open at the end of the text is drawn up to the final pen position.
  if (draw) toggleLine(0);
  return laid_out;
}

}  // namespace tracery
