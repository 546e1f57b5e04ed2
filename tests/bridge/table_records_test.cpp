// Table records by index through the core's buffers: the conversions of every converted kind,
// get / put / find / append, the erased bit, the name-order walk and the layer maps.
#include "bridge/table_records.h"
#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "drawing/table_kinds.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

class TableRecordsTest : public testing::BridgeTest {
 protected:
  // The tests leave module globals changed, such as g_table_sort_threshold, so the module's state
  // is reset before the base class takes the database down.
  void TearDown() override {
    reset_table_records_state();
    BridgeTest::TearDown();
  }
  // At most size - 1 characters are copied and the last byte is never written. A name that fills
  // the buffer is terminated only if that byte is already zero, so pass a freshly constructed
  // record.
  static void name(CoreRecordHead* head, const char* text) { std::strncpy(head->name, text, sizeof head->name - 1); }
  // Appends the buffer as a new record of the kind; its index.
  template <class B>
  int append(int kind, const B& buffer) {
    // Putting at an index equal to the count appends, so the old count is the new record's index:
    // with records 0 to 2 the put goes to 3 and the count becomes 4. The checks are EXPECT because
    // ASSERT can't be used in a function that returns a value.
    const int count = table_record_count(current_table_id(kind));
    EXPECT_EQ(put_table_record(current_table_id(kind), count, &buffer), StatusOk);
    EXPECT_EQ(table_record_count(current_table_id(kind)), count + 1);
    return count;
  }
  template <class B>
  B read(int kind, int index) {
    // If the read fails, the test is marked as failed and the caller gets the buffer as
    // constructed.
    B out;
    EXPECT_EQ(get_table_record(current_table_id(kind), index, &out), 1);
    return out;
  }
};

// In the buffer the sign of the colour carries the on/off state, while the record keeps the two
// apart: -5 is stored as colour 5 with off set, and is put together as -5 again on reading.
TEST_F(TableRecordsTest, LayersRoundTripAndAColourBelowZeroTurnsTheLayerOff) {
  CoreLinetypeRecord dashed;
  name(&dashed, "DASHED");
  // The linetype has to exist first, because the layer refers to it by index.
  const int linetype = append(kTableKindLinetype, dashed);
  CoreLayerRecord layer;
  name(&layer, "WALLS");
  // Bit 1 is frozen and bit 4 is locked, as the record fields checked at the end show.
  layer.flags = 1 | 4;
  layer.colour = -5;
  layer.linetypeIndex = static_cast<int16_t>(linetype);
  const int index = append(kTableKindLayer, layer);
  const auto back = read<CoreLayerRecord>(kTableKindLayer, index);
  EXPECT_STREQ(back.name, "WALLS");
  // The comparison is limited to the low four bits, so state bits that the read sets above them
  // don't matter.
  EXPECT_EQ(back.flags & 0x0F, 1 | 4);
  EXPECT_EQ(back.colour, -5);
  EXPECT_EQ(back.linetypeIndex, linetype);
  EXPECT_EQ(back.referenceIndex, -1);
  // The record is opened directly, because a round trip alone would also pass if both conversions
  // were wrong in the same way.
  DbObjectFacade* table = open_table(current_table_id(kTableKindLayer), 0);
  ASSERT_NE(table, nullptr);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(table_impl_of(table)->getRecordAt(index, 0, &record, 0), StatusOk);
  auto* impl = static_cast<LayerRecordImpl*>(table_record_impl_of(record));
  EXPECT_EQ(impl->off, 1);
  EXPECT_EQ(impl->colour.colourIndex(), 5);
  EXPECT_EQ(impl->frozen, 1);
  EXPECT_EQ(impl->locked, 1);
  // The record is closed before the table it was opened from.
  record->close();
  table->close();
}

