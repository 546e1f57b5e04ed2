/*
 * Reads, parses and rewrites text files of linetype definitions, working on one open stream held
 * in globals. open_linetype_file finds the file and its code page, find_next_linetype_definition
 * stops behind a matching header line, and parse_linetype_definition must follow directly, because
 * it takes the name and description that the search left and reads the pattern from the next line.
 * The pattern parser gets further lines through a callback, so it serves typed input as well as
 * files. Writing goes through a full copy: comment_out_linetype_definition marks an old header,
 * and write_linetype_definition replaces the file with the copy and the new definition at its end.
 */
#include "tables/linetype_file.h"

#include "annotation/shape_files.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/message_text.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "platform/safe_replace.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "foundation/wildcard.h"
#include "platform/code_page_library.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

const char* g_support_base_name = "tracery";
Stream* g_linetype_stream = nullptr;
// The path that was found for the open file, cleared on close. It can also be set while the stream
// is null, which stands for a file still to be created.
char g_linetype_path[kLinetypePathMax + 1] = {};
char g_linetype_file_name[kLinetypePathMax + 1] = {};
int g_linetype_file_code_page = 0;
// After a header line this holds the upper-case name alone; after other lines, the trimmed text.
// The next read overwrites it.
char g_linetype_line[kLinetypeLineMax + 2] = {};
int g_linetype_line_number = 0;
// Byte offset of the line last read with marking on, or -1 when there is no header to work on.
long long g_linetype_header_position = -1;
std::string g_linetype_description;
int g_linetype_has_description = 0;
std::string g_linetype_error;
int g_linetype_dialog_mode = 0;
// Next free offset in the text area of the record being parsed. It starts at 1, so a stored offset
// of 0 does not refer to a text.
int g_linetype_text_pool_used = 1;

namespace {

// Messages of the reader and the writer.
enum : int {
  kNoAlignmentId = 37,
  kNoContinuationId = 38,
  kBadDefinitionId = 39,
  kLineTooLongId = 40,
  kBadNameId = 41,
  kTwoZerosId = 42,
  kTooFewId = 43,
  kNegativeFirstId = 44,
  kNoNumberId = 45,
  kAfterNumberId = 46,
  kTooManyId = 47,
  kBracketFirstId = 48,
  kValuesSeparatorId = 49,
  kNoClosingQuoteId = 50,
  kTextPoolFullId = 53,
  kNoCommaAfterTextId = 54,
  kNothingAfterTextId = 55,
  kNoTextBracketId = 56,
  kTextSeparatorId = 57,
  kNoShapeCommaId = 59,
  kEmptyShapeNameId = 60,
  kNoShapeFileId = 62,
  kNoShapeBracketId = 63,
  kShapeSeparatorId = 64,
  kUnknownKeyId = 86,
  kShapeNotFoundId = 89,
};

// The keyed values: the two messages whose first characters name the key, the messages for a
// missing "=" and a missing number.
struct ValueKey {
  // The order matters for the initialisers: in {66, 67, 68, 69} the first two give the key
  // characters, 68 reports a missing number and 69 a missing "=".
  int first, second, no_number, no_equals;
};
constexpr ValueKey kRotationKey{66, 67, 68, 69};
constexpr ValueKey kDirectionKey{70, 71, 72, 73};
constexpr ValueKey kScaleKey{74, 75, 76, 77};
constexpr ValueKey kXOffsetKey{78, 79, 80, 81};
constexpr ValueKey kYOffsetKey{82, 83, 84, 85};

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr int kMaxElements = kCoreMaxDashes;

const char* text(int id) { return lookup_message(kLinetypeMessageGroup, id); }
std::string formatted(int id, std::initializer_list<const char*> args) {
  return format_message_text(kLinetypeMessageGroup, id, args);
}
int separator_char(int id, int fallback) {
  const int c = message_char(kLinetypeMessageGroup, id);
  return c ? c : fallback;
}
// A message that yields no character gives 0 and is left out, so the end of a line, also 0, cannot
// pass for a key.
bool key_is(int c, const ValueKey& key) {
  const int a = message_char(kLinetypeMessageGroup, key.first), b = message_char(kLinetypeMessageGroup, key.second);
  return (a && c == a) || (b && c == b);
}
std::string number_text(long long n) { return std::to_string(n); }

void say_unless_dialog(const std::string& line) {
  if (!g_linetype_dialog_mode) print_message("%s\n", line.c_str());
}

void upcase_name(char* name) { upcase_text(name); }

// Trims blanks at both ends, in place; the start.
char* trim(char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) s[--n] = '\0';
  return s;
}

