#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/file_layout/file_free_space.h"
#include "model/file_layout/section_directory.h"
#include "platform/file_streams.h"
#include "serialization/stream_serializer.h"
#include "support/entity_listing_run.h"
#include "support/session_lock.h"

namespace tracery {
namespace {

// Two runs of the program on one drawing file: the first draws and saves, the second opens the
// file it names and lists the drawing's entities (the listing is written after every line drawn,
// so the second run draws one more line and does not keep it).
class DrawingSaveRun : public testing::EntityListingRun {
 protected:
  testing::ProgramResult run(const std::vector<std::string>& args, const std::string& script,
                             const std::vector<std::string>& more_environment = {}) {
    std::remove((tempDir() + "/entities.txt").c_str());
    return runWith(script, args, more_environment);
  }
  // Opens the drawing in a second run: its entities, followed by the one line drawn there.
  std::vector<std::string> reopened(const std::string& path) {
    auto r = run({path}, "LINE\n9,9\n10,10\n\nQUIT\nN\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Opened " + path)) << r.out;
    std::vector<std::string> listed = entities();
    EXPECT_FALSE(listed.empty());
    if (!listed.empty()) {
      EXPECT_EQ(listed.back(), "1 9,9,0 10,10,0");
      listed.pop_back();
    }
    return listed;
  }
  static bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }
};

const std::vector<std::string> kDrawn = {"1 0,0,0 3,4,0", "1 3,4,0 5,4,0", "1 5,4,0 5,9,0"};

TEST_F(DrawingSaveRun, ScriptDrawsSavesAndQuitsAndTheNextRunOpensTheSameLines) {
  const std::string path = tempDir() + "/plan.trd";
  auto r = run({path}, "LINE\n0,0\n3,4\n@2,0\n@0,5\n\nQUICKSAVE\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Saved " + path)) << r.out;
  EXPECT_FALSE(has(r.out, "Save the changes")) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(reopened(path), kDrawn);
  // Saved again over itself: the previous file is kept as the backup, which opens too.
  r = run({path}, "LINE\n20,20\n21,21\n\nSAVE\nQUIT\n");
  EXPECT_TRUE(has(r.out, "The previous drawing is kept as " + tempDir() + "/plan.bak")) << r.out;
  std::vector<std::string> more = kDrawn;
  more.push_back("1 20,20,0 21,21,0");
  EXPECT_EQ(reopened(path), more);
  EXPECT_EQ(reopened(tempDir() + "/plan.bak"), kDrawn);
}

