/*
 * Runs the dialogs of the boundary hatch, hatch edit and boundary commands. The tile callbacks
 * work on two file-level states and write most choices straight into the shared hatch settings or
 * the caller's boundary set, so the drivers copy the settings first and put them back on cancel. A
 * button that needs the drawing ends the dialog with a result code; the hatch driver then does the
 * work with no dialog open and opens it again, filled from the settings. The options dialog can
 * run on top of the hatch dialog, and a request for a new object set closes both.
 */
#include "dialogs/boundary_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/create/boundary_hatch.h"
#include "commands/create/hatch_association.h"
#include "commands/create/hatch_edit_command.h"
#include "commands/create/hatch_generation.h"
#include "commands/create/hatch_link_records.h"
#include "commands/create/hatch_patterns.h"
#include "commands/settings/help_access.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "dialogs/dialog_manager.h"
#include "dialogs/hatch_pictures.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "platform/dialog_tiles.h"
#include "platform/memory_services.h"
#include "platform/state_reset.h"
#include "display/entity_redraw.h"
#include "foundation/boundary_segment.h"
#include "foundation/edge_loops.h"
#include "core/script_input.h"
#include "selection/object_pick.h"
#include "selection/object_selection.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

// Messages of group 492 (the dialogs) and 491 (the boundary options and values).
constexpr int kMsgSelectionFailed = 1, kMsgStatusTwo = 3, kMsgUnexpectedStatus = 4, kMsgEverything = 5,
              kMsgNoDefinition = 6, kMsgSelectSet = 8, kMsgPickPoints = 9, kMsgSelectObjects = 10,
              kMsgRemoveIslands = 11, kMsgPickHatch = 12, kMsgNotAHatch = 13, kMsgStyleItems = 14,
              kMsgRayItems = 15, kMsgObjectKindItems = 16, kMsgTypeItems = 17;
constexpr int kOptionsGroup = 491, kMsgBadValue = 32, kMsgNoPatternFile = 35, kMsgContinue = 38;
// Statuses of the options dialog's run, and the driver's results.
constexpr int kStatusSelectSet = 3;
// The closing buttons of the hatch dialog end it with the same accepted status; this code, kept in
// g_hatch.result, tells the driver which one was pressed.
enum Result { kCancel = 0, kAccept = 1, kAdvanced = 3, kView = 5, kPreview = 6, kSelect = 7, kPick = 8, kRemove = 9,
              kInherit = 10 };
// Error flags of the hatch dialog's values, and of the edit mode: associativity switched off
// with the pattern as the dialog found it (OK then takes the hatch as it is, unchecked).
constexpr int kBadSpacing = 1, kBadAngle = 2, kBadScale = 4, kOnlyUnlinked = 0x10;
// kOnlyUnlinked is left out, since it is no wrong value and must not stop a button from closing
// the dialog.
constexpr int kValueErrors = kBadSpacing | kBadAngle | kBadScale;
constexpr const char kHelpTopic[] = "boundary_hatch";
// The angle setting is in radians and its tile in degrees: 45 in the tile is stored as about
// 0.7854.
constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr size_t kPatternNameMax = 32;

const char* message(int id) { return lookup_message(kBoundaryDialogMessageGroup, id); }

// A null value counts as off, and so does any text other than exactly "1".
bool on(const char* value) { return value && std::strcmp(value, "1") == 0; }

// ---- The options dialog ----------------------------------------------------------------------

struct OptionsState {
  // Also the mark of a run: a reopened dialog keeps the choices below only if it was given this
  // same record.
  BoundaryOptionsRecord* record = nullptr;
  // Working copies: store_options writes them out when the dialog is accepted or closed to select
  // a set, so a plain cancel drops them.
  int island = 1, ray = 0, kind = 0, retain = 0;
  // The style is changed in the shared settings as soon as its tile is used, unlike the copies
  // above, so the value at entry is needed to take it back on cancel.
  int style_at_entry = 0;
  // True while all objects are considered rather than a set chosen by the user.
  bool no_set = true;
};
OptionsState g_options;

// The style's picture, hatched with the current pattern's lines when they can be read. It is
// drawn on the image button that cycles the style, so that a click shows the next one.
void draw_style_image(TileDialog* dialog) {
  std::vector<PatternLineFamily> families;
  read_picture_families(g_hatch_pattern_name, &families);
  draw_hatch_style_picture(dialog, "style_cycle", get_hatch_style(), std::move(families));
}

void show_style(TileDialog* dialog) {
  dialog_set_text(dialog, "style", std::to_string(get_hatch_style()).c_str());
  draw_style_image(dialog);
}

