// Records of an attribute extraction in the delimited and the fixed-width form: the framing of
// text and number fields, values cut to their field with the overflow noted, numbers read from
// values that are not one number, and attributes the template does not name.
#include "tables/extract_record.h"

#include <gtest/gtest.h>

#include <string>

namespace tracery {
namespace {

ExtractTemplate layout(const std::string& text, int form) {
  ExtractTemplate t;
  ExtractTemplateError e;
  EXPECT_GT(read_extract_template(text, form, &t, &e), 0) << e.text;
  return t;
}

const char* const kTemplate = "REF_BLOCK C 6 0\nNAME C 10 0\nSIZE N 8 2\n";

TEST(ExtractRecord, DelimitedAndFixedRecordsFrameTheirFields) {
  const ExtractTemplate delimited = layout(kTemplate, kExtractDelimited);
  ExtractRecord d(delimited, kExtractDelimited);
  d.putPredefined(0, "BOX", 0.0);
  EXPECT_EQ(d.putAttribute("NAME", "first"), 1);
  EXPECT_EQ(d.putAttribute("SIZE", "3.5"), 1);
  EXPECT_TRUE(d.attributeSeen());
  EXPECT_FALSE(d.overflow());
  EXPECT_EQ(d.text(), "'BOX','first', 3.50");
  const ExtractTemplate fixed = layout(kTemplate, kExtractFixedWidth);
  ExtractRecord f(fixed, kExtractFixedWidth);
  f.putPredefined(0, "BOX", 0.0);
  f.putAttribute("NAME", "first");
  f.putAttribute("SIZE", "-3.5");
  EXPECT_EQ(f.text(), "BOX   first        -3.50");
  // A negative number and one that fills its field take no blank before them.
  d.begin();
  d.putAttribute("SIZE", "-3.5");
  EXPECT_EQ(d.text(), "'','',-3.50");
  d.putAttribute("SIZE", "12345.25");
  EXPECT_EQ(d.text(), "'','',12345.25");
}

TEST(ExtractRecord, LongValuesAreCutAndOddNumbersAreReadAsFarAsTheyGo) {
  const ExtractTemplate t = layout(kTemplate, kExtractDelimited);
  ExtractRecord r(t, kExtractDelimited);
  EXPECT_EQ(r.putAttribute("NAME", "a value longer than ten"), 1);
  EXPECT_TRUE(r.overflow());
  struct Case {
    const char* value;
    int result;
    const char* shown;
  };
  const Case cases[] = {{"12abc", 2, " 12.00"}, {"abc", 2, " 0.00"}, {"", 2, " 0.00"}, {" 7 ", 1, " 7.00"},
                        {"1e3", 1, " 1000.00"}, {"1e999", 2, " 0.00"}};
  for (const Case& c : cases) {
    EXPECT_EQ(r.putAttribute("SIZE", c.value), c.result) << c.value;
    EXPECT_EQ(r.text(), std::string("'','a value lo',") + c.shown) << c.value;
  }
  // A tag the template does not name changes nothing and is no attribute seen.
  r.begin();
  EXPECT_EQ(r.putAttribute("OTHER", "x"), 0);
  EXPECT_FALSE(r.attributeSeen());
  EXPECT_FALSE(r.overflow());
}

}  // namespace
}  // namespace tracery
