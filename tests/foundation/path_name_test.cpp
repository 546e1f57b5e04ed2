/*
 * Checks the path-name library with tables of texts and with real files in a temporary directory:
 * resolving a text to a full path, editing, splitting, comparing, opening, renaming and shortening
 * it, and finding unused names. Most tests build a PathName through the fixture's made helper,
 * then call either its methods or the path_ functions that take a pointer to it. Text copies are
 * released with mem_free, and objects from path_create, path_duplicate and path_directory with
 * path_destroy. The path services and the number source for unique names are shared state, which
 * TearDown resets after each test.
 */
#include "foundation/path_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class PathNameTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_path_services_state();
    // Replaces whatever number function a test installed, so its constant or counter does not
    // reach the next test.
    set_unique_name_random(nullptr);
    TraceryTest::TearDown();
  }

  // A path object set to the text (resolved against base when given).
  PathName made(const char* text, const char* base = nullptr) {
    // With a base the text goes through path_resolve_in; without one it goes through set, where a
    // relative text is taken from the current directory. A failed status is only recorded by the
    // EXPECT, and the path is returned all the same, so a caller's later checks then run on a path
    // that was not set.
    PathName path;
    int status = base ? path_resolve_in(&path, text, base, 0, 0) : path.set(text, 0);
    EXPECT_EQ(status, kResolveOk) << text;
    return path;
  }

  static std::string repeat(char c, size_t n) { return std::string(n, c); }
};

TEST_F(PathNameTest, ResolverMakesNormalisedFullPaths) {
  // The has_directory column is about the text as given, not the full path: plain.trd gets 0
  // although it resolves to /base/sub/plain.trd. The trailing slash of dir/ is enough for
  // kPathDirectory, with no such directory on disk, and is dropped from the full text. Climbing
  // above the root stops there, so ../../.. from /base gives /.
  struct Case {
    const char* text;
    const char* base;
    const char* full;
    int kind;
    int has_directory;
  } cases[] = {
      {"a/b/../c.txt", "/base", "/base/a/c.txt", kPathFile, 1},
      {"/x//y/./z", "/base", "/x/y/z", kPathFile, 1},
      {"plain.trd", "/base/sub", "/base/sub/plain.trd", kPathFile, 0},
      // Names written elsewhere: backslashes separate and a drive is dropped.
      {"..\\up\\f.trd", "/base/sub", "/base/up/f.trd", kPathFile, 1},
      {"C:\\drawings\\a.trd", "/base", "/drawings/a.trd", kPathFile, 1},
      {"c:rel.trd", "/base", "/base/rel.trd", kPathFile, 0},
      {"dir/", "/base", "/base/dir", kPathDirectory, 1},
      {"*.trd", "/base", "/base/*.trd", kPathPattern, 0},
      {"pl?n[12].trd", "/base", "/base/pl?n[12].trd", kPathPattern, 0},
      {"../../..", "/base", "/", kPathDirectory, 1},
  };
  for (const Case& c : cases) {
    PathName path = made(c.text, c.base);
    EXPECT_EQ(path.text(), c.full) << c.text;
    EXPECT_EQ(path.kind(), c.kind) << c.text;
    EXPECT_EQ(path.hasDirectory(), c.has_directory) << c.text;
    // Compares pointers: a freshly resolved path must refer to the one native rules object.
    EXPECT_EQ(path.rules(), native_path_rules()) << c.text;
  }
}

TEST_F(PathNameTest, ResolverKindFollowsWhatExists) {
  // Without a trailing slash or wildcard in the text, the kind comes from the file system. A name
  // that does not exist counts as a file, which is why tests elsewhere can use made-up paths such
  // as /d/a.txt and expect kPathFile.
  std::string file = writeTempFile("plan.trd", "x");
  std::string dir = tempPath("sub");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  EXPECT_EQ(made(file.c_str()).kind(), kPathFile);
  EXPECT_EQ(made(dir.c_str()).kind(), kPathDirectory);
  EXPECT_EQ(made("/dev/null").kind(), kPathSpecial);
  EXPECT_EQ(made(tempPath("missing.trd").c_str()).kind(), kPathFile);
}

TEST_F(PathNameTest, ResolverExpandsHomeDirectory) {
  // The value is copied into a string because setenv may invalidate the pointer getenv returned.
  // The pointer itself is kept only to tell an unset HOME from an empty one.
  const char* saved = std::getenv("HOME");
  std::string saved_home = saved ? saved : "";
  setenv("HOME", "/home/drafter", 1);
  EXPECT_EQ(made("~/plans/a.trd").text(), "/home/drafter/plans/a.trd");
  // A tilde stands for the home directory only at the start of the text; further in it is an
  // ordinary component name.
  EXPECT_EQ(made("x/~/a").text(), current_directory() + "/x/~/a");
  // The checks above are EXPECTs, which carry on after a failure, so this restore still runs and
  // later tests see the real HOME.
  if (saved) setenv("HOME", saved_home.c_str(), 1);
  else unsetenv("HOME");
}

