/*
 * Lets the user choose a linetype and a scale in a dialog and makes them the drawing's current
 * ones. linetype_select opens the dialog, resets the shared state g_lt and builds the choices
 * before the first page is shown; from then on the tile callbacks change g_lt and mostly redraw
 * through show_page. The caller's values change only once on_accept has checked the name and scale
 * boxes and ended the dialog as accepted. The command passes in copies of the current values and
 * records undo for those that differ afterwards. Samples are drawn by walking the dash pattern
 * across each row's image, with text and shape strokes arriving through a temporary line hook.
 */
#include "dialogs/linetype_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/shape_files.h"
#include "annotation/text_output.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/settings/help_access.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "dialogs/dialog_manager.h"
#include "display/view_change.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/code_page.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/pattern_state.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/undo/undo_journal.h"
#include "platform/dialog_tiles.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kMsgOtherDrawing = 1, kMsgNotOffered = 2, kMsgBadName = 3, kMsgBadScale = 4, kMsgNotHere = 7,
              kMsgPenPattern = 8, kMsgPenOther = 9, kMsgPenNone = 10, kMsgPenOne = 11;
constexpr const char kPenTile[] = "pen_width";
constexpr const char kPenNoteTile[] = "pen_note";
// The pen widths a numbered linetype's scale is chosen from (entry 0 stands for the entry of 1).
constexpr double kPenWidths[kLinetypePenWidths] = {0.0, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0, 2.8, 4.0};
constexpr const char kRowImagePrefix[] = "ltimg_";  // six characters, then the row number
constexpr const char kRowTextPrefix[] = "ltname";
constexpr const char kNameTile[] = "name";
constexpr const char kScaleTile[] = "scale";
constexpr const char kSliderTile[] = "slider";
constexpr const char kHelpTopic[] = "linetype_dialog";
constexpr const char kEmptyRowText[] = "";
constexpr char kDependentSeparator = '|';
constexpr uint8_t kFromOtherDrawing = 0x10;
constexpr int kDefaultRows = 5;
// A sample's shapes and texts: a unit is the image's width; after an element longer than this
// (in units) they are drawn at 2 pixels a unit.
constexpr double kSampleElementFactor = 1.0;
constexpr double kSampleLongElement = 1.0;
constexpr double kSampleLongElementScale = 2.0;
constexpr int kStyleVerticalFlag = 4;

// One row of the list: a linetype table index, or the by-layer or by-block value. The name is kept
// as stored, because the name box and find_choice compare against it; the row label may show a
// different display name.
struct Choice {
  int16_t linetype;
  std::string name;
};

// Valid between linetype_select's two resets. first is the index in choices of the top row, while
// rows are numbered from 1, so row r shows choice first + r - 1. scale follows the pen-width list
// at once, but a typed scale reaches it only in on_accept.
struct LinetypeDialogState {
  TileDialog* dialog = nullptr;
  std::vector<Choice> choices;
  int16_t selected = 0;
  double scale = 1.0;
  int allow = 1;
  int rows = kDefaultRows;
  int first = 0;
  // The value show_page last gave the slider; on_slider measures a new value against it to tell a
  // single step or a page step from a drag.
  int last_slider = 0;
  int line_colour = 7, background = 0, empty_colour = 0;
};
LinetypeDialogState g_lt;
// Installed by set_linetype_load_dialog. While it is null the Load button is disabled and on_load
// does nothing.
int (*g_load_dialog)() = nullptr;

const char* message(int id) { return lookup_message(kLinetypeDialogMessageGroup, id); }

// The local by-layer and by-block words, and the untranslated ones.
void colour_words(std::string* by_layer, std::string* by_block, std::string* by_layer_other,
                  std::string* by_block_other) {
  // The message holds four words parted by white space: the two local ones, then the two
  // untranslated ones. A missing word comes out empty, so callers that compare against the words
  // must skip empty ones.
  std::istringstream words(lookup_message(180, 74));
  std::string a, b, c, d;
  words >> a >> b >> c >> d;
  // Only the third word loses a leading underscore; the other three are passed on as they stand.
  if (!c.empty() && c[0] == '_') c.erase(0, 1);
  *by_layer = a;
  *by_block = b;
  *by_layer_other = c;
  *by_block_other = d;
}

