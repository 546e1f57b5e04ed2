#pragma once
// What the plot devices that write a file share: the file's name and the plot's size, the one
// safe replacement of the file when a plot completes, and the making and freeing of a device of
// their kind behind an output driver. A device is owned by its driver from open to close.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/safe_replace.h"
#include "foundation/base_services.h"
#include "output/plot_driver.h"

namespace tracery {

struct PlotDeviceFile {
  std::string path;
  std::int32_t width = 0, height = 0;  // the plot's size in steps
  int failed = 0;
  int write_step = 0;   // replace_file_safely's step when the write failed
  int write_error = 0;  // its errno
};

// Replaces the device's file by text. When that fails the device is marked failed, keeps the
// step and the errno, and the answer is false.
inline bool write_plot_device_file(PlotDeviceFile* device, const std::string& text) {
  auto write_text = [](Stream* stream, void* context) {
    const std::string& all = *static_cast<const std::string*>(context);
    if (all.empty()) return 0;
    return write_records(all.data(), 1, all.size(), stream) == all.size() ? 0 : 1;
  };
  ReplaceOutcome outcome;
  device->write_step = replace_file_safely(device->path.c_str(), nullptr, write_text,
                                           const_cast<std::string*>(&text), &outcome);
  device->write_error = outcome.error;
  if (device->write_step != kReplaceDone && device->write_step != kReplaceDirectorySync) {
    device->failed = 1;
    return false;
  }
  return true;
}

// A new device of its kind for a plot into path at the geometry's size, given the rest of its
// set-up by setup (device, settings) and handed out as the driver make_driver builds over it.
template <class Device>
int open_plot_device(const char* path, const PlotSettings& s, const PlotGeometry& g, PlotDriver* out,
                     void (*setup)(Device*, const PlotSettings&), PlotDriver (*make_driver)(Device*)) {
  auto device = std::make_unique<Device>();
  device->path = path;
  device->width = g.steps_x;
  device->height = g.steps_y;
  setup(device.get(), s);
  *out = make_driver(device.release());
  return 0;
}

// Frees the device of a driver made by open_plot_device. 0 when its plot reached the file, the
// errno of the failed write (or -1) when not; -1 when the driver has no device.
template <class Device>
int close_plot_device(PlotDriver* driver) {
  std::unique_ptr<Device> device(static_cast<Device*>(driver->context));
  if (!device) return -1;
  driver->context = nullptr;
  return device->failed ? (device->write_error ? device->write_error : -1) : 0;
}

}  // namespace tracery
