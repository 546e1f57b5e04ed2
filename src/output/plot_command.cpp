#include "output/plot_command.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/answer_lines.h"
#include "core/command_table.h"
#include "display/device_output.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "output/pen_ordering.h"
#include "output/plot_engine.h"
#include "output/plot_file_device.h"
#include "output/vector_merge_store.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

PlotSettings g_plot_settings = default_plot_settings();

namespace {

constexpr int kPlotCommandNumber = 28;
constexpr int kPlotGroup = 426;
constexpr int kAreaGroup = 263;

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
  plot_command();
  return kCommandDone;
}

}  // namespace

void reset_plot_command_state() { g_plot_settings = default_plot_settings(); }
TR_REGISTER_STATE_RESET(reset_plot_command_state, kResetRankProgram);

int run_plot_passes(const PlotSettings& s, const PlotGeometry& g, const PlotDriver& driver) {
  const PlotDriver saved_driver = g_plot_driver;
  g_plot_driver = driver;
  g_optimisation_level = s.optimisation_level > 6 ? 6 : s.optimisation_level;
  g_pen_up_threshold = 0;
  g_pen_table_count = 256;
  for (int i = 0; i < 256; ++i) {
    g_pen_table[i] = static_cast<std::uint8_t>(i);
    g_pending_pens[i] = 1;
  }
  g_driver_status = 0;
  g_plot_stop = 0;
  int completed = 0;
  if (!driver.begin_plot || driver.begin_plot(driver.context) == 0) {
    begin_pen_plot();
    plot_begin(plot_vector_hook, (s.flags & kPlotNoCulling) != 0);
    const std::int32_t tolerance =
        static_cast<std::int32_t>((s.steps_per_unit_x + s.steps_per_unit_y) * s.pen_width * kMergeToleranceFactor);
    for (;;) {
      g_pass_pen = -1;
      g_next_pass_pen = -1;
      begin_pen_pass();
      if (g_optimisation_level >= 5)
        begin_vector_store(order_vector, g.offset_x, g.offset_y, g.steps_x + 1, g.steps_y + 1, tolerance,
                           g_optimisation_level == 6);
      int ok = plot_run(s, g);
      if (ok && g_optimisation_level >= 5 && replay_vector_store() == -1) ok = 0;
      if (g_optimisation_level >= 5) close_vector_store();
      if (ok && drain_vector_queue() == -1) ok = 0;
      if (!ok || g_driver_status == -1 || g_plot_stop) break;
      if (g_optimisation_level < 2 || g_pass_pen < 0) {
        completed = 1;
        break;
      }
      g_pending_pens[g_pass_pen & 0xff] = 0;
      print_message(lookup_message(kPlotGroup, 61), g_pass_pen);
      print_message("\n");
      if (g_next_pass_pen < 0) {
        completed = 1;
        break;
      }
    }
    plot_end();
  }
  if (driver.end_plot && driver.end_plot(driver.context, completed) != 0) completed = 0;
  g_plot_driver = saved_driver;
  return completed;
}

int plot_command() {
  PlotSettings s = g_plot_settings;
  show_plot_settings(2, s);
  if (ask_plot_area(s, command_line_reader, nullptr) == 0) return 0;
  char answer[16];
  for (;;) {
    if (command_line_reader(lookup_message(kPlotGroup, 2), answer, sizeof answer, nullptr) == kPlotAnswerCancelled)
      return 0;
    if (!answer[0] || answer[0] == 'N' || answer[0] == 'n') break;
    if (answer[0] == 'Y' || answer[0] == 'y') {
      PlotSettings changed = s;
      if (ask_plot_parameters(changed, command_line_reader, nullptr) == kPlotAnswerCancelled) return 0;
      s = changed;
      break;
    }
    print_message("%s\n", lookup_message(kPlotGroup, 60));
  }
  g_plot_settings = s;

  char name[512];
  if (command_line_reader(lookup_message(kPlotGroup, 4), name, sizeof name, nullptr) == kPlotAnswerCancelled)
    return 0;
  std::string path = name[0] ? name : "plot";
  if (path.find('.') == std::string::npos || path.rfind('.') < path.rfind('/') + 1)
    path += std::string(".") + (s.file_extension[0] ? s.file_extension : chosen_plot_device().extension);

  PlotGeometry g;
  const PlotAreaSources sources = current_plot_area_sources();
  const int flags = compute_plot_transform(s, sources, 2, 0, &g);
  if (g.no_extents) print_message("%s\n", lookup_message(kAreaGroup, 10));
  if (flags & kPlotExceedsArea) print_message("%s\n", lookup_message(kAreaGroup, 19));
  if (flags & kPlotClippedToArea) print_message("%s\n", lookup_message(kAreaGroup, 20));
  print_message(lookup_message(kAreaGroup, 12), plot_units_to_display(s, g.width), plot_units_to_display(s, g.height),
                s.units == 1 ? "mm" : "inches");
  print_message("\n");

  PlotTarget device;
  device.path = path;
  device.width = g.steps_x;
  device.height = g.steps_y;
  device.steps_x = s.steps_per_unit_x;
  device.steps_y = s.steps_per_unit_y;
  const PlotDeviceEntry& kind = chosen_plot_device();
  PlotDriver driver;
  void* opened = kind.open(device, &driver);
  g_plot_cancel_poll = poll_cancel;
  const int done = run_plot_passes(s, g, driver);
  g_plot_cancel_poll = nullptr;
  kind.close(opened, &device);
  if (done) {
    print_message(lookup_message(kPlotGroup, 62), path.c_str());
    print_message("\n");
  } else if (device.failed) {
    print_message(lookup_message(kPlotGroup, 63), path.c_str(), std::strerror(device.write_error));
    print_message("\n");
  } else {
    print_message("%s\n", lookup_message(kPlotGroup, 64));
  }
  return done;
}

void install_plot_command() { set_command_handler(kPlotCommandNumber, plot_handler); }

}  // namespace tracery