// Each block writes a few fields of one kind with values that differ from each other, so that
// swapped fields show up. The reals are compared exactly, since the conversions must copy them
// without rounding.
TEST_F(TableRecordsTest, EveryConvertedKindRoundTripsBufferRecordBuffer) {
  {
    CoreBlockRecord block;
    name(&block, "DOOR");
    block.flags = 2;
    const auto back = read<CoreBlockRecord>(kTableKindBlock, append(kTableKindBlock, block));
    EXPECT_STREQ(back.name, "DOOR");
    EXPECT_EQ(back.flags & 0x0F, 2);
    EXPECT_EQ(back.begin[0], back.begin[1]);
  }
  {
    CoreTextStyleRecord style;
    name(&style, "NOTES");
    style.flags = 4;
    style.fixedHeight = 2.5;
    style.widthFactor = 0.8;
    style.obliqueAngle = 0.2;
    style.generationFlags = 2;
    style.lastHeight = 1.25;
    std::strcpy(style.fontName, "romans");
    std::strcpy(style.bigFontName, "bigfont");
    const auto back = read<CoreTextStyleRecord>(kTableKindTextStyle, append(kTableKindTextStyle, style));
    EXPECT_STREQ(back.name, "NOTES");
    EXPECT_EQ(back.flags & 0x0F, 4);
    EXPECT_EQ(back.fixedHeight, 2.5);
    EXPECT_EQ(back.widthFactor, 0.8);
    EXPECT_EQ(back.obliqueAngle, 0.2);
    EXPECT_EQ(back.generationFlags, 2);
    EXPECT_EQ(back.lastHeight, 1.25);
    EXPECT_STREQ(back.fontName, "romans");
    EXPECT_STREQ(back.bigFontName, "bigfont");
  }
  {
    CoreFontFileRecord font;
    std::strcpy(font.fileName, "ROMANS");
    // 0x93 has bits both above and below the low four. allFlags must return the whole byte, while
    // the low four bits of flags give 0x03.
    font.allFlags = 0x93;
    font.reals[1] = 3.5;
    font.shorts[0] = 9;
    font.words[0] = 77;
    const auto back = read<CoreFontFileRecord>(kTableKindFontFile, append(kTableKindFontFile, font));
    EXPECT_STREQ(back.fileName, "ROMANS");
    EXPECT_EQ(back.allFlags, 0x93);
    EXPECT_EQ(back.flags & 0x0F, 0x03);
    EXPECT_EQ(back.reals[1], 3.5);
    EXPECT_EQ(back.shorts[0], 9);
    EXPECT_EQ(back.words[0], 77u);
  }
  {
    CoreViewRecord view;
    name(&view, "FRONT");
    view.height = 10.0;
    view.centre[1] = 4.0;
    view.width = 16.0;
    view.direction[2] = 1.0;
    view.target[0] = 2.0;
    view.lensLength = 35.0;
    view.twist = 0.5;
    view.frontClip = 1.0;
    view.backClip = -1.0;
    // Three separate bits, 19 in all, must survive together.
    view.viewMode = 1 | 2 | 16;
    const auto back = read<CoreViewRecord>(kTableKindView, append(kTableKindView, view));
    EXPECT_EQ(back.flags & 0x0F, 0);
    EXPECT_EQ(back.height, 10.0);
    EXPECT_EQ(back.centre[1], 4.0);
    EXPECT_EQ(back.width, 16.0);
    EXPECT_EQ(back.direction[2], 1.0);
    EXPECT_EQ(back.target[0], 2.0);
    EXPECT_EQ(back.lensLength, 35.0);
    EXPECT_EQ(back.twist, 0.5);
    EXPECT_EQ(back.frontClip, 1.0);
    EXPECT_EQ(back.backClip, -1.0);
    EXPECT_EQ(back.viewMode, 1 | 2 | 16);
  }
  {
    CoreCoordSysRecord ucs;
    name(&ucs, "TILTED");
    ucs.origin[0] = 5.0;
    // The x axis becomes (0, 1) and the y axis (-1, 0) in the plane, a quarter turn that keeps the
    // two perpendicular and of unit length.
    ucs.xAxis[1] = 1.0;
    ucs.xAxis[0] = 0.0;
    ucs.yAxis[0] = -1.0;
    ucs.yAxis[1] = 0.0;
    const auto back = read<CoreCoordSysRecord>(kTableKindCoordinateSystem, append(kTableKindCoordinateSystem, ucs));
    EXPECT_STREQ(back.name, "TILTED");
    EXPECT_EQ(back.origin[0], 5.0);
    EXPECT_EQ(back.xAxis[1], 1.0);
    EXPECT_EQ(back.yAxis[0], -1.0);
  }
  {
    CoreViewportConfigRecord vp;
    name(&vp, "*ACTIVE");
    vp.height = 9.0;
    vp.aspect = 1.5;
    vp.centre[0] = 3.0;
    vp.corners[2] = 0.5;
    vp.viewMode = 8 | 1;
    vp.settings[2] = 2;
    vp.settings[0] = 1000;
    vp.reals[6] = 0.25;
    vp.lensLength = 80.0;
    const auto back = read<CoreViewportConfigRecord>(kTableKindViewportConfig, append(kTableKindViewportConfig, vp));
    EXPECT_EQ(back.height, 9.0);
    EXPECT_EQ(back.aspect, 1.5);
    EXPECT_EQ(back.centre[0], 3.0);
    EXPECT_EQ(back.corners[2], 0.5);
    EXPECT_EQ(back.viewMode, 8 | 1);
    EXPECT_EQ(back.settings[2], 2);
    EXPECT_EQ(back.settings[0], 1000);
    EXPECT_EQ(back.reals[6], 0.25);
    EXPECT_EQ(back.lensLength, 80.0);
  }
  {
    CoreAppNameRecord app;
    name(&app, "SURVEY");
    const auto back = read<CoreAppNameRecord>(kTableKindAppName, append(kTableKindAppName, app));
    EXPECT_STREQ(back.name, "SURVEY");
  }
  // None of the conversions above may raise a report, even where the values come back right.
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(TableRecordsTest, ALinetypeOfTwelveElementsRoundTrips) {
  CoreTextStyleRecord shapes;
  name(&shapes, "SHAPES");
  shapes.flags = 1;
  // The text style goes in first, because the dash elements below name it by its index.
  const int style = append(kTableKindTextStyle, shapes);
  CoreLinetypeRecord linetype;
  name(&linetype, "FENCE");
  std::strcpy(linetype.description, "fence line");
  linetype.alignment = 65;
  linetype.dashCount = 12;
  // The length is the sum of the dashes without their signs: six of 1.5 and six of 0.5 make 9 + 3
  // = 12.
  linetype.patternLength = 12.0;
  for (int i = 0; i < 12; ++i) {
    linetype.dashLengths[i] = i % 2 ? -0.5 : 1.5;
    // Elements 0, 3, 6 and 9 carry a shape, with shape numbers 130, 133, 136 and 139. The others
    // stay as constructed, so shaped and plain elements are mixed in one linetype.
    if (i % 3 == 0) {
      linetype.elements[i].styleIndex = static_cast<int16_t>(style);
      linetype.elements[i].shapeNumber = static_cast<int16_t>(130 + i);
      linetype.elements[i].xOffset = 0.1 * i;
      linetype.elements[i].scale = 0.5;
      linetype.elements[i].rotation = 0.25;
      linetype.elements[i].flags = 4;
    }
  }
  const int index = append(kTableKindLinetype, linetype);
  const auto back = read<CoreLinetypeRecord>(kTableKindLinetype, index);
  EXPECT_STREQ(back.description, "fence line");
  // This is an ASSERT because the loop below relies on all twelve elements being there.
  ASSERT_EQ(back.dashCount, 12);
  EXPECT_EQ(back.patternLength, 12.0);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.dashLengths[i], linetype.dashLengths[i]);
    const CoreDashElement& e = back.elements[i];
    if (i % 3 == 0) {
      EXPECT_EQ(e.styleIndex, style);
      EXPECT_EQ(e.shapeNumber, 130 + i);
      // The expected offset is computed by the same expression as the stored one, so exact
      // comparison is fair.
      EXPECT_EQ(e.xOffset, 0.1 * i);
      EXPECT_EQ(e.scale, 0.5);
      EXPECT_EQ(e.flags, 4);
    } else {
      // An element without a shape reads back with style 0, shape 0 and no rotation, but with
      // scale 1.0, not 0.
      EXPECT_EQ(e.styleIndex, 0);
      EXPECT_EQ(e.shapeNumber, 0);
      EXPECT_EQ(e.scale, 1.0);
      EXPECT_EQ(e.rotation, 0.0);
    }
  }
  // The fixed linetypes' indices are refused with the message.
  EXPECT_EQ(put_linetype_record(kByBlockLinetypeIndex), StatusValueOutOfRange);
  // The refused put must not have added a record.
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLinetype)), index + 1);
}

