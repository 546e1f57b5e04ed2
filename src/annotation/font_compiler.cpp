/*
 * Turns shape-font source text into binary font images and writes them to files named after the
 * source. compile_font_file finds a readable source, sends an outline font to its converter and
 * anything else to compile_shape_source, which works purely in memory. There SourceReader yields
 * lines, ValueCursor turns them into numbers and ByteCompiler checks each number against the
 * drawing command it belongs to. Header lines and values come from the same reader, so a
 * definition has to take exactly its own lines before the next header is read. The first error
 * ends the compile with an empty output, and no file is written.
 */
#include "annotation/font_compiler.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "annotation/font_services.h"
#include "annotation/outline_font.h"
#include "annotation/shape_font_file.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "foundation/path_name.h"
#include "platform/safe_replace.h"
#include "foundation/text_utils.h"
#include "platform/path_services.h"

namespace tracery {

namespace {

constexpr int kGroup = 300;
constexpr int kStartId = 1;
constexpr int kNoDefinitionsId = 2;
constexpr int kErrorLineId = 3;
constexpr int kWrittenId = 19;
constexpr int kNotWrittenId = 21;
constexpr int kLineTooLongId = 23;
constexpr int kOutlineUnreadableId = 24;
constexpr int kSameNameId = 25;
constexpr int kCannotOpenGroup = 221;
constexpr int kCannotOpenId = 3;

constexpr int kOrdinaryGlyphLimit = 258;
constexpr int kCodeLimit = 65535;
constexpr int kOrdinaryTableSize = 259;
// Added to the square root of the index size before truncation: the bound of the divisors
// that strike candidates.
constexpr double kRootBoundExtra = 2.0;
// Two bytes of glyph number, two of definition size and four of file offset, as WideFont::store
// writes them.
constexpr size_t kWideEntrySize = 8;
inline constexpr char kWideFontHeader[] = "TRACERY SECONDFONT 1.0\r\n\x1a";  // 25 bytes

struct ReservedName {
  const char* name;
  int glyph;
};
// The object-font keyword's name stands for the header glyph, so that the keyword line is
// itself the header glyph's definition line.
const ReservedName kReservedNames[] = {
    {"OBJFONT", 0}, {"DEGREE", kDegreeGlyph}, {"PLUSMINUS", kPlusMinusGlyph}, {"DIAMETER", kDiameterGlyph}};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
// Digits are left out, which matters for glyph numbers: *A1 reads as the name A and is refused,
// while *0A1 reads as hexadecimal 161.
bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The lines of a source: comments cut, trailing blanks removed, empty lines skipped; every
// line read is counted.
class SourceReader {
 public:
  SourceReader(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}
  // 0 with a line, -1 at the end of the source, kCompileLineTooLong.
  int next(std::string& line) {
    for (;;) {
      if (pos_ >= size_) return -1;
      size_t end = pos_;
      while (end < size_ && data_[end] != '\n') ++end;
      // Counted before any line is skipped, so line() gives the place in the source of the last
      // line read.
      ++line_;
      line.assign(reinterpret_cast<const char*>(data_ + pos_), end - pos_);
      pos_ = end < size_ ? end + 1 : end;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Measured before comments are cut, so an overlong comment fails too; the CR is already off,
      // which gives both line-end styles the same limit.
      if (line.size() > kShapeSourceLineLimit) return kCompileLineTooLong;
      size_t comment = line.find(';');
      if (comment != std::string::npos) line.erase(comment);
      while (!line.empty() && is_blank(line.back())) line.pop_back();
      // Leading blanks are kept, which makes an indented '*' fail the header test in
      // compile_shape_source.
      if (!line.empty()) return 0;
    }
  }
  void rewind() {
    pos_ = 0;
    line_ = 0;
  }
  int line() const { return line_; }

 private:
  const std::uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int line_ = 0;
};

// The values of a definition, read across lines.
struct ValueCursor {
  SourceReader* reader;
  std::string line;
  size_t pos = 0;

