#include "output/device_config_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "foundation/base_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::string g_printed;
void capture(const char* text) { g_printed += text; }

double f64_at(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

// The program's plot-file device: pen numbers and widths, 255 pens, 1000 steps an inch.
DeviceConfiguration file_device() {
  DeviceConfiguration c;
  c.settings = default_plot_settings();
  c.parameters = default_device_parameters(kPenTakesNumbers | kPenTakesWidths, 255, 1000.0);
  return c;
}

// A pen plotter with every per-colour value: 8 pens, 4 styles, 5 rates.
DeviceConfiguration pen_plotter() {
  DeviceConfiguration c = file_device();
  c.parameters = default_device_parameters(0xf, 8, 1000.0);
  c.parameters.max_pen_style = 3;
  c.parameters.max_pen_rate = 4;
  for (int i = 0; i < 256; ++i) c.parameters.pen_rates[i] = 4;
  return c;
}

std::string encoded(const DeviceConfiguration& c) {
  std::uint8_t s[kPlotSettingsSize];
  std::uint8_t p[kDeviceParameterBlockSize];
  encode_plot_settings(c.settings, s);
  encode_device_parameters(c.parameters, p);
  return std::string(reinterpret_cast<char*>(s), sizeof s) + std::string(reinterpret_cast<char*>(p), sizeof p) +
         "|" + c.output_name;
}

class DeviceConfigFile : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_printed.clear();
    previous_ = set_output_sink(capture);
  }
  void TearDown() override {
    set_output_sink(previous_);
    TraceryTest::TearDown();
  }
  DeviceConfigReadResult read(const std::string& text, DeviceConfiguration* c) {
    return read_device_config_text(text.data(), text.size(), c);
  }
  static bool printed(const std::string& piece) { return g_printed.find(piece) != std::string::npos; }
  OutputSink previous_ = nullptr;
};

TEST_F(DeviceConfigFile, ParameterBlockFieldsStandAtTheirOffsetsLittleEndian) {
  DeviceParameters p = default_device_parameters(0xf, 8, 1000.0);
  p.header[3] = 0x11;
  p.pen_styles[255] = 3;
  p.pen_rates[1] = 9;
  p.max_pen_rate = 9;
  p.max_pen_style = 3;
  p.reserved_520[4] = 0x22;
  p.pen_numbers[200] = 5;
  p.pen_widths[255] = 0.125;
  std::strcpy(p.device_text1, "first text");
  p.driver_data[262] = 0x33;
  p.blob_length = 50;
  p.blob[49] = 0x44;
  std::strcpy(p.device_text2, "second");
  p.block_word = -2;
  p.block_byte = 0x55;
  std::uint8_t b[kDeviceParameterBlockSize];
  encode_device_parameters(p, b);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(b[4 + 255], 3);
  EXPECT_EQ(b[260 + 1], 9);
  EXPECT_EQ(b[516], 8);
  EXPECT_EQ(b[517], 9);
  EXPECT_EQ(b[518], 3);
  EXPECT_EQ(b[519], 0xf);
  EXPECT_EQ(b[524], 0x22);
  EXPECT_EQ(b[525 + 200], 5);
  EXPECT_EQ(b[525 + 7], 7);
  EXPECT_EQ(b[525 + 100], 8);  // a default pen number stays within the pen count
  EXPECT_EQ(f64_at(b + 785 + 8 * 255), 0.125);
  EXPECT_EQ(f64_at(b + 785), 0.001);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 2853), "first text");
  EXPECT_EQ(b[2933 + 262], 0x33);
  EXPECT_EQ(b[3196], 50);
  EXPECT_EQ(b[3197 + 49], 0x44);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 3247), "second");
  EXPECT_EQ(b[3344], 0xfe);
  EXPECT_EQ(b[3345], 0xff);
  EXPECT_EQ(b[3346], 0x55);

  DeviceParameters back;
  ASSERT_EQ(decode_device_parameters(b, sizeof b, &back), 0);
  std::uint8_t again[kDeviceParameterBlockSize];
  encode_device_parameters(back, again);
  EXPECT_EQ(std::memcmp(b, again, sizeof b), 0);
}

