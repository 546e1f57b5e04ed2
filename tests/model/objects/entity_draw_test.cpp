// The entity base's drawing preparation: the draw layer, linetype and colour with what an
// enclosing block reference gives, the output hook, the views, and the entity's entries in the
// views' display files kept through its display link.
#include "model/objects/entity_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "foundation/viewport_record.h"
#include "model/values/core_record_services.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/block_record.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

// Reports the line class descriptor, so the block record accepts it and the entity base's own
// drawing code runs with no geometry of its own.
class TestLine : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
  RuntimeObject* clone() const override { return new (interface_alloc(sizeof(TestLine))) TestLine; }
};

// What the display's side answers, set by each case.
struct DisplaySide {
  int16_t layer_index = 0;
  int16_t linetype_index = 0;
  int16_t inherited_layer = 7;
  int16_t inherited_colour = 3;
  int16_t inherited_linetype = 9;
  int16_t inheriting_layer = -1;
  int in_reference = 0;
  int dragging = 0;
  int writer = 1;
  int layer_colour_notes = 0;
  int select_calls = 0;
  int selected_sheet_space = -1;
  ViewportRecord* views = nullptr;
  struct Begin {
    int mode, layer, colour;
    ObjectId id;
  };
  std::vector<Begin> begins;
};
// The hook lambdas capture nothing, so their answers and the calls they count have to go through
// this one global. A case changes the display's behaviour by writing here before it draws.
DisplaySide g_side;

void install_display_side() {
  // The id is ignored: whichever layer or linetype the entity holds, the index comes from g_side.
  // Any other table code answers -1.
  g_core_record_services.index_of_id = [](ObjectId, int code) {
    return code == kCoreTableLayer ? g_side.layer_index : code == kCoreTableLinetype ? g_side.linetype_index : int16_t{-1};
  };
  EntityDrawHooks& h = g_entity_draw_hooks;
  h.inherited_layer = [] { return g_side.inherited_layer; };
  h.inherited_colour = [] { return g_side.inherited_colour; };
  h.inherited_linetype = [] { return g_side.inherited_linetype; };
  h.inheriting_layer = [] { return g_side.inheriting_layer; };
  h.in_block_reference = [] { return g_side.in_reference; };
  h.drag_active = [] { return g_side.dragging; };
  h.note_layer_colour = [] { ++g_side.layer_colour_notes; };
  h.begin_output = [](int mode, int layer, int colour, ObjectId id) { g_side.begins.push_back({mode, layer, colour, id}); };
  h.select_views = [](int sheet_space, int) {
    ++g_side.select_calls;
    g_side.selected_sheet_space = sheet_space;
    return g_side.views;
  };
  h.display_writer_installed = [] { return g_side.writer; };
}

class EntityDrawTest : public DatabaseTest {
 protected:
  EntityDrawTest() : DatabaseTest(DatabaseSetup{true, true, false}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    // Starts each test from the default answers and zero counters, since g_side outlives the
    // fixture object.
    g_side = DisplaySide{};
    install_display_side();
    // Makes sheet_ the view that keeps positions, with no index stream for others. That is why
    // other_ refuses a position later on.
    set_display_index_access(nullptr, &sheet_);
  }
  void TearDown() override {
    set_display_index_access(nullptr, nullptr);
    // The lambda installed in SetUp reads g_side, so the services go back to their empty state
    // before the base fixture tears down.
    g_core_record_services = CoreRecordServices{};
    DatabaseTest::TearDown();
  }
  // A line appended to model space with the database defaults, left open for write.
  TestLine* append() {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db_->blockTable(&table, 0), StatusOk);
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &record, 0), StatusOk);
    auto* entity = new (interface_alloc(sizeof(TestLine))) TestLine;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id_, entity), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    // Runs after the append, so the entity already belongs to db_ when it asks for the defaults.
    EXPECT_EQ(entity->setDatabaseDefaults(), StatusOk);
    return entity;
  }
  static EntityImpl* impl(EntityFacade* entity) { return static_cast<EntityImpl*>(persistent_impl_of(entity)); }

  ViewportRecord sheet_{};  // the view whose entries live in the link itself
  ViewportRecord other_{};  // a view that keeps no entries (no index stream)
  ObjectId id_;
};

