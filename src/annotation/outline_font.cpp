/*
 * Converts a Type 1 outline font program into a vector font whose glyphs are pen byte code. The
 * reader takes name, matrix and encoding from the clear text, decrypts the rest, and gathers
 * subroutines and glyph charstrings from its token stream. Conversion starts once reading is over:
 * for each encoded character it runs the charstring through an interpreter that flattens curves
 * into short lines, then hands the finished definitions to the font builder. Faults in the font
 * data are collected and printed by a shared reporter; a glyph that fails keeps what it had drawn,
 * and the conversion goes on.
 */
#include "annotation/outline_font.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "annotation/shape_font_file.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

// The standard encoding's names; codes 127..129 carry the degree, plus/minus and diameter signs
// that also fill the extra glyphs 256..258.
const char* const kStandardNames[256] = {
    // 0..31
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "",
    // 32..63
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright", "parenleft",
    "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    // 64..95
    "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    // 96..127
    "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "degree",
    // 128..129
    "plusminus", "diameter",
};

// Keywords of the clear text and of the encrypted part.
constexpr char kMatrixKey[] = "/FontMatrix";   // 11 characters
constexpr char kNameKey[] = "/FontName";       // 9
constexpr char kEncodingKey[] = "/Encoding";
constexpr char kEncodingEnd[] = "readonly def";
constexpr char kPredefinedEncoding1[] = "StandardEncoding";
constexpr char kPredefinedEncoding2[] = "ISOLatin1Encoding";
constexpr char kEncryptedStart[] = "eexec";
constexpr char kClosing[] = "closefile";       // 9
constexpr char kArrayKeyword[] = "array";      // 5
// Section names: two without charstring data, the subroutines and the charstrings.
constexpr char kSectionInfo[] = "FontInfo";       // 8
constexpr char kSectionOther[] = "OtherSubrs";    // 10
constexpr char kSectionSubrs[] = "Subrs";         // 5
constexpr char kSectionGlyphs[] = "CharStrings";  // 11
// A glyph missing from the font takes the first of these it has.
constexpr char kFallbackName[] = "question";
// Tried last; a code for which this is missing as well stays undefined in the result.
constexpr char kSpaceName[] = "space";

// Starting states of the two cipher layers. Both layers run the same step with the same two
// constants; the first covers the encrypted part as a whole, the second starts afresh with every
// charstring.
constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharstringKey = 4330;
constexpr uint16_t kCryptC1 = 52845;
constexpr uint16_t kCryptC2 = 22719;

// Glyph 0: empty name, above 100, below 16, modes 0, end. Glyph 10: the line feed (pen up, down
// by five thirds of the height, the pen back down).
const std::vector<std::uint8_t> kHeaderGlyph = {0, 100, 16, 0, 0};
// Five thirds of a height of 100 is 167, more than one signed byte can hold, so the move down is
// split into -128 and -39.
const std::vector<std::uint8_t> kLineFeedGlyph = {0, 2, 8, 0, static_cast<std::uint8_t>(-128), 8, 0,
                                                  static_cast<std::uint8_t>(-39), 1, 0};

