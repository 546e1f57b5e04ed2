/*
 * Edits picked texts and attribute definitions in a dialog, one after another, until the user
 * gives an empty answer or cancels. edit_text_dialog_command runs the pick loop and marks the undo
 * steps; edit_entity makes the picked entity current and redraws it when it changed;
 * edit_in_dialog fills the tiles and runs the dialog. During a run g_edit holds the justification
 * choice, the saved points and the modified flag, and the entity itself is written only on
 * acceptance: first the texts, style and switches in on_accept, then the justification after the
 * dialog has ended, since it may need the new text's length.
 */
#include "dialogs/text_edit_dialog.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/edit/trim_extend_command.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/new_entity.h"
#include "core/undo_command.h"
#include "dialogs/dialog_manager.h"
#include "display/entity_screen.h"
#include "drawing/table_kinds.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/undo/undo_journal.h"
#include "platform/dialog_tiles.h"
#include "platform/state_reset.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

constexpr int kMsgPick = 2, kMsgUndoKeyword = 4;
// These numbers belong to the dialog's message group, those on the line above to the command's, so
// 2 and 4 can stand in both without a clash.
constexpr int kMsgJustifyLabel = 1, kMsgPointLabel = 2, kMsgBothPointsLabel = 3, kMsgBadTag = 4;
constexpr int kKeywordUndo = 1;
// The undo group that brackets the command, and the end of one step in it.
constexpr uint16_t kUndoCommandGroup = 0x800, kUndoStepEnd = 0x4;
// Values of the horizontal justification beyond left (0), centre (1) and right (2). Aligned and
// fitted texts are placed by two points.
constexpr int16_t kJustifyAligned = 3, kJustifyMiddle = 4, kJustifyFit = 5;
// Choices count from 0: the 3 x 4 grid takes 0 to 11, and the two-point justifications follow it.
constexpr int kChoiceAligned = 12, kChoiceFit = 13;
// The longest text a value tile gives.
constexpr size_t kTextValueMax = 2049;
// Generation flags of the two switches.
constexpr uint16_t kBackwards = 0x2, kUpsideDown = 0x4;

// Tile keys.
constexpr const char kValueTile[] = "value";
constexpr const char kTagTile[] = "tag";
constexpr const char kPromptTile[] = "prompt";
constexpr const char kDefaultTile[] = "default";
constexpr const char kStyleTile[] = "style";
constexpr const char kBackwardsTile[] = "backwards";
constexpr const char kUpsideDownTile[] = "upside_down";
constexpr const char kJustifyLabelTile[] = "justify_label";
constexpr const char kPointLabelTile[] = "point_label";
constexpr const char kJustifyPrefix[] = "justify";

// The row of each vertical justification among the first twelve choices (columns left, centre,
// right; rows top, middle, baseline, bottom), and the pair of each choice.
constexpr int kRowOfVertical[4] = {2, 3, 1, 0};
// The inverse of justification_choice, listed column by column: choice 8 gives right and top (2,
// 3), which maps back to 8 + row 0. Middle (4) has no entry of its own, as it shares choice 5 with
// centre and middle.
constexpr int16_t kChoicePairs[kJustificationChoices][2] = {
    {0, 3}, {0, 2}, {0, 0}, {0, 1}, {1, 3}, {1, 2}, {1, 0}, {1, 1},
    {2, 3}, {2, 2}, {2, 0}, {2, 1}, {kJustifyAligned, 0}, {kJustifyFit, 0}};

const char* message(int group, int id) { return lookup_message(group, id); }

// What one dialog run works on: the current entity is the picked one while it runs.
struct TextEditState {
  int16_t type = 0;
  int choice = 2;
  Point3 saved[2]{};
  std::vector<std::string> styles;
  bool modified = false;
};
TextEditState g_edit;

// Tiles are numbered from 1 while choices count from 0: choice 12 has the key "justify13", and
// on_justify subtracts the 1 again.
std::string justify_key(int choice) { return kJustifyPrefix + std::to_string(choice + 1); }

