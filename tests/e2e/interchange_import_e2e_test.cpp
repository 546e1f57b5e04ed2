// The interchange import end to end: a drawing exported in either form imports into a new one
// with the same settings and entities, and a file cut in half is refused with its line and leaves nothing.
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

class ImportRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster"}, script, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The entities section of a text file, without handles and owner references (an import gives
  // new ones) and without the layer of a polyline's sub-entities (they are on its layer).
  static std::vector<std::string> entities(const std::string& path) {
    std::vector<IxGroup> groups;
    std::string error;
    EXPECT_TRUE(testing::ix_parse_text(bytes(path), &groups, &error)) << error;
    std::vector<std::string> out;
    bool inside = false, sub = false;
    for (const IxGroup& g : groups) {
      if (g.code == 2 && g.text == "ENTITIES") inside = true;
      else if (inside && g.code == 0 && g.text == "ENDSEC") break;
      if (!inside) continue;
      if (g.code == 0) sub = g.text == "POLYLINE_VERTEX" || g.text == "SEQUENCE_END";
      if (g.code == 5 || g.code == 330 || (sub && g.code == 8)) continue;
      out.push_back(std::to_string(g.code) + ":" + g.text);
    }
    return out;
  }
  // The header section of a text file, without the handle seed's value (an import's entities
  // take handles of their own).
  static std::vector<std::string> header(const std::string& path) {
    std::vector<IxGroup> groups;
    std::string error;
    EXPECT_TRUE(testing::ix_parse_text(bytes(path), &groups, &error)) << error;
    std::vector<std::string> out;
    bool inside = false, seed = false;
    for (const IxGroup& g : groups) {
      if (g.code == 2 && g.text == "HEADER") inside = true;
      else if (inside && g.code == 0 && g.text == "ENDSEC") break;
      if (!inside || seed) {
        seed = false;
        continue;
      }
      seed = g.code == 9 && g.text == "$handleSeed";
      out.push_back(std::to_string(g.code) + ":" + g.text);
    }
    return out;
  }
};

const char kDrawing[] =
    "LINE\n0,0\n10,0\n\n"
    "CIRCLE\n5,5\n2.5\n"
    "ARC\n2,0\n1,1\n0,0\n"
    "POLYLINE\n20,0\n30,0\n30,10\n\n";