TEST_F(EntityDrawTest, TheDrawPropertiesTakeWhatTheEnclosingReferenceGives) {
  // Each row gives the entity's own values, then the expected result. The inherited layer 7 and
  // linetype 9 come from DisplaySide. A by-layer linetype is coded as 0xffff minus the draw layer,
  // so layer 5 gives 65530. Colour 0 inside a reference takes the inherited colour; a negative one
  // such as -6 is drawn as 6 and noted once, unless a drag is active. The mode is 13 in the rows
  // with in_reference set and 1 in the others.
  const struct {
    const char* name;
    int16_t layer_index, inheriting, colour, linetype_index, inherited_colour;
    int in_reference, dragging;
    int16_t draw_layer, draw_colour;
    uint16_t draw_linetype;
    int mode, notes;
  } cases[] = {
      {"layer 0 takes the inherited layer", 0, -1, 2, 4, 3, 0, 0, 7, 2, 4, 1, 0},
      {"another layer stays", 5, -1, 2, 4, 3, 0, 0, 5, 2, 4, 1, 0},
      {"the inheriting layer acts as layer 0", 4, 4, 2, 4, 3, 0, 0, 7, 2, 4, 1, 0},
      {"by-block colour takes the inherited colour", 5, -1, 0, 4, 3, 1, 0, 5, 3, 4, 13, 0},
      {"a layer's colour inherited is noted", 5, -1, 0, 4, -6, 1, 0, 5, 6, 4, 13, 1},
      {"but not while dragging", 5, -1, 0, 4, -6, 1, 1, 5, 6, 4, 13, 0},
      {"by-block linetype takes the inherited one", 5, -1, 2, kDrawLinetypeByBlock, 3, 0, 0, 5, 2, 9, 1, 0},
      {"by-layer linetype names the draw layer's", 5, -1, 2, kDrawLinetypeByLayer, 3, 0, 0, 5, 2, 0xffff - 5, 1, 0},
  };
  TestLine* line = append();
  for (const auto& c : cases) {
    // Clears the recorded calls too, so the single begin and the note count checked below belong
    // to this row alone.
    g_side = DisplaySide{};
    g_side.layer_index = c.layer_index;
    g_side.inheriting_layer = c.inheriting;
    g_side.linetype_index = c.linetype_index;
    g_side.inherited_colour = c.inherited_colour;
    g_side.in_reference = c.in_reference;
    g_side.dragging = c.dragging;
    ASSERT_EQ(line->setColourIndex(c.colour), StatusOk) << c.name;
    impl(line)->beginDraw(0);
    const EntityDrawState& s = g_entity_draw_state;
    EXPECT_EQ(s.layer, c.draw_layer) << c.name;
    EXPECT_EQ(s.colour, c.draw_colour) << c.name;
    EXPECT_EQ(s.linetype, c.draw_linetype) << c.name;
    EXPECT_EQ(s.mode, c.mode) << c.name;
    EXPECT_EQ(g_side.layer_colour_notes, c.notes) << c.name;
    ASSERT_EQ(g_side.begins.size(), 1u) << c.name;
    EXPECT_EQ(g_side.begins[0].mode, c.mode) << c.name;
    EXPECT_EQ(g_side.begins[0].layer, c.draw_layer) << c.name;
    EXPECT_EQ(g_side.begins[0].colour, c.draw_colour) << c.name;
    EXPECT_EQ(g_side.begins[0].id, id_) << c.name;
    // The field starts at -1, so a 0 also proves that the view selection was called.
    EXPECT_EQ(g_side.selected_sheet_space, 0) << c.name;  // a model-space entity
  }
  EXPECT_EQ(line->close(), StatusOk);
}

