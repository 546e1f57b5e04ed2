/*
 * Feeds queued answer lines to the console prompt functions and captures what they print, so both
 * the value stored and the number of refusals can be checked. The fixture installs scripted_answer
 * as the answer source and capture_output as the sink, then removes both after each test. A prompt
 * that refuses a line reads the next one from the same queue, so the answers must be queued in the
 * order the prompts will consume them. An empty queue acts as the end of input.
 */
#include "dialogs/config_console.h"

#include <cstring>
#include <deque>
#include <string>

#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::deque<std::string> g_answers;
int g_reads = 0;
std::string g_printed;

// The read is counted before the queue is checked, so an attempt on an empty queue raises g_reads
// too. The -1 is what the prompts turn into kInputCancelled or their own fallback.
int scripted_answer(char* buffer, size_t size) {
  ++g_reads;
  if (g_answers.empty()) return -1;
  std::string a = g_answers.front();
  g_answers.pop_front();
  // strncpy writes no terminator when the answer fills the space, so the last byte is set by hand;
  // size must be at least 1.
  std::strncpy(buffer, a.c_str(), size - 1);
  buffer[size - 1] = '\0';
  return 0;
}
void capture_output(const char* text) { g_printed += text; }

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ConfigConsoleTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    // These globals outlive a test, so answers left unread by one test would otherwise be taken by
    // the next.
    g_answers.clear();
    g_reads = 0;
    g_printed.clear();
    set_answer_source(scripted_answer);
    previous_sink_ = set_output_sink(capture_output);
  }
  void TearDown() override {
    set_output_sink(previous_sink_);
    set_answer_source(nullptr);
    TraceryTest::TearDown();
  }
  void answers(std::initializer_list<const char*> list) {
    for (const char* a : list) g_answers.push_back(a);
  }
  std::string invalid() const { return lookup_message(60, 1); }
  OutputSink previous_sink_ = nullptr;
};

TEST_F(ConfigConsoleTest, NumberInARangeNamesTheRangeAndRepeatsOnABadAnswer) {
  int value = 1;
  answers({"1"});
  EXPECT_EQ(ask_number_in_range("Slot", 0, 1, &value), 0);
  EXPECT_NE(g_printed.find(std::string("(0 ") + lookup_message(60, 15) + " 1) <1>"), std::string::npos) << g_printed;
  g_printed.clear();
  // 7 lies outside 0 to 4 and "x" is no number, so two refusals are printed before 3 is taken.
  answers({"7", "x", "3 "});
  EXPECT_EQ(ask_number_in_range("Pens", 0, 4, &value), 0);
  EXPECT_EQ(value, 3);
  EXPECT_NE(g_printed.find(std::string("(0 ") + lookup_message(60, 16) + " 4)"), std::string::npos) << g_printed;
  // "3 " is read without its blank: the answer line is trimmed.
  EXPECT_EQ(count_of(g_printed, invalid()), 2u);
  answers({""});
  EXPECT_EQ(ask_number("Pens", &value, 4), 0);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(ask_number("Pens", &value, 4), kInputCancelled);  // no more input
  EXPECT_EQ(value, 3);
  // Zero is the lowest value accepted: -1 is refused and the same call then reads 0.
  answers({"-1", "0"});
  value = 2;
  EXPECT_EQ(ask_number("Pens", &value, 4), 0);
  EXPECT_EQ(value, 0);
}

TEST_F(ConfigConsoleTest, DistancesMustNotBeNegative) {
  double d = 1.5;
  answers({"-2", "abc", "2.25"});
  EXPECT_EQ(ask_nonnegative_distance(&d, "Pen width"), 0);
  EXPECT_EQ(d, 2.25);
  EXPECT_EQ(count_of(g_printed, invalid()), 2u);
  answers({""});
  EXPECT_EQ(ask_nonnegative_distance(&d, "Pen width"), 0);
  EXPECT_EQ(d, 2.25);
  answers({"0"});
  EXPECT_EQ(ask_nonnegative_distance(&d, "Pen width"), 0);
  EXPECT_EQ(d, 0.0);
}

