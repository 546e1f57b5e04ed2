/*
 * Maps drawing data to the group codes and names of the interchange file through constant tables.
 * One list of header variables is expanded twice, first into a getter and a setter for each row
 * and then into a table that pairs their addresses with a name, a code and a value kind, all
 * exchanging values through HeaderValue. Entity types are described by field tables whose rows
 * hold a code, a kind, an omission rule and a function returning the member's address in an
 * EntityRecord. Lookups scan these tables in order and answer null for a name or type that has no
 * row.
 */
#include "files/interchange_tables.h"

#include <cstring>
#include <string_view>

#include "store/interface_strings.h"
#include "foundation/code_page.h"
#include "foundation/entity_record.h"
#include "drawing/table_kinds.h"
#include "model/objects/header_variables.h"
#include "platform/code_page_library.h"
#include "foundation/geometry_values.h"

namespace tracery {

namespace {

// Accessors generated from the header variable list: one getter and one setter per row.
#define TR_IX_I16(n, N, d, c, fl, chk, mode)                                                      \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { v->integer = h.n(); }                 \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(static_cast<int16_t>(v.integer)); }
// The integer goes to the setter without a cast, unlike in the 16-bit and byte forms, which keep
// only its low 16 or 8 bits and so need a value that already fits.
#define TR_IX_FLAG(n, N, d, c, fl, mode)                                                          \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { v->integer = h.n(); }                 \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(v.integer); }
#define TR_IX_BYTE(n, N, d, c, fl, mode)                                                          \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { v->integer = h.n(); }                 \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(static_cast<uint8_t>(v.integer)); }
// A single real travels in point[0]; the other two coordinates are neither written by the getter
// nor read by the setter.
#define TR_IX_REAL(n, N, d, c, fl, chk, mode)                                                     \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { v->point[0] = h.n(); }                \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(v.point[0]); }
// The getter unpacks the point into point[0] to point[2] and the setter builds a new one from
// them, so (1, 2, 3) travels as three plain numbers and HeaderValue needs no geometry type. The
// setter's status goes back to the caller unchanged, as in the other forms.
#define TR_IX_P3(n, N, d, c, fl, undo)                                                            \
  void get_##n(const HeaderVariables& h, HeaderValue* v) {                                       \
    Point3d p;                                                                                   \
    h.n(&p);                                                                                     \
    v->point[0] = p.x, v->point[1] = p.y, v->point[2] = p.z;                                     \
  }                                                                                              \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) {                                     \
    return h.set##N(Point3d(v.point[0], v.point[1], v.point[2]));                                \
  }
// The same three coordinates as for a point, kept as a form of its own because the variable's
// accessors take a Vector3d.
#define TR_IX_V3(n, N, d, c, fl, undo)                                                            \
  void get_##n(const HeaderVariables& h, HeaderValue* v) {                                       \
    Vector3d p;                                                                                  \
    h.n(&p);                                                                                     \
    v->point[0] = p.x, v->point[1] = p.y, v->point[2] = p.z;                                     \
  }                                                                                              \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) {                                     \
    return h.set##N(Vector3d(v.point[0], v.point[1], v.point[2]));                               \
  }
// point[2] is left as it was, so whoever reuses one HeaderValue for several variables must not
// read a third coordinate after this getter.
#define TR_IX_P2(n, N, d, c, fl, undo)                                                            \
  void get_##n(const HeaderVariables& h, HeaderValue* v) {                                       \
    Point2d p;                                                                                   \
    h.n(&p);                                                                                     \
    v->point[0] = p.x, v->point[1] = p.y;                                                        \
  }                                                                                              \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(Point2d(v.point[0], v.point[1])); }
// The text is cleared first, so a failed or null answer leaves it empty and not holding the
// previous variable's text. The string received is copied into v->text before it is freed, and the
// free is reached on every path, also when the pointer is still null.
#define TR_IX_TEXT(n, N, d, c, fl, size, max)                                                     \
  void get_##n(const HeaderVariables& h, HeaderValue* v) {                                       \
    char* text = nullptr;                                                                        \
    v->text.clear();                                                                             \
    if (h.n(&text) == StatusOk && text) v->text = text;                                          \
    free_interface_string(&text);                                                                \
  }                                                                                              \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(v.text.c_str()); }
