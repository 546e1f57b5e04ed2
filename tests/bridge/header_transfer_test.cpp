// The table-driven transfer between object-side records and the core's globals, and the whole
// header transfer between the header-variable object and the core.
#include "bridge/header_transfer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "model/values/colour_value.h"
#include "store/handle64.h"
#include "store/interface_strings.h"
#include "foundation/coordinate_system.h"
#include "drawing/header_globals.h"
#include "drawing/header_section.h"
#include "drawing/table_kinds.h"
#include "model/values/date_time_value.h"
#include "model/objects/header_variables.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

using testing::BridgeTest;

// An object-side record with one value of every kind.
struct Record {
  int32_t i32 = 0;
  uint32_t w32 = 0;
  int16_t raw16 = 0;
  uint8_t raw8 = 0;
  double real = 0.0;
  double point[3] = {0, 0, 0};
  // An interface string owned by the record; the fixture's TearDown frees it.
  char* text = nullptr;
  CorePairValue pair;
  DateTimeImpl date;
  OwningPointer colour;
  Handle64 handle;
  // The object side names a layer by id, the core by its table index; the transfer converts
  // between the two.
  ObjectId layer;
  uint32_t word = 0;
};

// The core's side of the same values.
struct Core {
  uint8_t i8 = 0;
  int16_t i16 = 0;
  uint32_t w32 = 0;
  int16_t raw16 = 0;
  uint8_t raw8 = 0;
  double real = 0.0;
  double point[3] = {0, 0, 0};
  // Room for eight characters and the terminator.
  char text[9] = {};
  int32_t pair[2] = {0, 0};
  int32_t date[2] = {0, 0};
  int16_t colour = 0;
  uint8_t handle[8] = {};
  int16_t layer = 0;
  uint32_t word = 0;
};

// Holds one record and one core side with a descriptor table that joins them. Transferring copies
// from the record to the core, storing copies back through the same rows.
class HeaderTransferTest : public BridgeTest {
 protected:
  void TearDown() override {
    free_interface_string(&record_.text);
    reset_header_globals_state();
    BridgeTest::TearDown();
  }
  // A row gives the object side as a byte offset and the core side as an address. The result has
  // meaning only for fields of record_.
  int32_t at(const void* field) const {
    return static_cast<int32_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&record_));
  }
  // Rows over every kind, i8 taking the signed 32-bit value and i16 the unsigned one.
  std::vector<HeaderFieldDescriptor> rows() {
    // The columns are the object-side kind, the offset, the size, the core-side kind and the core
    // address. For a record id the fourth column is the table code, and for raw kinds it repeats
    // the first.
    return {
        {kFieldInt32, at(&record_.i32), 4, kCoreInt8, &core_.i8},
        {kFieldWord32, at(&record_.w32), 4, kCoreWord32, &core_.w32},
        {kFieldRaw16, at(&record_.raw16), 2, kFieldRaw16, &core_.raw16},
        {kFieldRaw8, at(&record_.raw8), 1, kFieldRaw8, &core_.raw8},
        {kFieldRawReal, at(&record_.real), 8, kFieldRawReal, &core_.real},
        {kFieldRawPoint, at(record_.point), 24, kFieldRawPoint, core_.point},
        {kFieldText, at(&record_.text), sizeof core_.text, 1, core_.text},
        {kFieldPair, at(&record_.pair), 8, 1, core_.pair},
        {kFieldDateTime, at(&record_.date), 8, kCoreInt32, core_.date},
        {kFieldColour, at(&record_.colour), 2, 1, &core_.colour},
        {kFieldHandle, at(&record_.handle), 8, 1, core_.handle},
        {kFieldRecordId, at(&record_.layer), 2, kTableCodeLayer, &core_.layer},
        {kFieldWord, at(&record_.word), 4, 1, &core_.word},
    };
  }
  Record record_;
  Core core_;
};

