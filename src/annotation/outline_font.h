#pragma once
// Outline fonts in the Type 1 font program format, turned into the program's vector fonts. The
// clear-text part gives the font matrix, the font's name and its encoding; the encrypted part
// (eexec encryption, then the charstring encryption of each subroutine and charstring) gives the
// subroutines and charstrings, which the charstring interpreter turns into the glyph byte code
// of an ordinary font file (annotation/shape_font_file.h).
//
// An outline font is outside input: every count, length and call is checked. A charstring that
// runs past its end, divides by 0, pops past the other-subroutine results, calls too deep, names
// a missing subroutine or an accent outside the standard table, or draws a line whose halves stop
// shrinking ends its glyph (keeping what it drew) with a message, never a read past the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tracery {

// The message group of the reader's reports.
inline constexpr int kOutlineFontGroup = 303;
// Message ids of the group.
enum OutlineFontMessage {
  kOutlinePopNoRoom = 1,
  kOutlineHeading = 2,
  kOutlineOtherSubroutine = 3,
  kOutlinePopPastResults = 4,
  kOutlineRunsPastEnd = 5,
  kOutlineDivideByZero = 6,
  kOutlineCallsTooDeep = 7,
  kOutlineSubroutineRange = 8,
  kOutlineSubroutineMissing = 9,
  kOutlineReturnWithoutCall = 10,
  kOutlineStackFull = 11,
  kOutlineAccentMissing = 12,
  kOutlineBadHexDigit = 16,
  kOutlineTooManyGlyphs = 17,
  kOutlineLineNotShrinking = 18,
  kOutlineDataWithoutName = 19,
  kOutlineSubroutineIndex = 20,
  kOutlineDataOutsideSections = 21,
  kOutlineTooFewOperands = 22,
  kOutlineGlyphTooLarge = 23,
};

// Font-matrix entries are multiplied by this: a charstring em of 1000 units becomes 1000
// scaled units, one text height (the header glyph gives 100 glyph units above the base line, and
// glyphs are drawn at a tenth of the scale).
inline constexpr double kOutlineScale = 1000.0;
// A curve is drawn in segments of about this many scaled units, at most kOutlineCurveSegments.
inline constexpr int kOutlineCurveSegments = 8;
inline constexpr double kOutlineCurveStep = 40.0;
inline constexpr int kOutlineMaxGlyphEntries = 299;
inline constexpr int kOutlineMaxSubroutines = 65536;
inline constexpr int kOutlineCallDepth = 10;
inline constexpr int kOutlineOperandStack = 25;
// A glyph's byte code stays within a definition's 16-bit length, and its program within a
// number of operators run (subroutines called many times over included).
inline constexpr size_t kOutlineMaxGlyphBytes = 60000;
inline constexpr long kOutlineMaxSteps = 200000;

// How the encrypted part is read: detected from its first bytes, binary or hexadecimal.
enum OutlineDataForm { kOutlineDataDetect = 0, kOutlineDataBinary = 1, kOutlineDataHex = 2 };

// What a conversion gives.
struct OutlineFontResult {
  std::string font_name;              // the font's own name, or the path when it has none
  std::vector<std::uint8_t> image;    // the ordinary font file, when converted
  std::vector<int> messages;          // the ids of the reports printed, in order
  int glyphs = 0;                     // glyph numbers defined (the two fixed ones included)
};

// The 256 standard glyph names by character code (an empty name where the code has none).
const char* standard_glyph_name(int code);

// Reads an outline font held in memory and builds its ordinary font file image. 1 with
// result.image, 0 when the file ends before its encrypted part was reached.
int convert_outline_font(const std::uint8_t* data, size_t size, const char* path, OutlineFontResult& result,
                         int data_form = kOutlineDataDetect);

// Interprets one decrypted charstring (its four leading bytes already dropped) with the given
// decrypted subroutines and font matrix (scaled), appending the glyph byte code to out. The
// reports go to messages. The tests use it directly.
void run_outline_charstring(const std::vector<std::uint8_t>& charstring,
                            const std::vector<std::vector<std::uint8_t>>& subroutines, const double matrix[6],
                            std::vector<std::uint8_t>& out, std::vector<int>& messages);

}  // namespace tracery
