/*
 * Exercises the completion of typed file names to full paths, the opening of completed names, and
 * font substitution driven by a map file. The fixture keeps two message channels apart: text sent
 * to the output sink gathers in g_command_line, while alerts are caught on stderr. takeAlerts and
 * takeCommandLine empty their channel, so a check sees just what was written since the previous
 * take. The code under test holds global state, which SetUp and TearDown install and reset around
 * each test. Completed paths are handed over to the caller, and taken() compares and frees them in
 * one step.
 */
#include "foundation/file_name_completion.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "annotation/font_services.h"
#include "foundation/config_store.h"
#include "foundation/path_name.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The sink receives nothing but the text, so the capture has to go to a global. It appends, so a
// message delivered in several pieces still compares as one string.
std::string g_command_line;
void capture_command_line(const char* text) { g_command_line += text; }

// Captures the command line (print_message) and the alert boxes (stderr) apart.
class FileNameCompletionTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_command_line.clear();
    install_font_lookup_hooks();  // as start-up does
    set_output_sink(capture_command_line);
    // These two flags steer where an error message goes. One test ends with g_alerts_redirected at
    // 1, so both are zeroed here and no test depends on the order in which tests run.
    g_alerts_redirected = 0;
    g_open_failed = 0;
    ::testing::internal::CaptureStderr();
  }

  // GoogleTest allows one stderr capture at a time, so the one still open must end here or the
  // next SetUp could not start its own. Alerts still pending are dropped unchecked; a test that
  // cares about them has to call takeAlerts first.
  void TearDown() override {
    ::testing::internal::GetCapturedStderr();
    set_output_sink(nullptr);
    reset_file_name_completion_state();
    reset_font_services_state();
    reset_config_store_state();
    TraceryTest::TearDown();
  }

  // Reading the captured text also ends the capture, so a new one starts at once. Without it later
  // alerts would escape to the real stderr and TearDown would have no capture to end.
  std::string takeAlerts() {
    std::string text = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return text;
  }

  // The swap hands over the text and leaves the global empty, so a second call with no output
  // between returns "".
  std::string takeCommandLine() {
    std::string text;
    text.swap(g_command_line);
    return text;
  }

  // Takes ownership: the text is copied before the buffer is freed, and the caller's pointer must
  // not be used afterwards. A null path becomes "(null)", so the case tables can state it as
  // ordinary text.
  static std::string taken(char* full) {
    std::string text = full ? full : "(null)";
    mem_free(full);
    return text;
  }

  // The map's entries in order as "requested;substitute".
  static std::vector<std::string> mapEntries() {
    std::vector<std::string> entries;
    // Follows the links, so the result shows the order in which map_font_name can meet the
    // entries, not just which ones exist.
    for (FontNameMapNode* node = g_font_name_map.head; node; node = node->next)
      entries.push_back(std::string(node->requested) + ";" + node->substitute);
    return entries;
  }
};

