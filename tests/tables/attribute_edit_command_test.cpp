// The global change of EDITATTRIBUTE: only the first occurrence of the string is replaced, an
// empty string to change puts the new one in front, and a string that does not occur changes
// nothing.
#include "tables/attribute_edit_command.h"

#include <gtest/gtest.h>

#include <string>

namespace tracery {
namespace {

TEST(ReplaceInValue, TheFirstOccurrenceIsReplacedAndAnEmptyStringPrefixes) {
  struct Case {
    const char* value;
    const char* old_text;
    const char* new_text;
    int replaced;
    const char* result;
  };
  const Case cases[] = {
      {"one and one", "one", "two", 1, "two and one"},
      {"abc", "", "x-", 1, "x-abc"},
      {"abc", "c", "", 1, "ab"},
      {"abc", "abc", "", 1, ""},
      // Matched as typed: another case does not occur.
      {"abc", "B", "x", 0, "abc"},
      {"abc", "abcd", "x", 0, "abc"},
      {"", "a", "x", 0, ""},
      {"", "", "x", 1, "x"},
  };
  for (const Case& c : cases) {
    std::string value = c.value;
    EXPECT_EQ(replace_in_value(&value, c.old_text, c.new_text), c.replaced) << c.value << " / " << c.old_text;
    EXPECT_EQ(value, c.result) << c.value << " / " << c.old_text;
  }
}

}  // namespace
}  // namespace tracery
