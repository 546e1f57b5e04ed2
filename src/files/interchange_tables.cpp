#include "files/interchange_tables.h"

#include <cstring>

#include "api/interface_strings.h"
#include "foundation/table_kinds.h"
#include "objectdb/header_variables.h"
#include "platform/geometry_values.h"

namespace tracery {

namespace {

// Accessors generated from the header variable list: one getter and one setter per row.
#define TR_IX_I16(n, N, d, c, fl, chk, mode)                                                      \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { v->integer = h.n(); }                 \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(static_cast<int16_t>(v.integer)); }
#define TR_IX_FLAG(n, N, d, c, fl, mode)                                                          \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { v->integer = h.n(); }                 \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(v.integer); }
#define TR_IX_BYTE(n, N, d, c, fl, mode)                                                          \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { v->integer = h.n(); }                 \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(static_cast<uint8_t>(v.integer)); }
#define TR_IX_REAL(n, N, d, c, fl, chk, mode)                                                     \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { v->point[0] = h.n(); }                \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(v.point[0]); }
#define TR_IX_P3(n, N, d, c, fl, undo)                                                            \
  void get_##n(const HeaderVariables& h, HeaderValue* v) {                                       \
    Point3d p;                                                                                   \
    h.n(&p);                                                                                     \
    v->point[0] = p.x, v->point[1] = p.y, v->point[2] = p.z;                                     \
  }                                                                                              \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) {                                     \
    return h.set##N(Point3d(v.point[0], v.point[1], v.point[2]));                                \
  }
#define TR_IX_V3(n, N, d, c, fl, undo)                                                            \
  void get_##n(const HeaderVariables& h, HeaderValue* v) {                                       \
    Vector3d p;                                                                                  \
    h.n(&p);                                                                                     \
    v->point[0] = p.x, v->point[1] = p.y, v->point[2] = p.z;                                     \
  }                                                                                              \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) {                                     \
    return h.set##N(Vector3d(v.point[0], v.point[1], v.point[2]));                               \
  }
#define TR_IX_P2(n, N, d, c, fl, undo)                                                            \
  void get_##n(const HeaderVariables& h, HeaderValue* v) {                                       \
    Point2d p;                                                                                   \
    h.n(&p);                                                                                     \
    v->point[0] = p.x, v->point[1] = p.y;                                                        \
  }                                                                                              \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(Point2d(v.point[0], v.point[1])); }
#define TR_IX_TEXT(n, N, d, c, fl, size, max)                                                     \
  void get_##n(const HeaderVariables& h, HeaderValue* v) {                                       \
    char* text = nullptr;                                                                        \
    v->text.clear();                                                                             \
    if (h.n(&text) == StatusOk && text) v->text = text;                                          \
    free_interface_string(&text);                                                                \
  }                                                                                              \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(v.text.c_str()); }
#define TR_IX_DT(n, N, d, c, fl, word)                                                            \
  void get_##n(const HeaderVariables& h, HeaderValue* v) {                                       \
    DateTimeImpl t;                                                                              \
    h.n(&t);                                                                                     \
    v->integer = t.day();                                                                        \
    v->milliseconds = t.milliseconds();                                                          \
  }                                                                                              \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(DateTimeImpl(v.integer, v.milliseconds)); }
#define TR_IX_COL(n, N, d, c, fl, chk, mode) TR_IX_I16(n, N, d, c, fl, chk, mode)
#define TR_IX_HANDLE(n, N, d, c, fl)                                                              \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { h.n(&v->handle); }                    \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(v.handle); }
#define TR_IX_RID(n, N, d, c, fl, kind, undo)                                                     \
  void get_##n(const HeaderVariables& h, HeaderValue* v) { h.n(&v->id); }                        \
  Status set_##n(HeaderVariables& h, const HeaderValue& v) { return h.set##N(v.id); }
#define TR_IX_OID(n, N, d, c, fl) TR_IX_RID(n, N, d, c, fl, 0, 0)

TR_HEADER_VARIABLES(TR_IX_I16, TR_IX_FLAG, TR_IX_BYTE, TR_IX_REAL, TR_IX_P3, TR_IX_V3, TR_IX_P2, TR_IX_TEXT, TR_IX_DT,
                    TR_IX_COL, TR_IX_HANDLE, TR_IX_RID, TR_IX_OID)

}  // namespace