// A date needs two fields of HeaderValue: the day in integer and the time within it in
// milliseconds. Both must be filled before the setter is called, as it builds the date from the
// pair.
#define TR_IX_DT(n, N, d, c, fl, word)                                                            \
  void get_##n(const HeaderVariables& h, HeaderValue* v) {                                       \
    DateTimeImpl t;                                                                              \
    h.n(&t);                                                                                     \
    v->integer = t.day();                                                                        \
    v->milliseconds = t.milliseconds();                                                          \
  }                                                                                              \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(DateTimeImpl(v.integer, v.milliseconds)); }
// A colour is exchanged exactly as a 16-bit integer; only its group code differs, and that is
// chosen by the row macro further down.
#define TR_IX_COL(n, N, d, c, fl, chk, mode) TR_IX_I16(n, N, d, c, fl, chk, mode)
#define TR_IX_HANDLE(n, N, d, c, fl)                                                              \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { h.n(&v->handle); }                    \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(v.handle); }
// The reference is carried as an id in its own field, apart from the handle field the handle form
// uses, so the two are not interchangeable in a HeaderValue.
#define TR_IX_RID(n, N, d, c, fl, kind, undo)                                                     \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { h.n(&v->id); }                        \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(v.id); }
// The two zeros only fill the kind and undo parameters, which the reused macro never expands.
#define TR_IX_OID(n, N, d, c, fl) TR_IX_RID(n, N, d, c, fl, 0, 0)

// This first expansion defines the functions whose addresses the descriptor table takes, so it has
// to come before that table. The list picks a macro by its position among the arguments: the order
// here must match the order in the second expansion, or a row would pair accessors with the code
// and kind of another type.
TR_HEADER_VARIABLES(TR_IX_I16, TR_IX_FLAG, TR_IX_BYTE, TR_IX_REAL, TR_IX_P3, TR_IX_V3, TR_IX_P2, TR_IX_TEXT, TR_IX_DT,
                    TR_IX_COL, TR_IX_HANDLE, TR_IX_RID, TR_IX_OID, TR_HEADER_SKIP)

// The code page goes into the file by its name, and a name read back selects the number.
// A drawing whose code page is not set yet (or unknown) names the default one, so that the file
// always carries a name a reader knows.
void get_code_page_name(const HeaderVariables& h, HeaderValue* v) {
  // A number without a name gives null here, which the next line replaces by the default page's
  // name. If that is null too, the text becomes empty, since a null must not be assigned to it.
  const char* name = code_page_encoding_name(h.drawingCodePage());
  if (!name) name = code_page_encoding_name(kDefaultCodePage);
  v->text = name ? name : "";
}
// Reverses the getter: the name is turned into a number, and a result below 1 is refused before
// the header is touched, so the drawing keeps its code page when the name is not recognised.
Status set_code_page_name(HeaderVariables& h, const HeaderValue& v) {
  const int number = code_page_number_from_name(v.text.c_str());
  if (number < 1) return StatusInvalidInput;
  return h.setDrawingCodePage(static_cast<int16_t>(number));
}

// Evaluated on the row's own name while the table is built, since the list hands the code page
// over as an ordinary 16-bit row. The spelling must stay equal to the name in the variable list:
// after a renaming there the row would still compile, but would go out as a number under 70.
constexpr bool is_code_page_row(const char* name) { return std::string_view(name) == "drawingCodePage"; }

}  // namespace

// The same spelling as in the test above; the two have to change together.
const char* const kCodePageVariable = "drawingCodePage";
// Every row from the first dimension variable on: the current dimension settings, which the
// dimension-style records also carry.
const char* const kFlatOutputCutOffVariable = "dimensionFlag1";

