#pragma once
// Path-name objects: a file name held as a full path with its kind and the naming rules of its
// file system. Every edit builds a new text and keeps it only when the rules accept it. The
// command core reaches them through the plain-function wrappers below, which check their
// object pointer. Beside them: the splitter of file names, and the two fixed-size
// file-name records (drive, directory, name, extension) with the unique-name maker.
#include <cstddef>
#include <string>

#include "foundation/base_services.h"
#include "platform/path_services.h"

namespace tracery {

// Results of the edits: 0 done, 1 the rules refused the new text, 2 not an editable kind.
inline constexpr int kPathEditOk = 0;
inline constexpr int kPathEditRefused = 1;
inline constexpr int kPathEditWrongKind = 2;

class PathName {
 public:
  PathName();

  int kind() const { return kind_; }
  PathRules* rules() const { return rules_; }
  void setRules(PathRules* rules) { rules_ = rules; }
  const std::string& text() const { return path_; }
  char separator() const { return separator_; }
  int hasDirectory() const { return has_directory_; }

  // Resolves the text against the current directory and stores it when accepted; the
  // resolver's result (1 for a null text).
  int set(const char* text, int flag);
  // Resolves the text against a base path (null: the current directory).
  int resolve(const char* text, const PathName* base, int a, int b);

  int appendText(const char* text);
  int ensureSeparator();
  int appendComponent(const char* text);  // null: only the separator
  // The extension may be given with or without its point; an empty one removes the old.
  int replaceExtension(const std::string& extension);
  int replaceExtensionText(const char* extension);
  int stripName();  // leaves the directory part

  // The file-name part up to its extension's point; empty for other kinds than 1 and 3 or an
  // empty part (the wrappers then give null).
  std::string baseName() const;
  // The text after the extension's point; null when there is none or for other kinds.
  const char* extension() const;
  // The file-name part (empty for the root or an empty path).
  const char* namePart() const;
  // The list is separated by ';'. An empty list matches only a path without extension;
  // otherwise 1 when an entry equals the extension (ignoring letter case).
  int extensionInList(const char* list) const;

  // Opens the full path: 1 with the stream set; 0 and a null stream for other kinds or when
  // the file cannot be opened.
  int open(Stream** stream, const char* mode) const;
  int openHandle(int* handle, const char* mode) const;

  void upcaseName();
  void lowcaseName();

  int samePath(const PathName* other) const;

  // A text longer than one character that starts and ends with a double quote loses both.
  static void stripQuotes(std::string& text);

 private:
  bool editable() const { return kind_ >= 1 && kind_ <= 4; }
  // Keeps the candidate when the rules accept it (the edit pattern of every operation).
  int commitEdit(std::string candidate);
  void changeNameCase(bool upper);