// The state advances with the cipher byte, so bytes must pass through here in order and without
// gaps, including those whose plain value is thrown away.
uint8_t decrypt(uint8_t cipher, uint16_t& state) {
  const uint8_t plain = static_cast<uint8_t>(cipher ^ (state >> 8));
  // In unsigned arithmetic: the product leaves 16 bits (the promoted int would overflow).
  state = static_cast<uint16_t>((static_cast<uint32_t>(cipher) + state) * kCryptC1 + kCryptC2);
  return plain;
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// The whole text must be a number: "12a" and an empty text fail and leave the value untouched.
// Numbers too large for a long are held at its limit, as strtol does.
bool parse_int(const std::string& text, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (!end || *end) return false;
  *value = v;
  return true;
}

struct GlyphEntry {
  std::string name;
  std::vector<std::uint8_t> charstring;
  // Tells a name that came without data from a glyph whose charstring is empty. The first lets the
  // fallback names be tried; the second is a valid glyph that draws nothing.
  bool has_charstring = false;
};

// The reports of one conversion, with the heading before the first.
struct Reporter {
  // Held by pointer because the name may still change after construction: the heading prints the
  // one known when the first problem turns up.
  std::string* font_name;
  std::vector<int>* messages;
  bool announced = false;
  void say(int id, long a = 0, long b = 0) {
    if (!announced) {
      announced = true;
      messages->push_back(kOutlineHeading);
      print_message(lookup_message(kOutlineFontGroup, kOutlineHeading), font_name->c_str());
    }
    messages->push_back(id);
    print_message("-- ");
    print_message(lookup_message(kOutlineFontGroup, id), a, b);
  }
};

// ---- The charstring interpreter --------------------------------------------------------------

class Interpreter {
 public:
  // The arguments are kept by reference or pointer and must outlive the interpreter. Without a
  // glyph list, accented characters find no components.
  Interpreter(const std::vector<std::vector<std::uint8_t>>& subroutines, const std::vector<GlyphEntry>* glyphs,
              const double* matrix, std::vector<std::uint8_t>& out, Reporter& report)
      : subroutines_(subroutines), glyphs_(glyphs), matrix_(matrix), out_(out), report_(report) {}

  // Runs a glyph's charstring: false when it ended in an error (what was output stays).
  bool runGlyph(const std::vector<std::uint8_t>& charstring) {
    // The glyph byte code starts with the pen down, so the tracked state begins the same way and
    // no command is spent on it.
    pen_ = 1;
    return run(charstring, false, 0);
  }

 private:
  struct Point {
    long x = 0, y = 0;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  };

  // A definition's length is 16 bits: output beyond the bound is refused and ends the glyph.
  // Output beyond the bound, or a program that runs on and on through its subroutines: the
  // glyph keeps what the operators before the last one drew. Reported once.
  bool cutShort() {
    // Output goes back to the start of the last operator, so no command is left without its
    // operands.
    if (out_.size() > operator_start_) out_.resize(operator_start_);
    if (!stopped_) report_.say(kOutlineGlyphTooLarge);
    stopped_ = true;
    return false;
  }
  // Negative values are stored as two's complement, -39 as 217. At the limit just a flag is set;
  // the next line or operator notices it and cuts the glyph.
  void put(int byte) {
    if (out_.size() >= kOutlineMaxGlyphBytes) {
      overflow_ = true;
      return;
    }
    out_.push_back(static_cast<std::uint8_t>(byte));
  }
  // The values 1 and 2 of pen_ are also the commands written, and a command is output only when
  // the state changes.
  void penUp() {
    if (pen_ != 2) put(2);
    pen_ = 2;
  }
  void penDown() {
    if (pen_ != 1) put(1);
    pen_ = 1;
  }
  void scaled(long x, long y, long long* sx, long long* sy) const {
    // A matrix from the font may give huge values; converting a double beyond the range of long
    // long is undefined, so they are held to 1e12 on either side. The conversion drops the
    // fraction.
    auto clamp = [](double v) { return v > 1e12 ? 1e12 : v < -1e12 ? -1e12 : v; };
    *sx = static_cast<long long>(clamp(matrix_[0] * x + matrix_[2] * y + matrix_[4]));
    *sy = static_cast<long long>(clamp(matrix_[1] * x + matrix_[3] * y + matrix_[5]));
  }
  // A line (or a pen-up move) from the current point; false when its halves stop shrinking.
  bool line(long x, long y, int depth = 0) {
    // Both ends are scaled and the difference is written, so rounding does not build up. At scale
    // 0.5 the points 0, 3 and 6 land on 0, 1 and 3, giving steps 1 and 2; scaling each step alone
    // would give 1 and 1. A long pen-down line does its first half by recursion and its second by
    // going round the loop.
    for (;;) {
      if (overflow_) return cutShort();
      long long px, py, qx, qy;
      // The current point is most often the end of the last line, whose scaled place is known.
      if (memo_valid_ && current_ == memo_point_) {
        px = memo_x_;
        py = memo_y_;
      } else {
        scaled(current_.x, current_.y, &px, &py);
      }
      scaled(x, y, &qx, &qy);
      memo_valid_ = true;
      memo_point_ = {x, y};
      memo_x_ = qx;
      memo_y_ = qy;
      if (px == qx && py == qy) return true;
      const long long dx = qx - px, dy = qy - py;
      // The range of one signed operand byte. The pair (0, 0) cannot get here, as equal ends have
      // returned above.
      if (dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127) {
        put(8), put(static_cast<int>(dx)), put(static_cast<int>(dy));
        current_ = {x, y};
        return true;
      }
      if (pen_ == 1) {
        // Halved in font units. At scale 1 a line of 300 becomes two of 150, and each of those two
        // of 75, so four strokes are written.
        const Point mid{current_.x + (x - current_.x) / 2, current_.y + (y - current_.y) / 2};
        // Whole-number halving comes to rest when the ends are one unit apart. If the scaled step
        // is still too long then, the matrix is too large for the line to be expressed.
        if (mid == current_ || depth > 64) {
          report_.say(kOutlineLineNotShrinking);
          return false;
        }
        if (!line(mid.x, mid.y, depth + 1)) return false;
        continue;
      }
      // The move is written in hundreds, whose count must fit a signed byte too; the longest move
      // per axis is therefore 127 * 100 + 99 = 12799.
      if (std::llabs(dx) / 100 > 127 || std::llabs(dy) / 100 > 127) {
        report_.say(kOutlineLineNotShrinking);
        return false;
      }
      // The scale is multiplied by 100 for the coarse part and divided back for the rest: a move
      // of (350, -20) becomes (3, 0) in hundreds and then (50, -20). Quotient and remainder share
      // their sign, so negative moves add up as well. The detour is invisible because the pen is
      // up.
      put(4), put(100), put(8), put(static_cast<int>(dx / 100)), put(static_cast<int>(dy / 100)), put(3), put(100);
      if (dx % 100 || dy % 100) put(8), put(static_cast<int>(dx % 100)), put(static_cast<int>(dy % 100));
      current_ = {x, y};
      return true;
    }
  }
  bool moveTo(long x, long y) {
    penUp();
    return line(x, y);
  }
  // The curve in as many segments as its control polygon's scaled length asks for, between two
  // and kOutlineCurveSegments.
  bool curve(Point p0, Point p1, Point p2, Point p3) {
    penDown();
    // Measures a difference, so the matrix's offset entries are left out.
    auto scaled_length = [&](const Point& a, const Point& b) {
      const double dx = matrix_[0] * (b.x - a.x) + matrix_[2] * (b.y - a.y);
      const double dy = matrix_[1] * (b.x - a.x) + matrix_[3] * (b.y - a.y);
      return std::sqrt(dx * dx + dy * dy);
    };
    const double polygon = scaled_length(p0, p1) + scaled_length(p1, p2) + scaled_length(p2, p3);
    const double wanted = std::ceil(polygon / kOutlineCurveStep);
    // The bounds are compared as doubles before the conversion, so a very large count is not cast
    // to int.
    const int segments = wanted < 2.0 ? 2 : wanted > kOutlineCurveSegments ? kOutlineCurveSegments : static_cast<int>(wanted);
    for (int i = 1; i <= segments; ++i) {
      const double t = static_cast<double>(i) / segments, u = 1.0 - t;
      // The four weights of a cubic Bezier curve; they add up to 1. At t = 0.5 they are 1/8, 3/8,
      // 3/8 and 1/8.
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      const double x = a * p0.x + b * p1.x + c * p2.x + d * p3.x;
      const double y = a * p0.y + b * p1.y + c * p2.y + d * p3.y;
      // Rounds to the nearest whole font unit. Using floor treats both signs alike, whereas a
      // plain cast would pull negative values towards zero.
      if (!line(static_cast<long>(std::floor(x + 0.5)), static_cast<long>(std::floor(y + 0.5)))) return false;
    }
    // A segment whose ends scale to the same place leaves the current point behind. The exact end
    // is set here because the next relative operator counts from it.
    current_ = p3;
    return true;
  }
  const std::vector<std::uint8_t>* glyphNamed(int code) const {
    // Accent components are numbered by the standard encoding, whatever encoding the font itself
    // declares.
    const char* name = standard_glyph_name(code);
    if (!glyphs_ || !*name) return nullptr;
    for (const GlyphEntry& g : *glyphs_)
      if (g.has_charstring && g.name == name) return &g.charstring;
    return nullptr;
  }

  // One charstring: false when it ended in an error.
  bool run(const std::vector<std::uint8_t>& start, bool component, int seac_depth) {
    // Operands gather on a stack until an operator takes them, mostly from the bottom up. With
    // component set, the glyph is a part of an accented character: the scale change, side bearing
    // move and advance are left to the outer glyph. Operand stack, calls and flex state belong to
    // this run, while pen, current point, step count and output are shared with the component
    // runs.
    long stack[kOutlineOperandStack];
    int count = 0;
    struct Frame {
      // Where to go on after a subroutine returns: the caller's bytes and the position behind the
      // call.
      const std::vector<std::uint8_t>* code;
      size_t at;
    };
    Frame calls[kOutlineCallDepth];
    int depth = 0;
    const std::vector<std::uint8_t>* code = &start;
    size_t at = 0;
    bool open = false;
    Point subpath;
    // While set, the move operators shift flex_point and leave the pen alone, since they then list
    // the control points of a flex.
    bool flex = false;
    Point flex_point, flex_saved;
    Point flex_points[8];
    int flex_count = 0;
    long results[2] = {0, 0};
    int next_result = 0;
    auto need = [&](int n) {
      if (count >= n) return true;
      report_.say(kOutlineTooFewOperands);
      return false;
    };
    for (;;) {
      // Must come before operator_start_ is renewed: the cut goes back to the start of the
      // previous operator, the one that overflowed. Steps count over subroutines and components
      // together, which ends programs that call each other at length without output.
      if (overflow_ || ++steps_ > kOutlineMaxSteps) return cutShort();
      operator_start_ = out_.size();
      if (at >= code->size()) {
        report_.say(kOutlineRunsPastEnd);
        return false;
      }
      const int v = (*code)[at++];
      if (v >= 32) {
        long number = 0;
        // One byte covers -107 to 107: byte 139 is 0 and byte 239 is 100.
        if (v <= 246) {
          number = v - 139;
        } else if (v <= 254) {
          if (at >= code->size()) {
            report_.say(kOutlineRunsPastEnd);
            return false;
          }
          const int w = (*code)[at++];
          // Two bytes carry on where one ends: 247 and 0 give 108, 250 and 255 give 1131; 251 and
          // 5 give -113.
          number = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
        } else {
          if (at + 4 > code->size()) {
            report_.say(kOutlineRunsPastEnd);
            return false;
          }
          // Byte 255 introduces a 32-bit number, high byte first. It is put together unsigned, so
          // that the top bit is not shifted into a sign.
          const uint32_t u = (uint32_t{(*code)[at]} << 24) | (uint32_t{(*code)[at + 1]} << 16) |
                             (uint32_t{(*code)[at + 2]} << 8) | (*code)[at + 3];
          at += 4;
          number = static_cast<int32_t>(u);
        }
        // A number beyond the stack's size is reported and dropped, and the charstring goes on.
        if (count < kOutlineOperandStack) stack[count++] = number;
        else report_.say(kOutlineStackFull);
        continue;
      }
      int op = v;
      if (op == 12) {
        if (at >= code->size()) {
          report_.say(kOutlineRunsPastEnd);
          return false;
        }
        // Two-byte operators are numbered from 100 up, so that they cannot meet the one-byte ones,
        // which are below 32.
        op = 100 + (*code)[at++];
      }
      // Path and hint operators empty the stack when done. Calls, returns, arithmetic and result
      // passing switch this off, because operands below them are still wanted.
      bool clears = true;
      long* s = stack;
      switch (op) {
        // Stem hints have no counterpart in pen strokes; their operands are checked and dropped.
        case 1:
        case 3:
          if (!need(2)) return false;
          break;
        case 4:
        case 21:
        case 22: {
          const int n = op == 21 ? 2 : 1;
          if (!need(n)) return false;
          const long dx = op == 4 ? 0 : s[0], dy = op == 4 ? s[0] : op == 21 ? s[1] : 0;
          // Inside a flex no pen move is written and no subpath begins.
          if (flex) {
            flex_point.x += dx;
            flex_point.y += dy;
          } else {
            if (!moveTo(current_.x + dx, current_.y + dy)) return false;
            subpath = current_;
            open = true;
          }
          break;
        }
        case 5:
        case 6:
        case 7: {
          if (!need(op == 5 ? 2 : 1)) return false;
          const long dx = op == 5 ? s[0] : op == 6 ? s[0] : 0, dy = op == 5 ? s[1] : op == 7 ? s[0] : 0;
          penDown();
          if (!line(current_.x + dx, current_.y + dy)) return false;
          break;
        }
        case 8: {
          if (!need(6)) return false;
          // Each pair is relative to the point before it, not to the start of the curve.
          const Point p0 = current_, p1{p0.x + s[0], p0.y + s[1]}, p2{p1.x + s[2], p1.y + s[3]},
                      p3{p2.x + s[4], p2.y + s[5]};
          if (!curve(p0, p1, p2, p3)) return false;
          break;
        }
        case 30:
        case 31: {
          if (!need(4)) return false;
          const Point p0 = current_;
          // Operator 30 leaves vertically and arrives horizontally, and 31 does the reverse, so
          // four numbers are enough for three points.
          const Point p1 = op == 30 ? Point{p0.x, p0.y + s[0]} : Point{p0.x + s[0], p0.y};
          const Point p2{p1.x + s[1], p1.y + s[2]};
          const Point p3 = op == 30 ? Point{p2.x + s[3], p2.y} : Point{p2.x, p2.y + s[3]};
          if (!curve(p0, p1, p2, p3)) return false;
          break;
        }
        case 9:
          if (open) {
            // Closing does not move the current point in this format. The pen is therefore pushed,
            // the closing line drawn, and the pen popped, with current_ put back to match.
            const Point keep = current_;
            put(5);
            penDown();
            if (!line(subpath.x, subpath.y)) return false;
            put(6);
            current_ = keep;
            open = false;
          }
          break;
        case 10: {
          if (!need(1)) return false;
          // The subroutine number is on top; what lies beneath stays on the stack as the
          // subroutine's operands.
          const long n = s[--count];
          if (depth >= kOutlineCallDepth) {
            report_.say(kOutlineCallsTooDeep);
            return false;
          }
          if (n < 0 || n >= static_cast<long>(subroutines_.size())) {
            report_.say(kOutlineSubroutineRange, n);
            return false;
          }
          // Empty also stands for a number that was declared in the array but never given data.
          if (subroutines_[static_cast<size_t>(n)].empty()) {
            report_.say(kOutlineSubroutineMissing, n);
            return false;
          }
          calls[depth++] = {code, at};
          code = &subroutines_[static_cast<size_t>(n)];
          at = 0;
          clears = false;
          break;
        }
        case 11:
          if (depth == 0) {
            report_.say(kOutlineReturnWithoutCall);
            return false;
          }
          --depth;
          code = calls[depth].code;
          at = calls[depth].at;
          clears = false;
          break;
        case 13:
          if (!need(2)) return false;
          // Saves the glyph's origin on the vector font's position stack; the matching pop comes
          // at the end of the glyph.
          put(5);
          if (!component) {
            // Strokes are written at a tenth of the glyph's scale, so coordinates can be ten times
            // finer. The end of the glyph multiplies by 10 again, and the two must stay paired.
            put(3), put(10);
            current_ = {0, 0};
            if (s[0] != 0 && !moveTo(s[0], 0)) return false;
            side_bearing_ = s[0];
            advance_ = {s[1], 0};
          }
          break;
        case 14:
          // The pop takes the pen back to the saved origin, and current_ is set to match, since
          // line() works out its step from it. The advance is then measured from the origin and
          // not from the last stroke.
          put(6);
          current_ = {0, 0};
          penUp();
          // For a component the outer accented glyph writes the advance and restores the scale.
          if (!component) {
            if (!line(advance_.x, advance_.y)) return false;
            put(4), put(10);
          }
          return true;
        case 100:  // dotsection
          break;
        case 101:
        case 102:
          if (!need(6)) return false;
          break;
        case 106: {  // seac
          if (!need(5)) return false;
          // An accented character may not be built from another accented one, which also bounds
          // the recursion. The character codes must lie within the standard table.
          if (seac_depth > 0 || s[3] < 0 || s[3] > 255 || s[4] < 0 || s[4] > 255) {
            report_.say(kOutlineAccentMissing, s[3], s[4]);
            return false;
          }
          const long adx = s[1], ady = s[2];
          const std::vector<std::uint8_t>* base = glyphNamed(static_cast<int>(s[3]));
          const std::vector<std::uint8_t>* accent = glyphNamed(static_cast<int>(s[4]));
          if (base && !run(*base, true, seac_depth + 1)) return false;
          if (accent) {
            // Returns to the outer glyph's origin and saves it again, for the pop that follows the
            // accent.
            put(6), put(5);
            current_ = {0, 0};
            penUp();
            // The accent's offset counts from the glyph's side bearing. The accent's own side
            // bearing move is left out in a component run, so its outline begins right where this
            // move ends.
            if (!line(side_bearing_ + adx, ady)) return false;
            // The accent's operators count from its own start. Only differences are written, so
            // the current point can be set to zero without moving the pen.
            current_ = {0, 0};
            if (!run(*accent, true, seac_depth + 1)) return false;
          }
          put(6);
          current_ = {0, 0};
          penUp();
          if (!line(advance_.x, advance_.y)) return false;
          put(4), put(10);
          return true;
        }
        case 107:  // sbw
          if (!need(4)) return false;
          put(5), put(3), put(10);
          current_ = {0, 0};
          if ((s[0] || s[1]) && !moveTo(s[0], s[1])) return false;
          side_bearing_ = s[0];
          // Here the advance may have a vertical part, unlike with operator 13, which sets it to
          // 0.
          advance_ = {s[2], s[3]};
          break;
        case 112: {  // div
          if (!need(2)) return false;
          const long a = s[count - 2], b = s[count - 1];
          if (b == 0) {
            report_.say(kOutlineDivideByZero);
            return false;
          }
          // Adding half the divisor rounds positive quotients to the nearest whole number: 7 over
          // 2 gives (1 + 7) / 2 = 4, and 10 over 3 gives 3.
          s[count - 2] = (b / 2 + a) / b;
          --count;
          clears = false;
          break;
        }
        case 116: {  // callothersubr
          if (!need(2)) return false;
          // From the top down the stack holds the routine's number, its argument count n and then
          // n arguments. The count is checked against what is there before args is formed from it.
          const long number = s[count - 1], n = s[count - 2];
          if (n < 0 || n > count - 2) {
            report_.say(kOutlineTooFewOperands);
            return false;
          }
          const long* args = &s[count - 2 - n];
          next_result = 0;
          if (number == 1) {
            // A flex begins. Its points are gathered from here on, and the subpath's start is kept
            // for the closing line.
            flex_point = current_;
            flex_saved = subpath;
            flex = true;
            flex_count = 0;
          }
          if (number == 1 || number == 2) {
            // Routine 1 stores the starting point and each routine 2 the point reached since, so a
            // complete flex fills all eight places, with its end in the last.
            if (flex_count < 8) flex_points[flex_count++] = flex_point;
          } else if (number == 0) {
            if (flex_count > 0 && !(flex_points[0] == current_) && !moveTo(flex_points[0].x, flex_points[0].y))
              return false;
            // A flex is drawn as a straight line to its last point.
            penDown();
            const Point end = flex_points[flex_count > 7 ? 7 : (flex_count > 0 ? flex_count - 1 : 0)];
            if (flex_count > 0 && !line(end.x, end.y)) return false;
            results[0] = n > 0 ? args[0] : 0;
            results[1] = n > 1 ? args[1] : 0;
            subpath = flex_saved;
            flex = false;
          } else if (number == 3) {
            // Hint replacement: the result 3 stands in for the argument, so the pop and call that
            // usually follow run subroutine 3 instead of the one with the new hints.
            results[0] = 3;
          } else {
            report_.say(kOutlineOtherSubroutine, number);
          }
          count -= static_cast<int>(n) + 2;
          clears = false;
          break;
        }
        case 117:  // pop
          if (next_result >= 2) {
            report_.say(kOutlinePopPastResults);
            return false;
          }
          if (count >= kOutlineOperandStack) {
            report_.say(kOutlinePopNoRoom);
          } else {
            stack[count++] = results[next_result];
          }
          ++next_result;
          clears = false;
          break;
        case 133:  // setcurrentpoint
          if (!need(2)) return false;
          // Often the pen is there already; then the move is left out, along with the pen-up
          // command it would bring.
          if (!(Point{s[0], s[1]} == current_) && !moveTo(s[0], s[1])) return false;
          break;
        default:
          clears = false;
          break;
      }
      if (clears) count = 0;
    }
  }

  const std::vector<std::vector<std::uint8_t>>& subroutines_;
  const std::vector<GlyphEntry>* glyphs_;
  const double* matrix_;
  std::vector<std::uint8_t>& out_;
  Reporter& report_;
  int pen_ = 1;
  bool overflow_ = false;
  bool stopped_ = false;
  // Length of the output before the operator in hand, the point to which cutShort() goes back.
  size_t operator_start_ = 0;
  bool memo_valid_ = false;
  // Holds font units, while memo_x_ and memo_y_ hold the scaled place. The matrix does not change
  // during a run, so the pair stays valid even when current_ is set by hand.
  Point memo_point_;  // the last point scaled, and where it went
  long long memo_x_ = 0, memo_y_ = 0;
  long steps_ = 0;
  Point current_;
  long side_bearing_ = 0;
  Point advance_;
};

}  // namespace

