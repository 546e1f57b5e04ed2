#pragma once
// The choice of the screen driver at start-up: the X11 window when a display is reachable, the
// headless raster driver otherwise. The environment value TRACERY_DISPLAY set to "raster" (or
// the program's --raster option) forces the raster driver. A window that cannot be opened is a
// message and the raster driver in its place (see open_x11_display_driver).
namespace tracery {

inline constexpr const char kDisplayChoiceVariable[] = "TRACERY_DISPLAY";

enum class ScreenDriverChoice { Raster, Window };

// The driver the choice gives: Raster when forced (force_raster non-zero, or the environment
// value is "raster") or when no display is named (DISPLAY unset or empty), else Window.
ScreenDriverChoice choose_screen_driver(int force_raster);
// Registers the chosen driver's open entry as driver 0 and selects it. Returns the choice.
ScreenDriverChoice install_screen_driver(int force_raster);

}  // namespace tracery
