/*
 * Checks the plot settings record from four sides: its byte layout, the questions that fill it,
 * the listing that prints it, and the parser of the scale answer. The question tests start from
 * default_plot_settings(), feed scripted answers through table_reader and then compare the
 * settings, or their encoded bytes, with the expected values. Listings are caught by swapping the
 * output sink for keep_listing, which appends to the global g_listing; that text has to be cleared
 * before a capture and the earlier sink put back after it. Lengths in the record are inches
 * whatever the units byte says, so the millimetre cases expect converted values.
 */
#include "output/plot_settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/text_screen.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Builds the 64-bit pattern from the lowest byte upwards and copies it into a double, so the
// expected layout does not depend on the byte order of the machine running the test. It reads
// eight bytes from p; the caller must leave that many.
double f64_at(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

class PlotSettingsRecord : public TraceryTest {};

// Gives a spread of fields distinct values, encodes them and looks for them at literal offsets.
// The offsets are written out on purpose as numbers: taking them from the struct would let a
// shifted field move the expectation with it.
TEST_F(PlotSettingsRecord, FieldsStandAtTheirOffsetsLittleEndian) {
  PlotSettings s = default_plot_settings();
  s.units = 1;
  s.flags = 0x01020304;
  s.plot_width = 11.5;
  s.origin_y = -2.25;
  std::strcpy(s.paper_name, "A4");
  s.scale_drawing = 48.0;
  s.area_kind = 'W';
  const double w[4] = {1, 2, 3, 4};
  set_plot_window(s, w);
  s.optimisation_level = 5;
  s.user_heights[4] = 7.75;
  s.step_factor = 3.0;
  s.max_optimisation_level = 6;
  std::strcpy(s.file_extension, "abc");
  // A reserved byte gets a visible value because the encoder has to carry it through unchanged; a
  // zero could not be told from a byte that was merely cleared.
  s.reserved_135[0] = 0x5a;
  std::uint8_t b[kPlotSettingsSize];
  encode_plot_settings(s, b);
  EXPECT_EQ(b[0], 1);
  // The flags occupy bytes 1 to 4, lowest byte first: 0x01020304 puts 0x04 at byte 1 and 0x01 at
  // byte 4.
  EXPECT_EQ(b[1], 0x04);
  EXPECT_EQ(b[4], 0x01);
  // Array elements are eight bytes apart: user_heights[4] stands at 397 + 4 * 8 = 429, and the
  // window's first and fourth numbers at 103 and 103 + 24 = 127. The 1000.0 at offset 37 is not
  // set above, so it comes from the defaults.
  const struct { int offset; double value; } kReals[] = {
      {5, 11.5}, {61, -2.25}, {94, 48.0}, {103, 1.0}, {127, 4.0}, {397 + 32, 7.75}, {461, 3.0}, {37, 1000.0}};
  for (const auto& c : kReals) EXPECT_EQ(f64_at(b + c.offset), c.value) << "offset " << c.offset;
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 69), "A4");
  EXPECT_EQ(b[102], 'W');
  EXPECT_EQ(b[135], 0x5a);
  EXPECT_EQ(b[352], 5);
  EXPECT_EQ(b[469], 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 477), "abc");

  // The round trip is compared as bytes, not field by field, so a field that the decoder drops
  // shows up even if no line above names it.
  PlotSettings back;
  ASSERT_EQ(decode_plot_settings(b, sizeof b, &back), 0);
  std::uint8_t again[kPlotSettingsSize];
  encode_plot_settings(back, again);
  EXPECT_EQ(std::memcmp(b, again, sizeof b), 0);
}

TEST_F(PlotSettingsRecord, ARecordOfAnotherSizeIsRefusedAndTheTargetKept) {
  // One byte longer than a record, so that both wrong sizes passed below describe memory that
  // really exists.
  std::uint8_t b[kPlotSettingsSize + 1] = {};
  PlotSettings s = default_plot_settings();
  EXPECT_EQ(decode_plot_settings(b, kPlotSettingsSize - 1, &s), -1);
  EXPECT_EQ(decode_plot_settings(b, kPlotSettingsSize + 1, &s), -1);
  // The buffer is all zeros, so a width still at the default 36 shows that the refused calls
  // copied nothing into s.
  EXPECT_EQ(s.plot_width, 36.0);
  // An unterminated name is cut inside its field.
  std::memset(b + 69, 'X', 9);
  // Nine X's leave no terminator in the name. The decoded name has eight characters, the ninth
  // place being needed for the closing zero.
  ASSERT_EQ(decode_plot_settings(b, kPlotSettingsSize, &s), 0);
  EXPECT_EQ(std::strlen(s.paper_name), 8u);
}

