/*
 * Runs the plot dialog and its sub-dialogs over working copies of a device's settings and
 * parameter block, and turns a driver's text questions into generated dialogs.
 * plot_configuration_dialog fills the copies, opens the main dialog in a loop and hands the copies
 * back only when it is accepted. The tile callbacks share their state through this file's globals:
 * they change a copy, then redraw the tiles that depend on it. Picking corners and the full
 * preview need the dialog closed, so a callback sets a pending flag and ends the dialog, and the
 * loop does the work and opens it again.
 */
#include "output/plot_dialog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <utility>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/drawing_session.h"
#include "core/typed_input.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "dialogs/dialog_manager.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "output/device_slot_config.h"
#include "output/plot_engine.h"
#include "output/plot_preview.h"
#include "output/plot_transform.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"

namespace tracery {

// Working copy of the settings while the dialog runs. Its lengths stay in the stored unit
// whichever display unit is chosen; to_display and from_display convert where a tile is written or
// read. Callbacks write it directly, so a sub-dialog that can be cancelled after such a write
// keeps its own copy to put back.
PlotSettings g_dialog_settings;
DeviceParameters g_dialog_device_parameters;
std::int16_t g_settings_changed = 0;
// 1 once window corners were accepted in this run, or once on_area has cleared the window. While
// it is 0, going from a view to a window starts with no corners.
std::int16_t g_window_valid = 0;
double g_window_corners[4] = {};
std::string g_view_name;
std::string g_plot_file_name;
// 1 only after the plot file dialog was accepted in this run. While it is 0, accepting the main
// dialog asks nothing about replacing a file and leaves the device's output name as it was.
int g_file_name_set = 0;
// Set just before the dialog is ended as cancelled. plot_configuration_dialog looks at the two
// pending flags before it looks at the status, so this is not taken for a cancel by the user.
int g_pick_pending = 0;
int g_preview_pending = 0;
// Its sizes are in the display unit, unlike those in the settings, so a change of unit calls for a
// new build by paper_size_list. g_dialog_paper_current indexes it, or is -1 when the paper's name
// was not found, and the two are replaced together.
std::vector<PaperSizeEntry> g_dialog_paper_list;
int g_dialog_paper_current = -1;
std::vector<std::string> g_question_lines;
int g_question_counting = 0;
int g_question_seen = 0;
int g_last_question_result = 0;
int g_last_answer_empty = 1;

namespace {

// The device the dialog works on, and the working copies of the other configurations visited
// while it runs (a device change and back keeps what was edited).
PlotDevice g_dialog_device;
std::map<int, DeviceConfiguration> g_visited_devices;
TileDialog* g_main_dialog = nullptr;
// The largest paper size that may be typed, in stored units.
constexpr double kMaxTypedSize = 10000.0;
// The default window is the visible area shrunk a little, so its border shows.
constexpr double kDefaultWindowFactor = 0.95;
// The optimisation levels the level dialog offers.
constexpr int kMaxOptimisationLevel = 6;
// The default extension of a plot file.
constexpr const char kDefaultPlotExtension[] = "plt";
// The corner prompts of window selection.
constexpr int kCornerGroup = 180, kFirstCornerId = 18, kOtherCornerId = 1;

// The rows of the generated question dialog.
constexpr size_t kQuestionWidth = 50;
constexpr size_t kQuestionTextWidth = 64;
// Text of types 90 and 105 that has not been broken into rows yet. It waits for a newline or for
// the next question, so a driver may hand over one line in several calls.
std::string g_question_pending;

const char* msg(int id) { return lookup_message(kPlotDialogGroup, id); }

// The message itself is the printf format, so the number and types of the arguments must agree
// with the text stored under id. The result is cut to 511 characters, which matters for long file
// names.
std::string fmt(int id, ...) {
  char text[512];
  va_list args;
  va_start(args, id);
  std::vsnprintf(text, sizeof text, msg(id), args);
  va_end(args);
  return text;
}

double to_display(double v) { return plot_units_to_display(g_dialog_settings, v); }
double from_display(double v) { return plot_units_from_display(g_dialog_settings, v); }

std::string number_text(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// A value with 4 decimals, trailing zeros and point removed, right-aligned to 8 characters.
std::string area_text(double v) {
  // Four decimals are printed first, so the stripping of zeros stops at the point at the latest:
  // 100 goes from 100.0000 to 100 and not to 1. A value of 12.5 ends as four characters with four
  // spaces in front.
  std::string t = number_text(v, 4);
  while (!t.empty() && t.back() == '0') t.pop_back();
  if (!t.empty() && t.back() == '.') t.pop_back();
  if (t.size() < 8) t.insert(0, 8 - t.size(), ' ');
  return t;
}

void set_on(TileDialog* d, const char* key, bool on) { dialog_set_text(d, key, on ? "1" : "0"); }
void set_enabled(TileDialog* d, const char* key, bool on) { dialog_set_mode(d, key, on ? kTileEnable : kTileDisable); }

std::string tile_text(TileDialog* d, const char* key) {
  char text[512] = "";
  dialog_get_text(d, key, text, sizeof text);
  return text;
}

// Turns one toggle of a radio group on and the others off.
void choose_radio(TileDialog* d, const char* const* group, int count, const char* chosen) {
  for (int i = 0; i < count; ++i) set_on(d, group[i], std::strcmp(group[i], chosen) == 0);
}

// ---- Plot file names ----------------------------------------------------------------------------

std::string plot_extension() {
  return g_dialog_settings.file_extension[0]
             ? std::string(g_dialog_settings.file_extension, strnlen(g_dialog_settings.file_extension, 4))
             : kDefaultPlotExtension;
}

std::string with_extension(const std::string& name) {
  // A dot counts as an extension only in the last path component, and not as its first character
  // after a slash. With the default extension out.v2/plan becomes out.v2/plan.plt and out/.plot
  // becomes out/.plot.plt, while plan.hp stays as it is.
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return name;
  return name + "." + plot_extension();
}

// The default plot file: beside the drawing, under its name.
std::string default_plot_name() {
  if (!g_plot_file_name.empty()) return g_plot_file_name;
  if (!g_drawing_name || !*g_drawing_name) return lookup_message(292, 9);
  std::string name = g_drawing_name;
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) name.resize(dot);
  return name;
}

// A plot file name typed into the dialog: not empty, no control characters, within 256.
int plot_file_name_usable(const std::string& name) {
  // The bytes are compared as unsigned: as signed values, those above 127, as in UTF-8 names,
  // would fall below 32 and be refused. The length is checked before with_extension adds to it.
  if (name.empty() || name.size() > 256) return 0;
  for (unsigned char c : name)
    if (c < 32) return 0;
  return 1;
}

// ---- Named views --------------------------------------------------------------------------------

std::vector<std::string> plottable_views() {
  std::vector<std::string> names;
  const ObjectId* table = current_table_id(kTableKindView);
  if (!table) return names;
  const int count = table_record_count(table);
  for (int i = 0; i < count; ++i) {
    CoreRecordHead head;
    if (!get_table_record_name(table, i, &head) || (head.flags & kCoreRecordErased) || !head.name[0]) continue;
    names.emplace_back(head.name);
  }
  return names;
}

// ---- Effective area -----------------------------------------------------------------------------

void show_effective_area(TileDialog* d) {
  // Works on a copy, because the fall-back from a missing view to the display must not change the
  // user's choice. With a given scale the two numbers are the scale itself. When fitting, the
  // drawing length is the plotted width divided by the scale: a width of 10 at scale 0.5 shows 10
  // and 20. A scale of zero gives 0 instead of a division by it.
  double plotted = 0.0, drawing = 0.0;
  PlotSettings s = g_dialog_settings;
  if (s.flags & kPlotScaleGiven) {
    plotted = s.scale_plotted;
    drawing = s.scale_drawing;
  } else {
    PlotAreaSources sources = current_plot_area_sources();
    if (s.area_kind == 'V') {
      sources.has_view = named_view_window(g_view_name.c_str(), sources.view, &sources.named_view);
      if (!sources.has_view) s.area_kind = 'D';
    }
    PlotGeometry g;
    compute_plot_transform(s, sources, 2, 0, &g);
    plotted = g.width;
    drawing = g.scale > 0.0 ? g.width / g.scale : 0.0;
  }
  dialog_set_text(d, "area_plotted", area_text(to_display(plotted)).c_str());
  dialog_set_text(d, "area_drawing", area_text(drawing).c_str());
}

// ---- Paper ----------------------------------------------------------------------------------

std::string user_entry_name(int i) {
  // Names the five user sizes: the message cut to four characters, plus a digit for all but the
  // first. A message text of ABCD gives ABCD for 0 and ABCD3 for 3. paper_size_list relies on this
  // form when it reads the digit back.
  std::string base = msg(81);
  if (base.size() > 4) base.resize(4);
  if (i > 0) base += static_cast<char>('0' + i);
  return base;
}

std::string paper_display_name(const char* name) {
  // Turns a stored paper name into what the user reads. The tests look at the start of an
  // upper-case copy, and for a user size the tail of the original is kept: with a base of ABCD,
  // abcd2 is shown as ABCD2. Other names are shown as they are stored.
  char upper[16];
  copy_text_bounded(upper, name, sizeof upper - 1);
  upcase_in_place(upper);
  if (compare_nocase_n(upper, kMaxPaperName, std::strlen(kMaxPaperName)) == 0) return msg(82);
  const std::string base = user_entry_name(0);
  if (compare_nocase_n(upper, base.c_str(), base.size()) == 0) return base + (name + base.size());
  return name;
}

void show_paper_text(TileDialog* d) {
  if (g_dialog_settings.flags & kPlotNoPaperQuestion) {
    dialog_set_text(d, "paper_text", "");
    return;
  }
  const PaperSizeEntry* e = g_dialog_paper_current >= 0 ? &g_dialog_paper_list[static_cast<size_t>(g_dialog_paper_current)] : nullptr;
  const double w = e ? e->width : to_display(g_dialog_settings.plot_width);
  const double h = e ? e->height : to_display(g_dialog_settings.plot_height);
  dialog_set_text(d, "paper_text", fmt(62, w, h).c_str());
}

void draw_paper_picture(TileDialog* d, const char* key) {
  // A tile whose size can't be had is left undrawn. In a tile of 90 by 60 the frame is 86 by 36
  // with the alternative paper sizes and 56 by 56 without them: two thirds of one side, less 4 for
  // the margins.
  int width = 0, height = 0;
  if (!dialog_tile_size(d, key, &width, &height)) return;
  dialog_image_begin(d, key);
  dialog_image_fill(0, 0, width, height, -15);
  // Wide sheets across the full width, tall ones the full height.
  if (g_dialog_settings.flags & kPlotAltPaperSizes) draw_image_frame(2, 2, width - 4, (height * 2) / 3 - 4, -18);
  else draw_image_frame(2, 2, (width * 2) / 3 - 4, height - 4, -18);
  dialog_image_end();
}

// ---- The main dialog ------------------------------------------------------------------------

const char* const kAreaTiles[] = {"area_display", "area_extents", "area_limits", "area_view", "area_window"};
const char kAreaKinds[] = {'D', 'E', 'L', 'V', 'W'};
const char* const kUnitTiles[] = {"units_inches", "units_mm"};

// Four zeros stand for no window. One corner at the origin still counts as a window, since the
// other corner is not zero.
int window_set() {
  double w[4];
  plot_window(g_dialog_settings, w);
  return w[0] != 0.0 || w[1] != 0.0 || w[2] != 0.0 || w[3] != 0.0;
}

const char* area_tile_of(char kind) {
  for (int i = 0; i < 5; ++i)
    if (kAreaKinds[i] == kind) return kAreaTiles[i];
  return kAreaTiles[0];
}

std::string device_description() {
  if (g_dialog_device.config >= 0) {
    const OutputDeviceConfig& r = g_output_devices[g_dialog_device.config + kFirstOutputSlot];
    return fmt(77, r.config_name[0] ? r.config_name : r.description, g_dialog_device.config + 1);
  }
  return g_dialog_device.driver ? g_dialog_device.driver->description : "";
}

void show_pen_width(TileDialog* d) {
  dialog_set_text(d, "pen_width", number_text(to_display(g_dialog_settings.pen_width), 3).c_str());
}

void show_scale(TileDialog* d) {
  const bool given = (g_dialog_settings.flags & kPlotScaleGiven) != 0;
  set_on(d, "fit", !given);
  if (given) {
    dialog_set_text(d, "scale_plotted", number_text(to_display(g_dialog_settings.scale_plotted), 4).c_str());
    dialog_set_text(d, "scale_drawing", number_text(g_dialog_settings.scale_drawing, 4).c_str());
  } else {
    dialog_set_text(d, "scale_plotted", msg(38));
    dialog_set_text(d, "scale_drawing", msg(39));
  }
}

// Brings a newly opened dialog, or one whose device has changed, in line with the settings. It is
// not a pure display step: an area kind the drawing can't serve is replaced in the settings, a
// missing view or window by the display and missing extents by the limits.
void fill_plot_dialog(TileDialog* d) {
  PlotSettings& s = g_dialog_settings;
  // Comes first: it sets the current paper and the plot size, which the effective area and the
  // paper text below are made from.
  paper_size_list(s, s.paper_name);
  set_enabled(d, "window_button", true);
  // Named views: offered when the drawing has any; a name it lacks leaves only the view choice off.
  const std::vector<std::string> views = plottable_views();
  set_enabled(d, "view_button", !views.empty());
  bool view_found = false;
  for (const std::string& v : views) view_found = view_found || v == g_view_name;
  set_enabled(d, "area_view", !views.empty() && view_found);
  if (s.area_kind == 'V' && (views.empty() || !view_found)) s.area_kind = 'D';
  // Extents: a drawing without valid extents offers its limits instead.
  const PlotAreaSources sources = current_plot_area_sources();
  set_enabled(d, "area_extents", sources.has_extents != 0);
  if (s.area_kind == 'E' && !sources.has_extents) s.area_kind = 'L';
  set_enabled(d, "area_window", window_set() != 0);
  if (s.area_kind == 'W' && !window_set()) s.area_kind = 'D';
  // Done only after the three replacements above, so that the toggle turned on is the kind that is
  // stored.
  choose_radio(d, kAreaTiles, 5, area_tile_of(s.area_kind));
  set_on(d, "hide_lines", (s.flags & kPlotHideLines) != 0);
  set_on(d, "polygon_fill", (s.flags & kPlotAreaFill) != 0);
  set_on(d, "file_toggle", (s.flags & kPlotToFile) != 0);
  set_enabled(d, "file_toggle", !(s.flags & kPlotNoFileQuestion));
  set_enabled(d, "file_name", (s.flags & kPlotToFile) != 0);
  set_enabled(d, "device_list", configured_device_count() > 0);
  choose_radio(d, kUnitTiles, 2, s.units == 1 ? "units_mm" : "units_inches");
  draw_paper_picture(d, "paper_picture");
  dialog_set_text(d, "size_label", msg(s.units == 1 ? 58 : 57));
  dialog_set_text(d, "paper_name", paper_display_name(s.paper_name[0] ? s.paper_name : kUserPaperName).c_str());
  show_scale(d);
  show_pen_width(d);
  show_effective_area(d);
  show_paper_text(d);
  dialog_set_text(d, "device", device_description().c_str());
  set_enabled(d, "preview", true);
  set_enabled(d, "preview_partial", true);
  set_enabled(d, "preview_full", true);
  set_enabled(d, "help", false);
  // The device's own questions: no driver asks any yet.
  set_enabled(d, "questions", false);
  const std::uint8_t caps = g_dialog_device_parameters.pen_capabilities;
  set_enabled(d, "pens", !((s.flags & kPlotClipToArea) && !(caps & 0x27)));
  set_enabled(d, "orientation", true);
}

void on_area(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const char* key = tile_key(p->tile);
  for (int i = 0; i < 5; ++i) {
    if (std::strcmp(key, kAreaTiles[i]) != 0) continue;
    // Coming from a view, with no window accepted in this run, the window is zeroed before it
    // becomes the plotted area, and zeros are what window_set takes for no window. Setting the
    // flag makes this happen at most once in a run.
    if (kAreaKinds[i] == 'W' && g_dialog_settings.area_kind == 'V' && !g_window_valid) {
      const double none[4] = {};
      set_plot_window(g_dialog_settings, none);
      g_window_valid = 1;
    }
    g_dialog_settings.area_kind = kAreaKinds[i];
    choose_radio(p->dialog, kAreaTiles, 5, key);
  }
  g_settings_changed = 1;
  show_effective_area(p->dialog);
}

void on_option_toggle(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const char* key = tile_key(p->tile);
  const bool on = p->value && std::strcmp(p->value, "1") == 0;
  // Keys other than the first two are taken for the plot-to-file toggle, so a further toggle on
  // this callback needs a branch of its own.
  std::uint32_t bit = 0;
  if (std::strcmp(key, "hide_lines") == 0) bit = kPlotHideLines;
  else if (std::strcmp(key, "polygon_fill") == 0) bit = kPlotAreaFill;
  else bit = kPlotToFile;
  if (on) g_dialog_settings.flags |= bit;
  else g_dialog_settings.flags &= ~bit;
  if (bit == kPlotToFile) set_enabled(p->dialog, "file_name", on);
  g_settings_changed = 1;
}

void on_units(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const std::uint8_t units = std::strcmp(tile_key(p->tile), "units_mm") == 0 ? 1 : 0;
  choose_radio(p->dialog, kUnitTiles, 2, tile_key(p->tile));
  if (units == g_dialog_settings.units) return;
  // Only the shown values change; what is stored stays in the stored unit.
  g_dialog_settings.units = units;
  // These calls read the new unit, so they come after the assignment. paper_size_list has to run
  // before show_paper_text: its table is chosen by unit, and a paper name the other table lacks
  // leaves no current entry, in which case the text shows the size kept in the settings.
  show_pen_width(p->dialog);
  dialog_set_text(p->dialog, "size_label", msg(units == 1 ? 58 : 57));
  paper_size_list(g_dialog_settings, g_dialog_settings.paper_name);
  show_scale(p->dialog);
  show_paper_text(p->dialog);
  show_effective_area(p->dialog);
  g_settings_changed = 1;
}

void on_pen_width(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  double v = 0.0;
  // read_dialog_real leaves v alone when it fails, so v is 0 for unreadable text and negative only
  // for a number that was read. That is how the two messages are told apart: abc gives 61, -0.1
  // gives 66. The box is rewritten either way, which replaces refused text by the stored width.
  if (!read_dialog_real(p->value ? p->value : "", &v) || v < 0.0) {
    set_error_tile_text(p->dialog, msg(v < 0.0 ? 66 : 61));
  } else {
    g_dialog_settings.pen_width = from_display(v);
    g_settings_changed = 1;
  }
  show_pen_width(p->dialog);
}

void on_scale(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const char* key = tile_key(p->tile);
  if (std::strcmp(key, "fit") == 0) {
    if (p->value && std::strcmp(p->value, "1") == 0) g_dialog_settings.flags &= ~kPlotScaleGiven;
    else g_dialog_settings.flags |= kPlotScaleGiven;
  } else {
    double v = 0.0;
    // Zero is refused as well as negative numbers, since the two boxes form a ratio. A number that
    // passes also turns fitting off, and the other half of the scale keeps its stored value.
    if (!read_dialog_real(p->value ? p->value : "", &v) || !(v > 0.0)) {
      set_error_tile_text(p->dialog, msg(61));
      show_scale(p->dialog);
      return;
    }
    if (std::strcmp(key, "scale_plotted") == 0) g_dialog_settings.scale_plotted = from_display(v);
    else g_dialog_settings.scale_drawing = v;
    g_dialog_settings.flags |= kPlotScaleGiven;
  }
  g_settings_changed = 1;
  show_scale(p->dialog);
  show_effective_area(p->dialog);
}

// The yes/no question of a plot file that exists: 1 replace.
const TilePair kReplaceTiles[] = {{nullptr, nullptr}};

int ask_replace(const std::string& path) {
  TileDialog* d = open_dialog(kPlotReplaceDialogName, const_cast<TilePair*>(kReplaceTiles), nullptr, kDialogPairTable);
  // No dialog counts as a no, so on_accept then keeps the main dialog open and the existing file
  // is left alone.
  if (!d) return 0;
  dialog_set_text(d, "message", fmt(74, path.c_str()).c_str());
  return run_dialog(d) == kDialogAccepted ? 1 : 0;
}

// The configuration records the dialog stores, kept to be put back when the file write fails.
struct StoredRecords {
  std::uint8_t settings[kPlotSettingsSize];
  std::uint8_t block[kDeviceParameterBlockSize];
};

void on_accept(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  // A file named here is asked about here; without one the plot command asks for the name.
  if ((g_dialog_settings.flags & kPlotToFile) && g_file_name_set) {
    // The extension is added before the check, so the question is about the name that is kept:
    // plan is looked up as plan.plt with the default extension. Only an existing regular file
    // leads to a question.
    const std::string name = with_extension(g_plot_file_name);
    struct stat st;
    if (file_status(name.c_str(), &st, 1) == 0 && S_ISREG(st.st_mode) && !ask_replace(name)) return;
    g_plot_file_name = name;
  }
  const int config = g_dialog_device.config;
  if (config >= 0) {
    // Written only now; a failed write keeps the stored settings as they were.
    StoredRecords old;
    // Read before store_output_configuration overwrites them; these bytes are what goes back when
    // the flush fails.
    config_get(kConfigFirstOutputId + config, old.settings, sizeof old.settings);
    config_get(kConfigFirstParameterId + config + kFirstOutputSlot, old.block, sizeof old.block);
    DeviceConfiguration c;
    c.settings = g_dialog_settings;
    c.parameters = g_dialog_device_parameters;
    store_output_configuration(config, c);
    g_output_device_slot = static_cast<std::int16_t>(config);
    store_output_devices();
    if (try_flush_configuration() != 0) {
      // Taken at once, because the config_put calls below may change errno. A zero is reported as
      // EIO so that the message names an error. After the records are put back the dialog stays
      // open with the settings as edited.
      const int error = errno;
      config_put(kConfigFirstOutputId + config, old.settings, sizeof old.settings);
      config_put(kConfigFirstParameterId + config + kFirstOutputSlot, old.block, sizeof old.block);
      set_error_tile_text(p->dialog, fmt(75, std::strerror(error ? error : EIO)).c_str());
      return;
    }
  }
  end_dialog(p->dialog, kDialogAccepted);
}

// ---- Pen assignments ------------------------------------------------------------------------

const char* const kPenBoxes[] = {"pen_number", "pen_style", "pen_rate", "pen_weight"};
const char* const kColourNames[] = {"red", "yellow", "green", "cyan", "blue", "magenta", "white"};
// The list tile's value: row numbers with spaces between them, such as 0 3 7. selected_rows reads
// it.
std::string g_pen_selection;
// 0, or the one-based place in kPenBoxes of the box whose text was refused. While it is set,
// on_pen_accept does not close the dialog.
int g_pen_invalid_field = 0;
// 0 when the device takes neither pen numbers nor styles nor rates. The list then holds one
// message instead of 255 colours.
int g_pen_list_editable = 0;

std::uint8_t pen_caps() {
  std::uint8_t caps = g_dialog_device_parameters.pen_capabilities;
  if (caps & 0x20) caps |= kPenTakesNumbers;
  return caps;
}

std::vector<int> selected_rows() {
  // Reading stops at the first piece that is not a number. Rows outside 0 to 254 are dropped,
  // because row n stands for colour n + 1 and the colours end at 255.
  std::vector<int> rows;
  const char* c = g_pen_selection.c_str();
  while (*c) {
    char* end = nullptr;
    const long n = std::strtol(c, &end, 10);
    if (end == c) break;
    if (n >= 0 && n < 255) rows.push_back(static_cast<int>(n));
    c = end;
  }
  return rows;
}

std::string pen_row(int row) {
  const DeviceParameters& b = g_dialog_device_parameters;
  const int colour = row + 1;
  const std::uint8_t caps = pen_caps();
  std::string text = std::to_string(colour) + "\t" + std::to_string(b.pen_numbers[colour]);
  if (caps & kPenTakesStyles) text += "\t" + std::to_string(b.pen_styles[colour]);
  if (caps & kPenTakesRates) text += "\t" + std::to_string(b.pen_rates[colour]);
  if (caps & kPenTakesWidths) text += "\t" + number_text(to_display(b.pen_widths[colour]), 3);
  return text;
}

void fill_pen_list(TileDialog* d, int operation, int row) {
  if (operation == 3) {
    dialog_list_begin(d, "pen_list", 3, 0);
    if (!g_pen_list_editable) dialog_list_add(msg(52));
    else
      for (int r = 0; r < 255; ++r) dialog_list_add(pen_row(r).c_str());
  } else {
    dialog_list_begin(d, "pen_list", 1, row);
    dialog_list_add(pen_row(row).c_str());
  }
  dialog_list_end();
}

void show_pen_values(TileDialog* d) {
  const std::vector<int> rows = selected_rows();
  if (rows.empty()) {
    for (const char* box : kPenBoxes) {
      dialog_set_text(d, box, "");
      set_enabled(d, box, false);
    }
    fill_tile_with_color(d, "colour_swatch", -15, 0);
    dialog_set_text(d, "colour_label", "");
    return;
  }
  const DeviceParameters& b = g_dialog_device_parameters;
  // With several rows selected the boxes show the first one's values. on_pen_value therefore
  // writes only the property that was edited, so that the other rows keep their own values for the
  // rest.
  const int colour = rows[0] + 1;
  const std::uint8_t caps = pen_caps();
  dialog_set_text(d, "pen_number", std::to_string(b.pen_numbers[colour]).c_str());
  set_enabled(d, "pen_number", true);
  const bool on[3] = {(caps & kPenTakesStyles) != 0, (caps & kPenTakesRates) != 0, (caps & kPenTakesWidths) != 0};
  const std::string values[3] = {std::to_string(b.pen_styles[colour]), std::to_string(b.pen_rates[colour]),
                                 number_text(to_display(b.pen_widths[colour]), 3)};
  for (int i = 0; i < 3; ++i) {
    dialog_set_text(d, kPenBoxes[i + 1], on[i] ? values[i].c_str() : "");
    set_enabled(d, kPenBoxes[i + 1], on[i]);
  }
  if (rows.size() > 1) {
    dialog_set_text(d, "colour_label", msg(59));
    fill_tile_with_color(d, "colour_swatch", -15, 0);
  } else {
    fill_tile_with_color(d, "colour_swatch", colour, 0);
    std::string label = std::to_string(colour);
    if (colour <= 7) label += std::string(" ") + kColourNames[colour - 1];
    dialog_set_text(d, "colour_label", label.c_str());
  }
}

void on_pen_list(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  g_pen_selection = p->value ? p->value : "";
  show_pen_values(p->dialog);
}

// 0 inside [low, high], else the range message and 1.
int check_pen_range(TileDialog* d, int value, int low, int high) {
  if (value >= low && value <= high) return 0;
  set_error_tile_text(d, fmt(60, low, high).c_str());
  return 1;
}

void on_pen_value(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const std::vector<int> rows = selected_rows();
  const char* key = tile_key(p->tile);
  if (rows.empty()) {
    dialog_set_text(p->dialog, key, "");
    return;
  }
  // One-based place of the edited box in kPenBoxes, the same numbering as g_pen_invalid_field. It
  // stays 0 when the key is none of them, and then nothing is stored.
  int changed = 0;
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(key, kPenBoxes[i]) == 0) changed = i + 1;
  DeviceParameters& b = g_dialog_device_parameters;
  const std::uint8_t caps = pen_caps();
  const bool enabled[4] = {true, (caps & kPenTakesStyles) != 0, (caps & kPenTakesRates) != 0,
                           (caps & kPenTakesWidths) != 0};
  int integers[3] = {};
  double width = 0.0;
  // Every enabled box is checked again, not only the edited one, so a bad text left in another box
  // stops this change too. The edited box's text comes from the packet, the others' from their
  // tiles. No pen is touched before the whole loop has passed.
  for (int i = 0; i < 4; ++i) {
    if (!enabled[i]) continue;
    const std::string text = i + 1 == changed ? std::string(p->value ? p->value : "") : tile_text(p->dialog, kPenBoxes[i]);
    int refused = 0;
    if (i < 3) {
      const int limits[3][2] = {{1, b.pen_count}, {0, b.max_pen_style}, {0, b.max_pen_rate}};
      if (text.empty() || !parse_dialog_integer(text.c_str(), &integers[i])) {
        set_error_tile_text(p->dialog, msg(61));
        refused = 1;
      } else {
        refused = check_pen_range(p->dialog, integers[i], limits[i][0], limits[i][1]);
      }
    } else if (text.empty() || !read_dialog_real(text.c_str(), &width)) {
      set_error_tile_text(p->dialog, msg(61));
      refused = 1;
    } else if (width < 0.0) {
      set_error_tile_text(p->dialog, msg(66));
      refused = 1;
    }
    if (refused) {
      if (i + 1 != changed) dialog_set_mode(p->dialog, kPenBoxes[i], kTileFocus);
      dialog_set_mode(p->dialog, kPenBoxes[i], kTileSelectText);
      g_pen_invalid_field = i + 1;
      return;
    }
  }
  g_pen_invalid_field = 0;
  for (int row : rows) {
    const int colour = row + 1;
    switch (changed) {
      case 1: b.pen_numbers[colour] = static_cast<std::uint8_t>(integers[0]); break;
      case 2: b.pen_styles[colour] = static_cast<std::uint8_t>(integers[1]); break;
      case 3: b.pen_rates[colour] = static_cast<std::uint8_t>(integers[2]); break;
      case 4: {
        const double stored = from_display(width);
        // A width that has not changed leaves the switch without the message or the pass over the
        // other colours; the row is still redrawn below.
        if (std::fabs(stored - b.pen_widths[colour]) <= 1e-10) break;
        b.pen_widths[colour] = stored;
        // Where widths belong to pens, every colour drawn with the same pen takes it.
        if ((caps & kPenTakesWidths) && !(caps & 0x80)) {
          // Say colours 2 and 9 both use pen 3. A new width for colour 2 is then also written to
          // colour 9, and row 8 of the list is redrawn for it.
          for (int other = 1; other < 256; ++other) {
            if (other == colour || b.pen_numbers[other] != b.pen_numbers[colour]) continue;
            b.pen_widths[other] = stored;
            fill_pen_list(p->dialog, 1, other - 1);
          }
        }
        print_message(msg(10), colour, b.pen_numbers[colour], to_display(stored));
        print_message("\n");
        break;
      }
      default: break;
    }
    fill_pen_list(p->dialog, 1, row);
  }
}

void on_pen_accept(TileActionPacket* p) {
  // Goes back to the box that on_pen_value refused. Without this the dialog could close while a
  // box shows a value that was not stored.
  if (g_pen_invalid_field) {
    dialog_set_mode(p->dialog, kPenBoxes[g_pen_invalid_field - 1], kTileFocus);
    dialog_set_mode(p->dialog, kPenBoxes[g_pen_invalid_field - 1], kTileSelectText);
    return;
  }
  end_dialog(p->dialog, kDialogAccepted);
}

const TilePair kPenTiles[] = {{"pen_list", on_pen_list},     {"pen_number", on_pen_value}, {"pen_style", on_pen_value},
                              {"pen_rate", on_pen_value},    {"pen_weight", on_pen_value}, {kAcceptTile, on_pen_accept},
                              {nullptr, nullptr}};

void pen_assignment_dialog(TileDialog* main) {
  // The callbacks edit the parameter block in place, so this copy is what a cancel puts back.
  const DeviceParameters kept = g_dialog_device_parameters;
  TileDialog* d = open_dialog(kPlotPensDialogName, const_cast<TilePair*>(kPenTiles), nullptr, kDialogPairTable);
  if (!d) return;
  g_pen_selection.clear();
  g_pen_invalid_field = 0;
  const std::uint8_t caps = pen_caps();
  g_pen_list_editable = (caps & (kPenTakesNumbers | kPenTakesStyles | kPenTakesRates)) != 0;
  if (!g_pen_list_editable) {
    set_enabled(d, "pen_list", false);
    for (const char* title : {"pen_title", "style_title", "rate_title", "width_title"}) set_enabled(d, title, false);
  }
  for (const char* box : kPenBoxes) set_enabled(d, box, false);
  fill_pen_list(d, 3, 0);
  show_pen_values(d);
  if (run_dialog(d) == kDialogAccepted) {
    g_settings_changed = 1;
  } else {
    g_dialog_device_parameters = kept;
  }
  g_pen_selection.clear();
  set_enabled(main, "pen_width", !(caps & kPenTakesWidths) && !(g_dialog_settings.flags & kPlotClipToArea));
}

// ---- Paper size dialog ----------------------------------------------------------------------

int g_user_size_error[5] = {};

void fill_paper_list(TileDialog* d) {
  dialog_list_begin(d, "paper_list", 3, 0);
  for (const PaperSizeEntry& e : g_dialog_paper_list) {
    const std::string row = paper_display_name(e.name) + "\t" + number_text(e.width, 2) + "\t" + number_text(e.height, 2);
    dialog_list_add(row.c_str());
  }
  dialog_list_end();
  if (g_dialog_paper_current >= 0) dialog_set_text(d, "paper_list", std::to_string(g_dialog_paper_current).c_str());
  for (int i = 0; i < 5; ++i) {
    const std::string w = "user_w" + std::to_string(i), h = "user_h" + std::to_string(i);
    const double uw = g_dialog_settings.user_widths[i], uh = g_dialog_settings.user_heights[i];
    dialog_set_text(d, w.c_str(), uw > 0.0 ? number_text(to_display(uw), 2).c_str() : "");
    dialog_set_text(d, h.c_str(), uh > 0.0 ? number_text(to_display(uh), 2).c_str() : "");
  }
}

void on_paper_list(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  int row = -1;
  if (!parse_dialog_integer(p->value ? p->value : "", &row) || row < 0 ||
      row >= static_cast<int>(g_dialog_paper_list.size()))
    return;
  // Copied out of the entry, because paper_size_list clears the list that holds it before it uses
  // the name.
  const std::string name = g_dialog_paper_list[static_cast<size_t>(row)].name;
  paper_size_list(g_dialog_settings, name.c_str());
  if ((g_dialog_settings.flags & kPlotStepFactor) && g_dialog_settings.step_factor > 1.0) {
    const char* unit = msg(g_dialog_settings.units == 1 ? 37 : 36);
    // steps_per_unit_x counts per stored unit and to_display(1.0) is the number of display units
    // in one stored unit, so the quotient is steps per display unit. With 1016 steps and 25.4
    // display units it is 40.
    const int steps = static_cast<int>(std::lround(g_dialog_settings.steps_per_unit_x / to_display(1.0)));
    set_error_tile_text(p->dialog, fmt(78, steps, unit).c_str());
  }
}

void on_user_size(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const char* key = tile_key(p->tile);
  // OK and the ten size boxes share this callback. OK looks for the first user size marked as
  // incomplete; a positive width there means that the height is the missing side, which selects
  // message 27 instead of 28.
  if (std::strcmp(key, kAcceptTile) == 0) {
    for (int i = 0; i < 5; ++i) {
      if (!g_user_size_error[i]) continue;
      const std::string name = i == 0 ? std::string(msg(30)) : fmt(31, i);
      set_error_tile_text(p->dialog, fmt(g_dialog_settings.user_widths[i] > 0.0 ? 27 : 28, name.c_str()).c_str());
      return;
    }
    end_dialog(p->dialog, kDialogAccepted);
    return;
  }
  // The keys have the form user_w3: character 5 tells width from height and character 6 is the
  // user size, 0 to 4.
  const bool is_width = key[5] == 'w';
  const int i = key[6] - '0';
  if (i < 0 || i > 4) return;
  double& field = is_width ? g_dialog_settings.user_widths[i] : g_dialog_settings.user_heights[i];
  const double other = is_width ? g_dialog_settings.user_heights[i] : g_dialog_settings.user_widths[i];
  const std::string text = p->value ? p->value : "";
  double v = 0.0;
  // Emptying a box does not delete the size: the stored one is shown again, without a message.
  if (!read_dialog_real(text.c_str(), &v)) {
    if (!text.empty()) set_error_tile_text(p->dialog, msg(61));
    dialog_set_text(p->dialog, key, field > 0.0 ? number_text(to_display(field), 2).c_str() : "");
    return;
  }
  const double stored = from_display(v);
  // The limit is compared in stored units, so it is the same size in both display units; the
  // message gives it converted.
  if (stored >= kMaxTypedSize) {
    set_error_tile_text(p->dialog, fmt(83, to_display(kMaxTypedSize)).c_str());
    dialog_set_text(p->dialog, key, field > 0.0 ? number_text(to_display(field), 2).c_str() : "");
    return;
  }
  field = stored;
  dialog_set_text(p->dialog, key, number_text(v, 2).c_str());
  // A pair needs both sides positive. With one missing, the edit is kept and the pair is marked,
  // so that the user can type the other side next. A complete pair becomes the current paper at
  // once, and the list is built again with it.
  if (!(other > 0.0) || !(field > 0.0)) {
    g_user_size_error[i] = 1;
    return;
  }
  g_user_size_error[i] = 0;
  paper_size_list(g_dialog_settings, user_entry_name(i).c_str());
  fill_paper_list(p->dialog);
}

TilePair kPaperTiles[] = {{"paper_list", on_paper_list}, {kAcceptTile, on_user_size}, {"user_w0", on_user_size},
                          {"user_h0", on_user_size},     {"user_w1", on_user_size}, {"user_h1", on_user_size},
                          {"user_w2", on_user_size},     {"user_h2", on_user_size}, {"user_w3", on_user_size},
                          {"user_h3", on_user_size},     {"user_w4", on_user_size}, {"user_h4", on_user_size},
                          {nullptr, nullptr}};

void paper_size_dialog(TileDialog* main) {
  const PlotSettings kept = g_dialog_settings;
  TileDialog* d = open_dialog(kPlotPaperDialogName, kPaperTiles, nullptr, kDialogPairTable);
  if (!d) return;
  std::memset(g_user_size_error, 0, sizeof g_user_size_error);
  dialog_set_text(d, "unit_label", msg(g_dialog_settings.units == 1 ? 35 : 34));
  paper_size_list(g_dialog_settings, g_dialog_settings.paper_name);
  fill_paper_list(d);
  if (run_dialog(d) == kDialogAccepted) {
    g_settings_changed = 1;
  } else {
    g_dialog_settings = kept;
    // Putting the settings back is not enough: the paper list and its current index were built
    // from the edited ones and have to be built again.
    paper_size_list(g_dialog_settings, g_dialog_settings.paper_name);
  }
  dialog_set_text(main, "paper_name",
                  paper_display_name(g_dialog_settings.paper_name[0] ? g_dialog_settings.paper_name : kUserPaperName).c_str());
  draw_paper_picture(main, "paper_picture");
  show_paper_text(main);
  show_effective_area(main);
}

// ---- Rotation and origin ------------------------------------------------------------------

const char* const kRotationTiles[] = {"rotate_0", "rotate_90", "rotate_180", "rotate_270"};

void on_rotation(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const char* key = tile_key(p->tile);
  // The rotation is two bits that add up: 90 and 180 together are 270, and no bit is 0. Both are
  // cleared before the new ones go in, so the old angle does not mix in.
  std::uint32_t bits = 0;
  if (std::strcmp(key, "rotate_90") == 0) bits = kPlotRotate90;
  else if (std::strcmp(key, "rotate_180") == 0) bits = kPlotRotate180;
  else if (std::strcmp(key, "rotate_270") == 0) bits = kPlotRotate90 | kPlotRotate180;
  g_dialog_settings.flags = (g_dialog_settings.flags & ~(kPlotRotate90 | kPlotRotate180)) | bits;
  choose_radio(p->dialog, kRotationTiles, 4, key);
}

void on_origin(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const bool is_x = std::strcmp(tile_key(p->tile), "origin_x") == 0;
  double& field = is_x ? g_dialog_settings.origin_x : g_dialog_settings.origin_y;
  // The origin has only an upper limit here, the largest width or height in the settings, and has
  // to stay below it; negative origins pass. Refused text is replaced by the stored origin at the
  // end.
  const double limit = is_x ? g_dialog_settings.max_width : g_dialog_settings.max_height;
  double v = 0.0;
  if (!read_dialog_real(p->value ? p->value : "", &v)) {
    set_error_tile_text(p->dialog, msg(61));
  } else if (!(from_display(v) < limit)) {
    set_error_tile_text(p->dialog, fmt(24, to_display(limit)).c_str());
  } else {
    field = from_display(v);
  }
  dialog_set_text(p->dialog, tile_key(p->tile), number_text(to_display(field), 2).c_str());
}

TilePair kOrientationTiles[] = {{"rotate_0", on_rotation},   {"rotate_90", on_rotation}, {"rotate_180", on_rotation},
                                {"rotate_270", on_rotation}, {"origin_x", on_origin},    {"origin_y", on_origin},
                                {nullptr, nullptr}};

void orientation_dialog(TileDialog* main) {
  const PlotSettings kept = g_dialog_settings;
  TileDialog* d = open_dialog(kPlotOrientationDialogName, kOrientationTiles, nullptr, kDialogPairTable);
  if (!d) return;
  choose_radio(d, kRotationTiles, 4, kRotationTiles[plot_rotation_quarters(g_dialog_settings) & 3]);
  dialog_set_text(d, "origin_x", number_text(to_display(g_dialog_settings.origin_x), 2).c_str());
  dialog_set_text(d, "origin_y", number_text(to_display(g_dialog_settings.origin_y), 2).c_str());
  if (run_dialog(d) == kDialogAccepted) {
    g_settings_changed = 1;
  } else {
    g_dialog_settings.origin_x = kept.origin_x;
    g_dialog_settings.origin_y = kept.origin_y;
    g_dialog_settings.flags = kept.flags;
  }
  show_paper_text(main);
  show_effective_area(main);
}

// ---- Window -------------------------------------------------------------------------------

const char* const kWindowBoxes[] = {"window_x1", "window_y1", "window_x2", "window_y2"};
double g_window_edit[4] = {};

void show_window_boxes(TileDialog* d) {
  for (int i = 0; i < 4; ++i) dialog_set_text(d, kWindowBoxes[i], number_text(g_window_edit[i], 4).c_str());
}

void on_window_value(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const char* key = tile_key(p->tile);
  if (std::strcmp(key, "pick") == 0) {
    // The corners can't be picked under an open dialog. This ends the window dialog, on_button
    // sees the flag and ends the main one, and plot_configuration_dialog then asks for the points.
    g_pick_pending = 1;
    end_dialog(p->dialog, kDialogCancelled);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(key, kWindowBoxes[i]) != 0) continue;
    double v = 0.0;
    if (read_dialog_real(p->value ? p->value : "", &v)) g_window_edit[i] = v;
    else set_error_tile_text(p->dialog, msg(61));
  }
  show_window_boxes(p->dialog);
}