// Result 0 accepts the name and 1 refuses it, but a refused name still yields its path where one
// could be formed; here only the empty name leaves null. "plan." counts as having no extension and
// gets "trd". "plan.TRD" passes against ".trd" because the comparison ignores case and a leading
// dot.
TEST_F(FileNameCompletionTest, CompletesWithDirectoryAndDefaultExtension) {
  const std::string t = tempDir();
  // 254 characters still fit the usual 255-byte limit for one file name, but adding ".trd" makes
  // 258.
  const std::string long_base(254, 'b');
  struct Case {
    std::string name;
    const char* extension;
    int flags;
    int result;
    std::string full;
    const char* reason;  // null: no message
  } cases[] = {
      {"plan", "trd", 0, 0, t + "/plan.trd", nullptr},
      {"plan.tri", "trd", 0, 0, t + "/plan.tri", nullptr},
      {"plan.tri", "trd", kFileNameDefaultOnly, 1, t + "/plan.tri", "this extension is not allowed here"},
      {"plan.TRD", ".trd", kFileNameDefaultOnly, 0, t + "/plan.TRD", nullptr},
      {"plan.tri", "trd", kFileNameDefaultOnly | kFileNameSilent, 1, t + "/plan.tri", nullptr},
      {"plan.", "trd", 0, 0, t + "/plan.trd", nullptr},
      {"plan", nullptr, kFileNameDefaultOnly, 0, t + "/plan", nullptr},
      {"/elsewhere/x", "trd", 0, 0, "/elsewhere/x.trd", nullptr},
      {"sub/../x.trd", "trd", 0, 0, t + "/x.trd", nullptr},
      {"", "trd", 0, 1, "(null)", "invalid file name"},
      // The default extension would make the name too long: refused, the path still given.
      {long_base, "trd", 0, 1, t + "/" + long_base, "invalid file name"},
  };
  for (const Case& c : cases) {
    // Starts as a non-null junk pointer, so a call that forgets to write its output cannot pass
    // for one that set it to null.
    char* full = reinterpret_cast<char*>(1);
    EXPECT_EQ(complete_file_name(c.flags, t.c_str(), c.name.c_str(), c.extension, 0, 0, &full), c.result)
        << c.name;
    EXPECT_EQ(taken(full), c.full) << c.name;
    std::string alerts = takeAlerts();
    if (c.reason) {
      EXPECT_NE(alerts.find(c.reason), std::string::npos) << c.name << ": " << alerts;
      // Without file dialogs the alert puts the typed name before the reason, not the completed
      // path. For the empty name this looks for just ": ".
      EXPECT_NE(alerts.find(c.name + ": "), std::string::npos) << c.name << ": " << alerts;
    } else {
      EXPECT_EQ(alerts, "") << c.name;
    }
    EXPECT_EQ(takeCommandLine(), "") << c.name;
  }
}

// The directory is a single component of 300 characters, too long for a file name. It is resolved
// first, so no path is given back at all, unlike an overlong name, which still returns one. The
// message nevertheless names the typed "plan".
TEST_F(FileNameCompletionTest, UnusableDirectoryFailsBeforeTheName) {
  std::string bad_directory = "/" + std::string(300, 'd');
  char* full = reinterpret_cast<char*>(1);
  EXPECT_EQ(complete_file_name(0, bad_directory.c_str(), "plan", "trd", 0, 0, &full), 1);
  EXPECT_EQ(full, nullptr) << "the name was never resolved";
  EXPECT_NE(takeAlerts().find("plan: invalid file name."), std::string::npos);
  // Without a directory the name is completed in the current directory.
  EXPECT_EQ(complete_file_name(0, "", "plan", "trd", 0, 0, &full), 0);
  EXPECT_EQ(taken(full), current_directory() + "/plan.trd");
}

// The check refuses exactly the text "bad". "bad.trd" fails on its base name and "ok.bad" on its
// extension, which shows that the extension is passed without its dot.
TEST_F(FileNameCompletionTest, PatternCheckSeesExtensionThenBaseName) {
  set_name_pattern_check([](const char* text) { return std::strcmp(text, "bad") != 0 ? 1 : 0; });
  struct Case {
    const char* name;
    int flags;
    int result;
  } cases[] = {
      {"bad.trd", kFileNameCheckPattern, 1},
      {"ok.bad", kFileNameCheckPattern, 1},
      {"ok.trd", kFileNameCheckPattern, 0},
      {"bad.trd", 0, 0},  // without flag 1 no check is made
  };
  for (const Case& c : cases) {
    // A null output pointer is allowed when only the verdict matters; then there is no path to
    // free.
    EXPECT_EQ(complete_file_name(c.flags | kFileNameSilent, tempDir().c_str(), c.name, nullptr, 0, 0, nullptr),
              c.result)
        << c.name;
  }
  EXPECT_EQ(check_name_pattern("bad"), 0);
  // Passing null brings back the check that accepts everything. The check is global, so leaving
  // the lambda installed would affect later calls that ask for it.
  set_name_pattern_check(nullptr);
  EXPECT_EQ(check_name_pattern("bad"), 1) << "the installed check accepts every text";
}

