/*
 * Exercises the unit conversion code through its public calls, from name lookup and expression
 * parsing up to enumeration, the cache and quantities with dimensions. A test first points the
 * search path at the shipped definitions or at a small file it writes itself, then parses or looks
 * up units, which opens the file on demand. Results are checked in the returned records, in the
 * global stream and cache variables, and in the reports the code raises. That global state
 * outlives a call, so the fixture resets it before and after a test, and tests that change files
 * midway reset it themselves.
 */
#include "foundation/unit_conversion.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// The output sink is a plain function and can carry no state of its own, so the text gathers in a
// global that SetUp empties.
std::string g_printed;
// Appends instead of assigning, so the text is whole however many calls deliver it.
void capture_printed(const char* text) { g_printed += text; }

// A small definition file whose numbers are easy to follow: "dbl" is two metres, "tri" three
// seconds, and the two offset units shift by 2 and 3.
const char kSmallFile[] =
    "; test units\n"
    "*square,sq\n"
    "^2\n"
    "*cubic\n"
    "^3\n"
    "**met(er.re),m\n"
    "1 0 0 0 0 1 0\n"
    "**dbl(s),double_metre\n"
    "1 0 0 0 0 2 0   ; two metres\n"
    "*tri(s)\n"
    "0,0,1,0,0,3,0\n"
    "**shift2\n"
    "0 0 0 0 1 1 2\n"
    "*shift3\n"
    "\n"
    "   ; the definition may follow after empty and comment lines\n"
    "0 0 0 0 1 1 3\n"
    "*speed\n"
    "= dbl / tri\n";

class UnitConversionTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_unit_conversion_state();
    g_printed.clear();
  }
  void TearDown() override {
    // A successful lookup leaves the definition file open and its unit cached, so without this
    // reset the next test could start with them.
    reset_unit_conversion_state();
    // Done here and not at the end of the test that sets a sink, so that it also happens when an
    // ASSERT ends that test early.
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  // Nothing is read yet: the file is opened by a later lookup, parse or open_unit_file call. A
  // test that has already used another file must call reset_unit_conversion_state first, since
  // this helper does not.
  void useFile(const std::string& contents) {
    writeTempFile("units.txt", contents);
    set_unit_search_path(tempDir().c_str());
  }
  void useShippedFile() { set_unit_search_path(testing::source_path("data/support").c_str()); }

  // Returns a value, so it has to use EXPECT: ASSERT compiles only in functions returning void.
  // After a failed parse the caller gets the zeroed record and carries on. The final 1 lets the
  // call open the file, so this can be the first use after the search path is set.
  UnitRecord parsed(const char* text, const UnitRecord* expected = nullptr) {
    UnitRecord unit{};
    EXPECT_EQ(parse_unit_expression(text, &unit, expected, 1), 1) << text;
    return unit;
  }
  // Filled with a pattern, so that a refusal that writes anything shows.
  static UnitRecord sentinel() {
    UnitRecord unit;
    // memset also fills padding and the unused tail of the name fields, which the memcmp in
    // untouched compares too. The pattern is not zero, so a refusal that merely cleared the record
    // would be noticed.
    std::memset(&unit, 0x5a, sizeof unit);
    return unit;
  }
  static bool untouched(const UnitRecord& unit) {
    UnitRecord expected = sentinel();
    return std::memcmp(&unit, &expected, sizeof unit) == 0;
  }
  // The order is that of the first five numbers on a definition line: metres count in the first
  // place, seconds in the third, temperature in the fifth. A vector lets the test compare all five
  // at once and print them on failure.
  static std::vector<int> exponents(const UnitRecord& unit) { return {unit.exponents, unit.exponents + 5}; }
};

// ---- Conversions over the shipped definition file ------------------------------------------

struct ConversionCase {
  const char* from;
  const char* to;
  double value;
  double expected;
};

