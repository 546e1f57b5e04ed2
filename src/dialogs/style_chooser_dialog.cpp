/*
 * Lets the user pick a text style from a list, shows its fonts, measures and flags with a sample
 * drawn in them, and maps the font's characters page by page in a second dialog. text_style_select
 * fills g_chooser from the style table, runs the dialog and hands the accepted name back; the tile
 * callbacks report to it through g_chooser. The style in view sits in the shared
 * g_text_style_record: load_choice fills it, and the details, the sample picture and the character
 * map read it, so a style must be loaded before it is shown. The pictures use the ordinary text
 * drawing, with a temporary line hook sending its strokes into the dialog image. STYLE wraps the
 * chooser and stores the chosen index with undo, or goes to the command-line prompts when the
 * dialog is not wanted or cannot be shown.
 */
#include "dialogs/style_chooser_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/text_output.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/create/text_style_command.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "dialogs/dialog_manager.h"
#include "drawing/table_kinds.h"
#include "foundation/code_page.h"
#include "foundation/frames.h"
#include "foundation/messages.h"
#include "foundation/base_services.h"
#include "foundation/text_utils.h"
#include "model/undo/undo_journal.h"
#include "drawing/header_globals.h"
#include "platform/dialog_tiles.h"
#include "platform/memory_services.h"
#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kMsgNormal = 4, kMsgBackwards = 5, kMsgUpsideDown = 6, kMsgVertical = 7, kMsgOtherDrawing = 8,
              kMsgNotAStyle = 9, kMsgBadName = 10, kMsgMapTitle = 11, kMsgCodeRange = 12;
// kStyleNotOffered and kStyleShapeFile name the same bit: the table walk that fills the list takes
// it as a flag to pass over, and load_style_fonts tests it to pick the kind of main font.
constexpr uint8_t kStyleVertical = 0x4, kStyleFromOtherDrawing = 0x10, kStyleNotOffered = 0x1, kStyleShapeFile = 0x1;
constexpr char kDependentSeparator = '|';
constexpr const char kInitialSample[] = "AaBbCc";
constexpr const char kNoFlag[] = "-";
// Pages count from 0 and hold 256 codes each, so the last one begins at 255 * 256 = 65280 and ends
// at code 65535.
constexpr int kLastPage = 255;
// "... is now the current text style."
constexpr int kTextStyleNowCurrent = 17;

// One line of the list. The position in the vector is the position in the "styles" tile, while
// index is the record's place in the style table; the two differ as soon as the walk passes over a
// record or takes them in another order.
struct StyleChoice {
  int16_t index;
  std::string name;
};

// State of one chooser run, reset each time the dialog opens. selected is a position in choices,
// -1 while nothing matches; image_height must be set before preview_stroke is hooked in, as the
// stroke callback has no other way to learn it.
struct ChooserState {
  std::vector<StyleChoice> choices;
  int selected = -1;
  int page = 0;
  bool more_pages = false;
  int image_height = 0;
  size_t codes_drawn = 0;
};
ChooserState g_chooser;
// Kept outside ChooserState so that a new run, which resets g_chooser, still begins with the
// sample typed in the previous one.
std::string g_sample = kInitialSample;

const char* message(int id) { return lookup_message(kStyleChooserMessageGroup, id); }