std::string tile_text(TileDialog* dialog, const char* key, size_t limit) {
  std::string buffer(limit + 1, '\0');
  if (!dialog_get_text(dialog, key, buffer.data(), buffer.size())) return std::string();
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// An unreadable record still gets an empty entry. Positions in this list are used directly as
// style table indexes, so leaving one out would shift every style after it.
std::vector<std::string> style_names() {
  std::vector<std::string> names;
  ObjectId* table = current_table_id(kTableKindTextStyle);
  if (!table) return names;
  const int count = table_record_count(table);
  for (int i = 0; i < count; ++i) {
    CoreTextStyleRecord record;
    names.push_back(get_table_record(table, i, &record) ? record.name : "");
  }
  return names;
}

// Sets every justification tile, so exactly the chosen one is on, and switches the label between
// one point and both points.
void show_choice(TileDialog* dialog, int choice) {
  for (int i = 0; i < kJustificationChoices; ++i) dialog_set_text(dialog, justify_key(i).c_str(), i == choice ? "1" : "0");
  const bool both = choice == kChoiceAligned || choice == kChoiceFit;
  dialog_set_text(dialog, kJustifyLabelTile,
                  message(kTextEditDialogMessageGroup, both ? kMsgBothPointsLabel : kMsgJustifyLabel));
}

// A justification tile: its choice is the one taken, the others are turned off.
void on_justify(TileActionPacket* packet) {
  const char* key = tile_key(packet->tile);
  // Reads the number behind the prefix. A key without digits gives 0 - 1 = -1 and is ignored by
  // the range test.
  const int choice = std::atoi(key + std::strlen(kJustifyPrefix)) - 1;
  if (choice < 0 || choice >= kJustificationChoices) return;
  g_edit.choice = choice;
  show_choice(packet->dialog, choice);
}

// Stores the text when it differs from the entity's.
void take_text(char*& slot, const std::string& text) {
  // A missing text counts as empty, so an empty tile over a null slot is no change and does not
  // mark the entity as modified.
  if (text == (slot ? slot : "")) return;
  set_entity_text(slot, text.c_str());
  g_edit.modified = true;
}

void on_accept(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  EntityRecord& e = g_current_entity;
  if (g_edit.type == kCoreAttributeDefinition) {
    std::string tag = tile_text(dialog, kTagTile, kTextValueMax);
    // The tag is checked before anything is stored, so a refused one leaves the entity untouched
    // and the dialog open. An empty tag or one with a blank or tab is refused; a good one is put
    // into capitals before the comparison, so retyping it in small letters is no change.
    if (tag.empty() || tag.find_first_of(" \t") != std::string::npos) {
      show_dialog_error(dialog, message(kTextEditDialogMessageGroup, kMsgBadTag));
      dialog_set_mode(dialog, kTagTile, kTileFocus);
      return;
    }
    upcase_in_place(tag.data());
    take_text(e.tag, tag);
    take_text(e.prompt, tile_text(dialog, kPromptTile, kTextValueMax));
    take_text(e.text, tile_text(dialog, kDefaultTile, kTextValueMax));
  } else {
    take_text(e.text, tile_text(dialog, kValueTile, kTextValueMax));
  }
  // The style and the switches, read here while the tiles are there.
  const std::string style = tile_text(dialog, kStyleTile, 16);
  // The tile gives the list position, which is also the table index. Only the low byte of
  // text_style holds the index and the upper bits are kept: 0x0102 with style 5 becomes 0x0105.
  if (!style.empty()) {
    const int index = std::atoi(style.c_str());
    if (index >= 0 && index < static_cast<int>(g_edit.styles.size()) && index != (e.text_style & 0xff)) {
      e.text_style = static_cast<int16_t>((e.text_style & ~0xff) | index);
      g_edit.modified = true;
    }
  }
  const uint16_t generation = static_cast<uint16_t>((tile_text(dialog, kUpsideDownTile, 4) == "1" ? kUpsideDown : 0) |
                                                    (tile_text(dialog, kBackwardsTile, 4) == "1" ? kBackwards : 0));
  // Only the two switch bits are compared and replaced; other generation flags of the entity pass
  // through unchanged.
  if (generation != (e.text_generation & (kBackwards | kUpsideDown))) {
    e.text_generation = static_cast<uint16_t>((e.text_generation & ~(kBackwards | kUpsideDown)) | generation);
    g_edit.modified = true;
  }
  end_dialog(dialog, kDialogAccepted);
}

// The end of the baseline of a single-point text: where a right-justified text of the same
// start would have its alignment point.
Point3 baseline_end(EntityRecord& e) {
  const int16_t h = e.horizontal_justification, v = e.vertical_justification;
  const Point3 start = e.text_point, align = e.align_point;
  e.horizontal_justification = 2;
  e.vertical_justification = 0;
  e.align_point = start;
  compute_text_alignment(g_edit.type == kCoreAttributeDefinition ? e.tag : e.text);
  const Point3 shifted = e.text_point;
  e.horizontal_justification = h;
  e.vertical_justification = v;
  e.text_point = start;
  e.align_point = align;
  return Point3{2 * start.x - shifted.x, 2 * start.y - shifted.y, start.z};
}

// The new justification of the accepted dialog: the point kept goes to the point the new
// justification is placed by.
void apply_justification() {
  EntityRecord& e = g_current_entity;
  int16_t h = 0, v = 0;
  justification_of_choice(g_edit.choice, &h, &v);
  const int old_choice = justification_choice(e.horizontal_justification, e.vertical_justification);
  // An unchanged choice returns before anything is written, so an entity with the middle
  // justification (4) keeps it instead of being rewritten as centre and middle.
  if (g_edit.choice == old_choice) return;
  const bool old_both = old_choice == kChoiceAligned || old_choice == kChoiceFit;
  if (h == kJustifyAligned || h == kJustifyFit) {
    // Two points: those of an aligned or fitted text, else the baseline the text has now.
    if (!old_both) {
      // The present start and baseline end replace the saved points, since for a text with one
      // alignment point saved[0] may not be the start. on_accept has already stored the new text,
      // so the length is that of the accepted text.
      g_edit.saved[0] = e.text_point;
      g_edit.saved[1] = baseline_end(e);
    }
    e.text_point = g_edit.saved[0];
    e.align_point = g_edit.saved[1];
  } else if (h == 0 && v == 0) {
    // A left, baseline text is placed by text_point, the other one-point justifications by
    // align_point. Coming from an aligned or fitted text, saved[0] is its first point, so that one
    // is kept and the second dropped.
    e.text_point = g_edit.saved[0];
  } else {
    e.align_point = g_edit.saved[0];
  }
  e.horizontal_justification = h;
  e.vertical_justification = v;
  g_edit.modified = true;
}

// Edits the current entity, a text or an attribute definition, in its dialog: 1 when accepted.
int edit_in_dialog() {
  EntityRecord& e = g_current_entity;
  g_edit = TextEditState{};
  g_edit.type = e.type;
  g_edit.choice = justification_choice(e.horizontal_justification, e.vertical_justification);
  const bool both = g_edit.choice == kChoiceAligned || g_edit.choice == kChoiceFit;
  const bool plain = e.horizontal_justification == 0 && e.vertical_justification == 0;
  // The kept point is the one the text is placed by now: the start for two-point and for left,
  // baseline texts, the alignment point for the rest.
  g_edit.saved[0] = both || plain ? e.text_point : e.align_point;
  g_edit.saved[1] = e.align_point;
  g_edit.styles = style_names();

  // The keys are built completely before the pairs are, because the pairs hold pointers into these
  // strings and a growing vector could move them. Both vectors live until run_dialog returns.
  std::vector<std::string> keys;
  for (int i = 0; i < kJustificationChoices; ++i) keys.push_back(justify_key(i));
  std::vector<TilePair> pairs = {{kAcceptTile, on_accept}};
  for (const std::string& key : keys) pairs.push_back({key.c_str(), on_justify});
  pairs.push_back({nullptr, nullptr});
  const bool definition = e.type == kCoreAttributeDefinition;
  TileDialog* dialog =
      open_dialog(definition ? kDefinitionEditDialogName : kTextEditDialogName, pairs.data(), nullptr, kDialogPairTable);
  if (!dialog) return 0;
  if (definition) {
    dialog_set_text(dialog, kTagTile, e.tag ? e.tag : "");
    dialog_set_text(dialog, kPromptTile, e.prompt ? e.prompt : "");
    dialog_set_text(dialog, kDefaultTile, e.text ? e.text : "");
  } else {
    dialog_set_text(dialog, kValueTile, e.text ? e.text : "");
  }
  dialog_list_begin(dialog, kStyleTile, 3, 0);
  for (const std::string& name : g_edit.styles) dialog_list_add(name.c_str());
  dialog_list_end();
  dialog_set_text(dialog, kStyleTile, std::to_string(e.text_style & 0xff).c_str());
  dialog_set_text(dialog, kBackwardsTile, (e.text_generation & kBackwards) ? "1" : "0");
  dialog_set_text(dialog, kUpsideDownTile, (e.text_generation & kUpsideDown) ? "1" : "0");
  dialog_set_text(dialog, kPointLabelTile, message(kTextEditDialogMessageGroup, kMsgPointLabel));
  show_choice(dialog, g_edit.choice);
  const int status = run_dialog(dialog);
  if (status != kDialogAccepted) return 0;
  // Reached only on acceptance; a cancelled dialog has touched g_edit but not the entity. The
  // alignment is computed last, from the final text, style and justification, and for a definition
  // from its tag.
  apply_justification();
  if (g_edit.modified) compute_text_alignment(definition ? e.tag : e.text);
  return 1;
}

// Edits one picked entity; 1 when it changed.
int edit_entity(ObjectId id) {
  seek_current_entity(id);
  const int16_t type = g_current_entity.type;
  int changed = 0;
  if (type == kCoreText || type == kCoreAttributeDefinition) {
    if (edit_in_dialog() && g_edit.modified) {
      // The old picture is taken off the views before the changed entity is written back, and the
      // new one is drawn after that.
      erase_entity_from_views(g_current_entity_id, 1);
      update_current_entity();
      draw_current_entity_into_views();
      changed = 1;
    }
  }
  close_current_entity();
  g_edit = TextEditState{};
  return changed;
}

int text_edit_handler(int, const char*) { return edit_text_dialog_command(); }

}  // namespace

