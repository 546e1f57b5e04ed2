#pragma once
// The null display driver: there is no screen and the terminal is the command line. Characters
// for the command line and the text screen go to the program's output; graphics are dropped.
#include "display/display_driver.h"

namespace tracery {

class NullDisplayDriver : public DisplayDriver {
 public:
  const char* name() const override { return "null"; }
  int isGraphical() const override { return 0; }
  void close() override {}
  void refresh() override {}
  void markPoint(int, int) override {}
  void box(int, int, int, int, int, int, int, int) override {}
  void polygon(const DevicePoint*, int, int, int, int) override {}
  void drawCursor(int, int) override {}
  void eraseCursor(int, int) override {}
  void vector(int, int, int, int, int) override {}
  void commandLineChar(int c) override;
  void endPromptLine() override;
  void writeStatusField(const char*) override {}
  void restoreStatusField(const char*) override {}
  void selectStatusField(int, int) override {}
  void beginPromptLine() override {}
  void driverCommand() override {}
  void textScreenChar(int c) override;
  void showInSlot(int, const char*) override {}
  int screenSizeChanged() override { return 0; }
  void startupStep() override {}
};

// The open entry of the null driver (driver 0 unless another is registered).
DisplayDriver* open_null_display_driver(const char* argument);

}  // namespace tracery
