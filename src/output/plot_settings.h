#pragma once
// The plot settings of an output device: what is plotted (area kind, window), where and how
// large (paper, origin, rotation, scale), the units used when talking to the user, the device's
// capabilities and the option bits. Kept in memory as named fields; the 487-byte stored form is
// written and read field by field, little-endian, at its fixed offsets.
//
// The questions that change the settings read their answers through a line reader, so that the
// plot command (reading the command line) and the tests (reading a table of answers) share them.
#include <cstddef>
#include <cstdint>

#include "foundation/config_store.h"  // kPlotSettingsSize, the stored record's size

namespace tracery {

// Option bits of PlotSettings::flags.
inline constexpr std::uint32_t kPlotNoCulling = 0x1;
inline constexpr std::uint32_t kPlotScaleGiven = 0x2;
inline constexpr std::uint32_t kPlotHideLines = 0x10;
inline constexpr std::uint32_t kPlotAreaFill = 0x20;
inline constexpr std::uint32_t kPlotToFile = 0x40;
inline constexpr std::uint32_t kPlotFileByDriver = 0x80;
inline constexpr std::uint32_t kPlotRotate90 = 0x100;
inline constexpr std::uint32_t kPlotRotate180 = 0x200;
inline constexpr std::uint32_t kPlotClipToArea = 0x400;
inline constexpr std::uint32_t kPlotStepFactor = 0x800;
inline constexpr std::uint32_t kPlotNoFileQuestion = 0x1000;
inline constexpr std::uint32_t kPlotAltPaperSizes = 0x2000;
inline constexpr std::uint32_t kPlotNoPaperQuestion = 0x10000;

struct PlotSettings {
  std::uint8_t units = 0;  // 0: lengths shown in the first unit (inches); 1: in the second (mm)
  std::uint32_t flags = 0;
  double plot_width = 0.0;
  double plot_height = 0.0;
  double max_width = 0.0;
  double max_height = 0.0;
  double steps_per_unit_x = 1.0;
  double steps_per_unit_y = 1.0;
  double origin_x = 0.0;
  double origin_y = 0.0;
  char paper_name[9] = {};
  double pen_width = 0.0;
  double scale_plotted = 1.0;
  double scale_drawing = 1.0;
  char area_kind = 'E';
  // For 'V' the view name (NUL-terminated); for 'W' the four window doubles.
  std::uint8_t area[32] = {};
  std::uint8_t reserved_135[217] = {};
  std::uint8_t optimisation_level = 0;
  std::uint8_t reserved_353[4] = {};
  double user_widths[5] = {};
  double user_heights[5] = {};
  double saved_width = 0.0;
  double saved_steps_x = 0.0;
  double saved_steps_y = 0.0;
  double step_factor = 1.0;
  std::uint8_t max_optimisation_level = 0;
  std::uint8_t reserved_470[7] = {};
  char file_extension[4] = {};
  std::uint8_t reserved_481[6] = {};
};

// The window corners of area kind 'W' (x1, y1, x2, y2).
void plot_window(const PlotSettings& s, double out[4]);
void set_plot_window(PlotSettings& s, const double window[4]);

// The stored form, field by field.
void encode_plot_settings(const PlotSettings& s, std::uint8_t out[kPlotSettingsSize]);
// 0, or -1 when size is not exactly the record's size (the record is then untouched).
int decode_plot_settings(const std::uint8_t* data, std::size_t size, PlotSettings* out);

// The settings of the program's own plot-file device: a 36 x 24 inch area at 1000 steps per
// inch, paper chosen by name, extents fitted.
PlotSettings default_plot_settings();

// Rotation in quarter turns (0..3) from the rotation bits.
int plot_rotation_quarters(const PlotSettings& s);

// Stored lengths (inches) to and from the user's unit.
double plot_units_to_display(const PlotSettings& s, double value);
double plot_units_from_display(const PlotSettings& s, double value);

// ---- Paper sizes -----------------------------------------------------------------------------

struct PaperSizeEntry {
  double width;   // in the display unit of the table that holds it
  double height;
  char name[8];
};
inline constexpr int kPaperListCapacity = 24;
extern PaperSizeEntry g_paper_size_list[kPaperListCapacity];
extern int g_paper_size_count;
extern const PaperSizeEntry* g_current_paper_size;

// Rebuilds the offered list (the unit's standard sizes that fit the device, the maximum entry,
// the defined user sizes) and makes the name the chosen paper: 1, or 0 when it is not offered.
int select_paper_size(PlotSettings& s, const char* name);
// The name of the maximum-size entry.
inline constexpr const char* kMaxPaperName = "MAX";
inline constexpr const char* kUserPaperName = "USER";
// The standard sizes of a unit (0 inches, 1 millimetres), first or second table, in table order.
const PaperSizeEntry* standard_paper_sizes(int units, int second_table, int* count);

// ---- Questions -------------------------------------------------------------------------------

// Reads one answer after showing the prompt: 0 with the text in out (may be empty), or
// kPlotAnswerCancelled.
inline constexpr int kPlotAnswerCancelled = -4;
using PlotAnswerReader = int (*)(const char* prompt, char* out, std::size_t size, void* context);

// The forms of the questions and of the listing: the full one, and the short one without the
// pen width and the area fill (and, in the listing, the optimisation level).
inline constexpr int kPlotQuestionsFull = 2;
inline constexpr int kPlotQuestionsShort = 3;

// Asks the settings in order: plot to file, units, origin, paper size, rotation, in the full form
// the pen width (unless the device takes a width per colour: device_pen_widths) and the area
// fill, then hidden lines and scale. An empty answer keeps each. 0 when done,
// kPlotAnswerCancelled when the user cancelled (what was stored so far stays in the record; the
// caller discards it). An unusable answer is reported and asked again.
int ask_plot_parameters(int mode, PlotSettings& s, PlotAnswerReader reader, void* context, bool device_pen_widths);
// The paper question (skipped with kPlotNoPaperQuestion): the offered papers are listed (the
// largest paper and user paper 0 by their shown names) and one is read: its name, the keyword of
// the largest paper or of user paper 0, width,height (user paper 0 takes that size), or the name
// of a user paper 0..4, whose size is then asked (its stored size, when defined, the default). A
// leading "_" gives the untranslated name. A size at or above the largest accepted paper is
// reported and the paper asked again, as is a name not offered. An empty answer keeps the paper.
// 0, or kPlotAnswerCancelled.
int ask_paper_size(PlotSettings& s, PlotAnswerReader reader, void* context);
// What to plot: display, extents, limits, a named view or a window, by the keywords of the
// area question (a keyword or its beginning). The answers go into a copy of the settings, which
// they take only when an answer is accepted: 1 the area kept (an empty answer; none set becomes
// the display), 2 an answer given, 0 cancelled (the settings as they were). A view is offered as
// the default while it exists and can be shown (a sheet view only in sheet mode, a model view
// unless the sheet is the only view); a window's corners may not coincide. In sheet mode an
// accepted view brings its space to the head of the viewport list: the sheet viewport for a
// sheet view, the viewport after the sheet for a model view while the sheet leads.
// Once an answer is accepted, in sheet mode each view on the screen is written into its viewport
// entity, so that the output sees the current views; the drawing's modified word stays as it was.
int choose_plot_area(PlotSettings& s, PlotAnswerReader reader, void* context);
// The letter shown for an area kind (D, E, L, V, W) in the user's language; any other letter as
// it is.
char plot_area_letter(char letter);
// Parses a scale answer "a=b", "a:b" or "a": 1 with both values, 0 when unusable.
int parse_plot_scale(const char* text, double* plotted, double* drawing);

// The listing of the settings (mode 2 full, 3 short) through print_message. The full form adds
// the pen width (unless the device takes a width per colour: device_pen_widths) and the area
// fill after the rotation.
void show_plot_settings(int mode, const PlotSettings& s, bool device_pen_widths);
// The listing's line of the divided steps, shown only while a step factor above 1 is in effect:
// the steps per unit of the user's unit, as a whole number.
void show_plot_step_factor(const PlotSettings& s);

void reset_plot_settings_state();

}  // namespace tracery
