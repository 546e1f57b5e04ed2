#pragma once
// Linetype definition files: plain-text files of dash patterns that are copied into the
// linetype table on demand. One file is open at a time; the reader finds a definition by name
// (exactly or by a wildcard list) and parses it into g_linetype_record, and the writer adds or
// replaces a definition by writing a complete copy of the file beside it and renaming the copy
// over the original, so that a failure leaves the original as it was.
//
// A line holds at most kLinetypeLineMax characters; ';' starts a comment. A definition is a
// header line "*NAME[,description]" and a pattern line "A,e1,e2,..." (2..12 elements, a line
// ending in a comma continues on the next one). An element is a length (dash > 0, gap < 0, dot
// 0) or a bracketed text or shape element that decorates the element before it.
//
// Every message of the reader and the writer is in group kLinetypeMessageGroup; in dialog mode
// the reader prints nothing.
#include <cstddef>
#include <string>

#include "bridge/table_buffers.h"

namespace tracery {

struct Stream;

inline constexpr int kLinetypeMessageGroup = 211;
inline constexpr int kLinetypeLineMax = 280;
inline constexpr int kLinetypePathMax = 260;
inline constexpr int kLinetypeDescriptionMax = 47;
inline constexpr int kLinetypeTextPoolSize = 256;
// The definition files' default extension and the keyword of the code-page comment line.
inline constexpr const char kLinetypeFileExtension[] = ".ltp";
inline constexpr const char kLinetypeCodePageKeyword[] = "text-coding";  // 11 characters
// The pattern that matches every name.
inline constexpr const char kMatchEveryName[] = "*";
// The base name of the program's support files; the shipped definition file is this name with
// the definition files' extension.
extern const char* g_support_base_name;

// Open-flags of open_linetype_file.
inline constexpr int kLinetypeOpenSilent = 2;
inline constexpr int kLinetypeOpenChecked = 10;
inline constexpr int kLinetypeOpenInteractive = 40;

extern Stream* g_linetype_stream;
extern char g_linetype_path[kLinetypePathMax + 1];
extern char g_linetype_file_name[kLinetypePathMax + 1];
extern int g_linetype_file_code_page;
extern char g_linetype_line[kLinetypeLineMax + 2];
extern int g_linetype_line_number;
extern long long g_linetype_header_position;
extern std::string g_linetype_description;
extern int g_linetype_has_description;
extern std::string g_linetype_error;
extern int g_linetype_dialog_mode;
extern int g_linetype_text_pool_used;

// Finds and opens a definition file (the name, with the default extension when it has none,
// directly, then in the support directories), learns its code page from the leading comment
// lines and rewinds it. 0 when open; without kLinetypeOpenSilent a missing file is reported.
int open_linetype_file(int flags, const char* name);
void close_linetype_file();

// The next accepted line into g_linetype_line: 1, or 0 at the end of the file or on a break.
// mark remembers the position of the line's start as the header position; lead '*' accepts
// header lines only (with their name in g_linetype_line and the description kept), lead 0 any
// non-empty line.
int read_linetype_file_line(int mark, int lead);
// 1 when a header whose name matches is read (wildcard: a comma-separated wildcard list;
// otherwise the exact name); 0 at the end or on a break. restart begins at the top.
int find_next_linetype_definition(const char* names, int wildcard, int restart);
// Fills g_linetype_record from the header just read and its pattern line(s): 1 on success.
// A failure keeps the first error's text in g_linetype_error and, outside dialog mode,
// prints it after the name and the place.
int parse_linetype_definition();

// The pattern of one definition from a line of text: the reader takes continuation lines
// from the file, the create option from the user. allow_complex 0 refuses brackets as numbers.
using PatternLineSource = const char* (*)(void* context);
int parse_pattern_elements(const char* line, int allow_complex, PatternLineSource next, void* context,
                           CoreLinetypeRecord* record, std::string* error);
// Checks a parsed pattern: two zero elements in a row, fewer than two elements and a negative
// first element are refused; otherwise the total length is stored. 1 when valid.
int check_pattern_elements(CoreLinetypeRecord* record, std::string* error);

// Loads the named linetype from the file into a new record at the end of the linetype table:
// the new index, or -1 (a missing file or definition says nothing; a bad one prints why).
int load_linetype(const char* name, const char* file_name);

// A number of a pattern in fixed-point form without trailing zeros, and without its decimal
// point when nothing follows it (2.5, 3, -0.25): its length.
int format_pattern_number(double value, char* out, size_t size);
// The header and pattern lines of a record as the writer writes them.
std::string linetype_definition_text(const CoreLinetypeRecord& record);

// Marks the definition at the header position to be commented out in the rewritten copy
// (the original is not touched): 1, or 0 when there is no header there.
int comment_out_linetype_definition();
// Rewrites the open file with the record's definition added at the end (and the marked old
// one commented out): the copy is written beside the file and renamed over it, then reopened.
// With a path but no open stream the file is written new, holding the one definition.
// 1 on success; 0 leaves the file as it was, with the header position reset.
int write_linetype_definition(const CoreLinetypeRecord& record);

void reset_linetype_file_state();

}  // namespace tracery
