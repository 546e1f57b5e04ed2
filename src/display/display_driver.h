#pragma once
// The display-driver interface: the driver table through which the core draws on the screen and
// writes the command line, and the table of 27 hooks a driver may fill when it opens.
//
// Driver slots are numbered as the core calls them (kSlot... below); each slot is one virtual
// operation of DisplayDriver. Device pixels have y downwards and are offset by the viewport's
// pixel origin. Hooks are entries of g_display_hooks; every entry starts as its default, which
// either ends the program through the fatal-error report naming the missing service, does
// nothing, or answers 0 (see display_hook_default_kind).
#include <cstdint>

namespace tracery {

// Driver slots.
enum DisplaySlot : int {
  kSlotClose = 0,
  kSlotRefresh = 1,
  kSlotMarkPoint = 2,
  kSlotBox = 3,
  kSlotPolygon = 4,
  kSlotDrawCursor = 5,
  kSlotEraseCursor = 6,
  kSlotVector = 7,
  kSlotCommandLineChar = 8,
  kSlotEndPromptLine = 9,
  kSlotWriteStatusField = 10,
  kSlotRestoreStatusField = 11,
  kSlotSelectStatusField = 12,
  kSlotBeginPromptLine = 13,
  kSlotDriverCommand = 15,
  kSlotTextScreenChar = 19,
  kSlotPromptSlot0 = 20,
  kSlotPromptSlot1 = 21,
  kSlotScreenSizeChanged = 22,
  kSlotStartup = 23,
};

// One polygon vertex in device pixels.
struct DevicePoint {
  int32_t x;
  int32_t y;
};

// The driver table. A driver implements every slot; the screen-less null driver shows what
// "nothing to do" means for each.
class DisplayDriver {
 public:
  virtual ~DisplayDriver() = default;
  // The driver's name, for reports.
  virtual const char* name() const = 0;
  // Non-zero when the driver draws graphics (the start-up banner is drawn only then).
  virtual int isGraphical() const = 0;