void on_window_accept(TileActionPacket* p) {
  double* w = g_window_edit;
  // The corners may be typed in any order: 8, 1, 2, 5 becomes 2, 1, 8, 5. After the swaps only
  // equal sides can fail the test, that is a window without width or height.
  if (w[0] > w[2]) std::swap(w[0], w[2]);
  if (w[1] > w[3]) std::swap(w[1], w[3]);
  if (!(w[2] > w[0]) || !(w[3] > w[1])) {
    set_error_tile_text(p->dialog, msg(5));
    show_window_boxes(p->dialog);
    return;
  }
  end_dialog(p->dialog, kDialogAccepted);
}

TilePair kWindowTiles[] = {{"pick", on_window_value},      {"window_x1", on_window_value}, {"window_y1", on_window_value},
                           {"window_x2", on_window_value}, {"window_y2", on_window_value}, {kAcceptTile, on_window_accept},
                           {nullptr, nullptr}};

// The window dialog: with picked, its corners come from the pick. 1 accepted.
int window_dialog(const double* picked) {
  TileDialog* d = open_dialog(kPlotWindowDialogName, kWindowTiles, nullptr, kDialogPairTable);
  if (!d) return 0;
  if (picked) {
    std::memcpy(g_window_edit, picked, sizeof g_window_edit);
  } else if (!window_set()) {
    // The visible area, a little inside the view's border.
    const PlotAreaSources sources = current_plot_area_sources();
    // Shrinks the visible area about its centre: 0 to 100 in x has centre 50 and half width 47.5,
    // which gives 2.5 to 97.5.
    const double cx = (sources.display[0] + sources.display[2]) / 2, cy = (sources.display[1] + sources.display[3]) / 2;
    const double hw = (sources.display[2] - sources.display[0]) / 2 * kDefaultWindowFactor;
    const double hh = (sources.display[3] - sources.display[1]) / 2 * kDefaultWindowFactor;
    const double w[4] = {cx - hw, cy - hh, cx + hw, cy + hh};
    std::memcpy(g_window_edit, w, sizeof g_window_edit);
  } else {
    plot_window(g_dialog_settings, g_window_edit);
  }
  show_window_boxes(d);
  const int accepted = run_dialog(d) == kDialogAccepted;
  if (accepted) {
    // Setting g_window_valid along with the corners keeps on_area from zeroing the window when the
    // user goes to a view and back.
    set_plot_window(g_dialog_settings, g_window_edit);
    std::memcpy(g_window_corners, g_window_edit, sizeof g_window_corners);
    g_window_valid = 1;
    g_dialog_settings.area_kind = 'W';
    g_settings_changed = 1;
  }
  return accepted;
}

