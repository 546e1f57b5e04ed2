#pragma once
// The display-driver interface: the one table through which the core draws on the screen,
// writes the command line and reaches the services a driver may offer beyond drawing (the
// screen menu, viewport windows and their display lists, the pass-through of a view's value).
//
// Every operation has a name. The drawing and text operations are members every driver
// implements (the screen-less null driver shows what "nothing to do" means for each). A service
// is a member too, but a driver offers it only when it names it in its offered services (offer,
// usually while it opens); the core calls services through the display_* functions below, which
// call the open driver's member only while the driver offers the service and otherwise act as
// the service's default: end the program through the fatal-error report naming the missing
// service, do nothing, or answer 0 (display_service_default). Device pixels have y downwards
// and are offset by the viewport's pixel origin.
#include <cstdint>

namespace tracery {

// One polygon vertex in device pixels.
struct DevicePoint {
  int32_t x;
  int32_t y;
};

// The services beyond drawing, one bit each (a driver's offered services are a set of them).
enum DisplayService : uint32_t {
  kServiceMenuText = 1u << 0,            // a text in the screen-menu area
  kServiceOpenWindow = 1u << 1,          // open a viewport window
  kServiceCloseWindow = 1u << 2,         // close a viewport window
  kServiceSetWindowView = 1u << 3,       // give a window its view
  kServiceConfigureWindow = 1u << 4,     // configure a window (the answer says whether it keeps a list)
  kServiceListBox = 1u << 5,             // a box into a display list
  kServiceListVector = 1u << 6,          // a vector into a display list
  kServiceListViewVector = 1u << 7,      // a vector into a view's display list, in device pixels
  kServiceClearList = 1u << 8,           // clear a view's display list
  kServiceRegenerateFromList = 1u << 9,  // redraw a view from its display list
  kServiceResizeWindow = 1u << 10,       // give a window a new pixel box
  kServiceListLevel = 1u << 11,          // open (2) or close (-2) a display-list level
  kServiceErasePixelBox = 1u << 12,      // erase a view's pixel box
  kServicePassThrough = 1u << 13,        // hand the driver a view's own value
};
using DisplayServiceSet = uint32_t;

// The services of viewport windows and display lists: the environment value
// TRACERY_NO_DISPLAY_LISTS withdraws them all after a driver opens.
inline constexpr DisplayServiceSet kDisplayListServices =
    kServiceOpenWindow | kServiceCloseWindow | kServiceSetWindowView | kServiceConfigureWindow | kServiceListBox |
    kServiceListVector | kServiceListViewVector | kServiceClearList | kServiceRegenerateFromList |
    kServiceResizeWindow | kServiceListLevel;

// The driver table.
class DisplayDriver {
 public:
  virtual ~DisplayDriver() = default;
  // The driver's name, for reports.
  virtual const char* name() const = 0;
  // Non-zero when the driver draws graphics (the start-up banner is drawn only then).
  virtual int isGraphical() const = 0;

  // ---- Drawing and text ----------------------------------------------------------------

  virtual void close() = 0;
  // The whole screen again.
  virtual void refresh() = 0;
  virtual void markPoint(int x, int y) = 0;
  // A line (fill 0) or a filled box (fill 1) from (x1, y1) to (x2, y2).
  virtual void box(int x1, int y1, int x2, int y2, int colour, int line_style, int fill, int mode) = 0;
  // A polygon of count vertices, filled or outlined as the mode says.
  virtual void polygon(const DevicePoint* points, int count, int fill, int colour, int mode) = 0;
  virtual void drawCursor(int x, int y) = 0;
  virtual void eraseCursor(int x, int y) = 0;
  virtual void vector(int x1, int y1, int x2, int y2, int colour) = 0;
  // A character to the command line.
  virtual void commandLineChar(int c) = 0;
  // A run of characters to the command line, as commandLineChar of each byte in turn; a driver
  // may take it at once. The text holds no line feed.
  virtual void commandLineText(const char* text) {
    for (const char* p = text ? text : ""; *p; ++p) commandLineChar(static_cast<unsigned char>(*p));
  }
  virtual void endPromptLine() = 0;
  // Write, restore and select a status-line field.
  virtual void writeStatusField(const char* text) = 0;
  virtual void restoreStatusField(const char* text) = 0;
  virtual void selectStatusField(int column, int width) = 0;
  // Non-zero when the status line is read only where the text is drawn, after the display
  // service settle_status_field has written what was held back for it: a field written many
  // times between two draws may then be written once, before the draw.
  virtual int defersStatusField() const { return 0; }
  virtual void beginPromptLine() = 0;
  // The driver's own command (the built-in command that reaches the driver).
  virtual void driverCommand() = 0;
  // A character to the text screen.
  virtual void textScreenChar(int c) = 0;
  // A text in prompt or status slot 0 or 1.
  virtual void showInSlot(int slot, const char* text) = 0;
  // Non-zero when the screen size changed.
  virtual int screenSizeChanged() = 0;
  // A step of the program's start-up.
  virtual void startupStep() = 0;

