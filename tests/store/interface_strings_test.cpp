/*
 * Checks two parallel families of text helpers, one for interface strings and one for module
 * strings, by running the same inputs through both. The families differ in how a block is given
 * back: free_interface_string takes the holder's address and sets it to null, while module strings
 * go through module_free. The replace tests build on duplicate_interface_string to fill a holder
 * first, then check that the old text is exchanged for a private copy.
 */
#include "store/interface_strings.h"

#include <cstring>
#include <string>

#include "store/module_memory.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class InterfaceStringsTest : public TraceryTest {};

TEST_F(InterfaceStringsTest, AllocGivesAWritableBlockOfTheSize) {
  // One byte is the least a text can need, since even an empty one has its terminating zero.
  for (size_t size : {size_t{1}, size_t{121}, size_t{257}}) {
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    char* text = nullptr;
    EXPECT_EQ(alloc_interface_string(&text, size), StatusOk);
    ASSERT_NE(text, nullptr);
    std::memset(text, 'a', size);  // the whole block is usable (the sanitizer checks)
    free_interface_string(&text);
    EXPECT_EQ(text, nullptr);

    char* module_text = nullptr;
    EXPECT_EQ(alloc_module_string(&module_text, size), StatusOk);
    ASSERT_NE(module_text, nullptr);
    std::memset(module_text, 'b', size);
    module_free(module_text);
  }
}

TEST_F(InterfaceStringsTest, DuplicateCopiesTheTextWithItsTerminatingZero) {
  // The last text is UTF-8 and five bytes long for three characters, so its copy needs six bytes:
  // lengths count bytes, not characters.
  const char* const texts[] = {"", "A", "LAYER_0", "a text with blanks", "\xC3\xA9t\xC3\xA9"};
  for (const char* source : texts) {
    SCOPED_TRACE(::testing::Message() << "\"" << source << "\"");
    char* copy = reinterpret_cast<char*>(0x1);  // whatever the slot held is overwritten
    EXPECT_EQ(duplicate_interface_string(source, &copy), StatusOk);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_STREQ(copy, source);
    // exactly length + 1 bytes: the sanitizer would object to a read beyond them
    EXPECT_EQ(std::memcmp(copy, source, std::strlen(source) + 1), 0);
    free_interface_string(&copy);

    char* module_copy = nullptr;
    EXPECT_EQ(duplicate_module_string(source, &module_copy), StatusOk);
    ASSERT_NE(module_copy, nullptr);
    EXPECT_NE(module_copy, source);
    EXPECT_STREQ(module_copy, source);
    module_free(module_copy);
  }
}

// A null text is not an error. The slot starts as 0x1 so that the test can tell a slot set to null
// from one left alone.
TEST_F(InterfaceStringsTest, DuplicateOfANullTextGivesANullSlot) {
  char* slot = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(duplicate_interface_string(nullptr, &slot), StatusOk);
  EXPECT_EQ(slot, nullptr);
  slot = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(duplicate_module_string(nullptr, &slot), StatusOk);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(InterfaceStringsTest, ReplaceKeepsItsOwnCopy) {
  struct Case {
    const char* held;  // null: the holder starts empty
    const char* text;  // null: release only
  };
  const Case cases[] = {
      {nullptr, "first"}, {"old", "new"}, {"old", ""}, {"", "longer text"},
      {"old", nullptr},   {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.held ? c.held : "(null)") << " -> " << (c.text ? c.text : "(null)"));
    char* holder = nullptr;
    if (c.held) {
      ASSERT_EQ(duplicate_interface_string(c.held, &holder), StatusOk);
    }
    // The text is held in a std::string so that its buffer can be overwritten after the call. A
    // null text is passed on separately, because a std::string cannot be built from a null
    // pointer.
    std::string source = c.text ? c.text : "";
    EXPECT_EQ(replace_interface_string(c.text ? source.c_str() : nullptr, &holder), StatusOk);
    if (!c.text) {
      EXPECT_EQ(holder, nullptr);
      continue;
    }
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(holder, source.c_str());
    EXPECT_STREQ(holder, c.text);
    // For the empty text this overwrites nothing, so there only the pointer comparison above shows
    // that the buffers are separate.
    source.assign(source.size(), 'z');  // the holder does not share the caller's text
    EXPECT_STREQ(holder, c.text);
    free_interface_string(&holder);
  }
}

// Source and held text are the same block here, so the new copy has to be made before the old
// block is released; the other order would read freed memory.
TEST_F(InterfaceStringsTest, ReplaceWithTheHeldTextLeavesAnEqualCopy) {
  char* holder = nullptr;
  ASSERT_EQ(duplicate_interface_string("STANDARD", &holder), StatusOk);
  EXPECT_EQ(replace_interface_string(holder, &holder), StatusOk);
  ASSERT_NE(holder, nullptr);
  EXPECT_STREQ(holder, "STANDARD");
  free_interface_string(&holder);
}

// Covers a holder that is null, the same holder freed again, and a null address in place of a
// holder.
TEST_F(InterfaceStringsTest, FreeOfANullHolderDoesNothing) {
  char* holder = nullptr;
  free_interface_string(&holder);
  EXPECT_EQ(holder, nullptr);
  free_interface_string(&holder);
  EXPECT_EQ(holder, nullptr);
  free_interface_string(nullptr);
}

}  // namespace
}  // namespace tracery
