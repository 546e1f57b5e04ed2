// The insertion prompts on typed answers: the keywords of the insertion point that fix or
// preset the scales and the rotation, the corner and the three-scale option of the X scale,
// the refusal of a tiny scale and the scales made one when they differ only by rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "support/drawing_fixture.h"
#include "tables/block_commands.h"

namespace tracery {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct PromptCase {
  std::vector<const char*> answers;
  double x, y, z, degrees;
  // Prompts that must not be shown.
  std::vector<const char*> not_asked;
};

class InsertPromptsTest : public testing::DrawingTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(InsertPromptsTest, TheAnswersGiveTheScalesAndTheRotation) {
  const PromptCase& c = GetParam();
  std::string shown;
  for (const char* a : c.answers) {
    testing::queued_answers().emplace_back(a);
    shown += std::string(a) + "|";
  }
  InsertionAnswers a;
  ASSERT_EQ(ask_insertion(0, &a), 1) << shown << testing::printed_text();
  EXPECT_TRUE(testing::queued_answers().empty()) << shown << testing::printed_text();
  EXPECT_NEAR(a.point.x, 5.0, 1e-12) << shown;
  EXPECT_NEAR(a.scale[0], c.x, 1e-12) << shown;
  EXPECT_NEAR(a.scale[1], c.y, 1e-12) << shown;
  EXPECT_NEAR(a.scale[2], c.z, 1e-12) << shown;
  EXPECT_NEAR(a.rotation * 180.0 / kPi, c.degrees, 1e-9) << shown;
  for (const char* prompt : c.not_asked)
    EXPECT_EQ(testing::printed_text().find(prompt), std::string::npos) << shown << testing::printed_text();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InsertPromptsTest,
    ::testing::Values(
        PromptCase{{"5,5", "2", "-2", ""}, 2, -2, 2, 0, {}},
        PromptCase{{"5,5", "", "", ""}, 1, 1, 1, 0, {}},
        // A corner gives X and Y; Z follows X and Y is not asked.
        PromptCase{{"5,5", "8,8", ""}, 3, 3, 3, 0, {"Y scale factor"}},
        // Scale fixes all three: no scale prompt follows. PScale only shows them.
        PromptCase{{"S", "2", "5,5", ""}, 2, 2, 2, 0, {"X scale factor <1>"}},
        PromptCase{{"PS", "2", "5,5", "", "", ""}, 1, 1, 1, 0, {}},
        // X fixes X (Y takes it by default), Y fixes Y, Z fixes Z against X.
        PromptCase{{"X", "3", "5,5", "", ""}, 3, 3, 3, 0, {"X scale factor <1>"}},
        PromptCase{{"Y", "-2", "5,5", "4", ""}, 4, -2, 4, 0, {"Y scale factor (default=X)"}},
        PromptCase{{"Z", "5", "5,5", "2", "", ""}, 2, 2, 5, 0, {}},
        // Rotate fixes the rotation: the rotation prompt is not asked after the point.
        PromptCase{{"R", "30", "5,5", "", ""}, 1, 1, 1, 30, {"Rotation angle <"}},
        PromptCase{{"PR", "30", "5,5", "", "", "45"}, 1, 1, 1, 45, {}},
        // The three-scale option asks X, Y and Z; an empty Z takes X.
        PromptCase{{"5,5", "XYZ", "2", "3", "4", ""}, 2, 3, 4, 0, {}},
        PromptCase{{"5,5", "XYZ", "-2", "", "", ""}, -2, -2, 2, 0, {}},
        // A tiny scale is refused and asked again.
        PromptCase{{"5,5", "1e-12", "2", "", ""}, 2, 2, 2, 0, {}},
        // Magnitudes equal but for rounding become their geometric mean, each with its sign.
        PromptCase{{"5,5", "2", "-2.0000000001", ""}, std::sqrt(2 * 2.0000000001), -std::sqrt(2 * 2.0000000001),
                   std::sqrt(2 * 2.0000000001), 0, {}}));

class InsertRefusalsTest : public testing::DrawingTest {};

TEST_F(InsertRefusalsTest, ATinyScaleIsToldAndACancelAtAKeywordValueEndsTheQuestions) {
  for (const char* a : {"5,5", "1e-12", "2", "", ""}) testing::queued_answers().emplace_back(a);
  InsertionAnswers a;
  ASSERT_EQ(ask_insertion(0, &a), 1);
  EXPECT_NE(testing::printed_text().find("That scale is too small."), std::string::npos) << testing::printed_text();
  testing::queued_answers().clear();
  testing::queued_answers().emplace_back("S");
  InsertionAnswers b;
  EXPECT_EQ(ask_insertion(0, &b), 0);
}

}  // namespace
}  // namespace tracery
