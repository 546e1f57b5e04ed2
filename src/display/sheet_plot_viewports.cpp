/*
 * Holds the one installed plot viewport source and clears it with the program-rank state reset.
 */
#include "display/sheet_plot_viewports.h"

#include "platform/state_reset.h"

namespace tracery {

SheetPlotViewportSource g_sheet_plot_viewports = nullptr;

void reset_sheet_plot_viewports_state() { g_sheet_plot_viewports = nullptr; }
TR_REGISTER_STATE_RESET(reset_sheet_plot_viewports_state, kResetRankProgram)

}  // namespace tracery
