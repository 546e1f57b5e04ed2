#pragma once
// HeaderVariables: the drawing-wide settings of one database (units, drawing aids, creation
// defaults, the settings of model and sheet space, the dimension settings, the time stamps),
// the handle seed and the ids of the database's tables and dictionaries. One instance is
// embedded in every DatabaseImpl.
//
// While the owning database is the current database (model/objects/current_database.h) the command
// core's global copy of a variable is its live value: getters read the core copy and setters
// write it as well as the object's own field. Otherwise only the field is used. Setters check
// their value first; a refused value changes neither the field nor the core copy and its status
// is returned. Setters announce no modification of the database object; where the core's undo
// must be able to restore a core copy, the setter first appends a before-image of it to the
// undo journal.
//
// The variables are listed once, in storage order, in drawing/header_variable_list.h; the list
// makes the fields, the accessors and the filing. Accessors: the getter bears the variable's
// name, the setter "set" and the name with a capital first letter.
//
// Core effects not yet available are left out until their units exist: the status line
// (drawingAidFlag1, statusTextMode, currentColour, currentLayerId), the display's mode switch
// (tiledMode), view rebuilding and viewport marks (regenerationSetting, the elevations), the
// saved elevation of nested edits, the text-style record behind textHeight, the clock update of
// the time stamps, the dimensioning-in-progress check (dimensionSwitch1/2), the code-page
// conversion of the dimension block names, the display's own viewport
// limit, and the core's cached table ids. referenceObjectId has no core copy: the core keeps a
// 32-bit word, the object an in-process id.
#include <cstdint>

#include "store/handle64.h"
#include "foundation/code_page.h"
#include "model/values/date_time_value.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "foundation/geometry_values.h"
#include "drawing/header_variable_list.h"

namespace tracery {

class DatabaseImpl;
class DbObjectFacade;
class Serializer;
class TaggedSerializer;

// The dimensioning module's check of an arrow-block name set on the current drawing: 1 accepts
// it (a built-in arrow kind's block may be defined by it). Without it, and for a drawing that is
// not current, the name's characters are checked.
using ArrowBlockNameCheck = int (*)(const char* name);
extern ArrowBlockNameCheck g_arrow_block_name_check;
void reset_header_variables_hooks_state();

// Fixed texts of the defaults and of the dimension block names.
extern const char* const kDefaultUnitsExpression;
extern const char* const kDefaultDrawingText;
extern const char* const kNoBlockNameText;  // a dimension block name that means "none"
extern const char* const kEmptyBlockNameText;
// The sentinel that frames the filed block.
extern const uint8_t kHeaderBlockSentinel[16];
// Longest texts the core buffers take while the database is current.
inline constexpr int kUnitsTextMaxLength = 248;
inline constexpr int kDrawingTextMaxLength = 472;
inline constexpr int kDimensionTextMaxLength = 120;
inline constexpr int kDimensionBlockNameMaxLength = 256;
// Largest colour number a colour setter takes (256 is by layer).
inline constexpr int16_t kLargestColourNumber = 256;
// The ratio of the units inverse factor to the length factor after a unit switch.
inline constexpr double kUnitsInverseConstant = 1.0;

// The variable list itself, with the names the add-on interface gives the variables, is in
// drawing/header_variable_list.h.

// Table and dictionary kinds as the database numbers them (model/objects/database_impl.h).
inline constexpr int kHeaderTableIdCount = 14;

class HeaderVariables {
 public:
  // All values take their defaults; the database is kept and never changed (null for a
  // header that belongs to no database, such as the one a repair builds).
  explicit HeaderVariables(DatabaseImpl* database);
  // Frees the texts.
  virtual ~HeaderVariables();
  HeaderVariables(const HeaderVariables&) = delete;
  HeaderVariables& operator=(const HeaderVariables&) = delete;