  void skip_blanks() {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
  }
  bool line_used_up() {
    skip_blanks();
    return pos >= line.size();
  }
  // kCompileOk with the value; kCompileEndInDefinition, kCompileBadValue, kCompileLineTooLong.
  int next(long* value) {
    // Too few values make this read on into the next definition: its line *66,5,B is taken as a
    // value and ends in kCompileBadValue, while the end of the source gives
    // kCompileEndInDefinition.
    while (line_used_up()) {
      int r = reader->next(line);
      pos = 0;
      if (r == -1) return kCompileEndInDefinition;
      if (r != 0) return r;
    }
    return parse_shape_number(line.c_str(), &pos, value) ? kCompileOk : kCompileBadValue;
  }
};

// Checks and stores the byte values of one definition, one value at a time.
class ByteCompiler {
 public:
  // out already holds the name and its zero; start_ marks where the counted bytes begin, so the
  // declared length covers only those.
  ByteCompiler(int kind, bool header, size_t length, std::vector<std::uint8_t>& out)
      : kind_(kind), header_(header), length_(length), out_(out), start_(out.size()) {}

  size_t stored() const { return out_.size() - start_; }
  bool complete() const { return stored() >= length_; }

  // A state machine: phase_ says what the next value means and sets the range it is held to. One
  // value may store two bytes, so stored() can step past length_.
  int add(long v, long* detail) {
    *detail = v;
    if (header_) {
      if (v < 0) return kCompileBadValue;
      return put(v & 0xFF);
    }
    switch (phase_) {
      case kCommand: return command(v);
      case kScaleOperand:
        if (v < 1 || v > 255) return kCompileBadValue;
        phase_ = kCommand;
        return put(v);
      case kSubglyph:
        // Object fonts name a subglyph in two bytes, high byte first: 321 is stored as 1, 65. A
        // zero goes on to the test below, which opens the extended form in every kind.
        if (kind_ == kSourceObject && v != 0) {
          if (v < 1 || v > kCodeLimit) return kCompileBadValue;
          phase_ = kCommand;
          put(v >> 8);
          return put(v & 0xFF);
        }
        if (v < 0 || v > 255) return kCompileBadValue;
        phase_ = v == 0 ? kExtendedGlyph : kCommand;
        return put(v);
      case kExtendedGlyph:
        // High byte first, unlike the little-endian codes and sizes put_u16 writes around the
        // definitions.
        if (v < 0 || v > kCodeLimit) return kCompileBadValue;
        phase_ = kExtendedBox;
        count_ = 0;
        put(v >> 8);
        return put(v & 0xFF);
      case kExtendedBox:
        if (v < 0 || v > 255) return kCompileBadValue;
        if (++count_ == 4) phase_ = kCommand;
        return put(v);
      case kDisplacement:
        if (v < -128 || v > 127) return kCompileBadValue;
        if (++count_ == 2) phase_ = kCommand;
        return put(v & 0xFF);
      case kDisplacements:
        if (v < -128 || v > 127) return kCompileBadValue;
        // Pairs go on until both halves are 0, so the first half is held in first_; 0, 5 is an
        // ordinary pair and does not end the list.
        if (count_ == 0) {
          first_ = v;
          count_ = 1;
        } else {
          count_ = 0;
          if (first_ == 0 && v == 0) phase_ = kCommand;
        }
        return put(v & 0xFF);
      case kArcRadius:
        if (v < 1 || v > 255) return kCompileArcRadius;
        phase_ = kArcOctant;
        return put(v);
      case kArcOctant: phase_ = kCommand; return octant(v);
      case kFractionalArc:
        // Five operands: two free bytes, two that report a radius error when out of range, the
        // second of which may not be 0, then the octant byte that closes the command.
        ++count_;
        if (count_ <= 2) {
          if (v < 0 || v > 255) return kCompileBadValue;
        } else if (count_ == 3) {
          if (v < 0 || v > 255) return kCompileArcRadius;
        } else if (count_ == 4) {
          if (v < 1 || v > 255) return kCompileArcRadius;
        } else {
          phase_ = kCommand;
          return octant(v);
        }
        return put(v);
      case kBulge:
      case kBulges:
        // Triples of x, y and bulge, held to 127 either way. For command 13 the values 2, 3, 50,
        // 0, 0 store one triple and the closing pair, and the next value is a command again.
        if (v < -127 || v > 127) return kCompileBadValue;
        if (count_ == 0) {
          first_ = v;
          count_ = 1;
        } else if (count_ == 1) {
          count_ = 2;
          // A (0, 0) pair ends the command without a bulge byte.
          if (first_ == 0 && v == 0) {
            phase_ = kCommand;
            count_ = 0;
          }
        } else {
          count_ = 0;
          if (phase_ == kBulge) phase_ = kCommand;
        }
        return put(v & 0xFF);
    }
    return kCompileBadValue;
  }

