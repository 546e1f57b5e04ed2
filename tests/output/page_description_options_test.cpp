/*
 * Drives the page export dialogue, ask_page_export_options, with prepared answers and checks the
 * options it fills, the prompts it shows and the text it prints. The fixture loads a Script, the
 * scripted callback hands its answers out one by one, and printed text gathers in a global string.
 * Without follow-up questions the order is file name, area, preview, unit, scale, page size, so an
 * answer's position in a list decides which question it meets. The options outlive a run within a
 * test, so a later run starts from what an earlier one left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "foundation/base_services.h"
#include "output/page_description_export.h"
#include "output/plot_settings.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// A marker compared as text with the next answer; scripted turns it into kPlotAnswerCancelled and
// does not pass it to the dialogue.
constexpr const char kCancel[] = "<cancel>";

// Answers are consumed from the front while prompts grow at the back, so prompts[i] is the
// question that the i-th given answer met.
struct Script {
  std::deque<std::string> answers;
  std::vector<std::string> prompts;
};

// The prompt is recorded before the answer is looked at, so a cancelled question is counted too. A
// script that has run out answers as a cancel, so a dialogue with more questions than expected
// gets an end instead of an endless supply of blanks.
int scripted(const char* prompt, char* out, std::size_t size, void* context) {
  auto* s = static_cast<Script*>(context);
  s->prompts.push_back(prompt);
  if (s->answers.empty() || s->answers.front() == kCancel) return kPlotAnswerCancelled;
  // strncpy writes no terminator when the answer fills the space, hence the explicit zero in the
  // last byte; size must be at least 1.
  std::strncpy(out, s->answers.front().c_str(), size - 1);
  out[size - 1] = 0;
  s->answers.pop_front();
  return 0;
}

// Global because the output sink is a plain function without a context argument, unlike the answer
// callback. It keeps growing until cleared, so a test that counts messages has to clear it first.
std::string g_printed;
void keep_printed(const char* text) { g_printed += text ? text : ""; }

class PageOptions : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_printed.clear();
    set_output_sink(keep_printed);
    reset_page_export_options(o, nullptr);
    // With no file in the way, an empty first answer leads straight to the area question; an
    // existing file would add a question and shift the answers after it.
    o.file_name = tempPath("page");  // nothing of that name exists
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  // Runs the dialogue: the file name, the area, the preview, then the answers given.
  int run(std::initializer_list<std::string> answers) {
    // A new script drops unused answers and old prompts, so prompt indices start at 0 again. The
    // options and settings are left as they are.
    script = Script{};
    script.answers.assign(answers.begin(), answers.end());
    return ask_page_export_options(o, s, nullptr, scripted, &script);
  }
  static bool printed(const std::string& text) { return g_printed.find(text) != std::string::npos; }
  PageExportOptions o;
  PlotSettings s = default_plot_settings();
  Script script;
};

TEST_F(PageOptions, TheDefaultsOfAFirstExport) {
  // A separate object, since SetUp has already replaced the file name in the fixture's options.
  PageExportOptions d;
  reset_page_export_options(d, nullptr);
  EXPECT_EQ(d.file_name, kDefaultPageFileName);
  EXPECT_EQ(d.area_kind, 'D');
  EXPECT_EQ(d.page_width, 7.5);
  EXPECT_EQ(d.page_height, 10.5);
  EXPECT_EQ(d.page_name, "USER");
  EXPECT_EQ(d.preview, 0);
  EXPECT_EQ(d.unit, 0);
  EXPECT_EQ(d.flags & kPlotScaleGiven, 0u);
  EXPECT_EQ(d.first_use, 0);
  // The drawing's name without its extension: the page never takes the drawing file's name.
  reset_page_export_options(d, "/home/me/plan.trd");
  EXPECT_EQ(d.file_name, "/home/me/plan");
  reset_page_export_options(d, "/home/me.d/plan");
  // The dot belongs to the directory me.d, not to the last part of the path, so nothing is cut
  // off.
  EXPECT_EQ(d.file_name, "/home/me.d/plan");
}

TEST_F(PageOptions, EmptyAnswersKeepEverythingAndFillTheSettings) {
  ASSERT_EQ(run({"", "", "", "", "", ""}), 0) << g_printed;
  // The dialogue's answers reach the plot settings through this step, so the checks on s have to
  // follow it.
  apply_page_export_options(o, s);
  EXPECT_EQ(s.plot_width, 7.5);
  EXPECT_EQ(s.plot_height, 10.5);
  EXPECT_EQ(s.max_width, 218.0);
  EXPECT_EQ(s.max_height, 218.0);
  EXPECT_EQ(s.steps_per_unit_x, 300.0);
  EXPECT_EQ(s.steps_per_unit_y, 300.0);
  EXPECT_EQ(s.origin_x, 0.0);
  EXPECT_EQ(s.area_kind, 'D');
  EXPECT_EQ(s.flags & kPlotScaleGiven, 0u);
  EXPECT_EQ(s.units, 0);
  // The page sizes of the table that fit are listed; the 240-inch one does not.
  EXPECT_TRUE(printed("  LEGAL      8.50     14.00\n")) << g_printed;
  EXPECT_TRUE(printed("  USER       7.50     10.50\n")) << g_printed;
  EXPECT_FALSE(printed("HUGE")) << g_printed;
}

TEST_F(PageOptions, TheScaleAnswersThatMeanTheSameAndThoseRefused) {
  for (const char* answer : {"2", "2=1", "2:1", " 2 = 1"}) {
    // Options persist between runs; without this reset the flag set by the first answer would hide
    // a later answer that fails to set it.
    o.flags = 0;
    ASSERT_EQ(run({"", "", "", "", answer, ""}), 0) << answer << g_printed;
    EXPECT_EQ(o.scale_plotted, 2.0) << answer;
    EXPECT_EQ(o.scale_drawing, 1.0) << answer;
    EXPECT_NE(o.flags & kPlotScaleGiven, 0u) << answer;
  }
  // Refused answers are asked again; the scale then taken is the last one.
  g_printed.clear();
  // The scale question takes five answers here: four are refused and 1=48 is accepted, so the last
  // empty answer still meets the page size.
  ASSERT_EQ(run({"", "", "", "", "0=1", "2=-1", "x", "=4", "1=48", ""}), 0);
  EXPECT_EQ(o.scale_plotted, 1.0);
  EXPECT_EQ(o.scale_drawing, 48.0);
  std::size_t refusals = 0;
  for (std::size_t at = g_printed.find("That answer cannot be used here."); at != std::string::npos;
       at = g_printed.find("That answer cannot be used here.", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 4u);
  // The scale is offered again as plotted = drawing; Fit clears it.
  ASSERT_EQ(run({"", "", "", "", "fit", ""}), 0);
  EXPECT_NE(script.prompts[4].find("<1=48>"), std::string::npos) << script.prompts[4];
  EXPECT_EQ(o.flags & kPlotScaleGiven, 0u);
}

TEST_F(PageOptions, MillimetresAreStoredAsInches) {
  // The plotted side of the scale is a paper length and is converted, 25.4 / 25.4 = 1, while the
  // drawing side stays 10. The page becomes 210 / 25.4 by 297 / 25.4 inches.
  ASSERT_EQ(run({"", "", "", "M", "25.4=10", "210,297"}), 0) << g_printed;
  EXPECT_EQ(o.unit, 1);
  EXPECT_DOUBLE_EQ(o.scale_plotted, 1.0);
  EXPECT_EQ(o.scale_drawing, 10.0);
  EXPECT_NEAR(o.page_width, 8.267716535, 1e-9);
  EXPECT_NEAR(o.page_height, 11.692913386, 1e-9);
  EXPECT_EQ(o.page_name, "USER");
  EXPECT_NEAR(o.user_width, o.page_width, 0.0);
  apply_page_export_options(o, s);
  EXPECT_EQ(s.units, 1);
  EXPECT_NEAR(s.plot_width, 8.267716535, 1e-9);
  // A named size of the millimetre table, and the largest side shown in millimetres.
  ASSERT_EQ(run({"", "", "", "", "", "6000,10", "a3"}), 0);
  // The limit of 218 inches times 25.4 gives 5537.2. The unit was kept by the empty answer, so
  // 6000 is read as millimetres and refused.
  EXPECT_TRUE(printed("at most 5537.2 wide and 5537.2 high.")) << g_printed;
  EXPECT_EQ(o.page_name, "A3");
  EXPECT_NEAR(o.page_width, 297 / 25.4, 1e-12);
  EXPECT_NEAR(o.page_height, 420 / 25.4, 1e-12);
}

TEST_F(PageOptions, PageSizesOutOfRangeOrUnknownAreAskedAgain) {
  // The four bad pairs draw the same limit message, also the ones with a zero or negative width.
  // ZZ gets a message of its own, and _b is taken as B, its underscore ignored.
  ASSERT_EQ(run({"", "", "", "", "", "300,10", "10,300", "0,5", "-1,5", "ZZ", "_b"}), 0) << g_printed;
  std::size_t too_large = 0;
  for (std::size_t at = g_printed.find("at most 218.0 wide"); at != std::string::npos;
       at = g_printed.find("at most 218.0 wide", at + 1))
    ++too_large;
  EXPECT_EQ(too_large, 4u);
  EXPECT_TRUE(printed("There is no page size named ZZ.")) << g_printed;
  EXPECT_EQ(o.page_name, "B");
  EXPECT_EQ(o.page_width, 11.0);
  EXPECT_EQ(o.page_height, 17.0);
  // The largest side itself is taken; User gives the user size back.
  ASSERT_EQ(run({"", "", "", "", "", "218,5"}), 0);
  EXPECT_EQ(o.page_width, 218.0);
  ASSERT_EQ(run({"", "", "", "", "", "A"}), 0);
  // The user size is stored apart from the current page, so choosing A in between does not lose
  // 218 by 5.
  ASSERT_EQ(run({"", "", "", "", "", "user"}), 0);
  EXPECT_EQ(o.page_width, 218.0);
  EXPECT_EQ(o.page_height, 5.0);
  EXPECT_EQ(o.page_name, "USER");
}

TEST_F(PageOptions, ThePreviewAnswers) {
  // Choosing a preview kind adds a size question, so this list has seven answers; N below needs
  // six.
  ASSERT_EQ(run({"", "", "t", "256", "", "", ""}), 0) << g_printed;
  EXPECT_EQ(o.preview, 2);
  EXPECT_EQ(o.preview_size_choice, 2);
  ASSERT_EQ(run({"", "", "I", "", "", "", ""}), 0);
  EXPECT_EQ(o.preview, 1);
  // The empty size answer gives choice 1 here, although the run before had chosen 2.
  EXPECT_EQ(o.preview_size_choice, 1);
  ASSERT_EQ(run({"", "", "N", "", "", ""}), 0);
  EXPECT_EQ(o.preview, 0);
  // An answer that is no keyword ends the dialogue.
  EXPECT_EQ(run({"", "", "Q"}), -1);
  EXPECT_EQ(run({"", "", "T", "1024"}), -1);
}

TEST_F(PageOptions, ACancelAtAnyQuestionEndsTheDialogue) {
  for (int at = 0; at < 6; ++at) {
    std::vector<std::string> answers(6, "");
    answers[static_cast<std::size_t>(at)] = kCancel;
    script = Script{};
    script.answers.assign(answers.begin(), answers.end());
    EXPECT_EQ(ask_page_export_options(o, s, nullptr, scripted, &script), -1) << at;
    // The cancelled question is among the recorded prompts: a cancel at index 2 leaves three, and
    // a fourth would mean the dialogue went on.
    EXPECT_EQ(script.prompts.size(), static_cast<std::size_t>(at + 1)) << at;
  }
}

TEST_F(PageOptions, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  writeTempFile("old.eps", "kept");
  // The answer has no extension, yet old.eps is found: the check looks for the name with .eps
  // added, while the stored name stays without it.
  EXPECT_EQ(run({tempPath("old"), "N"}), -1);
  EXPECT_EQ(run({tempPath("old"), ""}), -1);
  ASSERT_EQ(run({tempPath("old"), "Y", "", "", "", "", ""}), 0);
  EXPECT_EQ(o.file_name, tempPath("old"));
  // A name with its own extension is asked about as it is.
  writeTempFile("old.ps", "kept");
  EXPECT_EQ(run({tempPath("old.ps"), "no"}), -1);
}

TEST_F(PageOptions, TheFileNameFollowsTheDrawingAndTildeAsksAgain) {
  script = Script{};
  script.answers = {"~", "", "", "", "", "", ""};
  ASSERT_EQ(ask_page_export_options(o, s, "/work/plans/house.trd", scripted, &script), 0);
  EXPECT_EQ(o.file_name, "/work/plans/house");
  EXPECT_EQ(o.remembered_drawing, "/work/plans/house.trd");
  EXPECT_TRUE(printed("There is no file dialog here")) << g_printed;
  // The tilde used up the first prompt, so index 1 is the repeated file name question with its
  // default in angle brackets.
  EXPECT_NE(script.prompts[1].find("</work/plans/house>"), std::string::npos) << script.prompts[1];
  // A typed name stays while the drawing stays the same.
  script = Script{};
  script.answers = {tempPath("mine"), "", "", "", "", ""};
  ASSERT_EQ(ask_page_export_options(o, s, "/work/plans/house.trd", scripted, &script), 0);
  script = Script{};
  script.answers = {"", "", "", "", "", ""};
  // The empty answer keeps the typed name because the drawing equals the remembered one; a
  // different drawing replaces it, as the last run shows.
  ASSERT_EQ(ask_page_export_options(o, s, "/work/plans/house.trd", scripted, &script), 0);
  EXPECT_EQ(o.file_name, tempPath("mine"));
  // Another drawing brings its own name back.
  script = Script{};
  script.answers = {"", "", "", "", "", ""};
  ASSERT_EQ(ask_page_export_options(o, s, "/work/plans/shed.trd", scripted, &script), 0);
  EXPECT_EQ(o.file_name, "/work/plans/shed");
}

TEST_F(PageOptions, TheAreaAnswerIsRememberedInTheOptions) {
  ASSERT_EQ(run({"", "W", "1,2", "30,40", "", "", "", ""}), 0) << g_printed;
  apply_page_export_options(o, s);
  EXPECT_EQ(o.area_kind, 'W');
  PlotSettings other = default_plot_settings();
  other.area_kind = o.area_kind;
  // Copies as many bytes as the destination array holds, so both area arrays must have the same
  // size. Fresh settings show that the kind and the corners in the options are enough to give the
  // window.
  std::memcpy(other.area, o.area, sizeof other.area);
  double w[4];
  plot_window(other, w);
  EXPECT_EQ(w[0], 1.0);
  EXPECT_EQ(w[1], 2.0);
  EXPECT_EQ(w[2], 30.0);
  EXPECT_EQ(w[3], 40.0);
}

}  // namespace
}  // namespace tracery