const char* standard_glyph_name(int code) {
  // Table entries past the listed names are null, so both they and codes outside the table come
  // back as an empty string, never as null.
  return code >= 0 && code < 256 && kStandardNames[code] ? kStandardNames[code] : "";
}

namespace {

// ---- The font program reader --------------------------------------------------------------------

class Reader {
 public:
  Reader(const std::uint8_t* data, size_t size, OutlineFontResult& result, int data_form)
      : data_(data), size_(size), result_(result), data_form_(data_form), report_{&result.font_name, &result.messages} {
    // The standard names apply unless the font brings a complete encoding of its own.
    for (int i = 0; i < 256; ++i) encoding_[i] = standard_glyph_name(i);
  }

  // 1 when the encrypted part was reached and read.
  int read() {
    // The first line holds "%!".
    for (;;) {
      // Bytes before the mark are passed over, such as the header of a binary segment.
      if (at_ + 1 >= size_) return 0;
      if (data_[at_] == '%' && data_[at_ + 1] == '!') break;
      ++at_;
    }
    std::string line;
    // The first line is read and dropped; the name is taken from its own key further down.
    if (!readLine(line)) return 0;
    bool custom = false, custom_done = false;
    for (;;) {
      if (!readLine(line)) return 0;
      size_t key;
      if ((key = line.find(kMatrixKey)) != std::string::npos) {
        const char* p = line.c_str() + key + std::strlen(kMatrixKey);
        while (*p == ' ' || *p == '\t') ++p;
        if (*p) ++p;  // the bracket
        double m[6];
        int n = 0;
        for (; n < 6; ++n) {
          char* end = nullptr;
          m[n] = std::strtod(p, &end);
          if (end == p) break;
          p = end;
        }
        // The matrix is replaced only when six numbers were read. A list broken over lines or
        // damaged leaves the default in force.
        if (n == 6)
          for (int i = 0; i < 6; ++i) matrix_[i] = m[i];
      } else if ((key = line.find(kNameKey)) != std::string::npos) {
        // The search starts behind the key, so in "/FontName /Sample def" it finds the slash of
        // the value.
        const size_t slash = line.find('/', key + std::strlen(kNameKey));
        if (slash != std::string::npos) {
          size_t end = slash + 1;
          while (end < line.size() && !is_space(line[end])) ++end;
          result_.font_name = line.substr(slash + 1, end - slash - 1);
        }
      } else if (custom && !custom_done) {
        if (line.find(kEncodingEnd) != std::string::npos) {
          custom_done = true;
          // The whole table is taken over, so codes the font did not name become empty and get no
          // glyph. If the closing words never come, the standard names stay.
          for (int i = 0; i < 256; ++i) encoding_[i] = custom_[i];
        } else {
          readEncodingLine(line);
        }
      } else if (line.find(kEncodingKey) != std::string::npos && !custom_done &&
                 line.find(kPredefinedEncoding1) == std::string::npos &&
                 line.find(kPredefinedEncoding2) == std::string::npos) {
        custom = true;
      }
      // Tested on every line, whatever else was found in it, since the encrypted part begins right
      // after this line.
      if (line.find(kEncryptedStart) != std::string::npos) break;
    }
    // From here on the matrix leads to the finer units the interpreter writes in, not to the
    // font's own.
    for (double& m : matrix_) m *= kOutlineScale;
    if (at_ + 6 > size_) return 0;
    at_ += 6;  // the binary segment's header
    // The data form, from the first four bytes.
    hex_ = data_form_ == kOutlineDataHex;
    if (data_form_ == kOutlineDataDetect) {
      // The data counts as hexadecimal when its first four bytes are all digits or blanks. With
      // fewer than four bytes left it is read as binary.
      hex_ = at_ + 4 <= size_;
      for (size_t i = at_; i < at_ + 4 && i < size_; ++i)
        if (hex_value(data_[i]) < 0 && data_[i] != '\t' && data_[i] != '\n' && data_[i] != '\r' && data_[i] != ' ')
          hex_ = false;
    }
    eexec_ = kEexecKey;
    // The encrypted part opens with four bytes of filler. They are decrypted like the rest because
    // the cipher's state depends on them.
    for (int i = 0; i < 4; ++i)
      if (nextPlain() < 0) return 1;
    return tokens();
  }