// One raw line of the stream into the buffer of kLinetypeLineMax + 2 bytes: 1 read, 0 at the
// end, -1 too long (the rest of the line is consumed).
int read_raw_line(Stream* stream, char* buffer) {
  // The end is reported only when not even one character can be read, so a last line without a
  // newline still counts. An empty line returns 1 with an empty buffer.
  int c = stream_get_char(stream);
  if (c < 0) return 0;
  size_t n = 0;
  bool too_long = false;
  while (c >= 0 && c != '\n') {
    if (c != '\r' && c != '\0') {
      if (n < static_cast<size_t>(kLinetypeLineMax)) {
        buffer[n++] = static_cast<char>(c);
      } else {
        too_long = true;
      }
    }
    c = stream_get_char(stream);
  }
  buffer[n] = '\0';
  return too_long ? -1 : 1;
}

std::vector<std::string> support_directories() {
  std::vector<std::string> dirs;
  if (const char* data = std::getenv("TRACERY_DATA_DIR"); data && *data) dirs.push_back(std::string(data) + "/support");
  dirs.push_back(std::string(TRACERY_SOURCE_DIR) + "/data/support");
  return dirs;
}

void report_long_line(const char* file_name) {
  say_unless_dialog(formatted(kLineTooLongId, {number_text(g_linetype_line_number).c_str(), file_name,
                                               number_text(kLinetypeLineMax).c_str()}));
}

// ---- Pattern parsing -----------------------------------------------------------------------

struct PatternParse {
  CoreLinetypeRecord* record;
  std::string* error;
  PatternLineSource next;
  void* context;
  int allow_complex;
  // Lengths stored so far. It is the index for the next length, and a bracketed element belongs to
  // the length at count - 1.
  int count = 0;
  const char* p = nullptr;

  // Keeps the first error and ignores later ones, so the caller must pass an empty string. It
  // returns false to let a check report and leave in one statement.
  bool fail(int id) {
    if (error && error->empty()) *error = text(id);
    return false;
  }
  bool fail_text(const std::string& t) {
    if (error && error->empty()) *error = t;
    return false;
  }
  static void skip_blanks(const char*& s) {
    while (*s == ' ' || *s == '\t') ++s;
  }
  // A number with the formatted-input rules for a double: true with the value.
  static bool read_number(const char*& s, double* value) {
    skip_blanks(s);
    if (!*s) return false;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // Text without digits is refused, and so are the infinities and NaN that strtod accepts. What
    // follows the number is left for the caller to check.
    if (end == s || !std::isfinite(v)) return false;
    *value = v;
    s = end;
    return true;
  }

  // The keyed values up to ']'.
  bool keyed_values(CoreDashElement& element) {
    // Commas between values are skipped. Reaching the end of the line also returns true; the
    // caller finds the missing ']' when it looks at the character where the loop stopped.
    while (*p && *p != ']') {
      if (*p == ',') {
        ++p;
        continue;
      }
      skip_blanks(p);
      const int key = static_cast<unsigned char>(*p);
      const ValueKey* which = nullptr;
      for (const ValueKey* k : {&kRotationKey, &kDirectionKey, &kScaleKey, &kXOffsetKey, &kYOffsetKey}) {
        if (key_is(key, *k)) which = k;
      }
      if (!which) return fail(kUnknownKeyId);
      ++p;
      skip_blanks(p);
      if (*p != '=') return fail(which->no_equals);
      ++p;
      double v = 0.0;
      if (!read_number(p, &v)) return fail(which->no_number);
      skip_blanks(p);
      // Both keys store an angle, given in degrees and kept in radians (90 becomes about 1.5708);
      // the second also sets flag 0x01.
      if (which == &kRotationKey || which == &kDirectionKey) {
        element.rotation = v * kDegreesToRadians;
        if (which == &kDirectionKey) element.flags |= 0x01;
      } else if (which == &kScaleKey) {
        element.scale = v;
      } else if (which == &kXOffsetKey) {
        element.xOffset = v;
      } else {
        element.yOffset = v;
      }
    }
    return true;
  }