  // The definition's end: its last byte is 0 and it does not end inside a command.
  int finish() const {
    // Catches a two-byte operand that ran past the end: with length 2, an object font's 7, 65
    // stores 7, 0, 65, which is three bytes.
    if (stored() != length_) return kCompileLastNotZero;
    if (!header_ && phase_ != kCommand) return kCompileLastNotZero;
    return out_.back() == 0 ? kCompileOk : kCompileLastNotZero;
  }

 private:
  enum Phase {
    kCommand, kScaleOperand, kSubglyph, kExtendedGlyph, kExtendedBox, kDisplacement, kDisplacements,
    kArcRadius, kArcOctant, kFractionalArc, kBulge, kBulges,
  };

  int put(long v) {
    out_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    return kCompileOk;
  }

  // Both hexadecimal digits must lie in 0 to 7, hence the limit 119 (0x77) and the test of 0x08;
  // the sign moves to the top bit. Written -012, the value -18 is stored as 0x92, while 018 (24)
  // is refused.
  int octant(long v) {
    long magnitude = v < 0 ? -v : v;
    if (magnitude > 119 || (magnitude & 0x08)) return kCompileOctant;
    return put(magnitude | (v < 0 ? 0x80 : 0));
  }

  int command(long v) {
    if (v < 0 || v > 255) return kCompileBadValue;
    if (v == 15) return kCompileByte15;
    // Zero is accepted only as the last declared byte: with length 5 it must be the fifth. Zeros
    // among operands do not come here, since their phase takes them.
    if (v == 0) return stored() + 1 == length_ ? put(0) : kCompileEarlyEnd;
    // The operand phases count from 0, so whatever the last command left has to go.
    count_ = 0;
    switch (v) {
      case 3: case 4: phase_ = kScaleOperand; break;
      case 7: phase_ = kSubglyph; break;
      case 8: phase_ = kDisplacement; break;
      case 9: phase_ = kDisplacements; break;
      case 10: phase_ = kArcRadius; break;
      case 11: phase_ = kFractionalArc; break;
      case 12: phase_ = kBulge; break;
      case 13: phase_ = kBulges; break;
      default: break;  // pen, push, pop, vertical-only and vector bytes stand alone
    }
    return put(v);
  }