// ---- Named views and the plot file ----------------------------------------------------------

std::vector<std::string> g_listed_views;
int g_view_row = 0;

void on_view_list(TileActionPacket* p) {
  int row = 0;
  if (parse_dialog_integer(p->value ? p->value : "", &row) && row >= 0 && row < static_cast<int>(g_listed_views.size()))
    g_view_row = row;
}

TilePair kViewTiles[] = {{"view_list", on_view_list}, {nullptr, nullptr}};

void view_dialog(TileDialog* main) {
  g_listed_views = plottable_views();
  if (g_listed_views.empty()) return;
  TileDialog* d = open_dialog(kPlotViewsDialogName, kViewTiles, nullptr, kDialogPairTable);
  if (!d) return;
  g_view_row = 0;
  dialog_list_begin(d, "view_list", 3, 0);
  for (size_t i = 0; i < g_listed_views.size(); ++i) {
    dialog_list_add(g_listed_views[i].c_str());
    if (g_listed_views[i] == g_view_name) g_view_row = static_cast<int>(i);
  }
  dialog_list_end();
  dialog_set_text(d, "view_list", std::to_string(g_view_row).c_str());
  if (run_dialog(d) != kDialogAccepted) return;
  const std::string& chosen = g_listed_views[static_cast<size_t>(g_view_row)];
  if (chosen != g_view_name || g_dialog_settings.area_kind != 'V') g_settings_changed = 1;
  g_view_name = chosen;
  // Clearing first and copying at most size - 1 bytes keeps a closing zero in the field. A longer
  // name is cut there, while g_view_name holds it whole.
  std::memset(g_dialog_settings.area, 0, sizeof g_dialog_settings.area);
  std::memcpy(g_dialog_settings.area, chosen.data(), std::min(chosen.size(), sizeof g_dialog_settings.area - 1));
  g_dialog_settings.area_kind = 'V';
  set_enabled(main, "area_view", true);
  choose_radio(main, kAreaTiles, 5, "area_view");
  show_effective_area(main);
}