  DatabaseImpl* database() const { return database_; }
  // 1 while the owning database is the current database, so that the core copies are live.
  int isCurrent() const;

#define TR_HV_DECL_I16(n, N, d, c, f, chk, mode) \
  virtual int16_t n() const;                     \
  virtual Status set##N(int16_t value);
#define TR_HV_DECL_FLAG(n, N, d, c, f, mode) \
  virtual int32_t n() const;                 \
  virtual Status set##N(int32_t value);
#define TR_HV_DECL_BYTE(n, N, d, c, f, mode) \
  virtual uint8_t n() const;                 \
  virtual Status set##N(uint8_t value);
#define TR_HV_DECL_REAL(n, N, d, c, f, chk, mode) \
  virtual double n() const;                       \
  virtual Status set##N(double value);
#define TR_HV_DECL_P3(n, N, d, c, f, undo) \
  virtual void n(Point3d* out) const;      \
  virtual Status set##N(const Point3d& value);
#define TR_HV_DECL_V3(n, N, d, c, f, undo) \
  virtual void n(Vector3d* out) const;     \
  virtual Status set##N(const Vector3d& value);
#define TR_HV_DECL_P2(n, N, d, c, f, undo) \
  virtual void n(Point2d* out) const;      \
  virtual Status set##N(const Point2d& value);
#define TR_HV_DECL_TEXT(n, N, d, c, f, size, max) \
  virtual Status n(char** out) const;             \
  virtual Status set##N(const char* text);
#define TR_HV_DECL_DT(n, N, d, c, f, word) \
  virtual void n(DateTimeImpl* out) const; \
  virtual Status set##N(const DateTimeImpl& value);
#define TR_HV_DECL_COL(n, N, d, c, f, chk, mode) \
  virtual int16_t n() const;                     \
  virtual Status set##N(int16_t colour);
#define TR_HV_DECL_HANDLE(n, N, d, c, f) \
  virtual void n(Handle64* out) const;   \
  virtual Status set##N(const Handle64& value);
#define TR_HV_DECL_RID(n, N, d, c, f, kind, undo) \
  virtual void n(ObjectId* out) const;            \
  virtual Status set##N(ObjectId id);
#define TR_HV_DECL_OID(n, N, d, c, f) \
  virtual void n(ObjectId* out) const; \
  virtual Status set##N(ObjectId id);

  TR_HEADER_VARIABLES(TR_HV_DECL_I16, TR_HV_DECL_FLAG, TR_HV_DECL_BYTE, TR_HV_DECL_REAL, TR_HV_DECL_P3,
                      TR_HV_DECL_V3, TR_HV_DECL_P2, TR_HV_DECL_TEXT, TR_HV_DECL_DT, TR_HV_DECL_COL,
                      TR_HV_DECL_HANDLE, TR_HV_DECL_RID, TR_HV_DECL_OID, TR_HEADER_SKIP)

  // ---- Table and dictionary ids, in table-kind order ------------------------------------
  // A setter takes the id (in/out) and optionally the object: with an object (open for write),
  // one that belongs to no database yet is added to this database and its new id taken; one of
  // another database gives 35. Without an object, a null id gives 15 and an id of another
  // database 35.
#define TR_HV_TABLE_IDS(X)                                                   \
  X(blockTableId, BlockTableId, 1)                                           \
  X(layerTableId, LayerTableId, 2)                                           \
  X(textStyleTableId, TextStyleTableId, 3)                                   \
  X(fontFileTableId, FontFileTableId, 4)                                     \
  X(linetypeTableId, LinetypeTableId, 5)                                     \
  X(viewTableId, ViewTableId, 6)                                             \
  X(coordinateSystemTableId, CoordinateSystemTableId, 7)                     \
  X(viewportConfigTableId, ViewportConfigTableId, 8)                         \
  X(appNameTableId, AppNameTableId, 9)                                       \
  X(dimensionStyleTableId, DimensionStyleTableId, 10)                        \
  X(viewportEntryTableId, ViewportEntryTableId, 11)                          \
  X(groupDictionaryId, GroupDictionaryId, 12)                                \
  X(multiLineStyleDictionaryId, MultiLineStyleDictionaryId, 13)              \
  X(mainDictionaryId, MainDictionaryId, 14)
#define TR_HV_DECL_TABLE(n, N, kind)                                         \
  virtual void n(ObjectId* out) const { *out = tableIds_[kind - 1]; }        \
  virtual Status set##N(ObjectId* id, DbObjectFacade* object) { return setTableIdOfKind(kind, id, object); }
  TR_HV_TABLE_IDS(TR_HV_DECL_TABLE)

  // The id of a table or dictionary kind 1..14 (null outside).
  ObjectId tableIdOfKind(int kind) const;
  // The checked setter of a kind 1..14 (3 outside).
  Status setTableIdOfKind(int kind, ObjectId* id, DbObjectFacade* object);
  // Stores an id of a kind 1..14 as it is, without checks (3 outside): for clearing an id and
  // for the database's own bookkeeping.
  Status storeTableIdOfKind(int kind, ObjectId id);

  // The current multi-line style: the first of the database's ids below.
  virtual void currentMultiLineStyleId(ObjectId* out) const { *out = databaseIds_[0]; }
  virtual Status setCurrentMultiLineStyleId(ObjectId id) {
    databaseIds_[0] = id;
    return StatusOk;
  }