  // The kind the driver reports when it opens (1: the text screen hides the graphics; 3: a
  // window system). Other kinds have no command-line character output of their own.
  virtual int driverKind() const { return 3; }
  // How polygons are filled: 0 or below -32 the system fills with step 1; -1..-32 the system
  // fills with that step; 1 or 2 the driver takes vertex streams; 3 the driver takes whole
  // polygons.
  virtual int polygonFillCode() const { return 1; }
  // Width of the command line in characters.
  virtual int commandLineWidth() const { return 80; }
  // The graphics screen's size in pixels (0 x 0 without a screen).
  virtual void screenSize(int* width, int* height) const {
    if (width) *width = 0;
    if (height) *height = 0;
  }
  // A character typed at the terminal, which has shown it already: a screen with a command
  // area of its own shows it there as commandLineChar ('\n' as endPromptLine) would, without
  // writing it to the terminal again. Other drivers have nothing to show.
  virtual void showTerminalChar(int c) { (void)c; }
  // Limits what markPoint, box, polygon and vector change to the device pixels left..right,
  // top..bottom (both inclusive), on 1; on 0 lifts the limit. A limited figure draws exactly its
  // unlimited pixels that lie inside. The cursor figures and the text members are not limited.
  // A driver without the limit draws everything (nothing asks it for a limit it must keep).
  virtual void clipRectangle(int on, int left, int top, int right, int bottom) {
    (void)on, (void)left, (void)top, (void)right, (void)bottom;
  }

  // ---- Services ------------------------------------------------------------------------
  // Called only while the driver offers the service (the display_* functions see to that).
  // Pixel boxes are four values: x1, y1, x2, y2; points of a list are x1, y1, x2, y2.

  // A text of the length (negative lengths count from the end of the area) in the menu area.
  virtual void menuText(int length, const char* text) { (void)length, (void)text; }
  // Opens the window of a view over its pixel box; may answer the window's size, one less than
  // its width and height, in *width and *height.
  virtual void openWindow(int view, int32_t* width, int32_t* height, const int32_t* pixel_box) {
    (void)view, (void)width, (void)height, (void)pixel_box;
  }
  virtual void closeWindow(int view) { (void)view; }
  // The extents (left, right, lower, upper) of the window's view; flag 1 when they are scaled
  // to the window's size.
  virtual void setWindowView(int view, int window_id, int flag, int list_id, const double* extents) {
    (void)view, (void)window_id, (void)flag, (void)list_id, (void)extents;
  }
  // The answer without bit 0x2: the driver keeps a display list of the window.
  virtual intptr_t configureWindow(int view, const int32_t* pixel_box) {
    (void)view, (void)pixel_box;
    return 0;
  }
  virtual void listBox(int draw_colour, int line_style, int view, const int32_t* points) {
    (void)draw_colour, (void)line_style, (void)view, (void)points;
  }
  virtual void listVector(int draw_colour, int line_style, int view, int colour, const int32_t* points) {
    (void)draw_colour, (void)line_style, (void)view, (void)colour, (void)points;
  }
  virtual void listViewVector(int view, const int32_t* points) { (void)view, (void)points; }
  virtual void clearList(int view) { (void)view; }
  // Negative when the view could not be redrawn from its list.
  virtual intptr_t regenerateFromList(int view, int flag) {
    (void)view, (void)flag;
    return 0;
  }
  // Negative when the window could not take the new pixel box.
  virtual intptr_t resizeWindow(int view, const int32_t* pixel_box) {
    (void)view, (void)pixel_box;
    return 0;
  }
  virtual void listLevel(int code) { (void)code; }
  virtual void erasePixelBox(int x1, int y1, int x2, int y2) { (void)x1, (void)y1, (void)x2, (void)y2; }
  virtual void passThrough(intptr_t value, int view) { (void)value, (void)view; }

