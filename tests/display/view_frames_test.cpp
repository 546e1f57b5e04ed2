/*
 * Looks up coordinate system names by table index and checks both the result and the buffer: 1
 * with the name, or 0 with an empty string. The buffer holds other text before each failing
 * lookup, so an empty string there must have been written by the call.
 */
#include "api/table_record_facade.h"
#include "bridge/table_records.h"
#include "display/view_frames.h"
#include "drawing/table_kinds.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

class CoordinateSystemNameTest : public testing::BridgeTest {};

TEST_F(CoordinateSystemNameTest, NamesOfNamedCoordinateSystems) {
  const int16_t front = indexOf(addRecord<CoordinateSystemRecordFacade>(kTableKindCoordinateSystem, "FRONT"));
  const int16_t roof = indexOf(addRecord<CoordinateSystemRecordFacade>(kTableKindCoordinateSystem, "ROOF"));
  char name[64] = "stale";
  EXPECT_EQ(coordinate_system_name(roof, name, sizeof name), 1);
  EXPECT_STREQ(name, "ROOF");
  EXPECT_EQ(coordinate_system_name(front, name, sizeof name), 1);
  EXPECT_STREQ(name, "FRONT");
  // Three bytes hold two characters and the terminating null, so FRONT is cut to FR, and the
  // result is still 1.
  char short_buffer[3];
  EXPECT_EQ(coordinate_system_name(front, short_buffer, sizeof short_buffer), 1);
  EXPECT_STREQ(short_buffer, "FR");  // cut to the buffer
  // The world system (index -1) and an index past the table have no name.
  EXPECT_EQ(coordinate_system_name(-1, name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  copy_text_bounded(name, "stale", 5);
  EXPECT_EQ(coordinate_system_name(roof + 5, name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  // An erased entry has none either.
  ASSERT_EQ(erase_table_record(current_table_id(kTableKindCoordinateSystem), roof), StatusOk);
  copy_text_bounded(name, "stale", 5);
  EXPECT_EQ(coordinate_system_name(roof, name, sizeof name), 0);
  EXPECT_STREQ(name, "");
}

}  // namespace
}  // namespace tracery