// Null or empty text gives the fallback, a known name its number whatever its case, and other text
// goes through atoi. A number outside -18 to 255 gives 7 and not the fallback: "300" gives 7, "-2"
// stays -2.
int parse_dialog_colour(const char* text, int fallback) {
  static const char* const kNames[13] = {"red", "yellow", "green", "cyan", "blue", "magenta", "white",
                                         "black", "grey", "dark_grey", "background", "frame", "clear"};
  static const int kValues[13] = {1, 2, 3, 4, 5, 6, 7, 0, 8, 250, -2, -15, -18};
  if (!text || !*text) return fallback;
  for (int i = 0; i < 13; ++i)
    if (compare_nocase(text, kNames[i]) == 0) return kValues[i];
  const int value = std::atoi(text);
  return value < -18 || value > 255 ? 7 : value;
}

// The by-layer and by-block values are tested before the sign, so they get their words whatever
// their numbers are. An index that cannot be read gives an empty name.
std::string choice_name(int16_t linetype) {
  std::string by_layer, by_block, other_layer, other_block;
  colour_words(&by_layer, &by_block, &other_layer, &other_block);
  if (linetype == kLinetypeByLayer) return by_layer;
  if (linetype == kLinetypeByBlock) return by_block;
  if (linetype < 0) return std::string();
  CoreLinetypeRecord record;
  const ObjectId* table = current_table_id(kTableKindLinetype);
  return table && get_table_record(table, linetype, &record) ? std::string(record.name) : std::string();
}

// The pattern number of a linetype by its record (0 for by layer, by block and none).
int pattern_number_of(int16_t linetype) {
  if (linetype < 0 || linetype == kLinetypeByLayer || linetype == kLinetypeByBlock) return 0;
  CoreLinetypeRecord record;
  const ObjectId* table = current_table_id(kTableKindLinetype);
  return table && get_table_record(table, linetype, &record) ? linetype_pattern_number(record.name) : 0;
}

// Four decimals, so 0.5 shows as 0.5000. on_accept reads this text back from the scale box, so
// what is shown there is what gets accepted.
std::string scale_text(double scale) {
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.4f", scale);
  return shown;
}

// The pen-width choice: for a numbered linetype the entry equal to the scale (a note when none
// is), enabled; for any other linetype disabled with a note.
void show_pen_width_choice(TileDialog* dialog) {
  if (pattern_number_of(g_lt.selected) > 0) {
    int at = -1;
    // The comparison is exact: a scale of 0.5 finds entry 3, while 0.6 finds none and leaves the
    // list blank with the note. Widths chosen from the list come from this same table, so they
    // match again.
    for (int i = 0; i < kLinetypePenWidths && at < 0; ++i)
      if (kPenWidths[i] == g_lt.scale) at = i;
    dialog_set_text(dialog, kPenTile, at >= 0 ? std::to_string(at).c_str() : "");
    dialog_set_text(dialog, kPenNoteTile, at >= 0 ? "" : message(kMsgPenOther));
    dialog_set_mode(dialog, kPenTile, kTileEnable);
  } else {
    dialog_set_text(dialog, kPenNoteTile, message(kMsgPenNone));
    dialog_set_mode(dialog, kPenTile, kTileDisable);
  }
}

// Rebuilds the list from nothing, so it can be called again after a load. The by-layer and
// by-block entries exist only when allow is set, and without a linetype table they are the whole
// list.
void build_choices() {
  g_lt.choices.clear();
  std::string by_layer, by_block, other_layer, other_block;
  colour_words(&by_layer, &by_block, &other_layer, &other_block);
  if (g_lt.allow) {
    g_lt.choices.push_back({kLinetypeByLayer, by_layer});
    g_lt.choices.push_back({kLinetypeByBlock, by_block});
  }
  const ObjectId* table = current_table_id(kTableKindLinetype);
  if (!table) return;
  CoreLinetypeRecord record;
  // The last argument is 1 on the first call to start the walk and 0 on later ones to continue it;
  // records with the erased flag are passed over.
  for (int i = next_table_record_by_name(table, &record, 0, kCoreRecordErased, 1); i >= 0;
       i = next_table_record_by_name(table, &record, 0, kCoreRecordErased, 0))
    g_lt.choices.push_back({static_cast<int16_t>(i), record.name});
}