  void convert() {
    // With emplace the first entry of a repeated name wins.
    for (size_t i = 0; i < glyphs_.size(); ++i) by_name_.emplace(glyphs_[i].name, i);
    // One place for each of the 256 codes, and three for the extra glyphs 256 to 258.
    std::vector<std::vector<std::uint8_t>> by_glyph(259);
    std::vector<bool> filled(259, false);
    for (int code = 0; code < 256; ++code) {
      // Codes 0 and 10 are kept for the header and the line feed, which are put in after the loop.
      if (code == 0 || code == 10 || encoding_[code].empty()) continue;
      int got = convertGlyph(encoding_[code], code, by_glyph, filled);
      if (got == 0) got = convertGlyph(kFallbackName, code, by_glyph, filled);
      if (got == 0) convertGlyph(kSpaceName, code, by_glyph, filled);
    }
    by_glyph[0] = kHeaderGlyph;
    filled[0] = true;
    by_glyph[10] = kLineFeedGlyph;
    filled[10] = true;
    std::vector<std::pair<int, std::vector<std::uint8_t>>> defined;
    // Walks upward, so the definitions reach the font builder in order of their codes.
    for (int g = 0; g < 259; ++g)
      if (filled[static_cast<size_t>(g)]) defined.emplace_back(g, std::move(by_glyph[static_cast<size_t>(g)]));
    result_.glyphs = static_cast<int>(defined.size());
    // The font's name goes into the header text, which a byte 26 would end early: only its
    // printable characters are kept, at most 64 of them.
    std::string description;
    for (char c : result_.font_name)
      if (static_cast<unsigned char>(c) >= 32 && description.size() < 64) description.push_back(c);
    result_.image = build_ordinary_font(defined, kFontVersionTagCurrent, description.c_str());
  }