  // A text element at p (just past the opening quote): the element before it takes it.
  bool text_element(CoreDashElement& element) {
    // The text runs to the next quote, so it cannot contain one. After it come a comma, the style
    // name, optional keyed values and ']'.
    const char* close = std::strchr(p, '"');
    if (!close) return fail(kNoClosingQuoteId);
    const size_t length = static_cast<size_t>(close - p);
    if (static_cast<size_t>(g_linetype_text_pool_used) + length + 1 > static_cast<size_t>(kLinetypeTextPoolSize))
      return fail(kTextPoolFullId);
    std::memcpy(record->textArea + g_linetype_text_pool_used, p, length);
    record->textArea[g_linetype_text_pool_used + static_cast<int>(length)] = '\0';
    // For a text element shapeNumber holds an offset into textArea. With the pool at 1, a text of
    // three characters fills 1 to 3, its terminator goes to 4, the offset stored is 1, and the
    // next text starts at 5.
    element.shapeNumber = static_cast<int16_t>(g_linetype_text_pool_used);
    g_linetype_text_pool_used += static_cast<int>(length) + 1;
    p = close + 1;
    if (*p != ',') return fail(kNoCommaAfterTextId);
    ++p;
    if (!*p) return fail(kNothingAfterTextId);
    const char* bracket = std::strchr(p, ']');
    if (!bracket) return fail(kNoTextBracketId);
    const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(bracket - p)));
    const char* name_end = comma ? comma : bracket;
    std::string style(p, name_end);
    char name[kCoreNameSize] = {};
    copy_text_bounded(name, trim(style.data()), sizeof name - 1);
    upcase_name(name);
    element.flags |= 0x02;
    p = name_end;
    if (*p == separator_char(kTextSeparatorId, ',')) {
      if (*p == separator_char(kValuesSeparatorId, ',') && !keyed_values(element)) return false;
    }
    if (*p != ']') return fail(kNoTextBracketId);
    ++p;
    // The style must be a text style (not a shape-file entry) of exactly that name.
    const ObjectId* styles = current_table_id(kTableKindTextStyle);
    CoreTextStyleRecord style_record;
    const int index = styles ? find_table_record(styles, name, &style_record) : -1;
    // Fails without setting an error text, so a load prints only the general line about the bad
    // definition.
    if (index < 0 || (style_record.flags & 0x81) != 0) {
      element.styleIndex = 0;
      element.shapeNumber = 0;
      return false;
    }
    element.styleIndex = static_cast<int16_t>(index);
    return true;
  }

  // A shape element at p (just past '['): a glyph name and the shape file that holds it. The file
  // is loaded as a shape-file record; the glyph is then looked up in every loaded shape file.
  bool shape_element(CoreDashElement& element) {
    // The glyph name comes first and its file second, the same places that the text and its style
    // take in a text element.
    const char* comma = std::strchr(p, ',');
    if (!comma) return fail(kNoShapeCommaId);
    std::string shape(p, comma);
    char shape_name[kCoreNameSize] = {};
    copy_text_bounded(shape_name, trim(shape.data()), sizeof shape_name - 1);
    if (!shape_name[0]) return fail(kEmptyShapeNameId);
    p = comma + 1;
    skip_blanks(p);
    if (!*p || *p == ']') return fail(kNoShapeFileId);
    const char* bracket = std::strchr(p, ']');
    if (!bracket) return fail(kNoShapeBracketId);
    const char* file_comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(bracket - p)));
    std::string file(p, file_comma ? file_comma : bracket);
    p = file_comma ? file_comma : bracket;
    element.flags |= 0x04;
    if (*p == separator_char(kShapeSeparatorId, ',')) {
      if (*p == separator_char(kValuesSeparatorId, ',') && !keyed_values(element)) return false;
    }
    if (*p != ']') return fail(kNoShapeBracketId);
    ++p;
    char file_name[kCoreFontNameSize] = {};
    copy_text_bounded(file_name, trim(file.data()), sizeof file_name - 1);
    load_shape_file_record(file_name, 0);
    upcase_name(shape_name);
    int number = 0, style = -1;
    // Both results go into 16-bit fields, hence the upper limits; glyph number 0 is refused.
    if (find_loaded_shape(shape_name, &number, &style, true) && number > 0 && number <= 0x7fff &&
        style >= 0 && style <= 0x7fff) {
      element.styleIndex = static_cast<int16_t>(style);
      element.shapeNumber = static_cast<int16_t>(number);
      return true;
    }
    // This message is printed at once and does not go into the error string.
    say_unless_dialog(formatted(kShapeNotFoundId, {shape_name}));
    element.styleIndex = 0;
    element.shapeNumber = 0;
    return false;
  }

  // A comma means that another element follows, so a line that ends in one is continued by the
  // next line from the source. In "0.5,-0.25" the first number leaves a comma as separator and the
  // loop goes on; the second meets the end of the text, the separator becomes 0, and count is 2.
  bool run(const char* line) {
    p = line;
    int separator = ',';
    while (separator == ',') {
      skip_blanks(p);
      if (!*p) {
        const char* more = next ? next(context) : nullptr;
        if (!more) return fail(kNoContinuationId);
        p = more;
        continue;
      }
      if (*p == '[' && allow_complex) {
        if (count == 0) return fail(kBracketFirstId);
        ++p;
        // The bracket adds to the length before it and has no length of its own: after 0.5,-0.2 it
        // fills elements[1], and count stays 2. Offsets of 0 and a scale of 1 apply unless keyed
        // values replace them.
        CoreDashElement& element = record->elements[count - 1];
        element.xOffset = 0.0;
        element.yOffset = 0.0;
        element.scale = 1.0;
        skip_blanks(p);
        const bool ok = *p == '"' ? (++p, text_element(element)) : shape_element(element);
        if (!ok) return false;
        skip_blanks(p);
        separator = *p;
        if (*p) ++p;
        continue;
      }
      double v = 0.0;
      if (!read_number(p, &v)) return fail(kNoNumberId);
      skip_blanks(p);
      if (*p && *p != ',') return fail(kAfterNumberId);
      if (count >= kMaxElements) return fail_text(formatted(kTooManyId, {number_text(kMaxElements).c_str()}));
      record->dashLengths[count++] = v;
      separator = *p;
      if (*p) ++p;
    }
    return true;
  }
};