TEST_F(UnitConversionTest, ShippedFileConvertsBetweenCompatibleUnits) {
  useShippedFile();
  const double pi = 3.14159265358979323846;
  // The temperature rows need the offsets as well as the multipliers. 100 celsius is 373.15 in
  // base units, which is 671.67 steps of fahrenheit size, and taking off 459.67 gives 212.
  const ConversionCase cases[] = {
      {"ft", "in", 1, 12},
      {"feet", "mm", 1, 304.8},
      {"mile", "km", 1, 1.609344},
      {"yards", "'", 3, 9},
      {"nmi", "m", 1, 1852},
      {"celsius", "fahrenheit", 100, 212},
      {"degF", "degC", 32, 0},
      {"kelvin", "degF", 0, -459.67},
      {"degR", "K", 491.67, 273.15},
      {"acre", "m^2", 1, 4046.8564224},
      {"square feet", "square inches", 1, 144},
      {"cubic yards", "ft^3", 1, 27},
      {"gallon", "litres", 1, 3.785411784},
      {"lbf", "N", 1, 4.4482216152605},
      {"psi", "kPa", 1, 6.894757293168361},
      {"hp", "W", 1, 745.69987158227022},
      {"km/h", "m/s", 36, 10},
      {"kWh", "J", 1, 3.6e6},
      {"slug", "kg", 1, 14.593902937206364},
      {"ft", "survey_ft", 1, 0.999998},
      {"henries", "V s / A", 2, 2},
      {"degrees", "rad", 90, pi / 2},
      {"mph", "knots", 1, 0.868976241900648},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    UnitRecord from = parsed(c.from);
    UnitRecord to = parsed(c.to);
    // Stops the test on a mismatch, because convert_units would only report it and still return a
    // number.
    ASSERT_EQ(units_compatible(&from, &to), 1);
    // The tolerance is relative, with a small absolute part for the row that expects 0 (32 degF in
    // degC), where the relative part vanishes.
    EXPECT_NEAR(convert_units(c.value, &from, &to), c.expected, 1e-9 * std::fabs(c.expected) + 1e-12);
  }
}

TEST_F(UnitConversionTest, EveryShippedUnitReadsAndIsFoundByItsFirstName) {
  useShippedFile();
  ASSERT_EQ(open_unit_file(), 1);
  std::vector<UnitRecord> units;
  UnitRecord unit;
  // The restart flag is passed on the first call only; left set, it would begin the enumeration
  // again on every call and the loop would not end. The records are collected before the lookups
  // below, so no lookup touches the file halfway through.
  for (int flags = kUnitEnumRestart; next_unit_definition(&unit, nullptr, flags); flags = 0) units.push_back(unit);
  // The enumeration skips a damaged unit, so a report is the only sign that one was left out.
  EXPECT_EQ(takeReports().size(), 0u) << "the shipped file has a damaged line";
  ASSERT_FALSE(units.empty());
  // This name has to change when a unit is added at the end of the shipped file.
  EXPECT_STREQ(units.back().name, "hertz") << "the enumeration reaches the last unit";
  for (const UnitRecord& u : units) {
    SCOPED_TRACE(u.name);
    char singular[kUnitExpandSize];
    char plural[kUnitExpandSize];
    expand_unit_name(u.name, singular, plural);
    // A name without brackets expands to the same text twice and is then simply looked up twice.
    for (const char* name : {singular, plural}) {
      UnitRecord found{};
      // The 0 forbids opening the file, which is enough here because open_unit_file has already
      // done so.
      ASSERT_EQ(lookup_unit(name, &found, 0), 1) << name;
      // Another unit with the same name earlier in the file would be found instead.
      EXPECT_STREQ(found.name, u.name);
      EXPECT_EQ(found.multiplier, u.multiplier);
    }
  }
}

TEST_F(UnitConversionTest, NamesMatchWithoutCaseInSingularPluralAndOtherNames) {
  useShippedFile();
  struct NameCase {
    const char* typed;
    double multiplier;
  };
  const NameCase cases[] = {
      {"foot", 0.3048}, {"FEET", 0.3048},   {"Ft", 0.3048},     {"'", 0.3048},       {"inch", 0.0254},
      {"Inches", 0.0254}, {"\"", 0.0254},  {"henry", 1},       {"HENRIES", 1},      {"M", 1},
      {"metres", 1},     {"meters", 1},    {"lbs", 0.45359237}, {"micron", 1e-6},    {"um", 1e-6},
  };
  for (const NameCase& c : cases) {
    UnitRecord unit{};
    ASSERT_EQ(lookup_unit(c.typed, &unit, 1), 1) << c.typed;
    EXPECT_NEAR(unit.multiplier, c.multiplier, 1e-12 * c.multiplier) << c.typed;
  }
  UnitRecord unit = sentinel();
  // Near misses: "inche" is a beginning of "inches" but neither its singular nor its plural, and
  // "feets" adds a plural ending to a form that is already plural. The empty string must not match
  // a name either.
  for (const char* typed : {"inche", "feets", "henrys", "metr", ""}) {
    EXPECT_EQ(lookup_unit(typed, &unit, 1), 0) << typed;
    EXPECT_TRUE(untouched(unit)) << typed;
  }
}