// The buffer has one byte beyond the limit for the terminator and starts out zeroed, so a tile
// that writes nothing gives an empty string. Cutting at strlen drops the unused tail, which would
// otherwise make comparisons with style names fail.
std::string tile_text(TileDialog* dialog, const char* key, size_t limit) {
  std::string buffer(limit + 1, '\0');
  dialog_get_text(dialog, key, buffer.data(), buffer.size());
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// Text strokes into the image being drawn, y upwards in the drawing, downwards in the image.
void preview_stroke(const Point3& from, const Point3& to) {
  // Flips y about the image height: in an image 100 high, a point at y = 25 lands on row 75.
  const int h = g_chooser.image_height;
  dialog_image_line(static_cast<int>(from.x), static_cast<int>(h - from.y), static_cast<int>(to.x),
                    static_cast<int>(h - to.y), 7);
}

std::string real_text(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

// Loads the style of the choice into the style buffer; false when it does not load.
bool load_choice(int position) {
  // Positions outside the list, -1 among them, are refused before the vector is indexed; the style
  // buffer then keeps the record it had.
  if (position < 0 || position >= static_cast<int>(g_chooser.choices.size())) return false;
  return get_text_style_record(g_chooser.choices[static_cast<size_t>(position)].index) != 0;
}

// The style's own fonts become current for its pictures: its main font (a shape file for a
// shape style), and its second font or none. Every text drawn later loads its own style's fonts.
void load_style_fonts(const CoreTextStyleRecord& s) {
  char name[kCoreFontNameSize + 1];
  copy_text_bounded(name, s.fontName, kCoreFontNameSize);
  if (name[0]) load_font_by_name(name, sizeof name, (s.flags & kStyleShapeFile) ? kWantShapeFile : kWantTextFont, 0);
  copy_text_bounded(name, s.bigFontName, kCoreFontNameSize);
  if (name[0]) load_font_by_name(name, sizeof name, kWantSecondFont, 0);
  else drop_second_font();
}

// Draws the sample for the style now in g_text_style_record. The start point is moved to suit the
// flags so that the text stays inside the picture: with h = 100 the text is 50 high and starts at
// y = 25, or at y = 75 when upside down, from where it hangs to 25. Backwards text starts at 90%
// of the width instead of 10% and runs left.
void draw_preview(TileDialog* dialog) {
  const CoreTextStyleRecord& s = g_text_style_record;
  load_style_fonts(s);
  int w = 0, h = 0;
  dialog_tile_size(dialog, "preview", &w, &h);
  dialog_image_begin(dialog, "preview");
  dialog_image_fill(0, 0, w, h, 0);
  draw_image_frame(0, 0, w, h, 7);
  const bool vertical = s.flags & kStyleVertical;
  const bool backwards = s.generationFlags & kTextBackwards, upside_down = s.generationFlags & kTextUpsideDown;
  const double height = h * 0.5;
  Point3 at{w * 0.1, h * 0.25, 0.0};
  if (vertical) at = Point3{w * 0.5, h * 0.9, 0.0};
  if (backwards) at.x = w - at.x;
  if (upside_down) at.y = h - at.y;
  // The guide line goes through the start point: the centre line for vertical text, the baseline
  // otherwise. It is drawn straight into the image, so y is flipped here by hand.
  if (vertical) dialog_image_line(w / 2, 0, w / 2, h - 1, 1);
  else dialog_image_line(0, static_cast<int>(h - at.y), w - 1, static_cast<int>(h - at.y), 1);
  g_chooser.image_height = h;
  // The previous hook is kept and put back after the drawing, otherwise later text would go on
  // sending its strokes to this image. The transform begun by begin_text_output is popped before
  // that, so neither outlives the preview.
  const TextLineHook kept = set_text_line_hook(preview_stroke);
  begin_text_output(0.0, height, &at, s.widthFactor, s.obliqueAngle, s.generationFlags);
  layout_text_string(TextLayoutRequest{g_sample.c_str(), 1, -1, 0});
  pop_draw_transform();
  set_text_line_hook(kept);
  dialog_image_end();
}

// Shows the details of the choice at the position (-1: the style buffer as it is).
void show_details(TileDialog* dialog, int position) {
  if (position >= 0) {
    if (!load_choice(position)) return;
    dialog_set_text(dialog, "name", g_chooser.choices[static_cast<size_t>(position)].name.c_str());
  }
  const CoreTextStyleRecord& s = g_text_style_record;
  std::string fonts = s.fontName;
  if (s.bigFontName[0]) fonts += std::string(", ") + s.bigFontName;
  dialog_set_text(dialog, "fonts", fonts.c_str());
  dialog_set_text(dialog, "height", real_text(s.fixedHeight).c_str());
  dialog_set_text(dialog, "width_factor", real_text(s.widthFactor).c_str());
  double oblique = s.obliqueAngle * 180.0 / M_PI;
  // Angles near a full turn are shown as negative slants: a stored angle of 350 degrees becomes
  // -10, while 15 stays 15.
  if (oblique > 85.0) oblique -= 360.0;
  dialog_set_text(dialog, "oblique", real_text(oblique).c_str());
  const bool vertical = s.flags & kStyleVertical;
  // The flags tile has four fixed places: normal, backwards, upside down, vertical. A place that
  // does not apply shows a dash, so a plain style gives the word for normal followed by three
  // dashes. Mask 0x6 covers the two generation flags tested below.
  std::string flags = (s.generationFlags & 0x6) == 0 && !vertical ? message(kMsgNormal) : kNoFlag;
  flags += std::string(" ") + ((s.generationFlags & kTextBackwards) ? message(kMsgBackwards) : kNoFlag);
  flags += std::string(" ") + ((s.generationFlags & kTextUpsideDown) ? message(kMsgUpsideDown) : kNoFlag);
  flags += std::string(" ") + (vertical ? message(kMsgVertical) : kNoFlag);
  dialog_set_text(dialog, "flags", flags.c_str());
  draw_preview(dialog);
}

// The position of the name (exactly as typed); -1 with the refusal shown. A style of another
// drawing is found only with accept_other.
int find_choice(TileDialog* dialog, const std::string& text, bool accept_other) {
  if (!check_name_characters(text.c_str(), 0)) {
    show_dialog_error(dialog, message(kMsgBadName));
    return -1;
  }
  for (int i = 0; i < static_cast<int>(g_chooser.choices.size()); ++i) {
    if (g_chooser.choices[static_cast<size_t>(i)].name != text) continue;
    if (!load_choice(i)) return -1;
    // Both the flag and the separator in the name are required for the refusal; a flagged style
    // whose name has no '|' is still accepted.
    if (!accept_other && (g_text_style_record.flags & kStyleFromOtherDrawing) &&
        std::strchr(g_text_style_record.name, kDependentSeparator)) {
      show_dialog_error(dialog, message(kMsgOtherDrawing));
      return -1;
    }
    return i;
  }
  show_dialog_error(dialog, message(kMsgNotAStyle));
  return -1;
}

// Handles a typed name. A name that is not found leaves the selection and the picture as they
// were; one that is found moves the list to it and redraws from the record find_choice has just
// loaded.
void on_name(TileActionPacket* packet) {
  if (packet->detail1 != 1) return;
  set_error_tile_text(packet->dialog, nullptr);
  const int at = find_choice(packet->dialog, packet->value ? packet->value : "", true);
  if (at < 0) return;
  g_chooser.selected = at;
  dialog_set_text(packet->dialog, "styles", std::to_string(at).c_str());
  show_details(packet->dialog, -1);
}

void on_list(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, nullptr);
  // An empty value is turned into -1 explicitly, since atoi would read it as 0 and select the
  // first style.
  const int at = packet->value && *packet->value ? std::atoi(packet->value) : -1;
  if (at < 0 || at >= static_cast<int>(g_chooser.choices.size())) return;
  // The name goes through the same checks as a typed one, so a style that fails them or does not
  // load leaves the previous selection in force.
  if (find_choice(packet->dialog, g_chooser.choices[static_cast<size_t>(at)].name, true) < 0) return;
  g_chooser.selected = at;
  show_details(packet->dialog, at);
}

// Takes over the sample, cut to kStyleSampleMax bytes, and redraws with the style already in the
// buffer. The text stays in g_sample even when the dialog is cancelled afterwards.
void on_sample(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, nullptr);
  g_sample = packet->value ? packet->value : "";
  if (g_sample.size() > kStyleSampleMax) g_sample.resize(kStyleSampleMax);
  show_details(packet->dialog, -1);
}

