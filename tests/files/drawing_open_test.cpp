/*
 * Checks how a drawing file is recognised, opened, recovered and locked. The first bytes decide
 * the kind of file, and the kind decides the route: object-map files are read directly,
 * record-format files go to an installed loader, and the oldest versions go to a converter first.
 * The tests replace loader and converter with fakes that note their calls in globals, so those
 * globals are cleared before a route is checked. Whole sessions are opened through queued answers,
 * and a second open of the lock file plays another session.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "api/facade.h"
#include "core/drawing_file_check.h"
#include "files/drawing_open.h"
#include "files/files_fixture.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "platform/path_services.h"
#include "platform/runtime_objects.h"

namespace tracery {
namespace {

using testing::FilesTest;
using testing::g_files_printed;

class DrawingOpenTest : public FilesTest {
 protected:
  // The current drawing saved in the object-map format; its bytes.
  std::string savedDrawing(const std::string& name) {
    std::string path = tempPath(name);
    // EXPECT is used because a fatal ASSERT cannot return from a function that has a result; a
    // failed save therefore still goes on to the read below.
    EXPECT_EQ(g_current_database->databaseImpl()->saveToPath(path.c_str(), 1), StatusOk);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(DrawingOpenTest, TheFirstBytesDecideWhatAFileHolds) {
  auto start = [](const std::string& version) {
    std::string bytes = version;
    // The version text is padded with zeros to 13 bytes, so those cases are judged by their
    // version. "TR10" stays unpadded on purpose: a start that breaks off is reported as damaged,
    // whereas the padded "TRX" is no drawing at all.
    bytes.resize(13, '\0');
    return bytes;
  };
  // The number after "TR" draws the line between formats: 1019 is still the record format, 1020
  // and 1021 are the object map, and 1077 is newer than this program reads.
  struct Case {
    std::string bytes;
    int kind;
  } cases[] = {
      {"", kDrawingEmpty},
      {"hello, this is text", kDrawingNotADrawing},
      {"TR10", kDrawingDamagedStart},
      {start("TR1020"), kDrawingObjectMap},
      {start("TR1021"), kDrawingObjectMap},
      {start("TR1019"), kDrawingRecordFormat},
      {start("TR1001"), kDrawingRecordFormat},
      {start("TR1077"), kDrawingNewerVersion},
      {start("TRX"), kDrawingNotADrawing},
      // The record format's own version text, as its save writes it.
      {start("TRACERY-RF16"), kDrawingRecordFormat},
      {start("TRACERY-RF14"), kDrawingRecordFormat},
      {start("TRACERY-RF19"), kDrawingNotADrawing},
      {start("TRACERY-RFxx"), kDrawingNotADrawing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_drawing_start(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                     static_cast<int>(c.bytes.size())),
              c.kind)
        << c.bytes;
    // The extension plays no part.
    std::string path = writeTempFile("probe.txt", c.bytes);
    EXPECT_EQ(probe_drawing_file(path.c_str()), c.kind) << c.bytes;
  }
  EXPECT_EQ(probe_drawing_file(tempPath("missing.trd").c_str()), kDrawingNotFound);
  EXPECT_EQ(probe_drawing_file(tempDir().c_str()), kDrawingIsDirectory);
  // A file whose open is refused by the system cannot be read.
  std::string path = writeTempFile("refused.trd", start("TR1020"));
  // The refusal is injected because file permissions would not stop a test that runs as root.
  set_file_call_fault(kFileCallOpen, 1, EACCES);
  EXPECT_EQ(probe_drawing_file(path.c_str()), kDrawingUnreadable);
  set_file_call_fault(kFileCallOpen, 0, 0);
}

TEST_F(DrawingOpenTest, ObjectMapDrawingOpensLazilyAndDamagedOnesAreRefusedWithTheirMessage) {
  const std::string whole = savedDrawing("whole.trd");
  DatabaseFacade* database = nullptr;
  // The last argument is the recovery switch: 0 refuses a file with a damaged end, 1 tries to read
  // it all the same.
  ASSERT_EQ(open_database_file(&database, tempPath("whole.trd").c_str(), 0), 0);
  ASSERT_NE(database, nullptr);
  // Opened lazily: the database still reads from its file.
  EXPECT_NE(database->databaseImpl()->loadSerializer(), nullptr);
  delete_runtime_object(database);

  // The cuts go from a third of the file down to its last 3 bytes; even the smallest must be
  // noticed, although everything before the end is intact.
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"cut.trd", whole.substr(0, whole.size() * 2 / 3), " is damaged or cut short; it cannot be opened."},
      {"start.trd", whole.substr(0, 600), " is damaged or cut short; it cannot be opened."},
      {"tail.trd", whole.substr(0, whole.size() - 3), " is damaged or cut short; it cannot be opened."},
      {"text.trd", "plain words", " cannot be read as a drawing."},
      {"empty.trd", "", " is empty: it holds no drawing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_files_printed.clear();
    std::string path = writeTempFile(c.name, c.bytes);
    // A non-null marker that is never dereferenced: the null check below then proves that a failed
    // open clears the caller's pointer.
    database = reinterpret_cast<DatabaseFacade*>(1);
    EXPECT_EQ(open_database_file(&database, path.c_str(), 0), -1);
    EXPECT_EQ(database, nullptr);
    EXPECT_TRUE(printed(path + c.message)) << g_files_printed;
    EXPECT_FALSE(printed("older format")) << g_files_printed;
  }
  takeReports();
}

TEST_F(DrawingOpenTest, RecoveryReadsADrawingWhoseEndIsDamaged) {
  const std::string whole = savedDrawing("whole.trd");
  const std::string path = writeTempFile("tail.trd", whole.substr(0, whole.size() - 3));
  DatabaseFacade* database = nullptr;
  // The plain open has to fail first, otherwise the success with recovery would say nothing about
  // the damage.
  ASSERT_EQ(open_database_file(&database, path.c_str(), 0), -1);
  ASSERT_EQ(open_database_file(&database, path.c_str(), 1), 0);
  ASSERT_NE(database, nullptr);
  // Loaded whole: nothing is read from the damaged file any more.
  EXPECT_EQ(database->databaseImpl()->loadSerializer(), nullptr);
  delete_runtime_object(database);
  takeReports();
}

TEST_F(DrawingOpenTest, OpeningADrawingInUseElsewhereGivesAReadOnlySessionOrNone) {
  savedDrawing("busy.trd");
  const std::string drawing = tempPath("busy.trd");
  char lock[512];
  lock_file_path(drawing.c_str(), lock, sizeof lock);
  // Another session's lock: an open of the lock file of its own.
  const int other = file_open(lock, O_RDWR | O_CREAT, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(file_advisory_lock(other, 1), 0);
  struct Case {
    const char* answer;
    int result;
  } cases[] = {{"Y", kSessionReadOnly}, {"N", -1}};
  // The order matters: "Y" leaves a read-only session, and the refused "N" is then checked to
  // leave that same session in place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    testing::g_answers = {drawing, c.answer};
    EXPECT_EQ(begin_drawing_session(kSessionOpen, nullptr, 0), c.result);
    EXPECT_TRUE(printed(drawing + " is in use by another session. Open it read-only?")) << g_files_printed;
    // Refused: the session before it (read-only) goes on as it was.
    EXPECT_EQ(g_drawing_read_only, 1);
    EXPECT_EQ(held_drawing_lock(), nullptr) << "a read-only session takes no lock";
  }
  // Closing the descriptor gives up the other session's lock, so the next open finds the drawing
  // free and asks nothing more than its name.
  file_close(other);
  // Free again: opened for writing, with the lock.
  testing::g_answers = {drawing};
  EXPECT_EQ(begin_drawing_session(kSessionOpen, nullptr, 0), kSessionOpened);
  EXPECT_STREQ(held_drawing_lock(), drawing.c_str());
}

DatabaseFacade* g_loaded = nullptr;
std::string g_loaded_path;
// Hands out g_loaded, or fails with -1 when it is null. The path is noted in both cases, so a test
// can tell a loader that failed from one that was never called.
int fake_record_loader(const char* path, int, DatabaseFacade** out) {
  g_loaded_path = path;
  *out = g_loaded;
  return g_loaded ? 0 : -1;
}

TEST_F(DrawingOpenTest, RecordFormatDrawingGoesToItsLoaderAndIsRefusedWithoutOne) {
  std::string bytes = "TR1017";
  // The version text and zeros are enough, since the fake loader never reads the file.
  bytes.resize(64, '\0');
  const std::string path = writeTempFile("older.drawing", bytes);
  DatabaseFacade* database = nullptr;
  EXPECT_EQ(open_database_file(&database, path.c_str(), 0), -1);
  EXPECT_TRUE(printed(path + " is a drawing of the record format, which this program cannot read yet."))
      << g_files_printed;

  g_loaded = new_runtime_object<DatabaseFacade>(0);
  // Setting a loader returns the one before it; null confirms that the refusal above happened with
  // none installed.
  ASSERT_EQ(set_record_format_loader(fake_record_loader), nullptr);
  EXPECT_EQ(open_database_file(&database, path.c_str(), 0), 0);
  EXPECT_EQ(database, g_loaded);
  EXPECT_EQ(g_loaded_path, path);
  // The test made this database, so it deletes it, and clears g_loaded so that the fake loader
  // fails from here on instead of handing out a deleted object.
  delete_runtime_object(g_loaded);
  g_loaded = nullptr;
  // A loader that fails: no database.
  EXPECT_EQ(open_database_file(&database, path.c_str(), 0), -1);
  EXPECT_EQ(database, nullptr);
  // An object-map drawing never goes to the record loader.
  g_loaded_path.clear();
  savedDrawing("current.trd");
  ASSERT_EQ(open_database_file(&database, tempPath("current.trd").c_str(), 0), 0);
  EXPECT_EQ(g_loaded_path, "");
  delete_runtime_object(database);
}

std::vector<int> g_converted_versions;
// Returns 0, which the open takes as a failed conversion: it gives -1 and does not go on to the
// loader.
int failing_converter(const char*, int version_index, char*, size_t) {
  g_converted_versions.push_back(version_index);
  return 0;
}

// The three oldest versions go to the converter; the first version after them, and later ones,
// go straight to the record-format loader.
TEST_F(DrawingOpenTest, OnlyTheOldestVersionsGoToTheConverter) {
  // The index counts from the oldest version, so TR1001 is 0 and TR1003 is 2. TR1004 is the first
  // version past the converter's range.
  const struct {
    const char* version;
    int converted;  // the version index the converter is given; -1: not called
  } cases[] = {{"TR1001", 0}, {"TR1003", 2}, {"TR1004", -1}, {"TR1010", -1}};
  const OldVersionConverter before = set_old_version_converter(failing_converter);
  set_record_format_loader(fake_record_loader);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::string bytes = c.version;
    bytes.resize(64, '\0');
    const std::string path = writeTempFile("versioned.drawing", bytes);
    g_converted_versions.clear();
    g_loaded_path.clear();
    DatabaseFacade* database = nullptr;
    // Both routes end in -1, because the converter fails and the loader has no database to give.
    // The globals alone show which route was taken.
    EXPECT_EQ(open_database_file(&database, path.c_str(), 0), -1);
    EXPECT_EQ(database, nullptr);
    if (c.converted >= 0) {
      EXPECT_EQ(g_converted_versions, std::vector<int>{c.converted});
      EXPECT_EQ(g_loaded_path, "");
    } else {
      EXPECT_TRUE(g_converted_versions.empty());
      EXPECT_EQ(g_loaded_path, path);
    }
  }
  // Both hooks outlive a test, so they are put back for the ones that follow.
  set_old_version_converter(before);
  set_record_format_loader(nullptr);
}

TEST_F(DrawingOpenTest, LockIsHeldByOneOpenAtATime) {
  const std::string drawing = tempPath("shared.trd");
  char lock[512];
  lock_file_path(drawing.c_str(), lock, sizeof lock);
  EXPECT_EQ(std::string(lock), tempPath("shared.lck"));
  EXPECT_EQ(drawing_locked_elsewhere(drawing.c_str()), 0);
  ASSERT_EQ(take_drawing_lock(drawing.c_str()), 0);
  // Taking the lock a second time succeeds without a conflict, so callers need not check whether
  // the session already has it.
  EXPECT_EQ(take_drawing_lock(drawing.c_str()), 0) << "the session's own lock";
  EXPECT_STREQ(held_drawing_lock(), drawing.c_str());
  EXPECT_EQ(drawing_locked_elsewhere(drawing.c_str()), 0) << "held by this session";
  // Another open of the lock file, as another session makes it, finds the lock taken.
  const int other = file_open(lock, O_RDWR, 0);
  ASSERT_GE(other, 0);
  // 1 means that somebody else holds the lock, where 0 would mean it was obtained.
  EXPECT_EQ(file_advisory_lock(other, 1), 1);
  file_close(other);
  release_drawing_lock();
  struct stat st{};
  EXPECT_NE(::stat(lock, &st), 0) << "the lock file goes with the lock";
  // A lock file that cannot be made: the drawing goes on without one.
  EXPECT_EQ(take_drawing_lock(tempPath("no/such/dir/x.trd").c_str()), -1);
  EXPECT_EQ(held_drawing_lock(), nullptr);
}

}  // namespace
}  // namespace tracery
