#include "dialogs/dialog_host.h"

#include <cstring>
#include <string>
#include <vector>

#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "dialogs/dialog_manager.h"
#include "dialogs/image_menu_dialog.h"
#include "foundation/base_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

const char kDefinitions[] =
    "dialog ask title=\"Ask\"\n"
    "  tile name edit value=\"\"\n"
    "  tile plain button label=Plain\n"
    "  tile ok button label=OK accept=true\n"
    "  tile quit button label=Quit cancel=true\n"
    "  tile stop button label=Stop\n"
    "  tile error error\n"
    "end\n";

std::string g_printed;
void capture(const char* text) { g_printed += text; }

class DialogHostTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    install_dialog_host();
    previous_ = set_output_sink(capture);
    g_printed.clear();
    file_ = writeTempFile("ask.dlg", kDefinitions);
  }
  void TearDown() override {
    set_output_sink(previous_);
    TraceryTest::TearDown();
  }
  // A request: the operation at offset 2 and its arguments; the result at offset 2.
  static void begin(int op) {
    std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
    put_buffer_i16(g_core_item_array, 2, static_cast<int16_t>(op));
  }
  static void word(int at, int32_t v) { put_buffer_i32(g_core_item_array, at, v); }
  static void text(int at, const std::string& t) { std::memcpy(g_core_item_array.bytes + at, t.c_str(), t.size() + 1); }
  static int32_t request(int mode = 0) {
    app_dialog_request(mode);
    return buffer_i32(g_core_item_array, 2);
  }
  // Loads the test's file; dialogs must be available (a script set) for it to load.
  int32_t load() {
    begin(1);
    text(6, file_);
    return request();
  }
  int32_t open(int32_t file) {
    begin(2);
    word(6, file);
    word(14, -1);
    word(18, -1);
    text(22, "ask");
    return request();
  }
  int32_t run(int32_t dialog) {
    begin(3);
    word(6, dialog);
    return request();
  }
  void script(const char* events) { ASSERT_TRUE(dialog_script_from_text(events, nullptr)); }
  OutputSink previous_ = nullptr;
  std::string file_;
};

TEST_F(DialogHostTest, OperationsOnNoDialogAnswerZeroAndFilesLoadWithIds) {
  script("");
  begin(7);
  text(10, "name");
  text(258, "typed");
  EXPECT_EQ(request(), 0);
  const int32_t file = load();
  EXPECT_EQ(file, 1);
  EXPECT_EQ(last_definition_file_id(), 1);
  // A file not found, and a damaged one, load nothing; the damaged one says so.
  begin(1);
  text(6, tempPath("missing.dlg"));
  EXPECT_EQ(request(), -1);
  const std::string damaged = writeTempFile("damaged.dlg", "dialog ask\n tile x edit value=\"open\nend\n");
  begin(1);
  text(6, damaged);
  EXPECT_EQ(request(), -1);
  EXPECT_NE(g_printed.find("damaged.dlg"), std::string::npos) << g_printed;
  // With a dialog open, operation 7 sets the text of a tile it has.
  const int32_t dialog = open(file);
  ASSERT_GT(dialog, 0);
  begin(7);
  word(6, dialog);
  text(10, "name");
  text(258, "typed");
  EXPECT_EQ(request(), 1);
  begin(8);
  word(6, 0);  // the current dialog
  word(10, 3);
  text(14, "name");
  EXPECT_EQ(request(), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(g_core_item_array.bytes + 6), "typ");
  begin(7);
  word(6, dialog + 7);  // a handle that names nothing
  text(10, "name");
  EXPECT_EQ(request(), 0);
  EXPECT_EQ(g_dialog_open, 1);
}

TEST_F(DialogHostTest, TheNinthDialogFailsAndTheVectorsAreBounded) {
  script("");
  const int32_t file = load();
  for (int i = 0; i < kMaxAppDialogs; ++i) EXPECT_GT(open(file), 0) << i;
  EXPECT_EQ(count_app_dialogs(), kMaxAppDialogs);
  EXPECT_EQ(count_open_dialogs(), kMaxAppDialogs);
  EXPECT_EQ(open(file), 0);
  EXPECT_EQ(open(file + 5), 0);  // no such file
  begin(27);
  put_buffer_i16(g_core_item_array, 6, 26);
  EXPECT_EQ(request(), 0);
  begin(27);
  put_buffer_i16(g_core_item_array, 6, 25);
  EXPECT_EQ(request(), 25);
  begin(25);
  request();
  EXPECT_EQ(count_app_dialogs(), 0);
  EXPECT_EQ(g_dialog_open, 0);
}

// Operation 24 draws a snapshot through the drawer installed, with the rectangle and the name
// of the request; without a drawer nothing is drawn.
struct DrawnSnapshot {
  std::string name;
  int x, y, w, h;
};
std::vector<DrawnSnapshot> g_drawn;
int record_snapshot(const char* name, int x, int y, int w, int h, int) {
  g_drawn.push_back({name, x, y, w, h});
  return 1;
}

TEST_F(DialogHostTest, SnapshotsAreDrawnIntoTheImageThroughTheDrawer) {
  script("");
  const int32_t file = load();
  ASSERT_GT(open(file), 0);
  const auto snapshot = [&] {
    begin(24);
    for (int i = 0; i < 4; ++i) put_buffer_i16(g_core_item_array, 6 + 4 * i, static_cast<int16_t>(1 + i));
    text(22, "plans(room)");
    return request();
  };
  g_drawn.clear();
  EXPECT_EQ(snapshot(), 0);
  SnapshotDrawer drawer;
  drawer.show = record_snapshot;
  const SnapshotDrawer previous = set_snapshot_drawer(drawer);
  EXPECT_EQ(snapshot(), 1);
  set_snapshot_drawer(previous);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].name, "plans(room)");
  EXPECT_EQ(g_drawn[0].x, 1);
  EXPECT_EQ(g_drawn[0].y, 2);
  EXPECT_EQ(g_drawn[0].w, 3);
  EXPECT_EQ(g_drawn[0].h, 4);
  begin(25);
  request();
}