std::string g_typed_file;

void on_file_typed(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  g_typed_file = p->value ? p->value : "";
}

void on_file_accept(TileActionPacket* p) {
  const size_t first = g_typed_file.find_first_not_of(" \t");
  const size_t last = g_typed_file.find_last_not_of(" \t");
  g_typed_file = first == std::string::npos ? std::string() : g_typed_file.substr(first, last - first + 1);
  if (!plot_file_name_usable(g_typed_file)) {
    set_error_tile_text(p->dialog, msg(61));
    return;
  }
  end_dialog(p->dialog, kDialogAccepted);
}

TilePair kFileTiles[] = {{"file", on_file_typed}, {kAcceptTile, on_file_accept}, {nullptr, nullptr}};

void plot_file_dialog() {
  TileDialog* d = open_dialog(kPlotFileDialogName, kFileTiles, nullptr, kDialogPairTable);
  if (!d) return;
  g_typed_file = g_file_name_set ? g_plot_file_name : with_extension(default_plot_name());
  dialog_set_text(d, "file", g_typed_file.c_str());
  if (run_dialog(d) != kDialogAccepted) return;
  g_plot_file_name = with_extension(g_typed_file);
  g_file_name_set = 1;
  g_settings_changed = 1;
}

// ---- Device choice ------------------------------------------------------------------------

