#pragma once
// The plot configuration dialog: the device of the plot and its settings (what is plotted, units,
// paper and rotation, scale, pen width, the option toggles, the plot file) in one dialog, with
// sub-dialogs for the device choice and its questions, the pen assignments, the paper size, the
// rotation and origin, the window and the named view. The dialog edits a working copy of the
// settings and the device's parameter block; only OK keeps and stores them.
//
// The dialogs are defined in data/dialogs/plot.dlg. Radio choices are toggles of one group:
// pressing one turns it on and the others of the group off.
#include <cstdint>
#include <string>
#include <vector>

#include "output/plot_device.h"
#include "output/plot_settings.h"
#include "platform/dialog_tiles.h"

namespace tracery {

inline constexpr const char kPlotDialogName[] = "plot";
inline constexpr const char kPlotPensDialogName[] = "plot_pens";
inline constexpr const char kPlotPaperDialogName[] = "plot_paper";
inline constexpr const char kPlotOrientationDialogName[] = "plot_orientation";
inline constexpr const char kPlotWindowDialogName[] = "plot_window";
inline constexpr const char kPlotViewsDialogName[] = "plot_views";
inline constexpr const char kPlotFileDialogName[] = "plot_file";
inline constexpr const char kPlotDevicesDialogName[] = "plot_devices";
inline constexpr const char kPlotOptimisationDialogName[] = "plot_optimisation";
inline constexpr const char kPlotReplaceDialogName[] = "plot_replace";
inline constexpr const char kPlotQuestionDialogName[] = "plot_question";
inline constexpr const char kPlotPreviewDialogName[] = "plot_preview";
inline constexpr const char kPlotHelpTopic[] = "plot";
inline constexpr int kPlotDialogGroup = 123;

// The dialog's results.
inline constexpr int kPlotDialogCancelled = 0;
inline constexpr int kPlotDialogAccepted = 1;

// Whether the plot command takes the dialog: dialogs can be shown and file dialogs are on.
int plot_dialog_wanted();

// Runs the dialog on the device of the plot (in: as loaded; out: the chosen device with the
// accepted settings, which are also kept and stored). kPlotDialogCancelled leaves the device,
// the session's settings, the stored configuration and the current output configuration as
// they were; it is also the answer when no device has a driver that loads (said why).
int plot_configuration_dialog(int mode, PlotDevice* device);

// Shows the text in the error tile of the plot dialog when it is open: 1, else 0 (nothing shown).
int show_plot_dialog_error(const char* text);
// Shows a text in the message tile of the open plot dialog: 1 shown, 0 when none is open.
int show_plot_dialog_message(const char* text);

// The working state while the dialog runs (tests look at it from the event observer).
extern PlotSettings g_dialog_settings;
extern DeviceParameters g_dialog_device_parameters;
extern std::int16_t g_settings_changed;
extern std::int16_t g_window_valid;
extern double g_window_corners[4];
extern std::string g_view_name;
extern std::string g_plot_file_name;
extern int g_file_name_set;
extern int g_pick_pending;
// The full preview asked for: the main dialog closes for it and opens again afterwards.
extern int g_preview_pending;

// ---- Pieces the sub-dialogs share (tests reach them directly) ---------------------------------

// A number typed into an edit box: the whole text (blanks around it allowed) must be one finite
// real with an optional sign; 1 with it in *value, else 0 with *value untouched.
int read_dialog_real(const char* text, double* value);
// One integer (leading blanks skipped, at most one trailing blank): 1 with it, else 0.
int parse_dialog_integer(const char* text, int* value);

// The offered paper sizes of the working copy (the unit's standard sizes that fit the device, the
// maximum entry, the user sizes with both width and height) and the name made current: 1, or 0
// when the name is not offered or the device area is unusable (negative size, or an origin whose
// magnitude exceeds it).
int paper_size_list(PlotSettings& s, const char* name);
extern std::vector<PaperSizeEntry> g_dialog_paper_list;
extern int g_dialog_paper_current;  // index into the list, -1 for none

// ---- Driver questions -------------------------------------------------------------------------

// The routine a driver asks its configuration questions through: shows the question (or notes
// the text of type 90) and answers the text given or the default. Counting mode only notes that
// the driver has questions.
const char* driver_question_routine(const char* text, int type, int low, int high, const char* default_text);
// The rows and questions collected so far.
extern std::vector<std::string> g_question_lines;
extern int g_question_counting;
extern int g_question_seen;
extern int g_last_question_result;
extern int g_last_answer_empty;
// Breaks off one row (at most 50 characters, 64 for type 90, at the last blank within that
// width) and returns the rest.
std::string break_question_text(const std::string& text, int type);
// Adds the text's lines as rows (at most kQuestionRowLimit rows are kept a page; further rows
// start a new page of the generated dialog).
void add_question_row(const std::string& text);
inline constexpr int kQuestionRowLimit = 20;
// The generated question dialog's definition text for the rows (one page) and an optional
// question prompt.
std::string question_dialog_definition(const std::vector<std::string>& rows, const char* prompt, const char* title);
// Shows the collected rows (in pages of kQuestionRowLimit) and the question when one is given:
// the dialog's result.
int run_question_dialog(const char* title, const char* prompt, int type, int low, int high, std::string* answer);
void clear_question_collection();

void reset_plot_dialog_state();

}  // namespace tracery