// The continuation lines of a definition come from the file.
const char* next_file_line(void*) {
  // Reads without marking, so the header position still names the definition being parsed. The
  // line buffer is reused, which works because the parser asks for more only when its line is used
  // up.
  if (!read_linetype_file_line(0, 0)) return nullptr;
  return g_linetype_line;
}

// The lines of the definition file as they are copied into the rewritten file.
struct RewriteContext {
  const CoreLinetypeRecord* record;
  long long comment_position;
  long long new_header_position = -1;
};

std::string code_page_name_of(int number) {
  const char* name = code_page_encoding_name(number);
  return name && *name ? name : "utf-8";
}

bool is_code_page_comment(const std::string& line) {
  const size_t semicolon = line.find(';');
  return semicolon != std::string::npos && line.find(kLinetypeCodePageKeyword, semicolon) != std::string::npos;
}

int write_all(Stream* out, const std::string& s) {
  return write_records(s.data(), 1, s.size(), out) == s.size() ? 0 : 1;
}

// Callback for replace_file_safely: 0 on success, 1 when writing fails, 2 when reading the old
// file fails. It counts the bytes written, so that the offset of the appended definition is known
// without asking the output stream.
int write_rewritten_file(Stream* out, void* context) {
  RewriteContext& ctx = *static_cast<RewriteContext*>(context);
  long long written = 0;
  const std::string first = std::string(";; ") + kLinetypeCodePageKeyword + " " + code_page_name_of(g_drawing_code_page) + "\n";
  if (write_all(out, first)) return 1;
  written += static_cast<long long>(first.size());
  // A new file has nothing to copy.
  if (g_linetype_stream && stream_seek(g_linetype_stream, 0, 0) != 0) return 2;
  // Lines of any length are copied whole.
  while (g_linetype_stream) {
    const long long at = stream_tell(g_linetype_stream);
    std::string line;
    int c = stream_get_char(g_linetype_stream);
    if (c < 0) break;
    while (c >= 0 && c != '\n') {
      line.push_back(static_cast<char>(c));
      c = stream_get_char(g_linetype_stream);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    // The first line written above already names the page that the copied text is converted to, so
    // an older code page comment would contradict it.
    if (is_code_page_comment(line)) continue;
    if (at == ctx.comment_position) {
      // Changing the star to a semicolon is enough to disable the definition. Its pattern lines
      // stay, and a search passes over them because they do not begin with a star.
      const size_t star = line.find_first_not_of(" \t");
      if (star != std::string::npos && line[star] == '*') line[star] = ';';
    }
    const char* converted = line.c_str();
    size_t length = line.size();
    if (g_linetype_file_code_page && g_linetype_file_code_page != g_drawing_code_page)
      convert_code_page(g_drawing_code_page, &length, &converted, g_linetype_file_code_page, line.size(), line.c_str());
    std::string out_line(converted, length);
    out_line += '\n';
    if (write_all(out, out_line)) return 1;
    written += static_cast<long long>(out_line.size());
  }
  // A read error ends the loop just as the end of the file does. Without this test a partly copied
  // file would replace the full one.
  if (g_linetype_stream && stream_error(g_linetype_stream)) return 2;
  ctx.new_header_position = written;
  return write_all(out, linetype_definition_text(*ctx.record));
}

}  // namespace

