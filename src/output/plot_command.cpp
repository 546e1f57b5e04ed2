/*
 * Carries a plot from the settings questions to the closed file. plot_command works on a local
 * PlotDevice, settled by the dialog or on the command line, turns its settings into a
 * PlotGeometry, opens the file through the device's driver and hands all of it to run_plot_passes.
 * That function fills the pen tables shared with the pen ordering and runs the drawing through
 * plot_vector_hook once per pass until no pen is left over. Cancelling a question ends the command
 * with 0 before the driver opens the plot file.
 */
#include "output/plot_command.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/drawing_session.h"
#include "display/device_output.h"
#include "files/output_target.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "output/device_config_file.h"
#include "output/device_slot_config.h"
#include "output/pen_ordering.h"
#include "output/plot_device.h"
#include "output/plot_dialog.h"
#include "output/plot_engine.h"
#include "output/plot_file_device.h"
#include "output/plot_settings_console.h"
#include "output/vector_merge_store.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kPlotCommandNumber = 28;
constexpr int kPlotGroup = 426;
constexpr int kAreaGroup = 263;
// The name an unnamed drawing goes by in file questions.
constexpr int kUnnamedDrawingGroup = 292, kUnnamedDrawingId = 9;

// The plot file's default name: the drawing's file name without its extension (the plot goes
// beside the drawing), or the default name of an unnamed drawing.
std::string default_plot_file_name() {
  if (!g_drawing_name || !*g_drawing_name) return lookup_message(kUnnamedDrawingGroup, kUnnamedDrawingId);
  std::string name = g_drawing_name;
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // The dot must lie in the last path component and not start it: "a.b/plan" and "dir/.plan" stay
  // whole, while "dir/plan.x" becomes "dir/plan".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) name.resize(dot);
  return name;
}

// A cancel leaves the buffer untouched, so callers must test the result first. An empty answer
// gives an empty string and 0, which the file name question takes as its default.
int command_line_reader(const char* prompt, char* out, std::size_t size, void*) {
  print_message("%s", prompt);
  const int r = read_answer_result(kAnswerText);
  if (r == kInputCancelled) return kPlotAnswerCancelled;
  if (size == 0) return 0;
  const char* text = r == kInputEmpty ? "" : g_input_buffer;
  const std::size_t n = strnlen(text, size - 1);  // a longer answer is cut to the buffer
  std::memcpy(out, text, n);
  out[n] = 0;
  return 0;
}

int plot_handler(int, const char*) {
  // The result is dropped: a cancelled or failed plot also counts as a finished command.
  plot_command();
  return kCommandDone;
}

}  // namespace

void reset_plot_command_state() {
  g_plot_settings = default_plot_settings();
  g_plot_output_name.clear();
}
TR_REGISTER_STATE_RESET(reset_plot_command_state, kResetRankProgram);