TEST_F(PathNameTest, ResolverRefusesEmptyAndOverLongTexts) {
  // One character over the limit must be refused and a component of exactly kMaxPathComponent
  // accepted. These strings have to outlive the table below, which keeps only their c_str
  // pointers.
  std::string long_component = "/base/" + repeat('n', kMaxPathComponent + 1);
  std::string longest_component = "/base/" + repeat('n', kMaxPathComponent);
  // Grows by 201 characters a time, a slash and 200 letters, until the whole text is longer than
  // kMaxPathText.
  std::string long_path;
  while (long_path.size() <= kMaxPathText) long_path += "/" + repeat('d', 200);
  // C: is refused like the empty text, because dropping the drive leaves nothing to resolve.
  struct Case {
    const char* text;
    int status;
  } cases[] = {
      {nullptr, kResolveRefused}, {"", kResolveRefused},      {"C:", kResolveRefused},
      {long_component.c_str(), kResolveRefused},               {long_path.c_str(), kResolveRefused},
      {longest_component.c_str(), kResolveOk},
  };
  for (const Case& c : cases) {
    // Each case starts from a path that is already set, so a refused text can be seen to leave
    // both the old text and the old kind in place.
    PathName path = made("/kept/a.trd");
    EXPECT_EQ(path.set(c.text, 0), c.status) << (c.text ? c.text : "(null)");
    if (c.status != kResolveOk) {
      EXPECT_EQ(path.text(), "/kept/a.trd") << "a refused text changes nothing";
      EXPECT_EQ(path.kind(), kPathFile);
    }
  }
  // An unset base has its own status, kResolveNoBase, apart from a refused text. The same object
  // serves as target and base here.
  PathName empty;
  EXPECT_EQ(empty.resolve("a", &empty, 0, 0), kResolveNoBase);
}

TEST_F(PathNameTest, EditsBuildNewTextsUnderTheRules) {
  // Declared before the table because the rows keep its c_str pointer. It is one character longer
  // than a component may be.
  std::string too_long = repeat('c', kMaxPathComponent + 1);
  enum Op { Ext, Append, Ensure, Component, Strip };
  // For a refused edit the text column repeats the start, as the path must not change. A point
  // that begins the name does not start an extension, so .hidden becomes .hidden.bak. The kind is
  // not looked up afresh after an edit: stripping /a.txt leaves / with kPathFile, although / as a
  // starting text is kPathDirectory. Asking for a separator on / changes nothing, so there the
  // directory kind stays.
  struct Case {
    const char* start;
    Op op;
    const char* argument;
    int result;
    const char* text;
    int kind;
  } cases[] = {
      {"/d/a.txt", Ext, "trd", kPathEditOk, "/d/a.trd", kPathFile},
      {"/d/a.txt", Ext, ".trd", kPathEditOk, "/d/a.trd", kPathFile},
      {"/d/a.txt", Ext, "", kPathEditOk, "/d/a", kPathFile},
      // The only point lies in a directory name: the extension is appended.
      {"/d.old/a", Ext, "trd", kPathEditOk, "/d.old/a.trd", kPathFile},
      {"/d/.hidden", Ext, "bak", kPathEditOk, "/d/.hidden.bak", kPathFile},
      {"/d/a.txt", Ext, "x/y", kPathEditRefused, "/d/a.txt", kPathFile},
      {"/d/a.txt", Ext, too_long.c_str(), kPathEditRefused, "/d/a.txt", kPathFile},
      {"/d/a", Append, ".bak", kPathEditOk, "/d/a.bak", kPathFile},
      {"/d/a", Append, too_long.c_str(), kPathEditRefused, "/d/a", kPathFile},
      {"/d", Ensure, nullptr, kPathEditOk, "/d/", kPathFile},
      {"/", Ensure, nullptr, kPathEditOk, "/", kPathDirectory},
      {"/d", Component, "x.trd", kPathEditOk, "/d/x.trd", kPathFile},
      {"/", Component, "x.trd", kPathEditOk, "/x.trd", kPathFile},
      {"/d", Component, nullptr, kPathEditOk, "/d/", kPathFile},
      {"/", Component, too_long.c_str(), kPathEditRefused, "/", kPathDirectory},
      {"/d/a.txt", Strip, nullptr, kPathEditOk, "/d", kPathFile},
      {"/a.txt", Strip, nullptr, kPathEditOk, "/", kPathFile},
  };
  for (const Case& c : cases) {
    PathName path = made(c.start);
    // Set to a value before the switch so that the comparison below never reads an uninitialised
    // variable.
    int result = -1;
    switch (c.op) {
      case Ext: result = path_replace_extension(&path, c.argument); break;
      case Append: result = path_append_text(&path, c.argument); break;
      case Ensure: result = path_ensure_separator(&path); break;
      case Component: result = path_append_component(&path, c.argument); break;
      case Strip: result = path_strip_name(&path); break;
    }
    EXPECT_EQ(result, c.result) << c.start << " op " << c.op;
    EXPECT_EQ(path.text(), c.text) << c.start << " op " << c.op;
    EXPECT_EQ(path.kind(), c.kind) << c.start << " op " << c.op;
  }
}

TEST_F(PathNameTest, EditsRefuseAnEmptyPath) {
  // An unset path has no text to edit, so each edit answers kPathEditWrongKind, a different code
  // from the kPathEditRefused given for an unacceptable argument.
  PathName empty;
  EXPECT_EQ(empty.appendText("a"), kPathEditWrongKind);
  EXPECT_EQ(empty.ensureSeparator(), kPathEditWrongKind);
  EXPECT_EQ(empty.appendComponent("a"), kPathEditWrongKind);
  EXPECT_EQ(empty.replaceExtension("trd"), kPathEditWrongKind);
  EXPECT_EQ(empty.stripName(), kPathEditWrongKind);
  EXPECT_EQ(empty.text(), "");
}