// ---- Opening and reading ---------------------------------------------------------------------

int open_linetype_file(int flags, const char* name) {
  // Returns 0 when the file is open and a non-zero value otherwise. A file opened earlier is
  // closed first, even if the new name turns out to be empty or cannot be found.
  close_linetype_file();
  g_linetype_file_code_page = 0;
  if (!name || !*name) return 1;
  const std::vector<std::string> dirs = support_directories();
  std::string list;
  for (const std::string& d : dirs) list += (list.empty() ? "" : ";") + d;
  const char* lists[] = {list.c_str(), nullptr};
  Stream* stream = nullptr;
  char found[kMaxFoundPath + 1] = {};
  const int rc = find_file(flags & kLinetypeOpenSilent ? kFindNoMessage : 0, name, kLinetypeFileExtension, "rb",
                           &stream, found, lists);
  if (rc != 0 || !stream) return rc != 0 ? rc : 1;
  g_linetype_stream = stream;
  copy_text_bounded(g_linetype_path, found, kLinetypePathMax);
  g_linetype_line_number = 0;
  // The leading comment lines may name the file's code page.
  char line[kLinetypeLineMax + 2];
  // The scan ends at the first line without a semicolon or at the first code page comment. An
  // unknown page name leaves 0, and the drawing's own page is then assumed.
  for (;;) {
    ++g_linetype_line_number;
    const int got = read_raw_line(stream, line);
    if (got == 0) break;
    if (got < 0) {
      report_long_line(g_linetype_path);
      continue;
    }
    const char* semicolon = std::strchr(line, ';');
    if (!semicolon) break;
    const char* keyword = std::strstr(semicolon, kLinetypeCodePageKeyword);
    if (!keyword) continue;
    char token[64] = {};
    const char* t = keyword + std::strlen(kLinetypeCodePageKeyword);
    while (*t == ' ' || *t == '\t' || *t == '=' || *t == ':') ++t;
    size_t n = 0;
    while (t[n] && t[n] != ' ' && t[n] != '\t' && t[n] != ';' && n + 1 < sizeof token) {
      token[n] = t[n];
      ++n;
    }
    const int page = code_page_number_from_name(token);
    if (page > 0) g_linetype_file_code_page = page;
    break;
  }
  if (g_linetype_file_code_page == 0) g_linetype_file_code_page = g_drawing_code_page;
  // The scan may have run into the end of the file, so the stream state is cleared before
  // rewinding for the real reads.
  stream_clear_error(stream);
  stream_seek(stream, 0, 0);
  g_linetype_line_number = 0;
  return 0;
}