int run_plot_passes(const PlotSettings& s, const PlotGeometry& g, const PlotDriver& driver) {
  const PlotDriver saved_driver = g_plot_driver;
  g_plot_driver = driver;
  g_optimisation_level = s.optimisation_level > 6 ? 6 : s.optimisation_level;
  // At 0 every gap is over the threshold, so the ordering moves with the pen up even for a single
  // step.
  g_pen_up_threshold = 0;
  // Colours plot with the device's pen numbers when it takes them, else pen = colour.
  const int by_numbers = (g_device_parameters.pen_capabilities & kPenTakesNumbers) != 0;
  g_pen_table_count = 256;
  // All 256 entries are filled, so each colour 0..255 finds its own entry. Without pen numbers
  // colour 7 plots with pen 7; with them several colours can share one pen and therefore one pass.
  for (int i = 0; i < 256; ++i) {
    g_pen_table[i] = by_numbers ? g_device_parameters.pen_numbers[i] : static_cast<std::uint8_t>(i);
    g_pending_pens[i] = 1;
  }
  g_driver_status = 0;
  g_plot_stop = 0;
  int completed = 0;
  // A non-zero result skips all passes, yet end_plot below is still called, with completed at 0.
  if (!driver.begin_plot || driver.begin_plot(driver.context) == 0) {
    begin_pen_plot();
    plot_begin(plot_vector_hook, (s.flags & kPlotNoCulling) != 0);
    const std::int32_t tolerance =
        static_cast<std::int32_t>((s.steps_per_unit_x + s.steps_per_unit_y) * s.pen_width * kMergeToleranceFactor);
    g_next_pass_pen = -1;
    for (;;) {
      // Each pass plots the first pen the pass before met and deferred; the first pass takes
      // the pen of its first vector.
      g_pass_pen = g_next_pass_pen;
      g_next_pass_pen = -1;
      begin_pen_pass();
      // In the first pass the pen is still -1; plot_vector_hook then selects one when it meets the
      // first vector.
      if (g_pass_pen >= 0 && driver_select_pen(g_pass_pen) == -1) {
        g_driver_status = -1;
        break;
      }
      if (g_optimisation_level >= 5)
        begin_vector_store(order_vector, g.offset_x, g.offset_y, g.steps_x + 1, g.steps_y + 1, tolerance,
                           g_optimisation_level == 6);
      int ok = plot_run(s, g);
      // The replay must come before the drain: at these levels order_vector puts the replayed
      // vectors in the queue, and they would otherwise be left there when the pass ends.
      if (ok && g_optimisation_level >= 5 && replay_vector_store() == -1) ok = 0;
      if (g_optimisation_level >= 5) close_vector_store();
      if (ok && drain_vector_queue() == -1) ok = 0;
      if (!ok || g_driver_status == -1 || g_plot_stop) break;
      // Below level 2 one pass plots every pen. A pen still at -1 after a pass means that no
      // vector claimed one, so another pass would have nothing to draw.
      if (g_optimisation_level < 2 || g_pass_pen < 0) {
        completed = 1;
        break;
      }
      // The hook drops vectors of a cleared pen and never defers them, so each round uses up one
      // of the 256 pens and the loop must end. With pens 1 and 3 in the drawing, the second pass
      // finds no next pen and completes the plot.
      g_pending_pens[g_pass_pen & 0xff] = 0;
      print_message(lookup_message(kPlotGroup, 61), g_pass_pen);
      print_message("\n");
      if (g_next_pass_pen < 0) {
        completed = 1;
        break;
      }
    }
    plot_end();
    if (completed && g_plot_counters.passes > 1) {
      print_message(lookup_message(kPlotGroup, 67), g_plot_counters.passes);
      print_message("\n");
    }
  }
  // The driver learns whether the passes completed and can still turn a completed plot into a
  // failed one.
  if (driver.end_plot && driver.end_plot(driver.context, completed) != 0) completed = 0;
  g_plot_driver = saved_driver;
  return completed;
}