TEST_F(PathNameTest, NameQueriesSplitTheFileNamePart) {
  // A real directory is needed, because only its existence tells the resolver that the path is not
  // a file. Base name and extension are then null, while the plain name is still given.
  std::string dir = tempPath("sub");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // Null and empty differ in the extension: /d/a has none, while /d/a. has an empty one. Only the
  // last point splits, so a.tar.gz gives a.tar and gz.
  struct Case {
    std::string path;
    const char* base;       // null: no base name
    const char* extension;  // null: no extension
    const char* name;       // null: no file-name part
  } cases[] = {
      {"/d/a.tar.gz", "a.tar", "gz", "a.tar.gz"},
      {"/d.x/a", "a", nullptr, "a"},
      {"/d/.profile", ".profile", nullptr, ".profile"},
      {"/d/a.", "a", "", "a."},
      {"/d/*.trd", "*", "trd", "*.trd"},
      {dir, nullptr, nullptr, "sub"},  // a directory has no base name or extension
      {"/", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    PathName path = made(c.path.c_str());
    // Each copy belongs to the caller. For / all three are null, and they are still handed to
    // mem_free below.
    char* base = path_base_name_copy(&path);
    char* ext = path_extension_copy(&path);
    char* name = path_name_copy(&path);
    // std::string cannot be built from a null pointer, so null on either side is turned into the
    // same marker text before comparing.
    EXPECT_EQ(base ? std::string(base) : "(null)", c.base ? c.base : "(null)") << c.path;
    EXPECT_EQ(ext ? std::string(ext) : "(null)", c.extension ? c.extension : "(null)") << c.path;
    EXPECT_EQ(name ? std::string(name) : "(null)", c.name ? c.name : "(null)") << c.path;
    mem_free(base);
    mem_free(ext);
    mem_free(name);
  }
}

TEST_F(PathNameTest, ExtensionInListMatchesEntriesIgnoringCase) {
  // An entry has to match the whole extension: trd is not found in tri;trdx. An empty entry stands
  // for no extension, so the empty list accepts /d/a but not /d/a.trd, and the gap in trd;;tri
  // accepts /d/a. as well.
  struct Case {
    const char* path;
    const char* list;
    int result;
  } cases[] = {
      {"/d/a", "", 1},          {"/d/a.trd", "", 0},         {"/d/a.TRD", "tri;trd", 1},
      {"/d/a.trd", "tri;trdx", 0}, {"/d/a", "trd", 0},       {"/d/a.", "trd;;tri", 1},
      {"/d/a.tri", "tri", 1},
  };
  for (const Case& c : cases) {
    PathName path = made(c.path);
    EXPECT_EQ(path_extension_in_list(&path, c.list), c.result) << c.path << " in '" << c.list << "'";
  }
}

TEST_F(PathNameTest, WrappersReportANullObject) {
  // Calls each wrapper with a null object and expects its neutral result: 4 from the functions
  // that set or resolve, 2 from the edits, 0 from the rest. Returned pointers are reduced to 1 or
  // 0 so that all rows share one type. The two open rows start with a non-null stream and with
  // handle 5, and return 9 if the wrapper leaves that output uncleared.
  struct Case {
    const char* name;
    std::function<long()> call;
    long result;
  } cases[] = {
      {"path_duplicate", [] { return path_duplicate(nullptr) ? 1L : 0L; }, 0},
      {"path_is_set", [] { return long(path_is_set(nullptr)); }, 0},
      {"path_base_name_copy", [] { return path_base_name_copy(nullptr) ? 1L : 0L; }, 0},
      {"path_extension_copy", [] { return path_extension_copy(nullptr) ? 1L : 0L; }, 0},
      {"path_name_copy", [] { return path_name_copy(nullptr) ? 1L : 0L; }, 0},
      {"path_directory", [] { return path_directory(nullptr) ? 1L : 0L; }, 0},
      {"path_set", [] { return long(path_set(nullptr, "/a", 0)); }, 4},
      {"path_resolve", [] { return long(path_resolve(nullptr, "/a", nullptr, 0, 0)); }, 4},
      {"path_resolve_in", [] { return long(path_resolve_in(nullptr, "a", "/d", 0, 0)); }, 4},
      {"path_strip_name", [] { return long(path_strip_name(nullptr)); }, 2},
      {"path_append_text", [] { return long(path_append_text(nullptr, "a")); }, 2},
      {"path_ensure_separator", [] { return long(path_ensure_separator(nullptr)); }, 2},
      {"path_append_component", [] { return long(path_append_component(nullptr, "a")); }, 2},
      {"path_replace_extension", [] { return long(path_replace_extension(nullptr, "a")); }, 2},
      {"path_short_text", [] { return path_short_text(nullptr, 10) ? 1L : 0L; }, 0},
      {"path_text", [] { return path_text(nullptr) ? 1L : 0L; }, 0},
      {"path_text_copy", [] { return path_text_copy(nullptr) ? 1L : 0L; }, 0},
      {"path_kind", [] { return long(path_kind(nullptr)); }, 0},
      {"path_same", [] { return long(path_same(nullptr, nullptr)); }, 0},
      {"path_attributes", [] { return long(path_attributes(nullptr)); }, 0},
      {"path_open", [] { Stream* s = reinterpret_cast<Stream*>(1); long r = path_open(nullptr, &s, "r"); return s ? 9L : r; }, 0},
      {"path_open_handle", [] { int h = 5; long r = path_open_handle(nullptr, &h, "r"); return h != -1 ? 9L : r; }, 0},
      {"path_rename_file", [] { return long(path_rename_file(nullptr, "/x")); }, 0},
      {"path_remove_file", [] { return long(path_remove_file(nullptr)); }, 0},
      {"path_extension_in_list", [] { return long(path_extension_in_list(nullptr, "")); }, 0},
      {"path_upcase_name", [] { path_upcase_name(nullptr); return 0L; }, 0},
      {"path_lowcase_name", [] { path_lowcase_name(nullptr); return 0L; }, 0},
      {"path_destroy", [] { path_destroy(nullptr); return 0L; }, 0},
  };
  for (const Case& c : cases) {
    // The report is checked inside the loop, so each wrapper must account for exactly one. A
    // single total at the end could hide one that reported twice behind one that stayed silent.
    EXPECT_EQ(c.call(), c.result) << c.name;
    expectReports(ReportKind::Assertion, 1);
  }
}

TEST_F(PathNameTest, CreatedObjectsCopyAndGiveTheirParts) {
  PathName* path = path_create();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path_kind(path), kPathEmpty);
  EXPECT_EQ(path_is_set(path), 0);
  // Differs from text() on an empty path, which gives an empty string rather than null.
  EXPECT_EQ(path_text_copy(path), nullptr) << "an empty path has no text to copy";
  EXPECT_EQ(path_set(path, "/d/e/plan.trd", 0), kResolveOk);
  EXPECT_EQ(path_is_set(path), 1);

  // The duplicate is edited and the original read again, which would show up any text shared
  // between the two.
  PathName* copy = path_duplicate(path);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text(), "/d/e/plan.trd");
  EXPECT_EQ(path_replace_extension(copy, "bak"), kPathEditOk);
  EXPECT_EQ(path->text(), "/d/e/plan.trd") << "the duplicate is independent";

  // The directory comes back as a new path object of its own, so it needs its own path_destroy.
  // The text copied from it is a separate block again and goes to mem_free.
  PathName* dir = path_directory(path);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->text(), "/d/e");
  char* text = path_text_copy(dir);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "/d/e");
  mem_free(text);

  path_destroy(dir);
  path_destroy(copy);
  path_destroy(path);
}