// select_paper_size has two effects checked here: it rebuilds the global list of papers for the
// device in s, and it copies the chosen size into s. On a 20 x 12 device B (17 x 11) fits and C
// (22 x 17) does not; the failed choice returns 0 and leaves B's size in place.
TEST_F(PlotSettingsRecord, PaperListHoldsOnlySizesThatFitTheDevicePlusMaximum) {
  PlotSettings s = default_plot_settings();
  s.max_width = 20.0;
  s.max_height = 12.0;
  ASSERT_EQ(select_paper_size(s, "B"), 1);
  std::vector<std::string> names;
  for (int i = 0; i < g_paper_size_count; ++i) names.push_back(g_paper_size_list[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "MAX"}));
  EXPECT_EQ(s.plot_width, 17.0);
  EXPECT_EQ(s.plot_height, 11.0);
  EXPECT_EQ(select_paper_size(s, "C"), 0);  // larger than the device: not offered
  EXPECT_EQ(s.plot_width, 17.0);
}

// Answers read from a table; what the questions printed is not looked at.
struct Answers {
  // The lines are handed out in order and next counts those used up. The prompts are kept
  // separately, and a question that finds no line left is still recorded, so prompts can be one
  // longer than next.
  std::vector<std::string> lines;
  size_t next = 0;
  std::vector<std::string> prompts;
};

// Stands in for the user at the keyboard. The context must point to an Answers, which the
// questions pass through untouched to this function.
int table_reader(const char* prompt, char* out, size_t size, void* context) {
  auto* a = static_cast<Answers*>(context);
  a->prompts.push_back(prompt);
  // Running out of answers counts as a cancel. A question that keeps refusing its input therefore
  // ends with an error result instead of looping for ever.
  if (a->next >= a->lines.size()) return kPlotAnswerCancelled;
  const std::string& line = a->lines[a->next++];
  // An explicit cancel uses up its line, unlike running out, so it is included in the expected
  // count of answers.
  if (line == "^C") return kPlotAnswerCancelled;
  std::snprintf(out, size, "%s", line.c_str());
  return 0;
}

struct QuestionCase {
  const char* name;
  std::vector<std::string> answers;  // units, origin, paper, rotation, hidden lines, scale
  int result;
  std::uint8_t units;
  // Origin and paper size are the stored values in inches, even in a case that answers in
  // millimetres.
  double origin_x, origin_y;
  double plot_width, plot_height;
  const char* paper;
  std::uint32_t rotation_bits;
  std::uint32_t scale_given;
  double scale_plotted, scale_drawing;
  // Shows how often something was asked again: six answers are enough for the short form, and a
  // refused one adds one.
  size_t answers_used;
};

class PlotQuestions : public TraceryTest, public ::testing::WithParamInterface<QuestionCase> {};

// Runs the short form and checks the encoded record, not the struct, so the questions and the
// encoder are tested together.
TEST_P(PlotQuestions, AnswersGiveTheRecordBytes) {
  const QuestionCase& c = GetParam();
  PlotSettings s = default_plot_settings();
  Answers a{c.answers, 0, {}};
  EXPECT_EQ(ask_plot_parameters(kPlotQuestionsShort, s, table_reader, &a, false), c.result);
  EXPECT_EQ(a.next, c.answers_used);
  std::uint8_t b[kPlotSettingsSize];
  encode_plot_settings(s, b);
  EXPECT_EQ(b[0], c.units);
  EXPECT_NEAR(f64_at(b + 53), c.origin_x, 1e-12);
  EXPECT_NEAR(f64_at(b + 61), c.origin_y, 1e-12);
  EXPECT_NEAR(f64_at(b + 5), c.plot_width, 1e-12);
  EXPECT_NEAR(f64_at(b + 13), c.plot_height, 1e-12);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 69), c.paper);
  // The top byte is widened to unsigned before the shift by 24; as a plain int a set high bit
  // would be shifted into the sign.
  const std::uint32_t flags = b[1] | (b[2] << 8) | (b[3] << 16) | (static_cast<std::uint32_t>(b[4]) << 24);
  EXPECT_EQ(flags & (kPlotRotate90 | kPlotRotate180), c.rotation_bits);
  EXPECT_EQ(flags & kPlotScaleGiven, c.scale_given);
  EXPECT_NEAR(f64_at(b + 86), c.scale_plotted, 1e-12);
  EXPECT_NEAR(f64_at(b + 94), c.scale_drawing, 1e-12);
}