// The index equal to the count is the border case: a get finds nothing there and leaves the buffer
// alone, while a put appends. The buffer that survives the failed get is the one appended next.
TEST_F(TableRecordsTest, GetPastTheEndLeavesTheBufferAndPutAtTheEndAppends) {
  const int count = table_record_count(current_table_id(kTableKindLayer));
  CoreLayerRecord buffer;
  name(&buffer, "UNCHANGED");
  buffer.colour = 3;
  EXPECT_EQ(get_table_record(current_table_id(kTableKindLayer), count, &buffer), 0);
  EXPECT_STREQ(buffer.name, "UNCHANGED");
  EXPECT_EQ(buffer.colour, 3);
  EXPECT_EQ(put_table_record(current_table_id(kTableKindLayer), count, &buffer), StatusOk);
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "UNCHANGED", &buffer), count);
  // Beyond the end: refused.
  EXPECT_EQ(put_table_record(current_table_id(kTableKindLayer), count + 5, &buffer), StatusValueOutOfRange);
  // Index count + 5 would leave a gap in the table, so the put raises an assertion and adds
  // nothing.
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLayer)), count + 1);
  // An index outside 0..32767.
  EXPECT_EQ(get_table_record(current_table_id(kTableKindLayer), 40000, &buffer), 0);
  // An index of 40000 is reported, unlike the get at the count, which simply answers 0.
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(TableRecordsTest, TheErasedBitErasesAndRestoresAndFindAnswersMinusOne) {
  CoreLayerRecord layer;
  name(&layer, "TEMP");
  const int index = append(kTableKindLayer, layer);
  // Erasing goes through an ordinary put: the bit in the buffer decides whether the record at that
  // index is erased or live.
  layer.flags |= kCoreRecordErased;
  ASSERT_EQ(put_table_record(current_table_id(kTableKindLayer), index, &layer), StatusOk);
  CoreLayerRecord found;
  // For an erased record find answers -1 but still fills the buffer with the name and the erased
  // bit. For an unknown name it also answers -1, so a caller that must tell the two apart has to
  // look at the buffer.
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "TEMP", &found), -1);
  EXPECT_STREQ(found.name, "TEMP");
  EXPECT_TRUE(found.flags & kCoreRecordErased);
  // A get by index still succeeds for an erased layer, and the bit in its flags is the sign.
  EXPECT_TRUE(read<CoreLayerRecord>(kTableKindLayer, index).flags & kCoreRecordErased);
  // Putting the same buffer without the bit brings the record back at its old index.
  layer.flags &= static_cast<uint8_t>(~kCoreRecordErased);
  ASSERT_EQ(put_table_record(current_table_id(kTableKindLayer), index, &layer), StatusOk);
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "TEMP", &found), index);
  EXPECT_FALSE(found.flags & kCoreRecordErased);
  // Through the flag operations.
  ASSERT_EQ(erase_table_record(current_table_id(kTableKindLayer), index), StatusOk);
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "TEMP", &found), -1);
  // After this call with 0x7F and 0 the erased record is live again and find gives its index as
  // before.
  ASSERT_EQ(set_table_record_flags(current_table_id(kTableKindLayer), index, 0x7F, 0), StatusOk);
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "TEMP", &found), index);
  ASSERT_EQ(set_table_record_flag40(current_table_id(kTableKindLayer), index), StatusOk);
  EXPECT_TRUE(read<CoreLayerRecord>(kTableKindLayer, index).flags & kCoreRecordWritten);
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "NO_SUCH", &found), -1);
}