int count() { return static_cast<int>(g_lt.choices.size()); }

// Gives -1 for a linetype that is not listed, such as by layer when allow is 0.
int position_of(int16_t linetype) {
  for (int i = 0; i < count(); ++i)
    if (g_lt.choices[static_cast<size_t>(i)].linetype == linetype) return i;
  return -1;
}

// The sample's strokes of shapes and texts: the drawing's y runs upwards, the image's down.
struct SampleStrokes {
  int height = 0;
  int colour = 7;
};
SampleStrokes g_strokes;

// Receives the strokes of text and shapes while draw_sample has it installed as the line hook. It
// depends on g_strokes holding the height of the image being drawn: with a height of 20, a y of 15
// lands on row 5.
void sample_stroke(const Point3& from, const Point3& to) {
  dialog_image_line(static_cast<int>(from.x), static_cast<int>(g_strokes.height - from.y), static_cast<int>(to.x),
                    static_cast<int>(g_strokes.height - to.y), g_strokes.colour);
}

// Draws the shape or text element e of the record at the image point (x, y), its sizes and
// offsets times s pixels. A style that cannot be read, a font or shape file that does not load
// and a shape the file does not hold draw nothing.
void draw_sample_element(const CoreLinetypeRecord& r, int e, double s, int x, int y) {
  const CoreDashElement& el = r.elements[e];
  const bool text = el.flags & kPatternElementText, shape = el.flags & kPatternElementShape;
  if (!text && !shape) return;
  CoreTextStyleRecord style;
  const ObjectId* styles = current_table_id(kTableKindTextStyle);
  if (!styles || el.styleIndex < 0 || !get_table_record(styles, el.styleIndex, &style)) return;
  const char* words = nullptr;
  if (shape) {
    if (!shape_file_of_record(style) || !font_has_glyph(el.shapeNumber)) return;
  } else {
    // For a text element shapeNumber is the offset of its words in textArea, so it must lie inside
    // the area, and an end mark must follow it there before the words are used as a string.
    if (el.shapeNumber < 0 || el.shapeNumber >= static_cast<int>(sizeof r.textArea) - 1) return;
    words = r.textArea + el.shapeNumber;
    if (!std::memchr(words, '\0', sizeof r.textArea - static_cast<size_t>(el.shapeNumber)) || !*words) return;
    char name[kCoreFontNameSize + 1];
    copy_text_bounded(name, style.fontName[0] ? style.fontName : kDefaultCoreFontName, kCoreFontNameSize);
    if (load_font_by_name(name, sizeof name, kWantTextFont, 0) == 0) return;
    copy_text_bounded(name, style.bigFontName, kCoreFontNameSize);
    // The style names no second font, so one left from an earlier element must not stay in use for
    // this text.
    if (name[0]) load_font_by_name(name, sizeof name, kWantSecondFont, 0);
    else drop_second_font();
  }
  // A text style with a fixed height multiplies the element's scale; shapes use the scale alone.
  // With scale 0.1 and s = 100, a shape gets 10 pixels, and a text of fixed height 0.5 gets 5.
  const double height = el.scale * (text && style.fixedHeight > 0.0 ? style.fixedHeight : 1.0) * s;
  // Written as a negated comparison so that a height that is not a number is refused along with
  // zero and negative ones.
  if (!(height > 0.0) || !std::isfinite(height)) return;
  // y is turned over here and again in sample_stroke, so it ends on the intended row while a
  // positive yOffset moves the element up. With height 20, y = 9 and an offset of 2 pixels, this
  // gives 13, which is drawn on row 7.
  const Point3 at{x + el.xOffset * s, g_strokes.height - y + el.yOffset * s, 0.0};
  // Drawn flat in the image whatever the current entity's plane and the transform in force.
  EntityRecord& entity = g_current_entity;
  // The plane and the text output settings are shared globals, so they are saved here and put back
  // at the end, also when the transform could not be pushed. The earlier returns come before
  // anything has been changed.
  const Vector3 extrusion = entity.extrusion;
  const double elevation = entity.elevation;
  entity.extrusion = Vector3{0.0, 0.0, 1.0};
  entity.elevation = 0.0;
  const int vertical = g_text_output.vertical, mode = g_text_output.output_mode;
  g_text_output.vertical = text && (style.flags & kStyleVerticalFlag) ? 1 : 0;
  g_text_output.output_mode = kTextDraw;
  // Zero means the transform was pushed. Only then is the text placement begun, and only then are
  // the two transforms popped, which keeps the stack balanced.
  if (push_and_set_draw_transform(g_identity_matrix) == 0) {
    if (text) {
      begin_text_output(el.rotation, height, &at, style.widthFactor, style.obliqueAngle, style.generationFlags);
      layout_text_string(TextLayoutRequest{words, 1, -1, 0});
    } else {
      begin_text_output(el.rotation, height, &at, 1.0, 0.0, 0);
      draw_character(el.shapeNumber, 1);
    }
    pop_draw_transform();  // the text placement
    pop_draw_transform();  // the flat transform pushed here
  }
  g_text_output.vertical = vertical;
  g_text_output.output_mode = mode;
  entity.extrusion = extrusion;
  entity.elevation = elevation;
}