// In UnitSwitchReselectsThePaper the origin 25.4,50.8 mm is stored as 1,2 inches, and of the scale
// 25.4=10 just the plotted side is a paper length, giving 1 and 10. In ZeroScaleIsAskedAgain the
// answers 0=1 and -1 are refused and F, the fit, is taken, so eight answers are used and the scale
// flag stays clear. A rotation by 270 is stored as the 90 and 180 bits together.
const QuestionCase kQuestionCases[] = {
    {"AllDefaultsKeepTheRecord", {"", "", "", "", "", ""}, 0, 0, 0, 0, 36, 24, "MAX", 0, 0, 1, 1, 6},
    {"ScaleWithEquals", {"", "1,2", "", "90", "", "1=48"}, 0, 0, 1, 2, 36, 24, "MAX", kPlotRotate90, kPlotScaleGiven, 1, 48, 6},
    {"ScaleWithColon", {"", "", "", "270", "", "1:48"}, 0, 0, 0, 0, 36, 24, "MAX", kPlotRotate90 | kPlotRotate180, kPlotScaleGiven, 1, 48, 6},
    {"OneNumberScale", {"", "", "", "180", "", "2"}, 0, 0, 0, 0, 36, 24, "MAX", kPlotRotate180, kPlotScaleGiven, 2, 1, 6},
    {"ZeroScaleIsAskedAgain", {"", "", "", "", "", "0=1", "-1", "F"}, 0, 0, 0, 0, 36, 24, "MAX", 0, 0, 1, 1, 8},
    // The origin must lie strictly below the device's largest size; a negative one is taken.
    {"OriginAtTheMaximumIsRefused", {"", "36,0", "0,24", "-1,-2", "", "", "", ""}, 0, 0, -1, -2, 36, 24, "MAX", 0, 0, 1, 1, 8},
    {"OriginJustBelowTheMaximum", {"", "35.5,23.5", "", "", "", ""}, 0, 0, 35.5, 23.5, 36, 24, "MAX", 0, 0, 1, 1, 6},
    {"RotationKeywords", {"", "", "", "Yes", "", ""}, 0, 0, 0, 0, 36, 24, "MAX", kPlotRotate90, 0, 1, 1, 6},
    {"UnknownRotationIsAskedAgain", {"", "", "", "45", "0", "", ""}, 0, 0, 0, 0, 36, 24, "MAX", 0, 0, 1, 1, 7},
    {"PaperByName", {"", "", "C", "", "", ""}, 0, 0, 0, 0, 22, 17, "C", 0, 0, 1, 1, 6},
    {"PaperLargerThanTheDeviceIsAskedAgain", {"", "", "E", "A", "", "", ""}, 0, 0, 0, 0, 11, 8.5, "A", 0, 0, 1, 1, 7},
    // Millimetres: the paper is chosen again from the millimetre table; sizes typed in mm.
    {"UnitSwitchReselectsThePaper", {"M", "25.4,50.8", "A3", "", "", "25.4=10"}, 0, 1, 1, 2, 420 / 25.4, 297 / 25.4, "A3", 0, kPlotScaleGiven, 1, 10, 6},
    {"TypedPaperSize", {"", "", "10,5", "", "", ""}, 0, 0, 0, 0, 10, 5, "USER", 0, 0, 1, 1, 6},
    {"CancelStopsTheQuestions", {"", "3,3", "^C"}, kPlotAnswerCancelled, 0, 3, 3, 36, 24, "MAX", 0, 0, 1, 1, 3},
};

// The case names become part of the test names as they stand, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, PlotQuestions, ::testing::ValuesIn(kQuestionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The full form asks one pen width (unless the device keeps a width per colour) and the area
// fill after the rotation; the short form asks neither.
TEST_F(PlotSettingsRecord, TheFullFormAsksThePenWidthAndTheAreaFill) {
  // The prompts are searched for their wording further down, which needs the message texts loaded
  // first.
  loadMessages();
  const struct {
    const char* what;
    int mode;
    bool device_pen_widths;
    std::vector<std::string> answers;  // units, origin, paper, rotation, [pen width], [fill], hidden, scale
    // Stored in inches: an answer of 0.254 with millimetres chosen gives 0.254 / 25.4 = 0.01.
    double pen_width;
    std::uint32_t fill;
    // The full form takes eight answers, or seven when the pen width is not asked. In the case of
    // the unusable width, 0, -1 and x are refused before 0.5 is taken, so it is 8 + 3 = 11.
    size_t asked;
  } kCases[] = {
      {"empty answers keep both", kPlotQuestionsFull, false, {"", "", "", "", "", "", "", ""}, 0.01, 0, 8},
      {"both answered", kPlotQuestionsFull, false, {"", "", "", "", "0.35", "Y", "", ""}, 0.35, kPlotAreaFill, 8},
      {"an unusable width is asked again", kPlotQuestionsFull, false, {"", "", "", "", "0", "-1", "x", "0.5", "", "", ""}, 0.5, 0, 11},
      {"millimetres in and out", kPlotQuestionsFull, false, {"M", "", "", "", "0.254", "", "", ""}, 0.01, 0, 8},
      {"a device with widths per colour", kPlotQuestionsFull, true, {"", "", "", "", "Y", "", ""}, 0.01, kPlotAreaFill, 7},
      {"the short form", kPlotQuestionsShort, false, {"", "", "", "", "Y", ""}, 0.01, 0, 6},
  };
  for (const auto& c : kCases) {
    PlotSettings s = default_plot_settings();
    Answers a{c.answers, 0, {}};
    EXPECT_EQ(ask_plot_parameters(c.mode, s, table_reader, &a, c.device_pen_widths), 0) << c.what;
    EXPECT_EQ(a.next, c.asked) << c.what;
    EXPECT_NEAR(s.pen_width, c.pen_width, 1e-12) << c.what;
    EXPECT_EQ(s.flags & kPlotAreaFill, c.fill) << c.what;
    // Which questions were asked is read from the prompts, since a matching number of answers
    // alone could not tell which question was left out.
    bool pen_asked = false, fill_asked = false;
    for (const std::string& prompt : a.prompts) {
      pen_asked = pen_asked || prompt.find("Pen width") != std::string::npos;
      fill_asked = fill_asked || prompt.find("Fill solid areas") != std::string::npos;
    }
    EXPECT_EQ(pen_asked, c.mode == kPlotQuestionsFull && !c.device_pen_widths) << c.what;
    EXPECT_EQ(fill_asked, c.mode == kPlotQuestionsFull) << c.what;
    // The short form's "Y" went to the hidden lines, the only yes-no question left.
    if (c.mode == kPlotQuestionsShort) {
      EXPECT_NE(s.flags & kPlotHideLines, 0u) << c.what;
    }
  }
  // An area fill already on is kept by an empty answer and shown as the default, the width in
  // the user's unit.
  PlotSettings s = default_plot_settings();
  s.flags |= kPlotAreaFill;
  s.units = 1;
  // Prompt 4 is the pen width and prompt 5 the fill, after units, origin, paper and rotation. The
  // stored 0.01 inch is 0.254 mm and is shown as 0.25.
  Answers a{{"", "", "", "", "", "", "", ""}, 0, {}};
  EXPECT_EQ(ask_plot_parameters(kPlotQuestionsFull, s, table_reader, &a, false), 0);
  EXPECT_NE(s.flags & kPlotAreaFill, 0u);
  ASSERT_EQ(a.prompts.size(), 8u);
  EXPECT_NE(a.prompts[4].find("<0.25>"), std::string::npos) << a.prompts[4];
  EXPECT_NE(a.prompts[5].find("<Yes>"), std::string::npos) << a.prompts[5];
  // A cancel at the pen width ends the questions.
  Answers cancelled{{"", "", "", ""}, 0, {}};
  EXPECT_EQ(ask_plot_parameters(kPlotQuestionsFull, s, table_reader, &cancelled, false), kPlotAnswerCancelled);
  EXPECT_EQ(cancelled.prompts.size(), 5u);
}