// Erasing a text style by put also discards its settings. The buffer still says width 2.0, height
// 3.0 and font "special", but the record ends with width 1.0, height 0.0 and the default font.
TEST_F(TableRecordsTest, AnErasedTextStyleBufferResetsTheStyle) {
  CoreTextStyleRecord style;
  name(&style, "WIDE");
  style.widthFactor = 2.0;
  style.fixedHeight = 3.0;
  std::strcpy(style.fontName, "special");
  const int index = append(kTableKindTextStyle, style);
  style.flags |= kCoreRecordErased;
  ASSERT_EQ(put_table_record(current_table_id(kTableKindTextStyle), index, &style), StatusOk);
  const auto back = read<CoreTextStyleRecord>(kTableKindTextStyle, index);
  EXPECT_TRUE(back.flags & kCoreRecordErased);
  EXPECT_EQ(back.widthFactor, 1.0);
  EXPECT_EQ(back.fixedHeight, 0.0);
  EXPECT_STREQ(back.fontName, kDefaultCoreFontName);
}

TEST_F(TableRecordsTest, TheNameOrderWalkReturnsLiveRecordsInAscendingOrder) {
  for (const char* n : {"PIPES", "ANNO", "WALLS", "DOORS", "GONE"}) {
    CoreLayerRecord layer;
    name(&layer, n);
    append(kTableKindLayer, layer);
  }
  // The global layer buffer serves only as scratch space here; the index is what is needed.
  const int gone = find_table_record(current_table_id(kTableKindLayer), "GONE", &g_layer_record);
  ASSERT_EQ(erase_table_record(current_table_id(kTableKindLayer), gone), StatusOk);
  std::vector<std::string> names;
  CoreLayerRecord buffer;
  // The last argument 1 starts a walk and 0 continues it. No position is passed in, so it is kept
  // between the calls, and a negative index ends the walk.
  int index = next_table_record_by_name(current_table_id(kTableKindLayer), &buffer, 0, 0, 1);
  while (index >= 0) {
    names.emplace_back(buffer.name);
    index = next_table_record_by_name(current_table_id(kTableKindLayer), &buffer, 0, 0, 0);
  }
  // Layer "0" is there from the start, the erased GONE is skipped, and the rest come sorted
  // although they were appended in another order.
  EXPECT_EQ(names, (std::vector<std::string>{"0", "ANNO", "DOORS", "PIPES", "WALLS"}));
  // Records below the limit come first in index order; over the threshold all do.
  g_table_sort_threshold = 2;
  names.clear();
  index = next_table_record_by_name(current_table_id(kTableKindLayer), &buffer, 0, 0, 1);
  while (index >= 0) {
    names.emplace_back(buffer.name);
    index = next_table_record_by_name(current_table_id(kTableKindLayer), &buffer, 0, 0, 0);
  }
  // With more records than the threshold of 2 there is no sorting: the names come in the order
  // they were appended, and GONE is still left out.
  EXPECT_EQ(names, (std::vector<std::string>{"0", "PIPES", "ANNO", "WALLS", "DOORS"}));
}

