/*
 * Runs the program on small exchange files built byte by byte and checks the drawing through what
 * EXPORT writes, parsed back into code and text groups. exchangeFile gives the one intact sample,
 * and the damage tests cut its last bytes off. The same bytes go in by BINARYIMPORT or come from a
 * shell script started through an alias, so both ways can be held to the same records. The picture
 * test looks at the screen instead. Input files and aliases must be written before run, which
 * starts a new process with the temporary directory as its configuration directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/interchange_pairs.h"
#include "support/raster_run.h"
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
    // The configuration directory is the test's own, so an alias file written there reaches this
    // process and no user settings do.
    return run_program({TRACERY_PROGRAM, "--raster"}, script, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static std::string bytes(const std::string& path) {
    // A path that cannot be opened gives an empty string here, so a missing export shows up only
    // in the checks of the caller.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The record names of the entities section of an exported text file.
  static std::vector<std::string> entityTypes(const std::string& path) {
    std::vector<IxGroup> groups;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. After a failed parse the loop still runs over the groups that
    // were read.
    EXPECT_TRUE(testing::ix_parse_text(bytes(path), &groups, &error)) << error;
    std::vector<std::string> out;
    bool inside = false;
    for (const IxGroup& g : groups) {
      // Records count only once the section name has passed, which keeps entities inside block
      // definitions out. ENDSEC has to be tested before the general code 0 branch, or it would be
      // listed as an entity.
      if (g.code == 2 && g.text == "ENTITIES") inside = true;
      else if (inside && g.code == 0 && g.text == "ENDSEC") break;
      else if (inside && g.code == 0) out.push_back(g.text);
    }
    return out;
  }
};

// Packs each value as two bytes, low byte first, whatever the byte order of the host: 10 gives 0A
// 00 and 300 gives 2C 01. Values outside 16 bits lose their upper part.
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
  // The length 18 leaves out the literal's own terminator; the zero byte that belongs to the
  // header is added by the next line. The whole sample is 48 bytes: 19 of header, 9 and 5 for the
  // lines, 3, 5, 5 and 1 for the polyline, and the closing zero.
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
  // Six records for each import, so 12 shows that the second import added to the first and did not
  // replace it.
  EXPECT_EQ(entityTypes(twice).size(), 12u) << r.out;
  EXPECT_EQ(entityTypes(undone), entityTypes(after)) << r.out;
}

TEST_F(BinaryImportRun, ADamagedFileIsRefusedWithItsOffsetAndLeavesNothing) {
  const std::string whole = exchangeFile();
  // Dropping 4 of the 48 bytes takes the closing zero, the 0x11 and the last coordinate, so the
  // data ends inside the second vertex. Both lines before it are complete, which makes a partly
  // kept import visible.
  const std::string in = writeTempFile("cut.exb", whole.substr(0, whole.size() - 4));
  const std::string after = tempDir() + "/after.ixf";
  auto r = run("LINE\n0,0\n5,5\n\nBINARYIMPORT\n" + in + "\nEXPORT\n" + after + "\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The offset reported is the length of the cut file, 44.
  EXPECT_NE(r.out.find("past byte " + std::to_string(whole.size() - 4)), std::string::npos) << r.out;
  EXPECT_EQ(entityTypes(after), std::vector<std::string>{"LINE"}) << r.out;
}

// The blocks defined in the blocks section of an exported text file.
std::vector<std::string> blockNames(const std::string& text) {
  std::vector<IxGroup> groups;
  std::string error;
  EXPECT_TRUE(testing::ix_parse_text(text, &groups, &error)) << error;
  std::vector<std::string> out;
  bool inside = false, after_begin = false, section_start = false;
  for (const IxGroup& g : groups) {
    // Keeps the flag of the previous group before it is overwritten, so BLOCKS counts as a section
    // name only directly after SECTION. A block or table entry of that name elsewhere does not
    // open the section.
    const bool starts = section_start;
    section_start = g.code == 0 && g.text == "SECTION";
    if (starts && g.code == 2 && g.text == "BLOCKS") inside = true;
    else if (inside && g.code == 0 && g.text == "ENDSEC") break;
    else if (inside && g.code == 0) after_begin = g.text == "BLOCK_BEGIN";
    else if (inside && after_begin && g.code == 2) out.push_back(g.text), after_begin = false;
  }
  return out;
}

class ExternalResultRun : public BinaryImportRun {
 protected:
  // An external program that copies the file to the result path it is given and counts its runs.
  std::string writer(const std::string& name, const std::string& file) {
    const std::string in = writeTempFile(name + ".exb", file);
    // The script notes its run before it copies, so a run is counted even if the copy fails. The
    // result path is quoted because it comes from the environment and may hold spaces.
    const std::string script = writeTempFile(name + ".sh", "#!/bin/sh\necho run >> '" + tempDir() + "/" + name +
                                                               ".runs'\ncp '" + in + "' \"$TRACERY_RESULT_FILE\"\n");
    // The script needs the execute bit to be started by its path.
    EXPECT_EQ(0, ::chmod(script.c_str(), 0700));
    return script;
  }
  // With no log file the loop reads nothing and the count is 0, which is how a program that never
  // ran appears.
  int runs(const std::string& name) {
    std::ifstream in(tempDir() + "/" + name + ".runs");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  void writeAliases(const std::string& text) { writeTempFile("tracery.als", text); }
};

TEST_F(ExternalResultRun, AnExternalCommandImportsTheFileItWroteAsOneStep) {
  // The fourth field, the prompt, is empty, so the script below gives no answer after PARTS.
  writeAliases("PARTS," + writer("parts", exchangeFile()) + ",1,,1\n");
  const std::string after = tempDir() + "/after.ixf";
  const std::string undone = tempDir() + "/undone.ixf";
  auto r = run("PARTS\nEXPORT\n" + after + "\n\nU\nU\nEXPORT\n" + undone + "\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(runs("parts"), 1);
  EXPECT_EQ(entityTypes(after), (std::vector<std::string>{"LINE", "LINE", "POLYLINE", "POLYLINE_VERTEX",
                                                          "POLYLINE_VERTEX", "SEQUENCE_END"}))
      << r.out;
  // The drawing was empty before PARTS, so once the export and the command are undone no entity
  // may be left.
  EXPECT_TRUE(entityTypes(undone).empty()) << r.out;
}

// The script itself succeeds here and only its result is cut, so the refusal has to come from
// reading the file. The line drawn beforehand must survive it.
TEST_F(ExternalResultRun, ADamagedResultIsReportedAndLeavesNothing) {
  const std::string whole = exchangeFile();
  writeAliases("BADPARTS," + writer("cut", whole.substr(0, whole.size() - 4)) + ",1,,1\n");
  const std::string after = tempDir() + "/after.ixf";
  auto r = run("LINE\n0,0\n5,5\n\nBADPARTS\nEXPORT\n" + after + "\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("past byte " + std::to_string(whole.size() - 4)), std::string::npos) << r.out;
  EXPECT_EQ(entityTypes(after), std::vector<std::string>{"LINE"}) << r.out;
}

// With flag 2 the answer names a new block that receives the result; a name in use or not valid
// is refused before the program runs.
TEST_F(ExternalResultRun, TheTableEntryVariantMakesANewBlockOfTheAnswer) {
  writeAliases("PARTBLK," + writer("blk", exchangeFile()) + ",1,Block name,2\n");
  const std::string after = tempDir() + "/after.ixf";
  auto r = run("PARTBLK\nwidget\nPARTBLK\nWidget\nPARTBLK\na.b\nINSERT\nwidget\n2,2\n\n\n\nEXPORT\n" + after +
               "\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Three PARTBLK commands but one run: Widget matches the existing WIDGET without regard to case,
  // and a.b is refused as a name.
  EXPECT_EQ(runs("blk"), 1) << r.out;
  EXPECT_NE(r.out.find("Block \"WIDGET\" exists already."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"A.B\" is not a valid block name."), std::string::npos) << r.out;
  const std::vector<std::string> blocks = blockNames(bytes(after));
  EXPECT_EQ(std::count(blocks.begin(), blocks.end(), "WIDGET"), 1) << r.out;
  // The only entity is the reference made by INSERT; loose lines here would mean that the result
  // went into the drawing as well as the block.
  EXPECT_EQ(entityTypes(after), std::vector<std::string>{"BLOCK_REFERENCE"}) << r.out;
}

// The lines of an imported file are drawn on the screen as they come in, the last of them too.
class BinaryImportPicture : public testing::RasterRun {};

TEST_F(BinaryImportPicture, TheImportedLinesAreDrawn) {
  std::string f("TRACERY EXCHANGE\r\n", 18);
  f.push_back('\0');
  f += '\x01' + int16s({1, 1, 5, 1});
  f += '\x82' + int16s({5, 5});  // on from (5,1)
  f += '\x01' + int16s({2, 7, 9, 7});
  f.push_back('\0');
  const std::string in = writeTempFile("lines.exb", f);
  auto r = run("BINARYIMPORT\n" + in + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("nothing was imported"), std::string::npos) << r.out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(testing::segment_shown(image, 1, 1, 5, 1));
  EXPECT_TRUE(testing::segment_shown(image, 5, 1, 5, 5));
  EXPECT_TRUE(testing::segment_shown(image, 2, 7, 9, 7));
  // An empty stretch between the drawn lines, so a picture lit all over cannot pass the checks
  // above.
  EXPECT_TRUE(testing::segment_absent(image, 1, 4, 4, 4));
}

}  // namespace
}  // namespace tracery