// Global because an output sink receives just the text and has no context through which a local
// string could be reached.
std::string g_listing;
// Appends, since one listing may arrive in several calls; a null text adds nothing.
void keep_listing(const char* text) { g_listing += text ? text : ""; }

// The lines of the listing between the rotation and the hidden lines.
std::vector<std::string> listed_after_rotation(int mode, const PlotSettings& s, bool device_pen_widths) {
  g_listing.clear();
  // The earlier sink comes back before the text is examined, so output from failures or later
  // tests does not end up in the listing.
  const OutputSink previous = set_output_sink(keep_listing);
  show_plot_settings(mode, s, device_pen_widths);
  set_output_sink(previous);
  std::vector<std::string> lines, between;
  for (std::size_t at = 0; at < g_listing.size();) {
    // When no newline follows, end is npos; the length end - at is then very large and substr
    // stops at the end of the text. A final newline adds no empty line, because at has then
    // reached the size.
    const std::size_t end = g_listing.find('\n', at);
    lines.push_back(g_listing.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // The flag is updated after the push, so the rotation line itself is left out. The hidden-line
  // line is tested first and returns what was gathered in between.
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.rfind("Hidden lines", 0) == 0) return between;
    if (inside) between.push_back(line);
    inside = inside || (line.rfind("The plot is", 0) == 0 && line.find("rotated") != std::string::npos);
  }
  // Reached if no hidden-line line turns up. The explicit failure keeps a case that expects no
  // lines from passing on an empty or broken listing.
  ADD_FAILURE() << "no rotation or hidden-line line in " << g_listing;
  return {};
}

// The full listing shows the one pen width (unless the device keeps a width per colour), with
// three decimals in inches and two in millimetres, and whether areas are filled; the short one
// neither.
TEST_F(PlotSettingsRecord, TheFullListingShowsThePenWidthAndTheAreaFill) {
  loadMessages();
  // The widths exercise the rounding: 0.0125 inch appears as 0.013 with three decimals, and 0.35 /
  // 25.4 inch comes back as 0.35 mm with two.
  const struct {
    const char* what;
    int mode;
    bool device_pen_widths;
    std::uint8_t units;
    double pen_width;  // stored, inches
    std::uint32_t fill;
    std::vector<std::string> lines;
  } kCases[] = {
      {"inches, filled", kPlotQuestionsFull, false, 0, 0.0125, kPlotAreaFill,
       {"Pen width: 0.013", "Solid areas are filled"}},
      {"millimetres, not filled", kPlotQuestionsFull, false, 1, 0.35 / 25.4, 0,
       {"Pen width: 0.35", "Solid areas are not filled"}},
      {"a device with widths per colour", kPlotQuestionsFull, true, 0, 0.01, kPlotAreaFill,
       {"Solid areas are filled"}},
      {"the short form", kPlotQuestionsShort, false, 0, 0.01, kPlotAreaFill, {}},
  };
  for (const auto& c : kCases) {
    PlotSettings s = default_plot_settings();
    s.units = c.units;
    s.pen_width = c.pen_width;
    // The fill bit is cleared before the case's value is put in, so the result does not depend on
    // the default flags.
    s.flags = (s.flags & ~kPlotAreaFill) | c.fill;
    EXPECT_EQ(listed_after_rotation(c.mode, s, c.device_pen_widths), c.lines) << c.what;
  }
}