TEST_F(FileNameCompletionTest, ErrorGoesToTheCommandLineAfterAMarkedOpenFailure) {
  // With this flag set, a refused name is written to the sink as a line break, the typed name, a
  // colon and the reason, and stderr stays empty.
  g_open_failed = 1;
  EXPECT_EQ(complete_file_name(kFileNameDefaultOnly, tempDir().c_str(), "plan.tri", "trd", 0, 0, nullptr), 1);
  EXPECT_EQ(takeAlerts(), "");
  EXPECT_EQ(takeCommandLine(), "\nplan.tri: this extension is not allowed here.\n");

  // With file dialogs in use the other form is used.
  set_file_dialog_test([](int) { return 1; });
  // With the flag off and a dialog test that answers 1, the alert has two lines, the name and then
  // the reason, with no colon between them.
  g_open_failed = 0;
  EXPECT_EQ(complete_file_name(kFileNameDefaultOnly, tempDir().c_str(), "plan.tri", "trd", 0, 0, nullptr), 1);
  EXPECT_EQ(takeAlerts(), "plan.tri\nthis extension is not allowed here.\n");

  // Redirected output prints the alert on the command line.
  g_alerts_redirected = 1;
  // Redirection changes the channel but not the wording: the dialog test is still installed, so
  // the same two-line text arrives at the sink.
  EXPECT_EQ(complete_file_name(kFileNameDefaultOnly, tempDir().c_str(), "plan.tri", "trd", 0, 0, nullptr), 1);
  EXPECT_EQ(takeAlerts(), "");
  EXPECT_EQ(takeCommandLine(), "plan.tri\nthis extension is not allowed here.\n");
}

