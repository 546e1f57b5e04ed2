#pragma once
// The page-description file as a plot device: the pens' vectors of a plot, in the device's
// steps, written as an Encapsulated PostScript page (each pen a colour, its vectors joined into
// paths). The page is built in memory and written in one replacement when the plot completes,
// so a failed or stopped plot leaves the previous file (or none).
#include <cstdint>
#include <string>

#include "output/page_description_writer.h"
#include "output/plot_device_file.h"
#include "output/plot_driver.h"

namespace tracery {

struct PageDescriptionDevice : PlotDeviceFile {
  double steps_per_inch = kPageStepsPerInch;
  PageDescriptionWriter writer;
  std::int32_t pen_x = 0, pen_y = 0;
};

PlotDriver page_description_driver(PageDescriptionDevice* device);

// The device as an output driver. A new configuration: a page of 7.5 by 10.5 inches (a user
// size; pages up to kMaxPageInches a side), kPageStepsPerInch steps an inch, files named
// .eps, and 255 pens whose numbers are the page colours (by default each colour its own).
void page_description_configuration(PlotSettings* settings, DeviceParameters* parameters);
int open_page_description_device(const char* path, const PlotSettings& s, const PlotGeometry& g, PlotDriver* out);
int close_page_description_device(PlotDriver* driver);

}  // namespace tracery