int justification_choice(int16_t horizontal, int16_t vertical) {
  // A vertical value outside 0 to 3 is taken as 0, the baseline, and an unknown horizontal value
  // falls to the left column. Right and middle (2, 2) gives 8 + 1 = 9.
  const int row = kRowOfVertical[vertical >= 0 && vertical <= 3 ? vertical : 0];
  switch (horizontal) {
    case 1: return 4 + row;
    case 2: return 8 + row;
    case kJustifyAligned: return kChoiceAligned;
    case kJustifyMiddle: return 4 + kRowOfVertical[2];
    case kJustifyFit: return kChoiceFit;
    default: return row;
  }
}

void justification_of_choice(int choice, int16_t* horizontal, int16_t* vertical) {
  // An unknown choice becomes 2, left on the baseline, so both outputs are set for any input.
  if (choice < 0 || choice >= kJustificationChoices) choice = 2;
  *horizontal = kChoicePairs[choice][0];
  *vertical = kChoicePairs[choice][1];
}

int edit_text_dialog_command() {
  record_undo_group(kUndoCommandGroup);
  bool changed = false;
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(message(kTextEditMessageGroup, kMsgPick), "", 1,
                                             message(kTextEditMessageGroup, kMsgUndoKeyword), 0, &entry);
    if (method == kMethodNone) {
      // An empty answer or a cancel ends the command. Other input that is not a method prompts
      // again, after undoing a step when it was the undo keyword; an undo that succeeds closes a
      // step of its own.
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) break;
      if (entry.keyword == kKeywordUndo && undo_last_step(0) == 0) record_undo_group(kUndoStepEnd);
      continue;
    }
    std::vector<PickedObject> found;
    // A method that is not a pick, or a pick that finds nothing, returns to the prompt. When
    // several objects are found, the first is edited.
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    const ObjectId picked = found.front().id;
    if (edit_entity(picked)) {
      record_undo_group(kUndoStepEnd);
      changed = true;
    }
    // Called after each pick, whether or not the entity changed.
    notify_if_hatch_linked(picked, 0);
  }
  // The listing is written once, after the loop, and only if an edit was made and a path is set.
  if (changed && g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

void install_text_edit_command() { set_command_handler(kTextEditCommandNumber, text_edit_handler); }

void reset_text_edit_dialog_state() { g_edit = TextEditState{}; }
TR_REGISTER_STATE_RESET(reset_text_edit_dialog_state, kResetRankProgram)

}  // namespace tracery