// ---- Expressions ---------------------------------------------------------------------------

TEST_F(UnitConversionTest, SingleNameGivesTheFileRecordAndATrailingBlankAComposite) {
  useShippedFile();
  UnitRecord exact = parsed("degC");
  EXPECT_STREQ(exact.name, "celsius");
  EXPECT_STREQ(exact.other_names, "centigrade,degC");
  EXPECT_DOUBLE_EQ(exact.offset, 273.15);

  // The blank makes the text an expression instead of a bare name. The numbers stay the same, but
  // the record is named by the typed text and loses the list of other names.
  UnitRecord composite = parsed("degC ");
  EXPECT_STREQ(composite.name, "degC ");
  EXPECT_STREQ(composite.other_names, "");
  EXPECT_DOUBLE_EQ(composite.offset, 273.15);
  EXPECT_EQ(composite.multiplier, exact.multiplier);
  EXPECT_EQ(exponents(composite), exponents(exact));
}

struct ExpressionCase {
  const char* text;
  double multiplier;
  std::vector<int> exponents;
  double offset;
};

TEST_F(UnitConversionTest, ExpressionsCombineMultipliersExponentsAndOffsets) {
  useFile(kSmallFile);
  // With dbl worth 2 and tri worth 3, a wrong factor can be traced to its unit. "m / 4 tri" gives
  // 1 / (4 * 3) = 1/12. "square dbl^2" has power 2 + 2 = 4, hence 2^4 = 16. "speed tri" is (2/3) *
  // 3 = 2, and the time exponents -1 and 1 cancel.
  const ExpressionCase cases[] = {
      {"dbl^0", 2, {0, 0, 0, 0, 0}, 0},   // a power of 0 zeroes the exponents only
      {"dbl^1", 2, {1, 0, 0, 0, 0}, 0},
      {"dbl ^2", 4, {2, 0, 0, 0, 0}, 0},
      {"dbl^-1", 0.5, {-1, 0, 0, 0, 0}, 0},
      {"square dbl", 4, {2, 0, 0, 0, 0}, 0},
      {"cubic dbls", 8, {3, 0, 0, 0, 0}, 0},
      {"square dbl^2", 16, {4, 0, 0, 0, 0}, 0},  // the power word and the '^' power add up
      {"dbl*tri", 6, {1, 0, 1, 0, 0}, 0},
      {"dbl / tri", 2.0 / 3, {1, 0, -1, 0, 0}, 0},
      {"1 / tri^2", 1.0 / 9, {0, 0, -2, 0, 0}, 0},
      {"dbl / square tri", 2.0 / 9, {1, 0, -2, 0, 0}, 0},
      {"2.5e1 m", 25, {1, 0, 0, 0, 0}, 0},
      {"m / 4 tri", 1.0 / 12, {1, 0, -1, 0, 0}, 0},  // every term after the '/' divides
      {"speed tri", 2, {1, 0, 0, 0, 0}, 0},            // a unit defined by an expression
      {"shift2 shift3", 1, {0, 0, 0, 0, 2}, 5},        // offsets add
      {"m/", 1, {1, 0, 0, 0, 0}, 0},                   // an empty term at the end ends it
  };
  for (const ExpressionCase& c : cases) {
    SCOPED_TRACE(c.text);
    UnitRecord unit = parsed(c.text);
    // Quotients such as 2/3 have no exact binary form, so the multiplier gets a tolerance while
    // the integer exponents must match exactly.
    EXPECT_NEAR(unit.multiplier, c.multiplier, 1e-12);
    EXPECT_EQ(exponents(unit), c.exponents);
    EXPECT_DOUBLE_EQ(unit.offset, c.offset);
  }
}

