// The start-up settings of the profile: a test profile gives its settings and entry list, a
// missing one is written with the defaults, a damaged one gives the defaults and is left alone,
// a current entry name that no entry has adds one.
#include "foundation/profile_settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "platform/locale_settings.h"
#include "platform/profile_file.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Checks how the start-up settings are read from and written to a profile in the test's temporary
// directory. read() runs the reader, which writes a default profile first when none exists, and
// returns settings that the test must release with free_profile_settings. The tests compare these
// settings and the file's bytes to tell what came from the file, what was filled in and whether
// the file changed. The locale decides which defaults apply, so it is set before the reads.
class ProfileSettingsTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    set_international_locale("C");  // month first: imperial defaults
    set_profile_directory(tempDir().c_str());
  }
  std::string path() { return tempPath(kProfileFileName); }
  // A missing file gives an empty string. Binary mode keeps the bytes as they are, so a comparison
  // shows any rewriting.
  std::string contents() {
    std::FILE* file = std::fopen(path().c_str(), "rb");
    std::string text;
    if (!file) return text;
    // c is an int because EOF lies outside the byte values; in a char, a 0xff byte could end the
    // loop early.
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
  }
  ProfileSettings read() {
    ProfileSettings s{};
    EXPECT_EQ(read_profile_section(&s), 1);
    return s;
  }
  // Copies keys and values, so the result stays valid after the settings are freed.
  static std::vector<std::string> entries(const ProfileSettings& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.entry_count; ++i) out.push_back(std::string(s.entries[i].key) + "=" + s.entries[i].value);
    return out;
  }
};

TEST_F(ProfileSettingsTest, TestProfileGivesTheSettingsAndTheEntryList) {
  // Blanks after the first equals sign are dropped, while later equals signs belong to the value,
  // so the second entry keeps "second = entry".
  writeTempFile(kProfileFileName,
                "[tracery]\nmeasurement=0\nsettings=Plotting\nmessage_file=mine.txt\nmessage_directory=/opt/m\n"
                "[settings]\nDrafting=   first entry\nplotting=second = entry\n");
  ProfileSettings s = read();
  EXPECT_EQ(s.file_state, kProfileReadable);
  EXPECT_EQ(s.measurement, 0);
  EXPECT_STREQ(s.current_name, "Plotting");
  EXPECT_EQ(entries(s), (std::vector<std::string>{"Drafting=first entry", "plotting=second = entry"}));
  EXPECT_EQ(s.current_entry, 1);  // the name matches without regard to case
  ASSERT_NE(s.message_file, nullptr);
  EXPECT_STREQ(s.message_file, "mine.txt");
  ASSERT_NE(s.message_directory, nullptr);
  EXPECT_STREQ(s.message_directory, "/opt/m");
  EXPECT_STREQ(s.profile_file, path().c_str());
  free_profile_settings(&s);
  EXPECT_EQ(s.entries, nullptr);
  EXPECT_EQ(s.message_file, nullptr);
  EXPECT_EQ(profile_is_usable(path().c_str()), 1);
}

TEST_F(ProfileSettingsTest, MissingProfileIsWrittenWithTheDefaultsBeforeItIsRead) {
  ProfileSettings s = read();
  EXPECT_EQ(s.file_state, kProfileReadable);
  EXPECT_EQ(s.measurement, 1);
  EXPECT_STREQ(s.current_name, kProfileImperialEntry);
  // The metric entry comes first and the imperial one second, so index 1 is the imperial choice
  // here and index 0 the metric one below.
  EXPECT_EQ(entries(s), (std::vector<std::string>{std::string(kProfileMetricEntry) + "=" + lookup_message(647, 5),
                                                 std::string(kProfileImperialEntry) + "=" + lookup_message(647, 6)}));
  EXPECT_EQ(s.current_entry, 1);
  EXPECT_EQ(s.message_file, nullptr);  // empty texts give none, not empty ones
  EXPECT_EQ(s.message_directory, nullptr);
  free_profile_settings(&s);
  EXPECT_EQ(profile_is_usable(path().c_str()), 1);
  EXPECT_EQ(check_profile_file(path().c_str()).state, kProfileReadable);

  // The day-first date order chooses the metric defaults.
  std::remove(path().c_str());
  // With the profile removed, the next read writes defaults again. The new date order is loaded by
  // read_locale_settings, which therefore has to run before read().
  writeTempFile("intl.ini", "[international]\nDATE_ORDER=1\n");
  set_international_profile(tempPath("intl.ini").c_str());
  read_locale_settings();
  ProfileSettings m = read();
  EXPECT_EQ(m.measurement, 0);
  EXPECT_STREQ(m.current_name, kProfileMetricEntry);
  EXPECT_EQ(m.current_entry, 0);
  free_profile_settings(&m);
}