TEST_F(PathNameTest, SamePathComparesFilesNotTexts) {
  std::string file = writeTempFile("plan.trd", "x");
  std::string other = writeTempFile("other.trd", "y");
  std::string link = tempPath("link.trd");
  std::string hard = tempPath("hard.trd");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  // The local string named link hides the POSIX function, so the call has to name the global
  // scope.
  ASSERT_EQ(::link(file.c_str(), hard.c_str()), 0);
  PathName a = made(file.c_str());
  // The third row passes through sub, which this test never creates. It still matches, because the
  // resolver folds sub/.. away in the text before the file system is asked. A missing file is not
  // the same as an existing one.
  struct Case {
    std::string other;
    int same;
  } cases[] = {
      {link, 1},
      {hard, 1},
      {tempDir() + "/./sub/../plan.trd", 1},
      {other, 0},
      {tempPath("missing.trd"), 0},
  };
  for (const Case& c : cases) {
    PathName b = made(c.other.c_str());
    EXPECT_EQ(path_same(&a, &b), c.same) << c.other;
  }
  // A path equals itself, while a null or unset partner gives 0.
  EXPECT_EQ(a.samePath(&a), 1);
  EXPECT_EQ(a.samePath(nullptr), 0);
  PathName empty;
  EXPECT_EQ(a.samePath(&empty), 0);

  // Two files that do not exist yet are the same when their full texts are.
  PathName n1 = made(tempPath("new.trd").c_str()), n2 = made("new.trd", tempDir().c_str());
  EXPECT_EQ(n1.samePath(&n2), 1);

  PathName foreign = made(file.c_str());
  // The text is the same as that of a; only the rules object differs, and that alone must make
  // them unequal.
  foreign.setRules(find_path_rules("mounted"));
  EXPECT_EQ(a.samePath(&foreign), 0) << "paths under different rules never compare equal";
}