TEST_F(DeviceConfigFile, ADamagedParameterBlockIsRefusedAndLeavesTheOutputAlone) {
  std::uint8_t b[kDeviceParameterBlockSize];
  encode_device_parameters(default_device_parameters(1, 4, 100.0), b);
  DeviceParameters out;
  out.pen_count = 77;
  EXPECT_EQ(decode_device_parameters(b, sizeof b - 1, &out), -1);
  b[3196] = 51;  // a byte array longer than its field
  EXPECT_EQ(decode_device_parameters(b, sizeof b, &out), -1);
  EXPECT_EQ(out.pen_count, 77);
  b[3196] = 0;
  b[2853 + 79] = 'x';  // a text without its end
  ASSERT_EQ(decode_device_parameters(b, sizeof b, &out), 0);
  EXPECT_EQ(out.pen_count, 4);
  EXPECT_EQ(out.device_text1[79], 0);
}

// Every value the file holds, changed from the defaults, comes back from the written file.
TEST_F(DeviceConfigFile, WrittenConfigurationReadsBackFieldByField) {
  for (int units : {0, 1}) {
    SCOPED_TRACE(units ? "millimetres" : "inches");
    DeviceConfiguration c = pen_plotter();
    PlotSettings& s = c.settings;
    s.units = static_cast<std::uint8_t>(units);
    s.origin_x = 0.5;
    s.origin_y = 0.25;
    std::strcpy(s.paper_name, "USER2");
    s.plot_width = 20.0;
    s.plot_height = 10.5;
    s.user_widths[2] = 20.0;
    s.user_heights[2] = 10.5;
    s.flags |= kPlotRotate90 | kPlotRotate180 | kPlotHideLines | kPlotAreaFill | kPlotScaleGiven;
    s.pen_width = 0.02;
    s.scale_plotted = 1.0;
    s.scale_drawing = 48.0;
    s.optimisation_level = 5;
    c.output_name = "/tmp/out.plt";
    for (int col = 1; col < 256; ++col) {
      c.parameters.pen_numbers[col] = static_cast<std::uint8_t>(1 + col % 8);
      c.parameters.pen_styles[col] = static_cast<std::uint8_t>(col % 4);
      c.parameters.pen_rates[col] = static_cast<std::uint8_t>(col % 5);
      c.parameters.pen_widths[col] = 0.001 * (col % 7);
    }
    const std::string path = tempPath(units ? "mm.pcf" : "in.pcf");
    int error = -1;
    ASSERT_EQ(write_device_config_file(path.c_str(), c, 1, &error), kDeviceConfigDone);

    DeviceConfiguration back = pen_plotter();
    const DeviceConfigReadResult r = read_device_config_file(path.c_str(), &back);
    ASSERT_EQ(r.status, kDeviceConfigDone) << g_printed;
    EXPECT_EQ(r.errors, 0) << g_printed;
    if (units == 0) {
      EXPECT_EQ(encoded(back), encoded(c));
      continue;
    }
    // Through millimetres the lengths may differ in their last bits.
    EXPECT_EQ(back.settings.units, 1);
    EXPECT_EQ(back.settings.flags, c.settings.flags);
    EXPECT_STREQ(back.settings.paper_name, "USER2");
    for (auto [got, want] : {std::pair{back.settings.origin_x, 0.5}, {back.settings.origin_y, 0.25},
                             {back.settings.plot_width, 20.0}, {back.settings.user_heights[2], 10.5},
                             {back.settings.pen_width, 0.02}, {back.settings.scale_plotted, 1.0},
                             {back.parameters.pen_widths[6], 0.006}})
      EXPECT_NEAR(got, want, 1e-12);
    EXPECT_EQ(back.settings.scale_drawing, 48.0);
    EXPECT_EQ(std::memcmp(back.parameters.pen_numbers, c.parameters.pen_numbers, 256), 0);
    EXPECT_EQ(std::memcmp(back.parameters.pen_rates, c.parameters.pen_rates, 256), 0);
    EXPECT_EQ(back.output_name, c.output_name);
  }
}