int plot_command() {
  PlotDevice device;
  load_plot_device(&device);
  const int by_dialog = plot_dialog_wanted();
  if (by_dialog) {
    // The dialog keeps and stores what it accepted; a cancel ends the command.
    set_plot_dialog_open(1);
    const int accepted = plot_configuration_dialog(0, &device);
    set_plot_dialog_open(0);
    if (accepted != kPlotDialogAccepted) return 0;
  } else {
    show_plot_device(device);
    if (choose_plot_area(device.c.settings, command_line_reader, nullptr) == 0) return 0;
  }
  char answer[16];
  for (; !by_dialog;) {
    if (command_line_reader(lookup_message(kPlotGroup, 2), answer, sizeof answer, nullptr) == kPlotAnswerCancelled)
      return 0;
    const char c = answer[0] >= 'a' && answer[0] <= 'z' ? static_cast<char>(answer[0] - 32) : answer[0];
    if (!c || c == 'N') break;
    // With a single configured device, D falls through to the parameter questions below, just like
    // Y.
    if (c == 'D' && configured_device_count() > 1) {
      // Another configured device, with its own settings; the area answer carries over.
      const char area_kind = device.c.settings.area_kind;
      std::uint8_t area[sizeof device.c.settings.area];
      // load_plot_device fills the whole device again, so the area is saved here and put back
      // after the load.
      std::memcpy(area, device.c.settings.area, sizeof area);
      if (choose_plot_device() != 0) return 0;
      flush_configuration();
      load_plot_device(&device);
      device.c.settings.area_kind = area_kind;
      std::memcpy(device.c.settings.area, area, sizeof area);
      show_plot_device(device);
      continue;
    }
    if (c == 'R') {
      // The import goes into the working copy and the question is asked again; a cancel from there
      // leaves before keep_plot_device.
      import_device_config(&device.c);
      continue;
    }
    if (c == 'W') {
      export_device_config(device.c);
      continue;
    }
    if (c == 'Y' || c == 'D') {
      // The questions work on a copy, so a cancel halfway leaves the device's settings as they
      // were.
      PlotSettings changed = device.c.settings;
      // A plot clipped to the device's area asks the short form.
      const int mode = (changed.flags & kPlotClipToArea) ? kPlotQuestionsShort : kPlotQuestionsFull;
      const bool pen_widths = (device.c.parameters.pen_capabilities & kPenTakesWidths) != 0;
      if (ask_plot_parameters(mode, changed, command_line_reader, nullptr, pen_widths) == kPlotAnswerCancelled) return 0;
      // On a device that needs a step factor, a paper too wide for its steps divides them.
      if (changed.flags & kPlotStepFactor) update_plot_step_factor(changed);
      device.c.settings = changed;
      break;
    }
    print_message("%s\n", lookup_message(kPlotGroup, 60));
  }
  // From here on the settings are kept, even when the file name question is cancelled or the view
  // turns out not to exist.
  if (!by_dialog) keep_plot_device(device);
  PlotSettings s = device.c.settings;

  std::string path;
  if (by_dialog && (s.flags & kPlotToFile) && g_file_name_set) {
    // The dialog named the file and asked before replacing one.
    path = g_plot_file_name;
    if (refuse_output_target(path.c_str()) != kOutputTargetGo) return 0;
  } else {
    char name[512];
    const std::string fallback = device.c.output_name.empty() ? default_plot_file_name() : device.c.output_name;
    char prompt[600];
    std::snprintf(prompt, sizeof prompt, lookup_message(kPlotGroup, 4), fallback.c_str());
    if (command_line_reader(prompt, name, sizeof name, nullptr) == kPlotAnswerCancelled) return 0;
    path = name[0] ? name : fallback;
    // Adds an extension only when the last path component has no dot: "a.b/plan" becomes
    // "a.b/plan.plt" if the settings name no extension. The default name passes through here as
    // well.
    if (path.find('.') == std::string::npos || path.rfind('.') < path.rfind('/') + 1)
      path += std::string(".") + (s.file_extension[0] ? s.file_extension : "plt");
    if (check_output_target(path.c_str()) != kOutputTargetGo) return 0;
  }

  PlotGeometry g;
  PlotAreaSources sources = current_plot_area_sources();
  if (s.area_kind == 'V') {
    // The stored area can fill its array without a terminator; the extra zero byte ends the name
    // in that case.
    char view[sizeof s.area + 1] = {};
    std::memcpy(view, s.area, sizeof s.area);
    sources.has_view = named_view_window(view, sources.view, &sources.named_view);
    if (!sources.has_view) {
      print_message(lookup_message(kAreaGroup, 4), view);
      print_message("\n");
      return 0;
    }
  }
  // The messages drawn from these flags only inform the user; the plot goes on with the geometry
  // as computed.
  const int flags = compute_plot_transform(s, sources, 2, 0, &g);
  if (g.no_extents) print_message("%s\n", lookup_message(kAreaGroup, 10));
  if (flags & kPlotExceedsArea) print_message("%s\n", lookup_message(kAreaGroup, 19));
  if (flags & kPlotClippedToArea) print_message("%s\n", lookup_message(kAreaGroup, 20));
  print_message(lookup_message(kAreaGroup, 12), plot_units_to_display(s, g.width), plot_units_to_display(s, g.height),
                s.units == 1 ? "mm" : "inches");
  print_message("\n");

  PlotDriver driver;
  if (device.driver->open_file(path.c_str(), s, g, &driver) != 0) {
    print_message(lookup_message(kPlotGroup, 63), path.c_str(), lookup_message(kPlotGroup, 66));
    print_message("\n");
    return 0;
  }
  // The poll is set for the passes alone and cleared before the file is closed.
  g_plot_cancel_poll = poll_cancel;
  const int done = run_plot_passes(s, g, driver);
  g_plot_cancel_poll = nullptr;
  // The file is closed whether the passes completed or not, as open_file has succeeded by now.
  const int write_error = device.driver->close_file(&driver);
  if (done) {
    print_message(lookup_message(kPlotGroup, 62), path.c_str());
    print_message("\n");
  } else if (write_error) {
    // A positive result is read as a system error number and shown as its text; a negative one
    // gets the same fixed text as a failed open.
    print_message(lookup_message(kPlotGroup, 63), path.c_str(),
                  write_error > 0 ? std::strerror(write_error) : lookup_message(kPlotGroup, 66));
    print_message("\n");
  } else {
    print_message("%s\n", lookup_message(kPlotGroup, 64));
  }
  return done;
}

void install_plot_command() { set_command_handler(kPlotCommandNumber, plot_handler); }

}  // namespace tracery
