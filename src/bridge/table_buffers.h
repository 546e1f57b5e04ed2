#pragma once
// The core's flat forms of table records (the buffers the command core works on) and the two
// conversions between a record object and its buffer.
//
// Every buffer starts with the flag byte: 0x80 erased, 0x40 referenced (written by the core),
// 0x20 resolved dependency, 0x10 dependent on a referenced drawing, the low bits per kind. All
// kinds but the font files follow it with the name and the reference index. In-process records
// only: ids are kept as ids, never written anywhere.
//
// Provisional: a block buffer without a block-begin entity does not yet make its record the
// pending block of the entity appends (the entity appends keep no pending block yet); the
// viewport entry's 16-bit word is written as 0 and not read back (the record keeps no such
// word).
#include <cstdint>

#include "drawing/header_globals.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class TableRecordImpl;

inline constexpr uint8_t kCoreRecordErased = 0x80;
inline constexpr uint8_t kCoreRecordWritten = 0x40;
inline constexpr int kCoreNameSize = 250;  // at most 249 characters
// Reference index of a dependent record whose referenced drawing is not resolved.
inline constexpr int16_t kUnresolvedReference = -2;

struct CoreRecordHead {
  uint8_t flags = 0;
  char name[kCoreNameSize] = {};
  int16_t referenceIndex = -1;
};

// Flag bits 1 anonymous, 2 has attribute definitions, 4 reference, 8 overlay. The block-begin
// entity twice; null while the definition is not built.
struct CoreBlockRecord : CoreRecordHead {
  ObjectId begin[2];
};

// Flag bits 1 frozen, 2 frozen in new viewports, 4 locked. A negative colour: the layer is off.
struct CoreLayerRecord : CoreRecordHead {
  int16_t colour = 7;
  int16_t linetypeIndex = 0;
};

inline constexpr int kCoreFontNameSize = 506;
// Flag bits 1 shape file, 4 vertical.
struct CoreTextStyleRecord : CoreRecordHead {
  double fixedHeight = 0.0;
  double widthFactor = 1.0;
  double obliqueAngle = 0.0;
  uint8_t generationFlags = 0;
  double lastHeight = 0.0;
  char fontName[kCoreFontNameSize] = {};
  char bigFontName[kCoreFontNameSize] = {};
};

// No common head: flag byte (bits 0..3 the first four font flags), the file name, then the
// record's numbers and all eight flags.
inline constexpr int kCoreFontFileNameSize = 65;
struct CoreFontFileRecord {
  uint8_t flags = 0;
  char fileName[kCoreFontFileNameSize] = {};
  double reals[2] = {0.0, 0.0};
  uint16_t shorts[2] = {0, 0};
  uint32_t words[2] = {0, 0};
  uint8_t allFlags = 0;
};

inline constexpr int kCoreDescriptionSize = 378;
inline constexpr int kCoreMaxDashes = 12;
struct CoreDashElement {
  int16_t styleIndex = 0;  // the shape's text style as a table index
  int16_t shapeNumber = 0;
  double xOffset = 0.0;
  double yOffset = 0.0;
  double scale = 1.0;
  double rotation = 0.0;
  int16_t flags = 0;
};
struct CoreLinetypeRecord : CoreRecordHead {
  char description[kCoreDescriptionSize] = {};
  uint8_t alignment = 65;
  uint8_t dashCount = 0;
  double patternLength = 0.0;
  double dashLengths[kCoreMaxDashes] = {};
  CoreDashElement elements[kCoreMaxDashes];
  char textArea[256] = {};
};

// Flag bit 1 sheet-space view. View mode: 1 perspective, 2 front clip, 4 back clip, 16 while
// front clipping is not at the eye.
struct CoreViewRecord : CoreRecordHead {
  double height = 0.0;
  double centre[2] = {0.0, 0.0};
  double width = 0.0;
  double direction[3] = {0.0, 0.0, 0.0};
  double target[3] = {0.0, 0.0, 0.0};
  double lensLength = 50.0;
  double twist = 0.0;
  double frontClip = 0.0;
  double backClip = 0.0;
  int16_t viewMode = 0;
};