 private:
  // 1 converted (or nothing to draw), 0 no charstring by that name.
  int convertGlyph(const std::string& name, int code, std::vector<std::vector<std::uint8_t>>& by_glyph,
                   std::vector<bool>& filled) {
    // A result of 1 with nothing stored is possible: the glyph exists but draws nothing, and the
    // caller must not replace it by a fallback.
    const auto found = by_name_.find(name);
    if (found == by_name_.end()) return 0;
    const GlyphEntry* entry = &glyphs_[found->second];
    if (!entry->has_charstring) return 0;
    // Each charstring runs once; the codes that fall back to the same glyph share its definition.
    auto done = converted_.find(found->second);
    if (done == converted_.end()) {
      // The definition: the empty name, the byte code, the end byte.
      std::vector<std::uint8_t> made;
      made.reserve(128);
      made.push_back(0);
      // A new interpreter for each charstring, so pen, current point, step count and side bearing
      // do not carry over.
      Interpreter interpreter(subroutines_, &glyphs_, matrix_, made, report_);
      interpreter.runGlyph(entry->charstring);
      // Only the name byte is there, so nothing was output. The empty entry records this for later
      // codes that ask for the same glyph.
      if (made.size() == 1) made.clear();
      else made.push_back(0);
      done = converted_.emplace(found->second, std::move(made)).first;
    }
    const std::vector<std::uint8_t>& definition = done->second;
    if (definition.empty()) return 1;
    // Codes 127, 128 and 129 are stored a second time as 256, 257 and 258.
    const int extra = code >= 127 && code <= 129 ? code - 127 + 256 : -1;
    for (int g : {code, extra}) {
      if (g < 0) continue;
      TR_ASSERT(!filled[static_cast<size_t>(g)]);
      by_glyph[static_cast<size_t>(g)] = definition;
      filled[static_cast<size_t>(g)] = true;
    }
    return 1;
  }