// In-process dialogs of add-on modules: a tile's registered function, else the dialog's default
// one, is called with the packet itself; the buffer carries only their numbers.
std::vector<std::string> g_called;
void plain_function(TileActionPacket* p) { g_called.push_back(std::string("plain ") + tile_key(p->tile)); }
void default_function(TileActionPacket* p) { g_called.push_back(std::string("default ") + tile_key(p->tile)); }

TEST_F(DialogHostTest, InProcessDialogsCallTheirRegisteredFunctionsDirectly) {
  script("");
  const int32_t plain = register_app_dialog_function(plain_function);
  const int32_t fallback = register_app_dialog_function(default_function);
  EXPECT_GT(plain, 0);
  EXPECT_GT(fallback, 0);
  EXPECT_NE(plain, fallback);
  EXPECT_EQ(register_app_dialog_function(plain_function), plain);
  EXPECT_EQ(register_app_dialog_function(nullptr), 0);
  begin(1);
  text(6, file_);
  const int32_t file = request(kAppDialogModeInProcess);
  ASSERT_GT(file, 0);
  begin(2);
  word(6, file);
  word(10, fallback);
  word(14, -1);
  word(18, -1);
  text(22, "ask");
  const int32_t dialog = request(kAppDialogModeInProcess);
  ASSERT_GT(dialog, 0);
  begin(10);
  word(6, dialog);
  word(10, plain);
  text(14, "plain");
  EXPECT_EQ(request(kAppDialogModeInProcess), 1);
  g_called.clear();
  script("press plain\npress stop\npress quit\n");
  EXPECT_EQ(run(dialog), 0);
  EXPECT_EQ(g_called, (std::vector<std::string>{"plain plain", "default stop", "default quit"}));
  EXPECT_EQ(count_app_dialogs(), 0);
  // The file stays loaded after the applications' transient files go.
  unload_transient_definition_files();
  EXPECT_GT(open(file), 0);
  begin(25);
  request();
}

TEST_F(DialogHostTest, AcceptAndCancelTilesWithoutActionsEndTheRun) {
  script("");
  const int32_t file = load();
  struct Case {
    const char* events;
    int32_t status;
  };
  const Case cases[] = {{"press plain\npress ok\n", 1}, {"press quit\n", 0}, {"end\n", 0}};
  for (const Case& c : cases) {
    const int32_t dialog = open(file);
    script(c.events);
    EXPECT_EQ(run(dialog), c.status) << c.events;
    EXPECT_EQ(dialog_script_remaining(), 0u) << c.events;
    EXPECT_EQ(count_app_dialogs(), 0) << c.events;
    EXPECT_EQ(g_last_dialog_accepted, c.status == 1 ? 1 : 0);
  }
}

// An action that ends its own dialog through operation 4, as an application does from an
// action it was sent.
int32_t g_ended_handle = 0;
int g_nodes_during_action = -1;
void end_from_inside(TileActionPacket*) {
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  put_buffer_i16(g_core_item_array, 2, 4);
  put_buffer_i32(g_core_item_array, 6, g_ended_handle);
  put_buffer_i32(g_core_item_array, 10, 7);
  app_dialog_request(0);
  g_nodes_during_action = count_app_dialogs();
}

TEST_F(DialogHostTest, AnEndInsideItsOwnActionKeepsTheNodeUntilTheRunReturns) {
  script("");
  const int32_t file = load();
  g_ended_handle = open(file);
  dialog_set_callback(app_dialog_of_handle(g_ended_handle), "stop", end_from_inside);
  script("press stop\npress ok\n");
  EXPECT_EQ(run(g_ended_handle), 7);
  EXPECT_EQ(g_nodes_during_action, 1);
  EXPECT_EQ(count_app_dialogs(), 0);
  EXPECT_EQ(dialog_script_remaining(), 1u);  // the dialog ended at once
  // An ended dialog can no longer be named.
  begin(7);
  word(6, g_ended_handle);
  text(10, "name");
  EXPECT_EQ(request(), 0);
}

TEST_F(DialogHostTest, RegisteredActionsAreKeptByTileAndEnableTheTile) {
  script("");
  const int32_t file = load();
  const int32_t dialog = open(file);
  begin(10);
  word(6, dialog);
  text(10, "stop");
  text(258, "(done)");
  EXPECT_EQ(request(0), 1);
  begin(10);
  word(6, dialog);
  text(10, "");
  EXPECT_EQ(request(0), 0);
  // Without a link the action goes nowhere; the tile has neither attribute, so the dialog stays.
  script("press stop\npress quit\n");
  EXPECT_EQ(run(dialog), 0);
  EXPECT_EQ(dialog_script_remaining(), 0u);
}

TEST_F(DialogHostTest, WithoutDialogsFilesGetIdsButNothingLoads) {
  EXPECT_EQ(load(), 1);
  EXPECT_EQ(load(), 2);
  EXPECT_EQ(open(1), 0);
  EXPECT_EQ(last_definition_file_id(), 2);
}

}  // namespace
}  // namespace tracery
