// The alias file through the built program: an external command runs its program with the
// answer, and bad lines are reported at the first unknown word without stopping the good ones.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

class AliasFileRun : public testing::EntityListingRun {
 protected:
  void writeAliases(const std::string& text) {
    std::ofstream out(tempDir() + "/tracery.als");
    out << text;
  }
  static bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }
};

TEST_F(AliasFileRun, ABadLineIsReportedAndAScriptUsesNoAlias) {
  // Aliases, as abbreviations, serve the keyboard only: in a script the word stays unknown,
  // and the file's bad line was reported when the list was first asked.
  writeAliases("; short words\nL,*LINE\nBAD,*LI NE\n");
  auto r = run("L\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, ", line 3, field 2:")) << r.out;
  EXPECT_TRUE(has(r.out, "Unknown command \"L\".")) << r.out;
}

TEST_F(AliasFileRun, WithoutTheFileTheWordIsUnknown) {
  auto r = run("L\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Unknown command \"L\".")) << r.out;
}

TEST_F(AliasFileRun, AnExternalCommandRunsItsProgramWithTheAnswer) {
  writeAliases("MAKE, touch ,1,File to make\n");
  const std::string made = tempDir() + "/made.txt";
  auto r = run("MAKE\n" + made + "\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "File to make: ")) << r.out;
  EXPECT_TRUE(exists(made)) << r.out;
}

}  // namespace
}  // namespace tracery