TEST_F(ProfileSettingsTest, DefaultProfileIsNeverWrittenOverAFile) {
  writeTempFile(kProfileFileName, "[tracery]\nprototype=/keep.trd\n");
  // The file holds a single unrelated key, yet its existence is enough to make the default writer
  // give up with 0.
  EXPECT_EQ(write_default_profile(nullptr), 0);
  EXPECT_EQ(contents(), "[tracery]\nprototype=/keep.trd\n");
  EXPECT_EQ(profile_is_usable(path().c_str()), 0);  // no measurement, no entry name
  // Read, it gives the defaults and stays as it is.
  ProfileSettings s = read();
  EXPECT_EQ(s.measurement, 1);
  EXPECT_EQ(s.entry_count, 2);
  EXPECT_EQ(contents(), "[tracery]\nprototype=/keep.trd\n");
  // Written on request, the settings join what the file holds.
  EXPECT_EQ(write_profile_settings(&s, 1), 1);
  free_profile_settings(&s);
  EXPECT_EQ(profile_is_usable(path().c_str()), 1);
  ProfileSettings again = read();
  // Two entries, not four: the second read finds the written ones and adds no defaults to them.
  EXPECT_EQ(entries(again).size(), 2u);
  EXPECT_EQ(again.current_entry, 1);
  free_profile_settings(&again);
  char prototype[32];
  profile_get_text(path().c_str(), kProfileMainSection, kProfilePrototypeKey, "", prototype, sizeof prototype);
  EXPECT_STREQ(prototype, "/keep.trd");
}

TEST_F(ProfileSettingsTest, DamagedProfileGivesTheDefaultsAndIsLeftAlone) {
  const std::string damaged = "[tracery]\nmeasurement=0\n\x02\x03\nsettings=x\n[settings]\nx=y\n";
  writeTempFile(kProfileFileName, damaged);
  ProfileSettings s = read();
  EXPECT_EQ(s.file_state, kProfileDamaged);
  // Lines count from 1: the section header, measurement=0, then the control bytes.
  EXPECT_EQ(s.damaged_line, 3);
  EXPECT_EQ(s.measurement, 1);  // the default, not the file's 0
  EXPECT_STREQ(s.current_name, kProfileImperialEntry);
  // One bad line discards the whole file: neither measurement=0 before it nor x=y after it is
  // used.
  EXPECT_EQ(s.entry_count, 2);
  EXPECT_EQ(s.current_entry, 1);
  EXPECT_EQ(s.message_file, nullptr);
  free_profile_settings(&s);
  EXPECT_EQ(contents(), damaged);
}

TEST_F(ProfileSettingsTest, CurrentNameThatNoEntryHasAddsOneAtTheEnd) {
  struct Case {
    const char* name;
    // Second number passed to lookup_message for the added entry's text: 8 for kProfileOwnEntry, 7
    // for the other name.
    int text_id;
  };
  for (const Case& c : {Case{"Survey", 7}, Case{kProfileOwnEntry, 8}}) {
    SCOPED_TRACE(c.name);
    writeTempFile(kProfileFileName, std::string("[tracery]\nmeasurement=1\nsettings=") + c.name +
                                        "\n[settings]\na=1\nb=2\n");
    ProfileSettings s = read();
    EXPECT_EQ(entries(s), (std::vector<std::string>{"a=1", "b=2", std::string(c.name) + "=" + lookup_message(647, c.text_id)}));
    EXPECT_EQ(s.current_entry, 2);
    free_profile_settings(&s);
  }
  // An overlong name is cut to its field.
  writeTempFile(kProfileFileName, "[tracery]\nmeasurement=1\nsettings=" + std::string(100, 'n') + "\n");
  ProfileSettings s = read();
  // The last place of the field is kept for the terminating zero.
  EXPECT_EQ(std::string(s.current_name), std::string(kProfileNameSize - 1, 'n'));
  free_profile_settings(&s);
}

TEST_F(ProfileSettingsTest, SavedValueIsWrittenAndReadBack) {
  char buffer[32] = "junk";
  // Failure still fills the buffer: the default replaces "junk", so the text is usable whatever
  // the result.
  EXPECT_EQ(read_profile_value(buffer, sizeof buffer), 0);  // no profile
  EXPECT_STREQ(buffer, kProfileSavedValueDefault);
  EXPECT_EQ(write_profile_value(nullptr), 0);
  EXPECT_EQ(write_profile_value("kept"), 1);
  EXPECT_EQ(read_profile_value(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "kept");
  EXPECT_EQ(write_profile_value(kProfileMissingMarker), 1);
  // The marker is written with success but reads back as no value, so a saved text equal to it
  // cannot be told from none.
  EXPECT_EQ(read_profile_value(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, kProfileSavedValueDefault);
}

}  // namespace
}  // namespace tracery
