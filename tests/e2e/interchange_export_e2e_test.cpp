/*
 * Feeds command scripts to the real program, then reads back the interchange files it wrote. Each
 * script draws the same four objects and exports them; the file's bytes are parsed into code and
 * value groups, checked for structure, and the entities section is compared with what was drawn. A
 * full export is checked in text and binary form, a windowed selection in text form, and a
 * selection that catches nothing must leave no file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/interchange_pairs.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::IxGroup;
using testing::run_program;
using testing::TraceryTest;

class ExportRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster"}, script, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  // Binary mode keeps line ends and the binary form's bytes as written. A file that cannot be
  // opened yields an empty string.
  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The groups of each entity of the section, in order.
  static std::vector<std::vector<IxGroup>> entities(const std::vector<IxGroup>& groups) {
    // The ENDSEC test must precede the general code 0 test, or the section's end would be listed
    // as an entity. Every list starts with its code 0 group, so front() names the type.
    std::vector<std::vector<IxGroup>> out;
    bool inside = false;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].code == 2 && groups[i].text == "ENTITIES") inside = true;
      else if (inside && groups[i].code == 0 && groups[i].text == "ENDSEC") break;
      else if (inside && groups[i].code == 0) out.push_back({groups[i]});
      else if (inside && !out.empty()) out.back().push_back(groups[i]);
    }
    return out;
  }
  // Gives the first group with the code. A missing one fails the test without stopping it, and
  // -1e300 cannot pass for a coordinate or radius here.
  static double value(const std::vector<IxGroup>& entity, int code) {
    for (const IxGroup& g : entity)
      if (g.code == code) return g.real;
    ADD_FAILURE() << "no group " << code << " in " << entity.front().text;
    return -1e300;
  }
};

// The arc's three points lie on the circle of radius 1 about (1,0).
const char kDrawing[] =
    "LINE\n0,0\n10,0\n\n"
    "CIRCLE\n5,5\n2.5\n"
    "ARC\n2,0\n1,1\n0,0\n"
    "POLYLINE\n20,0\n30,0\n30,10\n\n";

TEST_F(ExportRun, TheProgramExportsItsDrawingInTextAndBinaryForm) {
  const std::string text_path = tempDir() + "/plan.ixf";
  const std::string binary_path = tempDir() + "/plan_binary.ixf";
  auto r = run(std::string(kDrawing) + "EXPORT\n" + text_path + "\n\nEXPORT\n" + binary_path + "\nB\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const std::string& path : {text_path, binary_path}) {
    const bool binary = path == binary_path;
    std::vector<IxGroup> groups;
    std::string error;
    const std::string data = bytes(path);
    ASSERT_TRUE(binary ? testing::ix_parse_binary(data, &groups, &error) : testing::ix_parse_text(data, &groups, &error))
        << error << r.out;
    const testing::IxStructure s = testing::ix_check_structure(groups);
    EXPECT_TRUE(s.faults.empty()) << ::testing::PrintToString(s.faults);
    EXPECT_EQ(s.sections, (std::vector<std::string>{"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"}));
    const auto list = entities(groups);
    std::vector<std::string> types;
    for (const auto& e : list) types.push_back(e.front().text);
    EXPECT_EQ(types, (std::vector<std::string>{"LINE", "CIRCLE", "ARC", "POLYLINE", "POLYLINE_VERTEX",
                                               "POLYLINE_VERTEX", "POLYLINE_VERTEX", "SEQUENCE_END"}));
    // What the user drew takes its layer's linetype (group 6 left out or by layer).
    for (const auto& e : list) {
      for (const IxGroup& g : e) {
        if (g.code == 6) {
          EXPECT_EQ(g.text, "BYLAYER") << e.front().text;
        }
      }
    }
    // The comparison of types does not stop the test, so a wrong count must skip the indexed
    // checks below.
    if (types.size() != 8) continue;
    EXPECT_EQ(value(list[0], 11), 10.0);
    EXPECT_EQ(value(list[1], 40), 2.5);
    // Centre and radius are worked out from three points, hence the tolerance.
    EXPECT_NEAR(value(list[2], 40), 1.0, 1e-6);
    EXPECT_NEAR(value(list[2], 10), 1.0, 1e-6);
    // Entry 4 is the polyline's first vertex, so 5 is (30,0) and 6 is (30,10).
    EXPECT_EQ(value(list[5], 10), 30.0);
    EXPECT_EQ(value(list[6], 20), 10.0);
  }
  // Empty answer to the places: six decimal places.
  const std::string text = bytes(text_path);
  // The radius appears as 2.5, without trailing zeros.
  EXPECT_NE(text.find("\n 40\n2.5\n"), std::string::npos);
}

TEST_F(ExportRun, ASelectedPolylineIsExportedAloneWithItsVertices) {
  const std::string path = tempDir() + "/part.ixf";
  // The window encloses the polyline, x 20 to 30 and y 0 to 10; the other objects end at x = 10.
  // The empty line ends the selection and 3 answers the places.
  auto r = run(std::string(kDrawing) + "EXPORT\n" + path + "\nO\nW\n19,-1\n31,11\n\n3\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes(path), &groups, &error)) << error << r.out;
  const testing::IxStructure s = testing::ix_check_structure(groups);
  EXPECT_TRUE(s.faults.empty()) << ::testing::PrintToString(s.faults);
  EXPECT_EQ(s.sections, std::vector<std::string>{"ENTITIES"});
  EXPECT_EQ(s.records.at("ENTITIES"), (std::vector<std::string>{"POLYLINE", "POLYLINE_VERTEX", "POLYLINE_VERTEX",
                                                                "POLYLINE_VERTEX", "SEQUENCE_END"}));
}

TEST_F(ExportRun, AnEmptySelectionWritesNoFile) {
  const std::string path = tempDir() + "/none.ixf";
  // With nothing selected the script gives no answer for the places: QUIT comes right after the
  // selection ends.
  auto r = run(std::string(kDrawing) + "EXPORT\n" + path + "\nO\nW\n100,100\n101,101\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Nothing was selected"), std::string::npos) << r.out;
  std::ifstream in(path);
  EXPECT_FALSE(in.good());
}

}  // namespace
}  // namespace tracery
