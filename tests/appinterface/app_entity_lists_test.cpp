/*
 * Makes, changes and lists drawing entities through tagged lists, and checks the outcome by
 * reading the drawing back. A ListMaker list goes to app_make_entity_from_list or
 * app_modify_entity, and the result is seen through walk, read, app_entity_to_list or
 * block_contents. The maker keeps state between calls: a polyline header or a block begin leaves
 * it open until the matching end list or app_reset_maker, so the order of the lists matters.
 * Refusals leave their reason in the global g_app_error, which the table-driven tests clear before
 * each case.
 */
#include "appinterface/app_entity_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app_list_fixture.h"
#include "appinterface/app_entity_requests.h"
#include "appinterface/app_pick_requests.h"
#include "foundation/matrix.h"
#include "annotation/dimension_generation.h"
#include "annotation/font_compiler.h"
#include "annotation/font_services.h"
#include "annotation/shape_files.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "model/objects/block_record.h"
#include "model/objects/entity_list.h"
#include "model/objects/extended_data.h"
#include "model/objects/object_module.h"
#include "model/values/core_record_services.h"

namespace tracery {
namespace {

using testing::AppListTest;
using testing::ListMaker;
using testing::node_of;

class AppEntityListsTest : public AppListTest {};

TEST_F(AppEntityListsTest, APolylineArrivesAsFourListsAndIsWholeAtItsEndOfSequence) {
  ListMaker header, v1, v2, end;
  // The z of point 10 comes back below as the polyline's elevation, 2.5, and the 1 under code 70
  // as bit 0 of polyline_flags.
  header.text(0, "POLYLINE").word(66, 1).point(10, 0, 0, 2.5).word(70, 1);
  v1.text(0, "POLYLINE_VERTEX").point(10, 1, 2, 2.5);
  v2.text(0, "POLYLINE_VERTEX").point(10, 3, 4, 2.5).real(42, 0.5);
  end.text(0, "SEQUENCE_END");
  ObjectId made[4];
  EXPECT_EQ(app_make_entity_from_list(header.get(), &made[0]), kMakeOpen);
  EXPECT_EQ(app_maker_open(), 1);
  EXPECT_EQ(app_make_entity_from_list(v1.get(), &made[1]), kMakeOpen);
  EXPECT_EQ(app_make_entity_from_list(v2.get(), &made[2]), kMakeOpen);
  EXPECT_EQ(app_make_entity_from_list(end.get(), &made[3]), kMakeDone);
  EXPECT_EQ(app_maker_open(), 0);
  // The end of sequence names the header.
  EXPECT_EQ(made[3], made[0]);
  // Header, vertices and end of sequence are four entities in the walk, in the order of their
  // lists, so entities[2] is the vertex made from v2.
  const auto entities = walk();
  ASSERT_EQ(entities.size(), 4u);
  EXPECT_EQ(entities[0].first, kCorePolyline);
  EXPECT_EQ(entities[1].first, kCoreVertex);
  EXPECT_EQ(entities[2].first, kCoreVertex);
  EXPECT_EQ(entities[3].first, kCoreSequenceEnd);
  const EntityRecord polyline = read(entities[0].second);
  EXPECT_EQ(polyline.polyline_flags & 1, 1);
  EXPECT_DOUBLE_EQ(polyline.elevation, 2.5);
  const EntityRecord second = read(entities[2].second);
  EXPECT_DOUBLE_EQ(second.point2.x, 3.0);
  EXPECT_DOUBLE_EQ(second.point2.y, 4.0);
  EXPECT_DOUBLE_EQ(second.bulge, 0.5);
}

TEST_F(AppEntityListsTest, ListsThatCannotBeMadeAreRefusedWithTheirErrorAndMakeNothing) {
  // The brace case names SURVEY. Were it not registered, that list would be refused for its
  // application name before its braces counted.
  registerApplication("SURVEY");
  std::string long_text(250, 'x');
  // The fillers capture nothing, so they convert to plain function pointers and the whole table
  // can be a constant array of aggregates.
  const struct {
    const char* what;
    void (*fill)(ListMaker&);
    int16_t error;
  } cases[] = {
      {"colour 257", [](ListMaker& l) { l.text(0, "LINE").point(10, 0, 0).point(11, 1, 1).word(62, 257); },
       kAppErrorBadColour},
      {"zero extrusion",
       [](ListMaker& l) { l.text(0, "CIRCLE").point(10, 0, 0).real(40, 1).point(210, 0, 0, 0); },
       kAppErrorZeroExtrusion},
      {"missing radius", [](ListMaker& l) { l.text(0, "CIRCLE").point(10, 0, 0); }, kAppErrorMissingCode},
      {"unknown layer", [](ListMaker& l) { l.text(0, "LINE").point(10, 0, 0).point(11, 1, 1).text(8, "NOPE"); },
       kAppErrorUnknownLayer},
      {"unknown linetype",
       [](ListMaker& l) { l.text(0, "LINE").point(10, 0, 0).point(11, 1, 1).text(6, "NOPE"); },
       kAppErrorUnknownLinetype},
      {"unknown code", [](ListMaker& l) { l.text(0, "LINE").point(10, 0, 0).point(11, 1, 1).real(40, 1); },
       kAppErrorUnknownCode},
      {"unknown type", [](ListMaker& l) { l.text(0, "CLOUD").point(10, 0, 0); }, kAppErrorBadType},
      {"vertex alone", [](ListMaker& l) { l.text(0, "POLYLINE_VERTEX").point(10, 0, 0); }, kAppErrorMisplaced},
      {"anonymous flag with the name A", [](ListMaker& l) { l.text(0, "BLOCK_BEGIN").text(2, "A").word(70, 1); },
       kAppErrorAnonymousMismatch},
      {"block end without a block", [](ListMaker& l) { l.text(0, "BLOCK_END"); }, kAppErrorBlockNotMade},
      {"extended data of an unregistered application",
       [](ListMaker& l) { l.text(0, "POINT").point(10, 0, 0).marker().text(1001, "OTHER").text(1000, "a"); },
       kAppErrorBadNameCharacters},
      {"extended data before its application",
       [](ListMaker& l) { l.text(0, "POINT").point(10, 0, 0).marker().text(1000, "a"); }, kAppErrorNoApplication},
      {"unbalanced braces",
       [](ListMaker& l) { l.text(0, "POINT").point(10, 0, 0).marker().text(1001, "SURVEY").text(1002, "{"); },
       kAppErrorBraces},
  };
  for (const auto& c : cases) {
    ListMaker list;
    c.fill(list);
    // Cleared for each case, so that a number left by the case before cannot pass for this one's.
    g_app_error = 0;
    ObjectId made;
    EXPECT_EQ(app_make_entity_from_list(list.get(), &made), kMakeFailed) << c.what;
    EXPECT_EQ(g_app_error, c.error) << c.what;
    EXPECT_TRUE(made.isNull()) << c.what;
    EXPECT_TRUE(walk().empty()) << c.what;
    // A refused list must not leave the maker waiting for more, or the next case would be taken as
    // part of an unfinished polyline or block.
    EXPECT_EQ(app_maker_open(), 0) << c.what;
  }
  // Good lists of the same kinds are made: colour 256 (by layer) and 0 (by block).
  for (int16_t colour : {256, 0, 1}) {
    ListMaker list;
    list.text(0, "LINE").point(10, 0, 0).point(11, 1, 1).word(62, colour);
    ObjectId made;
    ASSERT_EQ(app_make_entity_from_list(list.get(), &made), kMakeDone) << colour;
    EXPECT_EQ(read(made).colour, colour);
  }
}

TEST_F(AppEntityListsTest, ExtendedDataBeyondItsLimitIsRefusedAndTheEntityIsNotMade) {
  registerApplication("SURVEY");
  // The stored size of one and of two empty texts: a text of n bytes adds the difference and n,
  // the group itself the rest.
  int one = 0, two = 0;
  {
    ListMaker a, b;
    a.marker().text(1001, "SURVEY").text(1000, "");
    b.marker().text(1001, "SURVEY").text(1000, "").text(1000, "");
    // With the null id there is no entity whose data would be merged in, so the size is that of
    // the list alone.
    ASSERT_EQ(app_ext_data_size(kNullId, a.get(), &one), 0);
    ASSERT_EQ(app_ext_data_size(kNullId, b.get(), &two), 0);
  }
  // List b has one empty text more than a, so the difference is the cost of a text without its
  // characters. Were one 8 and two 11, a text would cost 3 and the application's group 5.
  // Measuring both keeps the totals below exact whatever the storage costs.
  const int overhead = two - one;
  const int group = one - overhead;
  ASSERT_GT(overhead, 0);
  ASSERT_GT(group, 0);
  const std::string chunk(250, 'z');
  // Lists of exactly 16384 and 16383 bytes.
  auto list_of = [&](ListMaker& l, int total) {
    l.text(0, "POINT").point(10, 1, 1).marker().text(1001, "SURVEY");
    int size = group;
    // A chunk is added only while room for two remains, so at least overhead + 250 bytes are left
    // when the loop ends. The length of the last text, total - size - overhead, therefore cannot
    // go negative and wrap in the cast to size_t.
    while (size + 2 * (overhead + 250) <= total) {
      l.text(1000, chunk.c_str());
      size += overhead + 250;
    }
    const std::string rest(static_cast<size_t>(total - size - overhead), 'y');
    l.text(1000, rest.c_str());
  };
  ListMaker big, fits;
  list_of(big, 16384);
  list_of(fits, 16383);
  ObjectId made;
  EXPECT_EQ(app_make_entity_from_list(big.get(), &made), kMakeFailed);
  EXPECT_EQ(g_app_error, kAppErrorExtDataTooLarge);
  EXPECT_TRUE(walk().empty());
  // One byte less is taken, and the entity carries it all.
  ASSERT_EQ(app_make_entity_from_list(fits.get(), &made), kMakeDone) << g_app_error;
  // No room left at 16383 shows that this is the limit itself: the entity is exactly full, and one
  // byte more was refused above.
  EXPECT_EQ(app_ext_data_room(made), 0);
}

TEST_F(AppEntityListsTest, ABlockDefinitionIsMadeFromItsListsAndABeginInsideItIsRefused) {
  ListMaker begin, line, again, end;
  begin.text(0, "BLOCK_BEGIN").text(2, "PART").word(70, 0).point(10, 0, 0);
  line.text(0, "LINE").point(10, 0, 0).point(11, 1, 0);
  again.text(0, "BLOCK_BEGIN").text(2, "OTHER").word(70, 0);
  end.text(0, "BLOCK_END");
  ObjectId made;
  ASSERT_EQ(app_make_entity_from_list(begin.get(), &made), kMakeOpen);
  // Inside an open definition even a complete line answers kMakeOpen; kMakeDone comes only with
  // the block's end.
  EXPECT_EQ(app_make_entity_from_list(line.get(), &made), kMakeOpen);
  // The refused begin does not close the definition that is open: the end list after it still
  // completes PART.
  EXPECT_EQ(app_make_entity_from_list(again.get(), &made), kMakeFailed);
  EXPECT_EQ(g_app_error, kAppErrorMisplaced);
  EXPECT_EQ(app_make_entity_from_list(end.get(), &made), kMakeDone);
  // The definition's line is not in the drawing; the block is in the table.
  EXPECT_TRUE(walk().empty());
  CoreBlockRecord record;
  // find_table_record gives the record's index, from 0 up, or a negative number when the name is
  // absent.
  EXPECT_GE(find_table_record(current_table_id(kTableKindBlock), "PART", &record), 0);
  EXPECT_LT(find_table_record(current_table_id(kTableKindBlock), "OTHER", &record), 0);
  // A reference to it is made by name; one to a block that does not exist is refused.
  ListMaker insert, missing;
  insert.text(0, "BLOCK_REFERENCE").text(2, "PART").point(10, 5, 5);
  missing.text(0, "BLOCK_REFERENCE").text(2, "NONE").point(10, 5, 5);
  EXPECT_EQ(app_make_entity_from_list(insert.get(), &made), kMakeDone);
  EXPECT_EQ(app_make_entity_from_list(missing.get(), &made), kMakeFailed);
  EXPECT_EQ(walk().size(), 1u);
}

TEST_F(AppEntityListsTest, ModifyingChangesTheNamedEntityOrNothing) {
  const ObjectId line_id = makeLine(0, 0, 1, 1);
  const ObjectId erased = makeLine(5, 5, 6, 6);
  // Erasing works on the current entity, so it has to be sought first. The id in erased stays
  // usable as a name afterwards, which is what lets the list below fail with kAppErrorErased
  // rather than for want of a name.
  seek_current_entity(erased);
  erase_current_entity_dropping_display();
  close_current_entity();
  const struct {
    const char* what;
    ObjectId target;  // null: no name in the list
    void (*fill)(ListMaker&);
    int16_t error;  // 0: success
  } cases[] = {
      {"no name", kNullId, [](ListMaker& l) { l.word(62, 3); }, kAppErrorNoEntity},
      {"erased", erased, [](ListMaker& l) { l.word(62, 3); }, kAppErrorErased},
      {"another type", line_id, [](ListMaker& l) { l.text(0, "CIRCLE").word(62, 3); }, kAppErrorWrongType},
      {"colour 257", line_id, [](ListMaker& l) { l.word(62, 3).word(62, 257); }, kAppErrorBadColour},
      {"unknown layer", line_id, [](ListMaker& l) { l.text(8, "NOPE"); }, kAppErrorUnknownLayer},
      {"wrong handle", line_id, [](ListMaker& l) { l.text(5, "FFFFF"); }, kAppErrorWrongHandle},
      {"code of another type", line_id, [](ListMaker& l) { l.real(40, 2.0); }, kAppErrorUnknownCode},
  };
  for (const auto& c : cases) {
    ListMaker list;
    if (!c.target.isNull()) list.name(c.target);
    c.fill(list);
    g_app_error = 0;
    // Here 1 means refused and 0 means changed, unlike the kMake results of the making call.
    EXPECT_EQ(app_modify_entity(list.get()), 1) << c.what;
    EXPECT_EQ(g_app_error, c.error) << c.what;
    // The colour 257 case sets a valid 3 before the bad value. The line must still be by layer
    // afterwards, so a list is applied whole or not at all.
    EXPECT_EQ(read(line_id).colour, kColourByLayer) << c.what;
  }
  ListMaker good;
  // When a code is repeated the last one counts: 256 and then 5 leaves colour 5. Naming the type
  // is accepted as long as it is the entity's own.
  good.name(line_id).text(0, "LINE").word(62, 256).word(62, 5).point(11, 9, 8, 0);
  ASSERT_EQ(app_modify_entity(good.get()), 0);
  const EntityRecord changed = read(line_id);
  EXPECT_EQ(changed.colour, 5);
  EXPECT_DOUBLE_EQ(changed.point2.x, 9.0);
  EXPECT_DOUBLE_EQ(changed.point2.y, 8.0);
}

TEST_F(AppEntityListsTest, ANewLayerOfAPolylineReachesEveryVertex) {
  const int16_t peer_layer = layer("PEER", 0, 1);
  ListMaker header, v1, v2, end;
  header.text(0, "POLYLINE").word(66, 1);
  v1.text(0, "POLYLINE_VERTEX").point(10, 1, 2);
  v2.text(0, "POLYLINE_VERTEX").point(10, 3, 4);
  end.text(0, "SEQUENCE_END");
  ObjectId polyline;
  // Each call writes its result over polyline. The end of sequence gives the header's id, so after
  // the loop the variable names the header, which is what the change below must address.
  for (const ListMaker* l : {&header, &v1, &v2, &end}) app_make_entity_from_list(l->get(), &polyline);
  ListMaker change;
  change.name(polyline).text(8, "PEER");
  ASSERT_EQ(app_modify_entity(change.get()), 0);
  const auto entities = walk();
  ASSERT_EQ(entities.size(), 4u);
  // The walk includes the header and the end of sequence, so all four entities have to carry the
  // new layer, not just the two vertices.
  for (const auto& e : entities) EXPECT_EQ(read(e.second).layer, peer_layer) << e.first;
}

TEST_F(AppEntityListsTest, ExtendedDataForOneApplicationKeepsEveryOtherApplicationsData) {
  registerApplication("FIRST");
  registerApplication("SECOND");
  ListMaker make;
  make.text(0, "POINT").point(10, 0, 0).marker().text(1001, "FIRST").text(1000, "one").text(1001, "SECOND").word(1070, 7);
  ObjectId point;
  ASSERT_EQ(app_make_entity_from_list(make.get(), &point), kMakeDone);
  const int room_before = app_ext_data_room(point);
  ListMaker change;
  change.name(point).marker().text(1001, "FIRST").text(1000, "changed");
  ASSERT_EQ(app_modify_entity(change.get()), 0);
  // The pattern * asks for the extended data of every application, so the list shows whether
  // SECOND survived the change.
  const char* patterns[] = {"*"};
  TypedValue* list = nullptr;
  ASSERT_EQ(app_entity_to_list(point, patterns, 1, &list), 0);
  std::vector<std::string> apps;
  std::string text;
  int16_t number = 0;
  for (const TypedValue* n = list; n; n = n->next) {
    // The strings copy the node's text, so they can still be compared after the list is freed.
    if (n->code == 1001) apps.emplace_back(n->value.text);
    if (n->code == 1000) text = n->value.text;
    if (n->code == 1070) number = n->value.int16;
  }
  app_list_free(list);
  // The replaced group goes behind the ones that were kept, hence SECOND before FIRST although the
  // entity was made the other way round.
  EXPECT_EQ(apps, (std::vector<std::string>{"SECOND", "FIRST"}));
  EXPECT_EQ(text, "changed");
  EXPECT_EQ(number, 7);
  // The text grew from "one" to "changed", 3 to 7 characters, so 4 bytes of room are gone and
  // nothing else was added.
  EXPECT_EQ(app_ext_data_room(point), room_before - 4);
  // The size a list would give, without changing the entity: SECOND named without items
  // loses its group.
  ListMaker probe;
  probe.marker().text(1001, "SECOND");
  int size = 0;
  ASSERT_EQ(app_ext_data_size(point, probe.get(), &size), 0);
  EXPECT_GT(size, 0);
  // 16383 less the room is the number of bytes in use now. The probe's result has to be smaller
  // because SECOND's group would go, yet above zero because FIRST's stays.
  EXPECT_LT(size, 16383 - app_ext_data_room(point));
  EXPECT_EQ(app_ext_data_room(point), room_before - 4);
}

TEST_F(AppEntityListsTest, AnEntityReadAsAListMakesTheSameEntityAgain) {
  const int16_t peer_layer = layer("PEER", 0, 1);
  ListMaker make;
  make.text(0, "ARC").text(8, "PEER").point(10, 1, 2, 3).real(40, 2).real(50, 0.5).real(51, 7.0).word(62, 4);
  ObjectId arc;
  ASSERT_EQ(app_make_entity_from_list(make.get(), &arc), kMakeDone);
  TypedValue* list = nullptr;
  ASSERT_EQ(app_entity_to_list(arc, nullptr, 0, &list), 0);
  EXPECT_EQ(std::string(node_of(list, 0)->value.text), "ARC");
  EXPECT_EQ(std::string(node_of(list, 8)->value.text), "PEER");
  EXPECT_EQ(node_of(list, 62)->value.int16, 4);
  // The centre's z is listed apart from its point, under code 38.
  EXPECT_DOUBLE_EQ(node_of(list, 38)->value.real, 3.0);
  // An angle beyond a full turn is brought back by 2 pi: 7.0 was given and about 0.7168 is listed.
  EXPECT_DOUBLE_EQ(node_of(list, 51)->value.real, 7.0 - 6.283185307179586);
  // Without its name and handle it makes a copy.
  TypedValue* copy_list = list->next;
  list->next = nullptr;
  app_list_free(list);
  ObjectId copy;
  // EXPECT and not ASSERT, so that the rest of the list is freed even when the copy cannot be
  // made.
  EXPECT_EQ(app_make_entity_from_list(copy_list, &copy), kMakeDone) << g_app_error;
  app_list_free(copy_list);
  const EntityRecord a = read(arc), b = read(copy);
  EXPECT_EQ(b.layer, peer_layer);
  EXPECT_DOUBLE_EQ(b.radius, a.radius);
  EXPECT_DOUBLE_EQ(b.centre.y, a.centre.y);
  EXPECT_DOUBLE_EQ(b.elevation, 3.0);
  EXPECT_DOUBLE_EQ(b.start_angle, a.start_angle);
}

// The live entities of a block record: (type, first point) in their order.
std::vector<std::pair<int, Point3>> block_contents(int index) {
  std::vector<std::pair<int, Point3>> out;
  const ObjectId id = core_id_of_table_index(index, kCoreTableBlock, g_current_database);
  DbObjectFacade* object = nullptr;
  // A null id or a record that does not open gives an empty result, which callers cannot tell from
  // an empty block.
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return out;
  // The ids are gathered first and the entities visited afterwards, so the block record is closed
  // again before any entity is made the current one.
  std::vector<ObjectId> ids;
  if (BlockRecordImpl* block = block_record_impl_of(object); block && block->entityList()->inDatabase()) {
    ObjectIterator walk;
    walk.start(block->entityList(), 0);
    for (ObjectId e = walk.current(); !e.isNull(); e = walk.step(0, 1)) ids.push_back(e);
  }
  object->close();
  for (const ObjectId& e : ids) {
    seek_current_entity(e);
    // The current entity's type is positive only for a live one; an entity failing this test is
    // left out of the result.
    if (g_current_entity.type > 0)
      out.emplace_back(g_current_entity.type,
                       g_current_entity.type == kCoreCircle ? g_current_entity.centre : g_current_entity.point1);
  }
  // The loop leaves its last entity open as the current one, so it is closed before returning.
  close_current_entity();
  return out;
}

int count_of(const std::vector<std::pair<int, Point3>>& contents, int type) {
  int n = 0;
  for (const auto& c : contents) n += c.first == type;
  return n;
}

// Adds to the common fixture what dimensions need: the generator that draws their blocks, and a
// dimension style PLAN whose index is kept in style_.
class AppEntityListsDimensionTest : public AppListTest {
 protected:
  void SetUp() override {
    AppListTest::SetUp();
    install_dimension_generation();
    ObjectId* table = current_table_id(kTableKindDimensionStyle);
    ASSERT_NE(table, nullptr);
    std::strcpy(g_dim_settings.name, "PLAN");
    // Indices run from 0, so the count taken before the record is put is the index of the new one.
    // The name has to be in g_dim_settings by then, as the call is given only an index.
    style_ = table_record_count(table);
    ASSERT_EQ(put_dim_style_record(style_), StatusOk);
  }
  // A rotated linear dimension from (0,0) to (10,0), its line at y 5.
  static void linear(ListMaker& l, const char* style) {
    // Points 13 and 14 are the measured ends, 10 lies on the dimension line and 11 is the text
    // position. Callers may add further codes behind these, and a null style leaves code 3 out
    // altogether.
    l.text(0, "DIMENSION").point(10, 10, 5).point(11, 5, 5).point(13, 0, 0).point(14, 10, 0).word(70, 0);
    if (style) l.text(3, style);
  }
  int blocks() const { return table_record_count(current_table_id(kTableKindBlock)); }
  int style_ = -1;
};

TEST_F(AppEntityListsDimensionTest, ALinearDimensionListMakesADimensionWithItsGeneratedBlock) {
  // The number of blocks before the make is also the index the next block will get, which is why
  // block_index is compared with it below.
  const int before = blocks();
  ListMaker list;
  linear(list, "PLAN");
  ObjectId made;
  ASSERT_EQ(app_make_entity_from_list(list.get(), &made), kMakeDone) << g_app_error;
  const auto entities = walk();
  ASSERT_EQ(entities.size(), 1u);
  EXPECT_EQ(entities[0].first, kCoreDimension);
  const EntityRecord d = read(made);
  EXPECT_EQ(d.dim_style, style_);
  // Its block is a new anonymous one holding the picture and the three definition points.
  ASSERT_EQ(d.block_index, before);
  CoreRecordHead head;
  // This call reports success as -1, not as StatusOk.
  ASSERT_EQ(get_table_record_name(current_table_id(kTableKindBlock), d.block_index, &head), -1);
  EXPECT_EQ(std::string(head.name).substr(0, 2), "*D");
  const auto picture = block_contents(d.block_index);
  // The number of lines depends on how the dimension is drawn, so only a lower bound is checked;
  // the definition points are exactly three.
  EXPECT_GE(count_of(picture, kCoreLine), 2);
  EXPECT_EQ(count_of(picture, kCorePoint), 3);

  // Listed back, it names its block by number and its style by name; made again from that list
  // the copy gets a block of its own and the first dimension's block is left as it was.
  TypedValue* listed = nullptr;
  ASSERT_EQ(app_entity_to_list(made, nullptr, 0, &listed), 0);
  EXPECT_EQ(std::string(node_of(listed, 2)->value.text), "*D" + std::to_string(d.block_index));
  EXPECT_EQ(std::string(node_of(listed, 3)->value.text), "PLAN");
  TypedValue* copy_list = listed->next;
  listed->next = nullptr;
  app_list_free(listed);
  ObjectId copy;
  EXPECT_EQ(app_make_entity_from_list(copy_list, &copy), kMakeDone) << g_app_error;
  app_list_free(copy_list);
  const EntityRecord c = read(copy);
  EXPECT_NE(c.block_index, d.block_index);
  EXPECT_GE(c.block_index, 0);
  // Equal sizes on both blocks show that the copy got a full picture of its own and that nothing
  // was added to, or taken from, the first one.
  EXPECT_EQ(block_contents(c.block_index).size(), picture.size());
  EXPECT_EQ(block_contents(d.block_index).size(), picture.size());
  EXPECT_DOUBLE_EQ(c.def_points[2].x, 10.0);

  // Changed from a list that names another dimension's block, it keeps its own, and that
  // block is left as it was.
  ListMaker change;
  change.name(copy).text(2, ("*D" + std::to_string(d.block_index)).c_str()).real(53, 0.25);
  ASSERT_EQ(app_modify_entity(change.get()), 0) << g_app_error;
  EXPECT_EQ(read(copy).block_index, c.block_index);
  EXPECT_DOUBLE_EQ(read(copy).annotation_value2, 0.25);
  EXPECT_EQ(block_contents(d.block_index).size(), picture.size());

  // Without a style the current one is taken.
  g_current_dimension_style = static_cast<int16_t>(style_);
  ListMaker plain;
  linear(plain, nullptr);
  ASSERT_EQ(app_make_entity_from_list(plain.get(), &made), kMakeDone) << g_app_error;
  EXPECT_EQ(read(made).dim_style, style_);
}

TEST_F(AppEntityListsDimensionTest, ADimensionInABlockDefinitionGetsItsBlockAndStaysInTheDefinition) {
  ListMaker begin, dimension, end;
  begin.text(0, "BLOCK_BEGIN").text(2, "SHEET").word(70, 0);
  linear(dimension, "PLAN");
  end.text(0, "BLOCK_END");
  ObjectId made;
  ASSERT_EQ(app_make_entity_from_list(begin.get(), &made), kMakeOpen);
  ASSERT_EQ(app_make_entity_from_list(dimension.get(), &made), kMakeOpen) << g_app_error;
  // Read now, because the end list is handed the same variable and the dimension's id may be gone
  // after it.
  const int16_t picture = read(made).block_index;
  ASSERT_EQ(app_make_entity_from_list(end.get(), &made), kMakeDone) << g_app_error;
  CoreBlockRecord record;
  const int sheet = find_table_record(current_table_id(kTableKindBlock), "SHEET", &record);
  ASSERT_GE(sheet, 0);
  const auto contents = block_contents(sheet);
  // SHEET holds the dimension alone. Its lines are in the separate picture block, so one entity is
  // expected here and not the lines as well.
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0].first, kCoreDimension);
  EXPECT_NE(picture, sheet);
  EXPECT_GE(count_of(block_contents(picture), kCoreLine), 2);
  EXPECT_TRUE(walk().empty());
}

