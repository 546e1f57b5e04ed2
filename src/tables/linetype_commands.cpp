/*
 * Runs the two interactive linetype commands and the listing of linetypes already in the drawing.
 * linetype_command loops over a keyword question and hands control to one option at a time; an
 * option that works on a definition file opens it, walks it with find_next_linetype_definition and
 * parse_linetype_definition, then prints, stores or rewrites what it found. The steps talk through
 * globals: the open stream and its path, g_linetype_record with the last parsed definition, and
 * g_input_buffer with the last answer. An answer that is needed later must therefore be copied out
 * before the next question.
 */
#include "tables/linetype_commands.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/view_change.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/wildcard.h"
#include "model/undo/undo_journal.h"
#include "platform/shell.h"
#include "platform/state_reset.h"
#include "tables/drawing_references.h"
#include "tables/layer_command.h"
#include "tables/linetype_file.h"

namespace tracery {

int g_linetype_regen = 0;

namespace {

// These numbers index the message group that linetype_file.cpp also uses; the gap between 36 and
// 91 holds that file's messages, so a new number must be free in both.
enum : int {
  kScalePromptId = 1,
  kOptionPromptId = 2,
  kOptionKeywordsId = 3,
  kCurrentPromptId = 6,
  kCurrentKeywordsId = 7,
  kLinetypeKindId = 8,
  kCannotLoadId = 9,
  kListTitleId = 10,
  kListHeadingId = 11,
  kLoadPromptId = 12,
  kLoadTitleId = 13,
  kNoneMatchedId = 14,
  kReloadQuestionId = 15,
  kLoadedNameId = 16,
  kReloadedId = 17,
  kLoadedId = 18,
  kCreateNameId = 19,
  kCreateKindId = 20,
  kCreateFilePromptId = 21,
  kCreateTitleId = 22,
  kNewFileId = 23,
  kSearchingId = 24,
  kAlreadyDefinedId = 25,
  kDefinitionShownId = 26,
  kDefinitionInvalidId = 27,
  kReplaceQuestionId = 28,
  kReplacedSilentlyId = 29,
  kDescriptionPromptId = 30,
  kPatternPromptId = 31,
  kPatternMoreId = 32,
  kCommentOutFailedId = 33,
  kWriteFailedId = 34,
  kWrittenId = 35,
  kFilePromptId = 36,
  kComplexMarkId = 91,
};

// Messages of the loaded-linetype listing, in the layer command's group.
enum : int {
  kLoadedPromptId = 41,
  kLoadedHeadingLayerId = 42,
  kLoadedHeadingId = 43,
  kLoadedColumnsId = 44,
  kLoadedNotResolvedId = 45,
  kLoadedDependentId = 46,
  kLoadedNoneId = 47,
  kByBlockNameId = 50,
  kByLayerNameId = 51,
};

enum : int { kKeyListFile = 1, kKeyLoad, kKeySetCurrent, kKeyCreate };
enum : int { kKeyListLoaded = 1, kKeyByBlock, kKeyByLayer };

constexpr int kListPageLines = 18;
constexpr uint8_t kRecordDependent = 0x10;
constexpr uint8_t kRecordResolved = 0x20;
// In the loaded listing a dependent linetype's description is cut to 25 characters, which leaves
// room on the line for the dependent mark and the reference name.
constexpr int kDependentDescriptionMax = 25;

const char* text(int id) { return lookup_message(kLinetypeMessageGroup, id); }
std::string formatted(int id, std::initializer_list<const char*> args) {
  return format_message_text(kLinetypeMessageGroup, id, args);
}
const char* layer_text(int id) { return lookup_message(kLayerMessageGroup, id); }
const ObjectId* linetype_table() { return current_table_id(kTableKindLinetype); }

// Whether the options print their notes: when messages are shown and no dialog runs them.
bool notes_shown() { return g_linetype_dialog_mode == 0 && messages_shown() != 0; }

// Asks the definition file and opens it: 1 open (its name remembered), 0 not.
int ask_linetype_file(int title_id) {
  const int rc = ask_file_name(text(title_id), g_linetype_file_name, kLinetypeFileExtension, 0, text(kFilePromptId));
  if (rc == kInputCancelled) return 0;
  char name[kLinetypePathMax + 1];
  copy_text_bounded(name, rc == kInputEmpty || !g_input_buffer[0] ? g_linetype_file_name : g_input_buffer,
                    kLinetypePathMax);
  const int opened = open_linetype_file(kLinetypeOpenInteractive, name);
  g_input_pending = 0;
  g_linetype_line_number = 0;
  if (opened != 0) return 0;
  // A name is remembered only once its file has opened, so a mistyped one does not become the next
  // default.
  copy_text_bounded(g_linetype_file_name, name, kLinetypePathMax);
  return 1;
}

// Lists every definition of a file that parses, with its description.
void list_linetype_file() {
  if (!ask_linetype_file(kListTitleId)) return;
  show_clear_text_screen();
  print_message("\n%s\n", formatted(kListHeadingId, {g_linetype_path}).c_str());
  begin_paged_output(kListPageLines);
  int listed = 0;
  int restart = 1;
  // restart is 1 for the first call, which rewinds the stream, and 0 afterwards, so the search
  // goes on behind the lines the parser has consumed.
  while (find_next_linetype_definition(kMatchEveryName, 1, restart)) {
    restart = 0;
    if (!parse_linetype_definition()) continue;
    // A blank line goes before entries 1, 6, 11 and so on, where listed is 0, 5, 10.
    if (listed % 5 == 0) print_message("\n");
    print_message("%-31s %s\n", g_linetype_record.name, g_linetype_record.description);
    ++listed;
  }
  end_paged_output();
  close_linetype_file();
}

void load_option() {
  prompt_with_default(text(kLoadPromptId), "");
  read_answer_line(kAnswerWord);
  if (input_cancelled() || !g_input_buffer[0]) return;
  char names[kInputBufferSize];
  // The file question below puts its answer in the same input buffer, so the names have to be
  // copied out first.
  copy_text_bounded(names, g_input_buffer, sizeof names - 1);
  g_input_pending = 0;
  upcase_text(names);
  if (ask_linetype_file(kLoadTitleId)) {
    print_message("\n");
    load_matching_linetypes(names);
  }
  close_linetype_file();
}

// g_current_linetype holds a table index or one of the values kLinetypeByBlock and
// kLinetypeByLayer. It is turned into a name for the prompt, and the answer is turned back into a
// number: a name gives an index, a keyword a special value. The listing keyword and an empty or
// cancelled answer leave the setting alone.
void set_current_option() {
  char default_text[kCoreNameSize];
  if (g_current_linetype == kLinetypeByBlock) {
    copy_text_bounded(default_text, layer_text(kByBlockNameId), sizeof default_text - 1);
  } else if (g_current_linetype == kLinetypeByLayer) {
    copy_text_bounded(default_text, layer_text(kByLayerNameId), sizeof default_text - 1);
  } else {
    copy_text_bounded(default_text, get_linetype_record(g_current_linetype) ? g_linetype_record.name : "",
                      sizeof default_text - 1);
  }
  prompt_with_default(text(kCurrentPromptId), default_text);
  InputRequest request{};
  request.flags = kInputEmptyAllowed | kInputKeywords;
  request.keywords = text(kCurrentKeywordsId);
  int index = -1;
  const int rc = get_existing_table_name(&request, text(kLinetypeKindId), linetype_table(), &g_linetype_record, 0, &index);
  int16_t wanted = 0;
  if (rc == 0) {
    // A negative index with rc 0 is a name the drawing does not have yet. It is looked for in the
    // support file and added to the table, so it can become current without a separate load.
    if (index < 0) {
      char name[kInputBufferSize];
      copy_text_bounded(name, g_input_buffer, sizeof name - 1);
      upcase_text(name);
      index = load_linetype(name, g_support_base_name);
      if (index < 0) {
        report_input_error(formatted(kCannotLoadId, {name, g_support_base_name}).c_str(), 0);
        return;
      }
    }
    wanted = static_cast<int16_t>(index);
  } else if (rc == kKeyListLoaded) {
    list_loaded_linetypes(0);
    return;
  } else if (rc == kKeyByBlock) {
    wanted = kLinetypeByBlock;
  } else if (rc == kKeyByLayer) {
    wanted = kLinetypeByLayer;
  } else {
    return;
  }
  // The journal is given the address while the old value is still there, so this call must come
  // before the assignment.
  record_undo(0, &g_current_linetype, sizeof g_current_linetype, 1);
  g_current_linetype = wanted;
}

// The further lines of a typed pattern.
const char* next_typed_pattern_line(void*) {
  // Called by the pattern parser when a line ends after a comma. A null return on cancel makes the
  // parse fail; an empty line makes the parser ask again. The buffer is reused by the next answer,
  // which is why create_option keeps its first line in a string of its own.
  show_prompt(text(kPatternMoreId));
  read_answer_line(kAnswerText);
  if (input_cancelled()) return nullptr;
  g_input_pending = 0;
  return g_input_buffer;
}

// Opens the file a definition is written to; a file that does not exist yet is written new.
// 1 open for the writer (created set for a new file), 0 not.
int open_linetype_file_for_update(const char* name, int* created) {
  TR_ASSERT(g_linetype_stream == nullptr);
  *created = 0;
  if (open_linetype_file(kLinetypeOpenSilent, name) == 0) return 1;
  std::string path = name;
  // The extension is added only when the last path component has no dot: "a.b/lines" gets it,
  // "a.b/lines.x" does not.
  const char* slash = std::strrchr(name, '/');
  if (!std::strchr(slash ? slash : name, '.')) path += kLinetypeFileExtension;
  if (path.size() > static_cast<size_t>(kLinetypePathMax)) return 0;
  // For a new file the path is set without a stream. write_linetype_definition needs the path, and
  // the rewrite takes a null stream to mean that there is nothing to copy.
  copy_text_bounded(g_linetype_path, path.c_str(), kLinetypePathMax);
  g_linetype_file_code_page = g_drawing_code_page;
  *created = 1;
  return 1;
}

// Shows a definition found in the file.
void show_found_definition(int valid) {
  // The parser fills in the name before it reads the pattern, so the name can be printed even for
  // an invalid definition.
  print_message("%s\n", formatted(kAlreadyDefinedId, {g_linetype_record.name}).c_str());
  if (!valid) {
    print_message("%s\n", text(kDefinitionInvalidId));
    return;
  }
  const char alignment[2] = {static_cast<char>(g_linetype_record.alignment), '\0'};
  std::string line = formatted(kDefinitionShownId, {g_linetype_record.name, g_linetype_record.description, alignment});
  // Rebuilds the pattern as comma-separated numbers, 0.5 and -0.25 giving "0.5,-0.25". A length
  // that carries a text or a shape has non-zero flags and gets a mark behind it.
  for (int i = 0; i < g_linetype_record.dashCount; ++i) {
    char number[64];
    format_pattern_number(g_linetype_record.dashLengths[i], number, sizeof number);
    if (i) line += ',';
    line += number;
    if (g_linetype_record.elements[i].flags) line += text(kComplexMarkId);
  }
  print_message("%s\n", line.c_str());
}

// Collects a name, a file, a description and a pattern and writes them to the file; the drawing's
// linetype table is not changed. The loop serves one case: when the user declines to replace a
// definition found in the file, the questions start again at the name. The pattern is parsed and
// checked before anything is written, so bad input leaves the file as it was.
void create_option() {
  for (;;) {
    prompt_with_default(text(kCreateNameId), "");
    InputRequest request{};
    request.flags = kInputEmptyAllowed;
    CoreLinetypeRecord scratch;
    int index = -1;
    if (get_existing_table_name(&request, text(kCreateKindId), linetype_table(), &scratch, 0, &index) != 0) return;
    char name[kCoreNameSize];
    copy_text_bounded(name, g_input_buffer, sizeof name - 1);
    upcase_text(name);
    // The remembered file's full path is offered when it can be opened.
    std::string default_file = g_linetype_file_name;
    // The file is opened just to learn its full path, which must be copied before
    // close_linetype_file clears it.
    if (open_linetype_file(kLinetypeOpenSilent, g_linetype_file_name) == 0) default_file = g_linetype_path;
    close_linetype_file();
    const int asked = ask_file_name(text(kCreateTitleId), default_file.c_str(), kLinetypeFileExtension, 0,
                                    text(kCreateFilePromptId));
    if (asked == kInputCancelled) return;
    char file[kLinetypePathMax + 1];
    copy_text_bounded(file, asked == kInputEmpty || !g_input_buffer[0] ? default_file.c_str() : g_input_buffer,
                      kLinetypePathMax);
    g_input_pending = 0;
    int created = 0;
    if (!open_linetype_file_for_update(file, &created)) return;
    copy_text_bounded(g_linetype_file_name, file, kLinetypePathMax);
    int replacing = 0;
    if (created) {
      if (notes_shown()) print_message("%s\n", text(kNewFileId));
    } else {
      if (g_expert_level < 3) print_message("%s\n", text(kSearchingId));
      // An exact search from the top. On success g_linetype_header_position is the start of the
      // header line, and reading the pattern does not move it, so comment_out_linetype_definition
      // can still use it below.
      if (find_next_linetype_definition(name, 0, 1)) {
        const int valid = parse_linetype_definition();
        if (g_expert_level < 3) {
          show_found_definition(valid);
          const int yes = ask_yes_no(text(kReplaceQuestionId), 0);
          if (!yes) {
            // A plain no goes back to the name question, while a cancel leaves the option.
            const int cancelled = input_cancelled();
            close_linetype_file();
            if (cancelled) return;
            continue;
          }
        } else {
          print_message("%s\n", formatted(kReplacedSilentlyId, {name}).c_str());
        }
        replacing = 1;
      } else {
        g_linetype_header_position = -1;
      }
    }
    CoreLinetypeRecord record;
    copy_text_bounded(record.name, name, kCoreNameSize - 1);
    show_prompt(text(kDescriptionPromptId));
    read_answer_line(kAnswerText);
    if (input_cancelled()) {
      close_linetype_file();
      return;
    }
    copy_text_bounded(record.description, g_input_buffer, kLinetypeDescriptionMax);
    g_input_pending = 0;
    record.alignment = 'A';
    show_prompt(text(kPatternPromptId));
    read_answer_line(kAnswerText);
    if (input_cancelled()) {
      close_linetype_file();
      return;
    }
    g_input_pending = 0;
    std::string pattern = g_input_buffer;
    // The alignment letter may be typed before the lengths.
    if (pattern.size() >= 2 && std::toupper(static_cast<unsigned char>(pattern[0])) == 'A' && pattern[1] == ',')
      pattern.erase(0, 2);
    std::string error;
    // Complex elements are turned off here, so a '[' in a typed pattern fails as a missing number.
    int ok = parse_pattern_elements(pattern.c_str(), 0, next_typed_pattern_line, nullptr, &record, &error);
    if (ok) ok = check_pattern_elements(&record, &error);
    if (!ok) {
      if (!error.empty()) print_message("%s\n", error.c_str());
      close_linetype_file();
      return;
    }
    // This only notes which header line to disable. The file changes in write_linetype_definition,
    // which picks up the note, so the two calls must stay in this order.
    if (replacing && !comment_out_linetype_definition()) {
      print_message("%s\n", text(kCommentOutFailedId));
      close_linetype_file();
      return;
    }
    if (!write_linetype_definition(record)) {
      print_message("%s\n", text(kWriteFailedId));
    } else if (notes_shown()) {
      print_message("%s\n", text(kWrittenId));
    }
    close_linetype_file();
    return;
  }
}

}  // namespace

// Parses each match into g_linetype_record, then appends it to the table or stores it over the
// record of the same name. The caller opens the file and closes it afterwards. A failed store ends
// the load, without taking back the records stored before it.
void load_matching_linetypes(const char* names) {
  if (!g_linetype_stream || !names) return;
  const ObjectId* table = linetype_table();
  int matched = 0;
  int restart = 1;
  while (find_next_linetype_definition(names, 1, restart)) {
    restart = 0;
    // Counted before parsing, so a match with a bad definition does not also bring the message
    // that none matched.
    ++matched;
    // A bad definition ends a load from the command line, where its error was printed. The
    // dialog lists only the definitions that parse, so there it is passed over: picking every
    // listed entry loads every one of them.
    if (!parse_linetype_definition()) {
      if (g_linetype_dialog_mode) continue;
      break;
    }
    CoreLinetypeRecord existing;
    const int index = find_table_record(table, g_linetype_record.name, &existing);
    int reloaded = 0;
    if (index < 0) {
      if (put_linetype_record(table_record_count(table)) != StatusOk) break;
    } else {
      if (!g_linetype_dialog_mode && g_expert_level < 3) {
        const std::string question = formatted(kReloadQuestionId, {g_linetype_record.name});
        // The definition is kept across the question and put back, so that what gets stored does
        // not depend on what happens to the global record while the user answers.
        const CoreLinetypeRecord parsed = g_linetype_record;
        const int yes = ask_yes_no(question.c_str(), 1);
        if (!yes) {
          if (input_cancelled()) break;
          continue;
        }
        g_linetype_record = parsed;
      }
      // A layer drawn with it is drawn again at the end of the command.
      for (int layer = 0; get_layer_record(layer); ++layer) {
        if (g_layer_record.linetypeIndex == index) {
          g_linetype_regen = 1;
          record_undo_mark(0x40);
          break;
        }
      }
      // Layers refer to a linetype by index, so storing at the old index gives them the new
      // definition without touching them.
      if (put_linetype_record(index) != StatusOk) break;
      reloaded = 1;
    }
    if (notes_shown()) {
      print_message("%s %s\n", formatted(kLoadedNameId, {g_linetype_record.name}).c_str(),
                    text(reloaded ? kReloadedId : kLoadedId));
    }
  }
  g_linetype_header_position = -1;
  if (matched == 0 && !g_linetype_dialog_mode) print_message("%s\n", formatted(kNoneMatchedId, {g_linetype_path}).c_str());
}

// Walks the drawing's table, not a definition file, so it needs no open stream. The argument only
// picks the heading.
void list_loaded_linetypes(int from_layer_command) {
  show_prompt(layer_text(kLoadedPromptId));
  read_answer_line(kAnswerWord);
  if (input_cancelled()) return;
  char names[kInputBufferSize];
  copy_text_bounded(names, g_input_buffer[0] ? g_input_buffer : kMatchEveryName, sizeof names - 1);
  g_input_pending = 0;
  upcase_text(names);
  show_clear_text_screen();
  print_message("\n%s\n", layer_text(from_layer_command ? kLoadedHeadingLayerId : kLoadedHeadingId));
  print_message("%s\n", layer_text(kLoadedColumnsId));
  begin_paged_output(kListPageLines);
  int listed = 0;
  const ObjectId* table = linetype_table();
  if (table) {
    CoreLinetypeRecord record;
    for (int i = next_table_record_by_name(table, &record, 0, 0x80, 1); i >= 0;
         i = next_table_record_by_name(table, &record, 0, 0x80, 0)) {
      if (poll_cancel()) break;
      if (!match_wildcard_list(record.name, names)) continue;
      if (listed % 5 == 0) print_message("\n");
      ++listed;
      const bool dependent = (record.flags & kRecordDependent) != 0;
      std::string reference;
      if (dependent) {
        record.description[kDependentDescriptionMax] = '\0';
        // The reference it came from while that is loaded, else the text of an unresolved one.
        TR_ASSERT(record.referenceIndex >= 0 || !(record.flags & kRecordResolved));
        if ((record.flags & kRecordResolved) && record.referenceIndex >= 0)
          reference = drawing_reference_name(record.referenceIndex);
        if (reference.empty()) reference = layer_text(kLoadedNotResolvedId);
      }
      char line[700];
      // A linetype that is not dependent leaves the last two fields empty, and with them at least
      // two trailing blanks, which are stripped below.
      std::snprintf(line, sizeof line, "%-31s %s %s %s", record.name, record.description,
                    dependent ? layer_text(kLoadedDependentId) : "", reference.c_str());
      size_t n = std::strlen(line);
      while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
      print_message("%s\n", line);
    }
  }
  end_paged_output();
  if (listed == 0) print_message("%s\n", layer_text(kLoadedNoneId));
  print_message("\n");
}

// The prompt shows the scale with %g, at most six significant digits, while the comparison below
// uses the full value. The input flags refuse zero and negative answers, so a new scale is
// positive.
int linetype_scale_command() {
  char value[64];
  std::snprintf(value, sizeof value, "%g", g_global_linetype_scale);
  show_prompt(formatted(kScalePromptId, {value}).c_str());
  InputRequest request{};
  request.flags = kInputEmptyAllowed | kInputNoZero | kInputNoNegative;
  double scale = 0.0;
  // No value, or the value already set, ends the command without an undo entry or a regeneration.
  if (get_real(&request, &scale) != kInputValue || scale == g_global_linetype_scale) return kCommandDone;
  record_undo(0x20, &g_global_linetype_scale, sizeof g_global_linetype_scale, 1);
  g_global_linetype_scale = scale;
  request_regeneration();
  return kCommandDone;
}

int linetype_command() {
  g_linetype_regen = 0;
  g_linetype_error.clear();
  g_linetype_path[0] = '\0';
  for (;;) {
    show_prompt(text(kOptionPromptId));
    InputRequest request{};
    request.flags = kInputEmptyAllowed | kInputKeywords;
    request.keywords = text(kOptionKeywordsId);
    const int key = get_keyword(&request);
    if (key == kInputEmpty || key == kInputCancelled) break;
    if (!g_linetype_file_name[0]) copy_text_bounded(g_linetype_file_name, g_support_base_name, kLinetypePathMax);
    switch (key) {
      case kKeyListFile: list_linetype_file(); break;
      case kKeyLoad: load_option(); break;
      case kKeySetCurrent: set_current_option(); break;
      case kKeyCreate: create_option(); break;
      default: break;
    }
    // The next option starts with no file open, whichever way this one returned; a repeated close
    // has no further effect.
    close_linetype_file();
  }
  close_linetype_file();
  if (g_linetype_regen) request_regeneration();
  return kCommandDone;
}

namespace {
int linetype_handler(int number, const char*) {
  return number == kLinetypeScaleCommandNumber ? linetype_scale_command() : linetype_command();
}
}  // namespace

void install_linetype_commands() {
  set_command_handler(kLinetypeCommandNumber, linetype_handler);
  set_command_handler(kLinetypeScaleCommandNumber, linetype_handler);
}

void reset_linetype_commands_state() { g_linetype_regen = 0; }

TR_REGISTER_STATE_RESET(reset_linetype_commands_state, kResetRankProgram)

}  // namespace tracery
