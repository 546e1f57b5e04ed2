#pragma once
// Hatch patterns: the current hatch settings, the pattern answer typed by the user (name,
// separate-lines star, style word), the pattern definition file and its reader, the user-defined
// pattern, and the built pattern table with scale, angle and origin applied.
//
// A pattern file is plain text. A header line "*NAME[,description]" starts a pattern; each data
// line after it defines one line family: angle (degrees), origin x, origin y, offset x, offset y
// (along and across the line), then at most six dash lengths (positive drawn, negative a gap,
// zero a dot). A data line ending in a comma continues on the next one; ";" starts a comment.
//
// All geometry is in the normal frame of the current coordinate system (the hatch frame).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vector3.h"

namespace tracery {

struct Stream;

inline constexpr int kHatchCommandGroup = 186;
inline constexpr int kHatchPatternGroup = 187;
inline constexpr int kHatchGenerationGroup = 188;

// The pattern answer is stored in 34 characters and a terminator; longer ones are
// refused, never stored cut.
inline constexpr size_t kHatchNameFieldSize = 35;
inline constexpr size_t kHatchNameMax = kHatchNameFieldSize - 1;
// A pattern answer is read up to this many characters while it is parsed.
inline constexpr size_t kHatchPatternAnswerMax = 79;
// A pattern named as a file of its own: a bare base name of at most this many characters.
inline constexpr size_t kPatternFileBaseNameMax = 31;
// Lines of a pattern file hold at most this many characters before the line feed.
inline constexpr int kPatternLineMax = 80;
inline constexpr int kPatternMaxDashes = 6;
// Families of the user-defined pattern: one, or two when it is crossed.
inline constexpr int kUserPatternRoom = 7;
// The second family of a crossed user-defined pattern is turned by this angle.
inline constexpr double kDoubleHatchAngle = 1.5707963267948966;
inline constexpr char kStandardPatternFile[] = "tracery";
inline constexpr char kPatternFileExtension[] = ".pat";
// The untranslated letter of the user-defined pattern.
inline constexpr char kUserPatternLetter = 'U';

// ---- Current hatch settings -------------------------------------------------------------
// Provisional: held by the program, not yet among the drawing's saved header variables.
extern char g_hatch_pattern_name[kHatchNameFieldSize];  // as typed; empty: no pattern set
extern double g_hatch_scale;
extern double g_hatch_angle;    // radians, from the current coordinate system's X axis
extern double g_hatch_spacing;  // user-defined pattern
extern int16_t g_hatch_double;  // 1: the user-defined pattern is crossed
extern int32_t g_hatch_style_setting;
// Kind of the last scale or spacing answer: 0 a number, 1 relative to the current value, 2
// relative to the sheet. Cleared once applied, so a later run never multiplies again.
extern int16_t g_hatch_scale_kind;
extern int32_t g_hatch_status;
extern Point3 g_hatch_seed_point;

int get_hatch_style();
void set_hatch_style(int style);
int get_hatch_scale_kind();
void set_hatch_scale_kind(int kind);
void clear_hatch_scale_kind();

// The user's current settings taken aside and put back, around work that sets them for a
// hatch of its own (a rebuild, an edit).
struct HatchSettings {
  char name[kHatchNameFieldSize];
  double scale, angle, spacing;
  int16_t doubled;
  int style;
};
HatchSettings current_hatch_settings();
void put_hatch_settings(const HatchSettings& settings);

// ---- Pattern table ------------------------------------------------------------------------

struct PatternLineFamily {
  double angle = 0.0;  // radians
  double origin_x = 0.0;
  double origin_y = 0.0;
  double offset_x = 0.0;  // line-to-line step, pattern coordinates
  double offset_y = 0.0;
  double y_factor = 1.0;
  int16_t dash_count = 0;  // 0..6; 0 or 1 draws continuous lines
  double dashes[kPatternMaxDashes] = {};
};

struct HatchPatternTable {
  int16_t style = 0;
  int16_t makes_block = 1;  // 0: the hatch is written as separate lines
  std::vector<PatternLineFamily> families;
};
// Built by ask_hatch_pattern, freed after generation; null when none.
extern HatchPatternTable* g_hatch_pattern_table;
void free_hatch_pattern_table();

// ---- Pattern answer --------------------------------------------------------------------

struct PatternAnswer {
  int exploded = 0;      // began with "*": separate lines
  int user_defined = 0;  // the user-defined letter
  int style = 0;         // from the style word
  int has_style = 0;
  char name[kHatchPatternAnswerMax + 1] = {};  // upper-cased, without underscore, star, style
};
// Parses a pattern answer: 0, or -1 for a style word that names no style (or an empty name).
int parse_pattern_answer(const char* text, PatternAnswer* out);
// Style 0, 1 or 2 of a pattern answer's style word (0 without one or for an unknown one).
int hatch_style_of_name(const char* text);
// 1 user-defined, 0 in the standard pattern file, 2 in a file of its own, -1 a bad style word,
// an unknown pattern or a null text.
int classify_pattern_name(const char* text);
// 1 when the last parsed pattern answer began with "*".
int hatch_pattern_exploded();
const char* pattern_not_found_text();
// 1 when the name may name a pattern file of its own: no '/', no "..", at most 31 characters.
int pattern_file_name_allowed(const char* name);

// ---- Pattern file reader ----------------------------------------------------------------

struct PatternFile {
  Stream* stream = nullptr;
  int line_number = 0;
  char line[kPatternLineMax + 2] = {};
  const char* cursor = nullptr;
  int more_values = 0;
};
// Opens the file (found along the support directories) and reads up to the header of the
// pattern: 1 found (the reader stands after the header; closed when close_flag), 0 not found
// (closed), -1 the search was cancelled.
int find_pattern_in_file(PatternFile* file, const char* file_name, const char* pattern_name, int close_flag);
// The same over an open stream (the reader takes it over).
int find_pattern_in_stream(PatternFile* file, Stream* stream, const char* pattern_name, int close_flag);
int next_pattern_data_line(PatternFile* file);
int next_pattern_value(PatternFile* file, double* value);
void close_pattern_file(PatternFile* file);

// The headers of a pattern file, in file order: name (upper-cased) and description.
struct PatternHeader {
  std::string name;
  std::string description;
};
// 1 with the headers, 0 when the file cannot be found.
int read_pattern_headers(const char* file_name, std::vector<PatternHeader>* out);
// The same from an open stream, which is closed after.
void read_pattern_headers_from_stream(Stream* stream, std::vector<PatternHeader>* out);

// Why reading a pattern failed: 0 none, else the message id in the pattern group (14 too few
// values, 15 too many dashes, 16 no data line, 28 dashes adding up to nothing, 29 lines that do
// not move across), with the line number and the line's text.
struct PatternFileError {
  int message = 0;
  int line_number = 0;
  char line[kPatternLineMax + 2] = {};
};
// The families of the pattern the reader stands in, as written in the file (angles in radians,
// offsets turned into pattern coordinates): 1, or 0 with the error filled. The file is closed.
int read_pattern_families(PatternFile* file, std::vector<PatternLineFamily>* out, PatternFileError* error);
// Shows a pattern-file error on the text screen with its line number and line.
void report_pattern_file_error(const PatternFileError& error);

// ---- Building the table -----------------------------------------------------------------

// Scales every family (origin, offset, dashes), turns it by the angle about the origin and moves
// it by the origin point.
void scale_and_turn_families(std::vector<PatternLineFamily>* families, double scale, double angle,
                             double origin_x, double origin_y);
// The user-defined pattern's families: continuous lines at the angle, spacing apart, crossed
// by a second family when double_hatch.
std::vector<PatternLineFamily> user_defined_families(double angle, double spacing, int double_hatch);
// Scale of the sheet: view height of the current viewport over its height on the sheet, when
// a sheet viewport is current outside tiled mode; 1 otherwise.
double hatch_sheet_factor();

// Looks the named pattern up (standard file, then a file of its own name): 1 with the families,
// 0 not found (187:13 printed), -1 file error (reported), -2 cancelled.
int load_named_pattern(const char* name, std::vector<PatternLineFamily>* out);

void reset_hatch_patterns_state();

}  // namespace tracery
