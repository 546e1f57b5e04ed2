/*
 * Turns a typed pattern answer into a name, style and flags, finds the named pattern in text
 * files, and reads it into families of parallel lines that can then be scaled, turned and shifted.
 * A search that leaves the stream open stops just after the header, and the reader goes on from
 * there until the next header or the end of the file. One PatternFile carries the stream, the
 * current line and the cursor through these steps, so they must run in that order. The current
 * settings and the pattern table are program-wide globals, which a registered reset returns to
 * their defaults.
 */
#include "commands/create/hatch_patterns.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/answer_lines.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "drawing/header_globals.h"
#include "foundation/file_search.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "platform/file_streams.h"
#include "platform/memory_services.h"
#include "platform/state_reset.h"

namespace tracery {

char g_hatch_pattern_name[kHatchNameFieldSize] = {};
double g_hatch_scale = 1.0;
double g_hatch_angle = 0.0;
double g_hatch_spacing = 1.0;
int16_t g_hatch_double = 0;
int32_t g_hatch_style_setting = 0;
int16_t g_hatch_scale_kind = 0;
int32_t g_hatch_status = 0;
Point3 g_hatch_seed_point{};
// Owned through this pointer: free_hatch_pattern_table deletes it, so it must point to an object
// made with new, or be null.
HatchPatternTable* g_hatch_pattern_table = nullptr;

namespace {

constexpr int kMsgStyleKeywords = 3;
constexpr int kMsgUserDefined = 12;
constexpr int kMsgNotFound = 13;
constexpr int kMsgFileError = 22;
constexpr int kMsgFileLine = 23;
// An over-long line is read as this text, which no value parses from.
constexpr char kLongLineText[] = "??";
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Set by every parse of a non-null answer, including those made only to classify a name or get its
// style, so it reflects the latest parse of any kind.
int g_last_exploded = 0;

const char* message(int id) { return lookup_message(kHatchPatternGroup, id); }

// The directory from the environment is listed ahead of the one in the source tree; an empty
// variable counts as unset.
std::vector<std::string> support_directories() {
  std::vector<std::string> dirs;
  if (const char* data = std::getenv("TRACERY_DATA_DIR"); data && *data) dirs.push_back(std::string(data) + "/support");
  dirs.push_back(std::string(TRACERY_SOURCE_DIR) + "/data/support");
  return dirs;
}

// Reads one line of at most kPatternLineMax characters: 1 complete, 2 cut (the rest follows as
// the next line), 0 at the end of the file. A last line without a line feed is complete.
int read_pattern_line(PatternFile* file) {
  if (!file->stream) return 0;
  if (!stream_read_line(file->line, static_cast<int>(sizeof file->line), file->stream)) return 0;
  const size_t n = std::strlen(file->line);
  if (n > 0 && file->line[n - 1] == '\n') {
    file->line[n - 1] = '\0';
    // Files with carriage return and line feed endings read the same as those with plain line
    // feeds.
    if (n > 1 && file->line[n - 2] == '\r') file->line[n - 2] = '\0';
    return 1;
  }
  return n > static_cast<size_t>(kPatternLineMax) ? 2 : 1;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The user-defined letters: the local one (first character of its message) and 'U'.
bool is_user_letter(const char* name) {
  if (!name[0] || name[1]) return false;
  const char* local = message(kMsgUserDefined);
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(local && *local ? *local : kUserPatternLetter)));
  return name[0] == first || name[0] == kUserPatternLetter;
}

// The style of a style word through the keyword list (the input buffer is borrowed and given
// back): 0, 1, 2, or -1 when it names none.
int style_of_word(const char* word) {
  char saved[kInputBufferSize];
  std::memcpy(saved, g_input_buffer, sizeof saved);
  const int16_t saved_pending = g_input_pending;
  copy_text_bounded(g_input_buffer, word, kInputBufferSize - 1);
  // An empty word never reaches the matcher and comes out as -1, so an answer that ends in a bare
  // comma is refused. Keywords 1 to 3 become styles 0 to 2.
  const int keyword = *word ? match_keyword(message(kMsgStyleKeywords), 0) : 0;
  std::memcpy(g_input_buffer, saved, sizeof saved);
  g_input_pending = saved_pending;
  return keyword >= 1 && keyword <= 3 ? keyword - 1 : -1;
}

}  // namespace

