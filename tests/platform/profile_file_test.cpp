// Profile files: values and sections read with their bounds, damaged files found and left
// alone by the writers, single values written in place, the exclusive create.
#include "platform/profile_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/tracery_test.h"

namespace tracery {
namespace {

// All helpers work on the one file p.ini in the test's temporary directory, the same name the
// tests pass to writeTempFile, so whatever a test writes there is what path(), contents() and
// text() see.
class ProfileFileTest : public testing::TraceryTest {
 protected:
  std::string path() { return tempPath("p.ini"); }
  std::string contents() {
    std::FILE* file = std::fopen(path().c_str(), "rb");
    std::string text;
    if (!file) return text;
    // The character is kept in an int so that a 0xFF byte is not mistaken for EOF. Zero bytes are
    // kept too, which the damaged-file cases need for their comparison.
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
  }
  // The default "(none)" lets a test tell a missing key from a key with an empty value, which
  // comes back as "". The buffer holds 63 characters and the terminator.
  std::string text(const char* section, const char* key) {
    char buffer[64];
    profile_get_text(path().c_str(), section, key, "(none)", buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(ProfileFileTest, ValuesAreFoundBySectionAndKeyWithoutRegardToCase) {
  // The text mixes what a reader must cope with: blanks around key and value, a line ending in a
  // carriage return, an empty value, the same key in two sections, and [Main] coming back as
  // [main] further down.
  writeTempFile("p.ini",
                "; comment\n# another\n\n[Main]\n  Size = 12 \nname=a b\r\nempty=\n[other]\nsize=99\n"
                "[main]\nlater=1\n");
  EXPECT_EQ(check_profile_file(path().c_str()).state, kProfileReadable);
  EXPECT_EQ(profile_get_int(path().c_str(), "main", "SIZE", -1), 12);
  EXPECT_EQ(profile_get_int(path().c_str(), "other", "size", -1), 99);
  EXPECT_EQ(profile_get_int(path().c_str(), "main", "name", -1), -1);  // no number
  EXPECT_EQ(profile_get_int(path().c_str(), "main", "missing", -7), -7);
  EXPECT_EQ(text("main", "name"), "a b");
  EXPECT_EQ(text("MAIN", "later"), "1");  // a section may come back
  EXPECT_EQ(text("main", "empty"), "");
  EXPECT_EQ(text("main", "none"), "(none)");
  EXPECT_EQ(text("nosuch", "name"), "(none)");
  char small[3];
  // Three bytes hold two characters and the terminator, so "a b" is cut to "a " and the result is
  // the stored length 2, not the full length 3.
  EXPECT_EQ(profile_get_text(path().c_str(), "main", "name", "", small, sizeof small), 2u);
  EXPECT_STREQ(small, "a ");
  // Starts as "x" so that the empty string checked below can only come from the call, which
  // returns 1 for a key that exists without a value.
  char found[8] = "x";
  EXPECT_EQ(profile_find_text(path().c_str(), "main", "empty", found, sizeof found), 1);
  EXPECT_STREQ(found, "");
  EXPECT_EQ(profile_find_text(path().c_str(), "main", "none", found, sizeof found), 0);
}

TEST_F(ProfileFileTest, PairsBeforeTheFirstSectionBelongToTheUnnamedOne) {
  writeTempFile("p.ini", "lead=1\n[a]\nk=v\n");
  EXPECT_EQ(text("", "lead"), "1");
  EXPECT_EQ(text("", "k"), "(none)");
  EXPECT_EQ(text("a", "lead"), "(none)");
}

TEST_F(ProfileFileTest, SectionComesAsZeroSeparatedPairsAndOnlyWholePairsFit) {
  writeTempFile("p.ini", "[list]\nalpha = one\nbeta=two\n[next]\ngamma=3\n");
  char buffer[64];
  const size_t used = profile_get_section(path().c_str(), "list", buffer, sizeof buffer);
  // The length is given explicitly because the text contains zeros. The two pairs take 9 + 1 and 8
  // + 1 bytes, which makes the 19 returned; the zero that closes the list is the 20th byte and is
  // not counted.
  EXPECT_EQ(std::string(buffer, used + 1), std::string("alpha=one\0beta=two\0\0", 20));
  EXPECT_EQ(used, 19u);
  // The first pair takes 10 bytes and the closing zero one more, 11 in all. The second pair would
  // raise that to 20, so it is left out whole rather than cut at byte 13.
  char tight[13];  // room for the first pair with its two zeros, not for the second
  EXPECT_EQ(profile_get_section(path().c_str(), "list", tight, sizeof tight), 10u);
  EXPECT_EQ(std::string(tight, 11), std::string("alpha=one\0\0", 11));
  EXPECT_EQ(profile_get_section(path().c_str(), "none", buffer, sizeof buffer), 0u);
  // Even an empty result is closed with two zeros, so a caller walking the pairs stops at once.
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '\0');
}

TEST_F(ProfileFileTest, DamagedFilesAreFoundWithTheirFirstBadLine) {
  struct Case {
    const char* what;
    std::string text;
    int state;
    int line;
  };
  // Line numbers count from 1, and 0 stands for no bad line. The limit applies to the whole line:
  // "k=" plus kProfileLineLimit characters is two too long, while two fewer fit exactly. Texts
  // with a zero byte or control byte carry an explicit length, 9 here, so the zero does not end
  // them early. In the oversized file each line is a single newline, so its line number equals the
  // byte limit.
  const Case cases[] = {
      {"good", "[a]\nk=v\n", kProfileReadable, 0},
      {"control byte", std::string("[a]\nk=v\x01\n", 9), kProfileDamaged, 2},
      {"zero byte", std::string("[a]\n\0k=v\n", 9), kProfileDamaged, 2},
      {"line over the limit", "[a]\nk=" + std::string(kProfileLineLimit, 'x') + "\n", kProfileDamaged, 2},
      {"line at the limit", "[a]\nk=" + std::string(kProfileLineLimit - 2, 'x') + "\n", kProfileReadable, 0},
      {"no equals sign", "[a]\nk v\n", kProfileDamaged, 2},
      {"empty key", "[a]\n = v\n", kProfileDamaged, 2},
      {"empty section name", "[ ]\n", kProfileDamaged, 1},
      {"unclosed section", "[a\nk=v\n", kProfileDamaged, 1},
      {"file over the limit", std::string(kProfileFileLimit + 10, '\n'), kProfileDamaged,
       static_cast<int>(kProfileFileLimit)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeTempFile("p.ini", c.text);
    const ProfileCheck check = check_profile_file(path().c_str());
    EXPECT_EQ(check.state, c.state);
    EXPECT_EQ(check.line, c.line);
    if (c.state == kProfileDamaged) {
      // Writers leave a damaged file as it is.
      EXPECT_EQ(profile_put_text(path().c_str(), "a", "k", "new"), 0);
      EXPECT_EQ(contents(), c.text);
    }
  }
  // Good lines of a damaged file are still read.
  writeTempFile("p.ini", "[a]\nbad line\nk=v\n");
  EXPECT_EQ(text("a", "k"), "v");
  EXPECT_EQ(check_profile_file(tempPath("none.ini").c_str()).state, kProfileMissing);
  // A directory exists but cannot be read as a file, which is reported differently from a missing
  // path.
  EXPECT_EQ(check_profile_file(tempDir().c_str()).state, kProfileUnreadable);
}

TEST_F(ProfileFileTest, WritesReplaceOneValueAndKeepEverythingElse) {
  writeTempFile("p.ini", "; mine\n[a]\nk=old\nother=1\n\n[b]\nx=2\n");
  // The section is matched without regard to case and its header stays [a], but the key is
  // rewritten in the caller's spelling, so k becomes K.
  EXPECT_EQ(profile_put_text(path().c_str(), "A", "K", "new value"), 1);
  EXPECT_EQ(contents(), "; mine\n[a]\nK=new value\nother=1\n\n[b]\nx=2\n");
  EXPECT_EQ(profile_put_text(path().c_str(), "b", "y", "3"), 1);  // added after the section's last pair
  EXPECT_EQ(contents(), "; mine\n[a]\nK=new value\nother=1\n\n[b]\nx=2\ny=3\n");
  EXPECT_EQ(profile_put_text(path().c_str(), "c", "z", ""), 1);  // a new section at the end
  EXPECT_EQ(contents(), "; mine\n[a]\nK=new value\nother=1\n\n[b]\nx=2\ny=3\n\n[c]\nz=\n");
  // What cannot be stored is refused and changes nothing.
  const std::string before = contents();
  // Each of these would read back as something else or not at all: a line break would start a
  // second line without an equals sign, and a key "k=" would be split at its first equals sign.
  EXPECT_EQ(profile_put_text(path().c_str(), "a", "k", "two\nlines"), 0);
  EXPECT_EQ(profile_put_text(path().c_str(), "a", "k=", "v"), 0);
  // Pairs before the first section can be read under the empty name, but not written under it.
  EXPECT_EQ(profile_put_text(path().c_str(), "", "k", "v"), 0);
  // The value alone is as long as a whole line may be, so with "k=" in front it no longer fits.
  EXPECT_EQ(profile_put_text(path().c_str(), "a", "k", std::string(kProfileLineLimit, 'x').c_str()), 0);
  EXPECT_EQ(profile_put_text(path().c_str(), "a", "k", nullptr), 0);
  EXPECT_EQ(contents(), before);
  // A missing file is made.
  EXPECT_EQ(profile_put_text(tempPath("new.ini").c_str(), "s", "k", "v"), 1);
  // Reads p.ini, not the file just made: the earlier value is still there, and the key stored as K
  // is found as k.
  EXPECT_EQ(text("a", "k"), "new value");
}

TEST_F(ProfileFileTest, CreateIsExclusiveAndNeverFollowsALink) {
  EXPECT_EQ(profile_create(path().c_str(), "[a]\nk=v\n"), 1);
  EXPECT_EQ(contents(), "[a]\nk=v\n");
  struct stat st{};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // Only the owner may read and write the new file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(profile_create(path().c_str(), "other"), 0);
  EXPECT_EQ(contents(), "[a]\nk=v\n");
  const std::string target = tempPath("target");
  const std::string link = tempPath("link.ini");
  // The link dangles, since its target was never made. A create that followed it would succeed and
  // bring the target into being, which is what the access check at the end rules out.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(profile_create(link.c_str(), "x"), 0);
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace tracery