TEST_F(ConfigConsoleTest, ConsoleNumbersTakeDecimalOrHexadecimal) {
  int value = 5;
  answers({"0x10"});
  EXPECT_EQ(ask_console_number("Port", &value), 0);
  EXPECT_EQ(value, 16);
  // The digits before the z are not taken as 12; the whole line is refused and -3 answers the
  // repeated prompt.
  answers({"12z", "-3"});
  EXPECT_EQ(ask_console_number("Port", &value), 0);
  EXPECT_EQ(value, -3);
  answers({""});
  EXPECT_EQ(ask_console_number("Port", &value), 0);
  EXPECT_EQ(value, -3);
  EXPECT_EQ(ask_console_number("Port", &value), kInputCancelled);
}

TEST_F(ConfigConsoleTest, YesNoAsksAgainAfterAnUnusableAnswer) {
  answers({"maybe", "y"});
  EXPECT_EQ(ask_yes_no_until_answered("Keep it?", 0), 1);
  EXPECT_EQ(count_of(g_printed, invalid()), 1u);
  answers({""});
  EXPECT_EQ(ask_yes_no_until_answered("Keep it?", 0), 0);
  answers({"NO"});
  EXPECT_EQ(ask_yes_no_until_answered("Keep it?", 1), 0);
  // An input that only cancels has ended: the default answers instead of asking for ever.
  EXPECT_EQ(ask_yes_no_until_answered("Keep it?", 1), 1);
  // The four queued answers account for four reads, so a count above 4 proves that the last call
  // tried the input before falling back to its default.
  EXPECT_GT(g_reads, 4);
}

TEST_F(ConfigConsoleTest, DeviceKindAsksOnlyWhenThereIsAChoice) {
  struct Single {
    int offered, mask, kind;
  };
  // The kinds left are offered & mask, with two bits for each: 0x3 gives 1, 0xc gives 2 and 0x30
  // gives 4. In the last row 0x33 & 0x30 leaves 0x30, so the answer is 4 without a prompt,
  // although 1 was passed as the current kind.
  const Single singles[] = {{0x3, 0x3F, 1}, {0xc, 0x3F, 2}, {0x30, 0x3F, 4}, {0x3F, 0xc, 2}, {0x33, 0x30, 4}};
  for (const Single& s : singles) {
    g_offered_kind_mask = s.mask;
    g_reads = 0;
    g_printed.clear();
    EXPECT_EQ(ask_device_kind("output device", 1, s.offered), s.kind);
    EXPECT_EQ(g_reads, 0);
    EXPECT_EQ(g_printed, "");
  }
  // The loop left the mask at 0x30, which would leave a single kind and suppress the prompts
  // below.
  g_offered_kind_mask = 0x3F;
  EXPECT_EQ(ask_device_kind("output device", 3, 0x3F), 3);  // not a kind: returned as it is
  answers({"v"});
  EXPECT_EQ(ask_device_kind("output device", 1, 0x3F), 2);
  EXPECT_NE(g_printed.find(lookup_message(60, 6)), std::string::npos);
  EXPECT_NE(g_printed.find(lookup_message(60, 10)), std::string::npos);
  answers({""});
  EXPECT_EQ(ask_device_kind("output device", 4, 0x3F), 4);
  // A kind that is not offered, or no kind at all, is refused and asked again.
  g_printed.clear();
  answers({"p", "x", "r"});
  EXPECT_EQ(ask_device_kind("output device", 1, 0x0F), 1);
  EXPECT_EQ(count_of(g_printed, invalid()), 2u);
  EXPECT_EQ(g_printed.find(lookup_message(60, 10)), std::string::npos);
  EXPECT_EQ(ask_device_kind("output device", 1, 0x0F), 0);  // cancelled
}

}  // namespace
}  // namespace tracery
