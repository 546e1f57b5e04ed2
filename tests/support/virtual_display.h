#pragma once
// A virtual X display for window tests: starts the X virtual frame buffer on a display number
// it picks itself (free at that moment) and stops it again.
#include <string>
#include <sys/types.h>

namespace tracery::testing {

class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay() { stop(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Starts the server with a 24-bit screen of the size: true when it is ready. On failure
  // error() says why (the server missing, or it did not come up).
  bool start(int width = 1280, int height = 1024);
  void stop();
  // ":N" while running.
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
};

// Runs a program (looked up on PATH) with DISPLAY set to the display: its exit status, or -1.
int run_on_display(const std::string& display, const std::string& program, const std::string& arguments);

}  // namespace tracery::testing
