#include "dialogs/text_edit_dialog.h"

#include <cstdint>
#include <set>

#include "support/tracery_test.h"

namespace tracery {
namespace {

// Each (horizontal, vertical) pair of a single-point text has its own choice and comes back
// from it; aligned and fitted text ignore the vertical justification, and the horizontal
// "middle" is the centre of the middle row.
TEST(TextEditJustification, ChoicesAndPairsRoundTrip) {
  std::set<int> seen;
  for (int16_t h = 0; h <= 2; ++h)
    for (int16_t v = 0; v <= 3; ++v) {
      const int choice = justification_choice(h, v);
      ASSERT_GE(choice, 0);
      ASSERT_LT(choice, kJustificationChoices);
      EXPECT_TRUE(seen.insert(choice).second) << h << "," << v;
      int16_t back_h = -1, back_v = -1;
      justification_of_choice(choice, &back_h, &back_v);
      EXPECT_EQ(back_h, h);
      EXPECT_EQ(back_v, v);
    }
  const struct {
    int16_t h, v;
    int choice;
  } kCases[] = {{0, 0, 2}, {0, 3, 0}, {2, 1, 11}, {3, 2, 12}, {5, 1, 13}, {4, 0, justification_choice(1, 2)}};
  for (const auto& c : kCases) EXPECT_EQ(justification_choice(c.h, c.v), c.choice) << c.h << "," << c.v;
  // An out-of-range choice reads as plain left text.
  int16_t h = -1, v = -1;
  justification_of_choice(14, &h, &v);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace tracery