TEST_F(PathNameTest, OpenGivesAStreamOrAHandle) {
  std::string file = writeTempFile("plan.trd", "abc");
  PathName path = made(file.c_str());
  Stream* stream = nullptr;
  ASSERT_EQ(path_open(&path, &stream, "rb"), 1);
  ASSERT_NE(stream, nullptr);
  // Reading the first character shows that the stream really is on the file written above, not
  // merely non-null.
  EXPECT_EQ(stream_get_char(stream), 'a');
  stream_close(stream);

  PathName missing = made(tempPath("missing.trd").c_str());
  // The stream is set to a non-null address that is never read through. If it is null after the
  // failed open, path_open must have cleared it.
  stream = reinterpret_cast<Stream*>(&path);
  EXPECT_EQ(path_open(&missing, &stream, "rb"), 0);
  EXPECT_EQ(stream, nullptr);
  PathName empty;
  EXPECT_EQ(path_open(&empty, &stream, "rb"), 0);
  EXPECT_EQ(stream, nullptr);

  PathName created = made(tempPath("new.txt").c_str());
  // Mode w creates the missing file. The handle is a plain descriptor, so the test writes to it
  // and closes it with the POSIX calls.
  int handle = -1;
  ASSERT_EQ(path_open_handle(&created, &handle, "w"), 1);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(write(handle, "xy", 2), 2);
  close(handle);
  EXPECT_EQ(path_attributes(&created) & kFileOrdinary, kFileOrdinary);
  // The variable still holds the number of the descriptor closed above, so the -1 checked next can
  // only come from the failed call.
  EXPECT_EQ(path_open_handle(&missing, &handle, "r"), 0);
  EXPECT_EQ(handle, -1);
}

TEST_F(PathNameTest, CaseChangesTouchOnlyTheFileNamePart) {
  // The directory keeps its capitals through both calls, while the extension changes along with
  // the rest of the name.
  PathName path = made("/Dir/MiXed.Txt");
  path_upcase_name(&path);
  EXPECT_EQ(path.text(), "/Dir/MIXED.TXT");
  path_lowcase_name(&path);
  EXPECT_EQ(path.text(), "/Dir/mixed.txt");

  // The second byte of a two-byte character is not a letter of its own.
  LeadByteTest previous = set_lead_byte_test([](int code) { return code == 0x81 ? 1 : 0; });
  // The literal is in two pieces because a hex escape takes in every hex digit that follows, so a
  // directly after \x81 would be read as part of the number. With 0x81 reported as a lead byte,
  // the a after it is its second byte and stays lower case; only the b changes.
  PathName wide = made("/d/\x81" "a.b");
  path_upcase_name(&wide);
  EXPECT_EQ(wide.text(), "/d/\x81" "a.B");
  // The lead-byte function is global, so the previous one is put back for later tests.
  set_lead_byte_test(previous);
}

TEST_F(PathNameTest, FileOperationsRenameRemoveAndReportAttributes) {
  std::string file = writeTempFile("plan.trd", "x");
  std::string taken = writeTempFile("taken.trd", "keep");
  PathName path = made(file.c_str());
  // Masking with three flags checks that the first two are set and the directory flag is clear,
  // and leaves other flags such as read-only out of it.
  EXPECT_EQ(path_attributes(&path) & (kFileExists | kFileOrdinary | kFileDirectory),
            kFileExists | kFileOrdinary);
  PathName dir = made(tempDir().c_str());
  EXPECT_EQ(path_attributes(&dir) & kFileDirectory, kFileDirectory);
  // The superuser can write to a file whatever its permission bits say, so the read-only flag is
  // checked only for ordinary users. The mode is put back to 0644 for the steps that follow.
  if (geteuid() != 0) {
    chmod(file.c_str(), 0444);
    EXPECT_EQ(path_attributes(&path) & kFileReadOnly, kFileReadOnly);
    chmod(file.c_str(), 0644);
  }

  // Success is nonzero and failure 0. After the refused rename the source has to be where it was,
  // because the next rename starts from it.
  EXPECT_EQ(path_rename_file(&path, taken.c_str()), 0) << "an existing file is never replaced";
  EXPECT_TRUE(path_exists(file.c_str()));
  std::string moved = tempPath("moved.trd");
  EXPECT_NE(path_rename_file(&path, moved.c_str()), 0);
  EXPECT_FALSE(path_exists(file.c_str()));
  EXPECT_TRUE(path_exists(moved.c_str()));

  // A second object is made for the new name, since path was resolved from the old one.
  PathName moved_path = made(moved.c_str());
  EXPECT_NE(path_remove_file(&moved_path), 0);
  EXPECT_FALSE(path_exists(moved.c_str()));
  EXPECT_EQ(path_remove_file(&moved_path), 0) << "nothing left to remove";
  EXPECT_EQ(path_attributes(&moved_path), 0);
  EXPECT_EQ(path_remove_file(&dir), 0) << "a directory is not removed as a file";
}

TEST_F(PathNameTest, CombineResolvesTheTextAgainstTheBase) {
  char* full = nullptr;
  // The full text is allocated for the caller, who frees it with mem_free. The output pointer may
  // be null when only the status is wanted.
  EXPECT_EQ(path_combine("a.trd", "/base/dir", &full), kResolveOk);
  ASSERT_NE(full, nullptr);
  EXPECT_STREQ(full, "/base/dir/a.trd");
  mem_free(full);
  EXPECT_EQ(path_combine("/abs/a.trd", "/base", nullptr), kResolveOk);
  // Starts from a non-null dummy value so that the null checked after the refused call must have
  // been written by it.
  full = reinterpret_cast<char*>(1);
  EXPECT_EQ(path_combine("a.trd", "", &full), kResolveRefused);
  EXPECT_EQ(full, nullptr);
  EXPECT_EQ(path_combine("", "/base", nullptr), kResolveRefused);
}