// Cuts at newlines and drops them. A newline at the very end opens no further line, while an empty
// line in the middle is kept.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Captures one whole listing. The raw text stays in g_listing afterwards, where the checks use it
// as their failure message.
std::vector<std::string> listing_lines(int mode, const PlotSettings& s) {
  g_listing.clear();
  const OutputSink previous = set_output_sink(keep_listing);
  show_plot_settings(mode, s, false);
  set_output_sink(previous);
  return split_lines(g_listing);
}

// Each line of the listing up to the rotation follows its flag: the file output unless the file
// question is off, which table of paper sizes, the paper by its shown name, the divided steps
// only on a device that needs them while a factor above 1 is in effect; a closing line ends it.
TEST_F(PlotSettingsRecord, TheListingLinesFollowTheirFlags) {
  loadMessages();
  struct Case {
    const char* what;
    // Applied to the default flags, set first and then clear. A case thus states just its
    // difference from the defaults.
    std::uint32_t set, clear;
    std::uint8_t units;
    const char* paper;
    // The step count is given as already divided: with factor 2.7 and 500 steps the listing shows
    // 500, without dividing once more.
    double step_factor, steps_x;
    std::vector<std::string> lines;  // after the separator, up to the rotation line
  };
  // The default origin and size in inches. The millimetre cases spell these lines out, because 36
  // and 24 inches become 914.40 and 609.60.
  const std::vector<std::string> origin_and_size = {"Plot origin: 0.00,0.00", "Plot size: 36.00 wide by 24.00 high"};
  // Puts the origin and size lines between the lines that precede and follow them. The vectors are
  // taken by value, so the shared one is not changed.
  auto with = [&](std::vector<std::string> before, std::vector<std::string> after) {
    before.insert(before.end(), origin_and_size.begin(), origin_and_size.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  const Case kCases[] = {
      {"no file question, first table, the largest paper", 0, 0, 0, "MAX", 1.0, 1000,
       with({"Sizes are in inches, the first table of paper sizes"}, {"Paper: Maximum"})},
      {"plotted to a file", 0, kPlotNoFileQuestion, 0, "A", 1.0, 1000,
       with({"Plot output is sent to a file", "Sizes are in inches, the first table of paper sizes"}, {"Paper: A"})},
      {"not plotted to a file", 0, kPlotNoFileQuestion | kPlotToFile, 0, "A", 1.0, 1000,
       with({"Plot output is not sent to a file", "Sizes are in inches, the first table of paper sizes"}, {"Paper: A"})},
      {"the file question off while plotting to a file", kPlotToFile, 0, 0, "A", 1.0, 1000,
       with({"Sizes are in inches, the first table of paper sizes"}, {"Paper: A"})},
      {"the second table in millimetres", kPlotAltPaperSizes, 0, 1, "A4", 1.0, 1000,
       {"Sizes are in mm, the second table of paper sizes", "Plot origin: 0.00,0.00",
        "Plot size: 914.40 wide by 609.60 high", "Paper: A4"}},
      {"a paper without a name is user paper 0", 0, 0, 0, "", 1.0, 1000,
       with({"Sizes are in inches, the first table of paper sizes"}, {"Paper: User"})},
      {"user paper 0 by name", 0, 0, 0, "USER", 1.0, 1000,
       with({"Sizes are in inches, the first table of paper sizes"}, {"Paper: User"})},
      {"another user paper by its own name", 0, 0, 0, "USER3", 1.0, 1000,
       with({"Sizes are in inches, the first table of paper sizes"}, {"Paper: USER3"})},
      {"divided steps in inches", kPlotStepFactor, 0, 0, "MAX", 2.7, 500,
       with({"Sizes are in inches, the first table of paper sizes"},
            {"Paper: Maximum", "Steps per inch, divided to keep the plot within the device: 500"})},
      // 500 steps an inch are 19.7 a millimetre: shown as the whole 19.
      {"divided steps in millimetres", kPlotStepFactor, 0, 1, "MAX", 2.0, 500,
       {"Sizes are in mm, the first table of paper sizes", "Plot origin: 0.00,0.00",
        "Plot size: 914.40 wide by 609.60 high", "Paper: Maximum",
        "Steps per mm, divided to keep the plot within the device: 19"}},
      {"a device that needs a factor, none in effect", kPlotStepFactor, 0, 0, "MAX", 1.0, 1000,
       with({"Sizes are in inches, the first table of paper sizes"}, {"Paper: Maximum"})},
      {"a factor on a device that needs none", 0, 0, 0, "MAX", 2.0, 500,
       with({"Sizes are in inches, the first table of paper sizes"}, {"Paper: Maximum"})},
  };
  for (const Case& c : kCases) {
    PlotSettings s = default_plot_settings();
    s.flags = (s.flags | c.set) & ~c.clear;
    s.units = c.units;
    std::snprintf(s.paper_name, sizeof s.paper_name, "%s", c.paper);
    s.step_factor = c.step_factor;
    s.steps_per_unit_x = c.steps_x;
    const std::vector<std::string> lines = listing_lines(kPlotQuestionsShort, s);
    // The three extra lines are the separator, the rotation line and the closing line. This must
    // be an ASSERT: the ranges and the index below would run past the end of a shorter listing.
    ASSERT_GE(lines.size(), c.lines.size() + 3) << c.what << "\n" << g_listing;
    EXPECT_EQ(lines.front(), "---- Plot settings ----") << c.what;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + c.lines.size()), c.lines)
        << c.what << "\n" << g_listing;
    EXPECT_EQ(lines[1 + c.lines.size()], "The plot is not rotated") << c.what << "\n" << g_listing;
    EXPECT_EQ(lines.back(), lookup_message(426, 68)) << c.what << "\n" << g_listing;
  }
  // While the command's messages are not shown the listing shows nothing, and again once they are.
  const int16_t shown = g_command_line_output;
  g_command_line_output = 0;
  EXPECT_TRUE(listing_lines(kPlotQuestionsFull, default_plot_settings()).empty()) << g_listing;
  g_command_line_output = 1;
  EXPECT_FALSE(listing_lines(kPlotQuestionsFull, default_plot_settings()).empty());
  g_command_line_output = shown;
}

