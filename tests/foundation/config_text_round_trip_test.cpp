// Configuration text written by the tree's writer reads back into the same keys and values.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/config_tree.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class ConfigTextRoundTripTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    ensure_config_tree();
  }

  ConfigKey* load(const std::string& name, const std::string& text) {
    const std::string path = writeTempFile(name, text);
    ConfigKey* root = nullptr;
    EXPECT_EQ(open_file_root(path.c_str(), &root), 0);
    EXPECT_EQ(load_file_into_key(path.c_str(), root, 0), 0);
    return root;
  }

  // The text of the named value of a key one level below the root, or "<missing>".
  static std::string text_of(ConfigKey* root, const char* key_name, const char* name) {
    ConfigKey* key = nullptr;
    if (open_subkey(root, key_name, &key, 0) != 0) return "<missing>";
    ConfigValue* value = nullptr;
    std::string text = "<missing>";
    if (open_value(key, name, &value, 0) == 0) {
      text = value_text_form(value);
      release_value(value);
    }
    release_key(key);
    return text;
  }

  static std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ConfigTextRoundTripTest, OneCharacterFreeLinesAndTheValuesAfterThemReadBackInTheirKey) {
  // Free lines of one character, "]" among them (a header cut over two lines leaves one), with a
  // value after each.
  const struct {
    const char* line;
  } cases[] = {{"]"}, {"x"}, {";"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string("[Output\n") + c.line + "\nFlags=3\n";
    ConfigKey* root = load("first.cfg", text);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(text_of(root, "Output", "Flags"), "3");
    ASSERT_EQ(text_of(root, "Output", "[1"), c.line);
    ASSERT_EQ(save_file_root(root), 0);
    const std::string written = file_text(tempPath("first.cfg"));
    ConfigKey* again = load("second.cfg", written);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(text_of(again, "Output", "Flags"), "3") << written;
    EXPECT_EQ(text_of(again, "Output", "[1"), c.line) << written;
    free_root(root);
    free_root(again);
  }
}

}  // namespace
}  // namespace tracery
