#include "foundation/config_store.h"

#include <cstdint>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class ConfigStoreTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_config_store_state();
    TraceryTest::TearDown();
  }
};

struct Setting {
  const char* name;
  int16_t (*get)();
  void (*set)(int16_t);
  int16_t initial;
};

const Setting kSettings[] = {
    {"check_options", check_options, set_check_options, 8},
    {"incremental_save_percent", incremental_save_percent, set_incremental_save_percent, 50},
    {"copy_on_save", copy_on_save, set_copy_on_save, 1},
    {"preview_image_mode", preview_image_mode, set_preview_image_mode, 0},
};

TEST_F(ConfigStoreTest, SettingsKeepTheirValuesApartAndResetToTheirDefaults) {
  reset_config_store_state();
  for (const Setting& s : kSettings) EXPECT_EQ(s.get(), s.initial) << s.name;

  int16_t value = 100;
  for (const Setting& s : kSettings) s.set(value++);
  value = 100;
  for (const Setting& s : kSettings) EXPECT_EQ(s.get(), value++) << s.name;

  set_check_options(-1);  // the full 16-bit word is kept
  EXPECT_EQ(check_options(), -1);

  reset_config_store_state();
  for (const Setting& s : kSettings) EXPECT_EQ(s.get(), s.initial) << s.name;
}

}  // namespace
}  // namespace tracery