std::vector<int> g_listed_devices;

// Makes the configuration the dialog's device: what was edited there in this run, else what is
// stored for it. 0, or -1 when its driver is not there.
int switch_device(int config) {
  // Looked up before anything is changed, so a failure leaves the dialog on its old device.
  const OutputDriverEntry* driver = output_configuration_driver(config);
  if (!driver) return -1;
  // Only configurations are kept by number; the session's device, -1, is not entered in the map.
  // The kept edits live until the dialog ends, and on_accept stores just those of the device
  // chosen last.
  if (g_dialog_device.config >= 0)
    g_visited_devices[g_dialog_device.config] = DeviceConfiguration{g_dialog_settings, g_dialog_device_parameters, {}};
  g_dialog_device.config = config;
  g_dialog_device.driver = driver;
  auto kept = g_visited_devices.find(config);
  if (kept != g_visited_devices.end()) {
    g_dialog_settings = kept->second.settings;
    g_dialog_device_parameters = kept->second.parameters;
  } else {
    DeviceConfiguration c;
    load_output_configuration(config, &c);
    g_dialog_settings = c.settings;
    g_dialog_device_parameters = c.parameters;
  }
  return 0;
}

void show_device_texts(TileDialog* d) {
  const OutputDriverEntry* driver = g_dialog_device.driver;
  dialog_set_text(d, "driver", driver ? driver->description : msg(40));
  const std::string port = g_file_name_set ? g_plot_file_name : with_extension(default_plot_name());
  dialog_set_text(d, "port", fmt(76, port.c_str()).c_str());
}

void on_device_choice(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  int row = -1;
  if (!parse_dialog_integer(p->value ? p->value : "", &row) || row < 0 || row >= static_cast<int>(g_listed_devices.size()))
    return;
  if (switch_device(g_listed_devices[static_cast<size_t>(row)]) != 0) {
    set_error_tile_text(p->dialog, msg(44));
    return;
  }
  show_device_texts(p->dialog);
  g_settings_changed = 1;
}

TilePair kDeviceTiles[] = {{"device_list", on_device_choice}, {nullptr, nullptr}};

