#pragma once
// The alias and external-command file: short words standing for built-in command words, and
// words that run a program with an argument asked from the drafter. The command loop asks the
// list when a typed word names no built-in command; REINITIALISE reloads it.
#include <cstdint>
#include <string>

namespace tracery {

inline constexpr int32_t kAliasKind = -9966;
// Bits of an external command's flags field.
inline constexpr uint32_t kAliasImportResult = 0x01;
inline constexpr uint32_t kAliasImportAsTableEntry = 0x02;
// The file's name, looked for in the configuration directory, then among the program's
// support files (never in the drawing's directory: a drawing received must bring no commands).
inline constexpr char kAliasFileName[] = "tracery.als";
// Lines are read in pieces of this size; a longer line is taken as several lines.
inline constexpr int kAliasLineSize = 100;
// An external command that imports its result writes a binary exchange file at the path this
// environment variable gives it: a fixed name in the private work directory, begun with the
// prefix of temporary files. The file is removed before the command runs and after the import.
inline constexpr char kResultFileVariable[] = "TRACERY_RESULT_FILE";
inline constexpr char kTemporaryFilePrefix[] = "trtmp";
inline constexpr char kResultFileName[] = "trtmpresult.exb";

struct AliasEntry {
  int32_t kind = kAliasKind;  // kAliasKind, or the external command's number
  AliasEntry* next = nullptr;
  uint32_t flags = 0;         // external commands only
  std::string name;           // upper-cased
  std::string target;         // the alias's command word, or the command line
  std::string prompt;         // empty when there is none
};

// Newest entry first.
extern AliasEntry* g_alias_list;

// Loads the first alias file found (after freeing the list): the file's close result, or 0
// when none was found (nothing is loaded, nothing is said). Bad lines are reported and skipped.
int load_alias_file();
// Loads the named file; -1 when it cannot be opened.
int load_alias_file_from(const char* path);
// The path load_alias_file reads, or empty when there is none.
std::string find_alias_file();
void free_alias_list();
// The first entry of that name decides: it is returned when it is of the kind asked for.
AliasEntry* find_alias_entry(const char* word, int want_alias);
// Runs the entry's command line with the argument (null: none) as one more argument: the
// program's exit status, -1 when it could not be started. A non-null extra_environment
// ("NAME=value") is added to the program's environment.
int run_external_command(const AliasEntry* entry, const char* argument, const char* extra_environment = nullptr);
// The path of the result file, empty when the private work directory cannot be made.
std::string result_file_path();
// The import of a result file (a binary exchange file; block_name null, or the new block that
// receives its entities): 0, or -1 after a failure that took back what was added. Installed by
// the program; without it a result file is reported as not imported.
using ResultImporter = int (*)(const char* path, const char* block_name);
ResultImporter set_result_importer(ResultImporter importer);
// The command loop's two uses: 1 when the word was an external command (run or cancelled),
// and the alias's target word (null when the word is no alias).
int run_alias_command(const char* word);
const char* substitute_alias(const char* word);

// Installs the two services into the command loop; the file is loaded on first use.
void install_alias_file();
void reset_alias_file_state();

}  // namespace tracery
