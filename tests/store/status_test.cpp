/*
 * Checks how a status code becomes text: from the message catalogue if it has one for the code,
 * otherwise as a number put into a fallback format. The fixture loads the catalogue before each
 * test and drops it afterwards, because the message state outlives a single call and some tests
 * clear or replace it. Numbered texts share one buffer, so a caller who needs one for longer has
 * to copy it.
 */
#include "store/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class StatusTextTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
  }
  void TearDown() override {
    reset_message_state();
    TraceryTest::TearDown();
  }
};

TEST_F(StatusTextTest, KnownCodesGiveTheirCatalogueTexts) {
  struct Case {
    Status code;
    const char* text;
  };
  const Case cases[] = {
      {StatusOk, "no error"},
      {StatusNullId, "null object id"},
      {StatusAlreadyOpenForWrite, "object is already open for write"},
      {StatusHandedOver, "identity handed over"},
      {StatusTransactionPending, "transaction pending"},
      {StatusClassNotBuilt, "this kind of object is not available yet"},
  };
  for (const Case& c : cases) EXPECT_STREQ(status_text(c.code), c.text) << c.code;
}

TEST_F(StatusTextTest, EveryCatalogueTextIsReachedThroughItsCode) {
  int texts = 0;
  for (Status code = 0; code < kStatusFallbackMessage; ++code) {
    // Codes without a text are skipped here, as they would give the numbered fallback.
    if (!message_char(kStatusMessageGroup, code)) continue;
    ++texts;
    EXPECT_STREQ(status_text(code), lookup_message(kStatusMessageGroup, code)) << code;
  }
  // Without this check an empty catalogue would pass, since the loop would compare nothing.
  EXPECT_GT(texts, 0);
}

TEST_F(StatusTextTest, UnknownCodesShareOneBufferThatTheNextOneOverwrites) {
  const char* first = status_text(9999);
  EXPECT_STREQ(first, "status 9999");
  // Copies the characters, as the next unknown code rewrites the buffer that first points to.
  std::string kept = first;
  const char* second = status_text(-5);
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, "status -5");
  EXPECT_EQ(kept, "status 9999");
  EXPECT_STREQ(status_text(25), "status 25");  // a report code without a text of its own
}

TEST_F(StatusTextTest, WithoutCatalogueEveryCodeIsItsNumber) {
  reset_message_state();
  EXPECT_STREQ(status_text(StatusAlreadyOpenForWrite), "status 83");
  EXPECT_STREQ(status_text(9999), "status 9999");
}

TEST_F(StatusTextTest, FallbackFormatOfTheCatalogueIsUsedOnlyWhenItTakesOneNumber) {
  struct Case {
    const char* format;
    const char* expected;
  };
  const Case cases[] = {
      {"error %d", "error 9999"},
      {"100%% sure: %d", "100% sure: 9999"},
      {"%s broken", "status 9999"},  // would read a text that is not there
      {"%d and %d", "status 9999"},
      {"no number", "status 9999"},
      {"%ld wide", "status 9999"},
  };
  for (const Case& c : cases) {
    // Entry 1000 holds the fallback format under test. Entry 83 is an ordinary text, which must
    // come through even when the format is rejected.
    std::string catalogue = "693:83\tobject is already open for write\n693:1000\t" + std::string(c.format) + "\n";
    ASSERT_EQ(load_message_catalogue(writeTempFile("messages.txt", catalogue).c_str()), 0);
    EXPECT_STREQ(status_text(9999), c.expected) << c.format;
    EXPECT_STREQ(status_text(StatusAlreadyOpenForWrite), "object is already open for write");
  }
}

}  // namespace
}  // namespace tracery
