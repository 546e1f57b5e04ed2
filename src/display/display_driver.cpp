/*
 * Holds the table of driver open functions, the selected number and the open driver, and routes
 * service calls to that driver. A driver is registered under a number, selected, then opened. The
 * display_ functions go through serving, which returns the driver only while it offers the service
 * and otherwise applies that service's default. Opening closes the previous driver first and
 * closing frees it, so g_display_driver is the one owner.
 */
#include "display/display_driver.h"

#include <memory>

#include "display/null_display_driver.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

DisplayDriver* g_display_driver = nullptr;
int g_system_cursor_drawing = 0;

namespace {

constexpr int kDisplayGroup = 128;
constexpr int kMissingServiceId = 5;
constexpr int kDriverCount = 8;

// The other seven slots start null, which select_driver refuses.
DisplayDriverOpen g_driver_opens[kDriverCount] = {open_null_display_driver};
int g_selected_driver = 0;

[[noreturn]] void missing_service(DisplayService service) {
  const char* format = lookup_message(kDisplayGroup, kMissingServiceId);
  // The looked-up message is used as a format string with one text argument, so a message that
  // fails this check is replaced by the built-in sentence.
  if (!format_has_one_conversion(format, 's')) format = "The display driver lacks the %s service.";
  char text[256];
  format_text(text, sizeof text, format, display_service_name(service));
  fatal_error("%s", text);
}

// The open driver when it offers the service; null after the fatal report of a missing one
// whose default is fatal, or when the default does nothing.
DisplayDriver* serving(DisplayService service) {
  if (g_display_driver && g_display_driver->offers(service)) return g_display_driver;
  if (display_service_default(service) == ServiceDefault::Fatal) missing_service(service);
  return nullptr;
}

}  // namespace

ServiceDefault display_service_default(DisplayService service) {
  // A service moved to the Nothing side needs a null test in its display_ function, as
  // display_list_level has, because serving then returns null instead of ending the program.
  return service == kServiceListLevel || service == kServicePassThrough ? ServiceDefault::Nothing : ServiceDefault::Fatal;
}

const char* display_service_name(DisplayService service) {
  switch (service) {
    case kServiceMenuText: return "screen-menu text";
    case kServiceOpenWindow: return "viewport window open";
    case kServiceCloseWindow: return "viewport window close";
    case kServiceSetWindowView: return "window view";
    case kServiceConfigureWindow: return "window configuration";
    case kServiceListBox: return "display-list box";
    case kServiceListVector: return "display-list vector";
    case kServiceListViewVector: return "display-list view vector";
    case kServiceClearList: return "display-list clear";
    case kServiceRegenerateFromList: return "display-list regeneration";
    case kServiceResizeWindow: return "window resize";
    case kServiceListLevel: return "display-list level";
    case kServiceErasePixelBox: return "pixel box erase";
    case kServicePassThrough: return "pass-through";
  }
  return "unknown";
}

int display_offers(DisplayService service) { return g_display_driver && g_display_driver->offers(service) ? 1 : 0; }

// The result needs no null test: this service's default is Fatal, so serving either returns the
// open driver or does not return.
void display_menu_text(int length, const char* text) { serving(kServiceMenuText)->menuText(length, text); }

void display_open_window(int view, int32_t* width, int32_t* height, const int32_t* pixel_box) {
  serving(kServiceOpenWindow)->openWindow(view, width, height, pixel_box);
}

void display_close_window(int view) { serving(kServiceCloseWindow)->closeWindow(view); }

void display_set_window_view(int view, int window_id, int flag, int list_id, const double* extents) {
  serving(kServiceSetWindowView)->setWindowView(view, window_id, flag, list_id, extents);
}

intptr_t display_configure_window(int view, const int32_t* pixel_box) {
  return serving(kServiceConfigureWindow)->configureWindow(view, pixel_box);
}

void display_list_box(int draw_colour, int line_style, int view, const int32_t* points) {
  serving(kServiceListBox)->listBox(draw_colour, line_style, view, points);
}

void display_list_vector(int draw_colour, int line_style, int view, int colour, const int32_t* points) {
  serving(kServiceListVector)->listVector(draw_colour, line_style, view, colour, points);
}

void display_list_view_vector(int view, const int32_t* points) {
  serving(kServiceListViewVector)->listViewVector(view, points);
}

void display_clear_list(int view) { serving(kServiceClearList)->clearList(view); }

intptr_t display_regenerate_from_list(int view, int flag) {
  return serving(kServiceRegenerateFromList)->regenerateFromList(view, flag);
}

intptr_t display_resize_window(int view, const int32_t* pixel_box) {
  return serving(kServiceResizeWindow)->resizeWindow(view, pixel_box);
}

void display_list_level(int code) {
  if (DisplayDriver* driver = serving(kServiceListLevel)) driver->listLevel(code);
}

void display_erase_pixel_box(int x1, int y1, int x2, int y2) {
  serving(kServiceErasePixelBox)->erasePixelBox(x1, y1, x2, y2);
}

void display_pass_through(intptr_t value, int view) {
  if (DisplayDriver* driver = serving(kServicePassThrough)) driver->passThrough(value, view);
}

DisplayDriverOpen register_display_driver(int number, DisplayDriverOpen open) {
  TR_ASSERT(number >= 0 && number < kDriverCount);
  if (number < 0 || number >= kDriverCount) return nullptr;
  DisplayDriverOpen previous = g_driver_opens[number];
  // Only the slot changes. A driver already open stays open, and the selection stays on its number
  // even when null empties that slot.
  g_driver_opens[number] = open;
  return previous;
}

int select_driver(int number) {
  // A refused number leaves the earlier selection in force; an accepted one takes effect at the
  // next open.
  if (number < 0 || number >= kDriverCount || !g_driver_opens[number]) return -1;
  g_selected_driver = number;
  return 0;
}

DisplayDriver* open_selected_display_driver(const char* argument) {
  close_display_driver();
  DisplayDriverOpen open = g_driver_opens[g_selected_driver];
  // The slot may have been emptied after it was selected, which counts as a failed open.
  // g_display_driver is still null while open runs, so a service with a fatal default called from
  // inside it would end the program.
  g_display_driver = open ? open(argument) : nullptr;
  if (!g_display_driver) return nullptr;
  const char* no_lists = get_environment_value(kNoDisplayListsVariable);
  g_system_cursor_drawing = 0;
  if (no_lists && *no_lists) {
    // Must follow the open, since drivers offer their services while opening. Menu text, pixel-box
    // erase and pass-through are outside the mask and stay offered. Any non-empty value triggers
    // this, even "0".
    g_display_driver->withdraw(kDisplayListServices);
    g_system_cursor_drawing = 1;
  }
  return g_display_driver;
}

void close_display_driver() {
  if (!g_display_driver) return;
  std::unique_ptr<DisplayDriver> driver(g_display_driver);
  // Cleared before close runs, so a nested close_display_driver returns at once and cannot free
  // the driver twice; the local pointer frees it on leaving.
  g_display_driver = nullptr;
  driver->close();
}

void reset_display_driver_state() {
  close_display_driver();
  for (DisplayDriverOpen& open : g_driver_opens) open = nullptr;
  g_driver_opens[0] = open_null_display_driver;
  g_selected_driver = 0;
  g_system_cursor_drawing = 0;
}
TR_REGISTER_STATE_RESET(reset_display_driver_state, kResetRankProgram)

}  // namespace tracery