struct CoreCoordSysRecord : CoreRecordHead {
  double origin[3] = {0.0, 0.0, 0.0};
  double xAxis[3] = {1.0, 0.0, 0.0};
  double yAxis[3] = {0.0, 1.0, 0.0};
};

struct CoreAppNameRecord : CoreRecordHead {};

// Flag bit 1 not used by the records. View mode as for views plus 8 from the record's extra
// flag. Settings words: circle zoom, fast zoom, icon (1 on, 2 at origin), grid on, snap on, snap
// style, isometric plane, 0. Reals: grid spacing x, y, snap rotation, snap base x, y, snap
// spacing x, y.
struct CoreViewportConfigRecord : CoreRecordHead {
  double height = 0.0;
  double centre[2] = {0.0, 0.0};
  double aspect = 1.0;  // width / height
  double direction[3] = {0.0, 0.0, 1.0};
  double target[3] = {0.0, 0.0, 0.0};
  double corners[4] = {0.0, 0.0, 1.0, 1.0};  // lower left x, y, upper right x, y
  double lensLength = 50.0;
  double frontClip = 0.0;
  double backClip = 0.0;
  double twist = 0.0;
  int16_t viewMode = 0;
  int16_t settings[8] = {};
  double reals[7] = {};
};

// Flag bit 1 anonymous. The settings are the core's form of the style's dimension variables,
// the layout of the core's current dimension settings (g_dimension_settings): flags 1..14 are
// the integer variables of groups 71..78 and 170..175, bytes 1..9 those of groups 280..288,
// words 1..6 those of groups 270..275, the reals groups 40..48 and 140..147 in order, the two
// texts groups 3 and 4, the three block names groups 5..7, the colours groups 176..178; the
// text style as its table index (-1 when none).
// The record is copied and compared whole: a new one is zero in every byte, its padding
// included (but the reference index, -1), and every text the conversions write is followed by
// zeros to the end of its field.
struct CoreDimStyleRecord : CoreRecordHead {
  CoreDimStyleRecord();
  DimensionSettings settings;
};
// 1 when the two records are the same in every byte.
int dimension_style_records_equal(const CoreDimStyleRecord& first, const CoreDimStyleRecord& second);

// Flag bit 1 the record's flag (the viewport is on). The word is kept for the core's own use;
// the entry index is the table index of the viewport entry the record refers to (the one used
// before it), 0 for none; object is the viewport entity of the entry (null for none).
struct CoreViewportEntryRecord : CoreRecordHead {
  int16_t word = 0;
  int16_t entryIndex = 0;
  ObjectId object;
};

class DimensionVariables;
// The variables into the core's settings: a value that does not fit its core field is reported
// and leaves the field as it was; the text style becomes its table index.
void dimension_variables_to_settings(const DimensionVariables& variables, DimensionSettings* settings);
// The core's settings into the variables, the text style excepted (its index is turned into an
// id by the caller). The first failing store (6 when a text cannot be copied), else 0.
Status dimension_settings_to_variables(const DimensionSettings& settings, DimensionVariables* variables);

// The flag byte from the record's states (0x40 referenced, 0x20 resolved, 0x10 dependent).
uint8_t core_flags_of_record(const TableRecordImpl* record);

// The record's core form into the buffer of its kind (the open check reported). 0, or
// StatusNotImplemented for a record of no table kind.
Status write_core_form(TableRecordImpl* record, void* buffer);
// The record takes the buffer of its kind: the modification is announced, every failing step
// reported, and the conversion goes on with what it has.
Status read_core_form(TableRecordImpl* record, const void* buffer);

// The text style a fresh or erased style buffer names.
extern const char* const kDefaultCoreFontName;

}  // namespace tracery