  int kind_;
  bool header_;
  size_t length_;
  std::vector<std::uint8_t>& out_;
  size_t start_;
  Phase phase_ = kCommand;
  int count_ = 0;
  long first_ = 0;
};

void put_u16(std::vector<std::uint8_t>& out, long v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void set_u16(std::vector<std::uint8_t>& out, size_t at, long v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void set_u32(std::vector<std::uint8_t>& out, size_t at, unsigned long v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}
unsigned long get_u32(const std::vector<std::uint8_t>& in, size_t at) {
  unsigned long v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<unsigned long>(in[at + i]) << (8 * i);
  return v;
}

// The wide font under construction: its header, lead-byte ranges and hashed index at the
// front, each definition appended as it is compiled.
struct WideFont {
  std::vector<std::uint8_t> bytes;
  size_t index_offset = 0;
  int slots = 0;

  // Open addressing with linear probing. The bytes of the glyph number are swapped before the
  // division: 0x8140 becomes 0x4081, or 16513, which with 17 slots leaves 6; if another glyph
  // holds slot 6, slot 7 is tried next. Nothing is removed from the index, so a glyph stored twice
  // is met before a free slot.
  int store(long glyph, const std::vector<std::uint8_t>& definition) {
    const unsigned swapped = static_cast<unsigned>(((glyph & 0xFF) << 8) | ((glyph >> 8) & 0xFF));
    const int home = static_cast<int>(swapped % static_cast<unsigned>(slots));
    for (int probe = 0; probe < slots; ++probe) {
      size_t at = index_offset + static_cast<size_t>((home + probe) % slots) * kWideEntrySize;
      // Offset 0 marks a free slot; no definition can have it because the header and index come
      // first in bytes.
      if (get_u32(bytes, at + 4) == 0) {
        if (bytes.size() > 0xFFFFFFFFul) return kCompileWideWrite;
        set_u16(bytes, at, glyph);
        set_u16(bytes, at + 2, static_cast<long>(definition.size()));
        set_u32(bytes, at + 4, static_cast<unsigned long>(bytes.size()));
        bytes.insert(bytes.end(), definition.begin(), definition.end());
        return kCompileOk;
      }
      if (bytes[at] + (bytes[at + 1] << 8) == glyph) return kCompileGlyphTwice;
    }
    return kCompileWideIndexFull;
  }
};

// The wide-font header after the keyword: index size, range count and the ranges.
int begin_second_font_source(ValueCursor& cursor, WideFont& wide) {
  long wanted = 0, ranges = 0;
  // Values may run over several lines. Each failure here, the end of the source included, is
  // reported as kCompileWideHeader.
  if (cursor.next(&wanted) != kCompileOk || cursor.next(&ranges) != kCompileOk) return kCompileWideHeader;
  if (wanted <= 0 || ranges < 0 || ranges > 255) return kCompileWideHeader;
  const int slots = wide_font_index_size(static_cast<unsigned>(wanted));
  if (slots <= 0) return kCompileWideHeader;
  wide.bytes.assign(kWideFontHeader, kWideFontHeader + sizeof kWideFontHeader - 1);
  put_u16(wide.bytes, static_cast<long>(kWideEntrySize));
  put_u16(wide.bytes, slots);
  put_u16(wide.bytes, ranges);
  for (long i = 0; i < 2 * ranges; ++i) {
    long value = 0;
    if (cursor.next(&value) != kCompileOk || value < 0 || value > 255) return kCompileWideHeader;
    put_u16(wide.bytes, value);
  }
  if (!cursor.line_used_up()) return kCompileWideHeader;
  // A header with 10 wanted glyphs and one range puts this at 25 + 6 + 4 = 35; its 17 slots take
  // 136 bytes, so the first definition starts at 171. The zero fill below leaves each slot free.
  wide.index_offset = wide.bytes.size();
  wide.slots = slots;
  wide.bytes.resize(wide.bytes.size() + static_cast<size_t>(slots) * kWideEntrySize, 0);
  return kCompileOk;
}

// The glyph number of a definition header line; the position moves past its ','.
int parse_glyph_number(const std::string& line, size_t* pos, long* glyph, std::string* name_out) {
  while (*pos < line.size() && is_blank(line[*pos])) ++*pos;
  if (*pos < line.size() && is_name_char(line[*pos])) {
    std::string name;
    while (*pos < line.size() && is_name_char(line[*pos])) {
      // Letters past the limit are read over rather than kept, so the position still ends behind
      // the whole name.
      if (name.size() < kGlyphNameLimit) name += upper(line[*pos]);
      ++*pos;
    }
    *name_out = name;
    int number = lookup_reserved_glyph_name(name.c_str());
    if (number < 0) return kCompileUnknownName;
    *glyph = number;
    while (*pos < line.size() && is_blank(line[*pos])) ++*pos;
    if (*pos < line.size() && line[*pos] == ',') ++*pos;
    return kCompileOk;
  }
  size_t start = *pos;
  long value = 0;
  bool signed_number = false;
  // parse_shape_number takes signs, but a glyph number may not have one; this scan lets *-5 be
  // treated like a malformed number.
  for (size_t i = start; i < line.size() && line[i] != ','; ++i)
    if (line[i] == '-' || line[i] == '+') signed_number = true;
  // The result is still kCompileOk: the line goes on as a definition of glyph 0, under that
  // glyph's length rules, with the position set just past the comma.
  if (!parse_shape_number(line.c_str(), pos, &value) || signed_number) {
    // A malformed glyph number counts as 0.
    value = 0;
    size_t comma = line.find(',', start);
    *pos = comma == std::string::npos ? line.size() : comma + 1;
  }
  *glyph = value;
  return kCompileOk;
}

}  // namespace

// Reads one comma-separated field and moves the position past its comma, bad field or not. A
// leading 0 makes it hexadecimal: 10 is 10, 010 is 16 and -012 is -18. Parentheses around a pair
// are skipped, so (3,-2) gives 3 and then -2. On failure the value is left untouched.
int parse_shape_number(const char* text, size_t* position, long* value) {
  size_t p = *position;
  while (text[p] == ' ' || text[p] == '\t' || text[p] == '(') ++p;
  bool negative = false;
  if (text[p] == '+' || text[p] == '-') negative = text[p++] == '-';
  int base = 0;
  long v = 0;
  bool good = true;
  int digits = 0;
  for (;; ++p) {
    char c = upper(text[p]);
    if (c == ')') continue;
    if (c == ',') {
      ++p;
      break;
    }
    if (c == '\0') break;
    if (is_blank(c)) {
      // Blanks may follow a number before its comma.
      size_t q = p;
      while (text[q] && is_blank(text[q])) ++q;
      if (text[q] == ',' || text[q] == '\0') {
        // One short of the comma or end, because continue still runs the loop's ++p.
        p = q - 1;
        continue;
      }
      good = false;
      continue;
    }
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // The first digit settles the base, so a hexadecimal number starting with a letter needs its
    // 0: 0A5 is 165, A5 fails.
    if (base == 0 && digit >= 0 && digit <= 9) base = digit == 0 ? 16 : 10;
    if (digit < 0 || digit >= base || base == 0) {
      good = false;
      continue;
    }
    ++digits;
    // The bound is tested before multiplying: the result is at most 16777215 * 16 + 15 =
    // 268435455, which fits a 32-bit long.
    if (v <= 0xFFFFFF) v = v * base + digit;
    else good = false;
  }
  *position = p;
  if (!good || digits == 0) return 0;
  *value = negative ? -v : v;
  return 1;
}

// Matches upper case only, and 0 is a real answer, so callers have to test for a negative result
// to find a miss.
int lookup_reserved_glyph_name(const char* upper_case_name) {
  if (!upper_case_name) return -1;
  for (const ReservedName& r : kReservedNames)
    if (std::strcmp(r.name, upper_case_name) == 0) return r.glyph;
  return -1;
}

// Starts at 7/5 of the wanted count and steps up to a number without small divisors, which spreads
// the remainders taken in WideFont::store. For 10 this starts at 14 with a bound of 5; 14, 15 and
// 16 are struck, giving 17. Counts of 0 or above 40000 give 0.
int wide_font_index_size(unsigned wanted) {
  if (wanted == 0 || wanted > 40000) return 0;
  const long m = static_cast<long>(wanted) * 7 / 5;
  bool struck[200] = {};
  const long bound = static_cast<long>(std::sqrt(static_cast<double>(m)) + kRootBoundExtra);
  auto strike = [&](long divisor) {
    for (long i = 0; i < 200; ++i)
      if ((m + i) % divisor == 0) struck[i] = true;
  };
  strike(2);
  strike(3);
  strike(5);
  // Numbers of the form 6k + 1 and 6k + 5 take in every divisor above 5 that 2 and 3 do not
  // already cover.
  for (long k = 1; 6 * k < bound; ++k) {
    strike(6 * k + 1);
    strike(6 * k + 5);
  }
  long n = m + 200;
  for (long i = 0; i < 200; ++i)
    if (!struck[i]) {
      n = m + i;
      break;
    }
  return n > 0 && n <= 0xFFFF ? static_cast<int>(n) : 0;
}

// Looks for %! within the first 16 bytes at most; content decides, not the file's extension.
int is_outline_font_source(const std::uint8_t* data, size_t size) {
  const size_t n = size < 128 ? size : 128;
  const size_t window = n < 16 ? n : 16;
  for (size_t i = 0; i + 1 < window; ++i)
    if (data[i] == '%' && data[i + 1] == '!') return 1;
  return 0;
}

// Replaces the last character of the path by the mark. A path that already ends in it gives an
// empty result, as the output would overwrite the source.
std::string compiled_font_path(const char* source_path) {
  if (!source_path || !*source_path) return {};
  std::string out(source_path);
  if (out.back() == kCompiledNameMark || out.back() == '/') return {};
  out.back() = kCompiledNameMark;
  return out;
}

// Needs a three-character extension in the last path part; a path that would come out unchanged
// gives an empty result.
std::string outline_compiled_path(const char* source_path) {
  if (!source_path) return {};
  std::string out(source_path);
  const size_t name_start = out.find_last_of('/') == std::string::npos ? 0 : out.find_last_of('/') + 1;
  if (out.size() < name_start + 4 || out[out.size() - 4] != '.') return {};
  out.replace(out.size() - 3, 3, kCompiledFontExtension);
  return out == source_path ? std::string() : out;
}

void compile_shape_source(const std::uint8_t* data, size_t size, FontCompileResult& result) {
  result = FontCompileResult{};
  SourceReader reader(data, size);
  ValueCursor cursor{&reader, {}, 0};
  auto fail = [&](int error, long detail) {
    result.error = error;
    result.detail = detail;
    result.line = reader.line();
    result.output.clear();
  };

  std::string line;
  int r = reader.next(line);
  if (r == -1) return fail(kCompileNoHeader, 0);
  if (r != 0) return fail(r, 0);
  std::string head;
  for (char c : line) head += upper(c);
  WideFont wide;
  // A wide header holds its values right behind the keyword, so the cursor starts there and no
  // rewind follows: that line is not a definition.
  if (head.compare(0, sizeof kWideFontKeyword - 1, kWideFontKeyword) == 0) {
    result.kind = kSourceWide;
    cursor.line = line;
    cursor.pos = sizeof kWideFontKeyword - 1;
    if (int e = begin_second_font_source(cursor, wide)) return fail(e, 0);
  } else {
    result.kind = head.compare(0, sizeof kObjectFontKeyword - 1, kObjectFontKeyword) == 0 ? kSourceObject
                                                                                         : kSourceOrdinary;
    // In the other kinds the first line was only looked at; it is a definition and has to be read
    // again, with the line count back at 0.
    reader.rewind();
  }

  // Ordinary fonts by glyph number 0..258, object fonts by code; wide fonts go to their index.
  std::map<long, std::vector<std::uint8_t>> glyphs;
  for (;;) {
    r = reader.next(line);
    if (r == -1) break;
    if (r != 0) return fail(r, 0);
    if (line[0] != '*') return fail(kCompileNoHeader, 0);
    size_t pos = 1;
    long glyph = 0;
    std::string reserved;
    if (parse_glyph_number(line, &pos, &glyph, &reserved) != kCompileOk) {
      fail(kCompileUnknownName, 0);
      result.detail_text = reserved;
      return;
    }
    const long limit = result.kind == kSourceOrdinary ? kOrdinaryGlyphLimit : kCodeLimit;
    if (glyph > limit) return fail(kCompileGlyphRange, glyph);
    // Wide fonts are left out because store finds their duplicates.
    if (result.kind != kSourceWide && glyphs.count(glyph)) return fail(kCompileGlyphTwice, glyph);
    long length = 0;
    if (!parse_shape_number(line.c_str(), &pos, &length)) length = 0;
    bool length_good = length >= 1 && length <= kMaxDefinitionLength;
    if (glyph == 0 && result.kind == kSourceOrdinary) length_good = length == 4 || length == 5;
    if (glyph == 0 && result.kind == kSourceObject) length_good = length == 6 || length == 7;
    if (!length_good) return fail(kCompileLengthRange, length);
    std::string name = line.substr(pos);
    while (!name.empty() && is_blank(name.front())) name.erase(name.begin());
    if (name.size() > kGlyphNameLimit) name.resize(kGlyphNameLimit);
    // One lower-case letter drops the whole name: Ampersand is stored as empty, AMPERSAND is kept.
    // Glyph 0 keeps its name in either case.
    if (glyph != 0)
      for (char c : name)
        if (c >= 'a' && c <= 'z') {
          name.clear();
          break;
        }
    if (name.find('\0') != std::string::npos) name.erase(name.find('\0'));

    // The layout is name, zero, bytes: name A with length 3 takes five bytes.
    std::vector<std::uint8_t> definition(name.begin(), name.end());
    definition.push_back(0);
    ByteCompiler bytes(result.kind, glyph == 0, static_cast<size_t>(length), definition);
    // Values begin on the line after the header; what the last definition left in the cursor must
    // not leak in.
    cursor.line.clear();
    cursor.pos = 0;
    while (!bytes.complete()) {
      long value = 0;
      int e = cursor.next(&value);
      if (e != kCompileOk) return fail(e, 0);
      long detail = 0;
      e = bytes.add(value, &detail);
      if (e != kCompileOk) return fail(e, detail);
    }
    // Spare values on the last line are caught here; on a line of their own they fail the '*' test
    // of the next round.
    if (!cursor.line_used_up()) return fail(kCompileTooManyValues, 0);
    if (int e = bytes.finish()) return fail(e, 0);
    if (result.kind == kSourceWide) {
      if (int e = wide.store(glyph, definition)) return fail(e, glyph);
    } else {
      glyphs[glyph] = std::move(definition);
    }
    // Tested before counting, so that the count stays within the 16 bits written for it.
    if (result.kind == kSourceObject && result.definitions >= kCodeLimit) return fail(kCompileGlyphRange, glyph);
    ++result.definitions;
  }
  // Only a wide header with nothing after it gets here, as the other kinds read their first line
  // as a definition. No error is set and the output stays empty, so callers must look at the
  // count.
  if (result.definitions == 0) return;

  switch (result.kind) {
    case kSourceWide: result.output = std::move(wide.bytes); break;
    case kSourceObject:
      result.output.assign(kObjectFontSignature, kObjectFontSignature + kObjectFontSignatureSize);
      put_u16(result.output, result.definitions);
      // The map yields codes in ascending order, so glyph 0, if present, comes first.
      for (const auto& [code, definition] : glyphs) {
        put_u16(result.output, code);
        put_u16(result.output, static_cast<long>(definition.size()));
        result.output.insert(result.output.end(), definition.begin(), definition.end());
      }
      break;
    default: {
      std::vector<std::pair<int, std::vector<std::uint8_t>>> ordered;
      for (auto& [number, definition] : glyphs) ordered.emplace_back(static_cast<int>(number), std::move(definition));
      static_assert(kOrdinaryTableSize == kOrdinaryGlyphLimit + 1);
      result.output = build_ordinary_font(ordered, kFontVersionTagCurrent, nullptr);
      break;
    }
  }
}

namespace {

const char* message(int id) { return lookup_message(kGroup, id); }

// Prints a message taking one text, or its text alone when the catalogue's format would not
// take one.
void say(int id, const char* text) {
  // A format with other conversions would read an argument that was not passed, so it is printed
  // as plain text instead.
  const char* format = message(id);
  if (text && format_has_one_conversion(format, 's')) print_message(format, text);
  else print_message("%s", format);
  print_message("\n");
}

// Goes through text because say fills only a %s format; catalogue entries for numeric details need
// %s too.
void say_number(int id, long value) {
  char text[32];
  format_text(text, sizeof text, "%ld", value);
  say(id, text);
}

// The error's own message after the line it was met on.
void report_compile_error(const FontCompileResult& result, const char* source) {
  char where[4200];
  format_text(where, sizeof where, "%d: %s", result.line, source);
  say(kErrorLineId, where);
  // All but two codes lie 3 below their message id, so renumbering the error codes shifts the
  // messages.
  const int id = result.error == kCompileUnknownName  ? 22
                 : result.error == kCompileLineTooLong ? kLineTooLongId
                                                       : result.error + 3;
  switch (result.error) {
    case kCompileGlyphRange: case kCompileLengthRange: case kCompileByte15: case kCompileArcRadius:
    case kCompileOctant: case kCompileGlyphTwice:
      say_number(id, result.detail);
      break;
    case kCompileUnknownName: say(id, result.detail_text.c_str()); break;
    default: say(id, nullptr); break;
  }
}

int write_bytes(Stream* stream, void* context) {
  const auto* bytes = static_cast<const std::vector<std::uint8_t>*>(context);
  return write_records(bytes->data(), 1, bytes->size(), stream) == bytes->size() ? 0 : -1;
}

// The source of a font name: as given when it has an extension, else with the shape-source
// extension, the outline extension, and padded with the padded-name extension.
std::vector<std::string> source_candidates(const char* name) {
  std::vector<std::string> out;
  char ext[kSplitNameSize];
  if (!split_file_name(name, nullptr, nullptr, ext) || *ext) {
    out.emplace_back(name);
    return out;
  }
  std::string base(name);
  out.push_back(base + "." + kShapeSourceExtension);
  out.push_back(base + "." + kOutlineSourceExtension);
  const char* file_part = path_file_name_part(name);
  const size_t length = file_part ? std::strlen(file_part) : base.size();
  // Only the file part counts: fonts/txt has three characters and gets five pads.
  if (length < 8) out.push_back(base + std::string(8 - length, kFontNamePad) + "." + kPaddedSourceExtension);
  return out;
}

// Writes the image safely over the output: 1 with the written message, else 0 (reported).
int write_compiled_image(const std::string& output, const std::vector<std::uint8_t>& image) {
  // The cast only suits the void pointer; write_bytes reads the image and leaves it unchanged.
  if (replace_file_safely(output.c_str(), nullptr, write_bytes, const_cast<std::vector<std::uint8_t>*>(&image),
                          nullptr) != kReplaceDone) {
    say(kNotWrittenId, output.c_str());
    return 0;
  }
  char written[4200];
  format_text(written, sizeof written, "%s (%zu bytes)", output.c_str(), image.size());
  say(kWrittenId, written);
  return 1;
}

// An outline font becomes an ordinary font file beside it, its extension that of compiled fonts.
int compile_outline_font(const std::string& source, const std::vector<std::uint8_t>& bytes) {
  OutlineFontResult converted;
  if (!convert_outline_font(bytes.data(), bytes.size(), source.c_str(), converted)) {
    say(kOutlineUnreadableId, source.c_str());
    return 0;
  }
  const std::string output = outline_compiled_path(source.c_str());
  if (output.empty()) {
    say(kSameNameId, source.c_str());
    return 0;
  }
  return write_compiled_image(output, converted.image);
}

}  // namespace

// Returns 1 only when the image was written. The first candidate that can be read wins, and each
// failure prints a message except a null or empty name.
int compile_font_file(const char* name) {
  if (!name || !*name) return 0;
  std::vector<std::uint8_t> bytes;
  std::string source;
  for (const std::string& candidate : source_candidates(name))
    if (read_font_file(candidate.c_str(), bytes) == kFontReadOk) {
      source = candidate;
      break;
    }
  if (source.empty()) {
    char ext[kSplitNameSize];
    std::string shown(name);
    if (split_file_name(name, nullptr, nullptr, ext) && !*ext) shown += std::string(".") + kShapeSourceExtension;
    const char* format = lookup_message(kCannotOpenGroup, kCannotOpenId);
    if (format_has_one_conversion(format, 's')) print_message(format, shown.c_str());
    else print_message("%s", format);
    print_message("\n");
    return 0;
  }
  say(kStartId, source.c_str());
  if (is_outline_font_source(bytes.data(), bytes.size())) return compile_outline_font(source, bytes);
  FontCompileResult result;
  compile_shape_source(bytes.data(), bytes.size(), result);
  if (result.error != kCompileOk) {
    report_compile_error(result, source.c_str());
    return 0;
  }
  if (result.definitions == 0) {
    say(kNoDefinitionsId, nullptr);
    return 0;
  }
  // Checked only after a good compile, so a source with errors reports those first.
  const std::string output = compiled_font_path(source.c_str());
  if (output.empty()) {
    say(kSameNameId, source.c_str());
    return 0;
  }
  return write_compiled_image(output, result.output);
}

}  // namespace tracery
