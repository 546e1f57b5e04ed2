/*
 * Converts entities to and from lists of group-code nodes. Tables of rows tie each code to a field
 * of the entity record; store_row reads a node through a row and write_row writes one, so both
 * directions share the tables. Making and modifying work in the global current entity, with the
 * caller's cursor pushed before and popped after. Complex entities and block definitions span
 * several calls, so g_maker remembers what is open, and their lists must come in order: header,
 * sub-entities, sequence end, or block begin, contents, block end. Failures leave their number in
 * g_app_error.
 */
#include "appinterface/app_entity_lists.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "appinterface/app_values.h"
#include "appinterface/entity_cursor_stack.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "appinterface/app_entity_services.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "annotation/shape_files.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "foundation/wildcard.h"
#include "entities/block_reference.h"
#include "entities/dimension_entity.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_list.h"
#include "model/objects/extended_data.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/values/core_record_services.h"
#include "platform/runtime_objects.h"
#include "store/class_descriptors.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
// A direction shorter than this is refused, because store_row divides by its length to make it a
// unit vector.
constexpr double kExtrusionTolerance = 1e-10;
// The upper bound on an entity's extended data, compared with ExtendedDataList::olderFormSize.
// apply_ext_data refuses a larger list and app_ext_data_room subtracts the used size from the same
// number, so the two agree.
constexpr int kMaxExtDataRoom = 16383;
// The record a redefinition is built in until it replaces the old contents.
constexpr const char* kRedefinitionBlockName = "*R";
constexpr int kMakerMessageGroup = 47;
constexpr int kMessageBlockRedefined = 12;

// How a row stores its value into the record.
enum RowOp : uint8_t {
  kRowPoint = 1,      // a 3D point with its own z
  kRowFlatPoint,      // x and y; z is the entity's elevation (code 10 gives it)
  kRowReal,
  kRowAngle,          // normalised to one turn
  kRowShort,
  kRowFlags,          // a 16-bit bit word
  kRowText,           // an owned copy
  kRowDirection,      // a unit direction
  kRowScale,          // a real that must not be 0
  kRowBlockName,      // code 2 of a block reference: the block's index
  kRowStyleName,      // code 7: the text style's index
  kRowTag,            // an attribute tag: not empty, no blank
  kRowShapeName,      // code 2 of a shape: its glyph in the loaded shape files
  kRowPlanePoint,     // x and y in the plane of the normal; code 11's z is the elevation
  kRowDimStyleName,   // code 3 of a dimension: the dimension style's index
};

// Ties one group code to one member of the record. The slot gives the member's address without its
// type, and op alone decides what store_row and write_row cast it to: double for reals and angles,
// int16_t for shorts and indexes, uint16_t for flags, char* for texts. An op that does not fit the
// member would write the wrong width.
struct FieldRow {
  int16_t code;
  uint8_t op;
  uint8_t required;
  void* (*slot)(EntityRecord& r);
};

// The lambda captures nothing, so it converts to the plain function pointer of FieldRow. Taking
// the member as an expression also reaches array elements such as scale[1], which a pointer to
// member could not name.
#define TR_ROW(code, op, required, member) \
  FieldRow { code, op, required, [](EntityRecord& r) -> void* { return &r.member; } }

const FieldRow kLineRows[] = {TR_ROW(10, kRowPoint, 1, point1), TR_ROW(11, kRowPoint, 1, point2),
                              TR_ROW(210, kRowDirection, 0, extrusion)};
const FieldRow kPointRows[] = {TR_ROW(10, kRowPoint, 1, point1), TR_ROW(50, kRowAngle, 0, point_angle),
                               TR_ROW(210, kRowDirection, 0, extrusion)};
// The centre is a flat point: its z goes to the entity's elevation, and the point takes its z from
// there once the list is read.
const FieldRow kCircleRows[] = {TR_ROW(10, kRowFlatPoint, 1, centre), TR_ROW(40, kRowReal, 1, radius),
                                TR_ROW(210, kRowDirection, 0, extrusion)};
const FieldRow kArcRows[] = {TR_ROW(10, kRowFlatPoint, 1, centre), TR_ROW(40, kRowReal, 1, radius),
                             TR_ROW(50, kRowAngle, 1, start_angle), TR_ROW(51, kRowAngle, 1, end_angle),
                             TR_ROW(210, kRowDirection, 0, extrusion)};
// The rows shared by texts, attribute definitions and attributes. The code of the vertical
// justification is a parameter because 73 means the field length in the two attribute types, which
// therefore use 74; find_row returns the first match, so one code must not stand twice in a table.
#define TR_TEXT_ROWS(vertical)                                                                     \
  TR_ROW(10, kRowFlatPoint, 1, text_point), TR_ROW(40, kRowReal, 1, text_height),                  \
      TR_ROW(50, kRowAngle, 0, text_rotation), TR_ROW(41, kRowScale, 0, width_factor),             \
      TR_ROW(51, kRowAngle, 0, oblique_angle), TR_ROW(7, kRowStyleName, 0, text_style),            \
      TR_ROW(71, kRowFlags, 0, text_generation), TR_ROW(72, kRowShort, 0, horizontal_justification), \
      TR_ROW(vertical, kRowShort, 0, vertical_justification), TR_ROW(11, kRowFlatPoint, 0, align_point), \
      TR_ROW(210, kRowDirection, 0, extrusion)
const FieldRow kTextRows[] = {TR_ROW(1, kRowText, 1, text), TR_TEXT_ROWS(73)};
const FieldRow kAttributeDefinitionRows[] = {TR_ROW(1, kRowText, 0, text), TR_ROW(3, kRowText, 0, prompt),
                                             TR_ROW(2, kRowTag, 1, tag), TR_ROW(70, kRowFlags, 0, attribute_flags),
                                             TR_ROW(73, kRowShort, 0, field_length), TR_TEXT_ROWS(74)};
const FieldRow kAttributeRows[] = {TR_ROW(1, kRowText, 1, text), TR_ROW(2, kRowTag, 1, tag),
                                   TR_ROW(70, kRowFlags, 0, attribute_flags), TR_ROW(73, kRowShort, 0, field_length),
                                   TR_TEXT_ROWS(74)};
const FieldRow kQuadRows[] = {TR_ROW(10, kRowFlatPoint, 1, point1), TR_ROW(11, kRowFlatPoint, 1, point2),
                              TR_ROW(12, kRowFlatPoint, 1, point3), TR_ROW(13, kRowFlatPoint, 1, point4),
                              TR_ROW(210, kRowDirection, 0, extrusion)};
// The corners carry their own z, so there is no elevation. The table has no row for 210, and a
// list that gives a face a normal is refused as an unknown code. Code 70 is kept in fit_type.
const FieldRow kFaceRows[] = {TR_ROW(10, kRowPoint, 1, point1), TR_ROW(11, kRowPoint, 1, point2),
                              TR_ROW(12, kRowPoint, 1, point3), TR_ROW(13, kRowPoint, 1, point4),
                              TR_ROW(70, kRowShort, 0, fit_type)};
// Code 2 fills more than its slot: store_row sets the shape number, the shape style and the text
// style from the one glyph it finds.
const FieldRow kShapeRows[] = {TR_ROW(10, kRowFlatPoint, 1, text_point), TR_ROW(40, kRowScale, 1, text_height),
                               TR_ROW(2, kRowShapeName, 1, shape_number), TR_ROW(50, kRowAngle, 0, text_rotation),
                               TR_ROW(41, kRowScale, 0, width_factor), TR_ROW(51, kRowAngle, 0, oblique_angle),
                               TR_ROW(210, kRowDirection, 0, extrusion)};
// Only the base point is read through a row. The name and the flags, codes 2 and 70, go to
// BlockValues in read_list_into_record, since they belong to the block's table record.
const FieldRow kBlockBeginRows[] = {TR_ROW(10, kRowFlatPoint, 0, base_point)};
const FieldRow kBlockReferenceRows[] = {
    TR_ROW(2, kRowBlockName, 1, block_index), TR_ROW(10, kRowFlatPoint, 1, point1),
    TR_ROW(41, kRowScale, 0, scale[0]),       TR_ROW(42, kRowScale, 0, scale[1]),
    TR_ROW(43, kRowScale, 0, scale[2]),       TR_ROW(50, kRowAngle, 0, rotation),
    TR_ROW(70, kRowShort, 0, column_count),   TR_ROW(71, kRowShort, 0, row_count),
    TR_ROW(44, kRowReal, 0, column_spacing),  TR_ROW(45, kRowReal, 0, row_spacing),
    TR_ROW(210, kRowDirection, 0, extrusion)};
// Code 10 has no row here because a polyline header has no point of its own; the readers take just
// the z of that node as the elevation.
const FieldRow kPolylineRows[] = {
    TR_ROW(70, kRowFlags, 0, polyline_flags), TR_ROW(40, kRowReal, 0, start_width),
    TR_ROW(41, kRowReal, 0, end_width),       TR_ROW(71, kRowShort, 0, mesh_counts[0]),
    TR_ROW(72, kRowShort, 0, mesh_counts[1]), TR_ROW(73, kRowShort, 0, mesh_densities[0]),
    TR_ROW(74, kRowShort, 0, mesh_densities[1]), TR_ROW(75, kRowShort, 0, fit_type),
    TR_ROW(210, kRowDirection, 0, extrusion)};