// The name tile decides, not the list selection, so a name typed just before accepting counts.
// Styles of another drawing can be looked at but are refused here. After a refusal the dialog
// stays open with the name selected for retyping; otherwise selected carries the result to
// text_style_select.
void on_accept(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  const int at = find_choice(dialog, tile_text(dialog, "name", 254), false);
  if (at < 0) {
    dialog_set_mode(dialog, "name", kTileFocus);
    dialog_set_mode(dialog, "name", kTileSelectText);
    return;
  }
  g_chooser.selected = at;
  end_dialog(dialog, kDialogAccepted);
}

// ---- The character map ---------------------------------------------------------------------

void show_character_page(TileDialog* dialog) {
  const CoreTextStyleRecord& s = g_text_style_record;
  load_style_fonts(s);
  int w = 0, h = 0;
  dialog_tile_size(dialog, "map", &w, &h);
  const int first = g_chooser.page * 256;
  const double wf = s.widthFactor != 0.0 ? s.widthFactor : 1.0;
  // The width is split into 34 columns, 32 for characters and one blank at each side. Measures are
  // divided by the width factor here because x is multiplied by it below; a factor of 0 is
  // replaced by 1 to keep the division defined.
  const double cell = (w / 34) / wf, row_height = h / 8;
  const double glyph_w = cell * 0.8, glyph_h = row_height * 0.7;
  const double margin_x = (cell - glyph_w) * 0.5, margin_y = (row_height - glyph_h) * 0.5;
  const double text_height = glyph_h / wf;
  const bool vertical = s.flags & kStyleVertical;
  const bool upside_down = s.generationFlags & kTextUpsideDown, backwards = s.generationFlags & kTextBackwards;
  dialog_image_begin(dialog, "map");
  dialog_image_fill(0, 0, w, h, 0);
  draw_image_frame(0, 0, w, h, 7);
  g_chooser.image_height = h;
  g_chooser.codes_drawn = 0;
  const TextLineHook kept = set_text_line_hook(preview_stroke);
  for (int r = 0; r < 8; ++r) {
    // Bottom of the glyph in row r, counted from the top: with h = 160 rows are 20 high and glyphs
    // 14, so row 0 sits at 160 - 3 - 14 = 143 and row 7 at 3.
    double y = (8 - r) * row_height - margin_y - glyph_h;
    // Upside-down text and vertical text each start from the top of the glyph, so y moves up by
    // its height; when both apply the two shifts cancel out.
    if (upside_down != vertical) y += glyph_h;
    if (!vertical)
      dialog_image_line(static_cast<int>(margin_x), static_cast<int>(h - y), static_cast<int>(w - margin_x),
                        static_cast<int>(h - y), 1);
    for (int k = 0; k < 32; ++k) {
      const int code = first + 32 * r + k;
      // Code 0 is not drawn, so the first page counts 255 codes and later ones 256.
      if (code == 0) continue;
      // For w = 680 and a factor of 0.5 the cell is 20 / 0.5 = 40 and margin_x 4, so column 0
      // starts at (40 + 4) * 0.5 = 22 pixels and the columns stay 20 pixels apart. Backwards text
      // starts at the right edge of its cell instead, here at 22 + 18 = 40.
      double x = ((k + 1) * cell + margin_x) * s.widthFactor;
      if (backwards) x += (margin_x + glyph_w) * s.widthFactor;
      const Point3 at{x, y, 0.0};
      begin_text_output(0.0, text_height, &at, s.widthFactor, s.obliqueAngle, s.generationFlags);
      draw_character(code, 0);
      pop_draw_transform();
      ++g_chooser.codes_drawn;
    }
  }
  set_text_line_hook(kept);
  dialog_image_end();
  const std::string low = std::to_string(first), high = std::to_string(first + 255);
  dialog_set_text(dialog, "codes", format_message_text(kStyleChooserMessageGroup, kMsgCodeRange, {low.c_str(), high.c_str()}).c_str());
}