void device_list_dialog(TileDialog* main) {
  // switch_device changes all three of these at a click, before OK, so a cancel has to put all
  // three back.
  const PlotDevice kept_device = g_dialog_device;
  const PlotSettings kept_settings = g_dialog_settings;
  const DeviceParameters kept_parameters = g_dialog_device_parameters;
  TileDialog* d = open_dialog(kPlotDevicesDialogName, kDeviceTiles, nullptr, kDialogPairTable);
  if (!d) return;
  g_listed_devices.clear();
  dialog_list_begin(d, "device_list", 3, 0);
  int current = 0;
  // Configurations without a driver are skipped, so a row is not a configuration number: with
  // drivers at 0 and 2, row 1 is configuration 2. g_listed_devices does the translation for
  // on_device_choice.
  for (int k = 0; k <= g_output_device_last; ++k) {
    if (!output_configuration_has_driver(k)) continue;
    const OutputDeviceConfig& r = g_output_devices[k + kFirstOutputSlot];
    if (k == g_dialog_device.config) current = static_cast<int>(g_listed_devices.size());
    g_listed_devices.push_back(k);
    dialog_list_add(fmt(77, r.config_name[0] ? r.config_name : r.description, k + 1).c_str());
  }
  dialog_list_end();
  dialog_set_text(d, "device_list", std::to_string(current).c_str());
  show_device_texts(d);
  set_enabled(d, "questions", false);
  if (run_dialog(d) != kDialogAccepted) {
    g_dialog_device = kept_device;
    g_dialog_settings = kept_settings;
    g_dialog_device_parameters = kept_parameters;
  }
  fill_plot_dialog(main);
}

// ---- Optimisation level -------------------------------------------------------------------

int g_level_edit = 0;

void show_levels(TileDialog* d) {
  const int max = std::min<int>(g_dialog_settings.max_optimisation_level, kMaxOptimisationLevel);
  for (int level = 1; level <= kMaxOptimisationLevel; ++level) {
    const std::string key = "level" + std::to_string(level);
    set_enabled(d, key.c_str(), level <= max);
    set_on(d, key.c_str(), level <= g_level_edit);
  }
  dialog_set_text(d, "level_text", g_level_edit == 0 ? msg(53) : fmt(54, g_level_edit).c_str());
}

void on_level(TileActionPacket* p) {
  // The level is the digit in the key, level4 being 4. Checking it gives level 4, unchecking it
  // gives 3, and show_levels then sets the other toggles to match.
  const int level = tile_key(p->tile)[5] - '0';
  // The levels are cumulative: checking one turns every lower one on and the higher ones off.
  const bool on = p->value && std::strcmp(p->value, "1") == 0;
  g_level_edit = on ? level : level - 1;
  show_levels(p->dialog);
}

TilePair kLevelTiles[] = {{"level1", on_level}, {"level2", on_level}, {"level3", on_level}, {"level4", on_level},
                          {"level5", on_level}, {"level6", on_level}, {nullptr, nullptr}};

void optimisation_dialog() {
  TileDialog* d = open_dialog(kPlotOptimisationDialogName, kLevelTiles, nullptr, kDialogPairTable);
  if (!d) return;
  // A stored level above the device's maximum is brought down to it; otherwise toggles that are
  // disabled would show as checked.
  g_level_edit = std::min<int>(g_dialog_settings.optimisation_level, g_dialog_settings.max_optimisation_level);
  show_levels(d);
  if (run_dialog(d) != kDialogAccepted) return;
  g_dialog_settings.optimisation_level = static_cast<std::uint8_t>(g_level_edit);
  g_settings_changed = 1;
}

// ---- Preview -------------------------------------------------------------------------------

const char* const kPreviewTiles[] = {"preview_partial", "preview_full"};

void on_preview_kind(TileActionPacket* p) { choose_radio(p->dialog, kPreviewTiles, 2, tile_key(p->tile)); }

// Draws a rectangle's edges in an image tile.
void image_rectangle(const int r[4], int colour) {
  dialog_image_line(r[0], r[1], r[2], r[1], colour);
  dialog_image_line(r[2], r[1], r[2], r[3], colour);
  dialog_image_line(r[2], r[3], r[0], r[3], colour);
  dialog_image_line(r[0], r[3], r[0], r[1], colour);
}

// The partial preview: the paper and the area the plot covers on it, with the warnings.
void partial_preview_dialog() {
  PlotSettings copy = g_dialog_settings;
  PlotAreaSources sources = current_plot_area_sources();
  if (copy.area_kind == 'V') sources.has_view = named_view_window(g_view_name.c_str(), sources.view, &sources.named_view);
  PlotGeometry g;
  int flags = compute_plot_transform(copy, sources, 2, 0, &g);
  if (g.no_extents) flags |= kPreviewNoExtents;
  static const TilePair kNoTiles[] = {{nullptr, nullptr}};
  TileDialog* d = open_dialog(kPlotPreviewDialogName, const_cast<TilePair*>(kNoTiles), nullptr, kDialogPairTable);
  if (!d) return;
  int width = 0, height = 0;
  dialog_tile_size(d, "preview_paper", &width, &height);
  const PartialPreview view = partial_preview(copy, g, flags, width, height);
  dialog_image_begin(d, "preview_paper");
  dialog_image_fill(0, 0, width, height, -15);
  image_rectangle(view.paper, 1);
  for (const PreviewLine& l : preview_area_lines(view)) {
    if (!l.dashed) {
      dialog_image_line(l.x1, l.y1, l.x2, l.y2, l.colour);
      continue;
    }
    for (const auto& d : dashed_image_line(l.x1, l.y1, l.x2, l.y2, l.y1 == l.y2)) dialog_image_line(d[0], d[1], d[2], d[3], l.colour);
  }
  dialog_image_end();
  int w2 = 0, h2 = 0;
  dialog_tile_size(d, "preview_warning", &w2, &h2);
  dialog_image_begin(d, "preview_warning");
  dialog_image_fill(0, 0, w2, h2, view.drawn && view.flags ? 3 : -15);
  dialog_image_end();
  dialog_set_text(d, "warning_note", view.drawn && view.flags ? msg(13) : "");
  char text[160];
  std::snprintf(text, sizeof text, msg(14), to_display(copy.plot_width), to_display(copy.plot_height));
  dialog_set_text(d, "paper_text", text);
  std::snprintf(text, sizeof text, msg(15), to_display(g.width), to_display(g.height));
  dialog_set_text(d, "area_text", text);
  const std::vector<std::string> lines = preview_warning_lines(view.flags);
  dialog_list_begin(d, "warnings", 3, 0);
  // The loop stops one short: the last line goes to warning_count below, and back() there needs
  // lines to hold at least that one.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) dialog_list_add(lines[i].c_str());
  dialog_list_end();
  dialog_set_text(d, "warning_count", lines.back().c_str());
  run_dialog(d);
}

// The preview button: the partial preview in its dialog, or the full preview of the plot on the
// screen, shown with the dialog closed (it opens again after the preview's own dialog ends).
void preview_button(TileDialog* main) {
  if (tile_text(main, "preview_full") == "1") {
    // Preparation runs while the dialog is still open, so a stop, answer 2, can be reported in its
    // error tile and the dialog stays. Any other answer sets the flag and ends the dialog;
    // plot_configuration_dialog then runs the session and opens the dialog again with the full
    // preview still chosen.
    if (prepare_full_preview(g_dialog_settings) == 2) {
      // What stopped the plot may have said so in the tile already (a break of the hidden lines).
      if (tile_text(main, "error").empty()) set_error_tile_text(main, msg(12));
      return;
    }
    g_preview_pending = 1;
    end_dialog(main, kDialogCancelled);
    return;
  }
  partial_preview_dialog();
}

// ---- Main dialog buttons ------------------------------------------------------------------

void on_button(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const char* key = tile_key(p->tile);
  if (std::strcmp(key, "pens") == 0) pen_assignment_dialog(p->dialog);
  else if (std::strcmp(key, "paper") == 0) paper_size_dialog(p->dialog);
  else if (std::strcmp(key, "orientation") == 0) orientation_dialog(p->dialog);
  else if (std::strcmp(key, "view_button") == 0) view_dialog(p->dialog);
  else if (std::strcmp(key, "file_name") == 0) plot_file_dialog();
  else if (std::strcmp(key, "device_list") == 0) device_list_dialog(p->dialog);
  else if (std::strcmp(key, "optimisation") == 0) optimisation_dialog();
  else if (std::strcmp(key, "preview") == 0) preview_button(p->dialog);
  else if (std::strcmp(key, "window_button") == 0) {
    const int accepted = window_dialog(nullptr);
    if (g_pick_pending) {
      // The corners are picked in the drawing with the dialog closed.
      end_dialog(p->dialog, kDialogCancelled);
      return;
    }
    if (accepted) {
      set_enabled(p->dialog, "area_window", true);
      choose_radio(p->dialog, kAreaTiles, 5, "area_window");
      show_effective_area(p->dialog);
    }
  }
}

const TilePair kMainTiles[] = {
    {"area_display", on_area},      {"area_extents", on_area},      {"area_limits", on_area},
    {"area_view", on_area},         {"area_window", on_area},       {"hide_lines", on_option_toggle},
    {"polygon_fill", on_option_toggle}, {"file_toggle", on_option_toggle}, {"units_inches", on_units},
    {"units_mm", on_units},         {"pen_width", on_pen_width},    {"fit", on_scale},
    {"scale_plotted", on_scale},    {"scale_drawing", on_scale},    {"pens", on_button},
    {"paper", on_button},           {"orientation", on_button},     {"view_button", on_button},
    {"window_button", on_button},   {"file_name", on_button},       {"device_list", on_button},
    {"optimisation", on_button},    {"preview", on_button},         {"preview_partial", on_preview_kind},
    {"preview_full", on_preview_kind}, {kAcceptTile, on_accept},    {nullptr, nullptr},
};

// Two corners picked in the drawing, in the current view's display frame (where the plot's
// window lies): kInputValue, or the input's result when it was not a point.
int pick_window_corners(double* x1, double* y1, double* x2, double* y2) {
  const PlotAreaSources sources = current_plot_area_sources();
  double corner[2][2] = {};
  for (int i = 0; i < 2; ++i) {
    InputRequest r{};
    show_prompt(lookup_message(kCornerGroup, i == 0 ? kFirstCornerId : kOtherCornerId));
    Point3 point;
    const int rc = get_point(&r, &point);
    // The outputs are written only when both corners are there, so after any other result the
    // caller's values are untouched.
    if (rc != kInputValue) return rc;
    // The point goes to world coordinates first and from there to the display frame, because
    // world_to_display expects world input.
    Point3 world, shown;
    normal_to_world_point(point, world);
    transform_point(shown, world, sources.display_view.world_to_display, 1);
    corner[i][0] = shown.x;
    corner[i][1] = shown.y;
  }
  *x1 = corner[0][0];
  *y1 = corner[0][1];
  *x2 = corner[1][0];
  *y2 = corner[1][1];
  return kInputValue;
}

// ---- Question collection ------------------------------------------------------------------