TEST_F(TableRecordsTest, LayerNamesAndMaps) {
  // A name with "<" in it is refused with -1.
  EXPECT_EQ(layer_index_by_name("BAD<NAME", 0), -1);
  const int count = table_record_count(current_table_id(kTableKindLayer));
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLayer)), count);

  rebuild_layer_usage_bitmap();
  EXPECT_EQ(g_layer_map_count, count);
  // Looking up an unknown layer appends it, so the new index is the old count. The maps grow by
  // one entry at once, without a rebuild.
  const int roads = lookup_layer_index("ROADS");
  EXPECT_EQ(roads, count);
  EXPECT_EQ(lookup_layer_index("ROADS"), roads);  // found, not added again
  EXPECT_EQ(g_layer_map_count, count + 1);
  EXPECT_EQ(g_layer_colours[static_cast<size_t>(roads)], 7);

  // A change of the layer shows in the maps once they are rebuilt.
  ASSERT_EQ(get_layer_record(roads), 1);
  // get_layer_record and put_layer_record both work on g_layer_record, so the edit has to stand
  // between them, with no other call that fills the buffer.
  g_layer_record.flags |= 1 | 2;
  ASSERT_EQ(put_layer_record(roads), StatusOk);
  // The put changes the record but not the maps, so the old colour 7 stays until the rebuild.
  EXPECT_EQ(g_layer_colours[static_cast<size_t>(roads)], 7);
  rebuild_layer_usage_bitmap();
  // A frozen layer has kLayerColourFrozen in the map in place of its own colour.
  EXPECT_EQ(g_layer_colours[static_cast<size_t>(roads)], kLayerColourFrozen);
  // Each byte holds eight layers, lowest bit first: layer 10 is bit 2 of byte 1.
  EXPECT_TRUE(g_layer_flag2_bits[static_cast<size_t>(roads / 8)] & (1u << (roads % 8)));

  const int special = lookup_layer_index(kSpecialLayerName);
  rebuild_layer_usage_bitmap();
  EXPECT_EQ(g_special_layer_index, special);
  free_layer_maps();
  EXPECT_EQ(g_layer_map_count, 0);
  EXPECT_TRUE(g_layer_colours.empty());
}

