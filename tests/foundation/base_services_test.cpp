/*
 * Checks the services that the rest of the program stands on: reports and fatal errors, memory,
 * text formatting, streams, temporary files and the routing of output. In most tests the fixture's
 * replacements are in force, so that a report is captured for the test to take and a fatal error
 * is thrown as an exception. The last tests switch to the program's own routing, where reports go
 * to standard error and a fatal error ends the process. Formatters and output sinks are global, so
 * a test that installs one keeps the previous one and puts it back.
 */
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/path_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::FatalErrorThrown;
using testing::TraceryTest;

class BaseServicesTest : public TraceryTest {};

TEST_F(BaseServicesTest, AssertionReportsExpressionFileAndLineAndContinues) {
  int after = 0;
  // The macro reports the line it stands on, so this must be the line directly before the
  // assertion. Anything put between the two would make the expected number wrong.
  const int line = __LINE__ + 1;
  TR_ASSERT(1 + 1 == 3);
  after = 1;
  // Takes the captured reports away, so the check at the end of the test sees only what came after
  // it.
  auto reports = expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(after, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].text.find("1 + 1 == 3"), std::string::npos);
  EXPECT_NE(reports[0].text.find("base_services_test.cpp"), std::string::npos);
  EXPECT_NE(reports[0].text.find("line " + std::to_string(line)), std::string::npos);
  TR_ASSERT(2 > 1);
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(BaseServicesTest, CallResultReportCarriesTheStatusText) {
  check_call_result("db->open()", "x.cpp", 12, "already open for write");
  auto reports = expectReports(ReportKind::CallResult, 1);
  EXPECT_NE(reports[0].text.find("db->open()"), std::string::npos);
  EXPECT_NE(reports[0].text.find("already open for write"), std::string::npos);
}

TEST_F(BaseServicesTest, FatalErrorGoesThroughTheReplaceableHandler) {
  // The handler installed for tests throws, which lets the test go on after a call that would
  // otherwise not return.
  EXPECT_THROW(fatal_error("disk %s is full", "A"), FatalErrorThrown);
  auto reports = expectReports(ReportKind::Fatal, 1);
  EXPECT_EQ(reports[0].text, "disk A is full");
}

TEST_F(BaseServicesTest, AllocatorsGiveUsableMemory) {
  auto* zeroed = static_cast<unsigned char*>(alloc_zeroed(64, 4));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(zeroed[i], 0);
  auto* grown = static_cast<unsigned char*>(mem_alloc(16));
  ASSERT_NE(grown, nullptr);
  std::memset(grown, 0xAB, 16);
  // Growing may move the block, so only the returned pointer is used from here on. The old 16
  // bytes must come along; the last of them is checked.
  grown = static_cast<unsigned char*>(mem_realloc(grown, 4096));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[15], 0xAB);
  mem_free(grown);
  mem_free(zeroed);
  // A size of zero still gives a pointer that is not null and can be freed, so callers need no
  // special case for it.
  void* checked = alloc_checked(0);
  EXPECT_NE(checked, nullptr);
  mem_free(checked);
}

TEST_F(BaseServicesTest, CheckedAllocationThatCannotBeMetIsFatal) {
  // Half of the address range is more than can be had. The checked allocator treats this as fatal,
  // while mem_alloc answers null and leaves the decision to its caller.
  EXPECT_THROW(alloc_checked(static_cast<size_t>(-1) / 2), FatalErrorThrown);
  takeReports();
  EXPECT_EQ(mem_alloc(static_cast<size_t>(-1) / 2), nullptr);
}

TEST_F(BaseServicesTest, BoundedCopyTerminatesWithinTheBound) {
  char dest[6];
  std::memset(dest, 'x', sizeof dest);
  // The bound counts characters without the terminator: 5 characters and the zero fill the 6
  // bytes. Passing sizeof dest here would write one byte too many.
  copy_text_bounded(dest, "drawing", 5);
  EXPECT_STREQ(dest, "drawi");
  copy_text_bounded(dest, nullptr, 5);
  EXPECT_STREQ(dest, "");
}

// Shows the value and both bytes of the word, so the test can see that the arguments arrive whole
// and in the right places.
int fake_units(char* out, size_t size, double value, int word) {
  return std::snprintf(out, size, "<%g|%d|%d>", value, word & 0xff, (word >> 8) & 0xff);
}