TEST_F(PathNameTest, SplitFileNameGivesDirectoryBaseAndExtension) {
  // The parts join up again without added characters: the directory keeps its last slash and the
  // extension its point, unlike path_extension_copy. A text with a directory is completed from the
  // current directory, so sub/a gets a full path, while a.tar.gz has no directory and keeps an
  // empty one.
  struct Case {
    const char* text;
    int result;
    std::string directory, base, extension;
  } cases[] = {
      {"/d/a.trd", 1, "/d/", "a", ".trd"},
      {"a.tar.gz", 1, "", "a.tar", ".gz"},
      {"sub/a", 1, current_directory() + "/sub/", "a", ""},
      {"/a", 1, "/", "a", ""},
      {"/", 0, "", "", ""},
      {"", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    // Filled with junk so that the rows expecting empty parts prove that the outputs were written,
    // also when the split fails.
    char dir[kSplitDirectorySize] = "junk", base[kSplitNameSize] = "junk", ext[kSplitNameSize] = "junk";
    EXPECT_EQ(split_file_name(c.text, dir, base, ext), c.result) << c.text;
    EXPECT_EQ(dir, c.directory) << c.text;
    EXPECT_EQ(base, c.base) << c.text;
    EXPECT_EQ(ext, c.extension) << c.text;
  }
  // An output may be the input itself.
  char text[kSplitDirectorySize] = "/d/plan.trd";
  char base[kSplitNameSize];
  // The directory is written over the text being split, so the function must have finished with
  // its input by then. A null output, here the extension, is skipped.
  EXPECT_EQ(split_file_name(text, text, base, nullptr), 1);
  EXPECT_STREQ(text, "/d/");
  EXPECT_STREQ(base, "plan");
}

TEST_F(PathNameTest, SplitFileNameRefusesPartsThatDoNotFit) {
  // The sizes include the terminating zero. In /d/abc.dw both abc and .dw need exactly 4 bytes.
  char dir[8], base[4], ext[4];
  EXPECT_EQ(split_file_name_bounded("/d/abc.dw", dir, sizeof dir, base, sizeof base, ext, sizeof ext), 1);
  EXPECT_STREQ(base, "abc");
  EXPECT_STREQ(ext, ".dw");
  // Each row has one part too long for its buffer: abcd needs 5 of 4 bytes, .trd needs 5 of 4, and
  // /longer/ needs 9 of 8. One misfit empties all three outputs, including those that would have
  // fitted, and wipes what the first call left there.
  struct Case {
    const char* text;
  } cases[] = {{"/d/abcd.dw"}, {"/d/abc.trd"}, {"/longer/abc.dw"}};
  for (const Case& c : cases) {
    EXPECT_EQ(split_file_name_bounded(c.text, dir, sizeof dir, base, sizeof base, ext, sizeof ext), 0) << c.text;
    EXPECT_STREQ(dir, "");
    EXPECT_STREQ(base, "");
    EXPECT_STREQ(ext, "");
  }
}

TEST_F(PathNameTest, DisplayFormKeepsTheFileName) {
  const char* text = "/home/user/projects/drawings/plan.trd";
  // The full text has 37 characters. For 20 the result is /home/.../plan.trd with 18, as adding
  // user/ would make 23. For 12 the dots and /plan.trd fit exactly. For 8 the dots are followed by
  // the last five characters, and for 3 there is no room for both, so only the last three remain.
  struct Case {
    size_t n;
    const char* shown;
  } cases[] = {
      {100, "/home/user/projects/drawings/plan.trd"},
      {20, "/home/.../plan.trd"},
      {12, ".../plan.trd"},
      {8, "...n.trd"},
      {3, "trd"},
  };
  PathName path = made(text);
  for (const Case& c : cases) {
    char* shown = path_short_text(&path, c.n);
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown, c.shown) << c.n;
    EXPECT_LE(std::strlen(shown), c.n);
    mem_free(shown);

    char buffer[64];
    // shorten_path_text works in place, so it gets its own copy of the text for each width and
    // must agree with the allocated form above.
    std::strcpy(buffer, text);
    shorten_path_text(buffer, c.n);
    EXPECT_STREQ(buffer, c.shown) << c.n;
  }
}

TEST_F(PathNameTest, FileSpecSplitsAndRebuilds) {
  std::string long_base = repeat('b', 300) + ".trd";
  // The drive is stored without its colon and the directory without its last slash, except for the
  // root. That is how the rebuilt text tells C:plan.trd, with an empty directory, from C:/plan,
  // with directory /. Names that are too long are cut, not refused: 300 letters become 254, and
  // jpeg2 becomes jpeg.
  struct Case {
    std::string text;
    const char* drive;
    const char* directory;
    std::string base;
    const char* extension;
    std::string rebuilt;
  } cases[] = {
      {"C:\\trd\\plan.trd", "C", "/trd", "plan", "trd", "C:/trd/plan.trd"},
      {"/plan.trd", "", "/", "plan", "trd", "/plan.trd"},
      {"C:plan.trd", "C", "", "plan", "trd", "C:plan.trd"},
      {"C:/plan", "C", "/", "plan", "", "C:/plan"},
      {"a.b/c", "", "a.b", "c", "", "a.b/c"},
      {"plan.jpeg2", "", "", "plan", "jpeg", "plan.jpeg"},
      {long_base, "", "", repeat('b', 254), "trd", repeat('b', 254) + ".trd"},
  };
  for (const Case& c : cases) {
    FileSpec spec;
    // An ASSERT, because the build below works from the fields that the split filled in.
    ASSERT_EQ(file_spec_split(&spec, c.text.c_str()), 1) << c.text;
    EXPECT_STREQ(spec.drive, c.drive) << c.text;
    EXPECT_STREQ(spec.directory, c.directory) << c.text;
    EXPECT_EQ(spec.base_name, c.base) << c.text;
    EXPECT_STREQ(spec.extension, c.extension) << c.text;
    ASSERT_EQ(file_spec_build(&spec), 1) << c.text;
    EXPECT_EQ(spec.full, c.rebuilt) << c.text;
  }
  FileSpec spec;
  // A directory of 301 characters is refused where a long base name was only cut, and the failure
  // leaves the fields empty. A text of 600 characters is refused too.
  std::string long_dir = "/" + repeat('d', 300) + "/plan.trd";
  EXPECT_EQ(file_spec_split(&spec, long_dir.c_str()), 0);
  EXPECT_STREQ(spec.full, "");
  EXPECT_STREQ(spec.directory, "");
  std::string long_full = repeat('f', 600);
  EXPECT_EQ(file_spec_split(&spec, long_full.c_str()), 0);
}