// The pattern's sample: dashes along the middle of the image, gaps left open, each element's
// length taken as a part of the image's width; a dash that would pass the right edge stops there.
// The shapes and texts stand at the end of the element that carries them, their sizes in the
// same measure, or 2 pixels a unit once an element longer than the image has passed.
void draw_sample(TileDialog* dialog, int16_t linetype, const std::string& key, int line, int fill) {
  int w = 0, h = 0;
  dialog_tile_size(dialog, key.c_str(), &w, &h);
  dialog_image_begin(dialog, key.c_str());
  dialog_image_fill(0, 0, w, h, fill);
  // A negative linetype marks an empty row: the image is just filled with the given colour.
  if (linetype < 0) {
    dialog_image_end();
    return;
  }
  const int xmax = w - 1, ymid = h / 2;
  // By layer is shown with the current layer's linetype, or as a plain line when that layer cannot
  // be read.
  if (linetype == kLinetypeByLayer) linetype = get_layer_record(g_current_layer) ? g_layer_record.linetypeIndex : 0;
  CoreLinetypeRecord record;
  const ObjectId* table = current_table_id(kTableKindLinetype);
  // The order of the tests matters: dashCount may be read only after get_table_record has filled
  // the record. By block, index 0, an unreadable record and one without dashes give an unbroken
  // line.
  const bool pattern = linetype != 0 && linetype != kLinetypeByBlock && table &&
                       get_table_record(table, linetype, &record) && record.dashCount > 0;
  if (!pattern) {
    dialog_image_line(0, ymid, xmax, ymid, line);
    dialog_image_end();
    return;
  }
  // The count comes from the record, so it is held to the size of the element arrays.
  const int dashes = record.dashCount < kCoreMaxDashes ? record.dashCount : kCoreMaxDashes;
  record.textArea[sizeof record.textArea - 1] = '\0';
  // The scale of each element's shape or text.
  double element_scale[kCoreMaxDashes];
  double s = xmax * kSampleElementFactor;
  // Once an element longer than 1 is met, s stays at 2 for the rest of the pattern: with xmax =
  // 99, lengths 0.5, 2 and 0.3 get the scales 99, 2 and 2. They are worked out before the walk so
  // that each repeat of the pattern uses the same ones.
  for (int i = 0; i < dashes; ++i) {
    if (std::fabs(record.dashLengths[i]) > kSampleLongElement) s = kSampleLongElementScale;
    element_scale[i] = s;
  }
  g_strokes = SampleStrokes{h, line};
  // The former hook must be put back after the walk, or later text drawn elsewhere would go on
  // reaching sample_stroke.
  const TextLineHook kept = set_text_line_hook(sample_stroke);
  int x = 0, element = 0, repeats = 0;
  // Each element moves x on by at least one pixel, so the walk ends. With xmax = 99 and lengths
  // 0.5 and -0.25, a dash covers 0 to 49, the gap 50 to 74, and the next dash starts at 75 and is
  // cut at 99. The repeat limit stops very short patterns sooner.
  while (x < xmax && repeats < kLinetypeSampleRepeats) {
    // element moves on to the next one before the drawing, so the one being drawn is remembered
    // here.
    const int walked = element;
    const double length = record.dashLengths[element];
    if (++element >= dashes) {
      element = 0;
      ++repeats;
    }
    const double end = x + std::fabs(length) * xmax;
    // The end is limited while still a double, so a very long element cannot overflow the
    // conversion to int.
    const int x2 = static_cast<int>(end > xmax ? xmax : end);
    // A length of zero counts as a dash and draws a single point, from x to x.
    if (length >= 0.0) dialog_image_line(x, ymid, x2, ymid, line);
    const bool is_shape = record.elements[walked].flags & kPatternElementShape;
    draw_sample_element(record, walked, element_scale[walked], x2, is_shape ? ymid - 1 : ymid);
    x = x2 + 1;
  }
  set_text_line_hook(kept);
  dialog_image_end();
}