  bool readLine(std::string& line) {
    line.clear();
    if (at_ >= size_) return false;
    while (at_ < size_ && data_[at_] != '\r' && data_[at_] != '\n') line.push_back(static_cast<char>(data_[at_++]));
    if (at_ < size_) {
      const std::uint8_t end = data_[at_++];
      // A pair of different end characters counts as one line end; two equal ones are two, with an
      // empty line between. This matters before the encrypted part, where the position must be
      // exact.
      if (at_ < size_ && (data_[at_] == '\r' || data_[at_] == '\n') && data_[at_] != end) ++at_;
    }
    return true;
  }

  void readEncodingLine(const std::string& line) {
    // Works backward from each name: in "dup 65 /A put" the blanks before the slash are passed and
    // then "65" is cut out. Several entries may share a line.
    for (size_t slash = line.find('/'); slash != std::string::npos; slash = line.find('/', slash + 1)) {
      size_t end = slash + 1;
      while (end < line.size() && !is_space(line[end]) && line[end] != '/') ++end;
      const std::string name = line.substr(slash + 1, end - slash - 1);
      // Names beginning with a dot, such as .notdef, mark codes without a character.
      if (name.empty() || name[0] == '.') continue;
      size_t p = slash;
      while (p > 0 && is_space(line[p - 1])) --p;
      size_t q = p;
      while (q > 0 && !is_space(line[q - 1])) --q;
      long code = 0;
      if (!parse_int(line.substr(q, p - q), &code)) continue;
      if (code <= 0 || code == 10 || code > 255) continue;  // codes outside 0..255 are dropped
      custom_[code] = name;
    }
  }