int get_hatch_style() { return g_hatch_style_setting; }
// A style outside 0 to 2 becomes 0, and put_hatch_settings goes through here too, so restored
// settings obey the same range.
void set_hatch_style(int style) { g_hatch_style_setting = style >= 0 && style <= 2 ? style : 0; }
HatchSettings current_hatch_settings() {
  HatchSettings s{};
  std::memcpy(s.name, g_hatch_pattern_name, sizeof s.name);
  s.scale = g_hatch_scale;
  s.angle = g_hatch_angle;
  s.spacing = g_hatch_spacing;
  s.doubled = g_hatch_double;
  s.style = get_hatch_style();
  return s;
}

// The counterpart of current_hatch_settings. The name is copied as a whole fixed-size field, so
// the structure's field and the global must have the same size.
void put_hatch_settings(const HatchSettings& s) {
  std::memcpy(g_hatch_pattern_name, s.name, sizeof s.name);
  g_hatch_scale = s.scale;
  g_hatch_angle = s.angle;
  g_hatch_spacing = s.spacing;
  g_hatch_double = s.doubled;
  set_hatch_style(s.style);
}

int get_hatch_scale_kind() { return g_hatch_scale_kind; }
void set_hatch_scale_kind(int kind) { g_hatch_scale_kind = static_cast<int16_t>(kind); }
void clear_hatch_scale_kind() { g_hatch_scale_kind = 0; }

// May be called repeatedly or with no table, since the pointer is cleared after the delete.
void free_hatch_pattern_table() {
  delete g_hatch_pattern_table;
  g_hatch_pattern_table = nullptr;
}

// ---- Pattern answer ------------------------------------------------------------------------

int parse_pattern_answer(const char* text, PatternAnswer* out) {
  *out = PatternAnswer{};
  if (!text) return -1;
  char work[kHatchPatternAnswerMax + 1];
  copy_text_bounded(work, text, kHatchPatternAnswerMax);
  char* p = work;
  // The underscore and then the asterisk are looked for at the very start, before any blanks are
  // dropped: "_*net" gives the name "NET" with the exploded flag set.
  if (*p == '_') ++p;
  if (*p == '*') {
    out->exploded = 1;
    ++p;
  }
  // Recorded before the style and the name are checked, so the flag changes even when the answer
  // is then refused.
  g_last_exploded = out->exploded;
  char* comma = std::strchr(p, ',');
  if (comma) *comma = '\0';
  // The name ends at trailing blanks.
  size_t n = std::strlen(p);
  while (n > 0 && is_blank(p[n - 1])) p[--n] = '\0';
  while (is_blank(*p)) ++p;
  copy_text_bounded(out->name, p, kHatchPatternAnswerMax);
  upcase_in_place(out->name);
  if (comma) {
    char* word = comma + 1;
    while (is_blank(*word)) ++word;
    size_t m = std::strlen(word);
    while (m > 0 && is_blank(word[m - 1])) word[--m] = '\0';
    const int style = style_of_word(word);
    if (style < 0) return -1;
    out->style = style;
    out->has_style = 1;
  }
  // Tested on the upper-cased name without its style, so "u" with a valid style word still counts
  // as user-defined.
  out->user_defined = is_user_letter(out->name) ? 1 : 0;
  return out->name[0] ? 0 : -1;
}

int hatch_style_of_name(const char* text) {
  PatternAnswer spec;
  if (parse_pattern_answer(text, &spec) != 0) return 0;
  return spec.style;
}

int hatch_pattern_exploded() { return g_last_exploded; }

const char* pattern_not_found_text() { return message(kMsgNotFound); }

// A name missing from the standard file is tried as the name of a file of its own, so separators,
// ".." and over-long names are turned down here.
int pattern_file_name_allowed(const char* name) {
  if (!name || !*name || std::strlen(name) > kPatternFileBaseNameMax) return 0;
  if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, "..")) return 0;
  return 1;
}

// 1 for the user-defined pattern, 0 for one in the standard file, 2 for one in a file of its own,
// -1 for none of these or a cancelled search.
int classify_pattern_name(const char* text) {
  PatternAnswer spec;
  if (!text || parse_pattern_answer(text, &spec) != 0) return -1;
  if (spec.user_defined) return 1;
  PatternFile file;
  // The close flag is 1 because only existence matters here, so no stream stays open.
  const int standard = find_pattern_in_file(&file, kStandardPatternFile, spec.name, 1);
  if (standard == 1) return 0;
  if (standard < 0 || !pattern_file_name_allowed(spec.name)) return -1;
  return find_pattern_in_file(&file, spec.name, spec.name, 1) == 1 ? 2 : -1;
}