void close_linetype_file() {
  g_linetype_header_position = -1;
  g_linetype_path[0] = '\0';
  if (g_linetype_stream) stream_close(g_linetype_stream);
  g_linetype_stream = nullptr;
}

// Returns the next useful line in g_linetype_line, or 0 at the end, on cancel or with no open
// file. Comments, blank lines and overlong lines are skipped. With lead 0 the text comes back
// unsplit; with a lead character only lines starting with it count, and they are converted to the
// drawing's code page and split into name and description.
int read_linetype_file_line(int mark, int lead) {
  if (!g_linetype_stream) return 0;
  for (;;) {
    if (poll_cancel()) return 0;
    // Taken before the read, so it is the offset where the returned line starts, however many
    // lines were skipped.
    if (mark) g_linetype_header_position = stream_tell(g_linetype_stream);
    ++g_linetype_line_number;
    char raw[kLinetypeLineMax + 2];
    const int got = read_raw_line(g_linetype_stream, raw);
    if (got == 0) return 0;
    if (got < 0) {
      report_long_line(g_linetype_path);
      continue;
    }
    cut_at_char_and_trim(raw, ';');
    char* line = trim(raw);
    if (!*line) continue;
    if (lead == 0) {
      copy_text_bounded(g_linetype_line, line, kLinetypeLineMax);
      return 1;
    }
    if (*line != lead) continue;
    char converted_line[kLinetypeLineMax * 4 + 1];
    copy_text_bounded(converted_line, line, sizeof converted_line - 1);
    if (g_linetype_file_code_page && g_linetype_file_code_page != g_drawing_code_page)
      convert_text_in_place(g_drawing_code_page, sizeof converted_line, converted_line, g_linetype_file_code_page);
    // Only the first comma divides: "*dashed, long, short" gives the name DASHED and the
    // description "long, short".
    char* comma = std::strchr(converted_line + 1, ',');
    g_linetype_has_description = comma != nullptr;
    g_linetype_description.clear();
    if (comma) {
      *comma = '\0';
      g_linetype_description = trim(comma + 1);
    }
    char* name = trim(converted_line + 1);
    upcase_name(name);
    if (*name && check_name_characters(name, 0)) {
      copy_text_bounded(g_linetype_line, name, kLinetypeLineMax);
      return 1;
    }
    say_unless_dialog(formatted(kBadNameId, {number_text(g_linetype_line_number).c_str(), g_linetype_path}));
  }
}

// Returns 1 with the stream just behind the matching header. Names from the file are upper case;
// an exact name is converted here, but a wildcard list is used as passed, so the caller converts
// it.
int find_next_linetype_definition(const char* names, int wildcard, int restart) {
  if (!g_linetype_stream || !names) return 0;
  if (restart) {
    stream_clear_error(g_linetype_stream);
    stream_seek(g_linetype_stream, 0, 0);
    g_linetype_line_number = 0;
  }
  char wanted[kCoreNameSize] = {};
  if (!wildcard) {
    copy_text_bounded(wanted, names, sizeof wanted - 1);
    upcase_name(wanted);
  }
  while (read_linetype_file_line(1, '*')) {
    if (wildcard ? match_wildcard_list(g_linetype_line, names) != 0 : std::strcmp(g_linetype_line, wanted) == 0)
      return 1;
  }
  return 0;
}

// The text pool starts afresh for each record, since the offsets refer to that record's own text
// area. dashCount is set even when the parse fails.
int parse_pattern_elements(const char* line, int allow_complex, PatternLineSource next, void* context,
                           CoreLinetypeRecord* record, std::string* error) {
  g_linetype_text_pool_used = 1;
  record->dashCount = 0;
  PatternParse parse{record, error, next, context, allow_complex};
  const bool ok = parse.run(line ? line : "");
  record->dashCount = static_cast<uint8_t>(parse.count);
  return ok ? 1 : 0;
}