void on_island(TileActionPacket* packet) {
  g_options.island = on(packet->value) ? 1 : 0;
  // The ray style applies only without island detection, so its tile is enabled exactly when
  // detection is off.
  dialog_set_mode(packet->dialog, "ray_style", g_options.island ? kTileDisable : kTileEnable);
}
// Text that is no number reads as 0; a number outside 0 to 5 leaves the previous choice.
void on_ray(TileActionPacket* packet) {
  const int ray = packet->value ? std::atoi(packet->value) : 0;
  if (ray >= 0 && ray <= 5) g_options.ray = ray;
}
void on_kind(TileActionPacket* packet) { g_options.kind = packet->value && std::atoi(packet->value) == 1 ? 1 : 0; }
void on_retain(TileActionPacket* packet) { g_options.retain = on(packet->value) ? 1 : 0; }

// Only the flag changes here. The user's set is emptied when the dialog is accepted, so a cancel
// still finds it complete.
void on_everything(TileActionPacket* packet) {
  if (g_options.no_set) return;
  g_options.no_set = true;
  dialog_set_mode(packet->dialog, "everything", kTileDisable);
  dialog_set_text(packet->dialog, "status", message(kMsgEverything));
}

void on_new_set(TileActionPacket* packet) { end_dialog(packet->dialog, kStatusSelectSet); }

void on_style_cycle(TileActionPacket* packet) {
  // Steps 0, 1, 2 and back to 0.
  set_hatch_style((get_hatch_style() + 1) % 3);
  show_style(packet->dialog);
}

void on_style(TileActionPacket* packet) {
  const int style = packet->value ? std::atoi(packet->value) : 0;
  if (style < 0 || style > 2) return;
  set_hatch_style(style);
  show_style(packet->dialog);
}

void on_help(TileActionPacket*) { show_help_topic(kHelpTopic); }

// The style is missing here because its callbacks have already set it. The retain flag goes into
// the record, not into a global, and the caller copies it to the boundary set.
void store_options() {
  g_options.record->retain = g_options.retain;
  g_boundary_object_kind = g_options.kind;
  g_island_detection = g_options.island;
  g_ray_style = g_options.ray;
}

// ---- The boundary hatch dialog -------------------------------------------------------------

struct HatchDialogState {
  // The caller's set, not owned: the state must be reset before the set goes away.
  BoundarySet* set = nullptr;
  std::vector<std::string> patterns;
  // Index into the patterns, or -1 when the current name was typed or is not in the list.
  int pattern = -1;
  int kind = 0;  // 0 from the file, 1 user-defined, 2 custom
  // One bit for each value tile, so that correcting one value leaves the error of another
  // standing.
  int errors = 0;
  int result = kCancel;
  // The hatch that the preview put into the drawing, null when there is none. It must be erased or
  // taken over as the result before the run ends.
  ObjectId preview;
  // True when settings or boundary may differ from those the preview was made with; OK then makes
  // the hatch anew.
  bool changed = true;
  BoundaryOptionsRecord options;
  // The name in use before the type was switched to user-defined, put back when the type returns
  // to the file's patterns.
  std::string last_predefined;
  size_t highlighted = 0;  // the objects view selections shows now
  bool edit = false;  // the edit mode of the hatch edit command
  HatchSettings at_start;  // the edit mode: the pattern the dialog found
};
HatchDialogState g_hatch;

void set_pattern_name(const std::string& name) {
  copy_text_bounded(g_hatch_pattern_name, name.c_str(), kHatchNameMax);
  g_hatch.changed = true;
}

// The pattern's picture: the user-defined lines at their angle (crossed when double), or the
// pattern's own lines as the file defines them; empty for a pattern that cannot be read.
void draw_pattern_image(TileDialog* dialog) {
  std::vector<PatternLineFamily> families;
  if (g_hatch.kind == 1) {
    int w = 0, h = 0;
    dialog_tile_size(dialog, "pattern_image", &w, &h);
    // The line distance is taken from the smaller side of the tile, with at least 2 between lines.
    // The user's spacing has no part in the picture; only the angle and the double flag show.
    const double spacing = std::max(2.0, std::min(w, h) / (2.0 * kPictureRepeats));
    draw_pattern_picture(dialog, "pattern_image", user_defined_families(g_hatch_angle, spacing, g_hatch_double), true);
    return;
  }
  read_picture_families(g_hatch_pattern_name, &families);
  draw_pattern_picture(dialog, "pattern_image", std::move(families));
}

void show_pattern(TileDialog* dialog) {
  dialog_set_text(dialog, "patterns", g_hatch.pattern >= 0 ? std::to_string(g_hatch.pattern).c_str() : "");
  dialog_set_text(dialog, "pattern_name", g_hatch_pattern_name);
  draw_pattern_image(dialog);
}

void on_pattern_list(TileActionPacket* packet) {
  // An empty or missing value becomes -1 and is refused below, where atoi alone would turn it into
  // 0 and choose the first pattern.
  const int at = packet->value && *packet->value ? std::atoi(packet->value) : -1;
  if (at < 0 || at >= static_cast<int>(g_hatch.patterns.size())) return;
  g_hatch.pattern = at;
  g_hatch.kind = 0;
  set_pattern_name(g_hatch.patterns[static_cast<size_t>(at)]);
  show_pattern(packet->dialog);
}