std::string row_key(const char* prefix, int row) { return prefix + std::to_string(row); }

// Redraws the rows from choice first and brings the slider and pen-width list into line with g_lt.
// first is held only between 0 and the last choice, so callers that want a full last page must
// limit it themselves. An empty list gives 0 and blank rows.
void show_page(TileDialog* dialog, int first) {
  const int n = count();
  if (first > n - 1) first = n - 1;
  if (first < 0) first = 0;
  g_lt.first = first;
  for (int row = 1; row <= g_lt.rows; ++row) {
    const int at = first + row - 1;
    const std::string image = row_key(kRowImagePrefix, row), label = row_key(kRowTextPrefix, row);
    if (at < n) {
      const Choice& c = g_lt.choices[static_cast<size_t>(at)];
      dialog_set_text(dialog, label.c_str(), linetype_display_name(c.name.c_str()).c_str());
      dialog_set_mode(dialog, image.c_str(), kTileEnable);
      const bool chosen = c.linetype == g_lt.selected;
      // The selected row is drawn with the line and background colours exchanged, which is what
      // marks it as chosen.
      draw_sample(dialog, c.linetype, image, chosen ? g_lt.background : g_lt.line_colour,
                  chosen ? g_lt.line_colour : g_lt.background);
      // A pen pattern takes its scale from the pen widths: the scale box gives way to them.
      if (chosen && pattern_number_of(c.linetype) >= 2) {
        show_dialog_error(dialog, message(kMsgPenPattern));
        dialog_set_mode(dialog, kScaleTile, kTileDisable);
      } else if (chosen && g_lt.allow) {
        dialog_set_mode(dialog, kScaleTile, kTileEnable);
      }
    } else {
      dialog_set_text(dialog, label.c_str(), kEmptyRowText);
      dialog_set_mode(dialog, image.c_str(), kTileDisable);
      draw_sample(dialog, -1, image, g_lt.line_colour, g_lt.empty_colour);
    }
  }
  if (g_lt.rows < n) {
    dialog_set_mode(dialog, kSliderTile, kTileEnable);
    // The last page gets the end value, since the proportion alone would fall short of it: with 20
    // choices and 5 rows, first = 15 is only three quarters of the range. first = 5 puts the
    // slider at a quarter.
    g_lt.last_slider = first + g_lt.rows >= n ? kLinetypeSliderEnd
                                              : static_cast<int>(static_cast<double>(first) / n * kLinetypeSliderRange);
    dialog_set_text(dialog, kSliderTile, std::to_string(g_lt.last_slider).c_str());
  } else {
    dialog_set_mode(dialog, kSliderTile, kTileDisable);
  }
  show_pen_width_choice(dialog);
}

// Needs both the record's flag and the separator in its name; a record with just one of them can
// be chosen.
bool from_other_drawing(int16_t linetype) {
  if (linetype < 0 || linetype == kLinetypeByLayer || linetype == kLinetypeByBlock) return false;
  CoreLinetypeRecord record;
  const ObjectId* table = current_table_id(kTableKindLinetype);
  return table && get_table_record(table, linetype, &record) && (record.flags & kFromOtherDrawing) &&
         std::strchr(record.name, kDependentSeparator);
}