// A pattern needs at least two lengths, a first one that is not negative, and no two zeros in a
// row. patternLength is set only when these hold, as the sum of absolute values: 0.5, -0.25, 0,
// -0.25 gives 1.
int check_pattern_elements(CoreLinetypeRecord* record, std::string* error) {
  const int count = record->dashCount;
  auto fail = [error](const std::string& t) {
    if (error && error->empty()) *error = t;
    return 0;
  };
  for (int i = 1; i < count; ++i) {
    if (record->dashLengths[i - 1] == 0.0 && record->dashLengths[i] == 0.0) return fail(text(kTwoZerosId));
  }
  if (count < 2) return fail(formatted(kTooFewId, {number_text(kMaxElements).c_str()}));
  if (record->dashLengths[0] < 0.0) return fail(text(kNegativeFirstId));
  double total = 0.0;
  for (int i = count - 1; i >= 0; --i) total += std::fabs(record->dashLengths[i]);
  record->patternLength = total;
  return 1;
}

int parse_linetype_definition() {
  CoreLinetypeRecord& r = g_linetype_record;
  r = CoreLinetypeRecord{};
  r.flags = 0;
  r.referenceIndex = -1;
  // Name and description are saved before the next read, which overwrites the line buffer.
  copy_text_bounded(r.name, g_linetype_line, kCoreNameSize - 1);
  copy_text_bounded(r.description, g_linetype_description.c_str(), kLinetypeDescriptionMax);
  const int header_line = g_linetype_line_number;
  g_linetype_error.clear();
  if (!read_linetype_file_line(0, 0)) return 0;
  int ok = 0;
  const char* p = g_linetype_line;
  while (*p == ' ' || *p == '\t') ++p;
  const int letter = std::toupper(static_cast<unsigned char>(*p));
  if ((letter == 'A' || letter == 'S') && p[1] == ',') {
    r.alignment = static_cast<uint8_t>(letter);
    // The parser works on a copy, because a continuation line is read into the same global buffer.
    std::string line(p + 2);
    ok = parse_pattern_elements(line.c_str(), 1, next_file_line, nullptr, &r, &g_linetype_error);
    if (ok) ok = check_pattern_elements(&r, &g_linetype_error);
  } else {
    g_linetype_error = text(kNoAlignmentId);
  }
  if (g_linetype_dialog_mode) {
    g_linetype_error.clear();
    return ok;
  }
  if (!ok) {
    print_message("%s\n", formatted(kBadDefinitionId, {r.name, number_text(header_line).c_str(), g_linetype_path}).c_str());
    if (!g_linetype_error.empty()) print_message("%s\n", g_linetype_error.c_str());
    print_message("\n");
  }
  return ok;
}

// Returns the index of the new record, or -1. It appends without looking for a record of that
// name, so the caller must know that the table has none.
int load_linetype(const char* name, const char* file_name) {
  g_linetype_error.clear();
  if (open_linetype_file(kLinetypeOpenSilent, file_name) != 0) return -1;
  int index = -1;
  const ObjectId* table = current_table_id(kTableKindLinetype);
  if (table && find_next_linetype_definition(name, 0, 1) && parse_linetype_definition()) {
    const int at = table_record_count(table);
    if (put_linetype_record(at) == StatusOk) index = at;
  }
  close_linetype_file();
  return index;
}

// ---- Writing -------------------------------------------------------------------------------

int format_pattern_number(double value, char* out, size_t size) {
  if (!out || size == 0) return 0;
  char buffer[400];
  // Six decimals are printed and the trailing zeros cut: 0.5 goes from "0.500000" to "0.5", and 2
  // from "2.000000" to "2". A tiny negative value comes out as "-0" and is turned into "0". The
  // buffer holds even the largest double, which needs 317 characters.
  std::snprintf(buffer, sizeof buffer, "%f", value);
  size_t n = std::strlen(buffer);
  if (std::strchr(buffer, '.')) {
    while (n > 0 && buffer[n - 1] == '0') buffer[--n] = '\0';
    if (n > 0 && buffer[n - 1] == '.') buffer[--n] = '\0';
  }
  if (std::strcmp(buffer, "-0") == 0) std::strcpy(buffer, "0");
  copy_text_bounded(out, buffer, size - 1);
  return static_cast<int>(std::strlen(out));
}