// The picture steps to the next pattern of the file, the first after the last.
void on_pattern_image(TileActionPacket* packet) {
  if (g_hatch.patterns.empty()) return;
  // With no pattern chosen the index is -1, so the first click gives (-1 + 1) % n = 0, the first
  // pattern. The test for an empty list above keeps the divisor from being 0.
  g_hatch.pattern = (g_hatch.pattern + 1) % static_cast<int>(g_hatch.patterns.size());
  g_hatch.kind = 0;
  set_pattern_name(g_hatch.patterns[static_cast<size_t>(g_hatch.pattern)]);
  show_pattern(packet->dialog);
}

// The name is not looked up here; an unknown one is refused when a button tries to close the
// dialog. The list loses its choice even if the typed name is in it, until the tiles are filled
// again.
void on_custom_name(TileActionPacket* packet) {
  std::string name = packet->value ? packet->value : "";
  if (name.size() > 32) name.resize(32);
  set_pattern_name(name);
  g_hatch.pattern = -1;
  show_pattern(packet->dialog);
}

void on_type(TileActionPacket* packet) {
  const int type = packet->value ? std::atoi(packet->value) : 0;
  if (type == 1) {
    // Choosing user-defined twice must not save the pattern letter itself as the name to return
    // to.
    if (g_hatch.kind != 1) g_hatch.last_predefined = g_hatch_pattern_name;
    set_pattern_name(std::string(1, kUserPatternLetter));
  } else if (type == 0 && g_hatch.kind == 1) {
    std::string name = g_hatch.last_predefined;
    upcase_in_place(name.data());
    set_pattern_name(name);
  }
  g_hatch.kind = type >= 0 && type <= 2 ? type : 0;
  for (const char* key : {"angle", "spacing", "double"}) dialog_set_mode(packet->dialog, key, g_hatch.kind == 1 ? kTileEnable : kTileDisable);
  dialog_set_mode(packet->dialog, "scale", g_hatch.kind == 1 ? kTileDisable : kTileEnable);
  show_pattern(packet->dialog);
}

// The callbacks return through here before storing anything, so the setting keeps its last good
// value. The flag stays up until the same tile is given a good one.
void value_error(TileDialog* dialog, const char* key, int flag) {
  g_hatch.errors |= flag;
  show_dialog_error(dialog, lookup_message(kOptionsGroup, kMsgBadValue));
  dialog_set_mode(dialog, key, kTileFocus);
}

void on_spacing(TileActionPacket* packet) {
  double value = 0.0;
  if (!packet->value || !parse_real(packet->value, &value) || value == 0.0 || !std::isfinite(value))
    return value_error(packet->dialog, "spacing", kBadSpacing);
  g_hatch.errors &= ~kBadSpacing;
  g_hatch_spacing = value;
  g_hatch.changed = true;
}

void on_angle(TileActionPacket* packet) {
  char* end = nullptr;
  const double degrees = packet->value ? std::strtod(packet->value, &end) : 0.0;
  // The whole text must be a number: "45" passes, "45x" is refused because reading stops at the x,
  // and an empty text because nothing was read.
  if (!packet->value || end == packet->value || *end != '\0' || !std::isfinite(degrees))
    return value_error(packet->dialog, "angle", kBadAngle);
  g_hatch.errors &= ~kBadAngle;
  g_hatch_angle = degrees * kDegree;
  g_hatch.changed = true;
  // Only the user-defined picture is drawn from the angle; a pattern of the file is shown as the
  // file defines it.
  if (g_hatch.kind == 1) draw_pattern_image(packet->dialog);
}

// A scale, optionally followed by X (relative) or XP (relative to the sheet).
void on_scale(TileActionPacket* packet) {
  // The suffix is cut off before the number is read: "2xp" becomes "2XP" and gives kind 2 with
  // scale 2, "0.5x" gives kind 1 with 0.5. A suffix alone leaves an empty text, which is refused.
  std::string text = packet->value ? packet->value : "";
  upcase_in_place(text.data());
  int kind = 0;
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "XP") == 0) {
    kind = 2;
    text.resize(text.size() - 2);
  } else if (!text.empty() && text.back() == 'X') {
    kind = 1;
    text.resize(text.size() - 1);
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The form !(value > 0.0) refuses zero, negative values and not-a-number in one test.
  if (text.empty() || *end != '\0' || !(value > 0.0) || !std::isfinite(value))
    return value_error(packet->dialog, "scale", kBadScale);
  g_hatch.errors &= ~kBadScale;
  g_hatch_scale = value;
  // The kind is stored with each good scale, so a number without a suffix sets it back to 0.
  set_hatch_scale_kind(kind);
  g_hatch.changed = true;
}