TEST_F(DeviceConfigFile, ANamedStandardPaperTakesItsSizeWhenItFitsTheDevice) {
  DeviceConfiguration c = file_device();  // 36 x 24 inches
  ASSERT_EQ(read("VERSION = 1.0\nPAPER = c\n", &c).status, kDeviceConfigDone) << g_printed;
  EXPECT_STREQ(c.settings.paper_name, "C");
  EXPECT_EQ(c.settings.plot_width, 22.0);
  EXPECT_EQ(c.settings.plot_height, 17.0);
  // E does not fit the device: it is a name of the unit, but no size is taken.
  c = file_device();
  ASSERT_EQ(read("VERSION = 1.0\nPAPER = E\n", &c).status, kDeviceConfigDone);
  EXPECT_EQ(c.settings.plot_width, 36.0);
  // MAX is the usable area after the origin.
  c = file_device();
  ASSERT_EQ(read("VERSION = 1.0\nORIGIN = 1, 2\nPAPER = MAX\n", &c).status, kDeviceConfigDone);
  EXPECT_EQ(c.settings.plot_width, 35.0);
  EXPECT_EQ(c.settings.plot_height, 22.0);
  // Millimetre names under the millimetre unit, read wherever the unit line stands.
  c = file_device();
  ASSERT_EQ(read("VERSION = 1.0\nPAPER = A3\nORIGIN = 25.4, 0\nUNITS = Millimetres\n", &c).status, kDeviceConfigDone)
      << g_printed;
  EXPECT_EQ(c.settings.units, 1);
  EXPECT_DOUBLE_EQ(c.settings.origin_x, 1.0);
  EXPECT_DOUBLE_EQ(c.settings.plot_width, 420.0 / 25.4);
  EXPECT_STREQ(c.settings.paper_name, "A3");
}

