/*
 * A name verifies only after app_name_tag has filled its check word, and stops verifying when its
 * id word, its check word or the key changes. The key is state shared by tagging and checking, and
 * reset_app_name_state drops it, so TearDown calls it to keep the names of one test from verifying
 * in the next.
 */
#include "store/app_names.h"

#include <gtest/gtest.h>

#include "support/tracery_test.h"

namespace tracery {
namespace {

class AppNamesTest : public testing::TraceryTest {
 protected:
  void TearDown() override {
    reset_app_name_state();
    TraceryTest::TearDown();
  }
};

TEST_F(AppNamesTest, TaggedNameVerifies) {
  for (uintptr_t word : {uintptr_t{0}, uintptr_t{0x1000}, ~uintptr_t{0}}) {
    AppEntityName name{word, 0};
    app_name_tag(&name);
    EXPECT_EQ(app_name_check(&name), 1) << word;
  }
}

TEST_F(AppNamesTest, AlteredOrForgedNamesFail) {
  AppEntityName name{0x7f0012345678, 0};
  app_name_tag(&name);
  AppEntityName other_id = name;
  other_id.id_word += 16;
  AppEntityName flipped = name;
  // The top bit is flipped so that a comparison of only the low part of the check word would let
  // this name through.
  flipped.check ^= uint64_t{1} << 63;
  AppEntityName forged{0x7f0012345678, 0};  // a name made without the key
  for (const AppEntityName& bad : {other_id, flipped, forged}) EXPECT_EQ(app_name_check(&bad), 0);
  EXPECT_EQ(app_name_check(nullptr), 0);
}

TEST_F(AppNamesTest, DifferentIdsGetDifferentCheckWords) {
  AppEntityName a{0x1000, 0};
  AppEntityName b{0x1010, 0};
  app_name_tag(&a);
  app_name_tag(&b);
  EXPECT_NE(a.check, b.check);
}

TEST_F(AppNamesTest, NamesOfAnEarlierKeyNoLongerVerify) {
  AppEntityName name{0x1000, 0};
  app_name_tag(&name);
  reset_app_name_state();
  EXPECT_EQ(app_name_check(&name), 0);
  app_name_tag(&name);
  EXPECT_EQ(app_name_check(&name), 1);
}

}  // namespace
}  // namespace tracery