// Bad arguments are reported as assertions and handled, not treated as fatal. Each expectReports
// covers the calls since the one before it, which is why the expected number stays at 1.
TEST_F(FileNameCompletionTest, MissingNameAndNonZeroArgumentAreAsserted) {
  char* full = reinterpret_cast<char*>(1);
  EXPECT_EQ(complete_file_name(0, nullptr, nullptr, "trd", 0, 0, &full), 1);
  EXPECT_EQ(full, nullptr);
  expectReports(ReportKind::Assertion, 1);
  // The non-zero sixth argument is reported, yet the name is completed as usual with result 0.
  EXPECT_EQ(complete_file_name(0, tempDir().c_str(), "plan", "trd", 0, 5, &full), 0);
  EXPECT_EQ(taken(full), tempPath("plan.trd"));
  expectReports(ReportKind::Assertion, 1);

  Stream* stream = reinterpret_cast<Stream*>(1);
  // The junk pointer must be overwritten with null even when the call fails before any file is
  // touched, so callers can rely on testing the stream.
  EXPECT_EQ(open_named_file(0, nullptr, nullptr, nullptr, "r", &stream, nullptr), 1);
  EXPECT_EQ(stream, nullptr);
  expectReports(ReportKind::Assertion, 1);
  // The file has to exist here, so that result 2 comes from the null stream pointer and not from a
  // missing file.
  writeTempFile("plan.trd", "x");
  EXPECT_EQ(open_named_file(kFileNameSilent, tempDir().c_str(), "plan", "trd", "r", nullptr, nullptr), 2);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(FileNameCompletionTest, OpensTheCompletedName) {
  writeTempFile("plan.trd", "abc");
  Stream* stream = nullptr;
  char* full = nullptr;
  // On success the caller owns two things: the stream, to be closed, and the full path, to be
  // freed.
  ASSERT_EQ(open_named_file(0, tempDir().c_str(), "plan", "trd", "rb", &stream, &full), 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream_get_char(stream), 'a');
  stream_close(stream);
  EXPECT_EQ(taken(full), tempPath("plan.trd"));

  // Mode "w" may name a file that does not exist yet, so the check for an ordinary file must let a
  // missing one through.
  ASSERT_EQ(open_named_file(0, tempDir().c_str(), "new", "txt", "w", &stream, nullptr), 0);
  ASSERT_NE(stream, nullptr);
  stream_close(stream);
  EXPECT_TRUE(path_is_ordinary_file(tempPath("new.txt").c_str()));
  EXPECT_EQ(takeAlerts(), "");
  EXPECT_EQ(takeCommandLine(), "");
}

// Result 1 means the name was refused before any opening, 2 that the completed name could not be
// opened. In both cases the full path is still given back, even with kFileNameSilent.
TEST_F(FileNameCompletionTest, OpenFailuresAreReportedWithTheFullPath) {
  std::string dir = tempPath("sub");
  // Linux lets a directory be opened for reading, so the check for an ordinary file is what
  // refuses "sub". kFileNameAnyStream lifts that check and the same open succeeds.
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string fifo = tempPath("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* extension;
    int flags;
    int result;
    std::string full;
    const char* reason;
  } cases[] = {
      {"missing", "trd", 0, 2, tempPath("missing.trd"), "cannot be opened"},
      {"sub", nullptr, 0, 2, dir, "is not an ordinary file"},
      // A pipe is refused without being opened, which would wait for a writer.
      {"pipe", nullptr, 0, 2, fifo, "is not an ordinary file"},
      {"sub", nullptr, kFileNameAnyStream, 0, dir, nullptr},
      {"x.tri", "trd", kFileNameDefaultOnly, 1, tempPath("x.tri"), "this extension is not allowed here"},
      {"missing", "trd", kFileNameSilent, 2, tempPath("missing.trd"), nullptr},
  };
  for (const Case& c : cases) {
    Stream* stream = reinterpret_cast<Stream*>(1);
    char* full = nullptr;
    EXPECT_EQ(open_named_file(c.flags, tempDir().c_str(), c.name, c.extension, "r", &stream, &full), c.result)
        << c.name;
    // The stream is non-null exactly when the result is 0. The junk start value makes this also
    // prove that each failure writes null.
    EXPECT_EQ(stream != nullptr, c.result == 0) << c.name;
    if (stream) stream_close(stream);
    EXPECT_EQ(taken(full), c.full) << c.name;
    std::string line = takeCommandLine();
    if (c.reason) {
      // Open failures name the full path; name errors the typed name.
      std::string shown = c.result == 2 ? c.full : std::string(c.name);
      EXPECT_EQ(line, "\n" + shown + ": " + c.reason + ".\n") << c.name;
    } else {
      EXPECT_EQ(line, "") << c.name;
    }
    EXPECT_EQ(takeAlerts(), "") << "no file dialogs: the command line is used";
  }

  set_file_dialog_test([](int) { return 1; });
  Stream* stream = nullptr;
  EXPECT_EQ(open_named_file(0, tempDir().c_str(), "missing", "trd", "r", &stream, nullptr), 2);
  // The two-line alert form also shows the full path for an open failure, not the typed "missing".
  EXPECT_EQ(takeAlerts(), tempPath("missing.trd") + "\ncannot be opened.\n");
  EXPECT_EQ(takeCommandLine(), "");
}

// An entry needs text on both sides of the separator. Blanks around each side are dropped and the
// substitute ends at the first blank, so "  Spaced  ;  sub  extra words" gives "Spaced;sub". '#'
// starts a comment even after the separator, which leaves "commented;#away" without a substitute.
// Backslashes become slashes, and the last line counts without a line end.
TEST_F(FileNameCompletionTest, FontMapReadsWellFormedLinesAndSkipsTheRest) {
  // Past the longest line a ';' follows: the rest of the line must not become an entry.
  std::string over_long = std::string(kFontMapLineMax + 10, 'x') + ";tail\n";
  std::string map = writeTempFile("fonts.map",
                                  "# substitutions\n"
                                  "old.fnt;new.fnt\n"
                                  "\n"
                                  "no separator here\n"
                                  "nothing after;\n"
                                  "blank after;   \t\n"
                                  ";no requested name\n"
                                  "commented;#away\n" +
                                      over_long +
                                      "  Spaced  ;  sub  extra words\n"
                                      "win;fonts\\dir\\sub.fnt # trailing comment\n"
                                      "last;final");
  ASSERT_EQ(load_font_name_map(map.c_str()), 1);
  std::vector<std::string> expected = {"old.fnt;new.fnt", "Spaced;sub", "win;fonts/dir/sub.fnt", "last;final"};
  EXPECT_EQ(mapEntries(), expected);
  // The count is stored apart from the linked list, so it is compared separately.
  EXPECT_EQ(g_font_name_map.count, 4);
  EXPECT_EQ(takeAlerts() + takeCommandLine(), "") << "malformed lines are skipped silently";
}

TEST_F(FileNameCompletionTest, FontMapSurvivesDamagedInput) {
  const char raw[] = "good;one\n\xff\xfe;\x01\x02\n\0\0;\0\nbad\0;x\nalso;\xc3\xa9t\xc3\xa9\n;;;;\n#\n\x80\x81\x82";
  // The explicit length keeps the zero bytes inside the text and drops only the final terminator;
  // building the string from raw alone would stop at the first zero.
  std::string damaged(raw, sizeof raw - 1);
  std::string map = writeTempFile("damaged.map", damaged);
  ASSERT_EQ(load_font_name_map(map.c_str()), 1);
  std::vector<std::string> entries = mapEntries();
  // Only the two well-formed lines have a fixed outcome. What the damaged lines between them
  // produce is left open, as long as every entry has both halves. The lines after "also" must add
  // nothing, since it has to be the last entry.
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries.front(), "good;one");
  EXPECT_EQ(entries.back(), "also;\xc3\xa9t\xc3\xa9");
  for (const std::string& entry : entries) {
    size_t semicolon = entry.find(';');
    ASSERT_NE(semicolon, std::string::npos);
    EXPECT_GT(semicolon, 0u) << "every entry has a requested name";
    EXPECT_LT(semicolon + 1, entry.size()) << "every entry has a substitute";
  }
}