  virtual void close() = 0;                                   // slot 0
  virtual void refresh() = 0;                                 // slot 1
  virtual void markPoint(int x, int y) = 0;                   // slot 2
  // Slot 3: a line (fill 0) or a filled box (fill 1) from (x1, y1) to (x2, y2).
  virtual void box(int x1, int y1, int x2, int y2, int colour, int line_style, int fill, int mode) = 0;
  // Slot 4: a polygon of count vertices, filled or outlined as the mode says.
  virtual void polygon(const DevicePoint* points, int count, int fill, int colour, int mode) = 0;
  virtual void drawCursor(int x, int y) = 0;                  // slot 5
  virtual void eraseCursor(int x, int y) = 0;                 // slot 6
  virtual void vector(int x1, int y1, int x2, int y2, int colour) = 0;  // slot 7
  virtual void commandLineChar(int c) = 0;                    // slot 8
  virtual void endPromptLine() = 0;                           // slot 9
  virtual void writeStatusField(const char* text) = 0;        // slot 10
  virtual void restoreStatusField(const char* text) = 0;      // slot 11
  virtual void selectStatusField(int column, int width) = 0;  // slot 12
  virtual void beginPromptLine() = 0;                         // slot 13
  // Slot 15: the driver's own command (the built-in command that reaches the driver).
  virtual void driverCommand() = 0;
  virtual void textScreenChar(int c) = 0;                     // slot 19
  // Slots 20 and 21: a text in prompt or status slot 0 or 1.
  virtual void showInSlot(int slot, const char* text) = 0;
  virtual int screenSizeChanged() = 0;                        // slot 22
  virtual void startupStep() = 0;                             // slot 23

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
  // area of its own shows it there as slots 8 ('\n' as slot 9) would, without writing it to the
  // terminal again. Other drivers have nothing to show.
  virtual void showTerminalChar(int c) { (void)c; }
  // Limits what the drawing slots (2, 3, 4 and 7) change to the device pixels left..right,
  // top..bottom (both inclusive), on 1; on 0 lifts the limit. A limited figure draws exactly its
  // unlimited pixels that lie inside. The cursor figures and the text slots are not limited.
  // A driver without the limit draws everything (nothing asks it for a limit it must keep).
  virtual void clipRectangle(int on, int left, int top, int right, int bottom) {
    (void)on, (void)left, (void)top, (void)right, (void)bottom;
  }
};

// ---- Hooks ------------------------------------------------------------------------------

constexpr int kDisplayHookCount = 27;

// Hook entries, numbered as the core calls them.
enum DisplayHookEntry : int {
  kHookMenuBox = 0,
  kHookMenuArea = 1,
  kHookMenuClear = 2,
  kHookMenuTextWithLength = 3,
  kHookMenuText = 4,
  kHookOpenWindow = 5,
  kHookCloseWindow = 6,
  kHookSetWindowView = 7,
  kHookConfigureWindow = 8,
  kHookListBox = 9,
  kHookListVector = 10,
  kHookListService11 = 11,
  kHookListService12 = 12,
  kHookListService13 = 13,
  kHookListService14 = 14,
  kHookClearList = 15,
  kHookRegenerateFromList = 16,
  kHookResizeWindow = 17,
  kHookListPrimitive = 18,
  kHookListLevel = 19,
  kHookErasePixelBox = 20,
  kHookUnused21 = 21,
  kHookPassThrough22 = 22,
  kHookPassThrough23 = 23,
  kHookUnused24 = 24,
  kHookOptional25 = 25,
  kHookOptional26 = 26,
};

// The arguments of one hook call: the entry, up to six integers and one pointer (a text, a
// pixel box or a display-list record, by entry).
struct DisplayHookCall {
  int entry;
  intptr_t args[6];
  const void* data;
};
using DisplayHook = intptr_t (*)(const DisplayHookCall& call);

extern DisplayHook g_display_hooks[kDisplayHookCount];

// What the default entry of a hook does.
enum class HookDefault { Fatal, Nothing, Zero };
HookDefault display_hook_default_kind(int entry);
// The default entry of a hook (fatal entries end through message 128:5 naming the service).
DisplayHook display_hook_default(int entry);
// Non-zero while the entry is its default: callers of 12..14, 16..18, 20, 25 and 26 take their
// own path then.
int display_hook_is_default(int entry);
// Calls an entry; an entry outside 0..26 is an assertion and answers 0.
intptr_t call_display_hook(int entry, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0,
                           intptr_t a4 = 0, intptr_t a5 = 0, const void* data = nullptr);
// Puts every entry back to its default.
void reset_display_hooks();

// ---- Drivers ----------------------------------------------------------------------------

// Makes a driver from its open argument: the new driver (owned by the display layer) or null
// when it cannot open. The driver may fill g_display_hooks while it opens.
using DisplayDriverOpen = DisplayDriver* (*)(const char* argument);

// Registers the open entry of driver number n (0..7); null removes it. Returns the previous one.
// Driver 0 starts as the null driver.
DisplayDriverOpen register_display_driver(int number, DisplayDriverOpen open);
// Selects the driver that the next open_selected_display_driver uses; 0 or -1 for a number with
// no driver.
int select_driver(int number);
// Opens the selected driver with the argument: the driver table, or null (nothing is open then).
// The hooks are reset before the open. When the environment value TRACERY_NO_DISPLAY_LISTS is
// set, entries 5..19 are put back to their defaults after the open and the core draws the cursor
// itself (g_system_cursor_drawing).
DisplayDriver* open_selected_display_driver(const char* argument);
// The open driver table, or null.
extern DisplayDriver* g_display_driver;
// Set when the core draws the cursor in place of the driver's slots 5 and 6.
extern int g_system_cursor_drawing;
// Closes the open driver (slot 0) and frees it.
void close_display_driver();

// Name of the environment value that disables driver display lists.
inline constexpr const char kNoDisplayListsVariable[] = "TRACERY_NO_DISPLAY_LISTS";

// Closes any open driver, restores driver 0 to the null driver, selects it and resets the hooks.
void reset_display_driver_state();

}  // namespace tracery