// Moving forward always makes "previous" usable again; "next" is switched off on reaching
// kLastPage. The test at the top keeps the page in range should the button fire there anyway.
void on_next_page(TileActionPacket* packet) {
  if (g_chooser.page >= kLastPage) {
    dialog_set_mode(packet->dialog, "next", kTileDisable);
    return;
  }
  ++g_chooser.page;
  dialog_set_mode(packet->dialog, "previous", kTileEnable);
  if (g_chooser.page >= kLastPage) dialog_set_mode(packet->dialog, "next", kTileDisable);
  show_character_page(packet->dialog);
}

void on_previous_page(TileActionPacket* packet) {
  if (g_chooser.page <= 0) {
    dialog_set_mode(packet->dialog, "previous", kTileDisable);
    return;
  }
  --g_chooser.page;
  dialog_set_mode(packet->dialog, "next", kTileEnable);
  if (g_chooser.page <= 0) dialog_set_mode(packet->dialog, "previous", kTileDisable);
  show_character_page(packet->dialog);
}

// Runs the map on top of the chooser for the style in g_text_style_record. The first page is drawn
// before run_dialog, and "previous" starts disabled because the page is 0.
void on_character_map(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, nullptr);
  // Fonts of more than 256 codes are not loaded by styles yet: one page.
  g_chooser.more_pages = false;
  const TilePair pairs[] = {{"next", on_next_page}, {"previous", on_previous_page}, {nullptr, nullptr}};
  TileDialog* map = open_dialog(kCharacterMapDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
  if (!map) return;
  dialog_set_text(map, "title", format_message_text(kStyleChooserMessageGroup, kMsgMapTitle, {g_text_style_record.name}).c_str());
  g_chooser.page = 0;
  show_character_page(map);
  dialog_set_mode(map, "previous", kTileDisable);
  dialog_set_mode(map, "next", g_chooser.more_pages ? kTileEnable : kTileDisable);
  run_dialog(map);
}

}  // namespace