void flush_pending_question_text() {
  while (!g_question_pending.empty()) {
    // Each call makes one row and gives back the rest. Should the rest not get shorter, the text
    // is added as it stands and the store is emptied, or the loop would not end.
    const std::string rest = break_question_text(g_question_pending, 90);
    if (rest.size() >= g_question_pending.size()) {
      add_question_row(g_question_pending);
      g_question_pending.clear();
    } else {
      g_question_pending = rest;
    }
  }
}

// A definition value in double quotes, with \ and " escaped.
std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    if (static_cast<unsigned char>(c) >= 32) q += c;
  }
  return q + "\"";
}

// The question on show. answered turns 1 when the text has passed the check for its type, and low
// and high are the range for types 60 and 65.
struct QuestionState {
  int type = 0, low = 0, high = 0;
  std::string answer;
  int answered = 0;
};
QuestionState g_question;

void on_question_answer(TileActionPacket* p) {
  set_error_tile_text(p->dialog, "");
  const std::string text = p->value ? p->value : "";
  // Type 10 takes a number from 0 up, 60 and 65 a whole number from low to high, and 120 a single
  // letter that, upper-cased, matches the first character of message 67 or 68. Text of any other
  // type is taken as it is. A refused text sets answered back to 0, so OK does not go through on
  // an earlier good answer.
  const int type = g_question.type;
  if (type == 10) {
    double v = 0.0;
    if (!read_dialog_real(text.c_str(), &v)) { set_error_tile_text(p->dialog, msg(61)); g_question.answered = 0; return; }
    if (v < 0.0) { set_error_tile_text(p->dialog, msg(66)); g_question.answered = 0; return; }
  } else if (type == 60 || type == 65) {
    int v = 0;
    if (!parse_dialog_integer(text.c_str(), &v)) { set_error_tile_text(p->dialog, msg(61)); g_question.answered = 0; return; }
    if (check_pen_range(p->dialog, v, g_question.low, g_question.high)) { g_question.answered = 0; return; }
  } else if (type == 120) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text.empty() ? 0 : text[0])));
    if (text.size() != 1 || (c != msg(67)[0] && c != msg(68)[0])) {
      set_error_tile_text(p->dialog, msg(61));
      g_question.answered = 0;
      return;
    }
  }
  g_question.answer = text;
  g_question.answered = 1;
}

void on_question_accept(TileActionPacket* p) {
  // The box's text is checked once more: a script may press OK without editing it.
  if (!g_question.answered) {
    // The packet is copied and given the text now in the box. The pointer is good for this call
    // only, which is enough, as on_question_answer makes its own string of it.
    TileActionPacket again = *p;
    std::string text = tile_text(p->dialog, "answer");
    again.value = text.c_str();
    on_question_answer(&again);
    if (!g_question.answered) return;
  }
  end_dialog(p->dialog, kDialogAccepted);
}

TilePair kQuestionTiles[] = {{"answer", on_question_answer}, {kAcceptTile, on_question_accept}, {nullptr, nullptr}};

// Runs one page of the generated dialog: its result.
int run_question_page(const std::vector<std::string>& rows, const char* prompt, const char* title, const char* default_text) {
  const std::string definition = question_dialog_definition(rows, prompt, title);
  // The generated definition lives in a set of its own for the time of one page. The set is popped
  // and freed whether or not the dialog opened, and the next page defines a dialog of the same
  // name.
  DefinitionSet* set = definition_set_new(8, 0, kPlotQuestionDialogName);
  definition_set_push(set);
  int result = kDialogCancelled;
  if (dialog_load_definition_text(definition.c_str(), definition.size(), kPlotQuestionDialogName)) {
    TileDialog* d = open_dialog(kPlotQuestionDialogName, kQuestionTiles, nullptr, kDialogPairTable);
    if (d) {
      if (prompt) {
        dialog_set_text(d, "answer", default_text ? default_text : "");
        g_question.answered = 0;
      } else {
        g_question.answered = 1;
      }
      result = run_dialog(d);
    }
  }
  definition_set_pop();
  definition_set_free(set);
  return result;
}

}  // namespace

// ---- Shared pieces ----------------------------------------------------------------------------

int read_dialog_real(const char* text, double* value) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  if (!*text) return 0;
  // Digits, one sign, a point and an exponent only: no names such as inf or nan, no hex.
  for (const char* c = text; *c; ++c)
    if (!std::strchr("0123456789+-.eE \t", *c)) return 0;
  char* end = nullptr;
  // The filter above lets through text such as 1-2 or 1.5 2, so strtod has to have used up all of
  // it but trailing blanks. errno is zeroed first because strtod only sets it, and ERANGE refuses
  // 1e999. On a refusal value is not written, which on_pen_width depends on.
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || errno == ERANGE || !std::isfinite(v)) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return 0;
  *value = v;
  return 1;
}

int parse_dialog_integer(const char* text, int* value) {
  if (!text) return 0;
  while (*text == ' ') ++text;
  const char* c = text;
  if (*c == '-' || *c == '+') ++c;
  if (!std::isdigit(static_cast<unsigned char>(*c))) return 0;
  long v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*c)); ++c) {
    v = v * 10 + (*c - '0');
    if (v > 1000000000L) return 0;
  }
  // One trailing space is allowed. A list value with several rows, such as 7 9, is refused.
  if (*c == ' ') ++c;
  if (*c) return 0;
  *value = static_cast<int>(*text == '-' ? -v : v);
  return 1;
}

int paper_size_list(PlotSettings& s, const char* name) {
  // The largest size is converted so that it can be compared with the table, which is in the
  // display unit. The list is put together in a fixed order: the standard sizes that fit, the
  // largest size, then the user sizes.
  const double mw = plot_units_to_display(s, s.max_width), mh = plot_units_to_display(s, s.max_height);
  g_dialog_paper_list.clear();
  g_dialog_paper_current = -1;
  // Nothing is offered when the largest size is negative, or when the origin lies further out on
  // the negative side than the largest width or height. The list stays empty and the settings keep
  // their plot size.
  if (mw < 0.0 || mh < 0.0 || -s.origin_x > s.max_width || -s.origin_y > s.max_height) return 0;
  int count = 0;
  const PaperSizeEntry* table = standard_paper_sizes(s.units == 1 ? 1 : 0, (s.flags & kPlotAltPaperSizes) ? 1 : 0, &count);
  for (int i = 0; i < count; ++i)
    if (table[i].width <= mw && table[i].height <= mh) g_dialog_paper_list.push_back(table[i]);
  PaperSizeEntry max_entry{mw, mh, {}};
  copy_text_bounded(max_entry.name, kMaxPaperName, sizeof max_entry.name - 1);
  g_dialog_paper_list.push_back(max_entry);
  for (int i = 0; i < 5; ++i) {
    if (!(s.user_widths[i] > 0.0 && s.user_heights[i] > 0.0)) continue;
    PaperSizeEntry e{plot_units_to_display(s, s.user_widths[i]), plot_units_to_display(s, s.user_heights[i]), {}};
    copy_text_bounded(e.name, user_entry_name(i).c_str(), sizeof e.name - 1);
    g_dialog_paper_list.push_back(e);
  }
  const std::string base = user_entry_name(0);
  int found = -1;
  if (compare_nocase_n(name, base.c_str(), base.size()) != 0) {
    for (size_t i = 0; i < g_dialog_paper_list.size() && found < 0; ++i)
      if (std::strcmp(g_dialog_paper_list[i].name, name) == 0) found = static_cast<int>(i);
    if (found < 0) return 0;
  } else {
    const char* digit = name + base.size();
    // What follows the base must be nothing or one digit from 1 to 4. With a base of ABCD: ABCD is
    // user size 0 and ABCD3 is 3, while ABCD7 and ABCD12 leave user at 0 with text behind the base
    // and are refused on the next line.
    const int user = *digit >= '1' && *digit <= '4' && !digit[1] ? *digit - '0' : 0;
    if (*digit && user == 0) return 0;
    const std::string entry = user_entry_name(user);
    for (size_t i = 0; i < g_dialog_paper_list.size() && found < 0; ++i)
      if (std::strcmp(g_dialog_paper_list[i].name, entry.c_str()) == 0) found = static_cast<int>(i);
    if (found < 0) return 0;
  }
  const PaperSizeEntry& e = g_dialog_paper_list[static_cast<size_t>(found)];
  g_dialog_paper_current = found;
  // Converted back, as the settings keep stored units. Callers pass s.paper_name itself as name,
  // so the field is written last, from the list's entry and not from name.
  s.plot_width = plot_units_from_display(s, e.width);
  s.plot_height = plot_units_from_display(s, e.height);
  std::snprintf(s.paper_name, sizeof s.paper_name, "%s", e.name);
  return 1;
}

int plot_dialog_wanted() { return dialogs_available() && !g_dialogs_disabled && g_file_dialogs_enabled ? 1 : 0; }

int show_plot_dialog_error(const char* text) {
  // 0 tells the caller that no main dialog is open and nothing was shown. g_main_dialog is set
  // from the dialog's opening to its end.
  if (!g_main_dialog) return 0;
  set_error_tile_text(g_main_dialog, text ? text : "");
  return 1;
}

int show_plot_dialog_message(const char* text) {
  if (!g_main_dialog) return 0;
  show_dialog_message(g_main_dialog, text ? text : "");
  return 1;
}

