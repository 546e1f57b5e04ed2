// scripts/check-layers on this tree and on copies of its src/ with a fault planted: an include
// into a higher layer, a folder or subfolder missing from the house map, an include of an unlisted folder,
// a circle between folders of a layer that allows none, and circles of units that the map does
// not list (or lists where no circle may be).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>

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
  // Puts a line into the house map of the copy right after the first line that starts with
  // anchor (the map's last line when there is none).
  static void addToMap(const std::string& root, const std::string& anchor, const std::string& line) {
    std::string path = root + "/src/README.md";
    std::string text;
    bool placed = false;
    {
      std::ifstream in(path);
      for (std::string row; std::getline(in, row);) {
        text += row + "\n";
        if (!placed && row.rfind(anchor, 0) == 0) {
          text += line + "\n";
          placed = true;
        }
      }
    }
    if (!placed) text += line + "\n";
    std::ofstream(path, std::ios::trunc) << text;
  }
  // Two new units of a folder that include each other; the two include lines' numbers.
  static std::pair<int, int> plantUnitCircle(const std::string& root, const std::string& folder) {
    int first = appendLine(root, "src/" + folder + "/probe_a.h", "#include \"" + folder + "/probe_b.h\"");
    int second = appendLine(root, "src/" + folder + "/probe_b.cpp", "#include \"" + folder + "/probe_a.h\"");
    return {first, second};
  }
};

TEST_F(CheckLayersTest, TheTreeKeepsTheOrderOfItsMap) {
  auto result = check(source_path(""));
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("keep the order"), std::string::npos) << result.out;
}

TEST_F(CheckLayersTest, IncludesWithinALayerAndDownwardPass) {
  std::string root = copyOfSources();
  // One way between two folders of the program layer, the base down to the platform, the
  // drawing's header down to the base, the program down to the base: all allowed. (The probes
  // use two program folders that include nothing of each other yet.)
  appendLine(root, "src/dialogs/dialog_probe.h", "#include \"appinterface/application_module.h\"");
  appendLine(root, "src/foundation/probe.h", "#include \"platform/shell.h\"");
  appendLine(root, "src/drawing/probe.h", "#include \"foundation/units.h\"");
  appendLine(root, "src/core/probe.h", "#include \"foundation/units.h\"");
  // The data model through the facades' tie.
  appendLine(root, "src/model/objects/probe.h", "#include \"api/facade.h\"");
  // The folders of the data model one way: the objects down to the serializers.
  appendLine(root, "src/model/objects/probe.h", "#include \"serialization/serializer.h\"");
  // Units of one folder including one way, a header and its own source.
  appendLine(root, "src/display/probe_a.h", "#include \"display/probe_b.h\"");
  appendLine(root, "src/display/probe_b.cpp", "#include \"display/probe_b.h\"");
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
     "foundation/ (layer 2) includes core/ of the higher layer 9"},
    {"PlatformIntoTheBase", "src/platform/shell.cpp", "#include \"foundation/units.h\"",
     "platform/ (layer 1) includes foundation/ of the higher layer 2"},
    {"BaseIntoTheDrawingHeader", "src/foundation/units.cpp", "#include \"drawing/header_globals.h\"",
     "foundation/ (layer 2) includes drawing/ of the higher layer 4"},
    {"StoreIntoDataModel", "src/store/status.h", "#include \"model/objects/persistent_object.h\"",
     "store/ (layer 3) includes model/objects/ of the higher layer 5"},
    {"DataModelIntoFacades", "src/model/objects/symbol_table.cpp", "#include \"api/table_facade.h\"",
     "model/objects/ (layer 5) includes api/ of the higher layer 6"},
    {"DataModelIntoEntities", "src/model/objects/persistent_object.h", "#include \"entities/line_impl.h\"",
     "model/objects/ (layer 5) includes entities/ of the higher layer 7"},
    {"ProgramIntoApplication", "src/core/startup.cpp", "#include \"app/main.h\"",
     "core/ (layer 9) includes app/ of the higher layer 10"},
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

TEST_F(CheckLayersTest, ASubfolderMissingFromTheMapFailsAndOneOfAListedFolderBelongsToIt) {
  std::string root = copyOfSources();
  // commands/ is listed whole: a new subfolder of it is part of it.
  appendLine(root, "src/commands/probes/probe.h", "#include \"foundation/units.h\"");
  auto passing = check(root);
  EXPECT_EQ(passing.exit_code, 0) << passing.out << passing.err;
  // model/ is listed by its subfolders only: a new one needs its own line.
  appendLine(root, "src/model/gadgets/gadget.h", "#include \"foundation/units.h\"");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("src/model/gadgets/: folder missing from the house map"), std::string::npos) << result.out;
}

TEST_F(CheckLayersTest, ASerializerThatIncludesAnObjectOfTheModelMakesACircleOfTheModelsFolders) {
  std::string root = copyOfSources();
  int line = appendLine(root, "src/serialization/serializer.h", "#include \"model/objects/persistent_object.h\"");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("include circle among the folders of layer 5"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("serialization/ -> model/objects/ at src/serialization/serializer.h:" + std::to_string(line)),
            std::string::npos) << result.out;
}

