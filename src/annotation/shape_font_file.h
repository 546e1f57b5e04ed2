#pragma once
// Vector shape font files. All vector fonts share one glyph byte code and come in three file
// formats: the ordinary font file (text fonts and shape files), the second-font file (double-byte
// glyphs behind a hashed index) and the object font file (read whole into a ShapeFont). The
// readers here take the whole file as bytes and check every count and length against what is
// there: a damaged file gives a status, never a read past its end.
//
// Glyph definition: the glyph's name (zero-terminated, may be empty), then byte code ending with
// byte 0. Glyph 0 is the font header: after its name come above (units per text height, 0 stands
// for 8), below, modes, and in object fonts also encoding and type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tracery {

// Ordinary font file: a 17-byte signature, a blank, a 3-byte version tag (offsets 18..20),
// further text up to the byte 26; then first, last, index count, the index pairs (glyph,
// length), the definitions in index order and the 3-byte trailer tag. Numbers are 16-bit LE.
inline constexpr char kOrdinaryFontSignature[] = "TRACERY SHAPEFONT";
inline constexpr size_t kOrdinaryFontSignatureSize = 17;
inline constexpr char kFontVersionTagOld[] = "1.0";      // version tag 1: symbol glyphs copied to 256..258
inline constexpr char kFontVersionTagCurrent[] = "2.0";  // version tag 2
inline constexpr size_t kFontVersionTagOffset = 18;
inline constexpr char kFontTrailerTag[] = "END";
// Second-font file: an 18-byte signature, text up to 26, entry size (8), index count N, lead
// byte range count R, R (lowest, highest) pairs, N index entries (glyph, length, 32-bit offset).
inline constexpr char kSecondFontSignature[] = "TRACERY SECONDFONT";
inline constexpr size_t kSecondFontSignatureSize = 18;
// Object font file: a 25-byte signature (its first 18 bytes tell the format), glyph count, then
// records (code, length, definition bytes).
inline constexpr char kObjectFontSignature[] = "TRACERY OBJECTFONT 1.0\r\n\x1a";
inline constexpr size_t kObjectFontSignatureSize = 25;
inline constexpr size_t kObjectFontFormatSize = 18;
inline constexpr int kHeaderTextEnd = 26;
// Bytes read to tell the formats apart.
inline constexpr size_t kFontProbeSize = 19;
// Largest font file read; a longer one is refused as unreadable (it would only waste memory).
inline constexpr size_t kMaxFontFileSize = size_t{16} << 20;

// The extra glyphs of the degree, plus/minus and diameter signs.
inline constexpr int kDegreeGlyph = 256;
inline constexpr int kPlusMinusGlyph = 257;
inline constexpr int kDiameterGlyph = 258;

// Kind flags of a loaded font.
inline constexpr int kFontKindText = 0;
inline constexpr int kFontKindShape = 1;
inline constexpr int kFontKindModeFlag2 = 2;
inline constexpr int kFontKindModeFlag4 = 4;
inline constexpr int kFontKindSecond = 8;
inline constexpr int kFontKindObject = 16;
inline constexpr int kFontKindOutline = 32;
inline constexpr int kFontKindPlatformOther = 64;
inline constexpr int kFontKindPlatformD1 = 128;

enum FontFormat {
  kFontFormatUnknown = 0,
  kFontFormatOrdinary,
  kFontFormatSecond,
  kFontFormatObject,
  kFontFormatOutlineSegmented,  // first byte 128
  kFontFormatOutlineText,       // "%!"
  kFontFormatPlatformD1,        // "D1.0"
};

// Statuses of the readers; each names the message of group 305 that reports it.
inline constexpr int kFontReadOk = 0;
inline constexpr int kFontNotAFont = 7;
inline constexpr int kFontUnreadable = 8;
inline constexpr int kFontMalformed = 9;
inline constexpr int kSecondFontUnreadable = 11;
inline constexpr int kSecondFontNoHeader = 12;

// One loaded ordinary font or second font, its definitions held in memory.
struct VectorFont {
  int kind = kFontKindShape;
  double above = 1.0;        // font units per text height
  double below = 0.0;        // below / above
  double width = 0.0;        // second fonts: the width value of extended subglyphs
  int first = 0;
  int last = -1;
  std::vector<std::uint8_t> bytes;      // ordinary: the definitions; second font: the whole file
  std::vector<std::uint32_t> offsets;   // ordinary: per glyph (glyph - first), offset + 1, 0 = none
  std::vector<std::uint16_t> lengths;   // ordinary: per glyph, the definition's length
  // Second fonts: the hashed index and the lead-byte ranges.
  size_t index_offset = 0;
  int index_count = 0;
  std::vector<std::pair<int, int>> lead_ranges;
};

// Reads a whole file (at most kMaxFontFileSize bytes) through the stream layer. kFontReadOk, or
// kFontUnreadable when it cannot be opened or read or is too long.
int read_font_file(const char* path, std::vector<std::uint8_t>& bytes);

// The format of a file from its first bytes; version_tag (may be null) gets 1 or 2 for the known
// tags of an ordinary font, else -1.
FontFormat detect_font_format(const std::uint8_t* data, size_t size, int* version_tag);

// The offset just after the byte 26 that ends the header text, or 0 when there is none.
size_t skip_header_text(const std::uint8_t* data, size_t size);

// Reads an ordinary font file. kFontReadOk with out filled, else kFontMalformed (a missing or
// short index, a glyph outside first..last, a short definition, a differing trailer) or
// kFontUnreadable (no header text end).
int parse_ordinary_font(const std::uint8_t* data, size_t size, int version_tag, VectorFont& out);

// Reads a second-font file (kind 8): kFontReadOk, kSecondFontUnreadable or kSecondFontNoHeader.
int parse_second_font(const std::uint8_t* data, size_t size, VectorFont& out);

// Sets above, below, width and the kind flags from the header glyph's definition.
void parse_font_header(VectorFont& font, const std::uint8_t* definition, size_t length, bool second);

// Looks a glyph up in a second font's hashed index: 1 with its definition's offset and length,
// 0 when missing (the probe stops at an empty slot or after every slot).
int second_font_lookup(const VectorFont& font, int glyph, size_t* offset, size_t* length);

// The definition of a glyph of a loaded ordinary or second font, or null.
const std::uint8_t* find_glyph_definition(const VectorFont& font, int glyph, size_t* length);

// Writes an ordinary font file of the given glyphs (glyph number, definition) in that order;
// the font generator and the tests use it.
std::vector<std::uint8_t> build_ordinary_font(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& glyphs,
                                              const char* version_tag, const char* description);

}  // namespace tracery