TEST_F(HeaderTransferTest, EveryKindRoundTripsInBothDirections) {
  // The layer must exist before the transfer, which has to find its table index from the id.
  const ObjectId layer = addRecord<LayerRecordFacade>(kTableKindLayer, "WALLS");
  const int16_t layer_index = indexOf(layer);
  record_.i32 = 1;
  // The top bit is set, so a sign or width error on the way would change the value.
  record_.w32 = 0xFEDCBA98u;
  record_.raw16 = -1234;
  record_.raw8 = 200;
  record_.real = 2.5;
  record_.point[0] = 1.0, record_.point[1] = -2.0, record_.point[2] = 3.0;
  ASSERT_EQ(duplicate_interface_string("PLAN", &record_.text), StatusOk);
  record_.pair = {7, -8};
  record_.date.set(2451545, 43200000);
  ASSERT_EQ(record_.colour.setColourIndex(42), StatusOk);
  record_.handle.fromBytes(std::array<uint8_t, 8>{0, 0, 0, 1, 0, 0, 0x2A, 0xFF}.data());
  record_.layer = layer;
  record_.word = 0xCAFEF00Du;

  const auto table = rows();
  // One call runs all rows; the checks below look at each core field the table names.
  ASSERT_EQ(transfer_header_fields(&record_, static_cast<int>(table.size()), table.data()), StatusOk);
  EXPECT_EQ(core_.i8, 1);
  EXPECT_EQ(core_.w32, 0xFEDCBA98u);
  EXPECT_EQ(core_.raw16, -1234);
  EXPECT_EQ(core_.raw8, 200);
  EXPECT_EQ(core_.real, 2.5);
  EXPECT_EQ(core_.point[1], -2.0);
  EXPECT_STREQ(core_.text, "PLAN");
  EXPECT_EQ(core_.pair[0], 7);
  EXPECT_EQ(core_.pair[1], -8);
  EXPECT_EQ(core_.date[0], 2451545);
  EXPECT_EQ(core_.date[1], 43200000);
  EXPECT_EQ(core_.colour, 42);
  const uint8_t handle_bytes[8] = {0, 0, 0, 1, 0, 0, 0x2A, 0xFF};
  EXPECT_EQ(std::memcmp(core_.handle, handle_bytes, 8), 0);
  EXPECT_EQ(core_.layer, layer_index);
  EXPECT_EQ(core_.word, 0xCAFEF00Du);

  // The core changes every value; the record takes them back.
  core_.i8 = 0;
  core_.w32 = 5;
  core_.raw16 = 77;
  core_.raw8 = 3;
  core_.real = -1.5;
  core_.point[2] = 9.0;
  // Five bytes take the terminator along.
  std::memcpy(core_.text, "ELEV", 5);
  core_.pair[0] = -1;
  core_.date[0] = 2451546;
  core_.date[1] = 1000;
  // 256 is the highest colour index that is accepted; a test below shows 300 refused.
  core_.colour = 256;
  core_.handle[7] = 0x10;
  // Index 0 is a valid layer and not a null reference, so a real id must come back for it.
  core_.layer = 0;
  core_.word = 1;
  ASSERT_EQ(store_header_fields(&record_, static_cast<int>(table.size()), table.data()), StatusOk);
  EXPECT_EQ(record_.i32, 0);
  EXPECT_EQ(record_.w32, 5u);
  EXPECT_EQ(record_.raw16, 77);
  EXPECT_EQ(record_.raw8, 3);
  EXPECT_EQ(record_.real, -1.5);
  EXPECT_EQ(record_.point[2], 9.0);
  // The record held "PLAN" from the first direction; storing puts a new string in its place.
  EXPECT_STREQ(record_.text, "ELEV");
  EXPECT_EQ(record_.pair.first, -1);
  EXPECT_EQ(record_.date.day(), 2451546);
  EXPECT_EQ(record_.date.milliseconds(), 1000);
  EXPECT_EQ(record_.colour.colourIndex(), 256);
  uint8_t back[8];
  record_.handle.toBytes(back);
  EXPECT_EQ(back[7], 0x10);
  EXPECT_EQ(record_.layer, cached_id_of_table_index(0, kTableCodeLayer, db_));
  EXPECT_EQ(record_.word, 1u);
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(HeaderTransferTest, ValuesOfTheWrongKindOrOutOfRangeAreRefusedAndReported) {
  record_.i32 = 300;  // does not fit the 8-bit core field
  record_.raw16 = 9;
  // A value that 300 would not leave behind even if it were cut to 8 bits (300 - 256 = 44), so an
  // untouched field can be told from a truncated one.
  core_.i8 = 4;
  const HeaderFieldDescriptor refused[] = {
      {kFieldInt32, at(&record_.i32), 4, kCoreInt8, &core_.i8},
      {kFieldRaw16, at(&record_.raw16), 2, kFieldRawReal, &core_.raw16},  // raw kinds differ
      {kFieldInt32, at(&record_.i32), 4, 3, &core_.i16},                    // no integer core kind
      {3, at(&record_.real), 8, 3, &core_.real},                            // not transferable
      {kFieldRaw16, at(&record_.raw16), 2, kFieldRaw16, &core_.raw16},      // a good row goes on
  };
  // The status stays Ok although four of the five rows are refused: each bad row gives a report
  // and is skipped, and the rest are still carried out.
  EXPECT_EQ(transfer_header_fields(&record_, 5, refused), StatusOk);
  expectReports(ReportKind::Assertion, 4);
  EXPECT_EQ(core_.i8, 4);
  EXPECT_EQ(core_.i16, 0);
  EXPECT_EQ(core_.raw16, 9);

  // A colour above 256 is refused by the colour value and reported.
  core_.colour = 300;
  ASSERT_EQ(record_.colour.setColourIndex(5), StatusOk);
  const HeaderFieldDescriptor colour[] = {{kFieldColour, at(&record_.colour), 2, 1, &core_.colour}};
  EXPECT_EQ(store_header_fields(&record_, 1, colour), StatusOk);
  // This refusal comes from the status of the colour's own setter, so it is reported as a call
  // result and not as an assertion. The record keeps its colour 5.
  expectReports(ReportKind::CallResult, 1);
  EXPECT_EQ(record_.colour.colourIndex(), 5);
}

TEST_F(HeaderTransferTest, ARecordIndexBeyondItsTableGivesANullIdAndTheTransferGoesOn) {
  core_.layer = 500;
  core_.word = 11;
  // The record starts with a real id, so the null id found below must have been written by the
  // store and was not simply there before.
  record_.layer = cached_id_of_table_index(0, kTableCodeLayer, db_);
  const HeaderFieldDescriptor table[] = {
      {kFieldRecordId, at(&record_.layer), 2, kTableCodeLayer, &core_.layer},
      {kFieldWord, at(&record_.word), 4, 1, &core_.word},
  };
  EXPECT_EQ(store_header_fields(&record_, 2, table), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_TRUE(record_.layer.isNull());
  // The row after the bad index has been carried out.
  EXPECT_EQ(record_.word, 11u);
  // A null id arrives in the core as -1, a null viewport entry as 0.
  core_.layer = 3;
  EXPECT_EQ(transfer_header_fields(&record_, 1, table), StatusOk);
  EXPECT_EQ(core_.layer, -1);
  const HeaderFieldDescriptor entry[] = {
      {kFieldRecordId, at(&record_.layer), 2, kTableCodeViewportEntry, &core_.layer}};
  EXPECT_EQ(transfer_header_fields(&record_, 1, entry), StatusOk);
  // The same null id gives 0 here because the table code differs; the core field held -1 just
  // before.
  EXPECT_EQ(core_.layer, 0);
}

TEST_F(HeaderTransferTest, TextsAreCutToTheirFieldAndNeverNull) {
  const HeaderFieldDescriptor text[] = {{kFieldText, at(&record_.text), sizeof core_.text, 1, core_.text}};
  // Filled beforehand, so the empty text below shows that a null pointer really clears the field.
  std::memcpy(core_.text, "XXXX", 5);
  EXPECT_EQ(transfer_header_fields(&record_, 1, text), StatusOk);  // a null text
  EXPECT_STREQ(core_.text, "");
  ASSERT_EQ(duplicate_interface_string("A_MUCH_LONGER_TEXT", &record_.text), StatusOk);
  EXPECT_EQ(transfer_header_fields(&record_, 1, text), StatusOk);
  // The field has 9 bytes, so 8 of the 18 characters fit in front of the terminator.
  EXPECT_STREQ(core_.text, "A_MUCH_L");
  core_.text[0] = '\0';
  EXPECT_EQ(store_header_fields(&record_, 1, text), StatusOk);
  // An empty core text gives an empty string and not a null pointer, so readers of the record need
  // no null check after a store.
  ASSERT_NE(record_.text, nullptr);
  EXPECT_STREQ(record_.text, "");
  // A core field without its terminator gives at most size - 1 characters.
  std::memset(core_.text, 'Q', sizeof core_.text);
  EXPECT_EQ(store_header_fields(&record_, 1, text), StatusOk);
  // All 9 bytes are Q, yet 8 arrive: the copy is bounded by the field's size and does not look for
  // a terminator beyond it.
  EXPECT_EQ(std::string(record_.text), std::string(8, 'Q'));
}

// Checks the real tables against the header section's own list of variables, so that a row cannot
// point at storage outside the variable it belongs to.
TEST_F(HeaderTransferTest, HeaderTablesReferToTheHeaderSectionTable) {
  int main_count = 0, sheet = 0, model = 0, dimension = 0;
  const HeaderFieldDescriptor* main_rows = header_main_table(&main_count);
  header_sheet_ucs_table(&sheet);
  header_model_ucs_table(&model);
  header_dimension_table(&dimension);
  ASSERT_GT(main_count, 0);
  EXPECT_EQ(sheet, 9);
  EXPECT_EQ(model, 9);
  EXPECT_EQ(dimension, 55);
  EXPECT_EQ(pendingReports(), 0u);  // every variable agreed with the header table
  int transferred = 0;
  for (int i = 0; i < main_count; ++i) {
    const HeaderFieldDescriptor* row = main_rows + i;
    const int index = header_row_variable_index(row);
    // A core kind of 0 marks a row without a core copy. It has no header variable either, hence
    // the -1, and it is not counted.
    if (row->coreKind == 0) {
      EXPECT_EQ(index, -1);
      continue;
    }
    ++transferred;
    ASSERT_GE(index, 0);
    const char* storage = static_cast<const char*>(kHeaderDescriptors[static_cast<size_t>(index)].storage);
    const char* core = static_cast<const char*>(row->core);
    // A range and not equality, because a row may point into the middle of a variable, for example
    // at one element of an array.
    EXPECT_GE(core, storage);
    EXPECT_LT(core, storage + header_kind_memory_size(kHeaderDescriptors[static_cast<size_t>(index)].kind));
  }
  // Only the handle seed and the reference object have no core copy.
  EXPECT_EQ(transferred, main_count - 2);
}

// Sets the object's fields, loads them into the core's globals, changes the globals and stores
// them back. Ids have to become table indices on the way in and ids again on the way out.
TEST_F(HeaderTransferTest, TheHeaderRoundTripsThroughTheCore) {
  const ObjectId layer = addRecord<LayerRecordFacade>(kTableKindLayer, "WALLS");
  const ObjectId ucs = addRecord<CoordinateSystemRecordFacade>(kTableKindCoordinateSystem, "FRONT");
  HeaderVariables* header = impl()->headerVariables();
  makeCurrent(nullptr);  // the setters fill the object's own fields only
  ASSERT_EQ(header->setUnitsSetting1(12), StatusOk);
  ASSERT_EQ(header->setTiledMode(0), StatusOk);
  ASSERT_EQ(header->setDimensionByte2(7), StatusOk);
  ASSERT_EQ(header->setFilletRadius(0.75), StatusOk);
  ASSERT_EQ(header->setSheetBasePoint(Point3d(1.0, 2.0, 3.0)), StatusOk);
  ASSERT_EQ(header->setModelLimitsMax(Point2d(40.0, 30.0)), StatusOk);
  ASSERT_EQ(header->setUnitsName("FEET"), StatusOk);
  ASSERT_EQ(header->setCreationTime(DateTimeImpl(2451600, 5000)), StatusOk);
  ASSERT_EQ(header->setCurrentLayerId(layer), StatusOk);
  ASSERT_EQ(header->setSheetCoordSysNameId(ucs), StatusOk);
  ASSERT_EQ(header->setDimensionReal3(0.18), StatusOk);
  // The database is current again before the load, which turns ids into the indices of its tables.
  makeCurrent(db_);

  ASSERT_EQ(load_header_into_core(header), StatusOk);
  EXPECT_EQ(g_units_setting1, 12);
  EXPECT_EQ(g_tiled_mode, 0);
  // The object's setter and the core's array slot go by different numbers here, so the row joining
  // them is what this line checks.
  EXPECT_EQ(g_dimension_settings.flags[9], 7);  // alternate decimal places
  EXPECT_EQ(g_fillet_radius, 0.75);
  EXPECT_EQ(g_sheet_space.base_point.y, 2.0);
  EXPECT_EQ(g_model_space.limits_max[0], 40.0);
  EXPECT_EQ(g_model_space.limits_max[1], 30.0);
  EXPECT_STREQ(g_display_unit_name, "FEET");
  EXPECT_EQ(g_creation_time[0], 2451600);
  EXPECT_EQ(g_creation_time[1], 5000);
  EXPECT_EQ(g_current_layer, indexOf(layer));
  EXPECT_EQ(g_sheet_coordsys.name_index, indexOf(ucs));
  // The model's coordinate system name was not set, and a null id arrives as -1.
  EXPECT_EQ(g_model_coordsys.name_index, -1);
  EXPECT_EQ(g_dimension_settings.reals[2], 0.18);

  // The core changes them; storing brings them back to the object's fields.
  g_units_setting1 = 3;
  g_tiled_mode = 1;
  g_fillet_radius = 2.0;
  std::strcpy(g_display_unit_name, "METRES");
  g_current_layer = 0;
  // The name moves from the sheet to the model, so mixing up the two tables of rows would show:
  // the sheet must give a null id and the model the FRONT record.
  g_sheet_coordsys.name_index = -1;
  g_model_coordsys.name_index = indexOf(ucs);
  g_dimension_settings.reals[2] = 0.25;
  ASSERT_EQ(store_core_header(header), StatusOk);
  makeCurrent(nullptr);  // read the fields, not the core
  EXPECT_EQ(header->unitsSetting1(), 3);
  EXPECT_EQ(header->tiledMode(), 1);
  EXPECT_EQ(header->filletRadius(), 2.0);
  char* name = nullptr;
  // The getter hands out a string that the caller frees.
  ASSERT_EQ(header->unitsName(&name), StatusOk);
  EXPECT_STREQ(name, "METRES");
  free_interface_string(&name);
  ObjectId id;
  header->currentLayerId(&id);
  EXPECT_EQ(id, cached_id_of_table_index(0, kTableCodeLayer, db_));
  header->sheetCoordSysNameId(&id);
  EXPECT_TRUE(id.isNull());
  header->modelCoordSysNameId(&id);
  EXPECT_EQ(id, ucs);
  EXPECT_EQ(header->dimensionReal3(), 0.25);
  // The test has to leave the database current again before the fixture tears down.
  makeCurrent(db_);
  EXPECT_EQ(pendingReports(), 0u);
}

}  // namespace
}  // namespace tracery