  // The services the driver offers.
  DisplayServiceSet offeredServices() const { return offered_; }
  int offers(DisplayService service) const { return (offered_ & service) ? 1 : 0; }
  void offer(DisplayServiceSet services) { offered_ |= services; }
  void withdraw(DisplayServiceSet services) { offered_ &= ~services; }

 private:
  DisplayServiceSet offered_ = 0;
};

// ---- Services, through the open driver ---------------------------------------------------

// What a service does where no open driver offers it.
enum class ServiceDefault { Fatal, Nothing, Zero };
ServiceDefault display_service_default(DisplayService service);
// The name of the service in the report of a missing one.
const char* display_service_name(DisplayService service);
// Non-zero while the open driver offers the service: callers of the list vector, the list
// regeneration, the window resize and the pixel-box erase take their own path otherwise.
int display_offers(DisplayService service);

// Each calls the open driver's member while it offers the service, else acts as the default:
// fatal (message 128:5 naming the service) but for the list level and the pass-through, which
// do nothing.
void display_menu_text(int length, const char* text);
void display_open_window(int view, int32_t* width, int32_t* height, const int32_t* pixel_box);
void display_close_window(int view);
void display_set_window_view(int view, int window_id, int flag, int list_id, const double* extents);
intptr_t display_configure_window(int view, const int32_t* pixel_box);
void display_list_box(int draw_colour, int line_style, int view, const int32_t* points);
void display_list_vector(int draw_colour, int line_style, int view, int colour, const int32_t* points);
void display_list_view_vector(int view, const int32_t* points);
void display_clear_list(int view);
intptr_t display_regenerate_from_list(int view, int flag);
intptr_t display_resize_window(int view, const int32_t* pixel_box);
void display_list_level(int code);
void display_erase_pixel_box(int x1, int y1, int x2, int y2);
void display_pass_through(intptr_t value, int view);

// ---- Drivers ----------------------------------------------------------------------------

// Makes a driver from its open argument: the new driver (owned by the display layer) or null
// when it cannot open. The driver names the services it offers while it opens.
using DisplayDriverOpen = DisplayDriver* (*)(const char* argument);

// Registers the open entry of driver number n (0..7); null removes it. Returns the previous one.
// Driver 0 starts as the null driver.
DisplayDriverOpen register_display_driver(int number, DisplayDriverOpen open);
// Selects the driver that the next open_selected_display_driver uses; 0 or -1 for a number with
// no driver.
int select_driver(int number);
// Opens the selected driver with the argument: the driver table, or null (nothing is open then).
// When the environment value TRACERY_NO_DISPLAY_LISTS is set, the display-list services are
// withdrawn after the open and the core draws the cursor itself (g_system_cursor_drawing).
DisplayDriver* open_selected_display_driver(const char* argument);
// The open driver table, or null.
extern DisplayDriver* g_display_driver;
// Set when the core draws the cursor in place of the driver's drawCursor and eraseCursor.
extern int g_system_cursor_drawing;
// Closes the open driver (its close) and frees it.
void close_display_driver();

// Name of the environment value that disables driver display lists.
inline constexpr const char kNoDisplayListsVariable[] = "TRACERY_NO_DISPLAY_LISTS";

// Closes any open driver, restores driver 0 to the null driver and selects it.
void reset_display_driver_state();

}  // namespace tracery
