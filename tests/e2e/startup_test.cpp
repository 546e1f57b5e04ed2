#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "dialogs/dialog_manager.h"
#include "support/run_program.h"
#include "dialogs/dialog_manager.h"
#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

// The program keeps its profile in the configuration directory: a private one per test.
class Startup : public testing::TraceryTest {
 protected:
  std::string configDir() { return "TRACERY_CONFIG_DIR=" + tempDir(); }
};

TEST_F(Startup, ProgramStartsPrintsItsNameAndVersionAndExitsCleanly) {
  auto result = run_program({TRACERY_PROGRAM}, "", {configDir()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Tracery"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(TRACERY_VERSION_TEXT), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST_F(Startup, CatalogueBesideTheProgramServesWhenTheOverrideIsWrong) {
  auto result = run_program({TRACERY_PROGRAM}, "", {"TRACERY_DATA_DIR=/nonexistent/tracery", configDir()});
  // The catalogue beside the program is found in place of the missing override.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Tracery"), std::string::npos);
}

TEST_F(Startup, TheDialogDefinitionsAreLoadedAtStartAndABrokenFileTurnsDialogsOff) {
  loadMessages();
  const std::string turned_off = lookup_message(67, 2);
  ASSERT_FALSE(turned_off.empty());
  // A data directory of our own: the shipped catalogue and support files, and either the
  // shipped dialog definitions or a broken file in their place.
  const std::string data = tempDir() + "/data";
  for (const char* dir : {"", "/messages", "/dialogs"}) ASSERT_EQ(mkdir((data + dir).c_str(), 0700), 0);
  ASSERT_EQ(symlink(testing::source_path("data/messages/messages.txt").c_str(), (data + "/messages/messages.txt").c_str()), 0);
  ASSERT_EQ(symlink(testing::source_path("data/support").c_str(), (data + "/support").c_str()), 0);
  // The further definition files lie beside the base file.
  for (const char* further : kFurtherDefinitionFiles) {
    const std::string name = std::string("/dialogs/") + further;
    ASSERT_EQ(symlink(testing::source_path("data" + name).c_str(), (data + name).c_str()), 0) << further;
  }
  for (int broken : {0, 1}) {
    std::string dlg = data + "/dialogs/base.dlg";
    std::remove(dlg.c_str());
    if (broken) {
      std::ofstream(dlg) << "dialog broken title=\"unterminated\ntile\n";
    } else {
      ASSERT_EQ(symlink(testing::source_path("data/dialogs/base.dlg").c_str(), dlg.c_str()), 0);
    }
    auto result = run_program({TRACERY_PROGRAM}, "", {"TRACERY_DATA_DIR=" + data, configDir()});
    EXPECT_EQ(result.exit_code, 0) << broken << " " << result.err;
    EXPECT_NE(result.out.find("Tracery"), std::string::npos) << broken << " " << result.out;
    EXPECT_EQ(result.out.find(turned_off) != std::string::npos, broken != 0) << broken << " " << result.out;
  }
}

TEST_F(Startup, ProfileIsWrittenInTheConfigurationDirectory) {
  auto result = run_program({TRACERY_PROGRAM}, "", {configDir()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::FILE* profile = std::fopen(tempPath("tracery.ini").c_str(), "r");
  ASSERT_NE(profile, nullptr);
  char line[64] = "";
  std::fgets(line, sizeof line, profile);
  std::fclose(profile);
  EXPECT_STREQ(line, "[tracery]\n");
}

}  // namespace
}  // namespace tracery