// The position of the typed name, which becomes the selection; -1 with the refusal shown.
int find_choice(TileDialog* dialog, const std::string& text) {
  if (!check_name_characters(text.c_str(), 0)) {
    show_dialog_error(dialog, message(kMsgBadName));
    return -1;
  }
  if (!g_lt.allow) {
    std::string words[4];
    colour_words(&words[0], &words[1], &words[2], &words[3]);
    // The local and the untranslated words are both refused, whatever their case, with a message
    // of their own instead of the general one.
    for (const std::string& word : words)
      if (!word.empty() && compare_nocase(word.c_str(), text.c_str()) == 0) {
        show_dialog_error(dialog, format_message_text(kLinetypeDialogMessageGroup, kMsgNotHere, {words[0].c_str()}).c_str());
        return -1;
      }
  }
  for (int i = 0; i < count(); ++i) {
    const Choice& c = g_lt.choices[static_cast<size_t>(i)];
    if (c.name != text) continue;
    if (from_other_drawing(c.linetype)) {
      show_dialog_error(dialog, message(kMsgOtherDrawing));
      return -1;
    }
    g_lt.selected = c.linetype;
    return i;
  }
  show_dialog_error(dialog, message(kMsgNotOffered));
  return -1;
}

void on_row(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, nullptr);
  const char* key = tile_key(packet->tile);
  // The row number follows the prefix in the tile's key: "ltimg_3" is row 3, and with first = 5 it
  // means choice 7.
  const int row = std::atoi(key + std::strlen(kRowImagePrefix));
  const int at = g_lt.first + row - 1;
  if (row < 1 || row > g_lt.rows || at < 0 || at >= count()) return;
  const Choice& c = g_lt.choices[static_cast<size_t>(at)];
  if (from_other_drawing(c.linetype)) {
    show_dialog_error(packet->dialog, message(kMsgOtherDrawing));
    return;
  }
  // Set before show_page, which reads it to mark the row and to set the scale box and pen-width
  // list.
  g_lt.selected = c.linetype;
  dialog_set_text(packet->dialog, kNameTile, c.name.c_str());
  show_page(packet->dialog, g_lt.first);
}

void on_name(TileActionPacket* packet) {
  if (packet->detail1 != 1) return;
  set_error_tile_text(packet->dialog, nullptr);
  const int16_t before = g_lt.selected;
  const int at = find_choice(packet->dialog, packet->value ? packet->value : "");
  // After a refusal, or when the name is already the selected one, the page stays where it is.
  if (at < 0 || g_lt.selected == before) return;
  // Puts the named choice near the middle: with 5 rows, choice 10 gives first = 9. When the whole
  // list fits on one page there is no need to move.
  show_page(packet->dialog, g_lt.rows < count() ? at - g_lt.rows / 2 + 1 : g_lt.first);
}

void on_slider(TileActionPacket* packet) {
  if (packet->detail1 != 1) return;
  set_error_tile_text(packet->dialog, nullptr);
  const int v = packet->value ? std::atoi(packet->value) : 0;
  const int n = count(), last = g_lt.last_slider;
  int first;
  // The two ends are tested first, then steps of one row and of one page from the last slider
  // value, and what remains is a position in proportion. A slider one above its last value moves
  // first from 5 to 6; one dragged to half the range with 20 choices gives 10. show_page then
  // stores the new slider value for the next comparison.
  if (v == 0) first = 0;
  else if (v == kLinetypeSliderRange || v == kLinetypeSliderEnd) first = n - g_lt.rows;
  else if (v == last + 1) first = g_lt.first + 1;
  else if (v == last - 1) first = g_lt.first - 1;
  else if (v == last + g_lt.rows) first = g_lt.first + g_lt.rows;
  else if (v == last - g_lt.rows) first = g_lt.first - g_lt.rows;
  else first = static_cast<int>(static_cast<double>(v) / kLinetypeSliderRange * n);
  // Keeps the last page full; when there are fewer choices than rows the next line brings the
  // result back to 0.
  if (first > n - g_lt.rows) first = n - g_lt.rows;
  if (first < 0) first = 0;
  show_page(packet->dialog, first);
}