  // The next byte of the data before decryption, -1 at its end (or after a bad digit).
  int nextRaw() {
    if (ended_) return -1;
    if (!hex_) {
      if (at_ >= size_) return end();
      return data_[at_++];
    }
    int digits[2];
    for (int& d : digits) {
      while (at_ < size_ && is_space(data_[at_]) && data_[at_] != 0) ++at_;
      if (at_ >= size_) return end();
      d = hex_value(data_[at_++]);
      if (d < 0) {
        report_.say(kOutlineBadHexDigit);
        return end();
      }
    }
    return digits[0] * 16 + digits[1];
  }
  // The end is remembered, so later reads also yield -1 and cannot pick up the stream again after
  // a bad digit.
  int end() {
    ended_ = true;
    return -1;
  }
  int nextPlain() {
    const int c = nextRaw();
    return c < 0 ? -1 : decrypt(static_cast<uint8_t>(c), eexec_);
  }
  // Charstring bytes are encrypted twice. The outer layer comes off first, and both states move on
  // one step per byte.
  int nextCharstringByte() {
    const int c = nextPlain();
    return c < 0 ? -1 : decrypt(static_cast<uint8_t>(c), charstring_);
  }
  // n bytes decrypted twice, fewer when the data ends first.
  std::vector<std::uint8_t> readCharstring(long n) {
    std::vector<std::uint8_t> out;
    // The length comes from the font, so the space reserved is held to what the data can still
    // supply. Callers pass a positive n.
    const size_t left = at_ < size_ ? size_ - at_ : 0;
    out.reserve(static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left);
    for (long i = 0; i < n; ++i) {
      const int c = nextCharstringByte();
      if (c < 0) break;
      out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
  }

  int tokens() {
    std::string token, previous, before;
    for (;;) {
      const int c = nextPlain();
      const bool space = c < 0 || is_space(c);
      // A slash ends the token before it even without a blank, and then starts the next: "/A/B"
      // gives two names.
      if (!space && !(c == '/' && !token.empty())) {
        token.push_back(static_cast<char>(c));
        continue;
      }
      if (!token.empty()) {
        // The last argument tells whether exactly one blank was consumed after the token.
        // Charstring data starts directly behind that blank, and takeToken reads it from the same
        // stream.
        if (takeToken(token, previous, before, space && c >= 0) == 1) return 1;
        // The last two tokens are kept because the data keyword comes after its numbers.
        before = std::move(previous);
        previous = std::move(token);
        token.clear();
      }
      // Checked after the token is handled, so one that runs up to the end of the data still
      // counts.
      if (c < 0) return 1;
      if (c == '/') token.push_back('/');
    }
  }

  // 1 when the closing keyword ends the reading.
  int takeToken(const std::string& token, const std::string& previous, const std::string& before, bool by_space) {
    // The keyword ends the reading once the charstrings have begun; earlier it is an ordinary
    // token.
    if (section_ == 4 && token == kClosing) return 1;
    if (token[0] == '/') {
      const std::string name = token.substr(1);
      if (name == kSectionInfo) section_ = 1;
      else if (name == kSectionOther) section_ = 2;
      else if (name == kSectionSubrs) section_ = 3;
      else if (name == kSectionGlyphs) section_ = 4;
      else if (section_ == 4) {
        if (glyphs_.size() >= static_cast<size_t>(kOutlineMaxGlyphEntries)) {
          report_.say(kOutlineTooManyGlyphs);
        } else {
          glyphs_.push_back(GlyphEntry{name, {}, false});
        }
      }
      return 0;
    }
    long value = 0;
    // In "/Subrs 43 array" the size stands before the keyword. The first such array counts; its
    // size is held between 0 and the maximum before memory is set aside.
    if (section_ == 3 && !have_subroutines_ && token == kArrayKeyword && parse_int(previous, &value)) {
      have_subroutines_ = true;
      if (value < 0) value = 0;
      if (value > kOutlineMaxSubroutines) value = kOutlineMaxSubroutines;
      subroutines_.assign(static_cast<size_t>(value), {});
      return 0;
    }
    // Both spellings announce binary data. In "dup 5 23 RD" previous is the length 23 and before
    // is the index 5; for a glyph only the length is used.
    if (by_space && (token == "RD" || token == "-|")) {
      long n = 0;
      if (!parse_int(previous, &n)) n = 0;
      charstring_ = kCharstringKey;
      // The stated length includes four filler bytes, which must be decrypted to bring the state
      // forward. Of 23 bytes, 19 are code.
      for (int i = 0; i < 4; ++i) nextCharstringByte();
      if (section_ == 3) {
        long index = -1;
        if (!parse_int(before, &index) || index < 0 || index >= static_cast<long>(subroutines_.size())) {
          report_.say(kOutlineSubroutineIndex, index, static_cast<long>(subroutines_.size()));
        } else if (n > 4) {
          subroutines_[static_cast<size_t>(index)] = readCharstring(n - 4);
        }
      } else if (section_ == 4) {
        if (glyphs_.empty() || glyphs_.back().has_charstring) {
          report_.say(kOutlineDataWithoutName);
        } else {
          // Set even when no code bytes follow, so that an empty glyph is not taken for a missing
          // one.
          glyphs_.back().has_charstring = true;
          if (n > 4) glyphs_.back().charstring = readCharstring(n - 4);
        }
      } else {
        report_.say(kOutlineDataOutsideSections, section_);
      }
    }
    return 0;
  }

  const std::uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  OutlineFontResult& result_;
  int data_form_;
  Reporter report_;
  // The usual matrix of 1000 font units to the em, in force until the font states its own.
  double matrix_[6] = {0.001, 0, 0, 0.001, 0, 0};
  std::string encoding_[256];
  // Names gathered from the font's own encoding, held apart until its closing line is seen.
  std::string custom_[256];
  std::vector<std::vector<std::uint8_t>> subroutines_;
  bool have_subroutines_ = false;
  std::vector<GlyphEntry> glyphs_;
  std::unordered_map<std::string, size_t> by_name_;  // the first entry of each name
  std::unordered_map<size_t, std::vector<std::uint8_t>> converted_;  // by entry, empty: nothing drawn
  // 0 before a known section, 1 info, 2 other subroutines, 3 subroutines, 4 charstrings.
  int section_ = 0;
  bool hex_ = false;
  bool ended_ = false;
  uint16_t eexec_ = kEexecKey;
  uint16_t charstring_ = kCharstringKey;
};

}  // namespace

int convert_outline_font(const std::uint8_t* data, size_t size, const char* path, OutlineFontResult& result,
                         int data_form) {
  result = OutlineFontResult{};
  // The path stands in as the name for messages until the font gives its own.
  result.font_name = path ? path : "";
  if (!data) return 0;
  Reader reader(data, size, result, data_form);
  // Returns 0 when the encrypted part is not reached. Past that point the result is 1 even if
  // glyphs failed, and the messages in the result tell what went wrong.
  if (!reader.read()) return 0;
  reader.convert();
  return 1;
}

void run_outline_charstring(const std::vector<std::uint8_t>& charstring,
                            const std::vector<std::vector<std::uint8_t>>& subroutines, const double matrix[6],
                            std::vector<std::uint8_t>& out, std::vector<int>& messages) {
  // Serves as the name in the report's heading. The output here is bare byte code, without the
  // name byte and end byte of a full definition, and the matrix is used as given.
  std::string name = "charstring";
  Reporter report{&name, &messages};
  Interpreter interpreter(subroutines, nullptr, matrix, out, report);
  interpreter.runGlyph(charstring);
}

}  // namespace tracery