// Gives the text in the form the reader expects: a header line with star, name and optional
// description, then the alignment letter and the lengths. Texts and shapes attached to lengths are
// not written.
std::string linetype_definition_text(const CoreLinetypeRecord& record) {
  std::string s = "*";
  s += record.name;
  if (record.description[0]) {
    s += ',';
    s += record.description;
  }
  s += '\n';
  s += static_cast<char>(record.alignment ? record.alignment : 'A');
  s += ',';
  int width = 2;
  const int count = record.dashCount;
  for (int i = 0; i < count && i < kCoreMaxDashes; ++i) {
    char number[64];
    const int length = format_pattern_number(record.dashLengths[i], number, sizeof number);
    s += number;
    if (i + 1 < count) {
      s += ',';
      // A line is broken only after a comma, which the parser takes as a sign to read on. Ten
      // lengths written as -0.125 make 2 + 10 * 7 = 72, above 65, so a break follows the tenth if
      // more come.
      width += length + 1;
      if (width > 65) {
        s += '\n';
        width = 2;
      }
    }
  }
  s += '\n';
  return s;
}

namespace {
// Set by comment_out_linetype_definition and cleared when write_linetype_definition takes it, so
// one mark serves one write.
long long g_comment_position = -1;
}

int comment_out_linetype_definition() {
  g_comment_position = -1;
  if (!g_linetype_stream || g_linetype_header_position < 0) return 0;
  // The look at the header line must not disturb reading, so the position is put back afterwards.
  const long long keep = stream_tell(g_linetype_stream);
  if (stream_seek(g_linetype_stream, g_linetype_header_position, 0) != 0) return 0;
  // Blanks may come before the star of a header line.
  int c = stream_get_char(g_linetype_stream);
  while (c == ' ' || c == '\t') c = stream_get_char(g_linetype_stream);
  stream_seek(g_linetype_stream, keep, 0);
  if (c != '*') return 0;
  // The copy comments out the line that starts at the header position; the original stays.
  g_comment_position = g_linetype_header_position;
  return 1;
}

// Needs g_linetype_path; without an open stream it writes a new file. On success the stream is
// open on the new file and the header position points to the added definition. On failure it
// returns 0 with that position at -1.
int write_linetype_definition(const CoreLinetypeRecord& record) {
  if (!g_linetype_path[0]) {
    g_linetype_header_position = -1;
    return 0;
  }
  RewriteContext ctx{&record, g_comment_position};
  g_comment_position = -1;
  const std::string path = g_linetype_path;
  ReplaceOutcome outcome;
  const int step = replace_file_safely(path.c_str(), nullptr, write_rewritten_file, &ctx, &outcome);
  if (step != kReplaceDone && step != kReplaceDirectorySync) {
    g_linetype_header_position = -1;
    return 0;
  }
  // The renamed copy is the definition file now.
  if (g_linetype_stream) stream_close(g_linetype_stream);
  // The old stream still belongs to the file that was replaced, so the path is opened again.
  g_linetype_stream = stream_open(path.c_str(), "rb");
  if (!g_linetype_stream) {
    g_linetype_header_position = -1;
    g_linetype_path[0] = '\0';
    return 0;
  }
  g_linetype_header_position = ctx.new_header_position;
  return 1;
}

void reset_linetype_file_state() {
  if (g_linetype_stream) stream_close(g_linetype_stream);
  g_linetype_stream = nullptr;
  g_linetype_path[0] = '\0';
  // The remembered name goes back to the support file's name, so the next file question offers
  // that one.
  copy_text_bounded(g_linetype_file_name, g_support_base_name, kLinetypePathMax);
  g_linetype_file_code_page = 0;
  g_linetype_line[0] = '\0';
  g_linetype_line_number = 0;
  g_linetype_header_position = -1;
  g_linetype_description.clear();
  g_linetype_has_description = 0;
  g_linetype_error.clear();
  g_linetype_dialog_mode = 0;
  g_linetype_text_pool_used = 1;
  g_comment_position = -1;
}

TR_REGISTER_STATE_RESET(reset_linetype_file_state, kResetRankProgram)

}  // namespace tracery