TEST_F(PathNameTest, DirNameSpecKeepsRootForms) {
  // Here the drive stays in the directory, together with its colon and any root slash. Building
  // adds a slash after d/e, but none after C:, C:/ or /, where it would change the path or double
  // the slash.
  struct Case {
    const char* text;
    const char* directory;
    const char* name;
    const char* rebuilt;
  } cases[] = {
      {"C:plan", "C:", "plan", "C:plan"},
      {"C:\\plan", "C:/", "plan", "C:/plan"},
      {"/plan", "/", "plan", "/plan"},
      {"d/e/f", "d/e", "f", "d/e/f"},
      {"plan", "", "plan", "plan"},
  };
  for (const Case& c : cases) {
    DirNameSpec spec;
    ASSERT_EQ(dir_name_spec_split(&spec, c.text), 1) << c.text;
    EXPECT_STREQ(spec.directory, c.directory) << c.text;
    EXPECT_STREQ(spec.name, c.name) << c.text;
    ASSERT_EQ(dir_name_spec_build(&spec), 1) << c.text;
    EXPECT_STREQ(spec.full, c.rebuilt) << c.text;
  }
  // The slash of / and C:/ is kept because it is what marks the root: C: and C:/ name different
  // places.
  struct Trailing {
    const char* before;
    const char* after;
  } trailing[] = {{"/a/", "/a"}, {"a\\", "a"}, {"/", "/"}, {"C:/", "C:/"}, {"C:", "C:"}, {"", ""}};
  for (const Trailing& t : trailing) {
    char dir[16];
    std::strcpy(dir, t.before);
    remove_trailing_separator(dir);
    EXPECT_STREQ(dir, t.after) << t.before;
  }
}

TEST_F(PathNameTest, MakeUniqueNameAppendsDigitsUntilFree) {
  // With a constant 7 the names tried are predictable. Both a.txt and a7.txt are taken, so the
  // second attempt arrives at a77.txt.
  set_unique_name_random([] { return 7; });
  writeTempFile("a.txt", "");
  writeTempFile("a7.txt", "");
  FileSpec from, to;
  ASSERT_EQ(file_spec_split(&from, tempPath("a.txt").c_str()), 1);
  ASSERT_EQ(make_unique_name(&from, 0, &to), 1);
  EXPECT_EQ(std::string(to.full), tempPath("a77.txt")) << "each attempt appends to the previous one";

  writeTempFile("abcdefg.txt", "");
  ASSERT_EQ(file_spec_split(&from, tempPath("abcdefg.txt").c_str()), 1);
  // With 1 as the second argument the name is cut to its first four letters before the digit is
  // added: abcdefg becomes abcd7, not abcdefg7.
  ASSERT_EQ(make_unique_name(&from, 1, &to), 1);
  EXPECT_EQ(std::string(to.full), tempPath("abcd7.txt"));

  ASSERT_EQ(file_spec_split(&from, tempPath("free.txt").c_str()), 1);
  ASSERT_EQ(make_unique_name(&from, 0, &to), 1);
  EXPECT_EQ(std::string(to.full), tempPath("free.txt")) << "a free name is kept";

  // The trailing slash leaves the base name empty, so the result is taken from kUniqueDefaultName.
  ASSERT_EQ(file_spec_split(&from, (tempDir() + "/").c_str()), 1);
  ASSERT_EQ(make_unique_name(&from, 0, &to), 1);
  EXPECT_EQ(std::string(to.full), tempPath(kUniqueDefaultName));
}

