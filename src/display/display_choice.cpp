/*
 * Decides between the raster driver and the X11 window from a force flag and two environment
 * values, then puts the chosen open function in driver slot 0 and selects it, without opening it.
 */
#include "display/display_choice.h"

#include <cstring>

#include "display/display_driver.h"
#include "display/raster_display_driver.h"
#include "display/x11_display_driver.h"
#include "platform/shell.h"

namespace tracery {

ScreenDriverChoice choose_screen_driver(int force_raster) {
  const char* choice = get_environment_value(kDisplayChoiceVariable);
  // Only this exact spelling matches: "Raster" or an empty value falls through to the DISPLAY
  // test.
  if (force_raster || (choice && std::strcmp(choice, "raster") == 0)) return ScreenDriverChoice::Raster;
  const char* display = get_environment_value("DISPLAY");
  if (!display || !*display) return ScreenDriverChoice::Raster;
  return ScreenDriverChoice::Window;
}

ScreenDriverChoice install_screen_driver(int force_raster) {
  ScreenDriverChoice choice = choose_screen_driver(force_raster);
  register_display_driver(0, choice == ScreenDriverChoice::Window ? open_x11_display_driver
                                                                  : open_raster_display_driver);
  select_driver(0);
  return choice;
}

}  // namespace tracery