// ---- Reader ----------------------------------------------------------------------------------

void close_pattern_file(PatternFile* file) {
  if (file->stream) stream_close(file->stream);
  file->stream = nullptr;
  file->cursor = nullptr;
  file->more_values = 0;
}

// Takes over the stream: it is closed when the name is not found or close_flag is set. Otherwise
// it stays open, placed at the first line after the header for read_pattern_families. The name
// must be given in upper case and without the asterisk, because the header is upper-cased before
// the comparison.
int find_pattern_in_stream(PatternFile* file, Stream* stream, const char* pattern_name, int close_flag) {
  close_pattern_file(file);
  file->stream = stream;
  file->line_number = 0;
  for (;;) {
    const int got = read_pattern_line(file);
    if (got == 0) break;
    ++file->line_number;
    if (got == 2) continue;  // a header is never longer than a line
    // Comments are cut first, so a comma inside one is not taken for the end of the name.
    cut_at_char_and_trim(file->line, ';');
    if (file->line[0] != '*') continue;
    char* comma = std::strchr(file->line, ',');
    if (comma) *comma = '\0';
    size_t n = std::strlen(file->line);
    while (n > 1 && is_blank(file->line[n - 1])) file->line[--n] = '\0';
    upcase_in_place(file->line);
    if (std::strcmp(file->line + 1, pattern_name) == 0) {
      if (close_flag) close_pattern_file(file);
      return 1;
    }
  }
  close_pattern_file(file);
  return 0;
}

namespace {

// On success the caller owns the stream. A null result means a missing file unless cancelled is
// set, and the callers keep the two apart.
Stream* open_pattern_stream(const char* file_name, int* cancelled) {
  *cancelled = 0;
  const std::vector<std::string> dirs = support_directories();
  std::string list;
  for (const std::string& d : dirs) list += (list.empty() ? "" : ";") + d;
  const char* lists[] = {list.c_str(), nullptr};
  Stream* stream = nullptr;
  char found[kMaxFoundPath + 1] = {};
  const int rc = find_file(kFindNoMessage, file_name, kPatternFileExtension, "rb", &stream, found, lists);
  if (rc == 3) *cancelled = 1;
  if (rc != 0 || !stream) return nullptr;
  return stream;
}

}  // namespace

int find_pattern_in_file(PatternFile* file, const char* file_name, const char* pattern_name, int close_flag) {
  close_pattern_file(file);
  int cancelled = 0;
  Stream* stream = open_pattern_stream(file_name, &cancelled);
  // A missing file reads as "pattern not found"; only a cancelled search gives -1.
  if (!stream) return cancelled ? -1 : 0;
  return find_pattern_in_stream(file, stream, pattern_name, close_flag);
}

int read_pattern_headers(const char* file_name, std::vector<PatternHeader>* out) {
  out->clear();
  int cancelled = 0;
  Stream* stream = open_pattern_stream(file_name, &cancelled);
  if (!stream) return 0;
  read_pattern_headers_from_stream(stream, out);
  // 1 says that the file was opened, even if no header was found in it.
  return 1;
}

// Takes over the stream and closes it at the end. Names come out in upper case without the
// asterisk; descriptions are copied before the upper-casing and keep their case.
void read_pattern_headers_from_stream(Stream* stream, std::vector<PatternHeader>* out) {
  out->clear();
  if (!stream) return;
  PatternFile file;
  file.stream = stream;
  for (;;) {
    const int got = read_pattern_line(&file);
    if (got == 0) break;
    if (got == 2) continue;
    cut_at_char_and_trim(file.line, ';');
    if (file.line[0] != '*') continue;
    PatternHeader h;
    char* comma = std::strchr(file.line, ',');
    if (comma) {
      *comma = '\0';
      const char* d = comma + 1;
      while (is_blank(*d)) ++d;
      h.description = d;
    }
    upcase_in_place(file.line);
    h.name = file.line + 1;
    while (!h.name.empty() && is_blank(h.name.back())) h.name.pop_back();
    out->push_back(h);
  }
  close_pattern_file(&file);
}

