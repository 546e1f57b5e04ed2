// The platform's file calls: what they do, their counts, the fault hook that makes the nth call
// (of a kind) fail, and the buffered stream whose every system call goes through them.
#include "platform/path_services.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_streams.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::vector<std::pair<int, int>> g_seen;
void note_call(int kind, int failed) { g_seen.emplace_back(kind, failed); }

class FileCallTest : public TraceryTest {
 protected:
  void TearDown() override {
    set_file_call_fault(kFileCallAny, 0, 0);
    set_file_call_observer(nullptr);
    TraceryTest::TearDown();
  }
  static bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
};

// Each call does what the system call does, and is counted under its kind and in all.
TEST_F(FileCallTest, CallsWorkOnFilesAndAreCountedByKind) {
  clear_file_call_counts();
  const std::string path = tempPath("a.bin");
  const int handle = file_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(file_write(handle, "abcdef", 6), 6);
  EXPECT_EQ(file_seek(handle, 2, SEEK_SET), 2);
  char buffer[8] = {};
  EXPECT_EQ(file_read(handle, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "cdef");
  EXPECT_EQ(file_truncate(handle, 3), 0);
  EXPECT_EQ(file_lock(handle, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(file_sync(handle), 0);
  EXPECT_EQ(file_close(handle), 0);
  struct stat st{};
  ASSERT_EQ(file_status(path.c_str(), &st, 1), 0);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(file_set_mode(path.c_str(), 0640), 0);
  ASSERT_EQ(file_status(path.c_str(), &st, 0), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(file_access(path.c_str(), R_OK), 0);
  const std::string moved = tempPath("b.bin");
  EXPECT_EQ(file_rename(path.c_str(), moved.c_str()), 0);
  EXPECT_EQ(file_sync_directory(moved.c_str()), 0);
  EXPECT_EQ(file_remove(moved.c_str()), 0);
  EXPECT_FALSE(exists(moved));
  EXPECT_EQ(file_remove(moved.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);

  const struct {
    int kind;
    long count;
  } expected[] = {
      {kFileCallOpen, 1},   {kFileCallWrite, 1},   {kFileCallSeek, 1},    {kFileCallRead, 1},
      {kFileCallTruncate, 1}, {kFileCallLock, 1},  {kFileCallSync, 1},    {kFileCallClose, 1},
      {kFileCallStatus, 3}, {kFileCallSetMode, 1}, {kFileCallRename, 1},  {kFileCallDirectorySync, 1},
      {kFileCallRemove, 2},
  };
  long all = 0;
  for (const auto& e : expected) {
    EXPECT_EQ(file_call_count(e.kind), e.count) << e.kind;
    all += e.count;
  }
  EXPECT_EQ(file_call_count(kFileCallAny), all);
  clear_file_call_counts();
  EXPECT_EQ(file_call_count(kFileCallAny), 0);
}

// The nth call of the kind fails with the error and is not made; calls of other kinds do not
// count towards n, the fault fires once, and n 0 disarms it.
TEST_F(FileCallTest, FaultFailsTheNthCallOfItsKindOnce) {
  const std::string path = writeTempFile("keep.txt", "x");
  g_seen.clear();
  set_file_call_observer(note_call);
  set_file_call_fault(kFileCallRemove, 2, EACCES);
  struct stat st{};
  EXPECT_EQ(file_status(path.c_str(), &st, 1), 0);
  EXPECT_EQ(file_remove(tempPath("missing").c_str()), -1);  // first remove: made, ENOENT
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(file_remove(path.c_str()), -1);  // second: failed by the hook
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(file_remove(path.c_str()), 0);  // the hook has fired
  EXPECT_FALSE(exists(path));
  const std::vector<std::pair<int, int>> seen = {
      {kFileCallStatus, 0}, {kFileCallRemove, 0}, {kFileCallRemove, 1}, {kFileCallRemove, 0}};
  EXPECT_EQ(g_seen, seen);

  // Any kind: the third call whatever it is. A failed close still lets go of the handle.
  set_file_call_fault(kFileCallAny, 3, ENOSPC);
  const int handle = file_open(tempPath("c.bin").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(file_write(handle, "ab", 2), 2);
  EXPECT_EQ(file_close(handle), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(::fcntl(handle, F_GETFD), -1);

  set_file_call_fault(kFileCallOpen, 1, EIO);
  set_file_call_fault(kFileCallOpen, 0, 0);
  const int again = file_open(tempPath("c.bin").c_str(), O_RDONLY, 0);
  ASSERT_GE(again, 0);
  EXPECT_EQ(file_close(again), 0);
}

// A stream over a handle reads and writes through the calls: a failing write shows as a failed
// flush and a stream error, a failing close as a failed fclose.
TEST_F(FileCallTest, StreamGoesThroughTheCallsAndShowsTheirFailures) {
  const std::string path = tempPath("s.txt");
  int handle = path_open_handle(path.c_str(), "w+bx");
  ASSERT_GE(handle, 0);
  EXPECT_EQ(path_open_handle(path.c_str(), "w+bx"), -1);  // exclusive: the file exists
  EXPECT_EQ(errno, EEXIST);
  std::FILE* stream = file_stream(handle, "w+b");
  ASSERT_NE(stream, nullptr);
  clear_file_call_counts();
  EXPECT_EQ(std::fputs("line one\nline two\n", stream), 1);
  EXPECT_EQ(file_call_count(kFileCallWrite), 0);  // still buffered
  EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
  EXPECT_EQ(file_call_count(kFileCallWrite), 1);
  char line[32];
  ASSERT_NE(std::fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "line one\n");
  EXPECT_GE(file_call_count(kFileCallRead), 1);

  EXPECT_EQ(file_stream_failed(handle), 0);
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  EXPECT_EQ(std::fseek(stream, 0, SEEK_END), 0);
  std::fputs("more", stream);
  EXPECT_NE(std::fflush(stream), 0);
  EXPECT_NE(std::ferror(stream), 0);
  EXPECT_EQ(file_stream_failed(handle), 1);
  set_file_call_fault(kFileCallClose, 1, EIO);
  EXPECT_NE(std::fclose(stream), 0);

  handle = path_open_handle(path.c_str(), "rb");
  ASSERT_GE(handle, 0);
  stream = file_stream(handle, "rb");
  ASSERT_NE(stream, nullptr);
  // A failing read ahead on a seek is gone without a trace in the stream: the seek is made
  // plainly and reads on. The failure is still told.
  set_file_call_fault(kFileCallRead, 1, EIO);
  EXPECT_EQ(std::fseek(stream, 5, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(stream), 'o');
  EXPECT_EQ(std::ferror(stream), 0);
  EXPECT_EQ(file_stream_failed(handle), 1);
  EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
  ASSERT_NE(std::fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "line one\n");
  EXPECT_EQ(std::fclose(stream), 0);
  EXPECT_EQ(file_stream_failed(handle), 0);  // the stream is gone
  EXPECT_EQ(file_stream(-1, "rb"), nullptr);
  EXPECT_EQ(file_stream(0, "q"), nullptr);
}

// A stream given a buffer of its own reads the same bytes in fewer, larger reads, seeks and
// tells as before; a second buffer, a size of 0 and no stream are refused.
TEST_F(FileCallTest, StreamWithItsOwnBufferReadsTheSameBytesInFewReads) {
  const std::string path = tempPath("big.bin");
  std::vector<unsigned char> bytes(300000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 % 251);
  Stream* out = stream_open(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(write_records(bytes.data(), 1, bytes.size(), out), bytes.size());
  ASSERT_EQ(stream_close(out), 0);

  EXPECT_EQ(stream_set_buffer(nullptr, 4096), -1);
  int reads[2] = {};
  for (int own = 0; own < 2; ++own) {
    Stream* in = stream_open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    if (own) {
      EXPECT_EQ(stream_set_buffer(in, 0), -1);
      EXPECT_EQ(stream_set_buffer(in, 1 << 17), 0);
      EXPECT_EQ(stream_set_buffer(in, 1 << 17), -1);  // it has one
    }
    clear_file_call_counts();
    std::vector<unsigned char> read(bytes.size() + 10);
    size_t got = 0;
    for (size_t n; (n = read_records(read.data() + got, 1, std::min<size_t>(65536, read.size() - got), in)) > 0;)
      got += n;
    reads[own] = file_call_count(kFileCallRead);
    read.resize(got);
    EXPECT_EQ(read, bytes) << "own buffer " << own;
    ASSERT_EQ(stream_seek(in, 200001, 0), 0);
    EXPECT_EQ(stream_tell(in), 200001);
    EXPECT_EQ(stream_get_char(in), bytes[200001]);
    EXPECT_EQ(stream_close(in), 0);
  }
  // 300,000 bytes: 3 reads of 128 KB and the one that finds the end; the default buffer takes
  // many more.
  EXPECT_LE(reads[1], 4);
  EXPECT_GT(reads[0], 2 * reads[1]);
}

// A direct read gives the bytes a stream read gives from where the stream stands, buffered bytes
// first, and leaves the stream behind them; at the end it is short and the stream at its end. A
// failing read call is made good by the stream's own read; a stream over bytes and one with
// writes pending read as well.
TEST_F(FileCallTest, DirectReadGivesTheStreamsBytesAndMovesIt) {
  const std::string path = tempPath("direct.bin");
  std::vector<unsigned char> bytes(300000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13 % 251);
  Stream* out = stream_open(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(write_records(bytes.data(), 1, bytes.size(), out), bytes.size());
  ASSERT_EQ(stream_close(out), 0);
  auto same = [&](const std::vector<unsigned char>& read, size_t from) {
    return std::equal(read.begin(), read.end(), bytes.begin() + static_cast<long>(from));
  };

  for (const bool fault : {false, true}) {
    SCOPED_TRACE(fault ? "a failing read" : "no fault");
    Stream* in = stream_open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<unsigned char> head(100);
    ASSERT_EQ(read_records(head.data(), 1, head.size(), in), head.size());
    if (fault) set_file_call_fault(kFileCallRead, 1, EIO);
    std::vector<unsigned char> middle(200000);
    clear_file_call_counts();
    EXPECT_EQ(read_bytes_direct(middle.data(), middle.size(), in), middle.size());
    EXPECT_TRUE(same(middle, 100));
    if (!fault) {
      // The stream gives back its read-ahead with one seek; the bytes come in one read, and no
      // seek follows it.
      EXPECT_EQ(file_call_count(kFileCallRead), 1);
      EXPECT_EQ(file_call_count(kFileCallSeek), 1);
    }
    EXPECT_EQ(stream_tell(in), 200100);
    EXPECT_EQ(stream_get_char(in), bytes[200100]);
    EXPECT_EQ(stream_error(in), 0);
    std::vector<unsigned char> rest(200000);
    clear_file_call_counts();
    EXPECT_EQ(read_bytes_direct(rest.data(), rest.size(), in), bytes.size() - 200101);
    // At the end: the short read and the one that finds the end.
    EXPECT_LE(file_call_count(kFileCallRead), 2);
    rest.resize(bytes.size() - 200101);
    EXPECT_TRUE(same(rest, 200101));
    EXPECT_EQ(stream_get_char(in), -1);
    ASSERT_EQ(stream_seek(in, 7, 0), 0);
    EXPECT_EQ(stream_get_char(in), bytes[7]);
    EXPECT_EQ(stream_close(in), 0);
  }

  Stream* memory = stream_over_bytes(bytes.data(), 50000);
  ASSERT_NE(memory, nullptr);
  std::vector<unsigned char> all(60000);
  EXPECT_EQ(read_bytes_direct(all.data(), all.size(), memory), 50000u);
  all.resize(50000);
  EXPECT_TRUE(same(all, 0));
  EXPECT_EQ(stream_close(memory), 0);

  Stream* update = stream_open(tempPath("update.bin").c_str(), "w+b");
  ASSERT_NE(update, nullptr);
  ASSERT_EQ(write_records(bytes.data(), 1, 40000, update), 40000u);
  ASSERT_EQ(stream_seek(update, 1000, 0), 0);
  std::vector<unsigned char> written(39000);
  EXPECT_EQ(read_bytes_direct(written.data(), written.size(), update), written.size());
  EXPECT_TRUE(same(written, 1000));
  EXPECT_EQ(stream_close(update), 0);
  EXPECT_EQ(read_bytes_direct(all.data(), 10, nullptr), 0u);
}

// A read at a place gives the file's bytes there and leaves the stream as it was: its position,
// what it reads next, and the bytes it held to write (which the read sees). Past the end it is
// short or empty; a failing call is short and marks the stream. Over the file calls it is one
// call, and a stream over bytes reads the same.
TEST_F(FileCallTest, ReadAtAPlaceLeavesTheStreamAsItWas) {
  const std::string path = tempPath("at.bin");
  std::vector<unsigned char> bytes(20000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 % 253);
  Stream* out = stream_open(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(write_records(bytes.data(), 1, bytes.size(), out), bytes.size());
  ASSERT_EQ(stream_close(out), 0);

  struct Case {
    const char* name;
    long long offset;
    size_t asked;
    size_t expected;
  };
  const Case cases[] = {
      {"at the start", 0, 100, 100},
      {"in the middle, past the stream's buffer", 12345, 5000, 5000},
      {"across the end", 19990, 100, 10},
      {"at the end", 20000, 10, 0},
      {"past the end", 30000, 10, 0},
  };
  for (const bool over_bytes : {false, true}) {
    Stream* in = over_bytes ? stream_over_bytes(bytes.data(), bytes.size()) : stream_open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<unsigned char> head(10);
    ASSERT_EQ(read_records(head.data(), 1, head.size(), in), head.size());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (over_bytes ? ", over bytes" : ", over the file"));
      std::vector<unsigned char> got(c.asked, 0xEE);
      clear_file_call_counts();
      ASSERT_EQ(read_bytes_at(got.data(), c.asked, c.offset, in), c.expected);
      // A short read that gave bytes is followed by one that finds the end.
      if (!over_bytes) {
        EXPECT_EQ(file_call_count(kFileCallAny), c.expected > 0 && c.expected < c.asked ? 2 : 1);
      }
      got.resize(c.expected);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + std::min<long long>(c.offset, 20000)));
      EXPECT_EQ(stream_tell(in), 10);
      EXPECT_EQ(stream_error(in), 0);
    }
    EXPECT_EQ(stream_get_char(in), bytes[10]) << "the stream reads on where it stood";
    // Asking for at least a few bytes takes what one call gives.
    std::vector<unsigned char> some(100);
    clear_file_call_counts();
    EXPECT_EQ(read_bytes_at(some.data(), some.size(), 19990, in, 1), 10u);
    if (!over_bytes) {
      EXPECT_EQ(file_call_count(kFileCallAny), 1);
    }
    EXPECT_EQ(read_bytes_at(some.data(), 10, -1, in), 0u) << "no place before the start";
    EXPECT_NE(stream_error(in), 0);
    stream_clear_error(in);
    EXPECT_EQ(read_bytes_at(some.data(), 10, 5, in), 10u);
    EXPECT_TRUE(std::equal(some.begin(), some.begin() + 10, bytes.begin() + 5));
    EXPECT_EQ(stream_close(in), 0);
  }

  Stream* in = stream_open(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<unsigned char> got(100);
  set_file_call_fault(kFileCallRead, 1, EIO);
  EXPECT_EQ(read_bytes_at(got.data(), got.size(), 0, in), 0u);
  EXPECT_NE(stream_error(in), 0) << "a failed read marks the stream";
  EXPECT_EQ(stream_close(in), 0);

  // Bytes the stream holds to write are on the file before the read.
  Stream* update = stream_open(tempPath("at_update.bin").c_str(), "w+b");
  ASSERT_NE(update, nullptr);
  ASSERT_EQ(write_records(bytes.data(), 1, 3000, update), 3000u);
  std::vector<unsigned char> written(3000);
  ASSERT_EQ(read_bytes_at(written.data(), written.size(), 0, update), written.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), bytes.begin()));
  EXPECT_EQ(stream_tell(update), 3000);
  ASSERT_EQ(write_records(bytes.data() + 3000, 1, 10, update), 10u);
  EXPECT_EQ(stream_size(update), 3010);
  EXPECT_EQ(stream_close(update), 0);
  EXPECT_EQ(read_bytes_at(got.data(), 10, 0, nullptr), 0u);
}

// Putting the stream at a place moves it there as a seek does, after the bytes it held to write
// and letting its read-ahead go, in one call at most; the size and status come from the open
// handle without moving the stream.
TEST_F(FileCallTest, PlacingAndSizingTheStreamTakeOneCallAtMost) {
  const std::string path = tempPath("place.bin");
  std::vector<unsigned char> bytes(30000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 11 % 249);
  Stream* stream = stream_open(path.c_str(), "w+b");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(write_records(bytes.data(), 1, 20000, stream), 20000u);
  EXPECT_EQ(stream_size(stream), 20000) << "the bytes held count";
  EXPECT_EQ(stream_tell(stream), 20000);
  struct Case {
    const char* name;
    long long place;
    long most_calls;
  };
  const Case cases[] = {
      {"back into the middle", 777, 1},
      {"where it stands", 777, 0},
      {"to the end", 20000, 1},
      {"past the end", 25000, 1},
      {"to the start", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_file_call_counts();
    ASSERT_EQ(stream_place(stream, c.place), 0);
    EXPECT_LE(file_call_count(kFileCallAny), c.most_calls);
    EXPECT_EQ(file_call_count(kFileCallRead), 0) << "nothing is read ahead";
    EXPECT_EQ(stream_tell(stream), c.place);
    const int next = stream_get_char(stream);
    EXPECT_EQ(next, c.place < 20000 ? bytes[c.place] : -1);
    ASSERT_EQ(stream_place(stream, c.place), 0);
  }
  // After a read the read-ahead goes; a write after the place lands there.
  ASSERT_EQ(stream_place(stream, 100), 0);
  EXPECT_EQ(stream_get_char(stream), bytes[100]);
  ASSERT_EQ(stream_place(stream, 5), 0);
  const unsigned char mark = 0xAB;
  ASSERT_EQ(write_records(&mark, 1, 1, stream), 1u);
  unsigned char at5 = 0;
  ASSERT_EQ(read_bytes_at(&at5, 1, 5, stream), 1u);
  EXPECT_EQ(at5, mark);
  EXPECT_EQ(stream_place(stream, -1), -1) << "no place before the start";
  struct stat info{};
  ASSERT_EQ(stream_file_status(stream, &info), 0);
  EXPECT_EQ(info.st_size, 20000);
  EXPECT_EQ(stream_close(stream), 0);

  Stream* memory = stream_over_bytes(bytes.data(), 500);
  ASSERT_NE(memory, nullptr);
  ASSERT_EQ(stream_place(memory, 42), 0);
  EXPECT_EQ(stream_size(memory), 500);
  EXPECT_EQ(stream_get_char(memory), bytes[42]);
  EXPECT_EQ(stream_file_status(memory, &info), -1) << "no file under it";
  EXPECT_EQ(stream_close(memory), 0);
  EXPECT_EQ(stream_size(nullptr), -1);
  EXPECT_EQ(stream_place(nullptr, 0), -1);
}

// A long direct write goes to the file in one call, after the bytes the stream holds; a short
// one stays buffered as any write. The stream's position, its reads and its later writes go on
// from where the long one ended, also after a seek over the middle and after a read.
TEST_F(FileCallTest, LongDirectWriteGoesPastTheBufferInOneCall) {
  const std::string path = tempPath("direct.bin");
  Stream* stream = stream_open(path.c_str(), "w+b");
  ASSERT_NE(stream, nullptr);
  std::vector<unsigned char> model;
  auto put = [&](size_t n, unsigned char seed, bool direct) {
    std::vector<unsigned char> piece(n);
    for (size_t i = 0; i < n; ++i) piece[i] = static_cast<unsigned char>(seed + i * 31 % 253);
    const auto at = static_cast<size_t>(stream_tell(stream));
    if (model.size() < at + n) model.resize(at + n);
    std::copy(piece.begin(), piece.end(), model.begin() + static_cast<long>(at));
    return direct ? write_bytes_direct(piece.data(), n, stream) : write_records(piece.data(), 1, n, stream);
  };
  clear_file_call_counts();
  ASSERT_EQ(put(10, 1, false), 10u);
  ASSERT_EQ(put(1000, 2, true), 1000u);
  EXPECT_EQ(file_call_count(kFileCallWrite), 0) << "short direct writes are buffered";
  ASSERT_EQ(put(100000, 3, true), 100000u);
  EXPECT_EQ(file_call_count(kFileCallWrite), 2) << "the bytes held, then the long piece";
  EXPECT_EQ(stream_tell(stream), 101010);
  ASSERT_EQ(put(5, 4, false), 5u);
  EXPECT_EQ(file_call_count(kFileCallWrite), 2);
  ASSERT_EQ(stream_seek(stream, 50, 0), 0);
  ASSERT_EQ(put(40000, 5, true), 40000u);
  EXPECT_EQ(stream_tell(stream), 40050);
  ASSERT_EQ(put(3, 6, false), 3u);
  ASSERT_EQ(stream_seek(stream, 7, 0), 0);
  EXPECT_EQ(stream_get_char(stream), model[7]);
  ASSERT_EQ(stream_seek(stream, 0, 1), 0);
  ASSERT_EQ(put(70000, 7, true), 70000u);
  EXPECT_EQ(stream_tell(stream), 70008);
  ASSERT_EQ(stream_seek(stream, 0, 0), 0);
  std::vector<unsigned char> back(model.size() + 4);
  EXPECT_EQ(read_records(back.data(), 1, back.size(), stream), model.size());
  back.resize(model.size());
  EXPECT_EQ(back, model);
  EXPECT_EQ(stream_error(stream), 0);
  EXPECT_EQ(stream_close(stream), 0);
}

// A long direct write that fails, from the device or from the file's limit, is short and marks
// the stream until its error is cleared; a write within the limit is taken, and the bytes
// written before the failure stay in the file.
TEST_F(FileCallTest, FailedDirectWriteIsShortAndMarksTheStream) {
  struct Case {
    const char* name;
    bool limit;
  };
  for (const Case& c : {Case{"device", false}, Case{"limit", true}}) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath(std::string("direct_fail_") + c.name);
    const int handle = path_open_handle(path.c_str(), "w+b");
    ASSERT_GE(handle, 0);
    Stream* stream = stream_over_handle(handle, path.c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    std::vector<unsigned char> bytes(60000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    ASSERT_EQ(write_bytes_direct(bytes.data(), 40000, stream), 40000u);
    if (c.limit) ASSERT_EQ(file_stream_set_limit(handle, 90000), 0);
    else set_file_call_fault(kFileCallWrite, 1, ENOSPC);
    EXPECT_LT(write_bytes_direct(bytes.data(), bytes.size(), stream), bytes.size());
    EXPECT_NE(stream_error(stream), 0);
    EXPECT_EQ(file_stream_failed(handle), 1);
    EXPECT_NE(stream_sync(stream), 0);
    stream_clear_error(stream);
    EXPECT_EQ(stream_error(stream), 0);
    ASSERT_EQ(stream_seek(stream, 40000, 0), 0);
    EXPECT_EQ(write_bytes_direct(bytes.data(), 40000, stream), 40000u) << "within the limit";
    EXPECT_EQ(stream_error(stream), 0);
    ASSERT_EQ(stream_seek(stream, 0, 0), 0);
    std::vector<unsigned char> back(80004);
    ASSERT_EQ(read_records(back.data(), 1, back.size(), stream), 80000u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 40000, back.begin()));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 40000, back.begin() + 40000));
    EXPECT_EQ(stream_close(stream), 0);
  }
}

// A write larger than the stream's buffer that fails (a full device) is a short count and the
// error of that first failure is kept, never a copy past the caller's data; a second name made
// with file_link is counted and refused like any call.
TEST_F(FileCallTest, LargeFailingWriteIsShortAndKeepsItsError) {
  const std::string path = tempPath("big.bin");
  const int handle = path_open_handle(path.c_str(), "w+bx");
  ASSERT_GE(handle, 0);
  std::FILE* stream = file_stream(handle, "w+b");
  ASSERT_NE(stream, nullptr);
  const std::vector<char> data(200000, 'x');
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  EXPECT_LT(std::fwrite(data.data(), 1, data.size(), stream), data.size());
  EXPECT_EQ(file_stream_failed(handle), 1);
  EXPECT_EQ(file_stream_error(handle), ENOSPC);
  std::fclose(stream);

  const std::string second = tempPath("second.bin");
  clear_file_call_counts();
  set_file_call_fault(kFileCallLink, 1, EIO);
  EXPECT_EQ(file_link(path.c_str(), second.c_str()), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(exists(second));
  EXPECT_EQ(file_link(path.c_str(), second.c_str()), 0);
  EXPECT_EQ(file_link(path.c_str(), second.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(file_call_count(kFileCallLink), 3);
}

}  // namespace
}  // namespace tracery
