// scripts/check-layers on this tree and on copies of its src/ with a fault planted: an include
// into a higher layer, a folder missing from the house map, an include of an unlisted folder,
// and a circle between folders of a layer that allows none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::source_path;

class CheckLayersTest : public testing::TraceryTest {
 protected:
  // Runs the script on a root directory; its two outputs together.
  testing::ProgramResult check(const std::string& root) {
    return run_program({"bash", source_path("scripts/check-layers"), root});
  }
  // A copy of this tree's src/ under the temporary directory; the copy's root.
  std::string copyOfSources() {
    std::string root = tempDir() + "/tree";
    fs::create_directories(root);
    fs::copy(source_path("src"), root + "/src", fs::copy_options::recursive);
    return root;
  }
  // Appends a line to a file of the copy; the line's number.
  static int appendLine(const std::string& root, const std::string& file, const std::string& line) {
    std::string path = root + "/" + file;
    int lines = 0;
    {
      std::ifstream in(path);
      for (std::string text; std::getline(in, text);) ++lines;
    }
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::app) << line << "\n";
    return lines + 1;
  }
};

TEST_F(CheckLayersTest, TheTreeKeepsTheOrderOfItsMap) {
  auto result = check(source_path(""));
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("keep the order"), std::string::npos) << result.out;
}

TEST_F(CheckLayersTest, IncludesWithinALayerAndDownwardPass) {
  std::string root = copyOfSources();
  // One way between two folders of the program layer, the base both ways, the program down to
  // the base: all allowed. (The probes use two program folders that include nothing of each
  // other yet.)
  appendLine(root, "src/dialogs/dialog_probe.h", "#include \"appinterface/application_module.h\"");
  appendLine(root, "src/platform/probe.h", "#include \"foundation/units.h\"");
  appendLine(root, "src/foundation/probe.h", "#include \"platform/shell.h\"");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

struct PlantedFault {
  const char* name;
  const char* file;      // the file of the copy that gets the line
  const char* line;      // the line appended
  const char* expected;  // a text the report must hold besides the file and line
};

void PrintTo(const PlantedFault& fault, std::ostream* out) { *out << fault.name; }

const PlantedFault kFaults[] = {
    {"UpwardInclude", "src/foundation/units.h", "#include \"core/main_loop.h\"",
     "foundation/ (layer 1) includes core/ of the higher layer 6"},
    {"StoreIntoDataModel", "src/store/status.h", "#include \"objectdb/persistent_object.h\"",
     "store/ (layer 2) includes objectdb/ of the higher layer 3"},
    {"DataModelIntoEntities", "src/objectdb/persistent_object.h", "#include \"entities/line_impl.h\"",
     "objectdb/ (layer 3) includes entities/ of the higher layer 4"},
    {"ProgramIntoApplication", "src/core/startup.cpp", "#include \"app/main.h\"",
     "core/ (layer 6) includes app/ of the higher layer 7"},
    {"UnlistedIncludedFolder", "src/core/startup.cpp", "#include \"nowhere/thing.h\"",
     "folder nowhere/ is missing from the house map"},
};

class CheckLayersFaultTest : public CheckLayersTest, public ::testing::WithParamInterface<PlantedFault> {};

TEST_P(CheckLayersFaultTest, AnIncludeOutOfOrderFailsNamingFileAndLine) {
  const PlantedFault& fault = GetParam();
  std::string root = copyOfSources();
  int line = appendLine(root, fault.file, fault.line);
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  std::string site = std::string(fault.file) + ":" + std::to_string(line) + ": " + fault.line;
  EXPECT_NE(result.out.find(site), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(fault.expected), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Planted, CheckLayersFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckLayersTest, AFolderMissingFromTheMapFails) {
  std::string root = copyOfSources();
  appendLine(root, "src/gadgets/gadget.h", "#include \"foundation/units.h\"");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("src/gadgets/: folder missing from the house map"), std::string::npos) << result.out;
}

TEST_F(CheckLayersTest, ACircleInTheProgramLayerFailsNamingEachStep) {
  std::string root = copyOfSources();
  int from_display = appendLine(root, "src/dialogs/dialog_probe.h", "#include \"appinterface/application_probe.h\"");
  int from_selection = appendLine(root, "src/appinterface/application_probe.h", "#include \"dialogs/dialog_probe.h\"");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("include circle among the folders of layer 6"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("dialogs/ -> appinterface/ at src/dialogs/dialog_probe.h:" + std::to_string(from_display)),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find("appinterface/ -> dialogs/ at src/appinterface/application_probe.h:" +
                            std::to_string(from_selection)),
            std::string::npos) << result.out;
}

TEST_F(CheckLayersTest, AMapWithoutFoldersIsRefused) {
  std::string root = copyOfSources();
  std::ofstream(root + "/src/README.md", std::ios::trunc) << "# The house map\n\nNo layers yet.\n";
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 2) << result.out << result.err;
  EXPECT_NE(result.err.find("lists no folder"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tracery