struct PaperCase {
  const char* what;
  std::uint8_t units;
  const char* paper;             // before the question
  // The same number indexes user_widths and user_heights, from 0 to 4; 0 is the paper named USER,
  // 2 the one named USER2.
  int defined_user;              // a user paper with the stored size 20 x 10 (inches), or -1
  std::vector<std::string> answers;
  int result;
  const char* paper_after;
  double width, height;          // stored (inches)
  // The width is a whole number because the cases use sizes that come out whole in inches, such as
  // 254 mm as 10.
  int user, user_width;          // the user paper answered and its stored width, or -1
  size_t asked;
  int refusals, too_large;       // "cannot be used" and "must be below" lines printed
};

// Found by the test framework through the namespace of PaperCase, so it must stay beside the type.
// Without it a failing case would be printed as raw bytes instead of its description.
void PrintTo(const PaperCase& c, std::ostream* os) { *os << c.what; }

class PaperQuestion : public TraceryTest, public ::testing::WithParamInterface<PaperCase> {};

// Prepares the user papers and the current paper, asks the one question with the output captured,
// then checks the choice, the stored user sizes and the messages printed on the way.
TEST_P(PaperQuestion, TheAnswerChoosesThePaper) {
  loadMessages();
  const PaperCase& c = GetParam();
  PlotSettings s = default_plot_settings();
  s.units = c.units;
  // -1 marks a user paper without a stored size. It also lets the loop further down notice a write
  // to the wrong slot.
  for (int i = 0; i < 5; ++i) s.user_widths[i] = s.user_heights[i] = -1.0;
  if (c.defined_user >= 0) {
    s.user_widths[c.defined_user] = 20.0;
    s.user_heights[c.defined_user] = 10.0;
  }
  // The starting paper has to exist on the default device; otherwise the expected result of an
  // empty answer would mean nothing.
  ASSERT_EQ(select_paper_size(s, c.paper), 1) << c.what;
  Answers a{c.answers, 0, {}};
  g_listing.clear();
  const OutputSink previous = set_output_sink(keep_listing);
  const int result = ask_paper_size(s, table_reader, &a);
  set_output_sink(previous);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(a.next, c.asked) << g_listing;
  EXPECT_STREQ(s.paper_name, c.paper_after);
  EXPECT_NEAR(s.plot_width, c.width, 1e-9);
  EXPECT_NEAR(s.plot_height, c.height, 1e-9);
  if (c.user >= 0) {
    EXPECT_NEAR(s.user_widths[c.user], c.user_width, 1e-9);
  }
  // The answered paper and the one defined beforehand may hold a size. The others must still have
  // the -1 they started with.
  for (int i = 0; i < 5; ++i) {
    if (i != c.user && i != c.defined_user) {
      EXPECT_EQ(s.user_widths[i], -1.0) << "user paper " << i;
    }
  }
  // Counts occurrences by searching again from one place after the last hit, until nothing more is
  // found.
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // The two kinds of complaint are counted apart, so a size that is too large cannot pass as an
  // unusable answer, nor the other way round.
  EXPECT_EQ(count(g_listing, lookup_message(426, 60)), c.refusals) << g_listing;
  EXPECT_EQ(count(g_listing, "A paper size must be below"), c.too_large) << g_listing;
}