// Reads both boxes again instead of relying on earlier callbacks, so text typed just before
// accepting counts. On a refusal the dialog stays open with the focus on the box at fault.
void on_accept(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  char text[256] = "";
  dialog_get_text(dialog, kNameTile, text, sizeof text);
  if (find_choice(dialog, text) < 0) {
    dialog_set_mode(dialog, kNameTile, kTileFocus);
    dialog_set_mode(dialog, kNameTile, kTileSelectText);
    return;
  }
  char scale[64] = "";
  dialog_get_text(dialog, kScaleTile, scale, sizeof scale);
  char* end = nullptr;
  const double value = std::strtod(scale, &end);
  // The whole text must be one finite number above zero: "1.5" passes, while an empty box, "2x",
  // "0", "-1" and "inf" are refused.
  if (!end || end == scale || *end != '\0' || !(value > 0.0) || !std::isfinite(value)) {
    show_dialog_error(dialog, message(kMsgBadScale));
    dialog_set_mode(dialog, kScaleTile, kTileFocus);
    return;
  }
  g_lt.scale = value;
  end_dialog(dialog, kDialogAccepted);
}

void on_help(TileActionPacket*) { show_help_topic(kHelpTopic); }

// A pen width chosen: it becomes the scale (entry 0 the entry of 1).
void on_pen_width(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, nullptr);
  int at = packet->value && *packet->value ? std::atoi(packet->value) : 0;
  if (at < 0 || at >= kLinetypePenWidths) return;
  // Entry 0 is replaced by the position of width 1.0, which is entry 5, so the list then shows 5
  // and the scale box 1.0000.
  if (at == 0) {
    for (int i = 1; i < kLinetypePenWidths && at == 0; ++i)
      if (kPenWidths[i] == 1.0) at = i;
  }
  g_lt.scale = kPenWidths[at];
  dialog_set_text(packet->dialog, kPenTile, std::to_string(at).c_str());
  dialog_set_text(packet->dialog, kPenNoteTile, "");
  // The box must be written as well as g_lt.scale, because on_accept takes the scale from the box.
  dialog_set_text(packet->dialog, kScaleTile, scale_text(g_lt.scale).c_str());
}

// Load: linetypes picked from a definition file join the choices.
void on_load(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, nullptr);
  if (!g_load_dialog || !g_load_dialog()) return;
  // g_lt.choices is a copy of the table's names and indexes, so it must be rebuilt before newly
  // loaded linetypes can be listed. The selection is kept.
  build_choices();
  show_page(packet->dialog, g_lt.first);
}

int linetype_dialog_handler(int, const char*) { return linetype_dialog_command(); }

}  // namespace

// Returns 1 whenever the dialog could be opened, also after a cancel, and 0 only when it could
// not. linetype and scale must point to the starting values; they are overwritten only on
// acceptance. With allow 0, by layer and by block are not offered and the scale box is disabled.
int linetype_select(int16_t* linetype, double* scale, int allow) {
  const TilePair base[] = {{kNameTile, on_name}, {kSliderTile, on_slider}, {kAcceptTile, on_accept}, {"help", on_help},
                           {"load", on_load}, {kPenTile, on_pen_width}};
  std::vector<TilePair> pairs(std::begin(base), std::end(base));
  // The null pair ends the table, which is handed over without a count.
  pairs.push_back({nullptr, nullptr});
  TileDialog* dialog = open_dialog(kLinetypeDialogName, pairs.data(), nullptr, kDialogPairTable);
  if (!dialog) return 0;
  g_lt = LinetypeDialogState{};
  g_lt.dialog = dialog;
  g_lt.selected = *linetype;
  g_lt.scale = *scale;
  g_lt.allow = allow;
  // The three colours are read from the first row's image and used for every row; a missing
  // attribute takes the default given here.
  g_lt.line_colour = parse_dialog_colour(dialog_get_attribute(dialog, "ltimg_1", "line_colour"), 7);
  g_lt.background = parse_dialog_colour(dialog_get_attribute(dialog, "ltimg_1", "background"), 0);
  g_lt.empty_colour = parse_dialog_colour(dialog_get_attribute(dialog, "ltimg_1", "empty_colour"), 0);
  const char* rows = dialog_get_attribute(dialog, "ltname1", "rows");
  const int given = rows ? std::atoi(rows) : kDefaultRows;
  // Fewer than three rows, or text that is no number, falls back to five: "2" gives 5, "8" gives
  // 8.
  g_lt.rows = given > 2 ? given : kDefaultRows;
  std::vector<std::string> keys;
  // The row tiles get their callback here and not in the table above, since their number is known
  // only once the dialog is open.
  for (int row = 1; row <= g_lt.rows; ++row) keys.push_back(row_key(kRowImagePrefix, row));
  for (const std::string& key : keys) dialog_set_callback(dialog, key.c_str(), on_row);
  dialog_list_begin(dialog, kPenTile, 3, 0);
  // The entries must keep the order of kPenWidths, because the list's position is used directly as
  // an index into it.
  for (double width : kPenWidths) dialog_list_add(width == 0.0 ? message(kMsgPenOne) : scale_text(width).c_str());
  dialog_list_end();
  if (!g_load_dialog) dialog_set_mode(dialog, "load", kTileDisable);
  build_choices();
  const int p = position_of(g_lt.selected);
  // Centres the selected choice and keeps the last page full: with 20 choices and 5 rows, position
  // 10 gives 8, and 19 gives 17, cut to 15. A selection that is not listed has position -1 and
  // ends at 0.
  int first = p - g_lt.rows / 2;
  if (first > count() - g_lt.rows) first = count() - g_lt.rows;
  show_page(dialog, first < 0 ? 0 : first);
  dialog_set_text(dialog, kNameTile, choice_name(g_lt.selected).c_str());
  dialog_set_mode(dialog, kNameTile, kTileFocus);
  dialog_set_mode(dialog, kNameTile, kTileSelectText);
  dialog_set_text(dialog, kScaleTile, scale_text(g_lt.scale).c_str());
  show_pen_width_choice(dialog);
  if (!allow) dialog_set_mode(dialog, kScaleTile, kTileDisable);
  if (run_dialog(dialog) == kDialogAccepted) {
    *linetype = g_lt.selected;
    *scale = g_lt.scale;
  }
  g_lt = LinetypeDialogState{};
  return 1;
}