TEST_F(AppEntityListsDimensionTest, ADimensionListThatCannotBeMadeMakesNeitherDimensionNorBlock) {
  // Three of the cases start from a good linear dimension and put the bad or repeated code behind
  // it, so the fault is met when much of the list has already been read.
  const struct {
    const char* what;
    void (*fill)(ListMaker&);
    int16_t error;
  } cases[] = {
      {"unknown style", [](ListMaker& l) { linear(l, "NOSUCH"); }, kAppErrorUnknownStyle},
      {"unknown block", [](ListMaker& l) { linear(l, "PLAN"); l.text(2, "*D999"); }, kAppErrorBadNameCharacters},
      {"kind 9", [](ListMaker& l) { l.text(0, "DIMENSION").point(10, 1, 1).point(11, 0, 0).word(70, 9); },
       kAppErrorUnknownCode},
      {"a point that is not a number",
       [](ListMaker& l) { linear(l, "PLAN"); l.point(13, std::nan(""), 0); }, kAppErrorUnknownCode},
      {"no text position", [](ListMaker& l) { l.text(0, "DIMENSION").point(10, 1, 1).text(3, "PLAN"); },
       kAppErrorMissingCode},
  };
  // Counted once, before all cases: a block left behind by one refused list would make the later
  // cases fail too.
  const int before = blocks();
  for (const auto& c : cases) {
    ListMaker list;
    c.fill(list);
    g_app_error = 0;
    ObjectId made;
    EXPECT_EQ(app_make_entity_from_list(list.get(), &made), kMakeFailed) << c.what;
    EXPECT_EQ(g_app_error, c.error) << c.what;
    EXPECT_TRUE(walk().empty()) << c.what;
    EXPECT_EQ(blocks(), before) << c.what;
  }
}