TEST_F(FileNameCompletionTest, FontMapIsReadOncePerFileName) {
  std::string map = writeTempFile("fonts.map", "a;b\n");
  ASSERT_EQ(load_font_name_map(map.c_str()), 1);
  // The loaded map is recognised by its file name alone, so new contents under the same name go
  // unnoticed and the call still reports success.
  writeTempFile("fonts.map", "c;d\n");
  EXPECT_EQ(load_font_name_map(map.c_str()), 1);
  EXPECT_EQ(mapEntries(), std::vector<std::string>{"a;b"}) << "the same name is not read again";

  std::string other = writeTempFile("other.map", "e;f\n");
  // Another name replaces the map; the entries of the first file are not kept beside the new ones.
  ASSERT_EQ(load_font_name_map(other.c_str()), 1);
  EXPECT_EQ(mapEntries(), std::vector<std::string>{"e;f"});

  // Clearing must also forget the file name. If it stayed, the next load of that file would count
  // as already done and leave the map empty.
  clear_font_name_map();
  EXPECT_EQ(mapEntries(), std::vector<std::string>{});
  EXPECT_EQ(g_font_name_map.file_name, "");
  ASSERT_EQ(load_font_name_map(map.c_str()), 1);
  EXPECT_EQ(mapEntries(), std::vector<std::string>{"c;d"}) << "after clearing, the file is read again";
}

// A failed load must not be remembered as loaded, or the second call would skip the file that has
// appeared since.
TEST_F(FileNameCompletionTest, MissingFontMapFailsQuietlyAndIsRetried) {
  std::string map = tempPath("later.map");
  EXPECT_EQ(load_font_name_map(map.c_str()), 0);
  EXPECT_EQ(mapEntries(), std::vector<std::string>{});
  EXPECT_EQ(takeAlerts() + takeCommandLine(), "") << "the map is opened without messages";
  writeTempFile("later.map", "x;y\n");
  EXPECT_EQ(load_font_name_map(map.c_str()), 1);
  EXPECT_EQ(mapEntries(), std::vector<std::string>{"x;y"});
  EXPECT_EQ(load_font_name_map(nullptr), 0);
  EXPECT_EQ(load_font_name_map(""), 0);
}