TEST_F(BaseServicesTest, FormatTextHandlesStandardAndUnitConversions) {
  UnitFormatter previous = set_unit_formatter(fake_units);
  struct Case {
    std::string expected;
    std::string actual;
  };
  char b[128];
  // The actual text is copied into a string at once, because the buffer b is used again for the
  // next case.
  std::vector<Case> cases;
  format_text(b, sizeof b, "%d-%5.2f-%s-%%-%x", 42, 3.14159, "ok", 255);
  cases.push_back({"42- 3.14-ok-%-ff", b});
  // %U takes two arguments, the word and then the real. 0x0302 gives low byte 2 and high byte 3;
  // the 7 behind it shows that the following arguments are still in step.
  format_text(b, sizeof b, "len %U at %lld", 0x0302, 1.5, 7LL);
  cases.push_back({"len <1.5|2|3> at 7", b});
  // The stars take width 4 and precision 1 from the arguments. 2.25 lies exactly between 2.2 and
  // 2.3 and goes to the even digit.
  format_text(b, sizeof b, "%*d|%.*f|%zu", 4, 7, 1, 2.25, static_cast<size_t>(9));
  cases.push_back({"   7|2.2|9", b});
  format_text(b, sizeof b, "%s", static_cast<const char*>(nullptr));
  cases.push_back({"(null)", b});
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
  set_unit_formatter(previous);
}

// The fixed-point writer gives the C library's text for every value it takes: ties of the exact
// binary value go to even, carries reach the integer part, tiny and negative values keep their
// sign, and what it leaves (infinities, not-a-numbers, huge values) writes nothing.
TEST_F(BaseServicesTest, FixedPointRealsAreWrittenAsTheCLibraryWritesThem) {
  // Exact ties such as 0.125 at two places (0.12) and 0.375 (0.38), carries such as 9.99999999995,
  // and values near the limits of the range.
  const double edges[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1e-5, -1e-5, 0.99995, 9.99999999995,
                          123456.78905, -0.00004999, 4503599627370496.5, 9007199254740993.0, 9.1e18, -9.1e18,
                          5e-324, 1e-300, 0.1, 0.7, 2.675, 1.005, 1e15 + 0.3};
  char ours[64], theirs[64];
  for (double value : edges) {
    for (int precision = 0; precision <= 9; ++precision) {
      std::snprintf(theirs, sizeof theirs, "%.*f", precision, value);
      ASSERT_EQ(format_fixed_exact(ours, sizeof ours, value, precision), static_cast<int>(std::strlen(theirs)));
      EXPECT_STREQ(ours, theirs) << value << " at " << precision;
    }
  }
  // Values over the whole range of magnitudes, from a fixed sequence.
  unsigned long long state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The upper 53 bits divided by 2 to the power 53 give a fraction from 0 up to but not
    // including 1, without any rounding.
    const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;
    // Gives -60 to 39, so the values stay below 2 to the power 39 and well inside the range that
    // the function takes.
    const int exponent = static_cast<int>((state >> 3) % 100) - 60;
    const double value = ((state & 1) ? -1.0 : 1.0) * std::ldexp(mantissa, exponent);
    const int precision = static_cast<int>((state >> 20) % 10);
    std::snprintf(theirs, sizeof theirs, "%.*f", precision, value);
    ASSERT_GE(format_fixed_exact(ours, sizeof ours, value, precision), 0) << value;
    ASSERT_STREQ(ours, theirs) << value << " at " << precision;
  }
  // 9.1e18 above is still written and 9.3e18 is not. The answer -1 tells the caller to format the
  // value in another way.
  for (double left : {double{INFINITY}, -double{INFINITY}, double{NAN}, 9.3e18, -1e300})
    EXPECT_EQ(format_fixed_exact(ours, sizeof ours, left, 4), -1);
  EXPECT_EQ(format_fixed_exact(ours, sizeof ours, 1.0, 10), -1);
  EXPECT_EQ(format_fixed_exact(ours, sizeof ours, 1.0, -1), -1);
  // Cut to the buffer, the whole length still answered.
  char small[5];
  // The full text -12.3456 has 8 characters. Four of them and the terminator fit, so an answer of
  // at least the buffer's size means that the text was cut.
  EXPECT_EQ(format_fixed_exact(small, sizeof small, -12.3456, 4), 8);
  EXPECT_STREQ(small, "-12.");
}

