#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

class BinaryImportRun : public TraceryTest {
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
  // The record names of the entities section of an exported text file.
  static std::vector<std::string> entityTypes(const std::string& path) {
    std::vector<IxGroup> groups;
    std::string error;
    EXPECT_TRUE(testing::ix_parse_text(bytes(path), &groups, &error)) << error;
    std::vector<std::string> out;
    bool inside = false;
    for (const IxGroup& g : groups) {
      if (g.code == 2 && g.text == "ENTITIES") inside = true;
      else if (inside && g.code == 0 && g.text == "ENDSEC") break;
      else if (inside && g.code == 0) out.push_back(g.text);
    }
    return out;
  }
};

std::string int16s(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  return out;
}

// Two lines and a polyline of two vertices in integer mode.
std::string exchangeFile() {
  std::string f("TRACERY EXCHANGE\r\n", 18);
  f.push_back('\0');
  f += '\x01' + int16s({0, 0, 10, 0});
  f += '\x82' + int16s({10, 10});  // a line on from the last end
  f += '\x13' + int16s({0});
  f += '\x14' + int16s({20, 0});
  f += '\x14' + int16s({30, 10});
  f += '\x11';
  f.push_back('\0');
  return f;
}

TEST_F(BinaryImportRun, BinaryImportDrawsTheFileAndUndoTakesItBackAsOneStep) {
  const std::string in = writeTempFile("parts.exb", exchangeFile());
  const std::string after = tempDir() + "/after.ixf";
  const std::string undone = tempDir() + "/undone.ixf";
  const std::string twice = tempDir() + "/twice.ixf";
  // The second import is taken back whole by one U (the first U takes back the export).
  auto r = run("BINARYIMPORT\n" + in + "\nEXPORT\n" + after + "\n\nBINARYIMPORT\n" + in + "\nEXPORT\n" + twice +
               "\n\nU\nU\nEXPORT\n" + undone + "\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entityTypes(after), (std::vector<std::string>{"LINE", "LINE", "POLYLINE", "POLYLINE_VERTEX",
                                                          "POLYLINE_VERTEX", "SEQUENCE_END"}))
      << r.out;
  EXPECT_EQ(entityTypes(twice).size(), 12u) << r.out;
  EXPECT_EQ(entityTypes(undone), entityTypes(after)) << r.out;
}

TEST_F(BinaryImportRun, ADamagedFileIsRefusedWithItsOffsetAndLeavesNothing) {
  const std::string whole = exchangeFile();
  const std::string in = writeTempFile("cut.exb", whole.substr(0, whole.size() - 4));
  const std::string after = tempDir() + "/after.ixf";
  auto r = run("LINE\n0,0\n5,5\n\nBINARYIMPORT\n" + in + "\nEXPORT\n" + after + "\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("past byte " + std::to_string(whole.size() - 4)), std::string::npos) << r.out;
  EXPECT_EQ(entityTypes(after), std::vector<std::string>{"LINE"}) << r.out;
}

}  // namespace
}  // namespace tracery