TEST_F(PathNameTest, MakeUniqueNameStaysInItsFieldAndGivesUp) {
  // Static so that the lambda can use it without a capture. The separate assignment makes the
  // count start at 1 again if the test is run more than once in one process.
  static int counter;
  counter = 0;
  set_unique_name_random([] { return ++counter; });
  // The cut name grows to the field's width of 254 characters, then starts again from the cut.
  std::string base = repeat('n', 251);
  writeTempFile(base + "x", "");
  // The base x name has 252 characters and is taken, so x is cut off, leaving 251. The counter
  // then gives 1, 12 and 123, the last filling all 254 characters. All three are taken, so the
  // fourth number is added to the cut name again, giving base4.
  for (const char* digits : {"1", "12", "123"}) writeTempFile(base + digits, "");
  FileSpec from, to;
  ASSERT_EQ(file_spec_split(&from, tempPath(base + "x").c_str()), 1);
  ASSERT_EQ(make_unique_name(&from, 0, &to), 1);
  EXPECT_EQ(std::string(to.full), tempPath(base + "4"));

  set_unique_name_random([] { return 7; });
  // 200 attempts, all taken.
  writeTempFile("s.t", "");
  std::string name = "s";
  // Creates s7, s77 and so on up to s with 200 sevens, one file for each attempt the function
  // makes. The variable name ends up holding the longest.
  for (int i = 0; i < 200; ++i) {
    name += "7";
    writeTempFile(name + ".t", "");
  }
  ASSERT_EQ(file_spec_split(&from, tempPath("s.t").c_str()), 1);
  EXPECT_EQ(make_unique_name(&from, 0, &to), 0);
  // Only the longest name is freed, so success now requires the function to go all the way to its
  // last attempt.
  std::remove(tempPath(name + ".t").c_str());
  EXPECT_EQ(make_unique_name(&from, 0, &to), 1) << "the 200th attempt is still made";
  EXPECT_EQ(std::string(to.full), tempPath(name + ".t"));
}

TEST_F(PathNameTest, SeparatorTextHelpers) {
  // Arrays rather than pointers to literals, because both helpers write into their argument. Only
  // the first one also changes the case.
  char a[] = "C:\\Dir\\File.TRD";
  path_text_to_slashes_lower(a);
  EXPECT_STREQ(a, "c:/dir/file.trd");
  char b[] = "/a/b/c";
  path_text_to_backslashes(b);
  EXPECT_STREQ(b, "\\a\\b\\c");
}

TEST_F(PathNameTest, RulesRegistryAndPosixRules) {
  // Null and posix both give the native object. A name not yet known, such as nfs, gets a new
  // object under that name, and later lookups return the same one.
  EXPECT_EQ(find_path_rules(nullptr), native_path_rules());
  EXPECT_EQ(find_path_rules("posix"), native_path_rules());
  PathRules* made_rules = find_path_rules("nfs");
  ASSERT_NE(made_rules, nullptr);
  EXPECT_NE(made_rules, native_path_rules());
  EXPECT_EQ(find_path_rules("nfs"), made_rules) << "made once, then found";
  EXPECT_STREQ(made_rules->name(), "nfs");

  // Refuses every path and extension, so an edit that goes through under these rules has not
  // consulted them.
  struct Strict : PathRules {
    const char* name() const override { return "strict"; }
    int acceptPath(const char*, int) const override { return 0; }
    int acceptExtension(const char*, int) const override { return 0; }
    int samePath(const char*, const char*) const override { return 0; }
  } strict;
  // Registering gives 0 the first time and 1 for an object that is already there.
  EXPECT_EQ(register_path_rules(&strict), 0);
  EXPECT_EQ(register_path_rules(&strict), 1);
  EXPECT_EQ(find_path_rules("strict"), &strict);
  // Made under the native rules and only then switched. setRules does not check the text already
  // held; the new rules come into play at the next edit.
  PathName path = made("/d/a.txt");
  path.setRules(&strict);
  EXPECT_EQ(path.replaceExtension("trd"), kPathEditRefused);
  EXPECT_EQ(path.appendText("x"), kPathEditRefused);
  EXPECT_EQ(path.text(), "/d/a.txt");

  // Exactly kMaxPathText characters, with a slash at every 200th place so that components stay at
  // 199 letters at most and the total length is what gets tested. One more letter makes the
  // refused neighbour.
  std::string at_limit(kMaxPathText, 'p');
  at_limit[0] = '/';
  for (size_t i = 200; i < at_limit.size(); i += 200) at_limit[i] = '/';
  std::string over_limit = at_limit + "p";
  struct Case {
    std::string text;
    int accepted;
  } cases[] = {
      {"/ok", 1}, {"relative", 0}, {"", 0}, {at_limit, 1}, {over_limit, 0},
      {"/" + repeat('c', kMaxPathComponent), 1}, {"/" + repeat('c', kMaxPathComponent + 1), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(native_path_rules()->acceptPath(c.text.c_str(), 0), c.accepted) << c.text.size();
  // One leading point is allowed, but a point or slash further in would make more than an
  // extension of it.
  struct Ext {
    const char* text;
    int accepted;
  } extensions[] = {{"trd", 1}, {".trd", 1}, {"", 1}, {"a/b", 0}, {"a.b", 0}};
  for (const Ext& e : extensions)
    EXPECT_EQ(native_path_rules()->acceptExtension(e.text, 0), e.accepted) << e.text;
}

TEST_F(PathNameTest, StripQuotesRemovesOnlyAPairOfQuotes) {
  // A lone quote both begins and ends its text, yet it is not a pair and stays. Two quotes are the
  // shortest text that gets stripped, and they leave an empty string.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {{"\"my plan.trd\"", "my plan.trd"}, {"\"", "\""}, {"\"\"", ""}, {"\"a", "\"a"}, {"a\"", "a\""}};
  for (const Case& c : cases) {
    std::string text = c.before;
    PathName::stripQuotes(text);
    EXPECT_EQ(text, c.after) << c.before;
  }
}

}  // namespace
}  // namespace tracery