// The callbacks work on g_chooser, so it is reset once the dialog is open and filled before
// run_dialog. name is read to find the starting selection and written only on acceptance.
int text_style_select(char* name) {
  if (!name) {
    report_assertion("text style chooser without a name buffer", __FILE__, __LINE__);
    return 0;
  }
  const TilePair pairs[] = {{"styles", on_list}, {"name", on_name}, {"sample", on_sample},
                            {"character_map", on_character_map}, {kAcceptTile, on_accept}, {nullptr, nullptr}};
  TileDialog* dialog = open_dialog(kStyleChooserDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
  if (!dialog) return 0;
  g_chooser = ChooserState{};
  dialog_list_begin(dialog, "styles", 3, 0);
  const ObjectId* table = current_table_id(kTableKindTextStyle);
  if (table) {
    CoreTextStyleRecord record;
    for (int i = next_table_record_by_name(table, &record, 0, kStyleNotOffered | kCoreRecordErased, 1); i >= 0;
         i = next_table_record_by_name(table, &record, 0, kStyleNotOffered | kCoreRecordErased, 0)) {
      dialog_list_add(record.name);
      // The first name equal to the caller's, ignoring case, becomes the selection; the size
      // before the push is the position this record is about to take.
      if (g_chooser.selected < 0 && compare_nocase(record.name, name) == 0)
        g_chooser.selected = static_cast<int>(g_chooser.choices.size());
      g_chooser.choices.push_back({static_cast<int16_t>(i), record.name});
    }
  }
  dialog_list_end();
  TR_ASSERT(!g_chooser.choices.empty());
  TR_ASSERT(g_chooser.selected >= 0);
  if (g_chooser.selected < 0) g_chooser.selected = 0;
  dialog_set_text(dialog, "styles", std::to_string(g_chooser.selected).c_str());
  dialog_set_text(dialog, "sample", g_sample.c_str());
  set_error_tile_text(dialog, nullptr);
  // With an empty list there is nothing to load, so the details come from whatever the style
  // buffer holds.
  show_details(dialog, g_chooser.choices.empty() ? -1 : g_chooser.selected);
  dialog_set_mode(dialog, "name", kTileFocus);
  dialog_set_mode(dialog, "name", kTileSelectText);
  const int status = run_dialog(dialog);
  // The range test also covers an accepted dialog over an empty list. Loading the choice once more
  // leaves the style buffer on the style that was accepted.
  if (status == kDialogAccepted && g_chooser.selected >= 0 && g_chooser.selected < static_cast<int>(g_chooser.choices.size())) {
    const int at = g_chooser.selected;
    load_choice(at);
    copy_text_bounded(name, g_chooser.choices[static_cast<size_t>(at)].name.c_str(), kCoreNameSize - 1);
  }
  g_chooser.choices.clear();
  return status;
}

namespace {
int text_style_dialog_handler(int, const char*) { return text_style_dialog_command(); }
}  // namespace

int text_style_dialog_command() {
  const ObjectId* styles = current_table_id(kTableKindTextStyle);
  if (!styles || !file_dialog_wanted(0) || !dialogs_available() || g_dialogs_disabled) {
    text_style_command();
    return kCommandDone;
  }
  CoreRecordHead current;
  char name[kCoreNameSize] = {};
  // If the current style's name cannot be read, name stays empty and the chooser falls back to the
  // first entry of its list.
  if (get_table_record_name(styles, g_current_text_style, &current))
    copy_text_bounded(name, current.name, sizeof name - 1);
  if (text_style_select(name) != kDialogAccepted) return kCommandDone;
  CoreTextStyleRecord found;
  const int index = find_table_record(styles, name, &found);
  if (index < 0) return kCommandDone;
  // The old index is recorded for undo before it is overwritten. Choosing the style that is
  // already current records nothing, but the message is printed all the same.
  if (index != g_current_text_style) {
    record_undo(0, &g_current_text_style, sizeof g_current_text_style, 1);
    g_current_text_style = static_cast<int16_t>(index);
  }
  print_message("%s\n", format_message_text(kTextStyleMessageGroup, kTextStyleNowCurrent, {found.name}).c_str());
  return kCommandDone;
}

void install_text_style_dialog_command() { set_command_handler(kTextStyleCommandNumber, text_style_dialog_handler); }

int character_map_page() { return g_chooser.page; }
size_t character_map_codes_drawn() { return g_chooser.codes_drawn; }
const std::string& style_sample_text() { return g_sample; }

void reset_style_chooser_state() {
  g_chooser = ChooserState{};
  g_sample = kInitialSample;
}
TR_REGISTER_STATE_RESET(reset_style_chooser_state, kResetRankProgram)

}  // namespace tracery
