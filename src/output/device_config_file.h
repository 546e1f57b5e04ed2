#pragma once
// The device parameter block of an output configuration (its pen assignments by colour and the
// device's texts) and the device configuration file: a text file of keyword lines that holds the
// plot settings of a device and its per-colour pen values, written by one configuration and read
// into another (or back after editing by hand).
//
// The block's stored form (3,347 bytes: the 3,344-byte block, a 16-bit word and a byte) is written
// and read field by field, little-endian, at fixed offsets.
//
// The file: lines of at most 131 characters; everything from ";" on is a comment; a line holds a
// keyword and "= value", or the pen-section end alone:
//
//   VERSION = 1.0
//   UNITS = Inches | Millimetres        (lengths below are in this unit)
//   ORIGIN = x, y
//   PAPER = name  |  USER[0-4]: width, height
//   ROTATION = 0 | 90 | 180 | 270
//   HIDDEN = Yes | No
//   PENWIDTH = w
//   SCALE = plotted=drawing | Fit
//   PLOTFILE = name | None
//   AREAFILL = Yes | No
//   OPTIMISATION = 0..6
//   COLOUR = 1..255 | ALL   [NUMBER = n  STYLE = n  SPEED = n  WEIGHT = w]
//   NUMBER = pen | STYLE = n | SPEED = n | WEIGHT = w     (values of the open section)
//   END
//
// Reading checks every line; a line that cannot be used is reported with its number and skipped
// (the fields it would have set keep their values). A file that is not a configuration file of
// this version, is cut short, or cannot be read is refused as a whole: nothing changes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "output/plot_settings.h"

namespace tracery {

inline constexpr std::size_t kDeviceParameterBlockSize = 3347;
inline constexpr std::size_t kDeviceParameterBlobLimit = 50;

// Bits of DeviceParameters::pen_capabilities: which per-colour values the device takes.
inline constexpr std::uint8_t kPenTakesNumbers = 0x1;
inline constexpr std::uint8_t kPenTakesStyles = 0x2;
inline constexpr std::uint8_t kPenTakesRates = 0x4;
inline constexpr std::uint8_t kPenTakesWidths = 0x8;

struct DeviceParameters {
  std::uint8_t header[4] = {};           // +0
  std::uint8_t pen_styles[256] = {};     // +4    0..max_pen_style
  std::uint8_t pen_rates[256] = {};      // +260  0..max_pen_rate
  std::uint8_t pen_count = 0;            // +516  highest pen number
  std::uint8_t max_pen_rate = 0;         // +517
  std::uint8_t max_pen_style = 0;        // +518
  std::uint8_t pen_capabilities = 0;     // +519
  std::uint8_t reserved_520[5] = {};
  std::uint8_t pen_numbers[256] = {};    // +525  1..pen_count
  std::uint8_t reserved_781[4] = {};
  double pen_widths[256] = {};           // +785  stored unit (inches), 0..1
  std::uint8_t reserved_2833[20] = {};
  char device_text1[80] = {};            // +2853 written into the file's header
  std::uint8_t driver_data[263] = {};    // +2933 the driver's own bytes
  std::uint8_t blob_length = 0;          // +3196 at most kDeviceParameterBlobLimit
  std::uint8_t blob[50] = {};            // +3197
  char device_text2[80] = {};            // +3247 also the %M text of the spool command
  std::uint8_t reserved_3327[17] = {};
  std::int16_t block_word = 0;           // +3344
  std::uint8_t block_byte = 0;           // +3346
};

void encode_device_parameters(const DeviceParameters& p, std::uint8_t out[kDeviceParameterBlockSize]);
// 0, or -1 when the size is not the block's or the byte array's length is beyond its limit (the
// output is then untouched). The two texts always end inside their fields.
int decode_device_parameters(const std::uint8_t* data, std::size_t size, DeviceParameters* out);

// A device with the given capabilities and pen count: pen numbers = colour numbers (limited to
// the count), style 0, rate max_pen_rate, width one device step (1 / steps per unit).
DeviceParameters default_device_parameters(std::uint8_t capabilities, std::uint8_t pen_count,
                                           double steps_per_unit);

// The live parameter block of the current output configuration.
extern DeviceParameters g_device_parameters;

// What a configuration file holds.
struct DeviceConfiguration {
  PlotSettings settings;
  DeviceParameters parameters;
  std::string output_name;  // the plot file's name, empty for none (at most 256 characters)
};

// Results of reading and writing.
enum DeviceConfigStatus {
  kDeviceConfigDone = 0,
  kDeviceConfigNotFound = 1,      // no such file
  kDeviceConfigUnreadable = 2,    // the file could not be read
  kDeviceConfigTooLarge = 3,      // larger than any configuration file (kDeviceConfigMaxBytes)
  kDeviceConfigNoVersion = 4,     // the first keyword line is not the version line
  kDeviceConfigWrongVersion = 5,  // another version of the format
  kDeviceConfigCut = 6,           // ends inside a line or inside a pen section: cut short
  kDeviceConfigNotWritten = 7,    // the file could not be written (the old one is kept)
};
inline constexpr std::size_t kDeviceConfigMaxBytes = 1 << 20;
inline constexpr int kDeviceConfigLineLimit = 131;

struct DeviceConfigReadResult {
  int status = kDeviceConfigDone;
  int errors = 0;      // lines reported and skipped (status kDeviceConfigDone), or the fatal one
  int fatal_line = 0;  // the line number of a refusal that names one
};

// Reads the text of a configuration file into the configuration: on kDeviceConfigDone the
// settings, the block and the output name are replaced by what the file gives (the fields of
// skipped lines keep their values); on any other status the configuration is untouched. Every
// error is reported through print_message with its line number.
DeviceConfigReadResult read_device_config_text(const char* text, std::size_t size, DeviceConfiguration* config);
// The same for a file.
DeviceConfigReadResult read_device_config_file(const char* path, DeviceConfiguration* config);

// The file's text. With include_drawing the drawing's name and the device texts go into the header.
std::string device_config_text(const DeviceConfiguration& config, int include_drawing);
// Writes the file through replace_file_safely: kDeviceConfigDone, or kDeviceConfigNotWritten with
// errno in *error (may be null) and the previous file left as it was.
int write_device_config_file(const char* path, const DeviceConfiguration& config, int include_drawing, int* error);

// The file's default extension and name (in the user's configuration directory).
inline constexpr const char kDeviceConfigExtension[] = ".pcf";
std::string default_device_config_path();

// The command-line forms (the plot command's review): ask the name (an empty answer takes the
// default), then read into or write from the configuration, reporting the result. 1 when the
// configuration was read or written, 0 otherwise (cancelled, refused, not written).
int import_device_config(DeviceConfiguration* config);
int export_device_config(const DeviceConfiguration& config);

void reset_device_config_state();

}  // namespace tracery