// The conversions written without the C library's formatter (plain text, whole numbers and
// fixed-point reals) read as the C library writes them, beside those it still writes.
TEST_F(BaseServicesTest, PlainConversionsReadAsTheCLibraryWritesThem) {
  char b[256], expected[256];
  // The same format and arguments go to both formatters, so sizes that depend on the platform,
  // such as LONG_MAX, need no literal text. INT_MIN and LLONG_MIN are there because their positive
  // counterparts do not fit the same type.
  format_text(b, sizeof b, "%s|%d|%i|%ld|%lld|%f|%.4f,|%.0f|%5d|%-3s|%.2s|%+d|%hd", "text", INT_MIN, -7, LONG_MAX,
              LLONG_MIN, -1234.5678, 0.00005, 2.5, 42, "a", "abc", 3, static_cast<short>(-2));
  std::snprintf(expected, sizeof expected, "%s|%d|%i|%ld|%lld|%f|%.4f,|%.0f|%5d|%-3s|%.2s|%+d|%hd", "text", INT_MIN, -7,
                LONG_MAX, LLONG_MIN, -1234.5678, 0.00005, 2.5, 42, "a", "abc", 3, static_cast<short>(-2));
  EXPECT_STREQ(b, expected);
  format_text(b, sizeof b, "%f %.3f", INFINITY, NAN);
  std::snprintf(expected, sizeof expected, "%f %.3f", INFINITY, NAN);
  EXPECT_STREQ(b, expected);
  char small[6];
  // Unlike format_fixed_exact, this answers the characters actually stored: 5 of the 8 in
  // -12345xy.
  EXPECT_EQ(format_text(small, sizeof small, "%d%s", -12345, "xy"), 5);
  EXPECT_STREQ(small, "-1234");
}

TEST_F(BaseServicesTest, FormatTextTruncatesToTheBuffer) {
  char b[8];
  std::memset(b, 'x', sizeof b);
  int n = format_text(b, sizeof b, "%s and %d", "overlong", 12345);
  EXPECT_EQ(n, 7);
  EXPECT_STREQ(b, "overlon");
}

TEST_F(BaseServicesTest, StreamsReadWriteSeekAndTruncate) {
  std::string path = tempPath("records.bin");
  Stream* s = stream_open(path.c_str(), "w+b");
  ASSERT_NE(s, nullptr);
  const int records[3] = {1, 2, 3};
  EXPECT_EQ(write_records(records, sizeof(int), 3, s), 3u);
  EXPECT_EQ(stream_tell(s), 12);
  // The last argument of a seek is 0 for the start, 1 for the current position and 2 for the end.
  EXPECT_EQ(stream_seek(s, 4, 0), 0);
  int back[3] = {};
  // From offset 4 only 8 of the 12 bytes remain, so two whole records are read and the answer
  // counts records, not bytes.
  EXPECT_EQ(read_records(back, sizeof(int), 3, s), 2u);  // a short read at the end
  EXPECT_EQ(back[0], 2);
  EXPECT_EQ(stream_seek(s, 0, 2), 0);
  EXPECT_EQ(stream_put_char('\n', s), '\n');
  EXPECT_EQ(stream_seek(s, -1, 1), 0);
  EXPECT_EQ(stream_get_char(s), '\n');
  EXPECT_EQ(stream_get_char(s), -1);
  char name[300];
  stream_file_name(s, name, sizeof name);
  EXPECT_EQ(path, name);
  // Truncating empties the file; the seek to the end below then finds position 0.
  EXPECT_EQ(stream_truncate(s), 0);
  EXPECT_EQ(stream_get_char(s), -1);
  EXPECT_EQ(stream_seek(s, 0, 2), 0);
  EXPECT_EQ(stream_tell(s), 0);
  stream_close(s);

  // Cleared first, so that the 1 below must come from this failed open.
  g_open_failed = 0;
  EXPECT_EQ(stream_open(tempPath("missing/file").c_str(), "rb"), nullptr);
  EXPECT_EQ(g_open_failed, 1);
}

// A relative seek counts from the bytes written, also while they are still in the buffer.
TEST_F(BaseServicesTest, RelativeSeekCountsBytesStillBuffered) {
  Stream* s = stream_open(tempPath("seek.bin").c_str(), "w+b");
  ASSERT_NE(s, nullptr);
  const std::vector<char> zeros(50, 0);
  EXPECT_EQ(write_records(zeros.data(), 1, zeros.size(), s), zeros.size());
  EXPECT_EQ(stream_seek(s, 10, 0), 0);
  EXPECT_EQ(write_records("abcd", 1, 4, s), 4u);
  // The four letters fill 10 to 13 and leave the position at 14; 20 further is 34. The z moves it
  // to 35, and 22 back is 13, where the d stands. Counting from the file on disk instead of the
  // buffer would give other places.
  EXPECT_EQ(stream_seek(s, 20, 1), 0);
  EXPECT_EQ(stream_tell(s), 34);
  EXPECT_EQ(write_records("z", 1, 1, s), 1u);
  EXPECT_EQ(stream_seek(s, -22, 1), 0);
  EXPECT_EQ(stream_get_char(s), 'd');
  EXPECT_EQ(stream_seek(s, 0, 2), 0);
  EXPECT_EQ(stream_tell(s), 50);
  EXPECT_EQ(stream_close(s), 0);
}