void on_double(TileActionPacket* packet) {
  g_hatch_double = on(packet->value) ? 1 : 0;
  g_hatch.changed = true;
  if (g_hatch.kind == 1) draw_pattern_image(packet->dialog);
}

// Names are compared without regard to case, numbers exactly: a setting nobody touched keeps the
// same value, and the slightest difference counts as a change.
bool pattern_as_found() {
  const HatchSettings now = current_hatch_settings();
  const HatchSettings& then = g_hatch.at_start;
  return compare_nocase(now.name, then.name) == 0 && now.angle == then.angle && now.scale == then.scale &&
         now.spacing == then.spacing && now.doubled == then.doubled;
}

void on_associative(TileActionPacket* packet) {
  g_hatch.set->associative = on(packet->value) ? 1 : 0;
  g_hatch.changed = true;
  // Editing one hatch leaves the default of new hatches alone.
  if (!g_hatch.edit) {
    g_hatch_associative_default = g_hatch.set->associative;
    return;
  }
  show_pattern(packet->dialog);
  // Turning the links back on ends the exemption, so OK checks the values and the pattern again.
  if (g_hatch.set->associative) {
    g_hatch.errors &= ~kOnlyUnlinked;
  } else if (pattern_as_found()) {
    // Only the links go: the hatch is taken as it is, even with a pattern the file lacks.
    set_error_tile_text(packet->dialog, nullptr);
    g_hatch.errors |= kOnlyUnlinked;
    return;
  }
  // Value errors from before still keep the buttons from closing the dialog, so their message is
  // shown again.
  if (g_hatch.errors & kValueErrors) show_dialog_error(packet->dialog, lookup_message(kOptionsGroup, kMsgBadValue));
}

// A button that closes the dialog: refused while a value is wrong or the pattern is unknown.
bool values_usable(TileDialog* dialog) {
  // The value errors come first; only with none of them is the pattern name looked up, where a
  // negative class means an unknown name.
  if (g_hatch.errors & kValueErrors) {
    show_dialog_error(dialog, lookup_message(kOptionsGroup, kMsgBadValue));
    return false;
  }
  if (classify_pattern_name(g_hatch_pattern_name) < 0) {
    show_dialog_error(dialog, pattern_not_found_text());
    dialog_set_mode(dialog, "pattern_name", kTileFocus);
    return false;
  }
  return true;
}

// The result is stored only once the values pass. A refused button leaves the dialog open and the
// result as it was.
void close_with(TileDialog* dialog, int result) {
  if (!values_usable(dialog)) return;
  g_hatch.result = result;
  end_dialog(dialog, kDialogAccepted);
}

void on_pick(TileActionPacket* p) { close_with(p->dialog, kPick); }
void on_select(TileActionPacket* p) { close_with(p->dialog, kSelect); }
void on_remove(TileActionPacket* p) { close_with(p->dialog, kRemove); }
void on_preview(TileActionPacket* p) { close_with(p->dialog, kPreview); }
void on_view(TileActionPacket* p) { close_with(p->dialog, kView); }
void on_inherit(TileActionPacket* p) { close_with(p->dialog, kInherit); }
void on_accept(TileActionPacket* p) {
  // A hatch that only loses its links skips values_usable, which would refuse it for a pattern
  // missing from the file.
  if (!(g_hatch.errors & kOnlyUnlinked)) return close_with(p->dialog, kAccept);
  set_error_tile_text(p->dialog, nullptr);
  g_hatch.result = kAccept;
  end_dialog(p->dialog, kDialogAccepted);
}

// The options dialog runs while this one is still open. Its retain flag is copied back whatever
// the outcome; on a cancel the record still holds the value it was given.
void on_advanced(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, nullptr);
  g_hatch.options.set = g_hatch.set;
  g_hatch.options.retain = g_hatch.set->retain;
  g_hatch.options.from_main = 1;
  const int result = boundary_hatch_options_dialog(&g_hatch.options, 0);
  g_hatch.set->retain = g_hatch.options.retain;
  draw_pattern_image(packet->dialog);
  // Objects cannot be selected under an open dialog, so this one closes as well, without the check
  // of its values. The driver selects the set and then shows the options again.
  if (result == kOptionsSelectSet) {
    g_hatch.result = kAdvanced;
    end_dialog(packet->dialog, kDialogAccepted);
  }
}

