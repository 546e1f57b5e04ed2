/*
 * Reads a text file of command aliases into a linked list and answers the command loop's questions
 * about typed words. An entry either replaces the word by another command name or starts an
 * external program, whose result file can be imported into the drawing. install_alias_file hooks
 * the lookups into the loop; the first lookup loads the file, and the reloader reads it afresh.
 * The list is global and owns its entries, so text handed out from it lasts only until the next
 * load or reset.
 */
#include "core/alias_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/message_text.h"
#include "core/session_commands.h"
#include "core/undo_command.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/config_store.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/file_streams.h"
#include "platform/memory_services.h"
#include "platform/spawn_command.h"
#include "platform/state_reset.h"
#include "platform/work_dir.h"

namespace tracery {

// Head of the list, newest entry first; the entries are freed by free_alias_list.
AliasEntry* g_alias_list = nullptr;

namespace {

// The ids below are message numbers within this group and have to agree with the message
// catalogue.
constexpr int kAliasGroup = 252;
constexpr int kTargetFollowedId = 1;
constexpr int kBadTargetId = 2;
constexpr int kNoNumberId = 3;
constexpr int kBadNumberId = 4;
constexpr int kBadFlagsId = 5;
constexpr int kFlagsNeedPromptId = 6;
constexpr int kTooManyFieldsId = 7;
constexpr int kLineErrorId = 8;
constexpr int kPromptFormatId = 9;
constexpr int kNotStartedId = 10;
constexpr int kNoResultId = 11;
constexpr int kBadBlockNameId = 12;
constexpr int kBlockExistsId = 13;
constexpr int kNotImportedId = 14;

// While this is null, a result file is not imported and the user is told so.
ResultImporter g_result_importer = nullptr;

// Loaded on first use, so that the start-up has set the directories by then.
int g_alias_loaded = 0;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Line ends count as blanks here, so a file with CR LF line ends reads like one with LF alone.
void trim_trailing_blanks(std::string* text) {
  while (!text->empty() && (is_blank(text->back()) || text->back() == '\r' || text->back() == '\n'))
    text->pop_back();
}

std::string skip_leading_blanks(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && is_blank(text[at])) ++at;
  return text.substr(at);
}

// A positive integer with nothing but blanks after it; 0 when the text is none.
long positive_number(const std::string& field) {
  std::string text = field;
  trim_trailing_blanks(&text);
  if (text.empty()) return 0;
  // strtol reports overflow only through errno, so it is cleared first. "12" gives 12, while
  // "12x", "0", "-3" and a number beyond the 32-bit range all give 0.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0 || value > INT32_MAX) return 0;
  return value;
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
void upcase(std::string* text) {
  for (char& c : *text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// The field number counts from 1. A second_id of 0 prints the general line without a reason below
// it.
void report_alias_line_error(const char* file_name, int line, int field, int second_id) {
  std::string text = format_message_text(kAliasGroup, kLineErrorId,
                                         {file_name, std::to_string(line).c_str(), std::to_string(field).c_str()});
  print_message("%s\n", text.c_str());
  if (second_id) print_message("  %s\n", lookup_message(kAliasGroup, second_id));
}

// One line (trailing line end included or not): a new entry at the head of the list, or a
// report. Comments and blank lines add nothing.
void parse_alias_line(const std::string& raw, const char* file_name, int line_number) {
  std::string line = raw;
  trim_trailing_blanks(&line);
  line = skip_leading_blanks(line);
  if (line.empty() || line[0] == ';') return;
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    size_t comma = line.find(',', at);
    // Each comma separates, as there is no quoting: neither a command nor a prompt can contain
    // one. "L, *LINE" gives the fields "L" and "*LINE".
    fields.push_back(skip_leading_blanks(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  std::string name = fields[0];
  trim_trailing_blanks(&name);
  // A line without any comma has a single field and is reported here as well.
  if (name.empty() || fields.size() < 2) return report_alias_line_error(file_name, line_number, 1, 0);
  upcase(&name);
  std::string second = fields[1];
  trim_trailing_blanks(&second);
  // Owned by the unique_ptr until the line has passed every check, so the error returns below free
  // it.
  auto entry = std::make_unique<AliasEntry>();
  entry->name = name;
  if (!second.empty() && second[0] == '*') {
    // The number of fields is what counts: "L,*LINE," is refused too, because its last comma opens
    // an empty third field.
    if (fields.size() > 2) return report_alias_line_error(file_name, line_number, 3, kTargetFollowedId);
    std::string target = second.substr(1);
    if (target.empty() || target.find(';') != std::string::npos || target.find(' ') != std::string::npos ||
        target.find('\t') != std::string::npos)
      return report_alias_line_error(file_name, line_number, 2, kBadTargetId);
    upcase(&target);
    entry->kind = kAliasKind;
    entry->target = target;
  } else {
    // The form is name, command, number, then optionally prompt and flags. "EDIT,vi -R,1,File:"
    // gives kind 1, target "vi -R", prompt "File:" and flags 0.
    if (fields.size() < 3) return report_alias_line_error(file_name, line_number, 3, kNoNumberId);
    long number = positive_number(fields[2]);
    if (number <= 0) return report_alias_line_error(file_name, line_number, 3, kBadNumberId);
    if (fields.size() > 5) return report_alias_line_error(file_name, line_number, 5, kTooManyFieldsId);
    std::string prompt = fields.size() > 3 ? fields[3] : std::string();
    trim_trailing_blanks(&prompt);
    long flags = 0;
    if (fields.size() > 4) {
      flags = positive_number(fields[4]);
      // To have no flags the field must be left out altogether; an empty fifth field or a 0 is an
      // error.
      if (flags <= 0) return report_alias_line_error(file_name, line_number, 5, kBadFlagsId);
      // The answer to the prompt becomes the block's name, so this flag cannot work without a
      // prompt.
      if ((flags & kAliasImportAsTableEntry) && prompt.empty())
        return report_alias_line_error(file_name, line_number, 5, kFlagsNeedPromptId);
    }
    if (second.empty()) return report_alias_line_error(file_name, line_number, 2, kBadTargetId);
    entry->kind = static_cast<int32_t>(number);
    entry->target = second;
    entry->prompt = prompt;
    entry->flags = static_cast<uint32_t>(flags);
  }
  // Put at the head, so a later line with the same name is found before an earlier one. The list
  // takes over ownership here.
  entry->next = g_alias_list;
  g_alias_list = entry.release();
}

bool regular_file(const std::string& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to a regular file is accepted; a directory is not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ensure_loaded() {
  if (g_alias_loaded) return;
  // Set before loading, so that a file that can't be found is not searched for again at each word
  // typed.
  g_alias_loaded = 1;
  load_alias_file();
}

int alias_runner(const char* word) {
  ensure_loaded();
  return run_alias_command(word);
}

int alias_reloader() {
  // Tells the caller whether a file was found. The load runs either way, since without a file it
  // empties the list.
  int found = !find_alias_file().empty();
  load_alias_file();
  return found;
}

const char* alias_substituter(const char* word) {
  ensure_loaded();
  return substitute_alias(word);
}

}  // namespace

std::string find_alias_file() {
  std::vector<std::string> directories;
  // The configuration directory is the one that holds the configuration file.
  std::string config = configuration_file_path();
  size_t slash = config.rfind('/');
  // A configuration file directly under the root, or a path without a slash, adds no directory.
  if (slash != std::string::npos && slash > 0) directories.push_back(config.substr(0, slash));
  // The shipped support files lie beside the message catalogue.
  if (const char* catalogue = default_message_catalogue_path()) {
    std::string support(catalogue);
    size_t at = support.rfind("/messages/");
    // A catalogue at /opt/t/messages/x leads to /opt/t/support.
    if (at != std::string::npos) directories.push_back(support.substr(0, at) + "/support");
  }
  for (const std::string& directory : directories) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kAliasFileName;
    // The first directory that has the file wins; the two files are not merged.
    if (regular_file(path)) return path;
  }
  return std::string();
}

void free_alias_list() {
  while (g_alias_list) {
    // The link is read before its entry is deleted. The loop ends with the head null, so a second
    // call does nothing.
    AliasEntry* next = g_alias_list->next;
    delete g_alias_list;
    g_alias_list = next;
  }
}

int load_alias_file_from(const char* path) {
  // The old entries go before the file is opened, so a failed open (-1) leaves an empty list and
  // not the former one.
  free_alias_list();
  Stream* stream = stream_open(path, "rb");
  if (!stream) return -1;
  char buffer[kAliasLineSize];
  int line_number = 0;
  bool at_line_start = true;
  while (stream_read_line(buffer, sizeof buffer, stream)) {
    // A piece that does not end the line still counts as a line of its own; the line number
    // counts the file's lines.
    if (at_line_start) ++line_number;
    size_t length = std::strlen(buffer);
    // False after a piece that filled the buffer without reaching the line end, so the next piece
    // keeps the same line number.
    at_line_start = length > 0 && buffer[length - 1] == '\n';
    parse_alias_line(std::string(buffer, length), path, line_number);
  }
  return stream_close(stream);
}

int load_alias_file() {
  g_alias_loaded = 1;
  std::string path = find_alias_file();
  if (path.empty()) {
    free_alias_list();
    return 0;
  }
  return load_alias_file_from(path.c_str());
}

AliasEntry* find_alias_entry(const char* word, int want_alias) {
  if (!word) return nullptr;
  for (AliasEntry* entry = g_alias_list; entry; entry = entry->next) {
    // The comparison is exact and the names are stored in upper case, so the word must come in
    // upper case.
    if (entry->name != word) continue;
    bool is_alias = entry->kind == kAliasKind;
    // The first entry with the name decides. If it is of the other kind the search stops with
    // null, so the newest definition hides older ones of either kind.
    return is_alias == (want_alias != 0) ? entry : nullptr;
  }
  return nullptr;
}

int run_external_command(const AliasEntry* entry, const char* argument, const char* extra_environment) {
  // The command field split at blanks, the answer one argument as it stands: no shell ever
  // sees the line. The entry's number has no meaning to this platform.
  std::vector<std::string> words;
  // Quotes mean nothing here. Target "vi -R" with the answer "my file" gives the arguments "vi",
  // "-R" and "my file".
  const std::string& line = entry->target;
  for (size_t at = 0; at < line.size();) {
    while (at < line.size() && is_blank(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !is_blank(line[end])) ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  if (argument && *argument) words.push_back(argument);
  if (words.empty()) return -1;
  // Built only once words is complete, because the pointers refer to its strings and adding
  // another word could move them.
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return run_command_and_wait(argv.data(), extra_environment);
}

std::string result_file_path() {
  const char* directory = private_work_dir();
  // Without a work directory the path is empty, which run_alias_command takes as no import
  // possible.
  if (!directory || !*directory) return std::string();
  std::string path = directory;
  if (path.back() != '/') path += '/';
  return path + kResultFileName;
}

ResultImporter set_result_importer(ResultImporter importer) {
  // The former importer is returned so that a caller can put it back later.
  ResultImporter old = g_result_importer;
  g_result_importer = importer;
  return old;
}

// Returns 0 only when the word names no external command; 1 means the word was dealt with, even if
// the answer was cancelled or the program did not start.
int run_alias_command(const char* word) {
  AliasEntry* entry = find_alias_entry(word, 0);
  if (!entry) return 0;
  // Done before the prompt, so a cancelled command is recorded as well.
  copy_text_bounded(g_last_command, entry->name.c_str(), kCommandWordSize - 1);
  std::string answer;
  if (!entry->prompt.empty()) {
    // A leading '*' asks for a whole line (blanks kept) and is not shown.
    bool whole_line = entry->prompt[0] == '*';
    std::string shown = whole_line ? entry->prompt.substr(1) : entry->prompt;
    show_prompt_or_message(format_message_text(kAliasGroup, kPromptFormatId, {shown.c_str()}).c_str());
    int code = read_answer_result(whole_line ? kAnswerText : kAnswerWord);
    if (code == kInputCancelled) return 1;
    answer = g_input_buffer;
  }
  const bool imports = (entry->flags & (kAliasImportResult | kAliasImportAsTableEntry)) != 0;
  const bool as_block = (entry->flags & kAliasImportAsTableEntry) != 0;
  if (as_block) {
    // The answer names the new block that receives the result: checked before the program runs.
    upcase_text(g_input_buffer);
    // Read again from the buffer after the upper-casing. The buffer holds this command's answer
    // because parse_alias_line refuses this flag without a prompt.
    answer = g_input_buffer;
    if (!check_name_characters(answer.c_str(), 0)) {
      print_message("%s\n", format_message_text(kAliasGroup, kBadBlockNameId, {answer.c_str()}).c_str());
      return 1;
    }
    CoreBlockRecord existing;
    const ObjectId* table = current_table_id(kTableKindBlock);
    // A result of 0 or more means the name is taken; an existing block is never handed to the
    // importer as the target.
    if (table && find_table_record(table, answer.c_str(), &existing) >= 0) {
      print_message("%s\n", format_message_text(kAliasGroup, kBlockExistsId, {answer.c_str()}).c_str());
      return 1;
    }
  }
  const std::string result = imports ? result_file_path() : std::string();
  if (imports && result.empty()) {
    print_message("%s\n", lookup_message(kAliasGroup, kNotImportedId));
    return 1;
  }
  // A result left by an earlier run is never taken for this one's.
  if (imports) ::unlink(result.c_str());
  // Kept in a named string, since the call below gets only a pointer into it.
  const std::string variable = std::string(kResultFileVariable) + "=" + result;
  int status = run_external_command(entry, answer.empty() ? nullptr : answer.c_str(),
                                    imports ? variable.c_str() : nullptr);
  if (status < 0) print_message("%s\n", format_message_text(kAliasGroup, kNotStartedId, {entry->target.c_str()}).c_str());
  // Only a negative status ends the import; with any other value the result file is looked for.
  if (!imports || status < 0) return 1;
  // Only a plain file the program wrote at the fixed name is imported; it is removed afterwards.
  struct stat st{};
  // lstat examines the name itself, so a symbolic link there counts as no result, unlike in
  // regular_file.
  if (::lstat(result.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    print_message("%s\n", format_message_text(kAliasGroup, kNoResultId, {entry->name.c_str()}).c_str());
    ::unlink(result.c_str());
    return 1;
  }
  if (g_result_importer) {
    // The import is a step of its own that U takes back under the command's name.
    begin_command_undo(entry->name.c_str());
    // A null block name tells the importer that no new block was named.
    g_result_importer(result.c_str(), as_block ? answer.c_str() : nullptr);
    end_command_undo();
  } else print_message("%s\n", lookup_message(kAliasGroup, kNotImportedId));
  ::unlink(result.c_str());
  return 1;
}

const char* substitute_alias(const char* word) {
  AliasEntry* entry = find_alias_entry(word, 1);
  // The pointer belongs to the entry, so the caller must use or copy the text before the list is
  // loaded again.
  return entry ? entry->target.c_str() : nullptr;
}

// Only registers the three hooks; no file is read until a lookup or a reload comes through them.
void install_alias_file() {
  set_alias_command_runner(alias_runner);
  set_alias_substituter(alias_substituter);
  set_alias_file_reloader(alias_reloader);
}

void reset_alias_file_state() {
  free_alias_list();
  // Makes the next lookup load the file again. The result importer stays set.
  g_alias_loaded = 0;
}

TR_REGISTER_STATE_RESET(reset_alias_file_state, kResetRankProgram);

}  // namespace tracery