  // The two words and three ids after the variables; they belong to the database and are only
  // filed here.
  int32_t databaseWord(int index) const { return index >= 0 && index < 2 ? databaseWords_[index] : 0; }
  void setDatabaseWord(int index, int32_t value) {
    if (index >= 0 && index < 2) databaseWords_[index] = value;
  }
  ObjectId databaseId(int index) const { return index >= 0 && index < 3 ? databaseIds_[index] : kNullId; }
  void setDatabaseId(int index, ObjectId id) {
    if (index >= 0 && index < 3) databaseIds_[index] = id;
  }

  // ---- Filing ------------------------------------------------------------------------------

  // The filed variables as one block built in a block-memory serializer of the owning database
  // and copied to the target framed by the sentinel (with the target's check value). The first
  // failing transfer's status.
  Status writeBinary(Serializer* target);
  // Reads such a block and takes the values in the same order. Values are stored as read,
  // without the setters' checks; nothing reaches the core copies. On a failure the values read
  // before it are kept and the status returned.
  Status readBinary(Serializer* source);
  // The tagged form: per filed variable the pair (9, name) and its value pairs: 70 int16, 290
  // flag, 280 byte, 40 real, 10 point (a 2D point with z 0), 1 text, 62 colour, 5 handle (hex
  // text), 340 id, and a date-time as 90 day and 91 milliseconds; then the table ids and the
  // database's words and ids the same way. The first failing write's status.
  Status writeTagged(TaggedSerializer* filer) const;
  // Reads pairs of that form while they start with code 9 (the first other pair is pushed back
  // for the caller). A known name takes the value pairs that follow it, stored as they are,
  // without the setters' checks and without reaching the core copies. An unknown name or a
  // value pair of another code is reported through the filer (52) and reading stops.
  Status readTagged(TaggedSerializer* filer);

 private:
  Status setTextVariable(char** field, char* core, size_t core_size, int max_length, const char* text);
  Status getTextVariable(char* const* field, const char* core, char** out) const;
  Status setBlockNameVariable(char** field, char* core, const char* text);
  Status setRecordIdVariable(ObjectId* field, int16_t* core, int table_kind, int undo, ObjectId id);
  void getRecordIdVariable(const ObjectId* field, const int16_t* core, int table_kind, ObjectId* out) const;
  // Reads the value pairs of the named variable; 0 taken, 1 unknown name, else the failure.
  Status readTaggedValue(const char* name, TaggedSerializer* filer);

  // The bridge's header transfer moves the fields by their offsets (bridge/header_transfer.h).
  friend struct HeaderVariablesLayout;

  DatabaseImpl* database_;

#define TR_HV_FIELD_I16(n, N, d, c, f, chk, mode) int16_t n##_ = d;
#define TR_HV_FIELD_FLAG(n, N, d, c, f, mode) int32_t n##_ = d;
#define TR_HV_FIELD_BYTE(n, N, d, c, f, mode) uint8_t n##_ = d;
#define TR_HV_FIELD_REAL(n, N, d, c, f, chk, mode) double n##_ = d;
#define TR_HV_FIELD_P3(n, N, d, c, f, undo) Point3d n##_{Point3d d};
#define TR_HV_FIELD_V3(n, N, d, c, f, undo) Vector3d n##_{Vector3d d};
#define TR_HV_FIELD_P2(n, N, d, c, f, undo) Point2d n##_{Point2d d};
#define TR_HV_FIELD_TEXT(n, N, d, c, f, size, max) char* n##_ = nullptr;
#define TR_HV_FIELD_DT(n, N, d, c, f, word) DateTimeImpl n##_;
#define TR_HV_FIELD_COL(n, N, d, c, f, chk, mode) int16_t n##_ = d;
#define TR_HV_FIELD_HANDLE(n, N, d, c, f) Handle64 n##_;
#define TR_HV_FIELD_RID(n, N, d, c, f, kind, undo) ObjectId n##_;
#define TR_HV_FIELD_OID(n, N, d, c, f) ObjectId n##_;
  TR_HEADER_VARIABLES(TR_HV_FIELD_I16, TR_HV_FIELD_FLAG, TR_HV_FIELD_BYTE, TR_HV_FIELD_REAL, TR_HV_FIELD_P3,
                      TR_HV_FIELD_V3, TR_HV_FIELD_P2, TR_HV_FIELD_TEXT, TR_HV_FIELD_DT, TR_HV_FIELD_COL,
                      TR_HV_FIELD_HANDLE, TR_HV_FIELD_RID, TR_HV_FIELD_OID, TR_HEADER_SKIP)

  ObjectId tableIds_[kHeaderTableIdCount];
  int32_t databaseWords_[2] = {0, 0};
  ObjectId databaseIds_[3];
};

}  // namespace tracery
