// The one reset of all module state: registration, the order of the resets, and that the units
// of the library have registered theirs.
#include "platform/state_reset.h"

#include <string>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::vector<std::string> g_order;
void reset_low() { g_order.push_back("low"); }
void reset_high() { g_order.push_back("high"); }
void reset_middle() { g_order.push_back("middle"); }

using StateResetTest = TraceryTest;

// Upper ranks let go first: a unit's state may hold objects of the units below it.
TEST_F(StateResetTest, ResetsRunHighestRankFirstAndANameRegistersOnce) {
  const int before = registered_state_reset_count();
  EXPECT_EQ(register_state_reset("test low", reset_low, kResetRankPlatform), 1);
  EXPECT_EQ(register_state_reset("test high", reset_high, kResetRankProgram), 1);
  EXPECT_EQ(register_state_reset("test middle", reset_middle, kResetRankDataModel), 1);
  EXPECT_EQ(register_state_reset("test high", reset_low, kResetRankPlatform), 0);
  EXPECT_EQ(register_state_reset(nullptr, reset_low, 0), 0);
  EXPECT_EQ(register_state_reset("test none", nullptr, 0), 0);
  EXPECT_EQ(registered_state_reset_count(), before + 3);
  g_order.clear();
  reset_all_module_state();
  EXPECT_EQ(g_order, (std::vector<std::string>{"high", "middle", "low"}));
}

// Units of each layer that this program links have registered their resets from their own
// source files.
TEST_F(StateResetTest, LinkedUnitsHaveRegisteredTheirResets) {
  for (const char* name : {"reset_path_services_state", "reset_page_file_service_state",
                           "reset_runtime_object_state", "reset_base_services_state"})
    EXPECT_EQ(state_reset_registered(name), 1) << name;
  EXPECT_EQ(state_reset_registered("reset_no_such_state"), 0);
  EXPECT_EQ(state_reset_registered(nullptr), 0);
}

}  // namespace
}  // namespace tracery