// A vertex keeps its place in point2, not point1. Its z is kept or cleared at the end of
// read_list_into_record, depending on the flags of the vertex and of its header.
const FieldRow kVertexRows[] = {
    TR_ROW(10, kRowPoint, 1, point2),           TR_ROW(40, kRowReal, 0, vertex_start_width),
    TR_ROW(41, kRowReal, 0, vertex_end_width),  TR_ROW(42, kRowReal, 0, bulge),
    TR_ROW(70, kRowFlags, 0, vertex_flags),     TR_ROW(50, kRowAngle, 0, tangent_direction),
    TR_ROW(71, kRowShort, 0, face_vertices[0]), TR_ROW(72, kRowShort, 0, face_vertices[1]),
    TR_ROW(73, kRowShort, 0, face_vertices[2]), TR_ROW(74, kRowShort, 0, face_vertices[3])};
// The definition points (10, 13, 14, 15) are world points; the text position (11), the block's
// place (12) and the arc point (16) lie in the plane of the normal. The block (2) is the one
// generated when the dimension is appended.
const FieldRow kDimensionRows[] = {
    TR_ROW(2, kRowBlockName, 0, block_index),        TR_ROW(3, kRowDimStyleName, 0, dim_style),
    TR_ROW(10, kRowPoint, 1, def_points[0]),         TR_ROW(11, kRowPlanePoint, 1, annotation_point1),
    TR_ROW(12, kRowPlanePoint, 0, point1),           TR_ROW(70, kRowFlags, 0, dimension_type),
    TR_ROW(1, kRowText, 0, annotation_text),         TR_ROW(13, kRowPoint, 0, def_points[1]),
    TR_ROW(14, kRowPoint, 0, def_points[2]),         TR_ROW(15, kRowPoint, 0, def_points[3]),
    TR_ROW(16, kRowPlanePoint, 0, annotation_point2), TR_ROW(40, kRowReal, 0, annotation_length),
    TR_ROW(50, kRowAngle, 0, annotation_angle),      TR_ROW(51, kRowAngle, 0, annotation_value3),
    TR_ROW(52, kRowAngle, 0, annotation_value1),     TR_ROW(53, kRowAngle, 0, annotation_value2),
    TR_ROW(210, kRowDirection, 0, extrusion)};
#undef TR_TEXT_ROWS
#undef TR_ROW

// Describes one entity type for both directions. A type with no rows, such as the sequence end,
// still accepts the common codes (layer, colour and so on), but any other code is refused as
// unknown.
struct TypeRows {
  int type;
  const char* name;
  const FieldRow* rows;
  int count;
  bool makeable;  // false: known by name, not made from lists
};
// The count is computed from the array itself, so the argument must be a real array; the entries
// without rows are therefore written out by hand.
#define TR_TYPE(type, name, rows) {type, name, rows, static_cast<int>(sizeof rows / sizeof rows[0]), true}
const TypeRows kTypes[] = {
    TR_TYPE(kCoreLine, "LINE", kLineRows),
    TR_TYPE(kCorePoint, "POINT", kPointRows),
    TR_TYPE(kCoreCircle, "CIRCLE", kCircleRows),
    TR_TYPE(kCoreShape, "SHAPE", kShapeRows),
    TR_TYPE(kCoreText, "TEXT", kTextRows),
    TR_TYPE(kCoreArc, "ARC", kArcRows),
    TR_TYPE(kCoreFilledQuad, "FILLED_QUAD", kQuadRows),
    TR_TYPE(kCoreFilledQuadVariant, "FILLED_QUAD_VARIANT", kQuadRows),
    TR_TYPE(kCoreBlockBegin, "BLOCK_BEGIN", kBlockBeginRows),
    {kCoreBlockEnd, "BLOCK_END", nullptr, 0, true},
    TR_TYPE(kCoreBlockReference, "BLOCK_REFERENCE", kBlockReferenceRows),
    TR_TYPE(kCoreAttributeDefinition, "ATTRIBUTE_DEFINITION", kAttributeDefinitionRows),
    TR_TYPE(kCoreAttribute, "ATTRIBUTE", kAttributeRows),
    {kCoreSequenceEnd, "SEQUENCE_END", nullptr, 0, true},
    TR_TYPE(kCorePolyline, "POLYLINE", kPolylineRows),
    TR_TYPE(kCoreVertex, "POLYLINE_VERTEX", kVertexRows),
    TR_TYPE(kCoreFace3d, "FACE_3D", kFaceRows),
    TR_TYPE(kCoreDimension, "DIMENSION", kDimensionRows),
    {kCoreViewport, "VIEWPORT", nullptr, 0, false},
};
#undef TR_TYPE