int next_pattern_data_line(PatternFile* file) {
  for (;;) {
    const int got = read_pattern_line(file);
    if (got == 0) {
      file->more_values = 0;
      return 0;
    }
    // The header of the next pattern ends the data. It has been consumed but not counted, so an
    // error reported afterwards still gives the number of a data line.
    if (file->line[0] == '*') {
      file->more_values = 0;
      return 0;
    }
    ++file->line_number;
    if (got == 2) {
      // The rest of the line comes as the next line; this one reads as no value.
      std::strcpy(file->line, kLongLineText);
    }
    cut_at_char_and_trim(file->line, ';');
    const char* p = file->line;
    while (is_blank(*p)) ++p;
    if (*p) {
      // The cursor points into file->line, so reading another line overwrites the text it refers
      // to; values must be used up first.
      file->cursor = p;
      file->more_values = 1;
      return 1;
    }
  }
}

// Gives one value and moves the cursor behind its comma. From "45, 0" the first call gives 45 and
// leaves more_values set; the second gives 0 and clears it, as no comma follows.
int next_pattern_value(PatternFile* file, double* value) {
  for (;;) {
    if (!file->more_values || !file->cursor) return 0;
    const char* start = file->cursor;
    while (is_blank(*start)) ++start;
    if (!*start) {
      // A line ending in a comma continues on the next data line.
      if (!next_pattern_data_line(file)) return 0;
      continue;
    }
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    // strtod also accepts words for infinity and not-a-number, which would spoil the geometry, so
    // they are refused like text that is no number.
    if (end == start || !std::isfinite(v)) {
      file->more_values = 0;
      return 0;
    }
    const char* after = end;
    while (is_blank(*after)) ++after;
    // Values must be parted by commas: "1 2" fails at the 2 instead of giving 1.
    if (*after && *after != ',') {
      file->more_values = 0;
      return 0;
    }
    if (*after == ',') {
      file->cursor = after + 1;
    } else {
      file->cursor = after;
      file->more_values = 0;
    }
    *value = v;
    return 1;
  }
}

namespace {

int fail_family(PatternFile* file, PatternFileError* error, int id) {
  error->message = id;
  error->line_number = file->line_number;
  // The error keeps its own copy of the line, so it can still be reported once the file is closed
  // or reused.
  copy_text_bounded(error->line, file->line, kPatternLineMax + 1);
  close_pattern_file(file);
  return 0;
}

}  // namespace

int read_pattern_families(PatternFile* file, std::vector<PatternLineFamily>* out, PatternFileError* error) {
  out->clear();
  *error = PatternFileError{};
  while (next_pattern_data_line(file)) {
    double v[5];
    for (double& value : v) {
      // The first five values are required. They may run over several lines if each line but the
      // last ends in a comma.
      if (!next_pattern_value(file, &value)) return fail_family(file, error, 14);
    }
    PatternLineFamily f;
    f.angle = v[0] * kDegree;
    f.origin_x = v[1];
    f.origin_y = v[2];
    // The file gives the offset along and across the line: turned into pattern coordinates.
    const double c = std::cos(f.angle), s = std::sin(f.angle);
    // With the line "45, 0,0, 0,.125" the offset becomes about (-0.0884, 0.0884), a step of 0.125
    // at right angles to the line.
    f.offset_x = f.angle != 0.0 ? c * v[3] - s * v[4] : v[3];
    f.offset_y = f.angle != 0.0 ? s * v[3] + c * v[4] : v[4];
    f.y_factor = 1.0;
    double dash = 0.0;
    while (file->more_values && next_pattern_value(file, &dash)) {
      // Checked before storing, so exactly kPatternMaxDashes dashes are accepted and one more is
      // an error instead of a write past the array.
      if (f.dash_count == kPatternMaxDashes) return fail_family(file, error, 15);
      f.dashes[f.dash_count++] = dash;
    }
    // Lines that do not step across would all lie on one another, without end.
    if (!(std::fabs(v[4]) > 0.0)) return fail_family(file, error, 29);
    // Dashes adding up to nothing would never advance along the line.
    if (f.dash_count > 1) {
      // Absolute values are summed because entries of opposite sign would cancel: 1 and -1 add up
      // to 0 yet advance the line by 2.
      double sum = 0.0;
      for (int i = 0; i < f.dash_count; ++i) sum += std::fabs(f.dashes[i]);
      if (!(sum > 0.0)) return fail_family(file, error, 28);
    }
    out->push_back(f);
  }
  close_pattern_file(file);
  // A header with no data lines under it is an error too; there is no line to quote, so the text
  // is left empty.
  if (out->empty()) {
    error->message = 16;
    error->line_number = file->line_number;
    error->line[0] = '\0';
    return 0;
  }
  return 1;
}