TEST_F(AppEntityListsTest, ANamedBlockThatExistsIsRedefinedInItsPlace) {
  // Defines PART anew on each call and returns the result of its end list, where a redefinition
  // succeeds or fails. A type other than LINE makes a circle about (2, 3).
  auto define = [](const char* entity_type, double x) {
    ListMaker begin, part, end;
    begin.text(0, "BLOCK_BEGIN").text(2, "PART").word(70, 0).point(10, x, 0);
    if (std::string(entity_type) == "LINE") part.text(0, "LINE").point(10, 0, 0).point(11, 1, 0);
    else part.text(0, "CIRCLE").point(10, 2, 3).real(40, 1);
    end.text(0, "BLOCK_END");
    ObjectId made;
    EXPECT_EQ(app_make_entity_from_list(begin.get(), &made), kMakeOpen);
    EXPECT_EQ(app_make_entity_from_list(part.get(), &made), kMakeOpen);
    return app_make_entity_from_list(end.get(), &made);
  };
  ASSERT_EQ(define("LINE", 0), kMakeDone);
  ObjectId* table = current_table_id(kTableKindBlock);
  CoreBlockRecord record;
  // Kept for the rest of the test: references store the block's index, so a redefinition must fill
  // this same record and not append another.
  const int index = find_table_record(table, "PART", &record);
  ASSERT_GE(index, 0);
  ListMaker insert;
  insert.text(0, "BLOCK_REFERENCE").text(2, "PART").point(10, 5, 5);
  ObjectId reference;
  ASSERT_EQ(app_make_entity_from_list(insert.get(), &reference), kMakeDone);

  // The redefinition keeps the record and its index; the reference places the new contents.
  // The drafter is told while messages are shown.
  static int shown = 1;
  g_app_entity_services.messages_shown = [] { return shown; };
  // Emptied first, so that the text found below can only come from this redefinition.
  testing::g_selection_output.clear();
  ASSERT_EQ(define("CIRCLE", 4), kMakeDone) << g_app_error;
  EXPECT_NE(testing::g_selection_output.find("Block PART redefined."), std::string::npos) << testing::g_selection_output;
  EXPECT_EQ(find_table_record(table, "PART", &record), index);
  auto contents = block_contents(index);
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0].first, kCoreCircle);
  EXPECT_DOUBLE_EQ(contents[0].second.x, 2.0);
  EXPECT_EQ(read(reference).block_index, index);
  // The record the new contents were built in is gone.
  EXPECT_LT(find_table_record(table, "*R", &record), 0);

  // A redefinition that would hold the block itself fails and leaves the circle; so does one
  // abandoned before its end.
  ListMaker begin, self, end;
  begin.text(0, "BLOCK_BEGIN").text(2, "PART").word(70, 0);
  self.text(0, "BLOCK_REFERENCE").text(2, "PART").point(10, 0, 0);
  end.text(0, "BLOCK_END");
  ObjectId made;
  ASSERT_EQ(app_make_entity_from_list(begin.get(), &made), kMakeOpen);
  ASSERT_EQ(app_make_entity_from_list(self.get(), &made), kMakeOpen);
  // The reference to PART is accepted while the definition is open. Only the end list, which would
  // put the new contents in place, finds that the block would contain itself.
  EXPECT_EQ(app_make_entity_from_list(end.get(), &made), kMakeFailed);
  EXPECT_EQ(g_app_error, kAppErrorBlockNotMade);
  EXPECT_EQ(app_maker_open(), 0);
  ASSERT_EQ(app_make_entity_from_list(begin.get(), &made), kMakeOpen);
  ListMaker line;
  line.text(0, "LINE").point(10, 0, 0).point(11, 1, 0);
  ASSERT_EQ(app_make_entity_from_list(line.get(), &made), kMakeOpen);
  // Abandons the definition with its line already taken. The old contents are replaced only at a
  // successful end, so the circle must still be there and the working record *R gone.
  app_reset_maker();
  contents = block_contents(index);
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0].first, kCoreCircle);
  EXPECT_EQ(find_table_record(table, "PART", &record), index);
  EXPECT_LT(find_table_record(table, "*R", &record), 0);
  // The drawing holds the one reference.
  EXPECT_EQ(walk().size(), 1u);
  // While messages are not shown a redefinition is silent.
  shown = 0;
  testing::g_selection_output.clear();
  ASSERT_EQ(define("LINE", 0), kMakeDone) << g_app_error;
  EXPECT_EQ(count_of(block_contents(index), kCoreLine), 1);
  EXPECT_EQ(testing::g_selection_output.find("redefined"), std::string::npos);
  // A static is initialised only once, so its starting value is put back by hand for the next time
  // the test runs in this process.
  shown = 1;
}