// Runs at each opening, so the tiles show what picking, inheriting or the options changed while
// the dialog was closed.
void init_hatch_tiles(TileDialog* dialog) {
  dialog_list_begin(dialog, "patterns", 3, 0);
  for (const std::string& name : g_hatch.patterns) dialog_list_add(name.c_str());
  dialog_list_end();
  g_hatch.pattern = -1;
  for (size_t i = 0; i < g_hatch.patterns.size(); ++i)
    if (compare_nocase(g_hatch.patterns[i].c_str(), g_hatch_pattern_name) == 0) g_hatch.pattern = static_cast<int>(i);
  show_pattern(dialog);
  char text[64];
  // The tiles show six significant digits, but the settings keep their full precision, since a
  // tile's text is read back only when its callback runs.
  std::snprintf(text, sizeof text, "%g", g_hatch_angle / kDegree);
  dialog_set_text(dialog, "angle", text);
  std::snprintf(text, sizeof text, "%g", g_hatch_spacing);
  dialog_set_text(dialog, "spacing", text);
  std::snprintf(text, sizeof text, "%g", g_hatch_scale);
  dialog_set_text(dialog, "scale", text);
  dialog_set_text(dialog, "double", g_hatch_double ? "1" : "0");
  dialog_set_text(dialog, "associative", g_hatch.set->associative ? "1" : "0");
  fill_popup_from_message(dialog, "type", kBoundaryDialogMessageGroup, kMsgTypeItems);
  dialog_set_text(dialog, "type", std::to_string(g_hatch.kind).c_str());
  for (const char* key : {"angle", "spacing", "double"}) dialog_set_mode(dialog, key, g_hatch.kind == 1 ? kTileEnable : kTileDisable);
  dialog_set_mode(dialog, "scale", g_hatch.kind == 1 ? kTileDisable : kTileEnable);
  if (g_hatch.edit) {
    // The boundary is the hatch's own: only a new seed point can be picked.
    for (const char* key : {"select_objects", "remove_islands", "preview", "advanced"}) dialog_set_mode(dialog, key, kTileDisable);
    for (const char* key : {"pick_points", "associative"}) dialog_set_mode(dialog, key, kTileEnable);
    dialog_set_mode(dialog, "accept", kTileFocus);
    return;
  }
  // Selected objects alone are enough for a preview, but islands can be removed only from traced
  // loops. With nothing chosen yet the focus goes to picking points, otherwise to OK.
  const bool something = !g_hatch.set->loops.empty() || !g_hatch.set->selected.empty();
  dialog_set_mode(dialog, "preview", something ? kTileEnable : kTileDisable);
  dialog_set_mode(dialog, "remove_islands", g_hatch.set->loops.empty() ? kTileDisable : kTileEnable);
  dialog_set_mode(dialog, "view_selections", something ? kTileEnable : kTileDisable);
  dialog_set_mode(dialog, something ? "accept" : "pick_points", kTileFocus);
}

// Copies the object ids out of the temporary list, leaving out null entries. A list that cannot be
// rewound gives an empty result.
std::vector<ObjectId> previous_selection() {
  std::vector<ObjectId> ids;
  TempListEntry entry;
  if (rewind_temp_list(&g_previous_selection) >= 0)
    while (next_temp_list_entry(&g_previous_selection, &entry) == 0)
      if (!entry.id.isNull()) ids.push_back(entry.id);
  return ids;
}

// The preview must be made the current entity before it is erased. With no preview nothing
// happens, so callers need not test for one.
void delete_preview() {
  if (g_hatch.preview.isNull()) return;
  seek_current_entity(g_hatch.preview);
  erase_current_entity_dropping_display_1();
  close_current_entity();
  g_hatch.preview = ObjectId();
  g_hatch.changed = true;
}

// The objects of the boundary so far: those selected and those the loops were traced from.
std::vector<ObjectId> boundary_objects(const BoundarySet& set) {
  // An object that bounds several loops is added once, in the order first met, and segments
  // without a source are passed over.
  std::vector<ObjectId> out = set.selected;
  for (const PickedLoop& picked : set.loops)
    for (const EdgeLoop* loop = picked.loop; loop; loop = loop->next)
      for (const BoundarySegment* s = loop->first; s; s = s->next)
        if (!s->source.isNull() && std::find(out.begin(), out.end(), s->source) == out.end()) out.push_back(s->source);
  return out;
}

// View selections: the boundary's objects highlighted while a small dialog waits.
void view_selections() {
  // Each object is kept with the viewport set its highlighting returned, because taking the
  // highlight away needs that same set.
  std::vector<std::pair<ObjectId, ViewportSet*>> shown;
  for (const ObjectId& id : boundary_objects(*g_hatch.set)) shown.push_back({id, highlight_entity(id)});
  g_hatch.highlighted = shown.size();
  // If the small dialog cannot be opened there is no wait, and the highlights are removed at once.
  if (TileDialog* wait = open_dialog(kHatchContinueDialogName, nullptr, nullptr, 0)) {
    dialog_set_text(wait, "about", lookup_message(kOptionsGroup, kMsgContinue));
    run_dialog(wait);
  }
  for (const auto& [id, views] : shown) unhighlight_entity(id, views);
  g_hatch.highlighted = 0;
}