void set_linetype_load_dialog(int (*load)()) { g_load_dialog = load; }

// Gives 0 without the prefix, 2 to 15 for a number in that range after it, and 1 for the prefix
// with no digit or another number, such as 16. Characters after the digits are ignored. From 1 up
// the pen-width list is enabled; from 2 up the scale box is also disabled and the name is shown
// through a message.
int linetype_pattern_number(const char* name) {
  if (!name || std::strncmp(name, kNumberedLinetypePrefix, std::strlen(kNumberedLinetypePrefix)) != 0) return 0;
  const char* digits = name + std::strlen(kNumberedLinetypePrefix);
  if (*digits < '0' || *digits > '9') return 1;
  char* end = nullptr;
  const long number = std::strtol(digits, &end, 10);
  return number >= 2 && number <= 15 ? static_cast<int>(number) : 1;
}

// Used for the row labels only. Names numbered 2 or more are looked up as messages, others are
// returned unchanged, and null gives an empty string.
std::string linetype_display_name(const char* name) {
  const int number = linetype_pattern_number(name);
  if (number >= 2) return lookup_message(kLinetypeNamesGroup, number + kLinetypeNamesBase);
  return name ? name : "";
}

int linetype_dialog_command() {
  int16_t linetype = g_current_linetype;
  double scale = g_current_linetype_scale;
  if (!linetype_select(&linetype, &scale, 1)) return kCommandDone;
  if (linetype != g_current_linetype) {
    // The undo record must be made before the assignment, while the variable still holds the old
    // value. After a cancel the copies equal the current values, so neither block runs.
    record_undo(0, &g_current_linetype, sizeof g_current_linetype, 1);
    g_current_linetype = linetype;
  }
  if (scale != g_current_linetype_scale) {
    record_undo(0, &g_current_linetype_scale, sizeof g_current_linetype_scale, 1);
    g_current_linetype_scale = scale;
    // Only a changed scale redraws the views; a changed current linetype does not.
    rebuild_all_views();
  }
  return kCommandDone;
}

void install_linetype_dialog_command() { set_command_handler(kLinetypeDialogCommandNumber, linetype_dialog_handler); }

// Clears the dialog state but leaves the installed load function in place.
void reset_linetype_dialog_state() { g_lt = LinetypeDialogState{}; }
TR_REGISTER_STATE_RESET(reset_linetype_dialog_state, kResetRankProgram)

}  // namespace tracery