// A file that cannot be a whole configuration of this version is refused: nothing changes.
TEST_F(DeviceConfigFile, DamagedOrCutFilesAreRefusedWithTheirStatus) {
  const std::string good = "VERSION = 1.0\nROTATION = 90\nCOLOUR = 3\nNUMBER = 9\nEND\n";
  std::string big = good;
  while (big.size() <= kDeviceConfigMaxBytes) big += "; filler line of a file far too large for any device\n";
  const struct {
    const char* name;
    std::string text;
    int status;
    int line;
  } kCases[] = {
      {"whole file", good, kDeviceConfigDone, 0},
      {"cut inside its last line", good.substr(0, good.size() - 6), kDeviceConfigCut, 4},
      {"cut inside a pen section", good.substr(0, good.size() - 4), kDeviceConfigCut, 4},
      {"no version line first", "ROTATION = 90\nVERSION = 1.0\n", kDeviceConfigNoVersion, 1},
      {"empty", "", kDeviceConfigNoVersion, 0},
      {"only comments", "; nothing\n\n", kDeviceConfigNoVersion, 0},
      {"another version", "VERSION = 2.0\nROTATION = 90\n", kDeviceConfigWrongVersion, 1},
      {"binary", std::string("\x01\x02\x00\xff\n", 5), kDeviceConfigNoVersion, 1},
      {"too large", big, kDeviceConfigTooLarge, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_printed.clear();
    DeviceConfiguration config = file_device();
    const std::string before = encoded(config);
    const DeviceConfigReadResult r = read(c.text, &config);
    EXPECT_EQ(r.status, c.status) << g_printed;
    if (c.status == kDeviceConfigDone) {
      EXPECT_EQ(config.settings.flags & kPlotRotate90, kPlotRotate90);
      EXPECT_EQ(config.parameters.pen_numbers[3], 9);
      continue;
    }
    EXPECT_EQ(encoded(config), before);
    EXPECT_FALSE(g_printed.empty());
    if (c.status != kDeviceConfigTooLarge) {
      EXPECT_TRUE(printed("The configuration file is not used")) << g_printed;
      EXPECT_EQ(r.fatal_line, c.line);
    }
  }
}

TEST_F(DeviceConfigFile, AMissingFileIsNotFoundAndChangesNothing) {
  DeviceConfiguration c = file_device();
  const std::string before = encoded(c);
  EXPECT_EQ(read_device_config_file(tempPath("none.pcf").c_str(), &c).status, kDeviceConfigNotFound);
  EXPECT_EQ(encoded(c), before);
}

// A line that cannot be used is reported with its number and skipped; the rest is read.
TEST_F(DeviceConfigFile, UnusableLinesAreReportedWithTheirNumberAndSkipped) {
  static const std::string kLongLine(140, 'X');
  const struct {
    const char* line;
    const char* report;
  } kCases[] = {
      {"SHADE = 4", "That keyword is not known."},
      {"ROTATION 90", "The keyword needs = and a value."},
      {"ROTATION =", "There is no value after =."},
      {"ROTATION = 45", "The rotation must be 0, 90, 180 or 270."},
      {"ORIGIN = 40, 1", "The plot origin lies outside the device's area."},
      {"ORIGIN = a, 1", "The plot origin must be two numbers."},
      {"NUMBER = 3", "A pen value stands outside a pen section."},
      {"COLOUR = 300", "The colour must be a number from 0 to 255, or ALL."},
      {"OPTIMISATION = 7", "The value of OPTIMISATION cannot be used."},
      {"HIDDEN = maybe", "The value of HIDDEN cannot be used."},
      {"PENWIDTH = 0", "The value of PENWIDTH cannot be used."},
      {"SCALE = -1=2", "The value of SCALE cannot be used."},
      {"PAPER = Q", "That is not a paper size of the unit."},
      {"PAPER = USER", "A user paper size needs a width and a height"},
      {"PAPER = USER1: 50, 2", "A user paper size needs a width and a height"},
      {"PLOTFILE = ", "There is no value after =."},
      {kLongLine.c_str(), "The line is longer than 131 characters."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    g_printed.clear();
    DeviceConfiguration config = file_device();
    const PlotSettings before = config.settings;
    const std::string text = std::string("VERSION = 1.0\n") + c.line + "\nROTATION = 180\n";
    const DeviceConfigReadResult r = read(text, &config);
    ASSERT_EQ(r.status, kDeviceConfigDone) << g_printed;
    EXPECT_EQ(r.errors, 1) << g_printed;
    EXPECT_TRUE(printed(c.report)) << g_printed;
    EXPECT_TRUE(printed("Line 2: ")) << g_printed;
    // The line after it was read; the fields of the skipped line kept their values.
    EXPECT_EQ(config.settings.flags & (kPlotRotate90 | kPlotRotate180), kPlotRotate180);
    EXPECT_EQ(config.settings.origin_x, before.origin_x);
    EXPECT_EQ(config.settings.optimisation_level, before.optimisation_level);
    EXPECT_EQ(config.settings.pen_width, before.pen_width);
    EXPECT_EQ(config.settings.plot_width, before.plot_width);
    EXPECT_STREQ(config.settings.paper_name, before.paper_name);
  }
}

TEST_F(DeviceConfigFile, ANegativeOriginIsStoredAndReported) {
  DeviceConfiguration c = file_device();
  const DeviceConfigReadResult r = read("VERSION = 1.0\nORIGIN = -1, 2\n", &c);
  ASSERT_EQ(r.status, kDeviceConfigDone);
  EXPECT_EQ(r.errors, 1);
  EXPECT_TRUE(printed("The plot origin is negative.")) << g_printed;
  EXPECT_EQ(c.settings.origin_x, -1.0);
  EXPECT_EQ(c.settings.origin_y, 2.0);
}

TEST_F(DeviceConfigFile, PenValuesOnTheColourLineApplyToThatColourAndCloseTheSection) {
  DeviceConfiguration c = pen_plotter();
  const DeviceConfigReadResult r =
      read("VERSION = 1.0\nCOLOUR = 5, NUMBER = 3, STYLE = 2 WEIGHT = 0.02\nNUMBER = 4\n", &c);
  ASSERT_EQ(r.status, kDeviceConfigDone);
  EXPECT_EQ(c.parameters.pen_numbers[5], 3);
  EXPECT_EQ(c.parameters.pen_styles[5], 2);
  EXPECT_EQ(c.parameters.pen_widths[5], 0.02);
  EXPECT_EQ(c.parameters.pen_numbers[4], 4);
  EXPECT_EQ(c.parameters.pen_numbers[6], 6);
  // The section was closed by the values: the next pen value stands outside one.
  EXPECT_EQ(r.errors, 1);
  EXPECT_TRUE(printed("A pen value stands outside a pen section.")) << g_printed;
}

TEST_F(DeviceConfigFile, AWidthOfZeroIsTakenAndOneAboveAUnitIsReportedOnce) {
  DeviceConfiguration c = pen_plotter();
  DeviceConfigReadResult r = read("VERSION = 1.0\nCOLOUR = 2\nWEIGHT = 0\nEND\nCOLOUR = ALL\nWEIGHT = 1.5\nEND\n", &c);
  ASSERT_EQ(r.status, kDeviceConfigDone);
  EXPECT_EQ(c.parameters.pen_widths[2], 0.0);
  EXPECT_EQ(c.parameters.pen_widths[3], 0.001);
  EXPECT_EQ(r.errors, 1) << g_printed;
  // A width of 1 millimetre is within range and stored in inches.
  c = pen_plotter();
  r = read("VERSION = 1.0\nUNITS = Millimetres\nCOLOUR = ALL\nWEIGHT = 1\nNUMBER = *\nEND\n", &c);
  ASSERT_EQ(r.status, kDeviceConfigDone);
  EXPECT_EQ(r.errors, 0) << g_printed;
  EXPECT_DOUBLE_EQ(c.parameters.pen_widths[200], 1.0 / 25.4);
  EXPECT_EQ(c.parameters.pen_numbers[200], 8);
  EXPECT_EQ(c.parameters.pen_numbers[3], 3);
}

TEST_F(DeviceConfigFile, RepeatedPenNumbersCopyTheFirstSixteenColoursOver) {
  std::string text = "VERSION = 1.0\n";
  for (int col = 1; col <= 16; ++col)
    text += "COLOUR = " + std::to_string(col) + "\nNUMBER = " + std::to_string(1 + (col * 3) % 8) + "\nEND\n";
  text += "COLOUR = ALL\nNUMBER = REPEAT\nEND\n";
  DeviceConfiguration c = pen_plotter();
  const DeviceConfigReadResult r = read(text, &c);
  ASSERT_EQ(r.status, kDeviceConfigDone) << g_printed;
  EXPECT_EQ(r.errors, 0);
  for (int col = 16; col <= 255; ++col)
    EXPECT_EQ(c.parameters.pen_numbers[col], 1 + ((1 + (col - 16) % 16) * 3) % 8) << "colour " << col;
  // Styles were not asked to repeat.
  EXPECT_EQ(c.parameters.pen_styles[20], 0);
}

TEST_F(DeviceConfigFile, PenNumbersOutsideTheDevicesPensAreRefused) {
  DeviceConfiguration c = pen_plotter();  // 8 pens
  const DeviceConfigReadResult r = read("VERSION = 1.0\nCOLOUR = 1\nNUMBER = 9\nSPEED = 4\nSTYLE = x\nEND\n", &c);
  ASSERT_EQ(r.status, kDeviceConfigDone);
  EXPECT_EQ(r.errors, 2) << g_printed;
  EXPECT_TRUE(printed("The value of NUMBER cannot be used.")) << g_printed;
  EXPECT_TRUE(printed("A pen value must be a number")) << g_printed;
  EXPECT_EQ(c.parameters.pen_numbers[1], 1);
  EXPECT_EQ(c.parameters.pen_rates[1], 4);
}

TEST_F(DeviceConfigFile, AFailedWriteKeepsThePreviousFile) {
  DeviceConfiguration c = file_device();
  int error = 0;
  const std::string missing = tempPath("no/such.pcf");
  EXPECT_EQ(write_device_config_file(missing.c_str(), c, 0, &error), kDeviceConfigNotWritten);
  EXPECT_EQ(error, ENOENT);
  struct stat st;
  EXPECT_NE(stat(missing.c_str(), &st), 0);

  const std::string path = writeTempFile("old.pcf", "old contents\n");
  ASSERT_EQ(write_device_config_file(path.c_str(), c, 0, &error), kDeviceConfigDone);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The file is the configuration's text (but for the time in its first line).
  const std::string expected = device_config_text(c, 0);
  EXPECT_EQ(text.str().substr(text.str().find('\n')), expected.substr(expected.find('\n')));
  EXPECT_NE(text.str().find("VERSION = 1.0\n"), std::string::npos);
  EXPECT_EQ(text.str().find("old contents"), std::string::npos);
}

TEST_F(DeviceConfigFile, ADeviceWithoutPenSettingsWritesNoPenTable) {
  DeviceConfiguration c = file_device();
  c.parameters.pen_capabilities = 0;
  const std::string text = device_config_text(c, 0);
  EXPECT_EQ(text.find("COLOUR"), std::string::npos);
  EXPECT_NE(text.find("; The device takes no pen settings."), std::string::npos);
  // Every line fits the reader's limit.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 131u);
}

TEST_F(DeviceConfigFile, AnOutputNameALineCannotHoldIsNotWritten) {
  DeviceConfiguration c = file_device();
  c.output_name = "/tmp/" + std::string(200, 'n');
  DeviceConfiguration back = file_device();
  back.output_name = "kept";
  ASSERT_EQ(read(device_config_text(c, 0), &back).status, kDeviceConfigDone) << g_printed;
  EXPECT_EQ(back.output_name, "");
  c.output_name = "plot;1.plt";
  ASSERT_EQ(read(device_config_text(c, 0), &back).status, kDeviceConfigDone) << g_printed;
  EXPECT_EQ(back.output_name, "");
}

}  // namespace
}  // namespace tracery