// A negative type marks an erased entity and is looked up under its positive number. Null means
// the type has no entry in the table.
const TypeRows* type_rows(int type) {
  if (type < 0) type = -type;
  for (const TypeRows& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}

// ---- Maker state ------------------------------------------------------------------------------

struct MakerState {
  int complex_kind = 0;    // 0, kCorePolyline or kCoreBlockReference
  bool complex_open = false;
  bool block_open = false;
  int block_index = -1;    // the block record being defined
  int redefined = -1;      // the existing block the definition replaces at its end, or -1
  ObjectId header;         // the complex entity's header
  // Given to a vertex, attribute or sequence end whose list names no layer.
  int16_t header_layer = 0;
  // The polyline flags of the header, needed later to decide whether a vertex keeps its own z.
  uint16_t header_flags = 0;
};
MakerState g_maker;

// The services are optional hooks; without one installed, this and draw_current do nothing.
void update_text_geometry() {
  if (g_app_entity_services.update_text_geometry) g_app_entity_services.update_text_geometry();
}
void draw_current() {
  if (g_app_entity_services.draw_current) g_app_entity_services.draw_current();
}

// A node without a text reads as an empty one, so callers can compare and measure the result
// without a null test.
const char* node_text(const TypedValue* n) { return n->value.text ? n->value.text : ""; }

// 1 when nodes of the code hold a text (a row that wants a number refuses them).
bool node_is_text(int code) { return (code >= 0 && code <= 9) || code == 1000 || code == 1001 || code == 1002 || code == 1003 || code == 1005; }

double node_real(const TypedValue* n) { return n->value.real; }
int16_t node_short(const TypedValue* n) { return n->value.int16; }

// The switch exists because find_table_record fills a record of the table's own type; just the
// index is used here. An unknown kind, a missing table and an empty name give -1, and callers take
// any negative result as not found.
int find_record_index(int kind, const char* name) {
  ObjectId* table = current_table_id(kind);
  if (!table || !name || !*name) return -1;
  switch (kind) {
    case kTableKindLayer: {
      CoreLayerRecord r;
      return find_table_record(table, name, &r);
    }
    case kTableKindLinetype: {
      CoreLinetypeRecord r;
      return find_table_record(table, name, &r);
    }
    case kTableKindTextStyle: {
      CoreTextStyleRecord r;
      return find_table_record(table, name, &r);
    }
    case kTableKindBlock: {
      CoreBlockRecord r;
      return find_table_record(table, name, &r);
    }
    case kTableKindDimensionStyle: {
      CoreDimStyleRecord r;
      return find_table_record(table, name, &r);
    }
    default: return -1;
  }
}

// Anonymous blocks share their two-character name ("*D", "*U", ...) and are told apart by their
// index: "*D12" names the live record 12 whose name begins with "*D".
bool anonymous_block_name(const std::string& name) {
  if (name.size() != 2 || name[0] != '*') return false;
  return std::isalpha(static_cast<unsigned char>(name[1])) != 0;
}

// The block of a name: "*", a letter and digits take the anonymous block of that index; other
// names are looked up. -1 when there is none.
int block_index_of_name(const char* name) {
  ObjectId* table = current_table_id(kTableKindBlock);
  if (!table || !name || !*name) return -1;
  const size_t length = std::strlen(name);
  // Between one and five digits may follow the letter, which keeps the number within an int.
  // "*D12" has length 4, its digits start at position 2, and the index becomes 12; "*D" alone is
  // too short and goes to the lookup by name.
  if (name[0] == '*' && length > 2 && length < 8 && std::isalpha(static_cast<unsigned char>(name[1]))) {
    bool digits = true;
    for (size_t i = 2; i < length; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
    if (digits) {
      const int index = std::atoi(name + 2);
      CoreRecordHead head;
      // A result of -1 from get_table_record_name means that the record was found. An erased
      // record is treated as absent.
      if (get_table_record_name(table, index, &head) != -1 || (head.flags & kCoreRecordErased)) return -1;
      // The index alone is not enough: the record there must also begin with the same star and
      // letter, compared without regard to case, or "*U12" could take the dimension block at 12.
      return strncasecmp(head.name, name, 2) == 0 ? index : -1;
    }
  }
  // Names that begin like an anonymous one but hold something other than digits, such as "*D1x",
  // also end up here.
  return find_record_index(kTableKindBlock, name);
}

bool names_by_layer(const char* name) { return strcasecmp(name, "BYLAYER") == 0; }
bool names_by_block(const char* name) { return strcasecmp(name, "BYBLOCK") == 0; }

// Linetype name to the record's index (by layer and by block too); -1 when unknown.
int linetype_index_of(const char* name) {
  // The two special names are tested before the character check and the table, so a record that
  // happened to bear one of them would not be chosen.
  if (names_by_layer(name)) return kLinetypeByLayer;
  if (names_by_block(name)) return kLinetypeByBlock;
  if (!check_name_characters(name, 0)) return -1;
  return find_record_index(kTableKindLinetype, name);
}

// Stores a node into the record by a row: 0, or the error number.
int store_row(EntityRecord& e, const FieldRow& row, const TypedValue* n) {
  // The code of the node, not its content, tells whether it holds a text or numbers. Each case
  // tests this before reading the value, so that a text is not read as a number or the other way
  // round.
  void* slot = row.slot(e);
  const bool text = node_is_text(n->code);
  switch (row.op) {
    case kRowPoint:
    case kRowFlatPoint: {
      if (text) return kAppErrorUnknownCode;
      Point3& p = *static_cast<Point3*>(slot);
      p = Point3{n->value.point[0], n->value.point[1], n->value.point[2]};
      // Only code 10 sets the elevation. A circle with centre (1, 2, 5) gets elevation 5, while
      // the z of a text's code 11 is dropped when the callers level the flat points.
      if (row.op == kRowFlatPoint && row.code == 10) e.elevation = p.z;
      return 0;
    }
    case kRowReal:
      if (text) return kAppErrorUnknownCode;
      *static_cast<double*>(slot) = node_real(n);
      // The value is stored before it is judged. That is harmless because both callers drop the
      // record on an error and do not write it to the drawing.
      return std::isfinite(node_real(n)) ? 0 : kAppErrorUnknownCode;
    case kRowScale:
      if (text || !std::isfinite(node_real(n)) || node_real(n) == 0.0) return kAppErrorUnknownCode;
      *static_cast<double*>(slot) = node_real(n);
      return 0;
    case kRowAngle: {
      if (text || !std::isfinite(node_real(n))) return kAppErrorUnknownCode;
      // fmod keeps the sign of its argument, hence the correction after it: -π/2 stays -π/2 and
      // becomes 3π/2, while 5π/2 becomes π/2 at once.
      double a = std::fmod(node_real(n), kTwoPi);
      if (a < 0) a += kTwoPi;
      *static_cast<double*>(slot) = a;
      return 0;
    }
    case kRowShort:
      if (text) return kAppErrorUnknownCode;
      *static_cast<int16_t*>(slot) = node_short(n);
      return 0;
    case kRowFlags:
      // The node's short is reinterpreted as unsigned, so the top bit survives: -32768 is stored
      // as 0x8000.
      if (text) return kAppErrorUnknownCode;
      *static_cast<uint16_t*>(slot) = static_cast<uint16_t>(node_short(n));
      return 0;
    case kRowText:
    case kRowTag: {
      if (!text) return kAppErrorUnknownCode;
      const char* t = node_text(n);
      // A tag must be one word: an empty tag or one containing a space is refused with its own
      // error.
      if (row.op == kRowTag && (!*t || std::strchr(t, ' '))) return kAppErrorBadTag;
      return set_entity_text(*static_cast<char**>(slot), t) == 0 ? 0 : kAppErrorUnknownCode;
    }
    case kRowDirection: {
      if (text) return kAppErrorUnknownCode;
      // The direction is stored at unit length: (0, 0, 2) becomes (0, 0, 1). A zero vector, or one
      // with a component that is not finite, has no usable length and is refused.
      Vector3 v{n->value.point[0], n->value.point[1], n->value.point[2]};
      const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      if (!std::isfinite(length) || length < kExtrusionTolerance) return kAppErrorZeroExtrusion;
      *static_cast<Vector3*>(slot) = Vector3{v.x / length, v.y / length, v.z / length};
      return 0;
    }
    case kRowBlockName: {
      if (!text) return kAppErrorUnknownCode;
      // The name is resolved to an index while the list is read, so the block must already be in
      // the table; a reference cannot name a block to be defined later.
      const int index = block_index_of_name(node_text(n));
      if (index < 0) return kAppErrorBadNameCharacters;
      *static_cast<int16_t*>(slot) = static_cast<int16_t>(index);
      return 0;
    }
    case kRowShapeName: {
      if (!text) return kAppErrorUnknownCode;
      std::string upper = node_text(n);
      // The lookup uses capitals, so an application may write the shape name in either case.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      int number = 0, style = 0;
      if (upper.empty() || !find_loaded_shape(upper.c_str(), &number, &style)) return kAppErrorBadNameCharacters;
      // The glyph number means something only together with the style whose file holds it, so both
      // are stored together. The slot of the row is not used.
      e.shape_number = static_cast<int16_t>(number);
      e.shape_style = static_cast<int16_t>(style);
      e.text_style = static_cast<int16_t>(style);
      return 0;
    }
    case kRowStyleName:
    case kRowDimStyleName: {
      if (!text) return kAppErrorUnknownCode;
      // Both kinds of style share the lookup and the error; only the table differs.
      const int kind = row.op == kRowStyleName ? kTableKindTextStyle : kTableKindDimensionStyle;
      const int index = find_record_index(kind, node_text(n));
      if (index < 0) return kAppErrorUnknownStyle;
      *static_cast<int16_t*>(slot) = static_cast<int16_t>(index);
      return 0;
    }
    case kRowPlanePoint: {
      if (text || !std::isfinite(n->value.point[0]) || !std::isfinite(n->value.point[1])) return kAppErrorUnknownCode;
      *static_cast<Point3*>(slot) = Point3{n->value.point[0], n->value.point[1], 0.0};
      // In a dimension the elevation comes from the text position, code 11. The other plane points
      // lose their z, and write_row later gives them this elevation.
      if (row.code == 11 && std::isfinite(n->value.point[2])) e.elevation = n->value.point[2];
      return 0;
    }
    default: return kAppErrorUnknownCode;
  }
}

// A null table gives null, and the first row with the code wins.
const FieldRow* find_row(const TypeRows* t, int code) {
  for (int i = 0; t && i < t->count; ++i)
    if (t->rows[i].code == code) return &t->rows[i];
  return nullptr;
}

// ---- Extended data ----------------------------------------------------------------------------

// Checks the extended-data nodes from first (the node after the marker -3) to the end of the
// list: 0, or the error number. Registered applications, each named once, their items after
// them, balanced braces, known layers and codes.
int check_ext_data(const TypedValue* first) {
  // Names met so far, compared without regard to case, so "Abc" and "ABC" count as the same
  // application named twice.
  std::vector<std::string> apps;
  int depth = 0;
  bool have_app = false;
  for (const TypedValue* n = first; n; n = n->next) {
    const int code = n->code;
    if (code == 1001) {
      // An application's items must close their braces before the next application begins.
      if (depth != 0) return kAppErrorBraces;
      ObjectId app;
      if (!g_current_database || find_application(g_current_database, node_text(n), &app) != StatusOk)
        return kAppErrorBadNameCharacters;
      for (const std::string& a : apps)
        if (strcasecmp(a.c_str(), node_text(n)) == 0) return kAppErrorApplicationTwice;
      apps.emplace_back(node_text(n));
      have_app = true;
      continue;
    }
    // Items belong to the application named before them, so an item ahead of the first name has no
    // owner.
    if (!have_app) return kAppErrorNoApplication;
    switch (code) {
      case 1000: case 1005:
      case 1010: case 1011: case 1012: case 1013:
      case 1040: case 1041: case 1042:
      case 1070: case 1071:
        break;
      case 1004:
        // A binary chunk may hold at most 127 bytes.
        if (n->value.chunk.length >= 128) return kAppErrorBadExtData;
        break;
      case 1002: {
        const char* t = node_text(n);
        if (std::strcmp(t, "{") == 0) {
          ++depth;
        } else if (std::strcmp(t, "}") == 0) {
          // A closing brace with nothing open fails at once. The sequence "}" then "{" is refused
          // at its first node, as depth goes from 0 to -1, although the counts balance at the end.
          if (--depth < 0) return kAppErrorBraces;
        } else {
          return kAppErrorBadExtData;
        }
        break;
      }
      case 1003:
        if (find_record_index(kTableKindLayer, node_text(n)) < 0) return kAppErrorBadNameCharacters;
        break;
      default:
        return kAppErrorBadExtData;
    }
  }
  // A depth above zero means that the last application left a brace open. An empty list passes
  // with 0.
  return depth == 0 ? 0 : kAppErrorBraces;
}

// A copy of the entity's extended data with the list's groups applied (those of the named
// applications replaced, the others kept): 0 with *out (owned by the caller), or the error.
int apply_ext_data(const RuntimeObject* old, const TypedValue* first, ExtendedDataList** out) {
  *out = nullptr;
  // Checked before anything is allocated, so a refused list leaves nothing to free.
  if (const int error = check_ext_data(first)) return error;
  auto* list = new_runtime_object<ExtendedDataList>(g_current_database);
  if (!list) return kAppErrorBadExtData;
  // The old data is copied first, and setItems then works on the copy, so the entity's own list is
  // untouched until the caller swaps it. When first is null, because the marker ended the list,
  // the copy is returned as it is.
  if (old) {
    if (const auto* old_list = dynamic_cast<const ExtendedDataList*>(old)) list->assign(*old_list);
  }
  if (first) {
    const Status status = list->setItems(first, g_current_database, nullptr);
    if (status != StatusOk) {
      delete_runtime_object(list);
      return status == StatusExtendedDataRefused ? kAppErrorExtDataTooLarge : kAppErrorBadExtData;
    }
  }
  // Measured after merging, because the groups kept from the old list count towards the limit as
  // well as the new ones.
  if (list->olderFormSize() > kMaxExtDataRoom) {
    delete_runtime_object(list);
    return kAppErrorExtDataTooLarge;
  }
  *out = list;
  return 0;
}

// Null has two meanings: no marker, or a marker with nothing after it. A caller that must tell
// them apart asks has_marker.
const TypedValue* ext_data_after_marker(const TypedValue* list) {
  for (const TypedValue* n = list; n; n = n->next)
    if (n->code == -3) return n->next;
  return nullptr;
}
bool has_marker(const TypedValue* list) {
  for (const TypedValue* n = list; n; n = n->next)
    if (n->code == -3) return true;
  return false;
}

// Takes ownership of the list and frees the one before it. A list built from the old data must
// therefore be finished before this is called, as apply_pairs does. The flags then say that the
// entity has extended data and that it changed.
void replace_record_ext_data(EntityRecord& e, ExtendedDataList* list) {
  if (e.extended_data) delete_runtime_object(e.extended_data);
  e.extended_data = list;
  e.extended_data_flags = static_cast<int16_t>((e.extended_data_flags & ~kCoreNoExtendedData) | kCoreExtendedDataChanged);
}

// ---- Making -----------------------------------------------------------------------------------

// Starts the record for a type: a clean record with the current properties, flat, world Z.
void begin_list_entity(int16_t type) {
  // The texts and the extended data are released first, because assigning a fresh record below
  // overwrites the only pointers to them.
  close_current_entity();
  free_entity_texts(g_current_entity);
  if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
  g_current_entity = EntityRecord{};
  g_current_entity.type = type;
  // The hook may fill in the drawing's current properties. The lines after it come second on
  // purpose: elevation, normal, extended data and follow flag of a made entity come from its list,
  // not from the current settings.
  if (g_app_entity_services.begin_entity) g_app_entity_services.begin_entity(type);
  g_current_entity.elevation = 0.0;
  g_current_entity.extrusion = Vector3{0.0, 0.0, 1.0};
  if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
  g_current_entity.extended_data = nullptr;
  g_current_entity.extended_data_flags = kCoreNoExtendedData;
  g_current_entity.follow_flag = 0;
}

// A dimension's kind (the low bits of its flags) must be one the generation lays out, and it
// needs a style: 0, or the error.
int check_dimension_values(const EntityRecord& e) {
  // The low four bits hold the kind, 0 to 6. A value of 38 is 0x26, which leaves 6 and passes; 7
  // is refused. The higher bits are not examined.
  if ((e.dimension_type & 0x0f) > 6) return kAppErrorUnknownCode;
  // The generation measures and lays out from these: each must be a number.
  const Point3 points[] = {e.def_points[0], e.def_points[1], e.def_points[2], e.def_points[3], e.annotation_point1,
                           e.annotation_point2, e.point1};
  for (const Point3& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return kAppErrorUnknownCode;
  if (!std::isfinite(e.elevation) || !std::isfinite(e.annotation_length)) return kAppErrorUnknownCode;
  // The style is negative when neither the list nor the drawing's current style supplied one.
  if (e.dim_style < 0) return kAppErrorUnknownStyle;
  return 0;
}

// Collects what a block begin says about its table record. The counters refuse a code given twice
// and let open_block_definition tell a missing code from a flags value of 0.
struct BlockValues {
  std::string name;
  int name_seen = 0;
  int16_t flags = 0;
  int flags_seen = 0;
};

// Reads the list's pairs into the record: 0, or the error number.
int read_list_into_record(const TypedValue* list, const TypeRows* t, BlockValues* block, bool* layer_given) {
  EntityRecord& e = g_current_entity;
  // One mark for each row of the type, set when its code is stored, so that missing required codes
  // can be found after the loop.
  std::vector<uint8_t> seen(static_cast<size_t>(t->count), 0);
  bool type_seen = false;
  for (const TypedValue* n = list; n; n = n->next) {
    const int code = n->code;
    // An entity name is passed over, as are codes 5, 100 and 105 below, so a list read from an
    // existing entity can be used to make a new one.
    if (code == -1) continue;
    if (code == -3) {
      ExtendedDataList* ext = nullptr;
      // There is no old data to merge with when making. Everything after the marker belongs to the
      // extended data, so the loop ends here, and ordinary codes must come before it.
      if (const int error = apply_ext_data(nullptr, n->next, &ext)) return error;
      replace_record_ext_data(e, ext);
      break;
    }
    if (code >= 1000) return kAppErrorNoApplication;  // extended data without its marker
    switch (code) {
      case 0:
        // make_one has already matched the first type name with the table; a second one is
        // accepted only if it means the same type.
        if (type_seen && app_entity_kind_of_name(node_text(n)) != t->type) return kAppErrorWrongType;
        type_seen = true;
        continue;
      case 5: case 100: case 105:
        continue;
      case 6: {
        if (!node_is_text(code)) return kAppErrorUnknownCode;
        const int index = linetype_index_of(node_text(n));
        if (index < 0) return kAppErrorUnknownLinetype;
        e.linetype = static_cast<int16_t>(index);
        continue;
      }
      case 8: {
        const int index = find_record_index(kTableKindLayer, node_text(n));
        if (index < 0) return kAppErrorUnknownLayer;
        e.layer = static_cast<int16_t>(index);
        *layer_given = true;
        continue;
      }
      case 38:
        // Lines, points and faces hold a z in each point, so an elevation is read past without an
        // error.
        if (t->type != kCoreLine && t->type != kCorePoint && t->type != kCoreFace3d) e.elevation = node_real(n);
        continue;
      case 39: e.thickness = node_real(n); continue;
      case 48: e.linetype_scale = node_real(n); continue;
      case 60: e.visibility = node_short(n); continue;
      case 62:
        // Colours run from 0 to 256, both included; a negative number is an error here.
        if (node_short(n) < 0 || node_short(n) > 256) return kAppErrorBadColour;
        e.colour = node_short(n);
        continue;
      case 66:
        // Only a block reference heeds this code: a value other than 0 announces attributes. A
        // polyline needs no such notice, because make_one sets the flag for it.
        if (t->type == kCoreBlockReference) e.follow_flag = node_short(n) ? 1 : 0;
        continue;
      case 67: e.sheet_space = node_short(n) ? 1 : 0; continue;
      default: break;
    }
    // Code 3 is accepted and dropped. The other two go to the block's table record, not to the
    // entity.
    if (t->type == kCoreBlockBegin && (code == 2 || code == 3 || code == 70)) {
      if (code == 70) {
        if (block->flags_seen++) return kAppErrorFlagsTwice;
        block->flags = node_short(n);
        // Bits 4, 8, 16 and 32 are refused. Flags of 1, 2 or 64 pass this test.
        if (block->flags & 0x3C) return kAppErrorBadBlockFlags;
      } else if (code == 2) {
        if (block->name_seen++) return kAppErrorNameTwice;
        block->name = node_text(n);
        const char* check = block->name.c_str();
        // A leading star is stepped over so that it does not fail the character check. Whether a
        // star is allowed at all is settled later, against the flags.
        if (*check == '*') ++check;
        if (block->name.empty() || block->name.size() >= kCoreNameSize || (*check && !check_name_characters(check, 0)))
          return kAppErrorBadNameCharacters;
      }
      continue;
    }
    if (t->type == kCorePolyline && code == 10) {
      e.elevation = n->value.point[2];
      continue;
    }
    const FieldRow* row = find_row(t, code);
    if (!row) return kAppErrorUnknownCode;
    if (const int error = store_row(e, *row, n)) return error;
    // The row's position in its table is also its position in the marks.
    seen[static_cast<size_t>(row - t->rows)] = 1;
  }
  // Runs after the whole list, so the codes may come in any order.
  for (int i = 0; i < t->count; ++i)
    if (t->rows[i].required && !seen[static_cast<size_t>(i)]) return kAppErrorMissingCode;
  // The positions 0 and 1 used below are those of the block and style rows in kDimensionRows, so
  // these two rows must stay at the head of that table.
  if (t->type == kCoreDimension) {
    // The block is generated on append and the style is the current one unless named.
    if (!seen[0]) e.block_index = -1;
    if (!seen[1]) e.dim_style = g_current_dimension_style;
    if (const int error = check_dimension_values(e)) return error;
  }
  // Flat points lie at the elevation; a 2D vertex's point has no z of its own.
  for (int i = 0; i < t->count; ++i)
    if (t->rows[i].op == kRowFlatPoint) static_cast<Point3*>(t->rows[i].slot(e))->z = e.elevation;
  // A vertex keeps its z if it has bit 32, 64 or 128, or if its header has bit 8, 16 or 64. With
  // header flags 1 and vertex flags 0 the z is cleared; with header flags 8 it is kept.
  if (t->type == kCoreVertex && !(e.vertex_flags & 0xE0) && !(g_maker.header_flags & (8 | 16 | 64)))
    e.point2.z = 0.0;
  return 0;
}

ObjectId* block_table() { return current_table_id(kTableKindBlock); }

// Opens a block definition: its record in the block table and its begin entity. 0 or the error.
int open_block_definition(const BlockValues& block) {
  if (!block.name_seen) return kAppErrorNoBlockName;
  if (!block.flags_seen) return kAppErrorNoBlockFlags;
  const bool anonymous = (block.flags & 1) != 0;
  // The flag and the star must agree: "*U" needs bit 1 and "DOOR" must not have it. The name
  // cannot be empty here, as reading the list refused that.
  if (anonymous != (block.name[0] == '*')) return kAppErrorAnonymousMismatch;
  ObjectId* table = block_table();
  if (!table) return kAppErrorBlockNotMade;
  std::string name = block.name;
  // The count of records is the index the new one will get, since it is added at the end of the
  // table.
  const int index = table_record_count(table);
  // An anonymous block keeps its kind's prefix ("*U"), as every anonymous block does, and is
  // told apart by its index; it never redefines another.
  if (anonymous) name.resize(std::min<size_t>(name.size(), 2));
  const int existing = anonymous ? -1 : find_record_index(kTableKindBlock, name.c_str());
  int redefined = -1;
  if (existing >= 0) {
    // A named block is redefined: the new contents are built in a record of their own and take
    // the old one's place at the block end, so that a failure leaves the old definition whole.
    // A block that refers to another drawing is not redefined from a list.
    CoreBlockRecord old;
    // Bit 4 marks the block that refers to another drawing. An old record that cannot be read is
    // refused in the same way.
    if (anonymous || !get_table_record(table, existing, &old) || (old.flags & 4)) return kAppErrorBlockNotMade;
    redefined = existing;
    name = kRedefinitionBlockName;
  }
  g_block_record = CoreBlockRecord{};
  // Only bits 1, 2 and 64 are carried over. A redefinition also gets bit 1, because the record it
  // is built in has an anonymous name.
  g_block_record.flags = static_cast<uint8_t>((block.flags & 0x43) | (redefined >= 0 ? 1 : 0));
  copy_text_bounded(g_block_record.name, name.c_str(), sizeof g_block_record.name - 1);
  if (put_block_record(index) != StatusOk) return kAppErrorBlockNotMade;
  // From here on the record exists in the table, so each later failure has to erase it before
  // returning.
  const ObjectId id = core_id_of_table_index(index, kCoreTableBlock, g_current_database);
  if (id.isNull()) {
    erase_table_record(table, index);
    return kAppErrorBlockNotMade;
  }
  // The block's base point is its record's: references place the block by it.
  {
    DbObjectFacade* object = nullptr;
    BlockRecordImpl* record = open_object(&object, id, 1, 0) == StatusOk ? block_record_impl_of(object) : nullptr;
    const Point3& p = g_current_entity.base_point;
    // The z comes from the elevation, where reading code 10 put it.
    const double base[3] = {p.x, p.y, g_current_entity.elevation};
    if (record) record->setOrigin(base);
    if (object) object->close();
    if (!record) {
      erase_table_record(table, index);
      return kAppErrorBlockNotMade;
    }
  }
  g_block_append_target = AppendTarget{};
  // append_current_to_block works through these globals: a fresh target and the id of the record
  // must be in place before the begin entity is appended. On failure both are cleared again.
  g_pending_block_record = id;
  set_entity_text(g_current_entity.block_names[1], name.c_str());
  if (append_current_to_block(0) != 0) {
    g_pending_block_record = kNullId;
    g_block_append_target = AppendTarget{};
    erase_table_record(table, index);
    return kAppErrorBlockNotMade;
  }
  // Set last, so a begin that failed leaves no definition open and later entities still go to the
  // drawing.
  g_maker.block_open = true;
  g_maker.block_index = index;
  g_maker.redefined = redefined;
  return 0;
}

// The entities of a block record in their order (its markers left out).
std::vector<ObjectId> block_entity_ids(ObjectId record_id) {
  // The ids are gathered into a vector, so callers can remove entities from the block while they
  // go through them. A null id, or a record that cannot be opened, gives an empty result.
  std::vector<ObjectId> out;
  DbObjectFacade* object = nullptr;
  if (record_id.isNull() || open_object(&object, record_id, 0, 0) != StatusOk) return out;
  if (BlockRecordImpl* record = block_record_impl_of(object)) {
    if (record->entityList()->inDatabase()) {
      ObjectIterator walk;
      walk.start(record->entityList(), 0);
      for (ObjectId id = walk.current(); !id.isNull(); id = walk.step(0, 1)) out.push_back(id);
    }
  }
  object->close();
  return out;
}

// The block index a reference places; -1 for another entity.
int referenced_block_index(ObjectId id) {
  // An entity that cannot be opened also gives -1, as does a reference without a block.
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk) return -1;
  int index = -1;
  if (is_kind_of(object, g_block_reference_class_desc)) {
    ObjectId block;
    static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl()->blockId(&block);
    if (!block.isNull()) index = core_table_index_of_id(block, kCoreTableBlock);
  }
  object->close();
  return index;
}

// 1 when the entities place the block of the index, directly or through the blocks they place.
bool places_block(const std::vector<ObjectId>& entities, int index) {
  // Walks the blocks with a list of those still to visit. If new contents of A place B, and B
  // places A, the first pass queues B and the second finds A among its entities. Each block is
  // queued once, so shared or circular references do not make the walk endless.
  std::vector<int> pending, seen;
  auto look_at = [&](ObjectId id) {
    const int placed = referenced_block_index(id);
    if (placed < 0) return false;
    if (placed == index) return true;
    for (int s : seen)
      if (s == placed) return false;
    seen.push_back(placed);
    pending.push_back(placed);
    return false;
  };
  for (const ObjectId& id : entities)
    if (look_at(id)) return true;
  while (!pending.empty()) {
    const int next = pending.back();
    pending.pop_back();
    for (const ObjectId& id : block_entity_ids(core_id_of_table_index(next, kCoreTableBlock, g_current_database)))
      if (look_at(id)) return true;
  }
  return false;
}

// Erases the entity and then takes it out of the record's list. A null record is for an entity
// that stands in no list at that moment.
void erase_entity_of(BlockRecordImpl* record, ObjectId id) {
  DbObjectFacade* entity = nullptr;
  if (open_object(&entity, id, 1, 0) == StatusOk) {
    entity->erase(1);
    entity->close();
  }
  if (record) record->removeEntity(id);
}

// Moves the contents of the block just built (record built) into the block it redefines (record
// target), whose old entities are erased; the target keeps its table entry, so its references
// show the new contents. The target's base point and attribute flag follow the new definition.
// 0, or the error with the target as it was (what was moved is erased again).
int replace_block_contents(int built, int target) {
  const ObjectId built_id = core_id_of_table_index(built, kCoreTableBlock, g_current_database);
  const ObjectId target_id = core_id_of_table_index(target, kCoreTableBlock, g_current_database);
  if (built_id.isNull() || target_id.isNull()) return kAppErrorBlockNotMade;
  // Both lists are taken before anything moves; afterwards the target would hold old and new
  // entities mixed.
  const std::vector<ObjectId> fresh = block_entity_ids(built_id);
  const std::vector<ObjectId> old = block_entity_ids(target_id);
  // A block may not hold itself.
  if (places_block(fresh, target)) return kAppErrorBlockNotMade;
  DbObjectFacade* from_object = nullptr;
  DbObjectFacade* to_object = nullptr;
  if (open_object(&from_object, built_id, 1, 0) != StatusOk) return kAppErrorBlockNotMade;
  if (open_object(&to_object, target_id, 1, 0) != StatusOk) {
    from_object->close();
    return kAppErrorBlockNotMade;
  }
  BlockRecordImpl* from = block_record_impl_of(from_object);
  BlockRecordImpl* to = block_record_impl_of(to_object);
  // Remembers what has already reached the target, so that a failure can take exactly those
  // entities out again.
  std::vector<ObjectId> moved;
  bool whole = from && to;
  for (size_t i = 0; whole && i < fresh.size(); ++i) {
    const ObjectId id = fresh[i];
    // An entity is unlinked from the built record before it is linked to the target, so it does
    // not stand in two lists.
    if (from->removeEntity(id) != StatusOk) {
      whole = false;
      break;
    }
    DbObjectFacade* entity = nullptr;
    if (open_object(&entity, id, 1, 0) != StatusOk) {
      whole = false;
      break;
    }
    const Status linked = to->linkEntity(entity);
    entity->close();
    if (linked != StatusOk) {
      // At this point the entity has left one list and not entered the other, so it is erased on
      // its own.
      erase_entity_of(nullptr, id);
      whole = false;
      break;
    }
    moved.push_back(id);
  }
  if (!whole) {
    for (const ObjectId& id : moved) erase_entity_of(to, id);
  } else {
    // The old contents go only after every new entity has arrived. Until then a failure can still
    // leave the old definition as it was.
    for (const ObjectId& id : old) erase_entity_of(to, id);
    double base[3];
    from->origin(base);
    to->setOrigin(base);
    to->setHasAttributeDefinitions(from->hasAttributeDefinitions());
  }
  to_object->close();
  from_object->close();
  return whole ? 0 : kAppErrorBlockNotMade;
}

// Removes the record in which a definition was built and clears the shared append state. An
// unfinished complex entity is erased first, since the target that knows it is reset below.
// make_one also calls this after a redefinition has succeeded, when that record is no longer
// needed.
void abandon_block_definition() {
  if (g_block_append_target.open_complex) erase_pending_complex_entity(&g_block_append_target);
  if (g_maker.block_index >= 0 && block_table()) erase_table_record(block_table(), g_maker.block_index);
  g_pending_block_record = kNullId;
  g_block_append_target = AppendTarget{};
  g_maker.block_open = false;
  g_maker.block_index = -1;
  g_maker.redefined = -1;
}

// While a definition is open, entities go into its block; otherwise they go into the drawing.
// Callers test for 0 as success.
int append_made() {
  return g_maker.block_open ? append_current_to_block(0) : append_current_entity();
}

// Entities inside an open definition are not shown. The cursor is moved to the stored entity
// first, as make_one has closed it by then.
void draw_made(ObjectId id) {
  if (g_maker.block_open || id.isNull()) return;
  seek_current_entity(id);
  draw_current();
}

// Types drawn through the display's overrides of an enclosing reference cannot be made while
// those overrides are pending (a reference's attributes are being drawn).
bool waits_for_display_overrides(int type) {
  if (!app_display_overrides_pending()) return false;
  return (type >= 1 && type <= 13) || type == 15 || type == 18 || (type >= 22 && type <= 26);
}

// Gives the current dimension its block through the program's dimension generation: the index
// of the block record made for it, or -1 when none was (it keeps the block it names, if any).
int generate_dimension_block_of_current() {
  if (!g_dimension_block_hooks.generate_block || !block_table()) return -1;
  EntityRecord& e = g_current_entity;
  // Always a new block of its own: a block that another dimension owns is never rebuilt.
  e.dimension_type = static_cast<int16_t>(e.dimension_type & ~0x20);
  // Separates a block made now from an older one. With 40 records before, a block index of 40 is
  // new and is returned; an index of 12 gives -1, so make_one does not erase a block it did not
  // create.
  const int before = table_record_count(block_table());
  // The generation builds its block through the block target; a definition the maker has open
  // takes the dimension afterwards.
  const AppendTarget target = g_block_append_target;
  const ObjectId pending = g_pending_block_record;
  g_dimension_block_hooks.generate_block();
  g_block_append_target = target;
  g_pending_block_record = pending;
  return e.block_index >= before ? e.block_index : -1;
}

// Lets the callers set the error and return the failed result in one statement.
int fail(int error) {
  g_app_error = static_cast<int16_t>(error);
  return kMakeFailed;
}

std::string record_name(int kind, int index);

// Makes the entity of one list (the cursor already saved by the caller).
int make_one(const TypedValue* list, ObjectId* made) {
  // Entity names ahead of the type are skipped; the next node must be the type name, because
  // everything after it is read by that type's rows.
  const TypedValue* first = list;
  while (first && first->code == -1) first = first->next;
  if (!first || first->code != 0 || !node_is_text(0)) return fail(kAppErrorBadType);
  const int type = app_entity_kind_of_name(node_text(first));
  const TypeRows* t = type_rows(type);
  if (waits_for_display_overrides(type)) return fail(kAppErrorOverridesPending);
  if (!t || !t->makeable) return fail(type == kCoreViewport ? kAppErrorViewport : kAppErrorBadType);
  // Where the type may stand.
  if (g_maker.complex_open) {
    // Inside a complex entity only its own kind of sub-entity or the sequence end may come. A
    // block end gets an error of its own, tested first so that the general one does not hide it.
    const int sub = g_maker.complex_kind == kCorePolyline ? kCoreVertex : kCoreAttribute;
    if (type == kCoreBlockEnd) return fail(kAppErrorEndInComplex);
    if (type != sub && type != kCoreSequenceEnd) return fail(kAppErrorMisplaced);
  } else {
    // Outside one, sub-entities have no header to belong to. Block definitions do not nest, and an
    // end needs a begin.
    if (type == kCoreVertex || type == kCoreAttribute || type == kCoreSequenceEnd) return fail(kAppErrorMisplaced);
    if (type == kCoreBlockBegin && g_maker.block_open) return fail(kAppErrorMisplaced);
    if (type == kCoreBlockEnd && !g_maker.block_open) return fail(kAppErrorBlockNotMade);
  }
  // Starts only after the checks of place, so a misplaced list does not touch the current record.
  begin_list_entity(static_cast<int16_t>(type));
  BlockValues block;
  bool layer_given = false;
  if (const int error = read_list_into_record(list, t, &block, &layer_given)) {
    close_current_entity();
    return fail(error);
  }
  EntityRecord& e = g_current_entity;
  // The header's layer is a default; a layer in the list wins.
  if (!layer_given && g_maker.complex_open) e.layer = g_maker.header_layer;
  // Has to wait until all pairs are read, since the geometry depends on several of them.
  if (type == kCoreText || type == kCoreAttribute || type == kCoreAttributeDefinition) update_text_geometry();

  if (type == kCoreBlockBegin) {
    if (const int error = open_block_definition(block)) {
      close_current_entity();
      return fail(error);
    }
    close_current_entity();
    return kMakeOpen;
  }
  if (type == kCoreBlockEnd) {
    if (append_current_to_block(0) != 0) {
      // Without its end entity the definition is incomplete, so the whole block is given up, not
      // just this list.
      abandon_block_definition();
      return fail(kAppErrorBlockNotMade);
    }
    *made = current_entity_id();
    close_current_entity();
    // The append state is cleared before the contents are moved; the block is complete and nothing
    // more may be added to it.
    g_pending_block_record = kNullId;
    g_block_append_target = AppendTarget{};
    if (g_maker.redefined >= 0) {
      // Copied out because abandon_block_definition sets g_maker.redefined back to -1 before the
      // index is used again.
      const int target = g_maker.redefined;
      const int error = replace_block_contents(g_maker.block_index, target);
      // The record the contents were built in goes either way.
      abandon_block_definition();
      if (error) return fail(error);
      const ObjectId target_id = core_id_of_table_index(target, kCoreTableBlock, g_current_database);
      *made = kNullId;
      DbObjectFacade* object = nullptr;
      if (open_object(&object, target_id, 0, 0) == StatusOk) {
        // The reply is the end entity of the block that stays. The one appended above belonged to
        // the record just erased.
        if (BlockRecordImpl* record = block_record_impl_of(object)) *made = record->blockEndId();
        object->close();
      }
      mark_drawing_modified_by_bridge(1);
      // References to the redefined block are still drawn with the old contents, so the views are
      // regenerated.
      if (g_app_entity_services.regenerate) g_app_entity_services.regenerate();
      if (g_app_entity_services.messages_shown && g_app_entity_services.messages_shown())
      {
        print_message(lookup_message(kMakerMessageGroup, kMessageBlockRedefined), record_name(kTableKindBlock, target).c_str());
        print_message("\n");
      }
      return kMakeDone;
    }
    g_maker.block_open = false;
    g_maker.block_index = -1;
    return kMakeDone;
  }
  // A polyline is followed by vertices in every case, so its flag is set whatever the list said. A
  // plain block reference keeps 0 and is finished in one call.
  if (type == kCorePolyline || (type == kCoreBlockReference && e.follow_flag)) e.follow_flag = 1;
  // The block is generated before the append, so that the dimension is stored with its block
  // index.
  const int generated = type == kCoreDimension ? generate_dimension_block_of_current() : -1;
  if (append_made() != 0) {
    close_current_entity();
    // If the append fails, the block generated for this dimension would belong to nothing, so it
    // is erased.
    if (generated >= 0 && block_table()) erase_table_record(block_table(), generated);
    return fail(kAppErrorBadType);
  }
  // The id must be read before the cursor is closed. The layer, flags and follow flag are still
  // taken from the record afterwards, so closing has to leave those fields in place.
  const ObjectId id = current_entity_id();
  close_current_entity();
  if (type == kCorePolyline || (type == kCoreBlockReference && e.follow_flag)) {
    // From now on the next lists are read as sub-entities until a sequence end. kMakeOpen tells
    // the caller that more is expected.
    g_maker.complex_kind = type;
    g_maker.complex_open = true;
    g_maker.header = id;
    g_maker.header_layer = e.layer;
    g_maker.header_flags = e.polyline_flags;
    *made = id;
    return kMakeOpen;
  }
  if (type == kCoreSequenceEnd) {
    *made = g_maker.header;
    // The reply for a sequence end is the header, and the entity is drawn only now, when all its
    // parts exist. Inside a block definition the result is still kMakeOpen, as the block itself
    // has not ended.
    g_maker.complex_open = false;
    g_maker.complex_kind = 0;
    draw_made(g_maker.header);
    close_current_entity();
    g_maker.header = kNullId;
    return g_maker.block_open ? kMakeOpen : kMakeDone;
  }
  *made = id;
  if (g_maker.complex_open || g_maker.block_open) return kMakeOpen;
  draw_made(id);
  close_current_entity();
  return kMakeDone;
}

// ---- Modifying --------------------------------------------------------------------------------

std::string handle_text(const uint8_t bytes[8]) {
  // The first byte is the most significant. Bytes ending in 01 2F, with zeros before them, give
  // "12F"; leading zeros are not written, and a zero handle gives "0".
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | bytes[i];
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
  return text;
}

// Bit 4 of the layer flags is the lock. A layer that cannot be read counts as not locked.
bool layer_locked(int16_t layer) {
  CoreLayerRecord record;
  ObjectId* table = current_table_id(kTableKindLayer);
  return table && get_table_record(table, layer, &record) && (record.flags & 4);
}

// Applies the pairs to the current entity: 0, or the error. *layer_changed when code 8 moved it.
int apply_pairs(const TypedValue* list, const TypeRows* t, bool* layer_changed) {
  // Changes only the record in memory; modify_current stores it afterwards, and only if no error
  // came back. Pairs before a bad one may already be in the record at that point.
  EntityRecord& e = g_current_entity;
  const int type = e.type;
  for (const TypedValue* n = list; n; n = n->next) {
    const int code = n->code;
    if (code == -1 || code == 66 || code == 100 || code == 105) continue;
    if (code == -3) {
      ExtendedDataList* ext = nullptr;
      // Unlike making, this starts from the entity's present data, so applications that the list
      // does not name keep theirs.
      if (const int error = apply_ext_data(e.extended_data, n->next, &ext)) return error;
      replace_record_ext_data(e, ext);
      break;
    }
    if (code >= 1000) return kAppErrorNoApplication;
    // A dimension's block is its own, generated again from its points when it is stored: the
    // block a list names (its own, when the list was read from it) is not taken.
    if (type == kCoreDimension && code == 2) continue;
    switch (code) {
      case 0:
        if (!node_is_text(code) || app_entity_kind_of_name(node_text(n)) != type) return kAppErrorWrongType;
        continue;
      case 5:
        // The handle can be confirmed but not changed. The comparison is on the text, case aside,
        // so "12f" matches 12F and "012F" does not.
        if (strcasecmp(node_text(n), handle_text(e.handle).c_str()) != 0) return kAppErrorWrongHandle;
        continue;
      case 6: {
        const int index = linetype_index_of(node_text(n));
        if (index < 0) return kAppErrorUnknownLinetype;
        e.linetype = static_cast<int16_t>(index);
        continue;
      }
      case 8: {
        const int index = find_record_index(kTableKindLayer, node_text(n));
        if (index < 0) return kAppErrorUnknownLayer;
        // A vertex's layer is checked but not taken. The change is reported only when the layer
        // really differs, which spares the walk over the sub-entities.
        if (type != kCoreVertex && index != e.layer) {
          e.layer = static_cast<int16_t>(index);
          *layer_changed = true;
        }
        continue;
      }
      case 38:
        // For types whose points carry their own z the elevation is forced to 0, whatever the list
        // says.
        e.elevation = (type == kCoreLine || type == kCorePoint || type == kCoreOldLine || type == kCoreFace3d) ? 0.0 : node_real(n);
        continue;
      case 39: e.thickness = node_real(n); continue;
      case 48: e.linetype_scale = node_real(n); continue;
      case 60:
        // Other values are ignored without an error, here and for code 67; making accepts any
        // number for code 60.
        if (node_short(n) == 0 || node_short(n) == 1) e.visibility = node_short(n);
        continue;
      case 62:
        if (node_short(n) < 0 || node_short(n) > 256) return kAppErrorBadColour;
        e.colour = node_short(n);
        continue;
      case 67:
        if (type != kCoreViewport && (node_short(n) == 0 || node_short(n) == 1)) e.sheet_space = node_short(n);
        continue;
      case 70:
        // The exclusive or shows which bits would change, and the mask picks 16 and 64. Going from
        // 1 to 17 changes bit 16 and is refused; going from 1 to 9 changes only bit 8 and passes
        // on to the row.
        if (type == kCorePolyline && ((static_cast<uint16_t>(node_short(n)) ^ e.polyline_flags) & 0x50))
          return kAppErrorMeshBits;
        break;
      case 10:
        if (type == kCorePolyline) {
          e.elevation = n->value.point[2];
          continue;
        }
        break;
      default: break;
    }
    const FieldRow* row = find_row(t, code);
    if (!row) return kAppErrorUnknownCode;
    if (const int error = store_row(e, *row, n)) return error;
    if (row->op == kRowFlatPoint) {
      // Code 10 may have moved the elevation, so all flat points are levelled again and the entity
      // stays in one plane.
      for (int i = 0; i < t->count; ++i)
        if (t->rows[i].op == kRowFlatPoint) static_cast<Point3*>(t->rows[i].slot(e))->z = e.elevation;
    }
  }
  return type == kCoreDimension ? check_dimension_values(e) : 0;
}

// Gives the header's layer to each sub-entity up to the sequence end.
void give_layer_to_sub_entities(int16_t layer) {
  // Starts at the header and steps forward. It stops after the sequence end, which gets the layer
  // too, or at the first entity of another type. An entity already on the layer is not rewritten.
  while (next_entity() == 0) {
    const int16_t type = g_current_entity.type < 0 ? static_cast<int16_t>(-g_current_entity.type) : g_current_entity.type;
    if (type != kCoreVertex && type != kCoreAttribute && type != kCoreSequenceEnd) break;
    if (g_current_entity.layer != layer) {
      g_current_entity.layer = layer;
      update_current_entity();
    }
    if (type == kCoreSequenceEnd) break;
  }
}

int modify_current(const TypedValue* list, ObjectId id) {
  // Every refusal below comes before the record is changed, and the lock is tested on the layer
  // the entity is on now, not on the one the list asks for.
  seek_current_entity(id);
  if (current_entity_id().isNull()) return kAppErrorNoEntity;
  EntityRecord& e = g_current_entity;
  if (e.type < 0) return kAppErrorErased;
  if (e.type == kCoreSequenceEnd) return kAppErrorSequenceEnd;
  if (app_display_overrides_pending()) return kAppErrorOverridesPending;
  if (e.type == kCoreViewport) return kAppErrorViewport;
  if (layer_locked(e.layer)) return kAppErrorLockedLayer;
  const TypeRows* t = type_rows(e.type);
  if (!t || e.type == kCoreOldLine) return kAppErrorBadType;
  bool layer_changed = false;
  if (const int error = apply_pairs(list, t, &layer_changed)) return error;
  // Copied because e is the global record: stepping through the sub-entities replaces its
  // contents.
  const int16_t type = e.type;
  const int16_t layer = e.layer;
  if (type == kCoreText || type == kCoreAttribute || type == kCoreAttributeDefinition) update_text_geometry();
  // Comes before the update, while the drawing still holds the values the entity was shown with.
  if (g_app_entity_services.erase_from_views) g_app_entity_services.erase_from_views(id);
  update_current_entity();
  if (layer_changed && (type == kCorePolyline || (type == kCoreBlockReference && e.follow_flag)))
    give_layer_to_sub_entities(layer);
  // The walk over sub-entities may have moved the cursor, so it is set back to the entity before
  // drawing.
  seek_current_entity(id);
  draw_current();
  mark_drawing_modified_by_bridge(1);
  if (g_app_entity_services.notify_if_hatch_linked) g_app_entity_services.notify_if_hatch_linked(id, 0);
  return 0;
}

// ---- Writing ----------------------------------------------------------------------------------

struct NodeChain {
  TypedValue* first = nullptr;
  TypedValue* last = nullptr;
  bool failed = false;
  TypedValue* add(int code) {
    TypedValue* n = app_list_node_new(static_cast<int16_t>(code));
    if (!n) {
      failed = true;
      return nullptr;
    }
    if (last) last->next = n; else first = n;
    last = n;
    return n;
  }
  void text(int code, const char* t) {
    TypedValue* n = add(code);
    if (!n) return;
    const size_t length = std::strlen(t);
    // The node gets its own copy, as most callers pass the text of a temporary string that ends
    // with the statement.
    auto* copy = static_cast<char*>(string_heap_alloc(length + 1));
    if (!copy) {
      failed = true;
      return;
    }
    std::memcpy(copy, t, length + 1);
    n->value.text = copy;
  }
  void word(int code, int16_t v) {
    if (TypedValue* n = add(code)) n->value.int16 = v;
  }
  void real(int code, double v) {
    if (TypedValue* n = add(code)) n->value.real = v;
  }
  void point(int code, const Point3& p) {
    if (TypedValue* n = add(code)) {
      n->value.point[0] = p.x;
      n->value.point[1] = p.y;
      n->value.point[2] = p.z;
    }
  }
  // Takes over a whole chain and walks to its end, so that last is right for the next add.
  void append(TypedValue* chain) {
    if (!chain) return;
    if (last) last->next = chain; else first = chain;
    while (chain->next) chain = chain->next;
    last = chain;
  }
};

std::string record_name(int kind, int index) {
  ObjectId* table = current_table_id(kind);
  CoreRecordHead head;
  // A result of 0 means that there is no such record, which gives an empty name, as a negative
  // index does.
  if (!table || index < 0 || get_table_record_name(table, index, &head) == 0) return "";
  return head.name;
}

void write_row(NodeChain& out, const EntityRecord& e, const FieldRow& row) {
  // The slot function wants a record it could write to; the cast is sound because this function
  // only reads through the address.
  void* slot = row.slot(const_cast<EntityRecord&>(e));
  switch (row.op) {
    case kRowPoint: out.point(row.code, *static_cast<Point3*>(slot)); break;
    case kRowFlatPoint: {
      const Point3& p = *static_cast<Point3*>(slot);
      // The z written is the elevation, so reading the list back through code 10 restores it.
      out.point(row.code, Point3{p.x, p.y, e.elevation});
      break;
    }
    case kRowReal:
    case kRowScale:
    case kRowAngle: out.real(row.code, *static_cast<double*>(slot)); break;
    case kRowShort:
    case kRowFlags: out.word(row.code, *static_cast<int16_t*>(slot)); break;
    case kRowText:
    case kRowTag: {
      const char* t = *static_cast<char**>(slot);
      // An optional text that is absent is left out, while a required one is written empty,
      // because reading the list back would otherwise report a missing code.
      if (t || row.required) out.text(row.code, t ? t : "");
      break;
    }
    case kRowDirection: {
      const Vector3& v = *static_cast<Vector3*>(slot);
      out.point(row.code, Point3{v.x, v.y, v.z});
      break;
    }
    case kRowBlockName: {
      const int16_t index = *static_cast<int16_t*>(slot);
      // A dimension without a block has -1 here and gets no code 2.
      if (index < 0) break;
      std::string name = record_name(kTableKindBlock, index);
      // Adds the index that tells anonymous blocks apart: "*D" in record 12 is written as "*D12",
      // the form block_index_of_name understands.
      if (anonymous_block_name(name)) name += std::to_string(index);
      out.text(row.code, name.c_str());
      break;
    }
    case kRowStyleName: out.text(row.code, record_name(kTableKindTextStyle, *static_cast<int16_t*>(slot)).c_str()); break;
    case kRowDimStyleName: {
      const int16_t index = *static_cast<int16_t*>(slot);
      if (index >= 0) out.text(row.code, record_name(kTableKindDimensionStyle, index).c_str());
      break;
    }
    case kRowPlanePoint: {
      const Point3& p = *static_cast<Point3*>(slot);
      out.point(row.code, Point3{p.x, p.y, e.elevation});
      break;
    }
    case kRowShapeName: {
      // The glyph's name in its file; a glyph without one (or a file that does not load) by number.
      CoreTextStyleRecord record;
      const ObjectId* table = current_table_id(kTableKindTextStyle);
      const VectorFont* font = table && get_table_record(table, e.shape_style, &record) ? shape_file_of_record(record) : nullptr;
      char name[256];
      if (font && shape_glyph_name(*font, e.shape_number, name, sizeof name)) out.text(row.code, name);
      else out.word(70, e.shape_number);
      break;
    }
    default: break;
  }
}

// The extended data of the applications that match a pattern, after the marker -3.
void write_ext_data(NodeChain& out, const RuntimeObject* list, const char* const* patterns, int count) {
  const auto* ext = dynamic_cast<const ExtendedDataList*>(list);
  // Without patterns no extended data is written, even if the entity has some.
  if (!ext || count <= 0) return;
  TypedValue* all = nullptr;
  if (ext->allItems(&all) != StatusOk || !all) {
    app_list_free(all);
    return;
  }
  NodeChain kept;
  bool keep = false;
  TypedValue* next = nullptr;
  for (TypedValue* n = all; n; n = next) {
    // The successor is saved first, since the node is cut loose and then either kept or freed.
    next = n->next;
    n->next = nullptr;
    // An application name decides for itself and for all items up to the next name. One matching
    // pattern is enough.
    if (n->code == 1001) {
      keep = false;
      for (int i = 0; i < count && !keep; ++i)
        keep = n->value.text && patterns[i] && match_wildcard_list(n->value.text, patterns[i]);
    }
    if (keep) kept.append(n); else app_list_free(n);
  }
  // The marker is written only when something follows it.
  if (!kept.first) return;
  out.add(-3);
  out.append(kept.first);
}

}  // namespace

int app_entity_to_list(ObjectId entity, const char* const* patterns, int pattern_count, TypedValue** out) {
  *out = nullptr;
  // The entity is read through the global cursor, so the caller's position is saved here and
  // restored on each way out.
  if (app_push_entity_cursor(0) != 0) return 1;
  seek_current_entity(entity);
  const EntityRecord& e = g_current_entity;
  const TypeRows* t = current_entity_id().isNull() ? nullptr : type_rows(e.type);
  if (!t) {
    app_pop_entity_cursor(0);
    g_app_error = kAppErrorNoEntity;
    return 1;
  }
  NodeChain list;
  if (TypedValue* n = list.add(-1)) app_name_of(entity, &n->value.words[0], &n->value.words[1]);
  list.text(0, t->name);
  list.text(5, handle_text(e.handle).c_str());
  if (e.sheet_space) list.word(67, 1);
  list.text(8, record_name(kTableKindLayer, e.layer).c_str());
  // A linetype taken from the layer is the default and is not written. The same holds for zero
  // elevation and thickness, a linetype scale of 1 and a visibility of 0.
  if (e.linetype == kLinetypeByBlock) list.text(6, "BYBLOCK");
  else if (e.linetype != kLinetypeByLayer) list.text(6, record_name(kTableKindLinetype, e.linetype).c_str());
  list.word(62, e.colour);
  if (e.elevation != 0.0 && t->type != kCoreLine && t->type != kCorePoint && t->type != kCoreFace3d)
    list.real(38, e.elevation);
  if (e.thickness != 0.0) list.real(39, e.thickness);
  if (e.linetype_scale != 1.0) list.real(48, e.linetype_scale);
  if (e.visibility) list.word(60, 1);
  if (t->type == kCorePolyline || t->type == kCoreBlockReference) list.word(66, e.follow_flag ? 1 : 0);
  // A block begin is written by hand, name and base point, and its rows are skipped below so that
  // code 10 does not appear twice.
  if (t->type == kCoreBlockBegin) {
    list.text(2, e.block_names[1] ? e.block_names[1] : "");
    list.point(10, e.base_point);
  }
  // A header has no place of its own; the point only carries the elevation in its z, where both
  // readers look for it.
  if (t->type == kCorePolyline) list.point(10, Point3{0.0, 0.0, e.elevation});
  for (int i = 0; i < t->count; ++i)
    if (t->type != kCoreBlockBegin) write_row(list, e, t->rows[i]);
  // Must come before the cursor is popped, because e refers to the current record, which the pop
  // may replace.
  write_ext_data(list, e.extended_data, patterns, pattern_count);
  app_pop_entity_cursor(0);
  // A list with a gap is not handed out: what was built is freed and the call fails as a whole.
  if (list.failed) {
    app_list_free(list.first);
    g_app_error = kAppErrorNoEntity;
    return 1;
  }
  *out = list.first;
  return 0;
}

// The text belongs to the static table, so the caller must not free it. Null means an unknown
// type.
const char* app_entity_type_name(int type) {
  const TypeRows* t = type_rows(type);
  return t ? t->name : nullptr;
}

// Names are compared without regard to case; a null or unknown name gives 0.
int app_entity_kind_of_name(const char* name) {
  if (!name) return 0;
  for (const TypeRows& t : kTypes)
    if (strcasecmp(t.name, name) == 0) return t.type;
  return 0;
}

int app_make_entity_from_list(const TypedValue* list, ObjectId* made) {
  ObjectId out;
  // The cursor is saved around the whole making, so the caller's current entity survives even a
  // refused list. The maker's state is kept apart from it and lasts until the next call.
  if (app_push_entity_cursor(1) != 0) return fail(kAppErrorBadType);
  const int result = make_one(list, &out);
  app_pop_entity_cursor(1);
  if (made) *made = result == kMakeFailed ? kNullId : out;
  return result;
}

// Clears the state without erasing what was already appended, unlike app_reset_maker.
void app_forget_maker() { g_maker = MakerState{}; }

int app_maker_open() { return g_maker.complex_open || g_maker.block_open ? 1 : 0; }

void app_reset_maker() {
  if (g_current_database) {
    // A complex entity standing directly in the drawing is erased here. One inside a block
    // definition is left to abandon_block_definition, which finds it through the append target.
    // Without a database there is nothing to erase and only the state is cleared.
    if (g_maker.complex_open && !g_maker.block_open) erase_pending_complex_in_space();
    if (g_maker.block_open) abandon_block_definition();
  }
  g_maker = MakerState{};
}

int app_modify_entity(const TypedValue* list) {
  // The first node with code -1 names the entity, wherever it stands in the list.
  const TypedValue* name = nullptr;
  for (const TypedValue* n = list; n; n = n->next)
    if (n->code == -1) {
      name = n;
      break;
    }
  if (!name) {
    g_app_error = kAppErrorNoEntity;
    return 1;
  }
  ObjectId id;
  if (app_name_valid_any(name->value.words[0], name->value.words[1], &id) != 0) return 1;
  if (app_push_entity_cursor(0) != 0) return 1;
  const int error = modify_current(list, id);
  app_pop_entity_cursor(0);
  if (error) {
    g_app_error = static_cast<int16_t>(error);
    return 1;
  }
  return 0;
}

// A trial run: the entity's data is merged with the list, measured and thrown away, and the entity
// is not changed. A null entity measures the list alone. *size is written only on success.
int app_ext_data_size(ObjectId entity, const TypedValue* list, int* size) {
  if (!has_marker(list)) {
    g_app_error = kAppErrorBadExtData;
    return 1;
  }
  if (app_push_entity_cursor(0) != 0) return 1;
  int error = 0;
  ExtendedDataList* ext = nullptr;
  const RuntimeObject* old = nullptr;
  if (!entity.isNull()) {
    seek_current_entity(entity);
    // This points into the current record, so the merge has to be done before the cursor is
    // popped.
    old = g_current_entity.extended_data;
  }
  error = apply_ext_data(old, ext_data_after_marker(list), &ext);
  if (!error) *size = ext->olderFormSize();
  if (ext) delete_runtime_object(ext);
  app_pop_entity_cursor(0);
  if (error) {
    g_app_error = static_cast<int16_t>(error);
    return 1;
  }
  return 0;
}

int app_ext_data_room(ObjectId entity) {
  if (app_push_entity_cursor(0) != 0) return 0;
  seek_current_entity(entity);
  int used = 0;
  if (const auto* list = dynamic_cast<const ExtendedDataList*>(g_current_entity.extended_data)) used = list->olderFormSize();
  app_pop_entity_cursor(0);
  // An entity using 383 gives 16000, and one without extended data gives the full 16383. The 0
  // returned above means that the cursor could not be saved.
  return kMaxExtDataRoom - used;
}

void reset_app_entity_lists_state() {
  // Forgets open definitions without touching a database.
  g_maker = MakerState{};
}
TR_REGISTER_STATE_RESET(reset_app_entity_lists_state, kResetRankProgram)

}  // namespace tracery