// A write that failed when the buffer was emptied is not forgotten: the sync that is to put the
// file on disk fails, as does the close of a stream whose last bytes could not be written.
TEST_F(BaseServicesTest, FailedBufferedWritesFailTheSyncAndTheClose) {
  Stream* s = stream_open(tempPath("full.bin").c_str(), "w+bx");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_sync(s), 0);
  // Set after the first sync has succeeded, so the failure meets the flush below and not the
  // opening of the file.
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  const std::vector<char> bytes(100, 'x');
  EXPECT_EQ(write_records(bytes.data(), 1, bytes.size(), s), bytes.size());  // buffered
  EXPECT_NE(stream_flush(s), 0);
  EXPECT_NE(stream_sync(s), 0);  // nothing left to flush, but the bytes were lost
  // The failure was already reported and nothing is left in the buffer, so this close succeeds. In
  // the second half the close itself has to write the bytes, and it is the close that fails.
  EXPECT_EQ(stream_close(s), 0);

  s = stream_open(tempPath("late.bin").c_str(), "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(write_records(bytes.data(), 1, bytes.size(), s), bytes.size());
  set_file_call_fault(kFileCallWrite, 1, EIO);
  EXPECT_EQ(stream_close(s), -1);
  EXPECT_EQ(stream_close(nullptr), -1);
}

TEST_F(BaseServicesTest, ReadLineStopsAtTheBufferSize) {
  std::string path = writeTempFile("lines.txt", "first line\nsecond\n");
  Stream* s = stream_open(path.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  char line[6];
  ASSERT_NE(stream_read_line(line, sizeof line, s), nullptr);
  EXPECT_STREQ(line, "first");
  stream_close(s);
}

TEST_F(BaseServicesTest, TempFilesArePrivateAndRemovedOnClose) {
  Stream* s = nullptr;
  ASSERT_EQ(open_temp_file(&s, tempDir().c_str(), "lst", "tmp", 0), 0);
  char name[300];
  stream_file_name(s, name, sizeof name);
  struct stat st{};
  ASSERT_EQ(::stat(name, &st), 0);
  // Read and write for the owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(std::strstr(name, ".tmp"), nullptr);
  Stream* other = nullptr;
  // The same directory, prefix and extension while the first file is still open: the name must
  // come out different.
  ASSERT_EQ(open_temp_file(&other, tempDir().c_str(), "lst", "tmp", 0), 0);
  char other_name[300];
  stream_file_name(other, other_name, sizeof other_name);
  EXPECT_STRNE(name, other_name);
  close_temp_stream(s);
  close_temp_stream(other);
  EXPECT_NE(::stat(name, &st), 0);
}

TEST_F(BaseServicesTest, FindFileEntryMatchesNamesPatternsAndDefaultExtension) {
  writeTempFile("plan.trd", "x");
  writeTempFile("notes.txt", "hello");
  char found[512];
  FileEntryInfo info{};
  // There is no file called plan, so the default extension is added and the full name found is
  // returned.
  EXPECT_EQ(find_file_entry(tempPath("plan").c_str(), "trd", found, sizeof found, &info), 0);
  EXPECT_EQ(std::string(found), tempPath("plan.trd"));
  // A pattern is matched against the directory's entries; the size 5 is that of the text hello in
  // notes.txt.
  EXPECT_EQ(find_file_entry(tempPath("no*.txt").c_str(), nullptr, found, sizeof found, &info), 0);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.is_directory, 0);
  EXPECT_EQ(find_file_entry(tempPath("absent").c_str(), "trd", found, sizeof found, nullptr), -3);
  EXPECT_EQ(find_file_entry("", nullptr, found, sizeof found, nullptr), -3);
}

TEST_F(BaseServicesTest, RealValidity) {
  EXPECT_TRUE(real_is_valid(1.0e300));
  EXPECT_FALSE(real_is_valid(NAN));
  EXPECT_FALSE(real_is_valid(INFINITY));
}