TEST_F(CheckLayersTest, ACircleInTheProgramLayerFailsNamingEachStep) {
  std::string root = copyOfSources();
  // Two folders of the layer with no include between them.
  int from_display = appendLine(root, "src/output/output_probe.h", "#include \"appinterface/application_probe.h\"");
  int from_selection = appendLine(root, "src/appinterface/application_probe.h", "#include \"output/output_probe.h\"");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("include circle among the folders of layer 9"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("output/ -> appinterface/ at src/output/output_probe.h:" + std::to_string(from_display)),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find("appinterface/ -> output/ at src/appinterface/application_probe.h:" +
                            std::to_string(from_selection)),
            std::string::npos) << result.out;
}

TEST_F(CheckLayersTest, AnUnlistedCircleOfUnitsFailsNamingEachInclude) {
  std::string root = copyOfSources();
  auto [from_a, from_b] = plantUnitCircle(root, "display");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("include circle of 2 units not listed in the house map"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("display/probe_a -> display/probe_b at src/display/probe_a.h:" + std::to_string(from_a)),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find("display/probe_b -> display/probe_a at src/display/probe_b.cpp:" + std::to_string(from_b)),
            std::string::npos) << result.out;
}

TEST_F(CheckLayersTest, ACircleOfUnitsListedByNameUnderItsLayerPasses) {
  std::string root = copyOfSources();
  plantUnitCircle(root, "display");
  addToMap(root, "- `appinterface/`", "- circle `probes`: `display/probe_b` `display/probe_a`");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

TEST_F(CheckLayersTest, AListedCircleThatGrowsFails) {
  std::string root = copyOfSources();
  // A new unit joins the listed circle of the plot devices: it includes one of them and one of
  // them includes it.
  appendLine(root, "src/output/plot_probe.h", "#include \"output/plot_driver.h\"");
  int back = appendLine(root, "src/output/plot_driver.cpp", "#include \"output/plot_probe.h\"");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find(" units not listed in the house map"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("output/plot_driver -> output/plot_probe at src/output/plot_driver.cpp:" + std::to_string(back)),
            std::string::npos) << result.out;
}

struct MisplacedCircle {
  const char* name;
  const char* anchor;    // the map line after which the circle is listed
  const char* circle;    // the circle line
  const char* expected;  // a text the report must hold
};

void PrintTo(const MisplacedCircle& circle, std::ostream* out) { *out << circle.name; }

const MisplacedCircle kMisplacedCircles[] = {
    {"UnderAnotherLayer", "- `app/`", "- circle `probes`: `display/probe_a` `display/probe_b`",
     "circle probes lists display/probe_a outside its layer 10"},
    {"AcrossFoldersOfAOneWayLayer", "- `appinterface/`",
     "- circle `probes`: `display/probe_a` `display/probe_b` `output/plot_command`",
     "circle probes spans folders of layer 9"},
    {"NamingNoUnit", "- `appinterface/`", "- circle `probes`: `display/probe_a` `display/probe_b` `display/gone`",
     "circle probes lists display/gone, which is no unit of src/"},
};

class CheckLayersMisplacedCircleTest : public CheckLayersTest,
                                       public ::testing::WithParamInterface<MisplacedCircle> {};

TEST_P(CheckLayersMisplacedCircleTest, IsAFault) {
  const MisplacedCircle& circle = GetParam();
  std::string root = copyOfSources();
  plantUnitCircle(root, "display");
  addToMap(root, circle.anchor, circle.circle);
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find(circle.expected), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Planted, CheckLayersMisplacedCircleTest, ::testing::ValuesIn(kMisplacedCircles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckLayersTest, AUnitInTwoListedCirclesMakesTheMapUnusable) {
  std::string root = copyOfSources();
  addToMap(root, "- `appinterface/`", "- circle `probes`: `output/plot_driver`");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 2) << result.out << result.err;
  EXPECT_NE(result.err.find("unit output/plot_driver listed in circles"), std::string::npos) << result.err;
}

TEST_F(CheckLayersTest, ATieThatIncludesWhatItsIncludersMayNotSeeFails) {
  std::string root = copyOfSources();
  int line = appendLine(root, "src/api/facade.h", "#include \"api/table_facade.h\"");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("src/api/facade.h:" + std::to_string(line) + ": #include \"api/table_facade.h\": the tie "
                            "includes api/ (layer 6), which layer 5 including the tie at src/"),
            std::string::npos) << result.out;
}

TEST_F(CheckLayersTest, ATieThatIsNoFileFails) {
  std::string root = copyOfSources();
  addToMap(root, "- tie `api/facade.h`", "- tie `api/gone.h`: a header that is not there");
  auto result = check(root);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("tie api/gone.h is no file of src/"), std::string::npos) << result.out;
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