void report_pattern_file_error(const PatternFileError& error) {
  show_text_screen();
  print_text(message(kMsgFileError));
  print_text(message(error.message));
  print_message("\n");
  // The message serves as the format and must take exactly one integer.
  print_message(message(kMsgFileLine), error.line_number);
  // The file's text goes in as an argument and not as the format, so a percent sign in it prints
  // as it is.
  print_message("%s\n", error.line);
}

// 1 when read, 0 when not found (already told to the user), -1 when the file's contents are wrong
// (also reported), -2 when the search was cancelled. The standard file wins over a file named
// after the pattern, and the name must be in upper case to match.
int load_named_pattern(const char* name, std::vector<PatternLineFamily>* out) {
  PatternFile file;
  int found = find_pattern_in_file(&file, kStandardPatternFile, name, 0);
  if (found == 0 && pattern_file_name_allowed(name)) found = find_pattern_in_file(&file, name, name, 0);
  if (found < 0) return -2;
  if (found == 0) {
    print_text(pattern_not_found_text());
    return 0;
  }
  PatternFileError error;
  if (!read_pattern_families(&file, out, &error)) {
    close_pattern_file(&file);
    report_pattern_file_error(error);
    return -1;
  }
  return 1;
}

// ---- Table -----------------------------------------------------------------------------------

void scale_and_turn_families(std::vector<PatternLineFamily>* families, double scale, double angle,
                             double origin_x, double origin_y) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (PatternLineFamily& f : *families) {
    if (scale != 1.0) {
      f.origin_x *= scale;
      f.origin_y *= scale;
      f.offset_x *= scale;
      f.offset_y *= scale;
      for (int i = 0; i < f.dash_count; ++i) f.dashes[i] *= scale;
    }
    if (angle != 0.0) {
      f.angle = normalize_angle(f.angle + angle);
      // All four values are saved first, since each new coordinate needs both old ones.
      const double ox = f.origin_x, oy = f.origin_y, dx = f.offset_x, dy = f.offset_y;
      f.origin_x = c * ox - s * oy;
      f.origin_y = s * ox + c * oy;
      f.offset_x = c * dx - s * dy;
      f.offset_y = s * dx + c * dy;
    }
    // The shift comes last and is neither scaled nor turned: a family origin of (1, 0) at scale 2,
    // turned a quarter circle and shifted by (10, 5), goes to (2, 0), (0, 2) and then (10, 7).
    f.origin_x += origin_x;
    f.origin_y += origin_y;
  }
}

std::vector<PatternLineFamily> user_defined_families(double angle, double spacing, int double_hatch) {
  std::vector<PatternLineFamily> out;
  const int count = double_hatch ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    PatternLineFamily f;
    f.angle = normalize_angle(angle + (i ? kDoubleHatchAngle : 0.0));
    // The offset is the spacing taken at right angles to the line, so at angle 0 and spacing 2
    // each line lies (0, 2) from the one before.
    f.offset_x = -std::sin(f.angle) * spacing;
    f.offset_y = std::cos(f.angle) * spacing;
    out.push_back(f);
  }
  return out;
}

// How many units of the current viewport's view fit in one sheet unit. A window 400 high on a
// sheet window of 800 that shows 10 units covers 5 sheet units; a view height of 20 then gives 4.
// Tiled mode, the sheet itself and unusable heights give 1.
double hatch_sheet_factor() {
  const ViewportRecord* v = g_current_viewport;
  if (g_tiled_mode || !v || v == &g_sheet_viewport || v->window_height <= 0 || g_sheet_viewport.window_height <= 0)
    return 1.0;
  const double sheet_height = v->window_height * g_sheet_viewport.view_height / g_sheet_viewport.window_height;
  return sheet_height > 0.0 ? v->view_height / sheet_height : 1.0;
}

// A new global of this file needs its default here as well, or its value would survive a reset.
void reset_hatch_patterns_state() {
  g_hatch_pattern_name[0] = '\0';
  g_hatch_scale = 1.0;
  g_hatch_angle = 0.0;
  g_hatch_spacing = 1.0;
  g_hatch_double = 0;
  g_hatch_style_setting = 0;
  g_hatch_scale_kind = 0;
  g_hatch_status = 0;
  g_hatch_seed_point = Point3{};
  free_hatch_pattern_table();
  g_last_exploded = 0;
}
TR_REGISTER_STATE_RESET(reset_hatch_patterns_state, kResetRankProgram)

}  // namespace tracery