std::string g_printed;
void capture_output(const char* text) { g_printed += text; }

TEST_F(BaseServicesTest, PrintMessageGoesToTheCommandLineSink) {
  g_printed.clear();
  OutputSink previous = set_output_sink(capture_output);
  print_message("Radius <%.1f>: ", 2.5);
  set_output_sink(previous);
  EXPECT_EQ(g_printed, "Radius <2.5>: ");
}


// The program's routing: the command line (the output sink) gets one short notice for a run of
// reports with nothing else printed between them, never a report's own text; the texts go to
// standard error.
TEST_F(BaseServicesTest, ProgramReportsGoToStandardErrorWithOneShortNoticePerRun) {
  loadMessages();
  const std::string notice = std::string(lookup_message(kReportNoticeGroup, kReportNoticeInternal)) + "\n";
  // Guards the comparisons below: with no notice text they could pass although nothing was
  // printed.
  ASSERT_GT(notice.size(), 10u);
  g_printed.clear();
  OutputSink previous = set_output_sink(capture_output);
  // From here reports no longer go to the tests' capture, so the steps have to be judged by the
  // two outputs.
  route_program_reports();
  ::testing::internal::CaptureStderr();
  struct Step {
    const char* what;
    void (*act)();
    std::string printed_after;  // all the command line holds after the step
  } steps[] = {
      {"a first assertion", [] { report_assertion("x > 0", "unit.cpp", 41); }, notice},
      {"a second report of the run", [] { check_call_result("open()", "unit.cpp", 42, "not open"); }, notice},
      {"a formatted report of the run", [] { report_formatted("trace %d", 7); }, notice},
      {"other output", [] { print_message("Command: "); }, notice + "Command: "},
      {"a report after it", [] { report_library_assertion("n < 4", "array.h", 9); }, notice + "Command: " + notice},
  };
  // The captured text is cumulative. The second and third reports add nothing because they belong
  // to the same run; the printed prompt ends the run, so the last report gets a new notice.
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(g_printed, step.printed_after) << step.what;
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  set_output_sink(previous);
  for (const char* text : {"x > 0 (unit.cpp, line 41)", "open() returned not open (unit.cpp, line 42)", "trace 7",
                           "n < 4 (array.h, line 9)"})
    EXPECT_NE(err.find(text), std::string::npos) << text << " in " << err;
  EXPECT_EQ(pendingReports(), 0u);  // the program's sink took them, not the tests' capture
}

// The terminal gets every piece as it stands, one character, a lone line end or longer text.
TEST_F(BaseServicesTest, TerminalTextGoesOutAsWritten) {
  ::testing::internal::CaptureStdout();
  for (const char* piece : {"a", "\n", "", "bc\n", "d", "\n", "\n", "e f"}) write_terminal_text(piece);
  write_terminal_text(nullptr);
  // Text still held by the C library would otherwise be missing when the capture is read.
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a\nbc\nd\n\ne f");
}

int g_cleanups = 0;
void count_cleanup() {
  // The count goes into the printed line because the cleanup runs in another process, whose
  // variables the test cannot read.
  ++g_cleanups;
  std::fprintf(stderr, "cleanup %d ran\n", g_cleanups);
}
void print_to_stderr(const char* text) { std::fputs(text, stderr); }

TEST_F(BaseServicesTest, ProgramFatalErrorShowsItsNoticeRunsTheCleanupOnceAndEndsWithFailure) {
  loadMessages();
  const std::string notice = lookup_message(kReportNoticeGroup, kReportNoticeFatal);
  ASSERT_GT(notice.size(), 10u);
  // The notice is looked for in the command line, which this test sends to standard error.
  EXPECT_EXIT(
      {
        set_output_sink(print_to_stderr);
        route_program_reports();
        set_fatal_cleanup(count_cleanup);
        fatal_error("page file %s is full", "P7");
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "fatal error: page file P7 is full\n(.|\n)*ends now(.|\n)*cleanup 1 ran");
  // Without a fatal error nothing runs the cleanup.
  route_program_reports();
  // The fatal error above ran in a child process, so the cleanup set there is not set here and the
  // counter is still 0.
  set_fatal_cleanup(count_cleanup);
  // Setting a cleanup returns the one it replaces, and null removes it, so no later fatal error
  // can call it.
  EXPECT_EQ(set_fatal_cleanup(nullptr), count_cleanup);
  EXPECT_EQ(g_cleanups, 0);
}

}  // namespace
}  // namespace tracery