// The case of USER3 runs through both complaints: the empty answer is refused since no size is
// stored, 2000,3 is too large, and 7,3 is taken, which makes four answers, one refusal and one
// size too large. In the cancel at the user size, paper B stays current although USER4 was already
// named, and that paper keeps its stored width of 20.
const PaperCase kPaperCases[] = {
    {"an empty answer keeps the paper", 0, "B", -1, {""}, 0, "B", 17, 11, -1, -1, 1, 0, 0},
    {"a name of the table", 0, "MAX", -1, {"c"}, 0, "C", 22, 17, -1, -1, 1, 0, 0},
    {"the keyword of the largest paper", 0, "A", -1, {"maximum"}, 0, "MAX", 36, 24, -1, -1, 1, 0, 0},
    {"an untranslated name", 0, "MAX", -1, {"_A"}, 0, "A", 11, 8.5, -1, -1, 1, 0, 0},
    {"the untranslated largest paper", 0, "A", -1, {"_MAX"}, 0, "MAX", 36, 24, -1, -1, 1, 0, 0},
    {"a typed size becomes user paper 0", 0, "MAX", -1, {"10,5"}, 0, "USER", 10, 5, 0, 10, 1, 0, 0},
    {"a typed size too large is reported and asked again", 0, "MAX", -1, {"1000,5", "B"}, 0, "B", 17, 11, -1, -1, 2, 0, 1},
    {"a typed size not positive is refused", 0, "MAX", -1, {"0,5", ""}, 0, "MAX", 36, 24, -1, -1, 2, 1, 0},
    {"an unknown name is refused, a good one taken", 0, "MAX", -1, {"Q", "B"}, 0, "B", 17, 11, -1, -1, 2, 1, 0},
    {"a paper larger than the device is not offered", 0, "MAX", -1, {"E", "A"}, 0, "A", 11, 8.5, -1, -1, 2, 1, 0},
    {"a lone underscore is refused", 0, "MAX", -1, {"_", ""}, 0, "MAX", 36, 24, -1, -1, 2, 1, 0},
    // The user keyword asks the size of user paper 0; without a stored size an empty answer
    // cannot be taken.
    {"the user keyword without a stored size", 0, "MAX", -1, {"User", "", "12,6"}, 0, "USER", 12, 6, 0, 12, 3, 1, 0},
    {"user paper 0 keeps its stored size", 0, "MAX", 0, {"user", ""}, 0, "USER", 20, 10, 0, 20, 2, 0, 0},
    {"user paper 0 by its untranslated name", 0, "MAX", 0, {"_USER", "8,4"}, 0, "USER", 8, 4, 0, 8, 2, 0, 0},
    {"another user paper keeps its stored size", 0, "MAX", 2, {"user2", ""}, 0, "USER2", 20, 10, 2, 20, 2, 0, 0},
    {"another user paper too large, asked again", 0, "MAX", -1, {"USER3", "", "2000,3", "7,3"}, 0, "USER3", 7, 3, 3, 7, 4, 1, 1},
    {"a user paper size in millimetres", 1, "MAX", -1, {"USER1", "254,127"}, 0, "USER1", 10, 5, 1, 10, 2, 0, 0},
    {"a millimetre paper by name", 1, "MAX", -1, {"a3"}, 0, "A3", 420 / 25.4, 297 / 25.4, -1, -1, 1, 0, 0},
    {"a cancel at the user size", 0, "B", 4, {"USER4", "^C"}, kPlotAnswerCancelled, "B", 17, 11, 4, 20, 2, 0, 0},
    {"a cancel at the paper", 0, "B", -1, {"^C"}, kPlotAnswerCancelled, "B", 17, 11, -1, -1, 1, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, PaperQuestion, ::testing::ValuesIn(kPaperCases), [](const auto& info) {
  std::string name;
  // Test names allow letters, digits and underscores, so the spaces and commas of the description
  // are replaced; descriptions must still differ afterwards. The cast is needed because isalnum is
  // undefined for negative char values.
  for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// The table and the prompt show the largest paper and user paper 0 by their shown names, in a
// name column one wider than the longer of the two; the question is skipped when it is off.
TEST_F(PlotSettingsRecord, ThePaperTableShowsTheShownNames) {
  loadMessages();
  PlotSettings s = default_plot_settings();
  // A 20 x 12 device leaves A and B from the table, and its own size becomes the row of the
  // largest paper.
  s.max_width = 20.0;
  s.max_height = 12.0;
  for (int i = 0; i < 5; ++i) s.user_widths[i] = s.user_heights[i] = -1.0;
  // User papers 0 and 1 get sizes and must be listed; papers 2 to 4 stay at -1 and must not
  // appear.
  s.user_widths[0] = 5.0;
  s.user_heights[0] = 4.0;
  s.user_widths[1] = 6.0;
  s.user_heights[1] = 3.0;
  ASSERT_EQ(select_paper_size(s, "MAX"), 1);
  Answers a{{""}, 0, {}};
  g_listing.clear();
  const OutputSink previous = set_output_sink(keep_listing);
  EXPECT_EQ(ask_paper_size(s, table_reader, &a), 0);
  set_output_sink(previous);
  // "Maximum" (7) is longer than "User" (4): names in 8 columns, then 10 for each size.
  EXPECT_EQ(split_lines(g_listing), (std::vector<std::string>{
                                        "Paper sizes the device can take:",
                                        "Name         Width    Height",
                                        "A            11.00      8.50",
                                        "B            17.00     11.00",
                                        "Maximum      20.00     12.00",
                                        "User          5.00      4.00",
                                        "USER1         6.00      3.00",
                                        "Or give width,height for a paper of your own.",
                                    }));
  ASSERT_EQ(a.prompts.size(), 1u);
  EXPECT_EQ(a.prompts[0], "Paper size in inches, a name or width,height <Maximum>: ");
  // Without a name the paper is user paper 0, shown by its shown name.
  s.paper_name[0] = 0;
  Answers unnamed{{""}, 0, {}};
  EXPECT_EQ(ask_paper_size(s, table_reader, &unnamed), 0);
  ASSERT_EQ(unnamed.prompts.size(), 1u);
  EXPECT_NE(unnamed.prompts[0].find("<User>"), std::string::npos) << unnamed.prompts[0];
  // The user size question names the paper and offers its stored size.
  Answers user{{"USER1", ""}, 0, {}};
  EXPECT_EQ(ask_paper_size(s, table_reader, &user), 0);
  ASSERT_EQ(user.prompts.size(), 2u);
  EXPECT_EQ(user.prompts[1], "Size of paper USER1 in inches, width,height <6.00,3.00>: ");
  // Off: nothing is asked and the paper stays.
  s.flags |= kPlotNoPaperQuestion;
  // An answer is supplied although none should be read: if the question were asked after all, the
  // paper would change to A.
  Answers none{{"A"}, 0, {}};
  EXPECT_EQ(ask_paper_size(s, table_reader, &none), 0);
  EXPECT_TRUE(none.prompts.empty());
  EXPECT_STREQ(s.paper_name, "USER1");
}

// The result tells the outcomes apart: 1 when an empty answer keeps the area, 2 when one was
// chosen. The tests share one s, so an area chosen in one step is the default of the next.
TEST_F(PlotSettingsRecord, AreaQuestionTakesALetterOrAWindow) {
  loadMessages();
  PlotSettings s = default_plot_settings();
  Answers keep{{""}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, table_reader, &keep), 1);
  EXPECT_EQ(s.area_kind, 'E');
  // The unknown letter x is asked again, and the small l is accepted as L.
  Answers limits{{"x", "l"}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, table_reader, &limits), 2);
  EXPECT_EQ(s.area_kind, 'L');
  // The corners are typed with the upper right one first; the stored window is sorted, giving 1,2
  // to 5,6.
  Answers window{{"W", "5,6", "1,2"}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, table_reader, &window), 2);
  EXPECT_EQ(s.area_kind, 'W');
  double w[4];
  plot_window(s, w);
  EXPECT_EQ(std::vector<double>(w, w + 4), (std::vector<double>{1, 2, 5, 6}));
  // Corners that coincide are asked again; a window without width (a line) is taken.
  Answers same{{"W", "1,1", "1,1", "W", "3,1", "3,4"}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, table_reader, &same), 2);
  EXPECT_EQ(same.next, 6u);
  // The refused window keeps its letter as the next default.
  ASSERT_EQ(same.prompts.size(), 6u);
  EXPECT_NE(same.prompts[3].find("<W>"), std::string::npos) << same.prompts[3];
  plot_window(s, w);
  EXPECT_EQ(std::vector<double>(w, w + 4), (std::vector<double>{3, 1, 3, 4}));
}