// Group codes by kind: 16-bit values 70, colours 62, bytes 80 (written as 70), reals 40,
// points 10 and 30, texts 1, dates 250, handles 5, references 340.
#define TR_IX_ROW(n, code, kind) {#n, code, kind, get_##n, set_##n},
// Four columns change together for the code page: code 3 for 70, text for integer, and the named
// getter and setter for the generated ones. They must agree, because the kind tells which field of
// HeaderValue holds the value: a text kind with the integer getter would leave the text unset. The
// generated pair for that row exists but is not put in the table.
#define TR_IX_R_I16(n, N, d, c, fl, chk, mode)                                                   \
  {#n, static_cast<int16_t>(is_code_page_row(#n) ? 3 : 70),                                     \
   static_cast<uint8_t>(is_code_page_row(#n) ? kHeaderText : kHeaderInt16),                     \
   is_code_page_row(#n) ? get_code_page_name : get_##n, is_code_page_row(#n) ? set_code_page_name : set_##n},
// Flags share the 16-bit kind because their getter also leaves the value in integer.
#define TR_IX_R_FLAG(n, N, d, c, fl, mode) TR_IX_ROW(n, 70, kHeaderInt16)
#define TR_IX_R_BYTE(n, N, d, c, fl, mode) TR_IX_ROW(n, 80, kHeaderByte)
#define TR_IX_R_REAL(n, N, d, c, fl, chk, mode) TR_IX_ROW(n, 40, kHeaderReal)
#define TR_IX_R_P3(n, N, d, c, fl, undo) TR_IX_ROW(n, 30, kHeaderPoint3)
// Vectors take the point's code and kind, as their accessors use the same three coordinates.
#define TR_IX_R_V3(n, N, d, c, fl, undo) TR_IX_ROW(n, 30, kHeaderPoint3)
#define TR_IX_R_P2(n, N, d, c, fl, undo) TR_IX_ROW(n, 10, kHeaderPoint2)
#define TR_IX_R_TEXT(n, N, d, c, fl, size, max) TR_IX_ROW(n, 1, kHeaderText)
#define TR_IX_R_DT(n, N, d, c, fl, word) TR_IX_ROW(n, 250, kHeaderDate)
#define TR_IX_R_COL(n, N, d, c, fl, chk, mode) TR_IX_ROW(n, 62, kHeaderInt16)
#define TR_IX_R_HANDLE(n, N, d, c, fl) TR_IX_ROW(n, 5, kHeaderHandle)
#define TR_IX_R_RID(n, N, d, c, fl, kind, undo) TR_IX_ROW(n, 340, kHeaderReference)
// Both sorts of reference look alike in the table; what sets them apart in the variable list is
// dropped here.
#define TR_IX_R_OID(n, N, d, c, fl) TR_IX_ROW(n, 340, kHeaderReference)

// Rows stand in the order of the variable list, and kFlatOutputCutOffVariable relies on it: a
// dimension variable listed before dimensionFlag1, or another variable listed after it, would fall
// on the wrong side of that cut. Each row macro ends with its own comma, so the expansion needs no
// separators.
const HeaderVariableDescriptor g_header_variable_descriptors[] = {
    TR_HEADER_VARIABLES(TR_IX_R_I16, TR_IX_R_FLAG, TR_IX_R_BYTE, TR_IX_R_REAL, TR_IX_R_P3, TR_IX_R_V3, TR_IX_R_P2,
                        TR_IX_R_TEXT, TR_IX_R_DT, TR_IX_R_COL, TR_IX_R_HANDLE, TR_IX_R_RID, TR_IX_R_OID, TR_HEADER_SKIP)};
const int g_header_variable_descriptor_count =
    static_cast<int>(sizeof g_header_variable_descriptors / sizeof g_header_variable_descriptors[0]);

// Matches the whole name with its case, and the first match wins. The pointer leads into the
// constant table, so it stays valid and must not be freed; a null or unknown name gives null.
const HeaderVariableDescriptor* find_header_variable(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < g_header_variable_descriptor_count; ++i)
    if (std::strcmp(g_header_variable_descriptors[i].name, name) == 0) return &g_header_variable_descriptors[i];
  return nullptr;
}

// The kind is stored beside its name and not implied by the row's index, so a new row needs both.
const InterchangeTableEntry g_interchange_tables[] = {
    {kTableKindViewportConfig, "VIEWPORT_CONFIGS"}, {kTableKindLinetype, "LINETYPES"},
    {kTableKindLayer, "LAYERS"},                    {kTableKindTextStyle, "TEXT_STYLES"},
    {kTableKindView, "VIEWS"},                      {kTableKindCoordinateSystem, "COORDINATE_SYSTEMS"},
    {kTableKindAppName, "APP_NAMES"},               {kTableKindDimensionStyle, "DIMENSION_STYLES"},
    {kTableKindBlock, "BLOCKS"},
};
// Taken from the array's size, so it follows when a row is added or removed.
const int g_interchange_table_count = static_cast<int>(sizeof g_interchange_tables / sizeof g_interchange_tables[0]);

// Passes on the lookup's null: type 1 gives LINE, while type 5, which has no row, gives null and
// has to be handled by the caller.
const char* interchange_entity_type_name(int core_type) {
  const EntityTypeDescriptor* type = entity_type_descriptor(core_type);
  return type ? type->name : nullptr;
}

const char* const kIxEntityMarker = "DrawingEntity";

namespace {

// A lambda without captures converts to a plain function pointer, so a constant table can hold it,
// and it finds the member in whatever record it is given. The member's type is lost in the void
// pointer: the compiler cannot notice a kind that does not fit the member, so each row must be
// checked by hand.
#define TR_SLOT(member) [](EntityRecord& r) -> void* { return &r.member; }
#define TR_FIELD(code, kind, omission, has_default, member) {code, kind, omission, has_default, TR_SLOT(member), nullptr}
// Adds a second function that returns another member of the same record as a double pointer.
// Unlike the main slot its type is kept, so a partner that is not a double does not compile. The
// omission rule and the default flag are fixed for such rows.
#define TR_PARTNER(code, kind, member, partner)                                                  \
  {code, kind, kOmitAtDefault, 1, TR_SLOT(member), [](EntityRecord& r) -> double* { return &r.partner; }}

// A flag combined with the code in one number, as in 50 | kNoList. Code that compares or writes
// such a code has to take the flag out first, and the flag must not share a bit with the codes.
constexpr uint16_t kNoList = kEntityFieldNotInEntityList;

// Throughout these tables kOmitNever goes with a default flag of 0 and every other omission rule
// with 1; keep the pair in step when adding a row. Within one table a code stands only once, so it
// identifies the field.
const EntityFieldDescriptor kLineFields[] = {
    TR_FIELD(10, kEntityFieldPoint3, kOmitNever, 0, point1),
    TR_FIELD(11, kEntityFieldPoint3, kOmitNever, 0, point2),
    TR_FIELD(210, kEntityFieldExtrusion, kOmitAtDefault, 1, extrusion),
};
// The angle is flagged kNoList and stands after the extrusion, unlike the angles of the other
// types, which come before it.
const EntityFieldDescriptor kPointFields[] = {
    TR_FIELD(10, kEntityFieldPoint3, kOmitNever, 0, point1),
    TR_FIELD(210, kEntityFieldExtrusion, kOmitAtDefault, 1, extrusion),
    TR_FIELD(50 | kNoList, kEntityFieldAngle, kOmitAtDefault, 1, point_angle),
};
const EntityFieldDescriptor kCircleFields[] = {
    TR_FIELD(10, kEntityFieldPoint2, kOmitNever, 0, centre),
    TR_FIELD(40, kEntityFieldReal, kOmitNever, 0, radius),
    TR_FIELD(210, kEntityFieldExtrusion, kOmitAtDefault, 1, extrusion),
};
// Begins with the circle's two rows. Its angles are never omitted, so an arc starting at 0 still
// has its 50, whereas a text rotation at its default is left out. Both codes lie in the range 50
// to 59 that the group reader turns into radians: a 90 in the file arrives as about 1.5708.
const EntityFieldDescriptor kArcFields[] = {
    TR_FIELD(10, kEntityFieldPoint2, kOmitNever, 0, centre),
    TR_FIELD(40, kEntityFieldReal, kOmitNever, 0, radius),
    TR_FIELD(50, kEntityFieldAngle, kOmitNever, 0, start_angle),
    TR_FIELD(51, kEntityFieldAngle, kOmitNever, 0, end_angle),
    TR_FIELD(210, kEntityFieldExtrusion, kOmitAtDefault, 1, extrusion),
};
// A shape borrows the text members of the record for its position, height, rotation, width and
// slant, so a change to what those members hold touches shapes as well as texts.
const EntityFieldDescriptor kShapeFields[] = {
    TR_FIELD(10, kEntityFieldPoint2, kOmitNever, 0, text_point),
    TR_FIELD(40, kEntityFieldReal, kOmitNever, 0, text_height),
    TR_FIELD(70, kEntityFieldInt16, kOmitNever, 0, shape_number),  // written as 2 with the shape's name
    TR_FIELD(71, kEntityFieldInt16, kOmitAlways, 1, shape_style),  // carried by the name
    TR_FIELD(50, kEntityFieldAngle, kOmitAtDefault, 1, text_rotation),
    TR_FIELD(41, kEntityFieldScale, kOmitAtDefault, 1, width_factor),
    TR_FIELD(51, kEntityFieldAngle2, kOmitAtDefault, 1, oblique_angle),
    TR_FIELD(210, kEntityFieldExtrusion, kOmitAtDefault, 1, extrusion),
};
// Texts, attribute definitions and attributes share their text fields.
#define TR_TEXT_HEAD                                                                             \
  TR_FIELD(10, kEntityFieldPoint2, kOmitNever, 0, text_point), TR_FIELD(40, kEntityFieldReal, kOmitNever, 0, text_height), \
      TR_FIELD(1, kEntityFieldText, kOmitNever, 0, text)
// The vertical justification's code is a parameter because 73 is free in a text but taken by the
// field length in attributes and their definitions, which pass 74. The align point is the only row
// here whose omission is not kOmitAtDefault.
#define TR_TEXT_TAIL(vertical_code)                                                              \
  TR_FIELD(50, kEntityFieldAngle, kOmitAtDefault, 1, text_rotation), TR_FIELD(41, kEntityFieldScale, kOmitAtDefault, 1, width_factor), \
      TR_FIELD(51, kEntityFieldAngle2, kOmitAtDefault, 1, oblique_angle),                                \
      TR_FIELD(64, kEntityFieldInt16, kOmitAtDefault, 1, text_style),                                    \
      TR_FIELD(71, kEntityFieldFlags, kOmitAtDefault, 1, text_generation),                               \
      TR_FIELD(72, kEntityFieldFlags, kOmitAtDefault, 1, horizontal_justification),                      \
      TR_FIELD(11, kEntityFieldPoint2, kOmitDefaultJustification, 1, align_point),                       \
      TR_FIELD(210, kEntityFieldExtrusion, kOmitAtDefault, 1, extrusion),                                \
      TR_FIELD(vertical_code, kEntityFieldFlags, kOmitAtDefault, 1, vertical_justification)
const EntityFieldDescriptor kTextFields[] = {TR_TEXT_HEAD, TR_TEXT_TAIL(73)};
const EntityFieldDescriptor kAttributeDefinitionFields[] = {
    TR_TEXT_HEAD,
    TR_FIELD(3, kEntityFieldText, kOmitNever, 0, prompt),
    TR_FIELD(2, kEntityFieldText, kOmitNever, 0, tag),
    TR_FIELD(70, kEntityFieldFlags, kOmitNever, 0, attribute_flags),
    TR_FIELD(73 | kNoList, kEntityFieldIndex, kOmitAtDefault, 1, field_length),
    TR_TEXT_TAIL(74),
};
// The definition's fields without the prompt; the rest must stay the same in both tables.
const EntityFieldDescriptor kAttributeFields[] = {
    TR_TEXT_HEAD,
    TR_FIELD(2, kEntityFieldText, kOmitNever, 0, tag),
    TR_FIELD(70, kEntityFieldFlags, kOmitNever, 0, attribute_flags),
    TR_FIELD(73 | kNoList, kEntityFieldIndex, kOmitAtDefault, 1, field_length),
    TR_TEXT_TAIL(74),
};
// Codes 10 to 13 go to point1 to point4 in order. The flags are combined into each code, so a
// caller without any passes 0.
#define TR_CORNERS(kind, flags)                                                                  \
  TR_FIELD(10 | flags, kind, kOmitNever, 0, point1), TR_FIELD(11 | flags, kind, kOmitNever, 0, point2), \
      TR_FIELD(12 | flags, kind, kOmitNever, 0, point3), TR_FIELD(13 | flags, kind, kOmitNever, 0, point4)
const EntityFieldDescriptor kFilledQuadFields[] = {
    TR_CORNERS(kEntityFieldPoint2, 0),
    TR_FIELD(210, kEntityFieldExtrusion, kOmitAtDefault, 1, extrusion),
};
// Unlike the filled quad, a face takes its corners as three-dimensional points and has no
// extrusion row. It keeps its edge flags in fit_type, a member the polyline table uses under 75
// with another kind, so its meaning depends on the entity type.
const EntityFieldDescriptor kFaceFields[] = {
    TR_CORNERS(kEntityFieldPoint3, kEntityFieldKeepsZ),
    TR_FIELD(70, kEntityFieldFlags, kOmitAtDefault, 1, fit_type),  // the invisible edges
};
// The indices run against the codes: 2 is block_names[1] and 3 is block_names[0]. Only the second
// may be left out, and it carries the kNoList flag.
const EntityFieldDescriptor kBlockBeginFields[] = {
    TR_FIELD(2, kEntityFieldText, kOmitNever, 0, block_names[1]),
    TR_FIELD(10, kEntityFieldPoint2, kOmitNever, 0, base_point),
    TR_FIELD(3 | kNoList, kEntityFieldText, kOmitAtDefault, 1, block_names[0]),
};
// The factors under 42 and 43 both have scale[0], the member of code 41, as their partner, so a
// change to how that one is stored affects all three rows.
const EntityFieldDescriptor kBlockReferenceFields[] = {
    TR_FIELD(65, kEntityFieldInt16, kOmitNever, 0, block_index),  // written as 2 with the block's name
    TR_FIELD(10, kEntityFieldPoint2, kOmitNever, 0, point1),
    TR_FIELD(41, kEntityFieldFactor, kOmitAtDefault, 1, scale[0]),
    TR_PARTNER(42, kEntityFieldPartner, scale[1], scale[0]),
    TR_PARTNER(43, kEntityFieldPartner2, scale[2], scale[0]),
    TR_FIELD(50, kEntityFieldAngle, kOmitAtDefault, 1, rotation),
    TR_FIELD(70, kEntityFieldIndex, kOmitAtDefault, 1, column_count),
    TR_FIELD(71, kEntityFieldIndex, kOmitAtDefault, 1, row_count),
    TR_FIELD(44, kEntityFieldReal2, kOmitAtDefault, 1, column_spacing),
    TR_FIELD(45, kEntityFieldReal2, kOmitAtDefault, 1, row_spacing),
    TR_FIELD(210, kEntityFieldExtrusion, kOmitAtDefault, 1, extrusion),
};
// Every row may be omitted at its default, so a polyline with nothing but defaults has no field of
// its own to write.
const EntityFieldDescriptor kPolylineFields[] = {
    TR_FIELD(70, kEntityFieldFlags, kOmitAtDefault, 1, polyline_flags),
    TR_FIELD(40, kEntityFieldReal, kOmitAtDefault, 1, start_width),
    TR_FIELD(41, kEntityFieldReal, kOmitAtDefault, 1, end_width),
    TR_FIELD(71, kEntityFieldIndex, kOmitAtDefault, 1, mesh_counts[0]),
    TR_FIELD(72, kEntityFieldIndex, kOmitAtDefault, 1, mesh_counts[1]),
    TR_FIELD(73, kEntityFieldIndex, kOmitAtDefault, 1, mesh_densities[0]),
    TR_FIELD(74, kEntityFieldIndex, kOmitAtDefault, 1, mesh_densities[1]),
    TR_FIELD(75, kEntityFieldIndex, kOmitAtDefault, 1, fit_type),
    TR_FIELD(210, kEntityFieldExtrusion, kOmitAtDefault, 1, extrusion),
};
// The position is in point2 and not in point1 as for a point entity. Codes 71 to 74 fill
// face_vertices in order, the index being the code less 71: 73 goes to face_vertices[2].
const EntityFieldDescriptor kVertexFields[] = {
    TR_FIELD(10, kEntityFieldPoint3, kOmitNever, 0, point2),
    TR_FIELD(40, kEntityFieldReal, kOmitAtDefault, 1, vertex_start_width),
    TR_FIELD(41, kEntityFieldReal, kOmitAtDefault, 1, vertex_end_width),
    TR_FIELD(42, kEntityFieldReal, kOmitAtDefault, 1, bulge),
    TR_FIELD(70, kEntityFieldFlags, kOmitAtDefault, 1, vertex_flags),
    TR_FIELD(50, kEntityFieldAngle, kOmitAtDefault, 1, tangent_direction),
    TR_FIELD(71, kEntityFieldIndex, kOmitAtDefault, 1, face_vertices[0]),
    TR_FIELD(72, kEntityFieldIndex, kOmitAtDefault, 1, face_vertices[1]),
    TR_FIELD(73, kEntityFieldIndex, kOmitAtDefault, 1, face_vertices[2]),
    TR_FIELD(74, kEntityFieldIndex, kOmitAtDefault, 1, face_vertices[3]),
};
// Codes 13 to 15 go to def_points at the code less 12, so 14 is def_points[2], but def_points[0]
// is under 10. Several rows have omission rules named for kinds of dimension and not
// kOmitAtDefault, so whether they are written is not a matter of their own value alone.
const EntityFieldDescriptor kDimensionFields[] = {
    TR_FIELD(65, kEntityFieldInt16, kOmitNever, 0, block_index),  // written as 2 with the block's name
    TR_FIELD(10, kEntityFieldPoint3, kOmitNever, 0, def_points[0]),
    TR_FIELD(11, kEntityFieldPoint2, kOmitNever, 0, annotation_point1),
    TR_FIELD(12, kEntityFieldPoint2, kOmitAtDefault, 1, point1),
    TR_FIELD(70, kEntityFieldFlags, kOmitNever, 0, dimension_type),
    TR_FIELD(1, kEntityFieldText, kOmitAtDefault, 1, annotation_text),
    TR_FIELD(13, kEntityFieldPoint3, kOmitRadialDimension, 1, def_points[1]),
    TR_FIELD(14, kEntityFieldPoint3, kOmitRadialDimension, 1, def_points[2]),
    TR_FIELD(15, kEntityFieldPoint3, kOmitLinearDimension, 1, def_points[3]),
    TR_FIELD(16, kEntityFieldPoint2, kOmitUnlessAngular, 1, annotation_point2),
    TR_FIELD(40, kEntityFieldReal, kOmitUnlessRadialLength, 1, annotation_length),
    TR_FIELD(50, kEntityFieldAngle, kOmitUnlessRotatedLinear, 1, annotation_angle),
    TR_FIELD(53, kEntityFieldAngle3, kOmitAtDefault, 1, annotation_value2),
    TR_FIELD(210, kEntityFieldExtrusion, kOmitAtDefault, 1, extrusion),
    TR_FIELD(63, kEntityFieldMinusOne, kOmitNever, 0, dim_style),  // written as 3 with the style's name
};
// Codes 40 and 41 are held in column_spacing and row_spacing, members that a block reference uses
// under 44 and 45. Nothing here may be omitted.
const EntityFieldDescriptor kViewportFields[] = {
    TR_FIELD(10, kEntityFieldPoint3, kOmitNever, 0, centre),
    TR_FIELD(40, kEntityFieldReal, kOmitNever, 0, column_spacing),
    TR_FIELD(41, kEntityFieldReal, kOmitNever, 0, row_spacing),
    TR_FIELD(69, kEntityFieldIndex, kOmitNever, 0, viewport_id),
};

// The count comes from sizeof, so the argument must be the array itself; a pointer would compile
// and give a wrong count.
#define TR_TYPE(type, name, marker, fields) {type, name, marker, fields, static_cast<int>(sizeof fields / sizeof fields[0])}
// For a type without fields: the count of 0 keeps a loop over the fields from touching the null
// pointer.
#define TR_EMPTY_TYPE(type, name, marker) {type, name, marker, nullptr, 0}

// The type numbers have gaps (no 5, 6, 10, 18 or 21), so a row's index is not its type and the
// lookups compare. Types 9 and 11 share their marker and fields and differ only in name: the
// marker alone does not tell the type, while the name does.
const EntityTypeDescriptor kEntityTypes[] = {
    TR_TYPE(1, "LINE", "LineSegment", kLineFields),
    TR_TYPE(2, "POINT", "Point", kPointFields),
    TR_TYPE(3, "CIRCLE", "Circle", kCircleFields),
    TR_TYPE(4, "SHAPE", "Shape", kShapeFields),
    TR_TYPE(7, "TEXT", "Text", kTextFields),
    TR_TYPE(8, "ARC", "Arc", kArcFields),
    TR_TYPE(9, "FILLED_QUAD", "FilledQuad", kFilledQuadFields),
    TR_TYPE(11, "FILLED_QUAD_VARIANT", "FilledQuad", kFilledQuadFields),
    TR_TYPE(12, "BLOCK_BEGIN", "BlockBegin", kBlockBeginFields),
    TR_EMPTY_TYPE(13, "BLOCK_END", "BlockEnd"),
    TR_TYPE(14, "BLOCK_REFERENCE", "BlockReference", kBlockReferenceFields),
    TR_TYPE(15, "ATTRIBUTE_DEFINITION", "AttributeDefinition", kAttributeDefinitionFields),
    TR_TYPE(16, "ATTRIBUTE", "Attribute", kAttributeFields),
    TR_EMPTY_TYPE(17, "SEQUENCE_END", "SequenceEnd"),
    TR_TYPE(19, "POLYLINE", "Polyline", kPolylineFields),
    TR_TYPE(20, "POLYLINE_VERTEX", "PolylineVertex", kVertexFields),
    TR_TYPE(22, "FACE_3D", "Face3D", kFaceFields),
    TR_TYPE(23, "DIMENSION", "Dimension", kDimensionFields),
    TR_TYPE(24, "VIEWPORT", "Viewport", kViewportFields),
};

#undef TR_TYPE
#undef TR_EMPTY_TYPE
#undef TR_CORNERS
#undef TR_TEXT_HEAD
#undef TR_TEXT_TAIL
#undef TR_PARTNER
#undef TR_FIELD
#undef TR_SLOT

}  // namespace

// The table is private to this unit, so other code reaches a row through this lookup or the one by
// name. The row returned is constant and lives as long as the program.
const EntityTypeDescriptor* entity_type_descriptor(int core_type) {
  for (const EntityTypeDescriptor& type : kEntityTypes)
    if (type.core_type == core_type) return &type;
  // A number without a row is an expected answer, so callers test for null before using the
  // fields.
  return nullptr;
}

// Undoes the lookup by type, as no two rows share a name: FILLED_QUAD_VARIANT gives type 11 and
// FILLED_QUAD type 9. Case counts, so "Line" finds nothing.
const EntityTypeDescriptor* entity_type_by_name(const char* name) {
  if (!name) return nullptr;
  for (const EntityTypeDescriptor& type : kEntityTypes)
    if (std::strcmp(type.name, name) == 0) return &type;
  return nullptr;
}

}  // namespace tracery