int plot_configuration_dialog(int mode, PlotDevice* device) {
  (void)mode;
  // What a cancel gives back. It is taken before the search below, which may move device to
  // another configuration.
  const PlotDevice kept_device = *device;
  const std::int16_t kept_slot = g_output_device_slot;
  std::string note;
  // A configured device whose driver is not there: the first configuration that has one.
  load_output_devices();
  const int current = g_output_device_slot;
  // Concerns only a slot in use without a driver; otherwise the device goes on as the caller
  // loaded it. When no configuration has a driver the function ends here with the device
  // untouched.
  if (current >= 0 && current <= g_output_device_last && g_output_devices[current + kFirstOutputSlot].in_use &&
      !output_configuration_driver(current)) {
    int found = -1;
    for (int k = 0; k <= g_output_device_last && found < 0; ++k)
      if (output_configuration_driver(k)) found = k;
    if (found < 0) {
      print_message("%s\n", msg(4));
      return kPlotDialogCancelled;
    }
    device->config = found;
    device->driver = output_configuration_driver(found);
    load_output_configuration(found, &device->c);
    // Kept until the dialog is open, as there is no error tile to write it to yet; it is shown
    // once.
    note = fmt(3, found + 1);
  }
  g_dialog_device = *device;
  g_visited_devices.clear();
  g_dialog_settings = device->c.settings;
  g_dialog_device_parameters = device->c.parameters;
  g_plot_file_name = device->c.output_name;
  g_file_name_set = 0;
  g_settings_changed = 2;
  g_window_valid = 0;
  g_pick_pending = 0;
  g_preview_pending = 0;
  g_view_name.clear();
  if (g_dialog_settings.area_kind == 'V')
    g_view_name.assign(reinterpret_cast<const char*>(g_dialog_settings.area), strnlen(reinterpret_cast<const char*>(g_dialog_settings.area), sizeof g_dialog_settings.area));
  int status = kDialogCancelled;
  bool after_preview = false;
  // One round opens the main dialog once. Each round fills it from the working settings, so edits
  // survive the closing for a preview or a pick.
  for (;;) {
    TileDialog* d = open_dialog(kPlotDialogName, const_cast<TilePair*>(kMainTiles), nullptr, kDialogPairTable);
    if (!d) break;
    g_main_dialog = d;
    fill_plot_dialog(d);
    if (!note.empty()) {
      set_error_tile_text(d, note.c_str());
      note.clear();
    }
    if (after_preview) choose_radio(d, kPreviewTiles, 2, "preview_full");
    after_preview = false;
    status = run_dialog(d);
    // Cleared before the preview and the pick, so that show_plot_dialog_error does not write to a
    // dialog that has ended.
    g_main_dialog = nullptr;
    if (g_preview_pending) {
      g_preview_pending = 0;
      run_preview_session();
      after_preview = true;
      continue;
    }
    if (!g_pick_pending) break;
    // Two corners picked in the drawing, then the window dialog again with them.
    double picked[4] = {};
    // Repeats because the window dialog has a pick button of its own, which sets the flag again.
    // Giving up the pick leaves this loop, and the main dialog opens again with the area as it
    // was.
    while (g_pick_pending) {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      if (pick_window_corners(&x1, &y1, &x2, &y2) != kInputValue) {
        g_pick_pending = 0;
        break;
      }
      const double tolerance = 1e-10;
      // Cleared before window_dialog, which may set it again; clearing it afterwards would lose
      // that request.
      g_pick_pending = 0;
      // The corners need some width and some height. Picks at (8, 1) and (2, 5) are sorted to 2,
      // 1, 8, 5. Two points on one vertical line are refused, and the window dialog comes up with
      // the stored window or the default one.
      if (std::fabs(x2 - x1) >= tolerance && std::fabs(y2 - y1) >= tolerance) {
        picked[0] = std::fmin(x1, x2);
        picked[1] = std::fmin(y1, y2);
        picked[2] = std::fmax(x1, x2);
        picked[3] = std::fmax(y1, y2);
        window_dialog(picked);
      } else {
        print_message("%s\n", msg(5));
        window_dialog(nullptr);
      }
    }
  }
  g_visited_devices.clear();
  if (status != kDialogAccepted) {
    *device = kept_device;
    // on_accept may have moved the slot before a write that failed, so it goes back along with the
    // device.
    g_output_device_slot = kept_slot;
    return kPlotDialogCancelled;
  }
  device->config = g_dialog_device.config;
  device->driver = g_dialog_device.driver;
  device->c.settings = g_dialog_settings;
  device->c.parameters = g_dialog_device_parameters;
  if (g_file_name_set) device->c.output_name = g_plot_file_name;
  // The session's parameter block takes the result for either kind of device, its plot settings
  // only when no configuration is behind it; a configuration's settings were stored by on_accept.
  g_device_parameters = g_dialog_device_parameters;
  if (device->config < 0) g_plot_settings = g_dialog_settings;
  g_plot_output_name = device->c.output_name;
  return kPlotDialogAccepted;
}

// ---- Questions ----------------------------------------------------------------------------------

std::string break_question_text(const std::string& text, int type) {
  // Adds one row and returns what is left, which is empty when all of it fitted. A newline within
  // the width ends the row there.
  const size_t width = type == 90 ? kQuestionTextWidth : kQuestionWidth;
  const size_t newline = text.find('\n');
  if (newline != std::string::npos && newline <= width) {
    add_question_row(text.substr(0, newline));
    return text.substr(newline + 1);
  }
  if (text.size() <= width) {
    add_question_row(text);
    return std::string();
  }
  // The search starts at index width, so a row may be full when a space follows it. For width 50
  // and a text of 60 characters with spaces at 44 and 50, the row is the first 50 characters and 9
  // are left after the space. Without a space, or with one only at the start, the text is cut at
  // the width, so the rest still gets shorter.
  size_t cut = text.rfind(' ', width);
  if (cut == std::string::npos || cut == 0) cut = width;
  add_question_row(text.substr(0, cut));
  size_t rest = cut;
  while (rest < text.size() && text[rest] == ' ') ++rest;
  return text.substr(rest);
}

void add_question_row(const std::string& text) {
  size_t start = 0;
  // One leading newline is skipped. An empty text adds a blank row, but a newline alone adds none,
  // since what follows it is shorter than two characters.
  if (!text.empty() && text[0] == '\n') start = 1;
  for (;;) {
    const size_t end = text.find('\n', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    // A short piece after the last break is the break's own leftover.
    if (end != std::string::npos || piece.size() >= 2 || start == 0) g_question_lines.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string question_dialog_definition(const std::vector<std::string>& rows, const char* prompt, const char* title) {
  std::string text = "dialog " + std::string(kPlotQuestionDialogName) + " title=" + quoted(title && *title ? title : msg(69)) + "\n";
  for (size_t i = 0; i < rows.size(); ++i) text += "  tile row" + std::to_string(i + 1) + " text value=" + quoted(rows[i]) + "\n";
  if (prompt) {
    text += "  tile prompt text value=" + quoted(prompt) + "\n";
    text += "  tile answer edit value=\"\"\n";
  }
  text += "  tile accept button label=\"OK\"\n  tile cancel button label=\"Cancel\"\n  tile error error\nend\n";
  return text;
}

void clear_question_collection() {
  g_question_lines.clear();
  g_question_pending.clear();
}

int run_question_dialog(const char* title, const char* prompt, int type, int low, int high, std::string* answer) {
  flush_pending_question_text();
  g_question = QuestionState{type, low, high, {}, 0};
  int result = kDialogAccepted;
  // The rows go in pages; the question comes with the last one.
  size_t first = 0;
  // Runs at least once, so a prompt without rows gets its page. With one row more than
  // kQuestionRowLimit there are two pages, and only the second has the prompt.
  do {
    const size_t count = std::min<size_t>(kQuestionRowLimit, g_question_lines.size() - first);
    const std::vector<std::string> page(g_question_lines.begin() + static_cast<long>(first),
                                        g_question_lines.begin() + static_cast<long>(first + count));
    first += count;
    const bool last = first >= g_question_lines.size();
    result = run_question_page(page, last ? prompt : nullptr, title, answer ? answer->c_str() : nullptr);
    // A cancelled page ends the whole question; the pages after it are not shown, and the rows are
    // cleared below all the same.
    if (result != kDialogAccepted) break;
  } while (first < g_question_lines.size());
  g_last_question_result = result == kDialogAccepted ? 1 : 0;
  if (result == kDialogAccepted && prompt && answer) *answer = g_question.answer;
  g_question_lines.clear();
  return result;
}

const char* driver_question_routine(const char* text, int type, int low, int high, const char* default_text) {
  // Static, because its characters are handed out by pointer: an answer is good until the next
  // question overwrites it.
  static std::string answer;
  if (g_question_counting) {
    g_question_seen = 1;
    return "";
  }
  // These types are answered without a dialog. 5 and 117 tell whether the last question dialog was
  // accepted and 95 whether the last answer differed from its default, with message 67 for true
  // and 68 for false; type 67 gets message 67 regardless.
  switch (type) {
    case 5:
    case 117: return g_last_question_result ? msg(67) : msg(68);
    case 67: return msg(67);
    case 95: return g_last_answer_empty ? msg(68) : msg(67);
    default: break;
  }
  const std::string t = text ? text : "";
  if (type == 90 || type == 105) {
    g_question_pending += t;
    if (g_question_pending.find('\n') != std::string::npos) flush_pending_question_text();
    return "";
  }
  flush_pending_question_text();
  std::string prompt = t;
  for (char& c : prompt)
    if (c == '\n') c = ' ';
  std::string default_answer;
  if (type == 10 || type == 60 || type == 65 || type == 120) default_answer = default_text ? default_text : "";
  if (type == 60 || type == 65) {
    // Message 70 is for a range of two neighbouring values, such as 0 to 1, and 71 for the others.
    // The range is added before the breaking, so that it counts towards the length.
    prompt += " " + fmt(high - low == 1 ? 70 : 71, low, high);
    std::string rest = prompt;
    // A long prompt goes into rows; the last row stays the prompt.
    while (rest.size() > kQuestionWidth) rest = break_question_text(rest, type);
    prompt = rest;
  } else if (type == 120) {
    prompt += " " + std::string(high == 0 ? msg(72) : msg(73));
  }
  answer = default_answer;
  const int result = run_question_dialog(nullptr, prompt.c_str(), type, low, high, &answer);
  // An answer that is empty, equal to the default or cancelled counts as no answer, and the
  // default goes back to the driver. Type 95 reports this later.
  if (result == kDialogAccepted && !answer.empty() && answer != default_answer) {
    g_last_answer_empty = 0;
  } else {
    g_last_answer_empty = 1;
    answer = default_answer;
  }
  return answer.c_str();
}

void reset_plot_dialog_state() {
  g_dialog_settings = PlotSettings{};
  g_dialog_device_parameters = DeviceParameters{};
  g_settings_changed = 0;
  g_window_valid = 0;
  std::memset(g_window_corners, 0, sizeof g_window_corners);
  g_view_name.clear();
  g_plot_file_name.clear();
  g_file_name_set = 0;
  g_pick_pending = 0;
  g_preview_pending = 0;
  g_dialog_paper_list.clear();
  g_dialog_paper_current = -1;
  g_question_lines.clear();
  g_question_pending.clear();
  g_question_counting = 0;
  g_question_seen = 0;
  g_last_question_result = 0;
  g_last_answer_empty = 1;
  g_visited_devices.clear();
  g_dialog_device = PlotDevice{};
  g_main_dialog = nullptr;
}
TR_REGISTER_STATE_RESET(reset_plot_dialog_state, kResetRankProgram);

}  // namespace tracery
