#include "dialogs/colour_dialog.h"

#include <string>

#include "dialogs/dialog_manager.h"
#include "foundation/base_services.h"
#include "platform/dialog_tiles.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::string g_printed;
void capture(const char* text) { g_printed += text; }
std::string g_error_seen;
void observe(TileDialog* dialog, const TileEvent&) {
  char text[128] = "";
  dialog_get_text(dialog, kErrorTile, text, sizeof text);
  if (*text) g_error_seen = text;
}

class ColourDialogTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    previous_ = set_output_sink(capture);
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
    set_tile_event_observer(observe);
    g_error_seen.clear();
  }
  void TearDown() override {
    set_output_sink(previous_);
    TraceryTest::TearDown();
  }
  int run(const char* events, int colour = 7, int allowed = 1) {
    EXPECT_TRUE(dialog_script_from_text(events, nullptr));
    return colour_dialog(colour, allowed, 3);
  }
  OutputSink previous_ = nullptr;
};

TEST_F(ColourDialogTest, TypedColoursAreNumbersNamesAndTheByWordsWhenAllowed) {
  struct Case {
    const char* text;
    int allowed;
    int colour;
  };
  const Case cases[] = {
      {"18", 1, 18},      {" 255 ", 1, 255}, {"red", 1, 1},       {"WHITE", 0, 7},   {"0", 1, -2},
      {"256", 1, -2},     {"300", 1, -2},    {"12a", 1, -2},      {"", 1, -2},       {"purple", 1, -2},
      {"bylayer", 1, 256}, {"BYBLOCK", 1, 0}, {"bylayer", 0, -2}, {"00000000000000000000018", 1, -2},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_colour_text_allowing(c.text, c.allowed), c.colour) << c.text;
}

TEST_F(ColourDialogTest, PalettesFixedTilesAndTextSelectTheColour) {
  // A click at the top left of the first palette is colour 18, of the second 11.
  EXPECT_EQ(run("press palette_even\npress accept\n"), 18);
  EXPECT_EQ(run("press palette_odd\npress accept\n"), 11);
  EXPECT_EQ(run("press 251_colour\npress accept\n"), 251);
  EXPECT_EQ(run("set colour_text blue\npress accept\n"), 5);
  // 256 is refused even where by layer is allowed (the dialog stays); the by-layer word is taken.
  EXPECT_EQ(run("set colour_text 256\npress accept\nset colour_text bylayer\npress accept\n"), 256);
  EXPECT_FALSE(g_error_seen.empty());
  EXPECT_EQ(dialog_script_remaining(), 0u);
  // Cancelling gives back the colour given, whatever was clicked.
  EXPECT_EQ(run("press palette_even\npress 4_colour\npress cancel\n", 42), 42);
  // With the by-words refused their tiles cannot be reached, and typed words are refused.
  EXPECT_EQ(run("press 256_colour\nset colour_text bylayer\npress accept\npress cancel\n", 9, 0), 9);
  EXPECT_EQ(dialog_script_remaining(), 0u);
}

TEST_F(ColourDialogTest, TheSampleShowsTheSelectionOrACrossedEmptySwatch) {
  struct Seen {
    std::string text;
    std::vector<ImageStep> sample;
  };
  static Seen seen;
  set_tile_event_observer([](TileDialog* dialog, const TileEvent&) {
    char text[64] = "";
    dialog_get_text(dialog, kColourTextTile, text, sizeof text);
    seen = {text, dialog_image_steps(dialog, kColourSampleTile)};
  });
  run("press cancel\n", 0, 0);
  // By block refused: no text, the sample filled with 0 and crossed by two diagonals.
  EXPECT_EQ(seen.text, "");
  ASSERT_GE(seen.sample.size(), 3u);
  EXPECT_EQ(seen.sample[0].kind, 'F');
  EXPECT_EQ(seen.sample[0].colour, 0);
  EXPECT_EQ(seen.sample[1].kind, 'L');
  EXPECT_EQ(seen.sample[1].colour, -18);
  run("press cancel\n", 256, 1);
  EXPECT_FALSE(seen.text.empty());
  EXPECT_EQ(seen.sample[0].colour, 3);  // by layer shows the layer's colour
  run("press cancel\n", 2, 1);
  EXPECT_EQ(seen.text, colour_words(0, 2));
  EXPECT_EQ(seen.sample[0].colour, 2);
  // The frame: four lines in the frame colour.
  int frames = 0;
  for (const ImageStep& s : seen.sample) frames += s.kind == 'L' && s.colour == -18;
  EXPECT_EQ(frames, 4);
}

}  // namespace
}  // namespace tracery
