/*
 * Runs the dialogue that creates or edits one text style, and the refit of drawn texts that may
 * follow it. The command looks up the typed name and hands edit_text_style a working copy, either
 * the existing record or a fresh one, together with the table index it will be stored under. The
 * prompts change that copy, so a cancelled prompt leaves the table record as it was. After the
 * last prompt the copy goes into the shared g_text_style_record, is written to the table and
 * becomes the current style. A changed existing style then sends the entity cursor through the
 * drawing and its blocks, so an entity the caller had open is no longer current afterwards.
 */
#include "commands/create/text_style_command.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "annotation/font_services.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/typed_input.h"
#include "display/regeneration.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/wildcard.h"
#include "model/undo/undo_journal.h"

namespace tracery {

namespace {

constexpr int kNamePromptId = 2, kExistingId = 3, kNewId = 4, kFontPromptId = 5, kFontTitleId = 6, kNoFontId = 7,
              kHeightId = 8, kWidthId = 9, kObliqueId = 10, kObliqueRangeId = 11, kBackwardsId = 12,
              kUpsideDownId = 13, kMainNotCurrentId = 14, kSecondNotCurrentId = 15, kVerticalId = 16,
              kNowCurrentId = 17, kListPatternId = 18, kListHeadingId = 19, kListNoneId = 20,
              kListCurrentId = 21, kListNameId = 22, kListSettingsId = 23, kWordNormalId = 24,
              kWordBackwardsId = 25, kWordUpsideDownId = 26, kWordVerticalId = 27, kNoFontPlaceholderId = 30;
constexpr uint8_t kStyleFlagShapeFile = 1, kStyleFlagVertical = 4;
// Bits of generationFlags, a different field from flags: the value 4 means upside-down here and
// vertical there.
constexpr uint8_t kGenerationBackwards = 2, kGenerationUpsideDown = 4;
constexpr int kFontKindVertical = 4;
constexpr double kFullTurn = 2.0 * 3.14159265358979323846;
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

const char* msg(int id) { return lookup_message(kTextStyleMessageGroup, id); }

const ObjectId* style_table() { return current_table_id(kTableKindTextStyle); }

// Six significant digits, for display: 1/3 is offered as 0.333333. An empty answer leaves the
// stored value unwritten, so this rounding does not creep into the style.
std::string format_number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The font names of a style compared as the style keeps them: letter case ignored, and a name
// without extension taken with the default extension when the stored one has it.
bool same_font_name(const char* stored, const char* given) {
  if (compare_nocase(stored, given) == 0) return true;
  // A dot anywhere in the given name counts as an extension. The match works one way: a given name
  // without extension matches a stored one with the default extension, not the reverse.
  if (std::strchr(given, '.') != nullptr) return false;
  char with_extension[kCoreFontNameSize + 8];
  std::snprintf(with_extension, sizeof with_extension, "%s.%s", given, kFontExtensions[0]);
  return compare_nocase(stored, with_extension) == 0;
}

// Loads the font named in the buffer as the kinds; 1 loaded (the buffer may take the name it
// was found under), 0 not.
int load_named_font(char* name, int kinds, int ask) {
  if (!name[0]) return 0;
  // The capacity passed is kCoreFontNameSize whatever the caller owns, so name must point to a
  // buffer of at least that size.
  return load_font_by_name(name, kCoreFontNameSize, kinds, ask) != 0 ? 1 : 0;
}

// 1 when the font current for the kinds supports vertical text; a missing font counts as one.
bool font_supports_vertical(const char* name) {
  // An empty slot must not veto vertical text: with one font set, that font alone decides. A name
  // without a font file entry is treated the same way.
  if (!name[0]) return true;
  FontFileEntry entry;
  if (find_font_file_entry(name, &entry) < 0) return true;
  return (entry.kind & kFontKindVertical) != 0;
}

// The copy being edited. changed is set for fonts and the vertical setting, not for height, width,
// obliquing or generation, and it decides whether existing texts are refitted.
struct StyleEdit {
  CoreTextStyleRecord style;
  bool changed = false;
};

// The font answer: "main", "main,second" or ",second". 1 taken, 0 to end the command.
int ask_fonts(StyleEdit& edit, bool existing) {
  CoreTextStyleRecord& s = edit.style;
  char offered[2 * kCoreFontNameSize + 2];
  // The offer has the form the answer is parsed in, so a style with a second font alone is offered
  // as ",second".
  if (!s.fontName[0] && !s.bigFontName[0]) copy_text_bounded(offered, kDefaultCoreFontName, sizeof offered - 1);
  else if (s.bigFontName[0]) std::snprintf(offered, sizeof offered, "%s,%s", s.fontName, s.bigFontName);
  else copy_text_bounded(offered, s.fontName, sizeof offered - 1);
  const int rc = ask_file_name(msg(kFontTitleId), offered, kFontExtensions[0], 0, msg(kFontPromptId));
  if (rc == kInputCancelled) return 0;
  if (rc == kInputEmpty || !g_input_buffer[0]) {
    // An empty answer keeps the fonts of an existing style. A new style, or one with both slots
    // empty, gets the default main font, since a style without a font is refused later by
    // reload_fonts.
    if (!existing || (!s.fontName[0] && !s.bigFontName[0])) {
      copy_text_bounded(s.fontName, kDefaultCoreFontName, kCoreFontNameSize - 1);
      edit.changed = true;
    }
    return 1;
  }
  char answer[kInputBufferSize];
  copy_text_bounded(answer, g_input_buffer, sizeof answer - 1);
  char main_font[kCoreFontNameSize] = {};
  char second_font[kCoreFontNameSize] = {};
  // Split at the first comma: "a,b" fills both slots, ",b" the second and "a," the main one.
  // Without a comma the kind of the file decides the slot.
  if (char* comma = std::strchr(answer, ',')) {
    *comma = '\0';
    copy_text_bounded(main_font, answer, sizeof main_font - 1);
    copy_text_bounded(second_font, comma + 1, sizeof second_font - 1);
  } else if (is_second_font_file(answer)) {
    copy_text_bounded(second_font, answer, sizeof second_font - 1);
  } else {
    copy_text_bounded(main_font, answer, sizeof main_font - 1);
  }
  normalise_font_name(main_font);
  normalise_font_name(second_font);
  struct Given {
    char* wanted;
    char* stored;
    int kinds;
  } given[2] = {{main_font, s.fontName, kWantTextFont | kWantNoAlternate},
                {second_font, s.bigFontName, kWantSecondFont | kWantNoAlternate}};
  for (Given& g : given) {
    // The answer replaces both slots. With "a" and "b" stored and "a" typed, the main font matches
    // and is skipped, keeping its stored spelling; the second has an empty wanted name that
    // differs from "b", so it is cleared without a load and the style counts as changed.
    if (same_font_name(g.stored, g.wanted)) continue;
    if (g.wanted[0] && !load_named_font(g.wanted, g.kinds, 1)) {
      if (input_cancelled()) return 0;
      // A font that fails to load empties its slot instead of keeping the old name; a cancel
      // during the load ends the command instead.
      g.wanted[0] = '\0';
    }
    copy_text_bounded(g.stored, g.wanted, kCoreFontNameSize - 1);
    edit.changed = true;
  }
  return 1;
}

// Loads both fonts again, clearing a name that cannot be loaded: 1 with a font left, 0 to end.
int reload_fonts(CoreTextStyleRecord& s) {
  // Fonts that ask_fonts found unchanged were not loaded there, so this is their first load. It
  // runs without asking and without kWantNoAlternate.
  if (s.fontName[0] && !load_named_font(s.fontName, kWantTextFont, 0)) {
    if (input_cancelled()) return 0;
    s.fontName[0] = '\0';
  }
  if (s.bigFontName[0] && !load_named_font(s.bigFontName, kWantSecondFont, 0)) {
    if (input_cancelled()) return 0;
    s.bigFontName[0] = '\0';
  }
  if (!s.fontName[0] && !s.bigFontName[0]) {
    print_message("%s\n", msg(kNoFontId));
    return 0;
  }
  return 1;
}

// Asks a non-negative distance, a positive real or an angle with the value offered; 1 taken
// (kept on an empty answer), 0 cancelled.
int ask_height(double* height) {
  prompt_with_default(msg(kHeightId), format_number(*height).c_str());
  InputRequest r{};
  // Zero is accepted here, unlike for the width factor, where it would flatten the text to
  // nothing.
  r.flags = kInputEmptyAllowed | kInputNoNegative;
  double value = *height;
  const int rc = get_distance_value(&r, &value);
  if (rc == kInputEmpty) return 1;
  if (rc != kInputValue) return 0;
  *height = value;
  return 1;
}

int ask_width(double* width) {
  prompt_with_default(msg(kWidthId), format_number(*width).c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoNegative | kInputNoZero;
  double value = *width;
  const int rc = get_real(&r, &value);
  if (rc == kInputEmpty) return 1;
  if (rc != kInputValue) return 0;
  *width = value;
  return 1;
}

// The angle is typed measured from 0 in the angle direction; one just under a full turn is a
// small negative obliquing angle and stored so.
int ask_obliquing(double* angle) {
  double shown = *angle;
  // A stored 350 degrees is offered as -10.
  if (shown > kObliquingLimit) shown -= kFullTurn;
  for (;;) {
    prompt_with_default(msg(kObliqueId), format_number(shown * kDegrees).c_str());
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    double value = 0.0;
    const int rc = get_angle_measured(&r, &value);
    if (rc == kInputEmpty) return 1;
    if (rc != kInputValue) return 0;
    const double a = std::fabs(value);
    // Typed 86, -90 and 200 degrees are refused and asked again; 350 passes and is stored as -10,
    // and -10 is stored as it stands.
    if (a > kObliquingLimit && a < kFullTurn - kObliquingLimit) {
      report_input_error(msg(kObliqueRangeId));
      continue;
    }
    *angle = value > kObliquingLimit ? value - kFullTurn : value;
    return 1;
  }
}

// Asks the rest of the style and stores it, made current. 0, or kInputCancelled.
int edit_text_style(int index, bool existing, StyleEdit& edit) {
  CoreTextStyleRecord& s = edit.style;
  print_message("%s\n", msg(existing ? kExistingId : kNewId));
  if (!ask_fonts(edit, existing)) return kInputCancelled;
  if (!reload_fonts(s)) return kInputCancelled;
  if (!ask_height(&s.fixedHeight)) return kInputCancelled;
  if (!ask_width(&s.widthFactor)) return kInputCancelled;
  if (!ask_obliquing(&s.obliqueAngle)) return kInputCancelled;
  for (const auto& [id, bit] : {std::pair{kBackwardsId, kGenerationBackwards}, std::pair{kUpsideDownId, kGenerationUpsideDown}}) {
    const int yes = ask_yes_no(msg(id), (s.generationFlags & bit) ? 1 : 0);
    // A cancel is tested before the bit is written, because the yes/no result alone does not show
    // it. With both bits set (6), a no to backwards leaves 4.
    if (input_cancelled()) return kInputCancelled;
    s.generationFlags = static_cast<uint8_t>(yes ? (s.generationFlags | bit) : (s.generationFlags & ~bit));
  }
  // A font chosen above that cannot be made current now leaves the style as it was.
  if (s.bigFontName[0] && !load_named_font(s.bigFontName, kWantSecondFont, 0)) {
    print_message(msg(kSecondNotCurrentId), s.bigFontName);
    print_message("\n");
    return kInputCancelled;
  }
  if (s.fontName[0] && !load_named_font(s.fontName, kWantTextFont, 0)) {
    print_message(msg(kMainNotCurrentId), s.fontName);
    print_message("\n");
    return kInputCancelled;
  }
  const bool was_vertical = (s.flags & kStyleFlagVertical) != 0;
  bool vertical = false;
  // When either font lacks vertical support the question is skipped and vertical stays false, so a
  // style that was vertical loses the flag and counts as changed.
  if (font_supports_vertical(s.fontName) && font_supports_vertical(s.bigFontName)) {
    vertical = ask_yes_no(msg(kVerticalId), was_vertical ? 1 : 0) != 0;
    if (input_cancelled()) return kInputCancelled;
  }
  if (vertical != was_vertical) edit.changed = true;
  s.flags = static_cast<uint8_t>(vertical ? (s.flags | kStyleFlagVertical) : (s.flags & ~kStyleFlagVertical));

  // The undo image has to be taken while the old index is still in place. The index itself moves
  // after the record is stored, so a failed write does not switch the current style.
  record_undo(0, &g_current_text_style, sizeof g_current_text_style, 1);
  g_text_style_record = s;
  if (put_text_style_record(index) != StatusOk) return kInputCancelled;
  g_current_text_style = static_cast<int16_t>(index);
  // The current text height follows the style's last height; a style whose last height is zero
  // leaves it alone.
  if (s.lastHeight > 0.0) {
    record_undo(0, &g_text_height, sizeof g_text_height, 1);
    g_text_height = s.lastHeight;
  }
  print_message(msg(kNowCurrentId), s.name);
  print_message("\n");
  // A new style has no texts to refit, so the walk through the drawing is kept for existing ones.
  if (existing && edit.changed) {
    refit_style_texts(index);
    regenerate_all_views();
  }
  return 0;
}

void print_text_style(const CoreTextStyleRecord& s) {
  print_message(msg(kListNameId), s.name, s.fontName[0] ? s.fontName : msg(kNoFontPlaceholderId),
                s.bigFontName[0] ? "," : "", s.bigFontName);
  print_message("\n");
  std::string words;
  if (s.flags & kStyleFlagVertical) words += msg(kWordVerticalId);
  // The words are joined with single spaces in the order vertical, upside-down, backwards; with
  // none of them set the normal word is printed.
  for (const auto& [bit, id] : {std::pair{kGenerationUpsideDown, kWordUpsideDownId}, std::pair{kGenerationBackwards, kWordBackwardsId}})
    if (s.generationFlags & bit) words += (words.empty() ? "" : " ") + std::string(msg(id));
  if (words.empty()) words = msg(kWordNormalId);
  double oblique = s.obliqueAngle > kObliquingLimit ? s.obliqueAngle - kFullTurn : s.obliqueAngle;
  print_message(msg(kListSettingsId), format_number(s.fixedHeight).c_str(), format_number(s.widthFactor).c_str(),
                format_number(oblique * kDegrees).c_str(), words.c_str());
  print_message("\n");
}

}  // namespace

void list_text_style_settings() {
  prompt_with_default(msg(kListPatternId), "*");
  const int rc = read_answer_result(kAnswerText);
  if (rc == kInputCancelled) return;
  char pattern[kInputBufferSize] = "*";
  if (rc != kInputEmpty && g_input_buffer[0]) copy_text_bounded(pattern, g_input_buffer, sizeof pattern - 1);
  print_message("%s\n", msg(kListHeadingId));
  CoreTextStyleRecord record;
  int shown = 0;
  // restart is 1 for the first call, which begins the walk, and 0 afterwards to carry on from the
  // last record.
  for (int restart = 1; next_table_record_by_name(style_table(), &record, 0, kCoreRecordErased, restart) >= 0;
       restart = 0) {
    if (!match_wildcard_list(record.name, pattern)) continue;
    print_text_style(record);
    ++shown;
  }
  if (!shown) print_message("%s\n", msg(kListNoneId));
  CoreRecordHead current;
  // The current style is named whether or not it matched the pattern.
  print_message(msg(kListCurrentId), get_table_record_name(style_table(), g_current_text_style, &current) ? current.name : "");
  print_message("\n");
}

// The current entity refitted when it is a text of the style (-1: of any style).
void refit_current_text(int style) {
  const int16_t type = g_current_entity.type;
  if (type != kCoreText && type != kCoreAttributeDefinition && type != kCoreAttribute) return;
  // The style index is in the low byte of text_style, so the rest is masked off before comparing.
  if (style >= 0 && (g_current_entity.text_style & 0xff) != style) return;
  // The geometry is recomputed in the current entity first and then written back; the reverse
  // order would store the old geometry.
  update_current_text_geometry(0);
  update_current_entity();
}

// The texts of model and sheet space, then those of every block defined in the drawing (walked
// from its begin marker to its end marker); blocks that come from other drawings are theirs.
void refit_style_texts(int style) {
  rewind_entity_iterator();
  while (next_entity() == 0) refit_current_text(style);
  const ObjectId* blocks = current_table_id(kTableKindBlock);
  const int count = blocks ? table_record_count(blocks) : 0;
  for (int index = 0; index < count; ++index) {
    if (!get_block_record(index) || (g_block_record.flags & (kCoreRecordErased | 4))) continue;
    const ObjectId begin = g_block_record.begin[0];
    if (begin.isNull()) continue;
    seek_current_entity(begin);
    // The inner loop stops at an end marker, so it must start on a begin marker; from any other
    // entity it could run through texts outside this block.
    if (g_current_entity.type != kCoreBlockBegin) continue;
    while (next_entity() == 0 && g_current_entity.type != kCoreBlockEnd) refit_current_text(style);
  }
  close_current_entity();
}

void text_style_command() {
  CoreRecordHead current;
  const char* current_name = get_table_record_name(style_table(), g_current_text_style, &current) ? current.name : "";
  prompt_with_default(msg(kNamePromptId), current_name);
  const int rc = read_answer_result(kAnswerText);
  if (rc == kInputCancelled) return;
  char name[kInputBufferSize];
  // An empty answer takes the current style's name, so pressing Enter edits the current style.
  if (rc == kInputEmpty || !g_input_buffer[0]) copy_text_bounded(name, current_name, sizeof name - 1);
  else copy_text_bounded(name, g_input_buffer, sizeof name - 1);
  // Cutting at the terminator removes nothing, which leaves the trimming of blanks.
  cut_at_char_and_trim(name, '\0');
  if (std::strcmp(name, "?") == 0) {
    list_text_style_settings();
    return;
  }
  if (!name[0] || !check_name_characters(name, 0)) return;
  StyleEdit edit;
  CoreTextStyleRecord found;
  const int index = find_table_record(style_table(), name, &found);
  // A shape-file entry or an erased record of that name is not edited; it falls through to the new
  // style below. get_text_style_record comes last because it fills g_text_style_record, which the
  // next line copies.
  if (index >= 0 && !(found.flags & (kStyleFlagShapeFile | kCoreRecordErased)) && get_text_style_record(index)) {
    edit.style = g_text_style_record;
    edit_text_style(index, true, edit);
    return;
  }
  edit.style = CoreTextStyleRecord{};
  copy_text_bounded(edit.style.name, name, sizeof edit.style.name - 1);
  // Seeding the last height with the current one means that making the new style current leaves
  // the text height unchanged.
  edit.style.lastHeight = g_text_height;
  // The record count is the index just past the end: with records 0 to 2 the new style is stored
  // at 3.
  edit_text_style(table_record_count(style_table()), false, edit);
}

namespace {
int text_style_handler(int, const char*) {
  // A cancelled dialogue also ends as kCommandDone, since the command returns no result.
  text_style_command();
  return kCommandDone;
}
}  // namespace

void install_text_style_command() { set_command_handler(kTextStyleCommandNumber, text_style_handler); }

}  // namespace tracery