TEST_F(AppEntityListsTest, WhileDisplayOverridesArePendingOnlyComplexPartsAreMade) {
  static int pending = 1;
  // The service reads pending on each call, so the test switches between the two states by
  // assigning the variable.
  g_app_entity_services.display_overrides_pending = [] { return pending; };
  ListMaker line, viewport, polyline;
  line.text(0, "LINE").point(10, 0, 0).point(11, 1, 1);
  viewport.text(0, "VIEWPORT").point(10, 0, 0);
  polyline.text(0, "POLYLINE").word(66, 1);
  ObjectId made;
  EXPECT_EQ(app_make_entity_from_list(line.get(), &made), kMakeFailed);
  EXPECT_EQ(g_app_error, kAppErrorOverridesPending);
  EXPECT_EQ(app_make_entity_from_list(viewport.get(), &made), kMakeFailed);
  // A viewport can never be made from a list, yet while overrides are pending that reason is given
  // first. Its own error appears only after they are restored.
  EXPECT_EQ(g_app_error, kAppErrorOverridesPending);
  EXPECT_TRUE(walk().empty());
  // A polyline header is not drawn through the overrides.
  EXPECT_EQ(app_make_entity_from_list(polyline.get(), &made), kMakeOpen);
  // The header left the maker open. Without the reset the line below would arrive in the middle of
  // an unfinished polyline.
  app_reset_maker();
  // Once they are restored the line is made, and a viewport is refused as ever.
  pending = 0;
  EXPECT_EQ(app_make_entity_from_list(line.get(), &made), kMakeDone);
  EXPECT_EQ(app_make_entity_from_list(viewport.get(), &made), kMakeFailed);
  EXPECT_EQ(g_app_error, kAppErrorViewport);
  // Changing, transforming and redrawing an entity wait for them too.
  ASSERT_EQ(app_make_entity_from_list(line.get(), &made), kMakeDone);
  ListMaker recolour;
  recolour.name(made).word(62, 5);
  // Three rows of four, with the offset in the last column: this moves by 2 in x. The second
  // member marks the matrix as a translation.
  const TransformMatrix shift = {{{1, 0, 0, 2}, {0, 1, 0, 0}, {0, 0, 1, 0}}, kMatrixTranslationBits};
  pending = 1;
  g_app_error = 0;
  EXPECT_EQ(app_modify_entity(recolour.get()), 1);
  EXPECT_EQ(g_app_error, kAppErrorOverridesPending);
  g_app_error = 0;
  // The results run opposite ways: a refused transform or update answers 0, while a refused change
  // answers 1.
  EXPECT_EQ(app_transform_entities(&made, 1, shift), 0);
  EXPECT_EQ(g_app_error, kAppErrorOverridesPending);
  g_app_error = 0;
  EXPECT_EQ(app_update_complex_entity(made), 0);
  EXPECT_EQ(g_app_error, kAppErrorOverridesPending);
  // The three refused calls must have left the line untouched: still by layer, and its first point
  // not moved to x 2.
  EXPECT_EQ(read(made).colour, kColourByLayer);
  EXPECT_DOUBLE_EQ(read(made).point1.x, 0.0);
  pending = 0;
  g_app_error = 0;
  EXPECT_EQ(app_modify_entity(recolour.get()), 0);
  EXPECT_EQ(read(made).colour, 5);
  EXPECT_EQ(app_update_complex_entity(made), 1);
  app_transform_entities(&made, 1, shift);
  // Only the error number is looked at here: whatever the transform reports, it must no longer be
  // the pending overrides.
  EXPECT_NE(g_app_error, kAppErrorOverridesPending);
  pending = 1;
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The search path is global and the test points it at its temporary directory, so it is cleared
// before the base class tears down.
class AppEntityListsShapeTest : public testing::AppListTest {
 protected:
  void TearDown() override {
    set_font_search_path(nullptr);
    testing::AppListTest::TearDown();
  }
};

TEST_F(AppEntityListsShapeTest, AShapeIsMadeByItsGlyphsNameAndListsItBack) {
  // Each glyph begins with its number, the count of its values and its name. The counts must agree
  // with the line below, closing 0 included: 4 for DOT and 3 for BAR.
  writeTempFile("marks.fns", "*1,4,DOT\n1,024,020,0\n*2,3,BAR\n1,040,0\n");
  set_font_search_path(tempDir().c_str());
  // The source has to be compiled before the load, which finds the result by its bare name along
  // the search path set above.
  ASSERT_EQ(compile_font_file(tempPath("marks").c_str()), 1);
  const int style = load_shape_file_record("marks", 0);
  ASSERT_GE(style, 0);
  testing::ListMaker make;
  // The name is given in small letters and still finds BAR, so the match ignores case. What the
  // entity stores is the glyph's number, 2, and the style of the file that holds it.
  make.text(0, "SHAPE").point(10, 3, 4).real(40, 2.0).text(2, "bar").real(50, 0.5);
  ObjectId shape;
  ASSERT_EQ(app_make_entity_from_list(make.get(), &shape), kMakeDone);
  const EntityRecord e = read(shape);
  EXPECT_EQ(e.type, kCoreShape);
  EXPECT_EQ(e.shape_number, 2);
  EXPECT_EQ(e.shape_style, style);
  EXPECT_DOUBLE_EQ(e.text_point.x, 3.0);
  EXPECT_DOUBLE_EQ(e.text_height, 2.0);
  EXPECT_DOUBLE_EQ(e.text_rotation, 0.5);
  TypedValue* list = nullptr;
  ASSERT_EQ(app_entity_to_list(shape, nullptr, 0, &list), 0);
  std::string name;
  for (const TypedValue* n = list; n; n = n->next)
    if (n->code == 2) name = n->value.text;
  app_list_free(list);
  // The capitals show that the name is looked up again from the stored number and style, not kept
  // as it was typed.
  EXPECT_EQ(name, "BAR");

  // A glyph no loaded file has, and a shape without its size, are refused and make nothing.
  const size_t before = walk().size();
  testing::ListMaker unknown, sizeless;
  unknown.text(0, "SHAPE").point(10, 0, 0).real(40, 1.0).text(2, "STAR");
  sizeless.text(0, "SHAPE").point(10, 0, 0).text(2, "DOT");
  EXPECT_EQ(app_make_entity_from_list(unknown.get(), &shape), kMakeFailed);
  EXPECT_EQ(g_app_error, kAppErrorBadNameCharacters);
  EXPECT_EQ(app_make_entity_from_list(sizeless.get(), &shape), kMakeFailed);
  EXPECT_EQ(walk().size(), before);
}

}  // namespace
}  // namespace tracery