TEST_F(UnitConversionTest, CompositeIsNamedByItsTextWhenItFitsAndLongTextsAreCut) {
  useFile(kSmallFile);
  EXPECT_STREQ(parsed("dbl / tri").name, "dbl / tri");
  // The name field holds 31 stored characters.
  const std::string fits = "m m m m m m m m m m m m m m m m";  // 31 characters
  EXPECT_EQ(std::string(parsed(fits.c_str()).name), fits);
  // At 33 characters the text no longer fits, and the record gets the fixed composite name, not a
  // shortened text.
  EXPECT_STREQ(parsed((fits + " m").c_str()).name, kCompositeUnitName);
  // 66 terms of "m " are 132 characters; the refused character after them is not taken.
  std::string text;
  for (int i = 0; i < 66; ++i) text += "m ";
  UnitRecord unit = parsed((text + "$").c_str());
  // All 66 terms count, so the text was read up to its 132nd character and the '$' in 133rd place
  // was never looked at.
  EXPECT_EQ(unit.exponents[0], 66);
  // Here 131 characters come before the '$', which makes it the 132nd and last one read, so the
  // expression is refused. The two calls together pin the limit from both sides.
  EXPECT_EQ(parse_unit_expression((text.substr(0, 131) + "$").c_str(), &unit, nullptr, 1), 0);
}

TEST_F(UnitConversionTest, RefusedExpressionsLeaveTheOutputUntouched) {
  useFile(kSmallFile);
  // "/m" is refused although "m/" is accepted in the expression test: an empty term is tolerated
  // at the end, not at the start.
  const char* const refused[] = {
      "",            // names no unit
      "   ",
      "m / tri / tri",  // divides twice
      "m^",           // no power after '^'
      "m^x",
      "m^2.5",
      "m^ 2",         // the power is written directly after the '^'
      "m $ tri",      // a character that is no separator
      "m (tri)",
      "*m",
      "m ** tri",
      "square",       // a power word alone
      "m square",     // a power word at the end
      "square ",
      "nosuchunit",
      "3x m",         // not a number
      "m / 0",
      "m^200",        // beyond any exponent
      "/m",
  };
  for (const char* text : refused) {
    // A fresh pattern for each text, so that one refusal that writes does not make the later ones
    // fail too.
    UnitRecord unit = sentinel();
    EXPECT_EQ(parse_unit_expression(text, &unit, nullptr, 1), 0) << '"' << text << '"';
    EXPECT_TRUE(untouched(unit)) << text;
  }
}

TEST_F(UnitConversionTest, ExpectedUnitRefusesOtherDimensions) {
  useShippedFile();
  UnitRecord metre = parsed("m");
  UnitRecord force = parsed("kg m / s^2");
  // Only the dimensions have to agree: feet pass against metres although their multipliers differ.
  EXPECT_DOUBLE_EQ(parsed("ft", &metre).multiplier, 0.3048);
  EXPECT_DOUBLE_EQ(parsed("N", &force).multiplier, 1);
  // "m^2" and "square ft" are built from lengths but have exponent 2, so a shared base unit is not
  // enough.
  for (const char* text : {"s", "m^2", "square ft", "N m"}) {
    UnitRecord unit = sentinel();
    EXPECT_EQ(parse_unit_expression(text, &unit, &metre, 1), 0) << text;
    EXPECT_TRUE(untouched(unit)) << text;
  }
}

// ---- Lookup, file and cache ----------------------------------------------------------------

TEST_F(UnitConversionTest, LookupOpensTheFileOnlyWhenAllowedAndClosesWhatItOpenedInVain) {
  useFile(kSmallFile);
  UnitRecord unit = sentinel();
  // With 0 as the last argument the file may not be opened, and the cache is still empty, so even
  // a defined name is not found.
  EXPECT_EQ(lookup_unit("dbl", &unit, 0), 0);
  EXPECT_TRUE(untouched(unit));
  EXPECT_EQ(g_unit_stream, nullptr);

  EXPECT_EQ(lookup_unit("nosuch", &unit, 1), 0);
  EXPECT_EQ(g_unit_stream, nullptr) << "a lookup that opened the file and found nothing closes it";

  ASSERT_EQ(lookup_unit("dbl", &unit, 1), 1);
  EXPECT_NE(g_unit_stream, nullptr) << "the file stays open after a successful lookup";
  EXPECT_EQ(lookup_unit("nosuch", &unit, 1), 0);
  EXPECT_NE(g_unit_stream, nullptr) << "a lookup that did not open the file leaves it open";
}

TEST_F(UnitConversionTest, MissingFileFindsNothing) {
  // useFile is not called, so the directory holds no units.txt.
  set_unit_search_path(tempDir().c_str());
  EXPECT_EQ(open_unit_file(), 0);
  UnitRecord unit = sentinel();
  EXPECT_EQ(parse_unit_expression("m", &unit, nullptr, 1), 0);
  EXPECT_TRUE(untouched(unit));
}