// Inherit: a picked hatch's pattern, scale or spacing, angle and double flag become the current
// settings; anything else is refused and asked again. An empty answer keeps the settings.
void inherit_settings() {
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(message(kMsgPickHatch), "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      // The test for the end of input matters here: without it, a script that has run out would be
      // asked again for ever.
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled || input_ended()) return;
      continue;
    }
    std::vector<PickedObject> found;
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    std::vector<ExtDataItem> items;
    HatchAssociation record;
    if (read_program_items(found.front().id, &items) && read_association_record(items, &record) &&
        !record.pattern.empty()) {
      const bool user = is_user_pattern_name(record.pattern) != 0;
      // The user-defined letter is recorded after an underscore; the settings hold it alone.
      if (user && record.pattern[0] == '_') record.pattern.erase(0, 1);
      copy_text_bounded(g_hatch_pattern_name, record.pattern.c_str(), kHatchNameMax);
      // The record has one field for both meanings: it is the line spacing of a user-defined
      // pattern and the scale of any other. A recorded 0 is replaced by 1.
      if (user) g_hatch_spacing = record.scale != 0.0 ? record.scale : 1.0;
      else g_hatch_scale = record.scale != 0.0 ? record.scale : 1.0;
      g_hatch_angle = record.angle;
      g_hatch_double = static_cast<int16_t>(user ? record.doubled : 0);
      // The style is part of the recorded pattern name, so it is read from there.
      set_hatch_style(hatch_style_of_name(record.pattern.c_str()));
      g_hatch.kind = user ? 1 : 0;
      g_hatch.changed = true;
      return;
    }
    print_message("%s\n", message(kMsgNotAHatch));
  }
}

// The preview is erased first, so it is not in the drawing while boundaries are traced. Each point
// adds to the set, and any answer other than a point ends the picking.
void pick_points() {
  delete_preview();
  for (;;) {
    show_prompt(message(kMsgPickPoints));
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    Point3 pick{};
    if (get_point(&r, &pick) != kInputValue) return;
    pick_boundary_at(g_hatch.set, pick);
    g_hatch.changed = true;
  }
}

}  // namespace