TEST_F(TableRecordsTest, PrefixedLayersMapToTheLayerTheyNameAndTheSpecialLayerPlotsFrozen) {
  // The prefix is a message text, so the messages have to be loaded before it is looked up.
  loadMessages();
  const char* prefix = lookup_message(642, 2);
  // An empty prefix would make the prefixed names equal to the plain ones, and the test would
  // prove nothing.
  ASSERT_NE(message_char(642, 2), 0);
  const int walls = lookup_layer_index("WALLS");
  const int doors = lookup_layer_index("DOORS");
  // The entry is stored under the plain layer and holds the index of the prefixed one: the map at
  // WALLS gives the shadow layer.
  const int shadow = lookup_layer_index((std::string(prefix) + "WALLS").c_str());
  lookup_layer_index((std::string(prefix) + "NOSUCH").c_str());  // names no layer: no entry
  const int bare = lookup_layer_index(prefix);                      // the prefix alone: no entry
  ASSERT_GE(walls, 0);
  ASSERT_GE(shadow, 0);
  ASSERT_GE(bare, 0);
  rebuild_layer_usage_bitmap();
  // The count is taken before DOORS gets its prefixed layer, so that the growth by one can be
  // checked below.
  const int count = g_layer_map_count;
  ASSERT_EQ(g_layer_name_map.size(), static_cast<size_t>(count));
  for (int j = 0; j < count; ++j)
    EXPECT_EQ(g_layer_name_map[static_cast<size_t>(j)], j == walls ? shadow : -1) << "layer " << j;

  // A layer appended later grows the map with no entry of its own.
  const int later = lookup_layer_index((std::string(prefix) + "DOORS").c_str());
  EXPECT_EQ(g_layer_name_map.size(), static_cast<size_t>(count + 1));
  // Appending the prefixed layer fills the entry of DOORS right away, with no rebuild in between.
  EXPECT_EQ(g_layer_name_map[static_cast<size_t>(doors)], later);
  EXPECT_EQ(g_layer_name_map[static_cast<size_t>(later)], -1);

  const int special = lookup_layer_index(kSpecialLayerName);
  ASSERT_EQ(get_layer_record(special), 1);
  g_layer_record.colour = -3;  // turned off
  ASSERT_EQ(put_layer_record(special), StatusOk);
  rebuild_layer_usage_bitmap();
  // Although the layer is turned off by its negative colour, its map entry is the plain colour 3
  // while nothing is being plotted.
  EXPECT_EQ(g_layer_colours[static_cast<size_t>(special)], 3);
  // The flag is read during the rebuild, so the maps must be rebuilt for a change of it to show.
  g_plotting = 1;
  rebuild_layer_usage_bitmap();
  EXPECT_EQ(g_layer_colours[static_cast<size_t>(special)], kLayerColourFrozen);
  // The flag is global, so it is set back before the test ends.
  g_plotting = 0;
  free_layer_maps();
  EXPECT_TRUE(g_layer_name_map.empty());
}

TEST_F(TableRecordsTest, NamesFontFilesAndTextStylesByIndex) {
  CoreFontFileRecord font;
  std::strcpy(font.fileName, "ROMANS");
  const int index = append(kTableKindFontFile, font);
  CoreFontFileRecord found;
  // The file was stored as "ROMANS" and is found as "romans".
  EXPECT_EQ(find_font_file_entry("romans", &found), index);
  EXPECT_EQ(find_font_file_entry("GOTHIC", &found), -1);

  CoreRecordHead head;
  // Here -1 means the name was found and 0 means there is no such record, the reverse of
  // find_table_record, where -1 is failure. For a font file the name given is its file name.
  EXPECT_EQ(get_table_record_name(current_table_id(kTableKindFontFile), index, &head), -1);
  EXPECT_STREQ(head.name, "ROMANS");
  const int count = table_record_count(current_table_id(kTableKindLayer));
  EXPECT_EQ(get_table_record_name(current_table_id(kTableKindLayer), count, &head), 0);
  EXPECT_EQ(get_table_record_name(current_table_id(kTableKindLayer), 0, &head), -1);
  EXPECT_STREQ(head.name, "0");
  EXPECT_EQ(table_kind(current_table_id(kTableKindLayer)), kTableKindLayer);
  EXPECT_NE(table_kind_constant(current_table_id(kTableKindLayer)), 0);

  CoreTextStyleRecord style;
  name(&style, "LABELS");
  const int labels = append(kTableKindTextStyle, style);
  ASSERT_EQ(get_text_style_record(labels), 1);
  EXPECT_STREQ(g_text_style_record.name, "LABELS");
  g_text_style_record.widthFactor = 0.9;
  ASSERT_EQ(put_text_style_record(labels), StatusOk);
  // The global buffer is cleared so that the 0.9 read next can only come from the record.
  g_text_style_record = CoreTextStyleRecord{};
  ASSERT_EQ(get_text_style_record(labels), 1);
  EXPECT_EQ(g_text_style_record.widthFactor, 0.9);
  ASSERT_EQ(erase_table_record(current_table_id(kTableKindTextStyle), labels), StatusOk);
  // This getter answers 0 for an erased style, whereas get_table_record still reads one and
  // answers 1.
  EXPECT_EQ(get_text_style_record(labels), 0);
}

}  // namespace
}  // namespace tracery
