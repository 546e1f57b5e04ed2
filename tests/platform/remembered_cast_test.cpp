#include "platform/remembered_cast.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tracery {
namespace {

// A small class tree with the shapes the casts meet: single inheritance, a second base (a
// cast that moves the address), a base met twice in one class, and classes that are no target.
struct Root {
  virtual ~Root() = default;
  long root = 1;
};
struct Target : Root {
  long target = 2;
};
struct Side {
  virtual ~Side() = default;
  long side = 3;
};
struct DeepTarget : Target {
  long deep = 4;
};
struct Mixed : Side, Target {  // the Target part lies after Side: the cast moves the address
  long mixed = 5;
};
struct Other : Root {
  long other = 6;
};
struct OtherToo : Other {};
struct LeftRoot : Root {};
struct RightRoot : Root {};
struct TwoRoots : LeftRoot, RightRoot {};  // two Root parts: a cast from Root to TwoRoots fails
struct Apart : Side {};                    // reaches Target from Side through no class

// Every cast gives what dynamic_cast gives, for objects met once and again, in an order that
// meets more classes than the answers kept for one pair of classes.
TEST(RememberedCast, AnswersAsTheLanguageCastForEveryShapeOfClass) {
  std::vector<std::unique_ptr<Root>> roots;
  roots.push_back(std::make_unique<Root>());
  roots.push_back(std::make_unique<Target>());
  roots.push_back(std::make_unique<DeepTarget>());
  roots.push_back(std::make_unique<Other>());
  roots.push_back(std::make_unique<OtherToo>());
  roots.push_back(std::make_unique<Mixed>());
  roots.push_back(std::make_unique<LeftRoot>());
  roots.push_back(std::make_unique<DeepTarget>());
  roots.push_back(std::make_unique<Target>());
  int found = 0, missed = 0;
  for (int round = 0; round < 3; ++round) {
    for (const auto& root : roots) {
      Target* expected = dynamic_cast<Target*>(root.get());
      EXPECT_EQ(remembered_cast<Target>(root.get()), expected);
      const Root* constant = root.get();
      EXPECT_EQ(remembered_cast<const Target>(constant), expected);
      (expected ? found : missed) += 1;
    }
  }
  EXPECT_GT(found, 0);
  EXPECT_GT(missed, 0);
}

// A cast that moves the address (a second base) and one across the tree from a side base.
TEST(RememberedCast, MovesTheAddressAsTheLanguageCastDoes) {
  Mixed mixed;
  Apart apart;
  Side* sides[] = {&mixed, &apart, &mixed, &apart};
  for (Side* side : sides) {
    Target* expected = dynamic_cast<Target*>(side);
    EXPECT_EQ(remembered_cast<Target>(side), expected);
  }
  Side* side = &mixed;
  Target* target = remembered_cast<Target>(side);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->target, 2);
  EXPECT_NE(static_cast<void*>(target), static_cast<void*>(side));
  EXPECT_EQ(remembered_cast<Mixed>(target), &mixed);
}

// A base met twice: from each of the two parts the cast to the whole object finds it, and to
// the ambiguous base from the whole it finds nothing.
TEST(RememberedCast, TellsTheTwoPartsOfOneBaseApart) {
  TwoRoots both;
  Root* left = static_cast<LeftRoot*>(&both);
  Root* right = static_cast<RightRoot*>(&both);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(remembered_cast<TwoRoots>(left), &both);
    EXPECT_EQ(remembered_cast<TwoRoots>(right), &both);
    EXPECT_EQ(remembered_cast<RightRoot>(left), static_cast<RightRoot*>(&both));
    EXPECT_EQ(remembered_cast<LeftRoot>(right), static_cast<LeftRoot*>(&both));
  }
}

TEST(RememberedCast, NullStaysNull) {
  Root* none = nullptr;
  EXPECT_EQ(remembered_cast<Target>(none), nullptr);
  Target target;
  Root* some = &target;
  EXPECT_EQ(remembered_cast<Target>(some), &target);
}

}  // namespace
}  // namespace tracery