// Group codes by kind: 16-bit values 70, colours 62, bytes 80 (written as 70), reals 40,
// points 10 and 30, texts 1, dates 250, handles 5, references 340.
#define TR_IX_ROW(n, code, kind) {#n, code, kind, get_##n, set_##n},
#define TR_IX_R_I16(n, N, d, c, fl, chk, mode) TR_IX_ROW(n, 70, kHeaderInt16)
#define TR_IX_R_FLAG(n, N, d, c, fl, mode) TR_IX_ROW(n, 70, kHeaderInt16)
#define TR_IX_R_BYTE(n, N, d, c, fl, mode) TR_IX_ROW(n, 80, kHeaderByte)
#define TR_IX_R_REAL(n, N, d, c, fl, chk, mode) TR_IX_ROW(n, 40, kHeaderReal)
#define TR_IX_R_P3(n, N, d, c, fl, undo) TR_IX_ROW(n, 30, kHeaderPoint3)
#define TR_IX_R_V3(n, N, d, c, fl, undo) TR_IX_ROW(n, 30, kHeaderPoint3)
#define TR_IX_R_P2(n, N, d, c, fl, undo) TR_IX_ROW(n, 10, kHeaderPoint2)
#define TR_IX_R_TEXT(n, N, d, c, fl, size, max) TR_IX_ROW(n, 1, kHeaderText)
#define TR_IX_R_DT(n, N, d, c, fl, word) TR_IX_ROW(n, 250, kHeaderDate)
#define TR_IX_R_COL(n, N, d, c, fl, chk, mode) TR_IX_ROW(n, 62, kHeaderInt16)
#define TR_IX_R_HANDLE(n, N, d, c, fl) TR_IX_ROW(n, 5, kHeaderHandle)
#define TR_IX_R_RID(n, N, d, c, fl, kind, undo) TR_IX_ROW(n, 340, kHeaderReference)
#define TR_IX_R_OID(n, N, d, c, fl) TR_IX_ROW(n, 340, kHeaderReference)

const HeaderVariableDescriptor g_header_variable_descriptors[] = {
    TR_HEADER_VARIABLES(TR_IX_R_I16, TR_IX_R_FLAG, TR_IX_R_BYTE, TR_IX_R_REAL, TR_IX_R_P3, TR_IX_R_V3, TR_IX_R_P2,
                        TR_IX_R_TEXT, TR_IX_R_DT, TR_IX_R_COL, TR_IX_R_HANDLE, TR_IX_R_RID, TR_IX_R_OID)};
const int g_header_variable_descriptor_count =
    static_cast<int>(sizeof g_header_variable_descriptors / sizeof g_header_variable_descriptors[0]);

const HeaderVariableDescriptor* find_header_variable(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < g_header_variable_descriptor_count; ++i)
    if (std::strcmp(g_header_variable_descriptors[i].name, name) == 0) return &g_header_variable_descriptors[i];
  return nullptr;
}

const InterchangeTableEntry g_interchange_tables[] = {
    {kTableKindViewportConfig, "VIEWPORT_CONFIGS"}, {kTableKindLinetype, "LINETYPES"},
    {kTableKindLayer, "LAYERS"},                    {kTableKindTextStyle, "TEXT_STYLES"},
    {kTableKindView, "VIEWS"},                      {kTableKindCoordinateSystem, "COORDINATE_SYSTEMS"},
    {kTableKindAppName, "APP_NAMES"},               {kTableKindDimensionStyle, "DIMENSION_STYLES"},
    {kTableKindBlock, "BLOCKS"},
};
const int g_interchange_table_count = static_cast<int>(sizeof g_interchange_tables / sizeof g_interchange_tables[0]);

const char* interchange_entity_type_name(int core_type) {
  // The record names of the entity classes, by core entity type.
  switch (core_type) {
    case 1: return "LINE";
    case 2: return "POINT";
    case 3: return "CIRCLE";
    case 4: return "SHAPE";
    case 7: return "TEXT";
    case 8: return "ARC";
    case 9: return "FILLED_QUAD";
    case 11: return "FILLED_QUAD_VARIANT";
    case 12: return "BLOCK_BEGIN";
    case 13: return "BLOCK_END";
    case 14: return "BLOCK_REFERENCE";
    case 15: return "ATTRIBUTE_DEFINITION";
    case 16: return "ATTRIBUTE";
    case 17: return "SEQUENCE_END";
    case 19: return "POLYLINE";
    case 20: return "POLYLINE_VERTEX";
    case 24: return "VIEWPORT";
    default: return nullptr;
  }
}

}  // namespace tracery