TEST_F(UnitConversionTest, OverlongLookupNameIsRefused) {
  useFile(kSmallFile);
  // As many characters as the size constant, which leaves no room for the terminating NUL in a
  // buffer of that size. Unlike an unknown name, this counts as a caller's error and raises an
  // assertion report.
  std::string name(kUnitNameSize, 'm');
  UnitRecord unit = sentinel();
  EXPECT_EQ(lookup_unit(name.c_str(), &unit, 1), 0);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_TRUE(untouched(unit));
}

TEST_F(UnitConversionTest, CacheServesLookupsAndTheEleventhUnitReplacesTheFirst) {
  std::string file;
  // Eleven units for ten slots. Unit i has multiplier i + 1, so the multiplier alone tells which
  // unit a lookup returned.
  for (int i = 0; i <= 10; ++i)
    file += "*unit" + std::to_string(i) + "(s),alias" + std::to_string(i) + "\n1 0 0 0 0 " + std::to_string(i + 1) + " 0\n";
  useFile(file);
  UnitRecord unit;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(lookup_unit(("unit" + std::to_string(i)).c_str(), &unit, 1), 1);
  // Ten new units have taken slots 0 to 9, and the index of the next slot has wrapped round to 0.
  EXPECT_EQ(g_unit_cache_next, 0);
  // The same unit by another of its names takes no new slot.
  ASSERT_EQ(lookup_unit("ALIAS3", &unit, 1), 1);
  ASSERT_EQ(lookup_unit("unit4s", &unit, 1), 1);
  EXPECT_EQ(g_unit_cache_next, 0);

  ASSERT_EQ(lookup_unit("unit10", &unit, 1), 1);
  ASSERT_NE(g_unit_cache[0], nullptr);
  // The eleventh unit has gone into slot 0 in place of unit0. The cached record keeps the name as
  // the file writes it, brackets included, which is what lets the plural "unit10s" match below.
  EXPECT_STREQ(g_unit_cache[0]->name, "unit10(s)");
  EXPECT_EQ(g_unit_cache_next, 1);

  // Without the file only cached units are found, by any of their names.
  close_unit_file();
  // unit0 is still in the file, but it was pushed out of its slot and the 0 forbids opening the
  // file again.
  EXPECT_EQ(lookup_unit("unit0", &unit, 0), 0);
  ASSERT_EQ(lookup_unit("ALIAS1", &unit, 0), 1);
  EXPECT_DOUBLE_EQ(unit.multiplier, 2);
  ASSERT_EQ(lookup_unit("unit10s", &unit, 0), 1);
  EXPECT_DOUBLE_EQ(unit.multiplier, 11);
}

TEST_F(UnitConversionTest, ClearingTheCacheEmptiesTheSlotsWithoutFreeing) {
  useFile(kSmallFile);
  UnitRecord unit;
  ASSERT_EQ(lookup_unit("m", &unit, 1), 1);
  ASSERT_EQ(lookup_unit("square", &unit, 1), 1);  // a power word takes no slot
  ASSERT_EQ(lookup_unit("tri", &unit, 1), 1);
  EXPECT_EQ(g_unit_cache_next, 2);
  UnitRecord* held[kUnitCacheSlots];
  // The pointers have to be saved before clearing, which sets the slots to null without freeing
  // the records. From then on this copy is the only way to reach them.
  std::memcpy(held, g_unit_cache, sizeof held);
  clear_unit_cache();
  for (UnitRecord* slot : g_unit_cache) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(g_unit_cache_next, 0);
  // The records are still the owner's: they stay readable until it frees them.
  ASSERT_NE(held[1], nullptr);
  EXPECT_STREQ(held[1]->name, "tri(s)");
  // The test has become the owner and frees the records itself. Only two slots were filled, so the
  // loop also passes null pointers and relies on mem_free accepting them.
  for (UnitRecord* record : held) mem_free(record);
}