// Lookup ignores the directory and the case, and takes the first entry that fits, so file order
// matters: "old" stops at old.fnt, while "old.pfb" passes over it because the extensions differ
// and reaches the later line.
TEST_F(FileNameCompletionTest, MapFontNameMatchesBaseNamesAndExtensions) {
  std::string map = writeTempFile("fonts.map", "old.fnt;new.fnt\nplain;other\nMixed;m2\nold.pfb;outline\n");
  ASSERT_EQ(load_font_name_map(map.c_str()), 1);
  struct Case {
    const char* name;
    const char* substitute;
  } cases[] = {
      {"old.fnt", "new.fnt"},
      {"old", "new.fnt"},          // no extension asked: the first node of that base name
      {"old.pfb", "outline"},      // both have extensions, which must agree
      {"old.xyz", nullptr},
      {"plain.fnt", "other"},      // the node has no extension
      {"MIXED", "m2"},
      {"/some/dir/old.fnt", "new.fnt"},
      {"nothing", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Null means that no entry fits. The text is not freed here, unlike a path from
    // complete_file_name.
    const char* found = map_font_name(c.name);
    EXPECT_EQ(found ? std::string(found) : "(null)", c.substitute ? c.substitute : "(null)")
        << (c.name ? c.name : "(null)");
  }
}

TEST_F(FileNameCompletionTest, SubstituteFontLoadsTheStandIn) {
  set_font_search_path(tempDir().c_str());
  std::string map = writeTempFile("fonts.map", "gone;standin\nother;absent\nshapes;symbols\n");
  ASSERT_EQ(load_font_name_map(map.c_str()), 1);
  // A text font (it has the header glyph 0) and a shape file (its glyphs start at 1).
  auto font_text = [](int first_glyph) {
    // Builds a font with a single glyph. Its number decides the kind: starting at 0 gives a text
    // font, starting at 1 a shape file.
    std::vector<std::uint8_t> bytes = build_ordinary_font({{first_glyph, {0, 8, 2, 0, 0}}}, kFontVersionTagCurrent, "");
    return std::string(bytes.begin(), bytes.end());
  };
  std::string font = writeTempFile("standin.fnt", font_text(0));
  FontStyleRecord text_style, shape_style;
  shape_style.flags = kStyleShapeFile;

  EXPECT_EQ(substitute_font("unmapped", &text_style), -1);
  EXPECT_EQ(substitute_font("other", &text_style), -1) << "the substitute cannot be found";
  EXPECT_EQ(substitute_font("gone", &text_style), 1);
  FontFileEntry entry;
  ASSERT_GE(find_font_file_entry("standin", &entry), 0);
  EXPECT_EQ(entry.kind, kFontKindText);
  EXPECT_EQ(std::string(entry.path), font);

  // Loaded already with the same kind: the table answers without the file.
  ASSERT_EQ(unlink(font.c_str()), 0);
  EXPECT_EQ(substitute_font("gone", &text_style), 1);
  // A text font does not stand in for a shape file.
  EXPECT_EQ(substitute_font("gone", &shape_style), -1);

  writeTempFile("symbols.fnt", font_text(1));
  // The shape file loads and becomes current, but it cannot draw text: not "ready".
  EXPECT_EQ(substitute_font("shapes", &shape_style), 0);
  ASSERT_GE(find_font_file_entry("symbols", &entry), 0);
  EXPECT_EQ(entry.kind, kFontKindShape);
  ASSERT_NE(current_main_font(), nullptr);
  // The first glyph 1 shows that symbols has become current, since standin starts at 0.
  EXPECT_EQ(current_main_font()->first, 1);
}

}  // namespace
}  // namespace tracery
