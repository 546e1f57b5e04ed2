#pragma once
// Font conversion: a shape-font source text compiled into the vector font file the program
// reads (annotation/shape_font_file.h), written beside the source under the source's name with
// its last character replaced by 'x'.
//
// The source is a text of lines of at most kShapeSourceLineLimit characters; ';' starts a
// comment. Its first line chooses the kind: the wide-font keyword (a second font with a hashed
// index), the object-font keyword (an object font of up to 65,536 glyphs), else an ordinary
// font. Each glyph is a header line "*number,length,name" followed by value lines holding
// exactly length byte values, separated by commas; the last value is 0. Numbers beginning with
// 0 are hexadecimal; '(' and ')' are ignored. A reserved name may stand for a glyph number.
//
// The compiler works on the source's bytes and builds the whole output in memory; nothing is
// written unless the whole source compiled, and the output replaces an old file safely. An
// outline font given as the source is converted (annotation/outline_font.h) into an ordinary
// font file under its name with the compiled fonts' extension.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tracery {

// Source extensions: the shape-font source, the outline font; a base name shorter than 8
// characters is also tried padded with kFontNamePad to 8, with the padded-name extension.
inline constexpr char kShapeSourceExtension[] = "fns";
inline constexpr char kOutlineSourceExtension[] = "pfb";
inline constexpr char kPaddedSourceExtension[] = "fns";
// The compiled file's name: the source's with its last character replaced by this.
inline constexpr char kCompiledNameMark = 'x';
inline constexpr size_t kShapeSourceLineLimit = 128;
inline constexpr size_t kGlyphNameLimit = 127;
inline constexpr int kMaxDefinitionLength = 2000;
// First-line keywords (compared upper-cased over their whole length).
inline constexpr char kWideFontKeyword[] = "*WIDEFONT";   // 9 characters
inline constexpr char kObjectFontKeyword[] = "*OBJFONT";  // 8 characters

// Kinds of compiled font.
enum ShapeSourceKind { kSourceOrdinary = 0, kSourceWide = 1, kSourceObject = 2 };

// Error codes of a compile; each has its message in group 300 (kFontCompileMessages).
enum FontCompileError {
  kCompileOk = 0,
  kCompileNoHeader = 1,         // empty source, or a line that should begin a definition does not
  kCompileGlyphRange = 2,       // glyph number above 258 (ordinary) or 65535 (object, wide)
  kCompileLengthRange = 3,      // definition length outside its limits
  kCompileEndInDefinition = 4,  // the file ends inside a definition
  kCompileBadValue = 5,         // malformed number or value outside its range
  kCompileTooManyValues = 6,    // values left on the line after the definition's last
  kCompileEarlyEnd = 7,         // byte 0 before the last value
  kCompileLastNotZero = 8,      // last value not 0, or the definition ends on an operand
  kCompileByte15 = 9,           // byte 15 is no command
  kCompileArcRadius = 10,       // arc radius byte
  kCompileOctant = 11,          // octant byte
  kCompileGlyphTwice = 12,      // glyph number defined twice
  kCompileWideHeader = 13,      // bad wide-font header
  kCompileWideWrite = 14,       // the wide-font file cannot be made
  kCompileWideIndexFull = 15,   // the wide font's hashed index is full
  kCompileUnknownName = 16,     // glyph name not in the reserved-name table
  kCompileLineTooLong = 17,     // a line longer than kShapeSourceLineLimit characters
};

// The result of compiling a source's bytes.
struct FontCompileResult {
  int error = kCompileOk;
  int line = 0;                // the line the error was met on (lines counted from 1)
  long detail = 0;             // the value the error message shows (glyph number, length, byte)
  std::string detail_text;     // the glyph name of kCompileUnknownName
  int kind = kSourceOrdinary;
  int definitions = 0;
  std::vector<std::uint8_t> output;  // the compiled file's bytes (empty on error or no glyph)
};

// Compiles a shape-font source held in memory. result.error is kCompileOk with result.output
// the file image (or empty when the source defines no glyph), else the error and its line.
void compile_shape_source(const std::uint8_t* data, size_t size, FontCompileResult& result);

// Parses one number of a value line from text[*position] (see the header comment); advances
// past the number and its ',' and gives 1, or 0 for a malformed number.
int parse_shape_number(const char* text, size_t* position, long* value);

// The glyph number a reserved name stands for, or -1.
int lookup_reserved_glyph_name(const char* upper_case_name);

// The number of slots of a wide font's hashed index asked to hold wanted glyphs (0 when the
// index would not fit its 16-bit count).
int wide_font_index_size(unsigned wanted);

// 1 when the first bytes of a file are those of an outline font ("%!" within the first 16).
int is_outline_font_source(const std::uint8_t* data, size_t size);

// The compiled file's path for a source path (empty when the source's name would be its own).
std::string compiled_font_path(const char* source_path);

// The compiled file's path for an outline font: its three-letter extension replaced by that of
// compiled fonts (empty when the name has no such extension or would be its own).
inline constexpr char kCompiledFontExtension[] = "fnx";
std::string outline_compiled_path(const char* source_path);

// Finds the source of a font name (with the source extensions when it has none), converts it
// and writes the compiled file beside it, reporting each step and any error with its line. 1
// when a file was written, else 0.
int compile_font_file(const char* name);

}  // namespace tracery