TEST_F(UnitConversionTest, NameExpansionAndMatching) {
  struct ExpandCase {
    const char* name;
    const char* singular;
    const char* plural;
  };
  // Text in brackets belongs to the plural alone unless it holds a dot, which separates a singular
  // ending from a plural one: "henr(y.ies)" gives "henry" and "henries". A bracket that is never
  // closed runs to the end of the name.
  const ExpandCase cases[] = {
      {"inch(es)", "inch", "inches"},     {"(foot.feet)", "foot", "feet"}, {"henr(y.ies)", "henry", "henries"},
      {"plain", "plain", "plain"},        {"a(b)c(d)", "ac", "abcd"},     {"open(ended", "open", "openended"},
      {"(.s)", "", "s"},                  {"", "", ""},
  };
  for (const ExpandCase& c : cases) {
    char singular[kUnitExpandSize];
    char plural[kUnitExpandSize];
    expand_unit_name(c.name, singular, plural);
    EXPECT_STREQ(singular, c.singular) << c.name;
    EXPECT_STREQ(plural, c.plural) << c.name;
  }
  std::string long_name(400, 'x');
  char singular[kUnitExpandSize];
  // The plural buffer may be null when only the singular is wanted. A name longer than the buffer
  // is cut to fit, with the last byte kept for the NUL.
  expand_unit_name(long_name.c_str(), singular, nullptr);
  EXPECT_EQ(std::strlen(singular), kUnitExpandSize - 1);

  // The matcher is given a raw name line: it has to pass over the leading stars, the blanks around
  // a name and the line end.
  const char line[] = "**inch(es), in ,\"\n";
  for (const char* typed : {"INCH", "INCHES", "IN", "\""}) EXPECT_EQ(unit_name_matches(typed, line), 1) << typed;
  // The typed name must already be in upper case here, so "inch" fails where "INCH" matches,
  // although lookup_unit accepts either case.
  for (const char* typed : {"INC", "INCHE", "I", "", "inch"}) EXPECT_EQ(unit_name_matches(typed, line), 0) << typed;
}

// ---- Damaged definition files --------------------------------------------------------------

struct DamageCase {
  const char* what;
  std::string lines;  // the damaged unit "bad", with "good" defined after it
  int line;           // the line the report names
  // A fragment of the report's wording, so rewording a message means changing the case here as
  // well.
  const char* reason;
};