TEST_F(PlotSettingsRecord, AreaKeywordsAnEmptyAnswerAndACancel) {
  loadMessages();
  PlotSettings s = default_plot_settings();
  // Zero stands for no area chosen, which is different from the default E used in the previous
  // test.
  s.area_kind = 0;
  // No area set yet: an empty answer takes the display.
  Answers keep{{""}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, table_reader, &keep), 1);
  EXPECT_EQ(s.area_kind, 'D');
  // A shortened word, a full word in capitals and a single small letter are all taken.
  for (const auto& [word, kind] : std::vector<std::pair<std::string, char>>{{"ext", 'E'}, {"LIMITS", 'L'}, {"d", 'D'}}) {
    Answers a{{word}, 0, {}};
    EXPECT_EQ(choose_plot_area(s, table_reader, &a), 2) << word;
    EXPECT_EQ(s.area_kind, kind) << word;
  }
  // A cancel in the middle leaves the settings as they were, letter and window.
  s.area_kind = 'E';
  Answers cancelled{{"W", "1,1", "^C"}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, table_reader, &cancelled), 0);
  EXPECT_EQ(s.area_kind, 'E');
  EXPECT_EQ(plot_area_letter('W'), 'W');
  // Q is no area kind, and it comes back unchanged.
  EXPECT_EQ(plot_area_letter('Q'), 'Q');
}

// Both separators mean plotted to drawing, and a lone number is measured against 1, so 2 gives 2
// and 1. Zero, negative and missing parts are refused. The outputs are compared after a success
// alone, since a refusal promises nothing about them.
TEST(PlotScaleText, FormsOfTheScaleAnswer) {
  const struct { const char* text; int ok; double a, b; } kCases[] = {
      {"1=48", 1, 1, 48}, {"1:48", 1, 1, 48}, {"2", 1, 2, 1}, {"0.5=2", 1, 0.5, 2},
      {"0", 0, 0, 0}, {"-1=2", 0, 0, 0}, {"1=0", 0, 0, 0}, {"x", 0, 0, 0}, {"1=", 0, 0, 0}};
  for (const auto& c : kCases) {
    double a = 0, b = 0;
    EXPECT_EQ(parse_plot_scale(c.text, &a, &b), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.a) << c.text;
      EXPECT_EQ(b, c.b) << c.text;
    }
  }
}

}  // namespace
}  // namespace tracery