TEST_F(EntityDrawTest, KeepLayerKeepsTheDrawLayerAndChoosesNoViews) {
  TestLine* line = append();
  g_side.layer_index = 5;
  impl(line)->beginDraw(0);
  EXPECT_EQ(g_entity_draw_state.layer, 5);
  // Layer index 0 would resolve to the inherited layer 7 if the layer were worked out again, so a
  // 5 after the second draw shows it was kept.
  g_side.layer_index = 0;
  g_side.linetype_index = kDrawLinetypeByLayer;
  impl(line)->beginDraw(1);
  EXPECT_EQ(g_entity_draw_state.layer, 5);
  // The linetype is still worked out anew with the layer kept, and its by-layer code uses that
  // kept layer: 65535 - 5 = 65530.
  EXPECT_EQ(g_entity_draw_state.linetype, 0xffff - 5);
  // The one call comes from the first draw; beginDraw(1) adds none.
  EXPECT_EQ(g_side.select_calls, 1);
  EXPECT_EQ(line->close(), StatusOk);
}

TEST_F(EntityDrawTest, TheEntitysEntriesAreClearedWhereTheDisplayFilesTakeItsOutput) {
  TestLine* line = append();
  // A fresh entity has no display link, so this null is the baseline for the link made by the
  // first stored position.
  EXPECT_EQ(impl(line)->displayEntry(), nullptr);
  // Positions are kept for the views that keep entries; the link is made for them.
  EXPECT_EQ(set_entity_display_position(id_, &sheet_, 1234), 0);
  ASSERT_NE(impl(line)->displayEntry(), nullptr);
  EXPECT_EQ(entity_display_position(id_, &sheet_), 1234u);
  // A view that keeps no entries refuses with -1, and reading its position gives 0 rather than an
  // error.
  EXPECT_EQ(set_entity_display_position(id_, &other_, 99), -1);
  EXPECT_EQ(entity_display_position(id_, &other_), 0u);
  EXPECT_EQ(set_entity_display_position(kNullId, &sheet_, 5), -1);
  EXPECT_EQ(set_entity_display_position(id_, nullptr, 5), -1);

  // Chains a view without entries behind sheet_, so the clearing walk has to pass over one as
  // well.
  sheet_.next_work = &other_;
  g_side.views = &sheet_;
  // The row order matters: 1234 is stored once before the loop, and the last row is the one that
  // clears it. A clearing row placed earlier would make the later ones read 0.
  const struct {
    const char* name;
    int writer, in_reference;
    uint32_t left;
  } cases[] = {
      {"no display-file writer: entries stay", 0, 0, 1234},
      {"inside a block reference: the reference's entries stay", 1, 1, 1234},
      {"drawn into the files: cleared", 1, 0, 0},
  };
  for (const auto& c : cases) {
    g_side.writer = c.writer;
    g_side.in_reference = c.in_reference;
    // beginDraw hands back the head of the view list that the selection hook chose.
    EXPECT_EQ(impl(line)->beginDraw(0), &sheet_) << c.name;
    EXPECT_EQ(entity_display_position(id_, &sheet_), c.left) << c.name;
  }
  // The clearing through the id does the same.
  EXPECT_EQ(set_entity_display_position(id_, &sheet_, 77), 0);
  // The 77 stored just before gives this call something to clear; the position is already 0 after
  // the loop.
  EXPECT_EQ(clear_entity_display_entries(id_, &sheet_), 0);
  EXPECT_EQ(entity_display_position(id_, &sheet_), 0u);
  EXPECT_EQ(clear_entity_display_entries(kNullId, &sheet_), -1);
  EXPECT_EQ(line->close(), StatusOk);
}

TEST_F(EntityDrawTest, WithoutTheDisplaysHooksAnEntityDrawsAtTopLevelIntoNoViews) {
  TestLine* line = append();
  // Dropped after the append, so just the draw itself runs without hooks.
  g_entity_draw_hooks = EntityDrawHooks{};
  g_side.layer_index = 0;
  EXPECT_EQ(impl(line)->beginDraw(0), nullptr);
  // Layer 0 stays 0, because no hook is there to name an inherited layer.
  EXPECT_EQ(g_entity_draw_state.layer, 0);
  EXPECT_EQ(g_entity_draw_state.mode, 1);
  EXPECT_EQ(line->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
