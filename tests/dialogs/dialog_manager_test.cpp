/*
 * Drives dialogs with scripted events and checks what reaches the program's variables, the error
 * tile and the run status. The fixture loads two small definitions and installs an observer that
 * records the dialog's state before each event; a test then sets a script, opens a dialog over a
 * field table and runs it. The script is one shared queue, so a dialog opened from a callback
 * consumes the events that follow, and the count left over shows where a run stopped. Further
 * tests cover starting and disabling dialogs, image tiles, field parsing and value lists.
 */
#include "dialogs/dialog_manager.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Both dialogs have tiles named stop, accept and cancel, so a press of one acts on whichever
// dialog is running at that moment. The doubled backslash puts the two characters \n into the
// definition text instead of a real line break, which would split the tile's line.
const char kDefinitions[] =
    "dialog numbers\n"
    "  tile count edit\n"
    "  tile width edit error_text=\"Width must be a number:\\n\"\n"
    "  tile name edit\n"
    "  tile flag toggle\n"
    "  tile shown edit value=keep\n"
    "  tile more button\n"
    "  tile stop button\n"
    "  tile swatch image width=20 height=10\n"
    "  tile accept button\n"
    "  tile cancel button\n"
    "  tile error error\n"
    "end\n"
    "dialog inner\n"
    "  tile value edit\n"
    "  tile stop button\n"
    "  tile accept button\n"
    "  tile cancel button\n"
    "  tile error error\n"
    "end\n";

std::string g_printed;
void capture_output(const char* text) { g_printed += text; }

// The buffer starts empty, so a tile whose text is not filled in reads as an empty string.
std::string tile_text(TileDialog* dialog, const char* key) {
  char text[256] = "";
  dialog_get_text(dialog, key, text, sizeof text);
  return text;
}

// What the test sees before each scripted event.
struct Seen {
  std::string dialog;
  std::string focus;
  std::string error;
  int open;
};
std::vector<Seen> g_seen;
// Entry i is taken before event i acts, so the effect of event i first appears in entry i + 1. The
// last event's effect is not recorded here and must be checked after the run.
void observe(TileDialog* dialog, const TileEvent&) {
  g_seen.push_back({dialog_name(dialog), dialog_focus_key(dialog), tile_text(dialog, kErrorTile), count_open_dialogs()});
}

// The program variables behind the dialog's fields.
struct Values {
  // The member types must match the field types in the table, which reaches them through untyped
  // rows of pointers: int16_t for integer, flag and count fields, double for real ones. The name
  // array holds 15 characters and a terminator, the 15 being the limit given in its row.
  int16_t count = 5;
  double width = 1.5;
  char name[16] = "first";
  int16_t flag = 0;
  int16_t shown = -1;
};

class DialogManagerTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    DefinitionSet* set = definition_set_new(25, 0, "test");
    definition_set_push(set);
    ASSERT_EQ(dialog_load_definition_text(kDefinitions, sizeof kDefinitions - 1, "test.dlg"), 1);
    g_seen.clear();
    g_printed.clear();
    set_tile_event_observer(observe);
    previous_sink_ = set_output_sink(capture_output);
  }
  void TearDown() override {
    set_output_sink(previous_sink_);
    TraceryTest::TearDown();
  }

  // ASSERT_TRUE returns from this helper only, so a test goes on after a script that fails to
  // parse; the failure prints the value left in bad.
  void script(const char* text) {
    int bad = 0;
    ASSERT_TRUE(dialog_script_from_text(text, &bad)) << bad;
  }

  // A field table over the values; the more and stop tiles get the given actions.
  std::vector<FieldDescriptor> fields(Values& v, TileCallback more = nullptr, TileCallback stop = nullptr) {
    // The rows hold pointers into v, so v must outlive the table and any dialog opened on it. The
    // row with the null key ends the table, and its order matters because one test changes the
    // name row as table[2].
    return {
        {"count", kFieldInteger, nullptr, &v.count, nullptr, nullptr, 0, 0, nullptr, nullptr},
        {"width", kFieldReal, nullptr, &v.width, nullptr, parse_distance_field, kFieldNoNegative, 0, nullptr, nullptr},
        {"name", kFieldText, nullptr, v.name, nullptr, nullptr, 0, 15, nullptr, nullptr},
        {"flag", kFieldFlag, nullptr, &v.flag, nullptr, nullptr, 0, 0, nullptr, nullptr},
        {"shown", kFieldCount, nullptr, &v.shown, nullptr, nullptr, 0, 0, nullptr, nullptr},
        {"more", 0, more, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
        {"stop", 0, stop, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
        {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
    };
  }

  OutputSink previous_sink_ = nullptr;
};

TEST_F(DialogManagerTest, ANumberWithALetterRefusesTheAcceptAndKeepsTheFocus) {
  Values v;
  std::vector<FieldDescriptor> table = fields(v);
  // The events are numbered from 0, so g_seen[2], taken before "press name", shows the state left
  // by the refused accept at event 1. The second accept then commits -12.
  script("set count 12a\npress accept\npress name\nset count -12\npress accept\n");
  EXPECT_EQ(open_and_run_dialog("numbers", table.data(), nullptr, 0), kDialogAccepted);
  ASSERT_EQ(g_seen.size(), 5u);
  // After the refused accept the dialog is open, the focus on the field, its error shown.
  const std::string expected = std::string(lookup_message(131, 3));
  EXPECT_EQ(g_seen[2].focus, "count");
  EXPECT_EQ(g_seen[2].error, expected);
  EXPECT_EQ(v.count, -12);
  EXPECT_EQ(g_last_dialog_accepted, 1);
  EXPECT_STREQ(v.name, "first");
  EXPECT_EQ(g_dialog_stack, nullptr);
}

TEST_F(DialogManagerTest, RunsEndWithTheirStatuses) {
  // Lambdas without captures convert to plain TileCallback pointers; anything they share with a
  // test must therefore be static or global.
  auto end_three = [](TileActionPacket* p) { end_dialog(p->dialog, 3); };
  auto end_all = [](TileActionPacket*) { end_all_dialogs(); };
  struct Case {
    const char* name;
    const char* script;  // null: no script, the dialog cannot be shown
    int status;
    int16_t count;
    int accepted;
  };
  // The callback that ends its dialog with status 3 still commits the fields, so count becomes 8,
  // but the run does not count as accepted. Ending from outside, cancelling and running out of
  // events leave count at 5.
  const Case cases[] = {
      {"accepted", "set count 7\npress accept\n", kDialogAccepted, 7, 1},
      {"cancelled", "set count 7\npress cancel\n", kDialogCancelled, 5, 0},
      {"closed by the window", "set count 7\nend\n", kDialogCancelled, 5, 0},
      {"script ran out", "set count 7\n", kDialogCancelled, 5, 0},
      {"ended from outside", "set count 7\npress stop\n", kDialogEndedOutside, 5, 0},
      {"own status from a callback", "set count 8\npress more\n", 3, 8, 0},
      {"not shown", nullptr, kDialogNotShown, 5, 0},
  };
  for (const Case& c : cases) {
    Values v;
    std::vector<FieldDescriptor> table = fields(v, end_three, end_all);
    if (c.script) script(c.script);
    else dialog_clear_script();
    // Starting from 1 makes the expected 0 meaningful: it shows that the run itself, even one that
    // was not shown, reset the value.
    g_last_dialog_accepted = 1;
    EXPECT_EQ(open_and_run_dialog("numbers", table.data(), nullptr, 0), c.status) << c.name;
    EXPECT_EQ(v.count, c.count) << c.name;
    EXPECT_EQ(g_last_dialog_accepted, c.accepted) << c.name;
    EXPECT_EQ(g_dialog_stack, nullptr) << c.name;
    EXPECT_EQ(count_open_dialogs(), 0) << c.name;
  }
  // A cancel never checks the fields: no error is shown for a bad entry.
  Values v;
  std::vector<FieldDescriptor> table = fields(v);
  // Width goes from a bad entry to a valid 2, yet the cancel leaves the variable at 1.5. The final
  // "press name" comes after the dialog has ended, so exactly one event remains.
  script("set width abc\npress name\nset width 2\npress name\nset count x\npress cancel\npress name\n");
  TileDialog* dialog = open_dialog("numbers", table.data(), nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(run_dialog(dialog), kDialogCancelled);
  EXPECT_EQ(v.width, 1.5);
  EXPECT_EQ(dialog_script_remaining(), 1u);
}

TEST_F(DialogManagerTest, FieldErrorsFollowTheErrorTileRules) {
  Values v;
  static std::vector<std::string> errors;
  errors.clear();
  // After the message, the field error must leave "Working" in place; show_dialog_error with null
  // then clears the tile. These two texts are what errors collects.
  auto probe = [](TileActionPacket* p) {
    // A message keeps field errors hidden until the next action on a field.
    show_dialog_message(p->dialog, "Working");
    show_field_error(p->dialog, "count", kFieldInteger);
    errors.push_back(tile_text(p->dialog, kErrorTile));
    show_dialog_error(p->dialog, nullptr);
    errors.push_back(tile_text(p->dialog, kErrorTile));
  };
  std::vector<FieldDescriptor> table = fields(v, probe);
  script("set width -2\npress name\nset width 2.5\npress more\nset count q\npress cancel\n");
  EXPECT_EQ(open_and_run_dialog("numbers", table.data(), nullptr, 0), kDialogCancelled);
  ASSERT_EQ(g_seen.size(), 6u);
  // The tile's own error text loses its ':' and line feed and gets the ending.
  EXPECT_EQ(g_seen[1].error, "Width must be a number.");
  // A good entry clears the error tile when no field is left invalid.
  EXPECT_EQ(g_seen[3].error, "");
  EXPECT_EQ(errors, (std::vector<std::string>{"Working", ""}));
  // Entry 5 follows "set count q", so the message shown by the probe no longer holds back field
  // errors once a field has been edited.
  EXPECT_EQ(g_seen[5].error, lookup_message(131, 3));
}

TEST_F(DialogManagerTest, FieldsShowAndCommitTheirValues) {
  Values v;
  v.flag = 1;
  std::vector<FieldDescriptor> table = fields(v);
  static TileDialog* seen_dialog;
  // The blanks around "second" are part of the typed text, and the committed name below has lost
  // them.
  script("set name  second  \nset flag 0\nset width 3.25\npress accept\n");
  TileDialog* dialog = open_dialog("numbers", table.data(), nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  seen_dialog = dialog;
  EXPECT_EQ(tile_text(dialog, "count"), "5");
  EXPECT_EQ(tile_text(dialog, "width"), "1.5");
  EXPECT_EQ(tile_text(dialog, "name"), "first");
  EXPECT_EQ(tile_text(dialog, "flag"), kFlagOnText);
  // A count field holding a negative value leaves its tile's text as it is.
  EXPECT_EQ(tile_text(dialog, "shown"), "keep");
  refresh_fields(dialog, "shown", 0);
  EXPECT_EQ(tile_text(dialog, "shown"), "keep");
  // Changing the variable is not enough to change the tile; refresh_fields copies it over. With 4
  // in place of -1 the field now has a value to show, and the accept later commits that same 4.
  v.shown = 4;
  refresh_fields(dialog, "shown", 0);
  EXPECT_EQ(tile_text(dialog, "shown"), "4");
  EXPECT_NE(find_field(table.data(), "width"), nullptr);
  EXPECT_EQ(find_field(table.data(), "nothing"), nullptr);
  EXPECT_EQ(run_dialog(dialog), kDialogAccepted);
  EXPECT_STREQ(v.name, "second");
  EXPECT_EQ(v.flag, 0);
  EXPECT_EQ(v.width, 3.25);
  EXPECT_EQ(v.shown, 4);
  // The pointer is used only as a lookup key here, since the dialog has ended and its record is
  // gone.
  EXPECT_EQ(find_dialog_record(seen_dialog), nullptr);
}

TEST_F(DialogManagerTest, TextBufferFieldsCommitTheirBufferNotTheTile) {
  // The program's text reaches the tile without passing through an edit event, which is what
  // separates the two field types: kFieldText reads the tile at commit, while kFieldTextBuffer
  // still holds "first".
  auto program_sets_tile = [](TileActionPacket* p) { dialog_set_text(p->dialog, "name", "by program"); };
  for (uint8_t type : {kFieldText, kFieldTextBuffer}) {
    Values v;
    std::vector<FieldDescriptor> table = fields(v, program_sets_tile);
    table[2].type = type;
    script("press more\npress accept\n");
    EXPECT_EQ(open_and_run_dialog("numbers", table.data(), nullptr, 0), kDialogAccepted);
    EXPECT_STREQ(v.name, type == kFieldText ? "by program" : "first") << int(type);
  }
}

TEST_F(DialogManagerTest, CheckAsTypedRefusesOnlyFieldsMarkedInvalidAndCommitsTouchedOnes) {
  Values v;
  std::vector<FieldDescriptor> table = fields(v);
  script("set width -2\npress accept\nset width 4\nset name other\npress accept\n");
  TileDialog* dialog = open_dialog("numbers", table.data(), nullptr, kDialogCheckAsTyped);
  ASSERT_NE(dialog, nullptr);
  // In this mode a field is committed only if an event edited it, so count stays 5 although its
  // tile reads 77. Width and name were typed and are committed. The earlier accept is refused
  // because -2 left width marked invalid.
  dialog_set_text(dialog, "count", "77");  // not typed: not touched, not committed
  EXPECT_EQ(run_dialog(dialog), kDialogAccepted);
  ASSERT_EQ(g_seen.size(), 5u);
  EXPECT_EQ(g_seen[2].focus, "width");
  EXPECT_EQ(v.width, 4.0);
  EXPECT_STREQ(v.name, "other");
  EXPECT_EQ(v.count, 5);
}

TEST_F(DialogManagerTest, DialogsNestAndAnEndFromInsideReachesThemAll) {
  // The callback cannot capture locals, so the inner run's status and text are static.
  static int inner_status;
  static char inner_text[16];
  auto open_inner = [](TileActionPacket*) {
    std::strcpy(inner_text, "none");
    // The static table is built once and keeps pointing at inner_text, which is why the text is
    // reset by strcpy at each opening instead of by the table.
    static FieldDescriptor inner[] = {
        {"value", kFieldText, nullptr, inner_text, nullptr, nullptr, 0, 15, nullptr, nullptr},
        {"stop", 0, [](TileActionPacket*) { end_all_dialogs(); }, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
        {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
    };
    inner_status = open_and_run_dialog("inner", inner, nullptr, 0);
  };
  Values v;
  std::vector<FieldDescriptor> table = fields(v, open_inner);
  // The outer dialog takes the first event, the inner one takes the next two, and the outer run
  // resumes with "set count 9". Entries 1 and 3 therefore show two open dialogs and then one.
  script("press more\nset value hello\npress accept\nset count 9\npress accept\n");
  EXPECT_EQ(open_and_run_dialog("numbers", table.data(), nullptr, 0), kDialogAccepted);
  EXPECT_EQ(inner_status, kDialogAccepted);
  EXPECT_STREQ(inner_text, "hello");
  EXPECT_EQ(v.count, 9);
  ASSERT_EQ(g_seen.size(), 5u);
  EXPECT_EQ(g_seen[1].dialog, "inner");
  EXPECT_EQ(g_seen[1].open, 2);
  EXPECT_EQ(g_seen[3].dialog, "numbers");
  EXPECT_EQ(g_seen[3].open, 1);

  // Ended from inside the inner dialog: both runs see the end from outside.
  Values w;
  table = fields(w, open_inner);
  // The stop tile ends both runs, so "changed" is not committed and inner_text keeps "none". The
  // last accept finds no dialog running and is the one event left.
  script("press more\nset value changed\npress stop\npress accept\n");
  EXPECT_EQ(open_and_run_dialog("numbers", table.data(), nullptr, 0), kDialogEndedOutside);
  EXPECT_EQ(inner_status, kDialogEndedOutside);
  EXPECT_STREQ(inner_text, "none");
  EXPECT_EQ(g_dialog_stack, nullptr);
  EXPECT_EQ(dialog_script_remaining(), 1u);
}

TEST_F(DialogManagerTest, PairTablesBindCallbacksWithTheirKeys) {
  static std::vector<std::string> keys;
  keys.clear();
  auto note = [](TileActionPacket* p) { keys.push_back(static_cast<const char*>(p->client_data)); };
  // Each callback receives its own key as client_data. The name row has no callback, so setting
  // that tile adds nothing to keys; the null key ends the table.
  const TilePair pairs[] = {{"more", note}, {"stop", note}, {"name", nullptr}, {nullptr, nullptr}};
  script("press more\npress stop\nset name x\npress accept\n");
  // kDialogPairTable tells the open call to read the pointer as TilePair rows instead of field
  // descriptors. The cast only removes const to fit the parameter.
  EXPECT_EQ(open_and_run_dialog("numbers", const_cast<TilePair*>(pairs), nullptr, kDialogPairTable), kDialogAccepted);
  EXPECT_EQ(keys, (std::vector<std::string>{"more", "stop"}));
}

TEST_F(DialogManagerTest, TilesFillWithAColourAndAFrame) {
  Values v;
  std::vector<FieldDescriptor> table = fields(v);
  TileDialog* dialog = open_dialog("numbers", table.data(), nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  struct Case {
    int colour, fill, frame;
  };
  // A colour of 300, -1 or -19 is drawn as 0, while -18 is kept. The frame is 7 unless the fill is
  // 7 as well, when it becomes 0 so that it stays visible.
  const Case cases[] = {{300, 0, 7}, {7, 7, 0}, {-1, 0, 7}, {-19, 0, 7}, {-18, -18, 7}, {42, 42, 7}};
  for (const Case& c : cases) {
    fill_tile_with_color(dialog, "swatch", c.colour, 1);
    std::vector<ImageStep> steps = dialog_image_steps(dialog, "swatch");
    // One fill step and four frame lines; the count stays at 5 on each pass because a new fill
    // replaces the earlier steps.
    ASSERT_EQ(steps.size(), 5u) << c.colour;
    EXPECT_EQ(steps[0].kind, 'F');
    EXPECT_EQ(steps[0].colour, c.fill) << c.colour;
    // The swatch is 20 by 10, so its last pixels are x = 19 and y = 9. The lines go down the left
    // edge, along the bottom, up the right edge and back along the top.
    const int lines[4][4] = {{0, 0, 0, 9}, {0, 9, 19, 9}, {19, 9, 19, 0}, {19, 0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(steps[static_cast<size_t>(i) + 1].kind, 'L');
      EXPECT_EQ(steps[static_cast<size_t>(i) + 1].colour, c.frame) << c.colour;
      EXPECT_EQ((std::vector<int>{steps[static_cast<size_t>(i) + 1].a, steps[static_cast<size_t>(i) + 1].b,
                                  steps[static_cast<size_t>(i) + 1].c, steps[static_cast<size_t>(i) + 1].d}),
                (std::vector<int>{lines[i][0], lines[i][1], lines[i][2], lines[i][3]}));
    }
  }
  fill_tile_with_color(dialog, "swatch", 3, 0);
  EXPECT_EQ(dialog_image_steps(dialog, "swatch").size(), 1u);
  dialog_clear_script();
  EXPECT_EQ(run_dialog(dialog), kDialogNotShown);
}

TEST_F(DialogManagerTest, DisabledDialogsSayWhyExceptForTheQuietOnes) {
  // The flag is set before the first open because the refusal's message is expected in g_printed.
  g_alerts_redirected = 1;
  disable_dialogs();
  Values v;
  std::vector<FieldDescriptor> table = fields(v);
  EXPECT_EQ(open_dialog("numbers", table.data(), nullptr, 0), nullptr);
  EXPECT_NE(g_printed.find(lookup_message(131, 1)), std::string::npos);
  g_printed.clear();
  EXPECT_EQ(open_dialog(kQuietDialogName1, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(open_dialog(kQuietDialogName2, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(g_printed, "");
  // A dialog that cannot be opened yields 0 without a run, so callers get a status and not a null
  // handle.
  EXPECT_EQ(open_and_run_dialog("numbers", table.data(), nullptr, 0), 0);
}

TEST_F(DialogManagerTest, TheBaseDefinitionsLoadOrDialogsAreTurnedOff) {
  ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
  EXPECT_FALSE(g_dialogs_disabled);
  TileDialog* alert = open_dialog("alert", nullptr, nullptr, 0);
  ASSERT_NE(alert, nullptr);
  script("press accept\n");
  EXPECT_EQ(run_dialog(alert), kDialogAccepted);

  // A script named in the environment is what shows the dialogs.
  dialog_clear_script();
  // The script was cleared above, so the one named by the variable is the only source of events.
  // The variable needs to be set just while start_dialogs runs; it is removed afterwards so that
  // later starts do not pick it up.
  std::string script_file = writeTempFile("dialogs.scr", "press accept\n");
  ::setenv(kDialogScriptVariable, script_file.c_str(), 1);
  ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
  ::unsetenv(kDialogScriptVariable);
  EXPECT_TRUE(dialogs_available());
  EXPECT_EQ(open_and_run_dialog("alert", nullptr, nullptr, 0), kDialogAccepted);

  // Without a path the shipped file is found beside the message catalogue.
  EXPECT_EQ(start_dialogs(nullptr), 1);

  // The definition lacks its closing end line, which makes the load fail, turns dialogs off and
  // prints a message.
  std::string damaged = writeTempFile("base.dlg", "dialog alert\n tile accept button\n");
  EXPECT_EQ(start_dialogs(damaged.c_str()), 0);
  EXPECT_TRUE(g_dialogs_disabled);
  EXPECT_NE(g_printed.find(lookup_message(67, 2)), std::string::npos);
}

TEST_F(DialogManagerTest, IntegerFieldsTakeOneNumberWithinTheSignRules) {
  struct Case {
    const char* text;
    uint16_t flags;
    int ok;
    int16_t value;
  };
  // The whole text must be one number: "1 2" and "12a" are refused, not cut short. 32767 is the
  // largest int16_t, so 40000 is refused instead of wrapping. kFieldNoNegative still allows 0,
  // which only kFieldNoZero rejects.
  const Case cases[] = {{"12", 0, 1, 12},         {"-7", 0, 1, -7},          {"1 2", 0, 0, 0},
                        {"12a", 0, 0, 0},         {"", 0, 0, 0},             {"0", kFieldNoZero, 0, 0},
                        {"0", kFieldNoNegative, 1, 0}, {"-3", kFieldNoNegative, 0, 0}, {"40000", 0, 0, 0},
                        {"32767", 0, 1, 32767}};
  for (const Case& c : cases) {
    // 99 is a marker that no case produces, so finding it afterwards proves that a refused text
    // leaves the working value untouched.
    int16_t working = 99;
    FieldDescriptor f{"n", kFieldInteger, nullptr, nullptr, nullptr, nullptr, c.flags, 6, &working, nullptr};
    EXPECT_EQ(parse_integer_field(&f, c.text), c.ok) << c.text;
    EXPECT_EQ(working, c.ok ? c.value : 99) << c.text;
  }
  double real = 0;
  FieldDescriptor d{"d", kFieldReal, nullptr, nullptr, nullptr, nullptr, kFieldNoZero, 32, &real, nullptr};
  EXPECT_FALSE(parse_distance_field(&d, "0"));
  EXPECT_TRUE(parse_distance_field(&d, "2.5"));
  EXPECT_EQ(real, 2.5);
  char text[40];
  FieldDescriptor fmt{"d", kFieldReal, nullptr, nullptr, nullptr, nullptr, 0, 12, nullptr, nullptr};
  double value = 2.0 / 3.0;
  format_real_field(&value, text, &fmt);
  EXPECT_STREQ(text, "0.6667");
  format_real_field_alternate(&value, text, &fmt);
  EXPECT_STREQ(text, "0.666667");
}

TEST_F(DialogManagerTest, ValueListsKeepTheirOrder) {
  ValueList list;
  // Popping an empty list gives 0, which looks the same as a stored 0; count tells them apart.
  EXPECT_EQ(list.popFront(), 0);
  EXPECT_EQ(list.popBack(), 0);
  // The list grows as 2; then 9 2; 9 2 4; 9 3 2 4; 1 9 3 2 4; and finally 1 9 3 2 4 5. A null
  // position means after the first node for insertAfter and before the last for insertBefore.
  list.insertAfter(nullptr, 2);   // empty: at the front
  list.insertBefore(nullptr, 9);  // before the last
  list.pushBack(4);
  list.insertAfter(nullptr, 3);   // after the first
  list.insertBefore(list.first(), 1);
  list.insertAfter(list.last(), 5);
  std::vector<int32_t> forward;
  // value_list_next returns the current value and moves the cursor on, leaving it null past the
  // end, so the loop has no step of its own. Walking backward as well checks the links in both
  // directions.
  for (ValueNode* c = list.first(); c;) forward.push_back(value_list_next(&c));
  EXPECT_EQ(forward, (std::vector<int32_t>{1, 9, 3, 2, 4, 5}));
  std::vector<int32_t> backward;
  for (ValueNode* c = list.last(); c;) backward.push_back(value_list_previous(&c));
  EXPECT_EQ(backward, (std::vector<int32_t>{5, 4, 2, 3, 9, 1}));
  list.remove(list.find(3));
  EXPECT_EQ(list.find(3), nullptr);
  // Six values less the removed 3 leave five; the two pops then take 1 and 5 from the ends, so
  // clear still has 9, 2 and 4 to drop.
  EXPECT_EQ(list.count(), 5);
  EXPECT_EQ(list.popFront(), 1);
  EXPECT_EQ(list.popBack(), 5);
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.last(), nullptr);
}

}  // namespace
}  // namespace tracery