// Saving the drawing over its own file again updates the file: what was there stays where it
// was (its closing bytes too, now behind the new records), the changes go behind it, and the
// next run opens every line. A drawing opened from the file updates it in the same way.
TEST_F(DrawingSaveRun, ASecondSaveOfTheSameFileAppendsTheChangeAndReopensEqual) {
  const std::string path = tempDir() + "/plan.trd";
  auto contents = [](const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  auto r = run({path}, "LINE\n0,0\n3,4\n@2,0\n@0,5\n\nSAVE\nLINE\n20,20\n21,21\n\nSAVE\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The first save's file is the second save's backup.
  const std::string first = contents(tempDir() + "/plan.bak");
  const std::string second = contents(path);
  ASSERT_GT(first.size(), 64u) << r.out;
  ASSERT_GT(second.size(), first.size());
  EXPECT_EQ(second.substr(first.size() - 64, 64), first.substr(first.size() - 64));
  std::vector<std::string> more = kDrawn;
  more.push_back("1 20,20,0 21,21,0");
  EXPECT_EQ(reopened(path), more);

  r = run({path}, "LINE\n30,30\n31,31\n\nSAVE\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string third = contents(path);
  ASSERT_GT(third.size(), second.size());
  EXPECT_EQ(third.substr(second.size() - 64, 64), second.substr(second.size() - 64));
  EXPECT_EQ(contents(tempDir() + "/plan.bak"), second);
  more.push_back("1 30,30,0 31,31,0");
  EXPECT_EQ(reopened(path), more);
}

// A drawing saved whole and then twice over itself, whose last object map is lost (its bytes
// zeroed): OPEN refuses it, RECOVER finds every record and takes the newest of each, and the copy
// it saves opens with every line of the last save.
TEST_F(DrawingSaveRun, RecoverOfADrawingSavedSeveralTimesWithoutItsObjectMapTakesTheLastSave) {
  const std::string path = tempDir() + "/plan.trd";
  auto r = run({path}, "LINE\n0,0\n3,4\n@2,0\n@0,5\n\nSAVE\nLINE\n20,20\n21,21\n\nSAVE\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({path}, "LINE\n30,30\n31,31\n\nSAVE\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> expected = kDrawn;
  expected.push_back("1 20,20,0 21,21,0");
  expected.push_back("1 30,30,0 31,31,0");

  // The object map the file's directory names, zeroed.
  uint32_t map = 0, size = 0;
  {
    Stream* stream = stream_open(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    StreamSerializer serializer(stream);
    SectionDirectory directory(0);
    ASSERT_EQ(directory.readSection(&serializer), StatusOk);
    map = directory.entryPosition(kObjectMapSection);
    size = directory.entrySize(kObjectMapSection);
    stream_close(stream);
  }
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(size, 0u);
  ASSERT_LE(size_t{map} + size, bytes.size());
  std::fill(bytes.begin() + map, bytes.begin() + map + size, '\0');
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  r = run({tempDir() + "/start.trd"}, "OPEN\n" + path + "\nQUIT\nN\n");
  EXPECT_FALSE(has(r.out, "Opened " + path)) << r.out;
  const std::string fixed = tempDir() + "/fixed.trd";
  r = run({tempDir() + "/start.trd"}, "RECOVER\n" + path + "\nSAVEAS\n" + fixed + "\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Recovered " + path)) << r.out;
  EXPECT_EQ(reopened(fixed), expected);
}

TEST_F(DrawingSaveRun, QuitWithUnsavedChangesAnsweredSaveLeavesAFileThatReopensTheSame) {
  const std::string path = tempDir() + "/quit.trd";
  auto r = run({path}, "LINE\n0,0\n3,4\n@2,0\n@0,5\n\nQUIT\nY\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Save the changes")) << r.out;
  EXPECT_TRUE(has(r.out, "Saved " + path)) << r.out;
  EXPECT_EQ(reopened(path), kDrawn);
}

TEST_F(DrawingSaveRun, AnUnnamedDrawingIsSavedUnderTheNameAskedFor) {
  const std::string path = tempDir() + "/named";
  auto r = run({}, "LINE\n0,0\n3,4\n@2,0\n@0,5\n\nSAVEAS\n" + path + "\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "Save the changes")) << r.out;
  ASSERT_TRUE(exists(path + ".trd")) << r.out;
  EXPECT_EQ(reopened(path + ".trd"), kDrawn);
}

// The record-format save through the program: the drawing keeps its own name and stays
// modified (the record format may not hold all of it), and the next run opens the record-format
// file with the same lines.
TEST_F(DrawingSaveRun, TheRecordFormatSaveWritesAFileTheNextRunOpensWithTheSameLines) {
  const std::string path = tempDir() + "/plan.trd";
  const std::string record = tempDir() + "/older.trd";
  auto r = run({path}, "LINE\n0,0\n3,4\n@2,0\n@0,5\n\nSAVERECORDFORMAT\n" + record + "\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Saving the drawing in the record format to " + record)) << r.out;
  EXPECT_TRUE(has(r.out, "Saved " + record + " in the record format.")) << r.out;
  // A new drawing of lines holds nothing the record format lacks: no loss is told.
  for (const char* loss : {"not kept", "cannot be", "left out", "was reset", "were written", "cut to", "code page"})
    EXPECT_FALSE(has(r.out, loss)) << loss << "\n" << r.out;
  EXPECT_TRUE(has(r.out, "Save the changes")) << r.out;
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(reopened(record), kDrawn);
}

using testing::OtherSessionLock;

// The record-format save onto a file another session has locked is refused with the file left as
// it was; with file locking turned off the same save writes the file.
TEST_F(DrawingSaveRun, TheRecordFormatSaveKeepsOffAFileAnotherSessionHoldsUnlessLockingIsOff) {
  const std::string path = tempDir() + "/plan.trd";
  const std::string record = tempDir() + "/older.trd";
  std::ofstream(record) << "the other session's file";
  auto other = std::make_unique<OtherSessionLock>(tempDir() + "/older.lck");
  ASSERT_TRUE(other->held());
  const std::string script = "LINE\n0,0\n3,4\n@2,0\n@0,5\n\nSAVERECORDFORMAT\n" + record + "\nY\nQUIT\nN\n";
  auto r = run({path}, script);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, record + " cannot be locked for the save: another session is using it")) << r.out;
  EXPECT_FALSE(has(r.out, "Saved " + record)) << r.out;
  std::ifstream in(record);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the other session's file");

  r = run({path}, script, {"TRACERY_FILE_LOCKING=0"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Saved " + record + " in the record format.")) << r.out;
  other.reset();
  EXPECT_EQ(reopened(record), kDrawn);
}

// A save that cannot be written keeps the drawing modified: the quit question comes and "no"
// still leaves without a file.
TEST_F(DrawingSaveRun, ASaveIntoAMissingDirectoryFailsAndQuitStillAsks) {
  const std::string path = tempDir() + "/no/such/place";
  auto r = run({}, "LINE\n0,0\n1,1\n\nSAVEAS\n" + path + "\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "cannot name a drawing file")) << r.out;
  EXPECT_TRUE(has(r.out, "Save the changes")) << r.out;
  EXPECT_FALSE(exists(path + ".trd"));
}

}  // namespace
}  // namespace tracery