  int kind_;
  PathRules* rules_;
  std::string path_;
  char separator_;
  int has_directory_;
};

// ---- Plain-function wrappers ------------------------------------------------------------
// A null object pointer is reported by an assertion and gives the result named in each line.

PathName* path_create();                               // null when out of memory
void path_destroy(PathName* path);
PathName* path_duplicate(const PathName* path);        // null
int path_is_set(const PathName* path);                 // 1 for kinds 1..4; null: 0
char* path_base_name_copy(const PathName* path);       // mem_free; null
char* path_extension_copy(const PathName* path);       // null
char* path_name_copy(const PathName* path);            // null
PathName* path_directory(const PathName* path);        // a new object; null
int path_set(PathName* path, const char* text, int flag);  // null: 4
int path_resolve(PathName* path, const char* text, const PathName* base, int a, int b);  // 4
int path_resolve_in(PathName* path, const char* text, const char* directory, int a, int b);  // 4
int path_strip_name(PathName* path);                   // 2
int path_append_text(PathName* path, const char* text);        // 2
int path_ensure_separator(PathName* path);                     // 2
int path_append_component(PathName* path, const char* text);   // 2
int path_replace_extension(PathName* path, const char* extension);  // 2
void path_upcase_name(PathName* path);
void path_lowcase_name(PathName* path);
char* path_short_text(const PathName* path, size_t n);  // a new display form; null
const char* path_text(const PathName* path);            // the stored text, not a copy; null
char* path_text_copy(const PathName* path);             // null, also for an empty path
int path_kind(const PathName* path);                    // 0
int path_same(const PathName* path, const PathName* other);  // 0
int path_attributes(const PathName* path);              // kFile... bits; 0
int path_open(const PathName* path, Stream** stream, const char* mode);      // 0
int path_open_handle(const PathName* path, int* handle, const char* mode);   // 0
int path_rename_file(PathName* path, const char* new_name);  // non-zero on success; 0
int path_remove_file(const PathName* path);                  // non-zero on success; 0
int path_extension_in_list(const PathName* path, const char* list);  // 0

// Resolves the base and the text against it; on success and when asked, a newly allocated
// copy of the full path (mem_free). The resolver's code, 0 on success.
int path_combine(const char* text, const char* base, char** full_path);

// Sizes that the outputs of split_file_name must hold.
inline constexpr size_t kSplitDirectorySize = kMaxPathText + 1;
inline constexpr size_t kSplitNameSize = kMaxPathComponent + 1;

// Splits a file name into its directory (with a trailing separator; empty when the text named
// none), base name and extension (with its leading point; empty when none). 1 when the text
// could be set as a path and has a file-name part. An output may be the input itself; null
// outputs are skipped. The outputs must hold kSplitDirectorySize and kSplitNameSize bytes.
int split_file_name(const char* path, char* directory, char* base_name, char* extension);
// The same with explicit output sizes: a part that does not fit gives 0 (outputs emptied).
int split_file_name_bounded(const char* path, char* directory, size_t directory_size,
                            char* base_name, size_t base_size, char* extension,
                            size_t extension_size);

// Replaces a text of n characters or more in place by its display form of at most n.
void shorten_path_text(char* text, size_t n);

// ---- File-name records --------------------------------------------------------
// Fixed-size records of the drawing data's file names. They use '/' as the separator; a
// backslash is turned into '/' on entry. A drive is a letter followed by ':' at the start.

struct FileSpec {
  char full[522];      // at most 521 characters
  char drive[2];       // the letter, or empty
  char directory[260];
  char base_name[255];
  char extension[5];   // without the point
};

struct DirNameSpec {
  char full[522];
  char directory[260];
  char name[259];
};

// Splits a full text into the parts (base name cut to 254 characters, extension to 4).
// 1 on success; 0 when the text or its directory does not fit (the record is then cleared).
int file_spec_split(FileSpec* spec, const char* text);
// Rebuilds the full text from the parts; 0 when it would not fit (full text emptied).
int file_spec_build(FileSpec* spec);
// The same for the directory-and-name record (the name after the last separator, else after
// ':', else the whole text).
int dir_name_spec_split(DirNameSpec* spec, const char* text);
int dir_name_spec_build(DirNameSpec* spec);
// Removes a trailing separator from a directory text, except for the root forms (empty, "/",
// "C:" and "C:/").
void remove_trailing_separator(char* directory);
// Whether a directory text is one of the root forms.
int is_root_directory_text(const char* directory);

// Copies the record; a record without a name gets the default name. When a file of that name
// exists, the name is cut to 251 characters (4 with the short flag) and a random number below
// 10000 is appended, up to 200 times, each attempt appending to the previous one while the
// name fits its field (from the cut name again when not), until no such file exists.
// 1 when a free name was found, 0 after 200 attempts.
int make_unique_name(const FileSpec* from, int short_form, FileSpec* to);
inline constexpr const char* kUniqueDefaultName = "untitled";
// The source of the random numbers (tests replace it); null restores the default.
using UniqueNameRandom = int (*)();
UniqueNameRandom set_unique_name_random(UniqueNameRandom source);
// Puts the number source of unique names back as at start-up.
void reset_path_name_state();

// Backslashes to '/' with ASCII letters lowered, and '/' to backslashes, in place.
void path_text_to_slashes_lower(char* text);
void path_text_to_backslashes(char* text);

}  // namespace tracery
