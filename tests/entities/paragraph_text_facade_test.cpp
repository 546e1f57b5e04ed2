/*
 * Drives a paragraph text facade through its setters, contents filtering, corner and fragment
 * queries, character conversion and interactive editing. Fakes are plugged into process-wide
 * hooks: a fixed-pitch measurer, an application request, a built-in editor and a converter. Tests
 * script the edit fakes through one shared record and read back from it what they were asked.
 * Because the hooks are global, the fixture saves the edit services and the converter in SetUp and
 * puts them back in TearDown, where it also deletes the facades that make() collected.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "entities/entity_classes.h"
#include "entities/paragraph_text_entity.h"
#include "entities/text_entity.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "store/interface_strings.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Every character 0.6 of the height wide; each call is counted, so a layout can be seen.
int g_measures = 0;
// Width is linear in the run length, so three characters at height 2.0 measure 0.6 * 2.0 * 3 =
// 3.6. An empty run gets zero height as well as zero width.
int fixed_pitch(const char*, int length, const TextRunState& state, int, int, double* width, double* height,
                TextBox* box) {
  ++g_measures;
  *width = 0.6 * state.height * length;
  *height = length ? state.height : 0.0;
  *box = TextBox{0.0, *width, 0.0, *height};
  return 1;
}

// The application and built-in editor the tests stand in for.
struct EditScript {
  // This default reply neither changes the text nor leads on to the built-in editor, so a case
  // that wants either must set another kind.
  int kind = kApplicationEditOther;
  std::string text;
  long integer = 0;
  std::vector<std::string> sent;  // what each application request carried
  int builtin_calls = 0;
  // What fake_builtin returns; 0 makes editText() drop the edited string although it has been
  // filled in.
  int builtin_taken = 1;
  std::string builtin_text = "built\\Pin";
};
// Global because the hooks are plain functions with no context argument. It outlives a test, so
// SetUp and the edit cases assign a fresh script.
EditScript g_edit;

int fake_application(const char* application, const char* contents, std::string* text, long* integer) {
  // Name and contents are joined with a bar so that one string comparison checks both.
  g_edit.sent.push_back(std::string(application) + "|" + contents);
  *text = g_edit.text;
  *integer = g_edit.integer;
  return g_edit.kind;
}

int fake_builtin(const char*, std::string* edited) {
  ++g_edit.builtin_calls;
  *edited = g_edit.builtin_text;
  return g_edit.builtin_taken;
}

// Works in place up to the terminator and never changes the length, so the size can be ignored.
// The 1 returned here ends up as a 0 from applyTextConverter().
int upper_case(char* buffer, size_t) {
  // The cast to unsigned char matters: toupper is undefined for a negative char other than EOF.
  for (char* c = buffer; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return 1;
}
// A negative answer with the buffer untouched; applyTextConverter() then reports 1 and the
// contents stay.
int refuse(char*, size_t) { return -1; }

class ParagraphTextFacadeTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    g_paragraph_run_measurer = fixed_pitch;
    g_current_database = db_;
    g_edit = EditScript{};
    // Saved before the next two lines overwrite the hooks; the other way round TearDown would put
    // the fakes back.
    saved_services_ = g_paragraph_edit_services;
    g_paragraph_edit_services.ask_application = fake_application;
    g_paragraph_edit_services.builtin_editor = fake_builtin;
    // Saved but not replaced: the converter test installs its own, including a null one.
    saved_convert_ = g_text_entity_services.convert;
  }
  void TearDown() override {
    g_paragraph_edit_services = saved_services_;
    g_text_entity_services.convert = saved_convert_;
    // Done while g_current_database is still set and before the base fixture tears down.
    for (ParagraphTextFacade* t : made_) delete_runtime_object(t);
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // Returns a one-unit-high text that made_ keeps for deletion, so a test must not delete it.
  // Defaults go in first because they would otherwise come after the height and contents chosen
  // here.
  ParagraphTextFacade* make(const char* contents) {
    auto* facade = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
    // A non-fatal check, since the fatal ASSERT forms need a function returning void.
    EXPECT_NE(facade, nullptr);
    made_.push_back(facade);
    facade->paragraphTextImpl()->setSubclassDefaults(db_);
    facade->setTextHeight(1.0);
    facade->setContents(contents);
    return facade;
  }
  // contents() hands out a string that the caller must release, so it is copied before being
  // freed. A null result counts as empty.
  static std::string contents_of(const ParagraphTextFacade* t) {
    char* c = t->contents();
    std::string out = c ? c : "";
    free_interface_string(&c);
    return out;
  }
  ParagraphEditServices saved_services_;
  int (*saved_convert_)(char*, size_t) = nullptr;
  std::vector<ParagraphTextFacade*> made_;
};

TEST_F(ParagraphTextFacadeTest, SettersKeepTheirBoundsAndLayOutOnlyWhenTheyChangeSomething) {
  ParagraphTextFacade* t = make("abc");
  t->setWidth(-1.0);
  EXPECT_EQ(t->width(), 0.0);
  t->setWidth(20.0);
  EXPECT_EQ(t->width(), 20.0);
  t->setTextHeight(2.0);
  EXPECT_EQ(t->textHeight(), 2.0);
  EXPECT_NEAR(t->layoutWidth(), 3 * 1.2, 1e-9);
  // The counter is cleared for each bad height, so a single measuring call would show that a
  // refused value still caused a layout.
  for (double bad : {0.0, -1.0}) {
    g_measures = 0;
    t->setTextHeight(bad);
    EXPECT_EQ(t->textHeight(), 2.0);
    EXPECT_EQ(g_measures, 0) << "no new layout";
  }
  t->setLayoutCodeA(5);
  t->setLayoutCodeB(3);
  EXPECT_EQ(t->layoutCodeA(), 5);
  EXPECT_EQ(t->layoutCodeB(), 3);

  t->setRotation(1.0);
  EXPECT_NEAR(t->rotation(), 1.0, 1e-9);
  // (0, 3, 4) has length 5 and reads back as the unit vector (0, 0.6, 0.8). The rotation set to
  // 1.0 above reads 0 once the normal has changed.
  t->setNormal(Vector3d(0.0, 3.0, 4.0));
  Vector3d n;
  t->normal(&n);
  EXPECT_NEAR(n.y, 0.6, 1e-12);
  EXPECT_NEAR(n.z, 0.8, 1e-12);
  EXPECT_NEAR(t->rotation(), 0.0, 1e-12);
}

TEST_F(ParagraphTextFacadeTest, TheContentsLoseTabsAndLineBreaksInTheCopyAndInTheText) {
  // The tab becomes one space and the CR LF pair vanishes, leaving b and c adjacent. The paragraph
  // code is an ordinary backslash and P here, so it survives.
  ParagraphTextFacade* t = make("a\tb\r\nc\\Pd");
  EXPECT_EQ(contents_of(t), "a bc\\Pd");
  EXPECT_STREQ(t->paragraphTextImpl()->formattedText().text(), "a bc\\Pd");
  EXPECT_EQ(t->setContents(nullptr), 0);
  EXPECT_EQ(contents_of(t), "");
}

TEST_F(ParagraphTextFacadeTest, BoxCornersAreAppendedBehindWhatTheArrayHolds) {
  ParagraphTextFacade* t = make("abcd");
  t->setLocation(Point3d(10.0, 20.0, 0.0));
  Point3dArray corners;
  // A sentinel at index 0: it must survive, and the loop below starts at 1 to skip it.
  corners.append(Point3d(-1.0, -1.0, -1.0));
  EXPECT_EQ(t->boxCorners(&corners), StatusOk);
  ASSERT_EQ(corners.length(), 5);
  EXPECT_EQ(corners[0].x, -1.0);
  double min_x = 1e9, max_x = -1e9;
  for (int i = 1; i < 5; ++i) {
    min_x = std::min(min_x, corners[i].x);
    max_x = std::max(max_x, corners[i].x);
  }
  // Four characters at height 1.0 span 4 * 0.6 = 2.4, so x runs from 10.0 to 12.4. The order of
  // the corners is left open.
  EXPECT_NEAR(max_x - min_x, t->layoutWidth(), 1e-9);
  EXPECT_NEAR(min_x, 10.0, 1e-9);
}

TEST_F(ParagraphTextFacadeTest, TheConverterSeesEachRunUnlessAbsentOrTheTextIsEmpty) {
  ParagraphTextFacade* t = make("ab\\Pcd");
  // Without a converter the call answers 1, the same as for a refusal, and the text stays as it
  // was.
  g_text_entity_services.convert = nullptr;
  EXPECT_EQ(t->applyTextConverter(), 1);
  EXPECT_EQ(contents_of(t), "ab\\Pcd");
  g_text_entity_services.convert = upper_case;
  EXPECT_EQ(t->applyTextConverter(), 0);
  EXPECT_EQ(contents_of(t), "AB\\PCD");
  g_text_entity_services.convert = refuse;
  EXPECT_EQ(t->applyTextConverter(), 1);
  EXPECT_EQ(contents_of(t), "AB\\PCD");
  // An empty text has nothing to convert and answers 0, like a successful conversion.
  ParagraphTextFacade* empty = make("");
  g_text_entity_services.convert = upper_case;
  EXPECT_EQ(empty->applyTextConverter(), 0);
}

TEST_F(ParagraphTextFacadeTest, TheFragmentWalkRunsThroughOrStopsWhenTheCallbackSaysSo) {
  ParagraphTextFacade* t = make("ab\\Pcd");
  struct Seen {
    int pieces = 0;
    int ends = 0;
    // Far above the two pieces of the sample text, so the first walk is never stopped by the
    // callback.
    int stop_after = 100;
  } seen;
  // A null fragment is counted apart from the pieces. Returning 0 asks the walk to stop, which
  // happens as soon as pieces reaches stop_after.
  auto count = [](const ParagraphFragment* f, void* context) {
    auto* s = static_cast<Seen*>(context);
    if (!f) ++s->ends;
    else ++s->pieces;
    return s->pieces < s->stop_after ? 1 : 0;
  };
  EXPECT_EQ(t->layoutFragments(count, &seen), 1);
  EXPECT_EQ(seen.pieces, 2);
  seen = Seen{0, 0, 1};
  EXPECT_EQ(t->layoutFragments(count, &seen), 0);
  EXPECT_EQ(seen.pieces, 1);
  // seen still has one piece and a limit of one, so a fragment passed here would be answered with
  // 0; the walk over an empty text returns 1.
  EXPECT_EQ(make("")->layoutFragments(count, &seen), 1);
}

TEST_F(ParagraphTextFacadeTest, EditingAsksTheApplicationThenFallsBackToTheNamedEditor) {
  const std::string long_text(80, 'x');
  // In a setting such as ":APP#internal" the colon introduces an application and the part after #
  // names the fallback, matched without regard to case. A text reply is stored; an integer 0 or
  // another reply ends the edit with 0; a non-zero integer or an absent application moves on to
  // the fallback.
  struct Case {
    const char* what;
    const char* setting;
    std::string contents;
    int kind;
    long integer;
    int result;
    std::string after;
    size_t requests;
    int builtin_calls;
  } cases[] = {
      {"a text reply", ":APP#internal", "a\\b", kApplicationEditText, 0, 1, "new", 1, 0},
      {"an integer 0", ":APP#internal", "abc", kApplicationEditInteger, 0, 0, "abc", 1, 0},
      {"another reply", ":APP#internal", "abc", kApplicationEditOther, 0, 0, "abc", 1, 0},
      {"a non-zero integer goes to the fallback", ":APP#Internal", "abc", kApplicationEditInteger, 3, 1, "built\\Pin", 1, 1},
      {"no application", ":APP#INTERNAL", "abc", kApplicationEditAbsent, 0, 1, "built\\Pin", 1, 1},
      {"80 characters are not sent", ":APP#internal", long_text, kApplicationEditText, 0, 1, "built\\Pin", 0, 1},
      {"the built-in editor alone", "Internal", "abc", kApplicationEditText, 0, 1, "built\\Pin", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_edit = EditScript{};
    g_edit.kind = c.kind;
    g_edit.integer = c.integer;
    g_edit.text = "new";
    std::strcpy(g_paragraph_text_editor, c.setting);
    ParagraphTextFacade* t = make(c.contents.c_str());
    EXPECT_EQ(t->editText(), c.result);
    EXPECT_EQ(contents_of(t), c.after);
    EXPECT_EQ(g_edit.sent.size(), c.requests);
    EXPECT_EQ(g_edit.builtin_calls, c.builtin_calls);
  }
  EXPECT_EQ(g_edit.sent.empty(), true);
  // The application gets the name and the contents with every backslash doubled.
  g_edit = EditScript{};
  std::strcpy(g_paragraph_text_editor, ":APP");
  // The text holds three backslashes, two before b and one before P, so six must arrive at the
  // application.
  ParagraphTextFacade* t = make("a\\\\b\\Pc");
  EXPECT_EQ(t->editText(), 0);
  ASSERT_EQ(g_edit.sent.size(), 1u);
  EXPECT_EQ(g_edit.sent[0], "APP|a\\\\\\\\b\\\\Pc");
  // A built-in editor that takes nothing leaves the text.
  g_edit = EditScript{};
  g_edit.builtin_taken = 0;
  std::strcpy(g_paragraph_text_editor, "internal");
  EXPECT_EQ(t->editText(), 0);
  EXPECT_EQ(contents_of(t), "a\\\\b\\Pc");
  // The setting is global and TearDown does not restore it, so it is emptied here for later tests.
  g_paragraph_text_editor[0] = '\0';
}

}  // namespace
}  // namespace tracery