TEST_F(UnitConversionTest, DamagedDefinitionIsReportedWithItsLineAndOtherUnitsStillWork) {
  // The reports are searched for their wording, so the message catalogue is loaded before the
  // first one is raised.
  loadMessages();
  const std::string good = "*good\n1 0 0 0 0 2 0\n";
  // The long first name has 3 + 29 = 32 characters, one more than the 31 that can be stored; its
  // second name "bad" is what lets the lookup reach that line. Where a definition is wrong the
  // report names the definition's line, but where it is missing or the name is too long it names
  // the name line.
  const DamageCase cases[] = {
      {"six numbers", "; c\n*bad\n1 0 0 0 0 2\n", 3, "five exponents"},
      {"eight numbers", "*bad\n1 0 0 0 0 2 0 9\n", 2, "five exponents"},
      {"a word among the numbers", "*bad\n1 0 x 0 0 2 0\n", 2, "five exponents"},
      {"exponent beyond 8 bits", "*bad\n300 0 0 0 0 2 0\n", 2, "five exponents"},
      {"fractional exponent", "*bad\n1.5 0 0 0 0 2 0\n", 2, "five exponents"},
      {"zero multiplier", "*bad\n1 0 0 0 0 0 0\n", 2, "non-zero"},
      {"power without a number", "*bad\n^x\n", 2, "whole number"},
      {"unknown unit in an expression", "*bad\n= nosuch m\n", 2, "expression"},
      {"name line without a definition", "*bad\n*other\n1 0 0 0 0 1 0\n", 1, "without a definition"},
      {"long first name", "*bad" + std::string(29, 'x') + ",bad\n1 0 0 0 0 1 0\n", 1, "too long"},
      {"circular definitions", "*bad\n= worse\n*worse\n= bad\n", 2, "in a circle"},
      {"line too long", "*bad\n1 0 0 0 0 " + std::string(300, '1') + " 0\n", 2, "too long"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before ended with a successful lookup, which leaves its file open and "good" in the
    // cache. Without the reset this case could be answered from there.
    reset_unit_conversion_state();
    useFile(c.lines + good);
    UnitRecord unit = sentinel();
    EXPECT_EQ(lookup_unit("bad", &unit, 1), 0);
    EXPECT_TRUE(untouched(unit));
    std::vector<testing::CapturedReport> reports = takeReports();
    // Must be an ASSERT, because the failure message below reads reports.front().
    ASSERT_FALSE(reports.empty());
    const std::string expected_place = "units.txt(" + std::to_string(c.line) + "): ";
    bool named = false;
    // One damaged unit may raise more than one report, as a circle of definitions can, so it is
    // enough that one of them has both the place and the reason.
    for (const testing::CapturedReport& r : reports)
      named = named || (r.text.find(expected_place) != std::string::npos && r.text.find(c.reason) != std::string::npos);
    EXPECT_TRUE(named) << reports.front().text;
    ASSERT_EQ(lookup_unit("good", &unit, 1), 1) << "a damaged unit costs no other unit";
    EXPECT_DOUBLE_EQ(unit.multiplier, 2);
  }
}

TEST_F(UnitConversionTest, DefinitionTreeTooLargeToReadIsRefusedWithAReport) {
  // Each unit of a level is the product of the twelve units of the next level: more units than
  // the cache holds, so that reading one unit of the top level would read the file 12^6 times.
  std::string file;
  // Levels 0 to 5 are products; the twelve units of level 6, added below, are plain numbers where
  // the definitions end. From u0_0 that makes 12^6, nearly three million, paths to follow.
  for (int level = 0; level < 6; ++level)
    for (int i = 0; i < 12; ++i) {
      file += "*u" + std::to_string(level) + "_" + std::to_string(i) + "\n=";
      for (int j = 0; j < 12; ++j) file += " u" + std::to_string(level + 1) + "_" + std::to_string(j);
      file += "\n";
    }
  for (int i = 0; i < 12; ++i) file += "*u6_" + std::to_string(i) + "\n1 0 0 0 0 1 0\n";
  useFile(file);
  UnitRecord unit = sentinel();
  EXPECT_EQ(lookup_unit("u0_0", &unit, 1), 0);
  EXPECT_TRUE(untouched(unit));
  bool reported = false;
  for (const testing::CapturedReport& r : takeReports()) reported = reported || r.text.find("too deeply") != std::string::npos;
  EXPECT_TRUE(reported);
  ASSERT_EQ(lookup_unit("u5_3", &unit, 1), 1) << "a unit of a small enough tree still reads";
  // u5_3 is the product of twelve level 6 units with exponent 1 each, which adds up to 12.
  EXPECT_EQ(unit.exponents[0], 12);
}

TEST_F(UnitConversionTest, DamagedFileWithoutEndOfLineOrWithCarriageReturnsReads) {
  // The first unit has carriage returns before its line ends, and the last line stops without any
  // line end. Both must still read as seven numbers.
  useFile("*good\r\n1 0 0 0 0 2 0\r\n*last\n0 0 1 0 0 5 0");
  UnitRecord unit;
  ASSERT_EQ(lookup_unit("good", &unit, 1), 1);
  EXPECT_DOUBLE_EQ(unit.multiplier, 2);
  ASSERT_EQ(lookup_unit("last", &unit, 1), 1);
  EXPECT_DOUBLE_EQ(unit.multiplier, 5);
  const char raw[] = "*nul\n1 0 0 0 0 2 0\0 9\n";
  // The length is passed explicitly, because a string built from the pointer alone would stop at
  // the NUL in the middle.
  std::string with_nul(raw, sizeof raw - 1);
  reset_unit_conversion_state();
  useFile(with_nul);
  // Seven valid numbers stand before the NUL and a 9 after it. Reading only up to the NUL would
  // accept the unit, so the refusal shows that the rest of the line was seen.
  EXPECT_EQ(lookup_unit("nul", &unit, 1), 0) << "a NUL byte does not hide the rest of its line";
  EXPECT_EQ(takeReports().size(), 1u);
}

// ---- Enumeration ---------------------------------------------------------------------------

TEST_F(UnitConversionTest, EnumerationFiltersAndSkipsDamagedUnits) {
  useFile(std::string(kSmallFile) + "*broken\n1 2\n*after\n= m / tri\n");
  ASSERT_EQ(open_unit_file(), 1);
  auto names = [](const UnitRecord* filter, int flags) {
    std::vector<std::string> out;
    UnitRecord unit;
    // After the first call the restart flag is dropped but the caller's flags stay, so that the
    // choice of units holds for the whole enumeration.
    for (int f = flags | kUnitEnumRestart; next_unit_definition(&unit, filter, f); f = flags) out.push_back(unit.name);
    return out;
  };
  using Names = std::vector<std::string>;
  // The power words square and cubic are not listed, and the damaged unit is passed over without
  // ending the enumeration.
  EXPECT_EQ(names(nullptr, 0), (Names{"met(er.re)", "dbl(s)", "tri(s)", "shift2", "shift3", "speed", "after"}));
  EXPECT_EQ(takeReports().size(), 1u) << "the broken unit is reported";
  // These are the units whose name line starts with two stars in the file.
  EXPECT_EQ(names(nullptr, kUnitEnumPrimaryOnly), (Names{"met(er.re)", "dbl(s)", "shift2"}));
  // Serves as a filter by dimension: its multiplier is 1/3 while that of speed is 2/3, yet speed
  // is listed. Parsing it reads units between two enumerations, which is harmless because names
  // starts again from the top.
  UnitRecord speed = parsed("m/tri");
  EXPECT_EQ(names(&speed, 0), (Names{"speed", "after"}));
  EXPECT_EQ(takeReports().size(), 0u) << "a damaged line is reported once while the file is open";

  UnitRecord unit = sentinel();
  // The last enumeration ran to the end of the file, and without the restart flag this call goes
  // on from there.
  EXPECT_EQ(next_unit_definition(&unit, nullptr, 0), 0) << "at the end it stays at the end";
  EXPECT_TRUE(untouched(unit));
}

// ---- Conversion and quantities -------------------------------------------------------------

TEST_F(UnitConversionTest, QuantitiesCarryDimensions) {
  useShippedFile();
  UnitRecord metre = parsed("m"), second = parsed("s"), speed = parsed("km/h"), celsius = parsed("degC"),
             fahrenheit = parsed("degF"), kilometre = parsed("km"), hour = parsed("h");
  Quantity distance, time, rate;
  quantity_from_unit(&distance, 36, &kilometre);
  quantity_from_unit(&time, 1, &hour);
  quantity_divide(&rate, &distance, &time);
  EXPECT_EQ(std::vector<int>(rate.exponents, rate.exponents + 5), (std::vector<int>{1, 0, -1, 0, 0}));
  // Quantities hold base units: 36 km is 36000 and 1 h is 3600, so the rate is 10, and reading it
  // in km/h gives 36 again.
  EXPECT_NEAR(quantity_to_unit(&rate, &speed), 36, 1e-12);

  Quantity area;
  quantity_multiply(&area, &distance, &distance);
  EXPECT_EQ(area.exponents[0], 2);
  EXPECT_DOUBLE_EQ(area.value, 36000.0 * 36000.0);

  Quantity warm, sum, difference;
  quantity_from_unit(&warm, 100, &celsius);
  EXPECT_DOUBLE_EQ(warm.value, 373.15);
  EXPECT_NEAR(quantity_to_unit(&warm, &fahrenheit), 212, 1e-9);
  // The offset was applied when warm was made. The sum is plain arithmetic on base values, 373.15
  // + 373.15 = 746.3, and subtracting warm leads back to 373.15.
  quantity_add(&sum, &warm, &warm);
  quantity_subtract(&difference, &sum, &warm);
  EXPECT_DOUBLE_EQ(difference.value, warm.value);
  EXPECT_EQ(std::vector<int>(difference.exponents, difference.exponents + 5), (std::vector<int>{0, 0, 0, 0, 1}));

  // Mismatched dimensions are a caller's error: reported, with the first operand's exponents.
  Quantity length;
  quantity_from_unit(&length, 2, &metre);
  quantity_add(&sum, &length, &time);
  // Checked straight after the call, so that this report and the one from convert_units below are
  // counted apart.
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(sum.exponents[0], 1);
  EXPECT_EQ(sum.exponents[2], 0);
  // The conversion does not stop at the mismatch: it reports it and still returns a value.
  EXPECT_DOUBLE_EQ(convert_units(5, &metre, &second), 5);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(UnitConversionTest, NoticeIsPrintedFromTheCatalogue) {
  loadMessages();
  set_output_sink(capture_printed);
  EXPECT_EQ(print_unit_notice(), 0);
  EXPECT_EQ(g_printed, std::string(lookup_message(76, 10)) + "\n");
  // If the catalogue had no such message, both sides of the comparison above could hold the same
  // placeholder and agree, so the placeholder's opening is ruled out separately.
  EXPECT_EQ(g_printed.find("[message"), std::string::npos);
}

}  // namespace
}  // namespace tracery