TEST_F(ImportRun, AnExportedDrawingImportsIntoANewOneWithTheSameEntitiesInBothForms) {
  const std::string text_path = tempPath("a.ixf");
  const std::string binary_path = tempPath("a_binary.ixf");
  auto first = run(std::string(kDrawing) + "EXPORT\n" + text_path + "\n\nEXPORT\n" + binary_path + "\nB\nQUIT\nN\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::vector<std::string> drawn = entities(text_path);
  ASSERT_GT(drawn.size(), 30u);
  for (const std::string& source : {text_path, binary_path}) {
    const std::string again = tempPath("b.ixf");
    std::remove(again.c_str());
    auto r = run("IMPORT\n" + source + "\nEXPORT\n" + again + "\n\nQUIT\nN\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(entities(again), drawn) << r.out;
    // The new drawing was untouched: it took the file's settings as well.
    EXPECT_EQ(header(again), header(text_path)) << r.out;
  }
}

// A new drawing that imports an exported one exports it again byte for byte, in either form:
// everything came back under its own handle.
TEST_F(ImportRun, AnImportedDrawingExportsAgainByteForByteInBothForms) {
  const std::string text_path = tempPath("a.ixf");
  const std::string binary_path = tempPath("a_binary.ixf");
  auto first = run(std::string(kDrawing) + "TEXT\n0,-5\n0.5\n0\nPlan A\n" + "EXPORT\n" + text_path +
                   "\n\nEXPORT\n" + binary_path + "\nB\nQUIT\nN\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  ASSERT_NE(bytes(text_path).find("\nPlan A\n"), std::string::npos) << first.out;
  for (const auto& [source, keyword] : {std::pair{text_path, std::string("")}, std::pair{binary_path, std::string("B")}}) {
    SCOPED_TRACE(source);
    const std::string again = tempPath("b.ixf");
    std::remove(again.c_str());
    auto r = run("IMPORT\n" + source + "\nEXPORT\n" + again + "\n" + keyword + "\nQUIT\nN\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(bytes(again) == bytes(source)) << r.out;
  }
}

TEST_F(ImportRun, AFileCutInHalfIsRefusedWithItsLineAndLeavesNothing) {
  const std::string whole = tempPath("whole.ixf");
  auto first = run(std::string(kDrawing) + "EXPORT\n" + whole + "\n\nQUIT\nN\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::string data = bytes(whole);
  // Cut within the entities section.
  const size_t entities_at = data.find("ENTITIES");
  const size_t end_at = data.find("ENDSEC", entities_at);
  ASSERT_NE(end_at, std::string::npos);
  const std::string half = writeTempFile("half.ixf", data.substr(0, (entities_at + end_at) / 2));
  const std::string empty = tempPath("empty.ixf");
  const std::string after = tempPath("after.ixf");
  auto r = run("EXPORT\n" + empty + "\n\nIMPORT\n" + half + "\nEXPORT\n" + after + "\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("on line "), std::string::npos) << r.out;
  EXPECT_EQ(entities(after), entities(empty)) << r.out;
}

// A load cut short leaves a new empty drawing, on which the session goes on: a line drawn then
// takes the handle it takes in a new drawing, and the whole file then loads into it and exports
// again byte for byte.
TEST_F(ImportRun, AFailedLoadLeavesANewDrawingThatTakesTheWholeFileAfterwards) {
  const std::string whole = tempPath("whole.ixf");
  auto first = run(std::string(kDrawing) + "EXPORT\n" + whole + "\n\nQUIT\nN\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::string data = bytes(whole);
  const size_t blocks_at = data.find("\nBLOCKS\n");
  ASSERT_NE(blocks_at, std::string::npos);
  const std::string cut = writeTempFile("cut.ixf", data.substr(0, blocks_at + (data.size() - blocks_at) / 3));
  // The handles of the entities section.
  auto handles = [&](const std::string& path) {
    std::vector<IxGroup> groups;
    std::string error;
    EXPECT_TRUE(testing::ix_parse_text(bytes(path), &groups, &error)) << error;
    std::vector<std::string> out;
    bool inside = false;
    for (const IxGroup& g : groups) {
      if (g.code == 2 && g.text == "ENTITIES") inside = true;
      else if (inside && g.code == 0 && g.text == "ENDSEC") break;
      if (inside && g.code == 5) out.push_back(g.text);
    }
    return out;
  };
  const std::string fresh = tempPath("fresh.ixf"), after = tempPath("after.ixf"), again = tempPath("again.ixf");
  auto plain = run("LINE\n0,0\n4,3\n\nEXPORT\n" + fresh + "\n\nQUIT\nN\n");
  ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  auto failed = run("IMPORT\n" + cut + "\nLINE\n0,0\n4,3\n\nEXPORT\n" + after + "\n\nQUIT\nN\n");
  EXPECT_EQ(failed.exit_code, 0) << failed.out << failed.err;
  EXPECT_NE(failed.out.find("on line "), std::string::npos) << failed.out;
  ASSERT_EQ(handles(fresh).size(), 1u);
  EXPECT_EQ(handles(after), handles(fresh)) << failed.out;
  EXPECT_EQ(entities(after), entities(fresh)) << failed.out;
  auto retried = run("IMPORT\n" + cut + "\nIMPORT\n" + whole + "\nEXPORT\n" + again + "\n\nQUIT\nN\n");
  EXPECT_EQ(retried.exit_code, 0) << retried.out << retried.err;
  EXPECT_TRUE(bytes(again) == data) << retried.out;
}

}  // namespace
}  // namespace tracery
