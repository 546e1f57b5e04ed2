/*
 * Holds the header variables of one drawing: each has a field, and most kinds also have a live
 * copy in the core's globals, which counts while the database is current. The list
 * TR_HEADER_VARIABLES is expanded again and again with different macros, making accessors, text
 * set-up and release, and both filings, so its order is also the order of the binary block.
 * Getters with a core copy read it while isCurrent(); setters write core and field. Filing moves
 * the fields alone, and reading passes by the setters' checks and the core. Table ids, database
 * words and database ids follow the list by hand.
 */
#include "model/objects/header_variables.h"

#include <cmath>
#include <cstring>

#include "api/facade.h"
#include "store/interface_strings.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "model/objects/current_database.h"
#include "drawing/header_globals.h"
#include "model/undo/undo_journal.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/unit_conversion.h"
#include "foundation/units.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "foundation/coordinate_system.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"
#include "platform/state_reset.h"

namespace tracery {

// Null means that no hook is installed. setBlockNameVariable asks the hook only while the database
// is current, takes a nonzero answer as acceptance, and falls back on check_name_characters
// otherwise.
ArrowBlockNameCheck g_arrow_block_name_check = nullptr;
// Clears the hook, so after a reset block names are judged by check_name_characters until a hook
// is set again.
void reset_header_variables_hooks_state() { g_arrow_block_name_check = nullptr; }
TR_REGISTER_STATE_RESET(reset_header_variables_hooks_state, kResetRankDataModel)

const char* const kDefaultUnitsExpression = "inch";
const char* const kDefaultDrawingText = "";
// Compared with the whole text in setBlockNameVariable, so a name that merely begins with this
// character is still treated as a name.
const char* const kNoBlockNameText = ".";
const char* const kEmptyBlockNameText = "";
// writeBinary and readBinary hand the same 16 bytes to the block serializer, so both must keep
// using this one array.
const uint8_t kHeaderBlockSentinel[16] = {0x5A, 0x3C, 0x96, 0xE1, 0x27, 0xB4, 0x0D, 0x78,
                                          0xC3, 0x69, 0x1E, 0xA5, 0x4B, 0xF0, 0x82, 0x3D};

namespace {

// Message of the unit expression that a switch to an architectural or engineering mode takes,
// and the prefix of the label it makes.
constexpr int kUnitsMessageGroup = 666;
constexpr int kUnitsSwitchExpression = 2;
constexpr int kUnitsSwitchLabel = 3;
// A bit mask for g_unit_flags, not a count: flags of 3 have it set, flags of 1 do not.
constexpr int16_t kUnitsFlagNamedUnits = 2;

// ---- Checks of the setters ------------------------------------------------------------

Status check_none(double) { return StatusOk; }
// Both ends are allowed. The comparison is written so that a NaN fails it and is refused too.
Status check_0_to_2(double v) { return v >= 0 && v <= 2 ? StatusOk : StatusOutOfRange151; }
Status check_1_to_5(double v) { return v >= 1 && v <= 5 ? StatusOk : StatusOutOfRange151; }
// The mode is a shape from 0 to 4 in the low three bits, plus the optional bits 32 and 64. So 35
// (32 + 3) and 100 (64 + 32 + 4) pass, 37 fails because its shape is 5, and 8 fails because it
// sets a bit outside the mask. A fraction is cut off before the test.
Status check_point_display_mode(double v) {
  const int mode = static_cast<int>(v);
  if ((mode & ~(0x07 | 0x20 | 0x40)) != 0) return StatusInvalidInput;
  const int shape = mode & 0x07;
  return shape >= 5 ? StatusInvalidInput : StatusOk;
}
// A bad value here gives StatusInvalidInput, not the out-of-range status of the two range checks
// above, so callers can tell the two apart.
Status check_selection_style(double v) { return v >= 0 && v <= 3 ? StatusOk : StatusInvalidInput; }
// The accepted values have a gap: 7 is refused although 6 and 8 pass.
Status check_surface_fit_type(double v) { return v == 5 || v == 6 || v == 8 ? StatusOk : StatusInvalidInput; }
Status check_curve_fit_type(double v) { return v == 5 || v == 6 ? StatusOk : StatusInvalidInput; }
// The display's own limit is not known yet; the fixed cap holds in any case.
Status check_max_active_viewports(double v) {
  // Two is the least allowed, and the limit itself is still accepted.
  return v >= 2 && v <= kMaxActiveViewportsLimit ? StatusOk : StatusOutOfRange151;
}
// Only zero is refused. A negative value passes, and the setter's mode decides whether its sign is
// kept.
Status check_nonzero(double v) { return v == 0.0 ? StatusInvalidInput : StatusOk; }
// Tests the upper end only: kLargestColourNumber itself passes and one more is refused.
Status check_colour(double v) { return v > kLargestColourNumber ? StatusOutOfRange151 : StatusOk; }

// ---- Core copies ----------------------------------------------------------------------

// A before-image of a core copy for the core's undo.
void save_core_image(const void* core, size_t size) {
  // This must run before the core is written, or the journal would hold the new value and undo
  // would change nothing. The bytes at the given address are what is recorded, so the size has to
  // be that of the core variable.
  if (core) record_undo(0, core, static_cast<uint32_t>(size), 0);
}

// Overloaded on the width of the core flag, so the accessor macros need not know whether a flag
// takes one byte or two.
int32_t read_core_flag(const int16_t* core) { return *core != 0; }
int32_t read_core_flag(const uint8_t* core) { return *core != 0; }
// Any nonzero value becomes 1 in the core. The setter keeps the field as given, so setting 2 reads
// back as 1 while current and as 2 from the field.
void write_core_flag(int16_t* core, int32_t value) { *core = value != 0; }
void write_core_flag(uint8_t* core, int32_t value) { *core = value != 0; }

// The core has one point type for points and directions alike; the object side keeps them apart,
// hence the two conversions.
Point3d point_of(const Point3& p) { return Point3d(p.x, p.y, p.z); }
Vector3d vector_of(const Point3& p) { return Vector3d(p.x, p.y, p.z); }
Point3 core_point(double x, double y, double z) { return Point3{x, y, z}; }

template <class Word>
void read_core_date(const Word* core, DateTimeImpl* out) {
  // Element 0 is the day and element 1 the milliseconds; write_core_date must keep the same
  // layout. The word type is a template parameter because it differs between core variables.
  out->setDay(core[0]);
  out->setMilliseconds(core[1]);
}
template <class Word>
void write_core_date(Word* core, const DateTimeImpl& value) {
  core[0] = static_cast<Word>(value.day());
  core[1] = static_cast<Word>(value.milliseconds());
}

// The class of the records of a table kind.
ClassDescriptor* record_class_of_kind(int kind) {
  // setRecordIdVariable asserts that this is not null, so a record-id variable of a further table
  // kind needs its own case here.
  switch (kind) {
    case kLayerTableKind: return g_layer_record_class_desc;
    case kTextStyleTableKind: return g_text_style_record_class_desc;
    case kLinetypeTableKind: return g_linetype_record_class_desc;
    case kCoordinateSystemTableKind: return g_coordinate_system_record_class_desc;
    case kDimensionStyleTableKind: return g_dimension_style_record_class_desc;
    case kViewportEntryTableKind: return g_viewport_entity_record_class_desc;
    default: return nullptr;
  }
}

// Marks an id entry (after forwarding) as modified.
void mark_entry_modified(ObjectId id) {
  // An id that resolves to no entry is passed over silently, so callers may hand in a table id
  // that has not been set.
  if (IdEntry* entry = final_id_entry(id.entry())) entry->flags |= kIdModified;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------

HeaderVariables::HeaderVariables(DatabaseImpl* database) : database_(database) {
  // Taken from the global at the moment of construction; a later change of the global does not
  // reach this object by itself.
  drawingCodePage_ = static_cast<int16_t>(g_drawing_code_page);
// In the list macros, n is the variable's name and with an underscore its field, N is the name as
// used after "set", d the default, c the address of the core copy, and f whether the variable is
// filed. Each default text is duplicated, so that the field owns memory which can later be
// released.
#define TR_HV_TEXT_DEFAULT(n, N, d, c, f, size, max) duplicate_interface_string(d, &n##_);
// Swallows the kinds that an expansion has nothing to do for.
#define TR_HV_NONE(...)
  // The kind is known by argument position alone: text is the eighth argument here and in every
  // other expansion. A macro in the wrong place would be applied to the variables of another kind.
  TR_HEADER_VARIABLES(TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE,
                      TR_HV_TEXT_DEFAULT, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HEADER_SKIP)
  handleSeed_.setFromHex(kInitialHandleSeedText);
}

HeaderVariables::~HeaderVariables() {
// Pairs with the duplication in the constructor and the setters: a text field must point at
// interface-string memory of its own, never at a literal or a core buffer.
#define TR_HV_TEXT_FREE(n, N, d, c, f, size, max) free_interface_string(&n##_);
  TR_HEADER_VARIABLES(TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE,
                      TR_HV_TEXT_FREE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HV_NONE, TR_HEADER_SKIP)
}

int HeaderVariables::isCurrent() const {
  // The current database is known by its facade, so it is turned into its implementation before
  // the comparison. An object without a database, or a moment without a current one, counts as not
  // current, and then the fields are the values.
  return database_ && g_current_database && database_impl_of(g_current_database) == database_;
}

// ---- Accessors made from the list -------------------------------------------------------
// The getter of every kind reads the core copy while current. Setter modes (see the list):
// GEN checks, writes the core copy while current and stores; GENU appends a before-image of
// the core copy first; RAW copies a flag to the core without making it 0 or 1; ABS stores the
// absolute value in both; ABSCORE gives the core the absolute value and keeps the field as
// given; OWN and OWN2 are written by hand below.

#define TR_HV_I16_SET_GEN(n, N, c, chk)           \
  Status HeaderVariables::set##N(int16_t value) { \
    if (Status s = chk(value)) return s;          \
    if (isCurrent()) *(c) = value;                \
    n##_ = value;                                 \
    return StatusOk;                              \
  }
// Expands to nothing, since the setter is written by hand; the getter still comes from the list.
#define TR_HV_I16_SET_OWN(n, N, c, chk)
// The mode word is pasted onto a macro name, so a mode with no matching macro stops the build
// instead of being ignored.
#define TR_HV_IMPL_I16(n, N, d, c, f, chk, mode)                              \
  int16_t HeaderVariables::n() const { return isCurrent() ? *(c) : n##_; } \
  TR_HV_I16_SET_##mode(n, N, c, chk)

// The undo and raw arguments are constants 0 or 1 that the mode macros pass in. The before-image
// comes ahead of the write to the core, and the field takes the value as given in all modes.
#define TR_HV_FLAG_SET_GEN(n, N, c, undo, raw)    \
  Status HeaderVariables::set##N(int32_t value) { \
    if (isCurrent()) {                            \
      if (undo) save_core_image(c, sizeof(*(c))); \
      if (raw) {                                  \
        *(c) = static_cast<int16_t>(value);       \
      } else {                                    \
        write_core_flag(c, value);                \
      }                                           \
    }                                             \
    n##_ = value;                                 \
    return StatusOk;                              \
  }
// One macro for each mode, fixing the pair of undo and raw: GEN is 0, 0, GENU is 1, 0 and RAW is
// 0, 1.
#define TR_HV_FLAG_SET_MODE_GEN(n, N, c) TR_HV_FLAG_SET_GEN(n, N, c, 0, 0)
#define TR_HV_FLAG_SET_MODE_GENU(n, N, c) TR_HV_FLAG_SET_GEN(n, N, c, 1, 0)
#define TR_HV_FLAG_SET_MODE_RAW(n, N, c) TR_HV_FLAG_SET_GEN(n, N, c, 0, 1)
#define TR_HV_FLAG_SET_MODE_OWN(n, N, c)
// A RAW flag is read back without being reduced to 0 or 1, to match how it was written: a core
// value of 3 is returned as 3.
#define TR_HV_FLAG_GET_RAW(n, c) \
  int32_t HeaderVariables::n() const { return isCurrent() ? *(c) : n##_; }
#define TR_HV_FLAG_GET_NORMAL(n, c) \
  int32_t HeaderVariables::n() const { return isCurrent() ? read_core_flag(c) : n##_; }
#define TR_HV_FLAG_GET_MODE_GEN(n, c) TR_HV_FLAG_GET_NORMAL(n, c)
#define TR_HV_FLAG_GET_MODE_GENU(n, c) TR_HV_FLAG_GET_NORMAL(n, c)
#define TR_HV_FLAG_GET_MODE_OWN(n, c) TR_HV_FLAG_GET_NORMAL(n, c)
#define TR_HV_FLAG_GET_MODE_RAW(n, c) TR_HV_FLAG_GET_RAW(n, c)
#define TR_HV_IMPL_FLAG(n, N, d, c, f, mode) \
  TR_HV_FLAG_GET_MODE_##mode(n, c) TR_HV_FLAG_SET_MODE_##mode(n, N, c)

// The mode argument is not used for bytes: there is one setter, with no check and no before-image.
#define TR_HV_IMPL_BYTE(n, N, d, c, f, mode)                                  \
  uint8_t HeaderVariables::n() const { return isCurrent() ? *(c) : n##_; } \
  Status HeaderVariables::set##N(uint8_t value) {                             \
    if (isCurrent()) *(c) = value;                                            \
    n##_ = value;                                                             \
    return StatusOk;                                                          \
  }

#define TR_HV_REAL_GET(n, c) \
  double HeaderVariables::n() const { return isCurrent() ? *(c) : n##_; }
// The last two arguments are expressions in value, so the modes can store different things in core
// and field. The check sees the value as the caller gave it, before any absolute value is taken.
#define TR_HV_REAL_SET(n, N, c, chk, core_value, field_value) \
  Status HeaderVariables::set##N(double value) {              \
    if (Status s = chk(value)) return s;                      \
    if (isCurrent()) *(c) = core_value;                       \
    n##_ = field_value;                                       \
    return StatusOk;                                          \
  }
#define TR_HV_REAL_MODE_GEN(n, N, c, chk) TR_HV_REAL_GET(n, c) TR_HV_REAL_SET(n, N, c, chk, value, value)
// With -3 both core and field become 3.
#define TR_HV_REAL_MODE_ABS(n, N, c, chk) \
  TR_HV_REAL_GET(n, c) TR_HV_REAL_SET(n, N, c, chk, std::fabs(value), std::fabs(value))
// With -3 the core gets 3 and the field keeps -3, so the getter's answer depends on whether the
// database is current.
#define TR_HV_REAL_MODE_ABSCORE(n, N, c, chk) \
  TR_HV_REAL_GET(n, c) TR_HV_REAL_SET(n, N, c, chk, std::fabs(value), value)
// Unlike OWN, this leaves out the getter as well, so both accessors must be written by hand, as
// textHeight and the two elevations are.
#define TR_HV_REAL_MODE_OWN2(n, N, c, chk)
#define TR_HV_IMPL_REAL(n, N, d, c, f, chk, mode) TR_HV_REAL_MODE_##mode(n, N, c, chk)

// A null out is allowed and ignored. The before-image covers the whole core point, so one undo
// record brings back all three coordinates.
#define TR_HV_IMPL_P3(n, N, d, c, f, undo)                      \
  void HeaderVariables::n(Point3d* out) const {                 \
    if (out) *out = isCurrent() ? point_of(*(c)) : n##_;        \
  }                                                             \
  Status HeaderVariables::set##N(const Point3d& value) {        \
    if (isCurrent()) {                                          \
      if (undo) save_core_image(c, sizeof(*(c)));               \
      *(c) = core_point(value.x, value.y, value.z);             \
    }                                                           \
    n##_ = value;                                               \
    return StatusOk;                                            \
  }
#define TR_HV_IMPL_V3(n, N, d, c, f, undo)                      \
  void HeaderVariables::n(Vector3d* out) const {                \
    if (out) *out = isCurrent() ? vector_of(*(c)) : n##_;       \
  }                                                             \
  Status HeaderVariables::set##N(const Vector3d& value) {       \
    if (isCurrent()) {                                          \
      if (undo) save_core_image(c, sizeof(*(c)));               \
      *(c) = core_point(value.x, value.y, value.z);             \
    }                                                           \
    n##_ = value;                                               \
    return StatusOk;                                            \
  }
// The core copy is a pair of neighbouring doubles, not a point type, so it is reached by index and
// needs two before-images of one double each.
#define TR_HV_IMPL_P2(n, N, d, c, f, undo)                             \
  void HeaderVariables::n(Point2d* out) const {                        \
    if (out) *out = isCurrent() ? Point2d((c)[0], (c)[1]) : n##_;      \
  }                                                                    \
  Status HeaderVariables::set##N(const Point2d& value) {               \
    if (isCurrent()) {                                                 \
      if (undo) {                                                      \
        save_core_image(&(c)[0], sizeof(double));                      \
        save_core_image(&(c)[1], sizeof(double));                      \
      }                                                                \
      (c)[0] = value.x;                                                \
      (c)[1] = value.y;                                                \
    }                                                                  \
    n##_ = value;                                                      \
    return StatusOk;                                                   \
  }
// A negative max marks a block-name variable and sends the text to setBlockNameVariable, which has
// its own length limit; size is then not used.
#define TR_HV_IMPL_TEXT(n, N, d, c, f, size, max)                                                   \
  Status HeaderVariables::n(char** out) const { return getTextVariable(&n##_, c, out); }             \
  Status HeaderVariables::set##N(const char* text) {                                                 \
    return (max) < 0 ? setBlockNameVariable(&n##_, c, text) : setTextVariable(&n##_, c, size, max, text); \
  }
// The field's date is copied by assign, while the core's is built from its two words. With a null
// out nothing is done.
#define TR_HV_IMPL_DT(n, N, d, c, f, word)                 \
  void HeaderVariables::n(DateTimeImpl* out) const {       \
    if (!out) return;                                      \
    if (isCurrent()) {                                     \
      read_core_date(c, out);                              \
    } else {                                               \
      out->assign(n##_);                                   \
    }                                                      \
  }                                                        \
  Status HeaderVariables::set##N(const DateTimeImpl& value) { \
    if (isCurrent()) write_core_date(c, value);            \
    n##_.assign(value);                                    \
    return StatusOk;                                       \
  }
// The check comes before the core is touched, so a refused colour changes neither copy.
#define TR_HV_IMPL_COL(n, N, d, c, f, chk, mode)                              \
  int16_t HeaderVariables::n() const { return isCurrent() ? *(c) : n##_; } \
  Status HeaderVariables::set##N(int16_t colour) {                            \
    if (Status s = chk(colour)) return s;                                     \
    if (isCurrent()) {                                                        \
      if (TR_HV_COL_UNDO_##mode) save_core_image(c, sizeof(*(c)));            \
      *(c) = colour;                                                          \
    }                                                                         \
    n##_ = colour;                                                            \
    return StatusOk;                                                          \
  }
// The mode word is pasted onto this name to give 0 or 1, which decides whether the core colour is
// saved for undo.
#define TR_HV_COL_UNDO_GEN 0
#define TR_HV_COL_UNDO_GENU 1
// Handles have no core copy in use here, so getter and setter work on the field whether or not the
// database is current.
#define TR_HV_IMPL_HANDLE(n, N, d, c, f)                               \
  void HeaderVariables::n(Handle64* out) const {                       \
    if (out) *out = n##_;                                              \
  }                                                                    \
  Status HeaderVariables::set##N(const Handle64& value) {              \
    n##_ = value;                                                      \
    return StatusOk;                                                   \
  }
// The core holds a record index and the field an id. These macros only bind field, core, table
// kind and undo flag; the translation lies in the two shared methods below.
#define TR_HV_IMPL_RID(n, N, d, c, f, kind, undo)                                                    \
  void HeaderVariables::n(ObjectId* out) const { getRecordIdVariable(&n##_, c, kind, out); }        \
  Status HeaderVariables::set##N(ObjectId id) { return setRecordIdVariable(&n##_, c, kind, undo, id); }
// The core keeps a 32-bit word where the object keeps an in-process id; the two do not convert,
// so the id is kept in the field only.
#define TR_HV_IMPL_OID(n, N, d, c, f)                  \
  void HeaderVariables::n(ObjectId* out) const {       \
    if (out) *out = n##_;                              \
  }                                                    \
  Status HeaderVariables::set##N(ObjectId id) {        \
    n##_ = id;                                         \
    return StatusOk;                                   \
  }

// Makes the accessor definitions. A new list entry gets its accessors from this line, except for
// the parts that the OWN and OWN2 modes leave to hand-written code.
TR_HEADER_VARIABLES(TR_HV_IMPL_I16, TR_HV_IMPL_FLAG, TR_HV_IMPL_BYTE, TR_HV_IMPL_REAL, TR_HV_IMPL_P3,
                    TR_HV_IMPL_V3, TR_HV_IMPL_P2, TR_HV_IMPL_TEXT, TR_HV_IMPL_DT, TR_HV_IMPL_COL,
                    TR_HV_IMPL_HANDLE, TR_HV_IMPL_RID, TR_HV_IMPL_OID, TR_HEADER_SKIP)

// ---- Texts ----------------------------------------------------------------------------

Status HeaderVariables::getTextVariable(char* const* field, const char* core, char** out) const {
  // On success the caller gets a copy of its own and has to release it; the field and the core
  // buffer are never handed out.
  if (!out) return StatusMissingArgument;
  // A field left null, for example after a failed allocation in the constructor, reads as an empty
  // text.
  return duplicate_interface_string(isCurrent() ? core : (*field ? *field : ""), out);
}

Status HeaderVariables::setTextVariable(char** field, char* core, size_t core_size, int max_length,
                                        const char* text) {
  if (!text) text = "";
  const int current = isCurrent();
  // The core buffer bounds the text only while it is live.
  if (current && std::strlen(text) > static_cast<size_t>(max_length)) return StatusTextTooLong;
  char* copy = nullptr;
  // The copy is made before anything is changed, so running out of memory leaves core and field as
  // they were.
  if (duplicate_interface_string(text, &copy) != StatusOk) return StatusOutOfMemory;
  if (current) copy_text_bounded(core, text, core_size);
  // Released only once the new copy exists. The text argument may point into the old field, and by
  // now both copies of it have been made.
  free_interface_string(field);
  *field = copy;
  return StatusOk;
}

Status HeaderVariables::setBlockNameVariable(char** field, char* core, const char* text) {
  if (!text) text = "";
  // "None" is kept as the empty name; other names are kept in the local code page.
  char working[kDimensionBlockNameSize];
  // This is settled first, so the marker for "none" never reaches the name check below.
  if (std::strcmp(text, kNoBlockNameText) == 0) {
    copy_text_bounded(working, kEmptyBlockNameText, sizeof working);
  } else {
    // The limit holds whether or not the database is current, because the name goes through the
    // fixed working buffer either way.
    if (std::strlen(text) > static_cast<size_t>(kDimensionBlockNameMaxLength)) return StatusTextTooLong;
    copy_text_bounded(working, text, sizeof working);
  }
  const int current = isCurrent();
  // An empty name needs no check, and neither does one equal to the core's present name, so
  // setting the same block again cannot fail on the name. When not current the core belongs to
  // another drawing and says nothing about this name, so the check is made.
  if (working[0] && (!current || std::strcmp(working, core) != 0)) {
    // The hook is asked only while current; for another database, or without a hook, the
    // characters of the name alone decide.
    const bool accepted = current && g_arrow_block_name_check ? g_arrow_block_name_check(working) != 0
                                                              : check_name_characters(working, 0) != 0;
    if (!accepted) return StatusInvalidInput;
  }
  // As in setTextVariable, the allocation comes before the first change, so a failure leaves both
  // copies whole.
  char* copy = nullptr;
  if (duplicate_interface_string(working, &copy) != StatusOk) return StatusOutOfMemory;
  if (current) copy_text_bounded(core, working, kDimensionBlockNameSize);
  free_interface_string(field);
  *field = copy;
  return StatusOk;
}

// ---- Record ids -----------------------------------------------------------------------

// While current the core's record index is the live value: the record at that index of the
// table, when the table opens and has one there; otherwise the stored id.
void HeaderVariables::getRecordIdVariable(const ObjectId* field, const int16_t* core, int table_kind,
                                          ObjectId* out) const {
  // The stored id is put out first, so each early return and each failed lookup below still leaves
  // the caller with a usable answer.
  if (!out) return;
  *out = *field;
  if (!isCurrent()) return;
  ObjectId found;
  // A null id from the lookup counts as not found and must not replace the stored one.
  if (database_->recordIdAt(table_kind, *core, &found) == StatusOk && !found.isNull()) *out = found;
}

Status HeaderVariables::setRecordIdVariable(ObjectId* field, int16_t* core, int table_kind, int undo,
                                            ObjectId id) {
  // Only the current database has the id opened and checked; otherwise the id goes straight into
  // the field.
  if (isCurrent()) {
    DbObjectFacade* record = nullptr;
    // A failed open returns before core or field is touched. From here on, every way out has to
    // close the record.
    if (Status s = open_object(&record, id, 0, 0)) return s;
    ClassDescriptor* expected = record_class_of_kind(table_kind);
    // The id must name a record of the right table kind in this same database: the core gets a
    // bare index, which would mean a different record in any other table.
    TR_ASSERT(record && expected && record->isA() && record->isA()->isDerivedFrom(expected));
    TR_ASSERT(record && database_ && record->database() == database_->facade());
    TableRecordImpl* impl = table_record_impl_of(record);
    // A frozen layer, or one that depends on another drawing, cannot become current.
    const auto* layer = table_kind == kLayerTableKind ? dynamic_cast<const LayerRecordImpl*>(impl) : nullptr;
    // Other table kinds skip this test, even when a record carries the dependent or resolved flag.
    // A refusal closes the record and leaves the present layer in place.
    if (table_kind == kLayerTableKind && impl &&
        ((table_record_core_flags(impl) & (kCoreFlagDependent | kCoreFlagResolved)) != 0 || (layer && layer->frozen))) {
      record->close();
      return StatusInvalidInput;
    }
    if (undo) save_core_image(core, sizeof(*core));
    // The index is read while the record is still open. getRecordIdVariable later turns it back
    // into an id through the same table kind.
    if (impl) *core = table_record_index(impl);
    record->close();
  }
  *field = id;
  return StatusOk;
}

// ---- Hand-written setters -------------------------------------------------------------

Status HeaderVariables::setReferenceTablesFlag(int32_t value) {
  // The layer and linetype tables change with this flag; their entries are marked so that the
  // next save writes them.
  if (value != referenceTablesFlag_) {
    // Table kinds start at 1 and the array at 0, hence the minus one. The test is against the
    // field, so this happens for a database that is not current as well.
    mark_entry_modified(tableIds_[kLayerTableKind - 1]);
    mark_entry_modified(tableIds_[kLinetypeTableKind - 1]);
  }
  if (isCurrent()) {
    // Undo must be able to put back what the core held.
    save_core_image(&g_reference_tables_flag, sizeof g_reference_tables_flag);
    write_core_flag(&g_reference_tables_flag, value);
  }
  referenceTablesFlag_ = value;
  return StatusOk;
}

Status HeaderVariables::setRegenerationSetting(int16_t value) {
  if (isCurrent()) {
    // Undoing past this point rebuilds the views, which depend on the setting.
    record_undo(kUndoRebuildMark, nullptr, 0, 0);
    // The value is stored without a check, and the undo mark stands before the change in the
    // journal.
    g_regeneration_setting = value;
  }
  regenerationSetting_ = value;
  return StatusOk;
}

Status HeaderVariables::setLengthUnitMode(int16_t value) {
  // Checked before anything else, so a refused mode alters neither the mode nor the units.
  if (Status s = check_1_to_5(value)) return s;
  if (isCurrent()) {
    // The old mode must be read before the assignment below, or a change into modes 3 and 4 could
    // not be seen. Going from 3 to 4 is not such a change and leaves the units alone.
    const bool old_feet = g_length_unit_mode == 3 || g_length_unit_mode == 4;
    const bool new_feet = value == 3 || value == 4;
    g_length_unit_mode = value;
    // With named units on, the feet-and-inches modes take their own display unit.
    if ((g_unit_flags & kUnitsFlagNamedUnits) && !old_feet && new_feet) {
      UnitRecord unit{};
      const char* expression = lookup_message(kUnitsMessageGroup, kUnitsSwitchExpression);
      // If the message is absent, the expression does not parse or its multiplier is 0, which
      // could not be divided by, names and factors stay as they are and only the mode changes.
      if (expression && parse_unit_expression(expression, &unit, nullptr, 1) && unit.multiplier != 0.0) {
        copy_text_bounded(g_input_unit_name, unit.name, kUnitTextBufferSize);
        // With a drawing factor of 1 and a multiplier of 0.5 the display factor becomes 2, the
        // input factor half of kUnitsInverseConstant, and the area factor 4.
        g_display_unit_factor = g_drawing_unit_factor / unit.multiplier;
        // The input factor is an inverse of the display factor, so a display factor of 0 is
        // skipped to avoid the division and the earlier input factor stays.
        if (g_display_unit_factor != 0.0) g_input_unit_factor = kUnitsInverseConstant / g_display_unit_factor;
        g_area_unit_factor = g_display_unit_factor * g_display_unit_factor;
        // Must follow the copy into g_input_unit_name above, since both the display name and the
        // area name are taken from there.
        copy_text_bounded(g_display_unit_name, g_input_unit_name, kUnitTextBufferSize);
        const char* label = lookup_message(kUnitsMessageGroup, kUnitsSwitchLabel);
        // The area name is the label followed by the unit name; without a label message it is the
        // unit name alone.
        concat_texts(g_area_unit_name, kUnitTextBufferSize, label ? label : "", g_input_unit_name);
      }
    }
  }
  lengthUnitMode_ = value;
  return StatusOk;
}

// The core keeps the height of the current text style; until the style records reach the
// core, its copy is the global alone.
double HeaderVariables::textHeight() const { return isCurrent() ? g_text_height : textHeight_; }

Status HeaderVariables::setTextHeight(double value) {
  if (Status s = check_nonzero(value)) return s;
  // The core gets the size without its sign while the field keeps it: -2.5 is stored as 2.5 in the
  // core and -2.5 in the field, and textHeight returns one or the other according to isCurrent().
  if (isCurrent()) g_text_height = std::fabs(value);
  textHeight_ = value;
  return StatusOk;
}

// Elevations while current: the space's coordinate-system elevation (the saved elevation of
// the core's nested edits and the view marks come with the display).
double HeaderVariables::sheetElevation() const { return isCurrent() ? g_sheet_coordsys.elevation : sheetElevation_; }
double HeaderVariables::modelElevation() const { return isCurrent() ? g_model_coordsys.elevation : modelElevation_; }

Status HeaderVariables::setSheetElevation(double value) {
  if (isCurrent()) {
    // Saves only the elevation, one double, and not the whole coordinate system, so undo leaves
    // the system's other members alone.
    save_core_image(&g_sheet_coordsys.elevation, sizeof(double));
    g_sheet_coordsys.elevation = value;
  }
  sheetElevation_ = value;
  return StatusOk;
}

Status HeaderVariables::setModelElevation(double value) {
  if (isCurrent()) {
    // The same order as for the sheet: the image first, then the new value, and the field in any
    // case.
    save_core_image(&g_model_coordsys.elevation, sizeof(double));
    g_model_coordsys.elevation = value;
  }
  modelElevation_ = value;
  return StatusOk;
}

// The first two dimension flags each exclude another one while the database is current.
Status HeaderVariables::setDimensionFlag1(int32_t value) {
  const int current = isCurrent();
  if (current) write_core_flag(&g_dimension_settings.flags[0], value);
  dimensionFlag1_ = value;
  // Turning the flag on turns flag 7 off through its own setter, which keeps that flag's core copy
  // and field in step. Turning it off leaves flag 7 alone, and so does a database that is not
  // current, where both fields may be on.
  if (current && value) setDimensionFlag7(0);
  return StatusOk;
}

Status HeaderVariables::setDimensionFlag2(int32_t value) {
  const int current = isCurrent();
  if (current) write_core_flag(&g_dimension_settings.flags[1], value);
  dimensionFlag2_ = value;
  // Flag 2 excludes flag 6 under the same two conditions.
  if (current && value) setDimensionFlag6(0);
  return StatusOk;
}

// ---- Table ids ------------------------------------------------------------------------

ObjectId HeaderVariables::tableIdOfKind(int kind) const {
  // Kinds run from 1 to kHeaderTableIdCount, so kind 1 is element 0. A kind outside that range
  // gives the null id, not an error.
  return kind >= 1 && kind <= kHeaderTableIdCount ? tableIds_[kind - 1] : kNullId;
}

// Stores the id as it comes, without asking which database it belongs to; setTableIdOfKind is the
// one that checks.
Status HeaderVariables::storeTableIdOfKind(int kind, ObjectId id) {
  if (kind < 1 || kind > kHeaderTableIdCount) return StatusInvalidInput;
  tableIds_[kind - 1] = id;
  return StatusOk;
}

// Takes either an object or an id. With an object, its id is written back through id, and an
// object without a database is first added to this one. Without an object, id must already hold an
// id whose handle table belongs to this database.
Status HeaderVariables::setTableIdOfKind(int kind, ObjectId* id, DbObjectFacade* object) {
  if (kind < 1 || kind > kHeaderTableIdCount) return StatusInvalidInput;
  if (!id) return StatusMissingArgument;
  DatabaseFacade* own = database_ ? database_->facade() : nullptr;
  if (object) {
    // An object handed in must be open for writing, which matters when it is still to be added to
    // the database.
    TR_ASSERT(object->isWriteEnabled());
    DatabaseFacade* owner = object->database();
    if (!owner) {
      if (!database_) return StatusWrongDatabase;
      ObjectId added;
      // The caller's id is set only after the object was added, so a failure leaves it unchanged.
      if (Status s = database_->addObject(&added, object)) return s;
      *id = added;
    } else if (owner != own) {
      return StatusWrongDatabase;
    } else {
      object->objectId(id);
    }
  } else {
    if (id->isNull()) return StatusMissingArgument;
    // Ownership is judged on the final entry, after forwarding, while the id that is stored is the
    // one given.
    IdEntry* last = final_id_entry(id->entry());
    if (!last) {
      // An id with no entry cannot be shown to belong to a database, so it is refused when this
      // object has one and accepted when it has none.
      if (database_) return StatusWrongDatabase;
    } else {
      HandleTable* table = handle_table_of_id(last);
      // When this object has no database, own is null, so an id whose table does belong to some
      // database is refused as well.
      if (table && table->database() != own) return StatusWrongDatabase;
      if (!table && database_) return StatusWrongDatabase;
    }
  }
  // The core's cached table ids come with the bridge's table caching.
  tableIds_[kind - 1] = *id;
  return StatusOk;
}

// ---- Binary filing --------------------------------------------------------------------

Status HeaderVariables::writeBinary(Serializer* target) {
  if (!target) return StatusMissingArgument;
  // The values are gathered in a memory block first and go to the target as one image, so an error
  // while gathering leaves the target without a partial header.
  BlockMemorySerializer block(database_ ? database_->handleTable() : nullptr, nullptr);
  Serializer* s = &block;
// A variable whose f is 0 takes no place in the block. The block holds values without names, so
// the reading macros must test the same f and use the matching type for each kind.
#define TR_HV_W_I16(n, N, d, c, f, chk, mode) \
  if (f) s->writeInt16(n##_);
#define TR_HV_W_FLAG(n, N, d, c, f, mode) \
  if (f) s->writeBool(n##_);
#define TR_HV_W_BYTE(n, N, d, c, f, mode) \
  if (f) s->writeUint8(n##_);
#define TR_HV_W_REAL(n, N, d, c, f, chk, mode) \
  if (f) s->writeReal(n##_);
#define TR_HV_W_P3(n, N, d, c, f, undo) \
  if (f) {                              \
    const double xyz[3] = {n##_.x, n##_.y, n##_.z}; \
    s->writePoint3d(xyz);               \
  }
#define TR_HV_W_V3(n, N, d, c, f, undo) \
  if (f) {                              \
    const double xyz[3] = {n##_.x, n##_.y, n##_.z}; \
    s->writeVector3d(xyz);              \
  }
#define TR_HV_W_P2(n, N, d, c, f, undo) \
  if (f) {                              \
    const double xy[2] = {n##_.x, n##_.y}; \
    s->writePoint2d(xy);                \
  }
// A null field is written as an empty string, so the number of entries in the block stays the
// same.
#define TR_HV_W_TEXT(n, N, d, c, f, size, max) \
  if (f) s->writeString(n##_ ? n##_ : "");
#define TR_HV_W_DT(n, N, d, c, f, word) \
  if (f) n##_.writeBinary(s);
#define TR_HV_W_COL(n, N, d, c, f, chk, mode) \
  if (f) s->writeInt16(n##_);
#define TR_HV_W_HANDLE(n, N, d, c, f) \
  if (f) s->writeHandle(&n##_);
// The id itself is filed, not the core's index, which would mean nothing once the tables are
// loaded again.
#define TR_HV_W_RID(n, N, d, c, f, kind, undo) \
  if (f) s->writeStrongRef(&n##_);
#define TR_HV_W_OID(n, N, d, c, f) \
  if (f) s->writeStrongRef(&n##_);
  // This order, followed by the tables, dictionaries, words and ids below, is the layout of the
  // block. Adding, removing or moving a list entry that is filed changes it, and readBinary
  // changes with it.
  TR_HEADER_VARIABLES(TR_HV_W_I16, TR_HV_W_FLAG, TR_HV_W_BYTE, TR_HV_W_REAL, TR_HV_W_P3, TR_HV_W_V3, TR_HV_W_P2,
                      TR_HV_W_TEXT, TR_HV_W_DT, TR_HV_W_COL, TR_HV_W_HANDLE, TR_HV_W_RID, TR_HV_W_OID, TR_HEADER_SKIP)
  // Tables as owned references (the font-file table is kept with the text styles and not
  // filed), then the group and main dictionaries as plain references and the multi-line style
  // dictionary as an owned one.
  for (int kind = kBlockTableKind; kind <= kViewportEntryTableKind; ++kind)
    if (kind != kFontFileTableKind) s->writeOwningStrongRef(&tableIds_[kind - 1]);
  // The kind of reference written here has to be matched by the reader: plain for these two,
  // owning for the style dictionary.
  s->writeStrongRef(&tableIds_[kGroupDictionaryKind - 1]);
  s->writeStrongRef(&tableIds_[kMainDictionaryKind - 1]);
  s->writeOwningStrongRef(&tableIds_[kMultiLineStyleDictionaryKind - 1]);
  s->writeInt32(databaseWords_[0]);
  s->writeInt32(databaseWords_[1]);
  for (const ObjectId& id : databaseIds_) s->writeStrongRef(&id);
  // The writes above are not tested one by one; the block keeps their status, and this line stops
  // a failed block from being sent to the target.
  if (Status st = block.status()) return st;
  return block.writeImage(target, kHeaderBlockSentinel, 1, 0);
}

Status HeaderVariables::readBinary(Serializer* source) {
  if (!source) return StatusMissingArgument;
  BlockMemorySerializer block(database_ ? database_->handleTable() : nullptr, nullptr);
  // The whole image is loaded before a field is touched, so a failure here leaves this object as
  // it was.
  if (Status st = block.readImage(source, kHeaderBlockSentinel, 1, 0)) return st;
  Serializer* s = &block;
  // Each value is taken only when its transfer succeeded.
#define TR_HV_READ_INTO(target, type, reader) \
  {                                            \
    type v{};                                  \
    if (s->reader(&v) == StatusOk) target = v; \
  }
// A value that is not filed keeps what the field already holds, such as its default.
#define TR_HV_R_SCALAR(n, f, type, reader) \
  if (f) TR_HV_READ_INTO(n##_, type, reader)
#define TR_HV_R_I16(n, N, d, c, f, chk, mode) TR_HV_R_SCALAR(n, f, int16_t, readInt16)
// Read through an int because the flag fields are kept as integers, while the block holds a bool.
#define TR_HV_R_FLAG(n, N, d, c, f, mode) TR_HV_R_SCALAR(n, f, int, readBool)
#define TR_HV_R_BYTE(n, N, d, c, f, mode) TR_HV_R_SCALAR(n, f, uint8_t, readUint8)
#define TR_HV_R_REAL(n, N, d, c, f, chk, mode) TR_HV_R_SCALAR(n, f, double, readReal)
#define TR_HV_R_COL(n, N, d, c, f, chk, mode) TR_HV_R_SCALAR(n, f, int16_t, readInt16)
#define TR_HV_R_HANDLE(n, N, d, c, f) TR_HV_R_SCALAR(n, f, Handle64, readHandle)
#define TR_HV_R_RID(n, N, d, c, f, kind, undo) TR_HV_R_SCALAR(n, f, ObjectId, readStrongRef)
#define TR_HV_R_OID(n, N, d, c, f) TR_HV_R_SCALAR(n, f, ObjectId, readStrongRef)
#define TR_HV_R_P3(n, N, d, c, f, undo)                                 \
  if (f) {                                                              \
    double xyz[3] = {};                                                 \
    if (s->readPoint3d(xyz) == StatusOk) n##_ = Point3d::fromXyz(xyz);  \
  }
#define TR_HV_R_V3(n, N, d, c, f, undo)                                  \
  if (f) {                                                               \
    double xyz[3] = {};                                                  \
    if (s->readVector3d(xyz) == StatusOk) n##_ = Vector3d::fromXyz(xyz); \
  }
#define TR_HV_R_P2(n, N, d, c, f, undo)                                 \
  if (f) {                                                              \
    double xy[2] = {};                                                  \
    if (s->readPoint2d(xy) == StatusOk) n##_ = Point2d(xy[0], xy[1]);   \
  }
// The serializer's text is copied into interface-string memory, which is what the destructor and
// setters release, and is itself freed whether or not the copy succeeded. The old field goes only
// after the copy exists; a failed copy is noted in the block's status, which is returned at the
// end.
#define TR_HV_R_TEXT(n, N, d, c, f, size, max)                          \
  if (f) {                                                              \
    char* text = nullptr;                                               \
    if (s->readString(&text) == StatusOk) {                             \
      char* copy = nullptr;                                             \
      if (duplicate_interface_string(text ? text : "", &copy) == StatusOk) { \
        free_interface_string(&n##_);                                   \
        n##_ = copy;                                                    \
      } else {                                                          \
        s->setStatus(StatusOutOfMemory);                                \
      }                                                                 \
    }                                                                   \
    module_free(text);                                                  \
  }
// The date reads itself straight into the field, without the temporary that the scalar kinds go
// through.
#define TR_HV_R_DT(n, N, d, c, f, word) \
  if (f) n##_.readBinary(s);
  // Walks the list in the same order as writeBinary. Values read before a failure stay in their
  // fields, and the failure is reported through block.status().
  TR_HEADER_VARIABLES(TR_HV_R_I16, TR_HV_R_FLAG, TR_HV_R_BYTE, TR_HV_R_REAL, TR_HV_R_P3, TR_HV_R_V3, TR_HV_R_P2,
                      TR_HV_R_TEXT, TR_HV_R_DT, TR_HV_R_COL, TR_HV_R_HANDLE, TR_HV_R_RID, TR_HV_R_OID, TR_HEADER_SKIP)
  for (int kind = kBlockTableKind; kind <= kViewportEntryTableKind; ++kind)
    if (kind != kFontFileTableKind) TR_HV_READ_INTO(tableIds_[kind - 1], ObjectId, readOwningStrongRef)
  TR_HV_READ_INTO(tableIds_[kGroupDictionaryKind - 1], ObjectId, readStrongRef)
  TR_HV_READ_INTO(tableIds_[kMainDictionaryKind - 1], ObjectId, readStrongRef)
  TR_HV_READ_INTO(tableIds_[kMultiLineStyleDictionaryKind - 1], ObjectId, readOwningStrongRef)
  TR_HV_READ_INTO(databaseWords_[0], int32_t, readInt32)
  TR_HV_READ_INTO(databaseWords_[1], int32_t, readInt32)
  for (ObjectId& id : databaseIds_) TR_HV_READ_INTO(id, ObjectId, readStrongRef)
  return block.status();
}


// ---- Tagged filing --------------------------------------------------------------------

namespace {

// Each entry is a pair with code 9 that carries the name, followed by a value pair whose code
// depends on the kind. Writer and reader share these constants because take_pair refuses any other
// code for the value.
constexpr int16_t kTaggedCodeVariable = 9;
constexpr int16_t kTaggedCodeText = 1;
constexpr int16_t kTaggedCodeHandle = 5;
constexpr int16_t kTaggedCodePoint = 10;
constexpr int16_t kTaggedCodeReal = 40;
constexpr int16_t kTaggedCodeColour = 62;
constexpr int16_t kTaggedCodeInt16 = 70;
constexpr int16_t kTaggedCodeDay = 90;
constexpr int16_t kTaggedCodeMilliseconds = 91;
constexpr int16_t kTaggedCodeByte = 280;
constexpr int16_t kTaggedCodeFlag = 290;
constexpr int16_t kTaggedCodeId = 340;
constexpr int kTaggedMessageGroup = 666;
constexpr int kTaggedMessageUnknown = 4;
constexpr int kTaggedMessageWrongValue = 5;

// The names of the words and ids that the header files for the database.
const char* const kDatabaseWordNames[2] = {"databaseWord1", "databaseWord2"};
// The names are part of the filed form: readTaggedValue finds the element by its position in these
// arrays, so each name must stay at the index of its value.
const char* const kDatabaseIdNames[3] = {"databaseId1", "databaseId2", "databaseId3"};
const char* const kTableIdNames[kHeaderTableIdCount] = {
#define TR_HV_TABLE_NAME(n, N, kind) #n,
    TR_HV_TABLE_IDS(TR_HV_TABLE_NAME)};

// Without a message the name handed to reportError along with this text still appears by itself.
const char* tagged_message(int id) {
  const char* text = lookup_message(kTaggedMessageGroup, id);
  return text ? text : "%s";
}

// Pair writers: each makes a node and writes it through the filer's writer for its code.
Status put_int16(TaggedSerializer* f, int16_t code, int16_t v) {
  TypedValue node{};
  node.code = code;
  node.value.int16 = v;
  return f->writeItem(&node);
}
Status put_int32(TaggedSerializer* f, int16_t code, int32_t v) {
  TypedValue node{};
  node.code = code;
  node.value.int32 = v;
  return f->writeItem(&node);
}
Status put_real(TaggedSerializer* f, int16_t code, double v) {
  TypedValue node{};
  node.code = code;
  node.value.real = v;
  return f->writeItem(&node);
}
Status put_point(TaggedSerializer* f, double x, double y, double z) {
  TypedValue node{};
  node.code = kTaggedCodePoint;
  node.value.point[0] = x;
  node.value.point[1] = y;
  node.value.point[2] = z;
  return f->writeItem(&node);
}
Status put_text(TaggedSerializer* f, int16_t code, const char* text) {
  TypedValue node{};
  node.code = code;
  // The node borrows the caller's text instead of copying it, so the text must stay alive until
  // writeItem returns. A null text goes out as an empty one.
  node.value.text = const_cast<char*>(text ? text : "");
  return f->writeItem(&node);
}
Status put_id(TaggedSerializer* f, ObjectId id) {
  TypedValue node{};
  node.code = kTaggedCodeId;
  // Ids are packed and unpacked through set_typed_value_id and typed_value_id, not by touching the
  // union directly.
  set_typed_value_id(&node, id);
  return f->writeItem(&node);
}
Status put_handle(TaggedSerializer* f, const Handle64& handle) {
  // A handle is filed as hexadecimal text in this local buffer, which is still alive during the
  // write in put_text.
  char hex[Handle64::kHexBufferSize];
  handle.toHex(hex);
  return put_text(f, kTaggedCodeHandle, hex);
}
Status put_date(TaggedSerializer* f, const DateTimeImpl& value) {
  // A date takes two pairs, the day first. If the day fails, the milliseconds are not written.
  if (Status s = put_int32(f, kTaggedCodeDay, value.day())) return s;
  return put_int32(f, kTaggedCodeMilliseconds, value.milliseconds());
}

// Reads the next pair; it must carry the code. The pair's value is the reader's.
Status take_pair(TaggedSerializer* f, int16_t code, const char* name, TypedValue* pair) {
  *pair = TypedValue{};
  // A failed read and a pair with another code are treated alike. The pair is cleared beforehand,
  // so no value of an earlier one is left in it.
  if (f->readPair(pair) != StatusOk || pair->code != code) {
    f->reportError(StatusTaggedInvalid, tagged_message(kTaggedMessageWrongValue), name);
    // The filer's own status goes first. The fallback makes sure that a mismatch never comes back
    // as StatusOk when the filer has none set.
    return f->status() != StatusOk ? f->status() : StatusTaggedInvalid;
  }
  return StatusOk;
}

}  // namespace

// Writes each filed variable as its name and then its value: a real gives a pair 9 and a pair 40,
// a date gives 9, 90 and 91. The names make the form independent of the list's order, unlike the
// binary block.
Status HeaderVariables::writeTagged(TaggedSerializer* filer) const {
  if (!filer) return StatusMissingArgument;
  TaggedSerializer* f = filer;
  Status st = StatusOk;
  // Each variable's pairs are written only while every earlier write succeeded.
#define TR_HV_T_BEGIN(n, f_) if (f_ && st == StatusOk && (st = put_text(f, kTaggedCodeVariable, #n)) == StatusOk)
#define TR_HV_T_I16(n, N, d, c, fl, chk, mode) TR_HV_T_BEGIN(n, fl) st = put_int16(f, kTaggedCodeInt16, n##_);
#define TR_HV_T_FLAG(n, N, d, c, fl, mode) TR_HV_T_BEGIN(n, fl) st = put_int16(f, kTaggedCodeFlag, n##_ != 0);
#define TR_HV_T_BYTE(n, N, d, c, fl, mode) TR_HV_T_BEGIN(n, fl) st = put_int16(f, kTaggedCodeByte, n##_);
#define TR_HV_T_REAL(n, N, d, c, fl, chk, mode) TR_HV_T_BEGIN(n, fl) st = put_real(f, kTaggedCodeReal, n##_);
#define TR_HV_T_P3(n, N, d, c, fl, undo) TR_HV_T_BEGIN(n, fl) st = put_point(f, n##_.x, n##_.y, n##_.z);
#define TR_HV_T_V3(n, N, d, c, fl, undo) TR_HV_T_BEGIN(n, fl) st = put_point(f, n##_.x, n##_.y, n##_.z);
// There is no code of its own for flat points, so a z of 0 fills the third place, and the reader
// drops it again.
#define TR_HV_T_P2(n, N, d, c, fl, undo) TR_HV_T_BEGIN(n, fl) st = put_point(f, n##_.x, n##_.y, 0.0);
#define TR_HV_T_TEXT(n, N, d, c, fl, size, max) TR_HV_T_BEGIN(n, fl) st = put_text(f, kTaggedCodeText, n##_);
#define TR_HV_T_DT(n, N, d, c, fl, word) TR_HV_T_BEGIN(n, fl) st = put_date(f, n##_);
#define TR_HV_T_COL(n, N, d, c, fl, chk, mode) TR_HV_T_BEGIN(n, fl) st = put_int16(f, kTaggedCodeColour, n##_);
#define TR_HV_T_HANDLE(n, N, d, c, fl) TR_HV_T_BEGIN(n, fl) st = put_handle(f, n##_);
#define TR_HV_T_RID(n, N, d, c, fl, kind, undo) TR_HV_T_BEGIN(n, fl) st = put_id(f, n##_);
#define TR_HV_T_OID(n, N, d, c, fl) TR_HV_T_BEGIN(n, fl) st = put_id(f, n##_);
  TR_HEADER_VARIABLES(TR_HV_T_I16, TR_HV_T_FLAG, TR_HV_T_BYTE, TR_HV_T_REAL, TR_HV_T_P3, TR_HV_T_V3, TR_HV_T_P2,
                      TR_HV_T_TEXT, TR_HV_T_DT, TR_HV_T_COL, TR_HV_T_HANDLE, TR_HV_T_RID, TR_HV_T_OID, TR_HEADER_SKIP)
  for (int i = 0; i < kHeaderTableIdCount && st == StatusOk; ++i)
    if ((st = put_text(f, kTaggedCodeVariable, kTableIdNames[i])) == StatusOk) st = put_id(f, tableIds_[i]);
  // These words are not dates; they borrow the day's code because it carries a 32-bit integer. The
  // reader expects the same code.
  for (int i = 0; i < 2 && st == StatusOk; ++i)
    if ((st = put_text(f, kTaggedCodeVariable, kDatabaseWordNames[i])) == StatusOk)
      st = put_int32(f, kTaggedCodeDay, databaseWords_[i]);
  for (int i = 0; i < 3 && st == StatusOk; ++i)
    if ((st = put_text(f, kTaggedCodeVariable, kDatabaseIdNames[i])) == StatusOk) st = put_id(f, databaseIds_[i]);
  return st;
}

// Finds the variable by comparing the name with each list entry in turn, then takes its value pair
// or pairs. The filed flag is not consulted, so a variable that writeTagged leaves out is still
// accepted by name. Returns 1 when nothing matches, which readTagged tells apart from a failure.
Status HeaderVariables::readTaggedValue(const char* name, TaggedSerializer* filer) {
  TaggedSerializer* f = filer;
  TypedValue pair{};
#define TR_HV_RT_MATCH(n) if (std::strcmp(name, #n) == 0)
// The store runs only after take_pair succeeded, so a wrong pair leaves the field as it was.
#define TR_HV_RT_SIMPLE(n, code, store)                               \
  TR_HV_RT_MATCH(n) {                                                 \
    if (Status s = take_pair(f, code, name, &pair)) return s;         \
    store;                                                            \
    return StatusOk;                                                  \
  }
#define TR_HV_RT_I16(n, N, d, c, fl, chk, mode) TR_HV_RT_SIMPLE(n, kTaggedCodeInt16, n##_ = pair.value.int16)
#define TR_HV_RT_FLAG(n, N, d, c, fl, mode) TR_HV_RT_SIMPLE(n, kTaggedCodeFlag, n##_ = pair.value.int16 != 0)
#define TR_HV_RT_BYTE(n, N, d, c, fl, mode) \
  TR_HV_RT_SIMPLE(n, kTaggedCodeByte, n##_ = static_cast<uint8_t>(pair.value.int16))
#define TR_HV_RT_REAL(n, N, d, c, fl, chk, mode) TR_HV_RT_SIMPLE(n, kTaggedCodeReal, n##_ = pair.value.real)
#define TR_HV_RT_P3(n, N, d, c, fl, undo) \
  TR_HV_RT_SIMPLE(n, kTaggedCodePoint, n##_ = Point3d::fromXyz(pair.value.point))
#define TR_HV_RT_V3(n, N, d, c, fl, undo) \
  TR_HV_RT_SIMPLE(n, kTaggedCodePoint, n##_ = Vector3d::fromXyz(pair.value.point))
#define TR_HV_RT_P2(n, N, d, c, fl, undo) \
  TR_HV_RT_SIMPLE(n, kTaggedCodePoint, n##_ = Point2d(pair.value.point[0], pair.value.point[1]))
// The text belongs to the reader, so the field gets a copy; the result of that copy is returned,
// as it can fail.
#define TR_HV_RT_TEXT(n, N, d, c, fl, size, max)                                              \
  TR_HV_RT_MATCH(n) {                                                                         \
    if (Status s = take_pair(f, kTaggedCodeText, name, &pair)) return s;                      \
    return replace_interface_string(pair.value.text ? pair.value.text : "", &n##_);           \
  }
// The day is kept aside because the second take_pair overwrites pair. The field is set only when
// both halves have arrived, so a date is never half replaced.
#define TR_HV_RT_DT(n, N, d, c, fl, word)                                        \
  TR_HV_RT_MATCH(n) {                                                            \
    if (Status s = take_pair(f, kTaggedCodeDay, name, &pair)) return s;          \
    const int32_t day = pair.value.int32;                                        \
    if (Status s = take_pair(f, kTaggedCodeMilliseconds, name, &pair)) return s; \
    n##_.setDay(day);                                                            \
    n##_.setMilliseconds(pair.value.int32);                                      \
    return StatusOk;                                                             \
  }
#define TR_HV_RT_COL(n, N, d, c, fl, chk, mode) TR_HV_RT_SIMPLE(n, kTaggedCodeColour, n##_ = pair.value.int16)
#define TR_HV_RT_HANDLE(n, N, d, c, fl) \
  TR_HV_RT_SIMPLE(n, kTaggedCodeHandle, n##_.setFromHex(pair.value.text))
#define TR_HV_RT_RID(n, N, d, c, fl, kind, undo) TR_HV_RT_SIMPLE(n, kTaggedCodeId, n##_ = typed_value_id(&pair))
#define TR_HV_RT_OID(n, N, d, c, fl) TR_HV_RT_SIMPLE(n, kTaggedCodeId, n##_ = typed_value_id(&pair))
  TR_HEADER_VARIABLES(TR_HV_RT_I16, TR_HV_RT_FLAG, TR_HV_RT_BYTE, TR_HV_RT_REAL, TR_HV_RT_P3, TR_HV_RT_V3,
                      TR_HV_RT_P2, TR_HV_RT_TEXT, TR_HV_RT_DT, TR_HV_RT_COL, TR_HV_RT_HANDLE, TR_HV_RT_RID,
                      TR_HV_RT_OID, TR_HEADER_SKIP)
  for (int i = 0; i < kHeaderTableIdCount; ++i) {
    // Reached only when no list variable had this name. Index i is the kind less one, the same
    // element that writeTagged files under this name.
    if (std::strcmp(name, kTableIdNames[i]) != 0) continue;
    if (Status s = take_pair(f, kTaggedCodeId, name, &pair)) return s;
    tableIds_[i] = typed_value_id(&pair);
    return StatusOk;
  }
  for (int i = 0; i < 2; ++i) {
    if (std::strcmp(name, kDatabaseWordNames[i]) != 0) continue;
    if (Status s = take_pair(f, kTaggedCodeDay, name, &pair)) return s;
    databaseWords_[i] = pair.value.int32;
    return StatusOk;
  }
  for (int i = 0; i < 3; ++i) {
    if (std::strcmp(name, kDatabaseIdNames[i]) != 0) continue;
    if (Status s = take_pair(f, kTaggedCodeId, name, &pair)) return s;
    databaseIds_[i] = typed_value_id(&pair);
    return StatusOk;
  }
  // The name is unknown and no value pair has been consumed.
  return 1;
}

Status HeaderVariables::readTagged(TaggedSerializer* filer) {
  if (!filer) return StatusMissingArgument;
  TypedValue pair{};
  // Each turn takes one name here and its value pairs in readTaggedValue. Variables may come in
  // any order, and if one occurs twice the later value stays.
  while (filer->readPair(&pair) == StatusOk) {
    if (pair.code != kTaggedCodeVariable) {
      // The pair belongs to whatever follows the header, so it is given back for the caller to
      // read next.
      filer->pushBack();
      break;
    }
    // The name is copied: the next pair replaces the reader's current value.
    char name[64];
    // The copy is bounded, so the names in the list must stay shorter than this buffer, or a cut
    // name would no longer match its variable.
    copy_text_bounded(name, pair.value.text ? pair.value.text : "", sizeof name - 1);
    const Status s = readTaggedValue(name, filer);
    // The unknown name is reported here, where the filer's message can include it, and ends the
    // reading instead of being skipped: without knowing the kind, the number of value pairs to
    // pass over is not known either.
    if (s == 1) {
      filer->reportError(StatusTaggedInvalid, tagged_message(kTaggedMessageUnknown), name);
      return filer->status() != StatusOk ? filer->status() : StatusTaggedInvalid;
    }
    // take_pair has already reported a wrong value, so the status is only passed on. Variables
    // read before it keep their new values.
    if (s != StatusOk) return s;
  }
  return StatusOk;
}

}  // namespace tracery
