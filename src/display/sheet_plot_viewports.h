#pragma once
// The model viewports of the sheet as a plot of the sheet shows them: the sheet viewports hand
// them to the plot engine through the source installed here.
#include <cstdint>
#include <vector>

#include "foundation/viewport_record.h"

namespace tracery {

struct SheetPlotViewport {
  ViewportRecord view;                // its view, display matrix set; no links, no layer bits
  std::vector<std::uint8_t> layers;   // the layers frozen in it, as a view's layer bits
  double rectangle[4] = {};           // on the sheet: left, bottom, right, top
  int hide = 0;                       // its plot flag: plotted with hidden lines removed
};
// The viewports a plot of the sheet shows, in entry order (null: none).
using SheetPlotViewportSource = std::vector<SheetPlotViewport> (*)();
extern SheetPlotViewportSource g_sheet_plot_viewports;

void reset_sheet_plot_viewports_state();

}  // namespace tracery