// A run may open this dialog several times, with a set selection in between. On a reopening
// g_options still holds the choices and the style of the first opening, so a later cancel goes
// back to that style.
int boundary_hatch_options_dialog(BoundaryOptionsRecord* record, int reopen) {
  if (!record || !record->set) return kOptionsCancelled;
  const char* status_text = reopen && record->selection_failed ? message(kMsgSelectionFailed) : "";
  // Cleared once its text has been chosen, so that a failed selection is reported at one opening
  // only.
  record->selection_failed = 0;
  const TilePair pairs[] = {{"island_detection", on_island}, {"ray_style", on_ray}, {"object_kind", on_kind},
                            {"retain", on_retain}, {"everything", on_everything}, {"new_set", on_new_set},
                            {"style_cycle", on_style_cycle}, {"style", on_style}, {"help", on_help},
                            {nullptr, nullptr}};
  TileDialog* dialog = open_dialog(record->boundary_command ? kBoundaryCommandOptionsDialogName : kBoundaryOptionsDialogName,
                                   const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
  if (!dialog) {
    if (!record->boundary_command) show_warning_alert(message(kMsgNoDefinition));
    return kOptionsNotShown;
  }
  if (!reopen || g_options.record != record) {
    g_options = OptionsState{};
    g_options.record = record;
    g_options.island = g_island_detection;
    g_options.ray = g_ray_style;
    g_options.kind = g_boundary_object_kind;
    g_options.retain = record->retain;
    g_options.style_at_entry = get_hatch_style();
  }
  // Read from the set at each opening, reopenings included, because a selection made in between
  // may have filled it.
  g_options.no_set = record->set->user_set.empty();
  fill_popup_from_message(dialog, "ray_style", kBoundaryDialogMessageGroup, kMsgRayItems);
  fill_popup_from_message(dialog, "object_kind", kBoundaryDialogMessageGroup, kMsgObjectKindItems);
  fill_popup_from_message(dialog, "style", kBoundaryDialogMessageGroup, kMsgStyleItems);
  dialog_set_text(dialog, "island_detection", g_options.island ? "1" : "0");
  dialog_set_text(dialog, "ray_style", std::to_string(g_options.ray).c_str());
  dialog_set_mode(dialog, "ray_style", g_options.island ? kTileDisable : kTileEnable);
  dialog_set_text(dialog, "object_kind", std::to_string(g_options.kind).c_str());
  dialog_set_text(dialog, "retain", g_options.retain ? "1" : "0");
  dialog_set_mode(dialog, "retain", record->from_main ? kTileEnable : kTileDisable);
  dialog_set_mode(dialog, "everything", g_options.no_set ? kTileDisable : kTileEnable);
  dialog_set_text(dialog, "status", status_text);
  show_style(dialog);
  const int status = run_dialog(dialog);
  switch (status) {
    case kDialogAccepted:
      store_options();
      if (g_options.no_set) {
        // All objects count again, so the set is emptied and the candidates gathered for it are
        // marked as out of date.
        record->set->user_set.clear();
        record->set->have_candidates = false;
      }
      g_options = OptionsState{};
      return kOptionsAccepted;
    case kStatusSelectSet:
      // The choices are stored before the selection, and g_options is left filled on purpose: the
      // reopened dialog goes on from it.
      store_options();
      return kOptionsSelectSet;
    case 2:
      show_warning_alert(message(kMsgStatusTwo));
      return kOptionsCancelled;
    case kDialogCancelled:
    case kDialogEndedOutside:
      break;
    default:
      // A status of no known meaning: told, and taken as a cancel, so that nothing is lost.
      show_warning_alert(message(kMsgUnexpectedStatus));
      break;
  }
  // Only the style needs to be put back here; the other choices were working copies and vanish
  // with the state.
  set_hatch_style(g_options.style_at_entry);
  g_options = OptionsState{};
  return kOptionsCancelled;
}

// Returns 1 with the new set in place. On failure it returns 0, leaves the earlier set alone and
// raises the flag from which the reopened dialog takes its status text.
int select_new_boundary_set(BoundaryOptionsRecord* record) {
  print_message("%s\n", message(kMsgSelectSet));
  if (select_objects_default(0, nullptr) <= 0) {
    record->selection_failed = 1;
    return 0;
  }
  const std::vector<ObjectId> ids = previous_selection();
  // A positive count is not enough, since entries with a null id are left out of the copy.
  if (ids.empty()) {
    record->selection_failed = 1;
    return 0;
  }
  record->set->user_set = ids;
  record->set->have_candidates = false;
  return 1;
}

namespace {

// The state of a new run of the hatch dialog on the set: the pattern file's list and the kind
// of the current pattern.
void begin_hatch_dialog(BoundarySet* set, bool edit) {
  // Clears the whole state, including the preview's id, so it must run before the first opening
  // and not between the openings of one run.
  g_hatch = HatchDialogState{};
  g_hatch.set = set;
  g_hatch.edit = edit;
  std::vector<PatternHeader> headers;
  // A file that cannot be read is only reported; the dialog still opens, with an empty list.
  if (!read_pattern_headers(kStandardPatternFile, &headers)) show_warning_alert(lookup_message(kOptionsGroup, kMsgNoPatternFile));
  // The file is outside input: a header without a name, or with one longer than a pattern
  // name can be, is left out of the list.
  for (const PatternHeader& h : headers)
    if (!h.name.empty() && h.name.size() <= kPatternNameMax) g_hatch.patterns.push_back(h.name);
  g_hatch.kind = std::strlen(g_hatch_pattern_name) == 1 && std::toupper(g_hatch_pattern_name[0]) == kUserPatternLetter ? 1 : 0;
  // A hatch's recorded name carries its style after a comma.
  if (edit && is_user_pattern_name(g_hatch_pattern_name)) g_hatch.kind = 1;
  // Taken after the caller has set the current pattern; pattern_as_found compares against it.
  g_hatch.at_start = current_hatch_settings();
}

// Both hatch drivers use this table. The keys must match the tiles of the dialog definition, and
// the null pair ends it.
const TilePair kHatchTilePairs[] = {{"patterns", on_pattern_list}, {"pattern_image", on_pattern_image},
                                    {"pattern_name", on_custom_name}, {"type", on_type}, {"spacing", on_spacing},
                                    {"angle", on_angle}, {"scale", on_scale}, {"double", on_double},
                                    {"associative", on_associative}, {"pick_points", on_pick},
                                    {"select_objects", on_select}, {"remove_islands", on_remove},
                                    {"preview", on_preview}, {"advanced", on_advanced}, {"help", on_help},
                                    {kAcceptTile, on_accept}, {"view_selections", on_view},
                                    {"inherit", on_inherit}, {nullptr, nullptr}};

}  // namespace

// Gives -1 when the dialog cannot be opened the first time, 0 on cancel, and otherwise the result
// of making the hatch, or 1 when the preview is taken as the hatch.
int boundary_hatch_dialog(BoundarySet* set) {
  const HatchSettings saved = current_hatch_settings();
  const int saved_associative = g_hatch_associative_default;
  begin_hatch_dialog(set, false);
  const TilePair* pairs = kHatchTilePairs;
  int made = 0;
  for (bool first = true;; first = false) {
    // Set back at each pass, so that a button of the pass before is not taken for this one's
    // answer.
    g_hatch.result = kCancel;
    TileDialog* dialog = open_dialog(kBoundaryHatchDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
    if (!dialog) {
      if (first) made = -1;
      break;
    }
    init_hatch_tiles(dialog);
    const int status = run_dialog(dialog);
    const int result = status == kDialogAccepted ? g_hatch.result : kCancel;
    if (result == kCancel) {
      // Settings and the associative default return to their values at entry. Loops and objects
      // gathered in the caller's set stay there.
      delete_preview();
      put_hatch_settings(saved);
      g_hatch_associative_default = saved_associative;
      break;
    }
    if (result == kAccept) {
      // The preview can serve as the hatch only if nothing changed since it was made and no links
      // are wanted, because it is made without them. Otherwise it is erased first, so that two
      // hatches do not lie on each other.
      if (g_hatch.preview.isNull() || g_hatch.changed || set->associative) {
        delete_preview();
        made = make_hatch_from_loops(set);
      } else {
        made = 1;  // the preview is the hatch
      }
      g_hatch.preview = ObjectId();
      break;
    }
    switch (result) {
      case kAdvanced:
        // Here no dialog is open. The options come back after each selection, failed ones
        // included, until they end in some other way; then the hatch dialog is shown again.
        do {
          select_new_boundary_set(&g_hatch.options);
        } while (boundary_hatch_options_dialog(&g_hatch.options, 1) == kOptionsSelectSet);
        set->retain = g_hatch.options.retain;
        break;
      case kPreview: {
        // The preview is linked to nothing, so that taking it away leaves no object pointing
        // at it; an associative hatch is made anew on OK.
        delete_preview();
        const int associative = set->associative;
        set->associative = 0;
        if (make_hatch_from_loops(set)) g_hatch.preview = last_generated_hatch();
        set->associative = associative;
        // Must come after delete_preview, which may raise the flag. If no hatch was made the
        // preview stays null, and OK makes one anyway.
        g_hatch.changed = false;
        break;
      }
      case kSelect:
        print_message("%s\n", message(kMsgSelectObjects));
        // An empty selection keeps the objects chosen before.
        if (select_objects_default(0, nullptr) > 0) set->selected = previous_selection();
        g_hatch.changed = true;
        break;
      case kPick: pick_points(); break;
      case kView: view_selections(); break;
      case kInherit: inherit_settings(); break;
      case kRemove:
        print_message("%s\n", message(kMsgRemoveIslands));
        if (select_objects_default(0, nullptr) > 0) remove_island_loops(set, previous_selection());
        g_hatch.changed = true;
        break;
      default: break;
    }
  }
  g_hatch = HatchDialogState{};
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return made;
}

// Unlike the hatch dialog this one opens only once: the caller learns from the answer whether to
// apply the settings, use a new seed point or leave the hatch alone.
int hatch_edit_dialog(HatchEditDialogRecord* record) {
  const HatchSettings saved = current_hatch_settings();
  // A set without loops, needed only because the callbacks expect one; it carries the associative
  // flag in and out.
  BoundarySet set;
  set.associative = record->associative;
  begin_hatch_dialog(&set, true);
  g_hatch.result = kCancel;
  int answer = kHatchEditNotShown;
  if (TileDialog* dialog = open_dialog(kBoundaryHatchDialogName, const_cast<TilePair*>(kHatchTilePairs), nullptr,
                                       kDialogPairTable)) {
    init_hatch_tiles(dialog);
    const int status = run_dialog(dialog);
    const int result = status == kDialogAccepted ? g_hatch.result : kCancel;
    record->associative = set.associative;
    if (result == kCancel) {
      put_hatch_settings(saved);
      answer = kHatchEditCancelled;
    } else if (result == kPick) {
      // Asked after the dialog has closed. The settings changed in it stay in force, as they are
      // put back only on cancel.
      ask_seed_point(&record->seed);
      answer = kHatchEditNewSeed;
    } else {
      answer = kHatchEditApply;
    }
  }
  // The state points at the local set, so it is cleared before that set is freed and goes out of
  // scope.
  g_hatch = HatchDialogState{};
  free_boundary_set(&set);
  return answer;
}

int boundary_command_dialog(BoundarySet* set) {
  BoundaryOptionsRecord record;
  record.set = set;
  record.from_main = 0;
  record.boundary_command = 1;
  int result = boundary_hatch_options_dialog(&record, 0);
  // Each request for a new set runs the selection and shows the dialog again, whether or not
  // objects were found.
  while (result == kOptionsSelectSet) {
    select_new_boundary_set(&record);
    result = boundary_hatch_options_dialog(&record, 1);
  }
  return result == kOptionsNotShown ? -1 : result == kOptionsAccepted ? 1 : 0;
}

// Filled only while a hatch dialog runs, since both drivers reset the state at their end.
std::vector<std::string> boundary_dialog_patterns() { return g_hatch.patterns; }
size_t boundary_dialog_highlighted() { return g_hatch.highlighted; }

void reset_boundary_dialogs_state() {
  g_options = OptionsState{};
  g_hatch = HatchDialogState{};
}
TR_REGISTER_STATE_RESET(reset_boundary_dialogs_state, kResetRankProgram)

}  // namespace tracery
