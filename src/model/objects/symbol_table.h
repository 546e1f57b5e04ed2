#pragma once
// The named tables of a drawing database: TableImpl and one derived class per table kind, the
// sorted name index, and the iterators over a table's records.
//
// A table is a persistent object owned by its database. It holds the ids of its records in
// order (a slot may be null) and finds them by position and by name. Records are persistent
// objects of their own (model/objects/table_record.h), each owned by its table and caching its
// own position. The block table keeps the two space block records apart at the fixed indices
// -3 and -2, the linetype table its by-block and by-layer records at 32766 and 32767; fixed
// records are not in the record array, but count() includes them.
//
// Names are stored upper-cased; a look-up upper-cases a copy of its key, so look-ups ignore
// case. Except for the block table (searched in table order, because anonymous block names are
// completed with the record index when read), look-ups go through a name index sorted by the
// name bytes, built on first use and kept up to date by every add, store and rename.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object_id.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "drawing/table_kinds.h"
#include "store/status.h"
#include "platform/runtime_objects.h"
#include "model/objects/table_record.h"

namespace tracery {

class DbObjectFacade;
class DatabaseFacade;
class Serializer;
class TaggedSerializer;
class TableIteratorFacade;
class TableIteratorImpl;
class TableImpl;

// ---- Statuses of the table code ---------------------------------------------------------
// (95 duplicate name, 96 record left out and 129 iterator past the end are the records'.)
inline constexpr Status StatusTableNotErasable = 105;  // a table is never erased or restored
inline constexpr Status StatusNotInTable = 128;        // the id or record is not in this table

// ---- Fixed indices ----------------------------------------------------------------------
// The table kinds are in drawing/table_kinds.h. The fixed indices (kModelSpaceIndex, kSheetSpaceIndex, kByBlockLinetypeIndex,
// kByLayerLinetypeIndex) and the fixed linetype names are the records' (table_record.h).

// The longest type name a table carries (the group-2 text of its tagged form).
inline constexpr int kMaxTableTypeName = 248;
// The flags every table and record answers from classFlags.
inline constexpr uint16_t kTableClassFlags = 0xE042;

// An object that yields the characters of a name; text() may give null.
class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual const char* text() const = 0;
};

// ---- Services of other units -------------------------------------------------------------
// Each hook may be null; the table code then does without it. The units that own the service
// install them.
struct TableHooks {
  // The database's registration of a fixed record (kind of table, fixed index): the id it holds
  // (null when none). A registered id that differs from a record stored at that index refuses
  // the store with status 3.
  ObjectId (*registered_fixed_record)(DatabaseFacade* database, int kind, int index) = nullptr;
  // Records the id as the database's fixed record of that table and index.
  void (*register_fixed_record)(DatabaseFacade* database, int kind, int index, ObjectId id) = nullptr;
  // The bridge's last-look-up caches of one table kind are reset (a write close of the table).
  void (*reset_lookup_caches)(int kind) = nullptr;
  // 1 while the database is the current one (the close hook works only then).
  int (*is_current_database)(DatabaseFacade* database) = nullptr;
  // The header flag that keeps dependent layers, linetypes and shape styles in the binary form.
  int (*reference_flag)() = nullptr;
};
extern TableHooks g_table_hooks;

void reset_symbol_table_state();

// A block name made from the current date and time and a running counter (unique within the
// run); out holds kUniqueBlockNameSize bytes. The repair of a dropped drawing's blocks names its
// placeholder records with it.
inline constexpr int kUniqueBlockNameSize = 32;
void make_unique_block_name(char* out);

// ---- The name index -----------------------------------------------------------------------

// Ids sorted by record name in ascending byte order (exact comparison of the stored bytes);
// among equal names, the order of insertion. The index keeps a copy of each name so that a
// look-up compares without opening records; reindex() refreshes it after a rename.
//
// Entries live in a large sorted run and a small sorted run of recent insertions, merged when
// the small one fills, so that appends stay cheap while searches stay logarithmic.
class TableNameIndex {
 public:
  struct Entry {
    std::string name;
    ObjectId id;
    uint64_t order = 0;  // insertion order, breaks ties between equal names
  };

  int isBuilt() const { return built_ ? 1 : 0; }
  int size() const { return static_cast<int>(main_.size() + recent_.size()); }
  // Empties the index; the next look-up builds it again.
  void clear();
  // Builds the index from the table's record array (null slots left out).
  Status build(const TableImpl* table);
  // Adds an id after every entry of the same name.
  void insert(const char* name, ObjectId id);
  // Removes the entry of an id; 0 when it was not there.
  int remove(ObjectId id);
  // The id of a name: with include_erased the first inserted entry of that name, otherwise the
  // first inserted one whose record is not erased. Null when none qualifies.
  ObjectId find(const char* key, int include_erased) const;
  // The ids in index order.
  void ids(std::vector<ObjectId>* out) const;

 private:
  static constexpr size_t kRecentLimit = 512;
  void mergeRecent();
  void forgetFound();
  // The first positions of the last two names looked up in the main and recent runs; every
  // change of the index forgets them.
  struct Found {
    std::string name;
    size_t starts[2] = {0, 0};
    bool valid = false;
  };
  mutable Found found_[2];
  mutable uint8_t found_older_ = 0;
  std::vector<Entry> main_;
  std::vector<Entry> recent_;
  uint64_t next_order_ = 0;
  bool built_ = false;
};

// 1 when the id entry (after forwarding) carries the erased flag.
int id_is_erased(ObjectId id);

// 1 when the record is a block record of an external reference (kept in binary forms although
// dependent).
int block_record_is_external_reference(const TableRecordImpl* record);

// The subclass marker of the tables' tagged form.
extern const char* const kTableSubclassMarker;

// ---- TableImpl ---------------------------------------------------------------------------

class TableImpl : public PersistentObject {
 public:
  explicit TableImpl(DbObjectFacade* facade);
  ~TableImpl() override;

  RuntimeClass* isA() const override;
  // The descriptor of the table classes (the facade class the table answers kind tests with).
  static RuntimeClass* desc();

  // ---- Reading (each reports status 44 when the table is not open, and goes on) -----------

  // 24 outside 0 .. count-1 (the block and linetype tables also answer their fixed indices).
  virtual Status getIdAt(int index, ObjectId* out) const;
  // 33 null name, 22 absent; by_lookup_name compares the records' look-up names (linearly).
  virtual Status getIdByName(const char* name, ObjectId* out, int by_lookup_name, int include_erased) const;
  Status getIdByName(const TextSource* name, ObjectId* out, int include_erased) const;
  // Opens the record at the index: 46 (closed again, out null) when the object is no record.
  virtual Status getRecordAt(int index, int mode, DbObjectFacade** out, int open_erased) const;
  virtual Status getRecord(const char* name, int mode, DbObjectFacade** out, int open_erased) const;
  Status getRecord(const TextSource* name, int mode, DbObjectFacade** out, int open_erased) const;
  virtual int has(const char* name) const;
  int has(const TextSource* name) const;
  // Records including the fixed ones.
  virtual int count() const;
  int storedCount() const { return count_; }
  virtual int kind() const { return 0; }
  // The position of a record id (linear); 128 when absent.
  virtual Status indexOf(ObjectId id, int* out) const;
  // The fixed record ids (0 or 2 of them).
  virtual int fixedRecords(ObjectId out[2]) const;
  // A copy of the type name for group 2 of the tagged header (null out text for none); the
  // caller frees it with mem_free.
  Status tableName(char** out) const;
  const char* typeName() const { return type_name_; }
  int kindConstant() const;
  uint16_t classFlags() const { return kTableClassFlags; }
  // The new iterator implementation of this table's iterator class; null with *status 6 when
  // out of memory, or with the constructor's status.
  virtual TableIteratorImpl* newIterator(Status* status, TableIteratorFacade* iterator, DbObjectFacade* table,
                                         int at_beginning, int skip_erased) const;

  // ---- Changing ---------------------------------------------------------------------------

  // Appends with the duplicate-name check (95); gives the record an id when it has none.
  virtual Status add(ObjectId* out, DbObjectFacade* record);
  Status add(DbObjectFacade* record);
  // Appends a record that has an id already (16 otherwise), with the duplicate-name check.
  virtual Status addExisting(DbObjectFacade* record);
  // Stores at 0 .. count (count appends); 24 outside; 95 for a live duplicate elsewhere.
  virtual Status setAt(int index, ObjectId* out, DbObjectFacade* record);
  Status setAt(int index, DbObjectFacade* record);
  // Re-sorts one record after its name changed (the record's rename calls it).
  Status reindexRecord(ObjectId id);
  // Opens each live record for write and runs its finish step; the first failure.
  Status finishRecords();
  // The repair pass of damaged files: null slots and resident entries without an object get a
  // record from the factory.
  Status replaceMissingRecords(void* argument, DbObjectFacade* (*factory)(void* argument));
  // Drops the trailing records of a discarded database (and, for blocks, replaces the others).
  Status removeDatabaseEntries(DatabaseFacade* database);

  // The facade's erase hook: a table is never erased (105).
  Status eraseHook(int flag);
  // The facade's close hook: refreshes the records' cached indices and resets the bridge caches.
  Status closeHook();
  // Undo and cancel replay the table's image: the change count moves (the block table excepted).
  Status applyUndo(UndoRecorder* filer) override;

  // ---- Filing -----------------------------------------------------------------------------

  // The first-record rule of memory copies and id collection, then the whole object.
  Status writeBinary(Serializer* filer) override;
  Status readBinary(Serializer* filer) override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // The header pairs, then the table's subclass marker, type name (group 2, checked when read
  // with 676:1) and record count (group 70).
  Status readTagged(TaggedSerializer* filer) override;
  Status writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) override;
  Status readTaggedBody(TaggedSerializer* filer);
  Status writeTaggedBody(TaggedSerializer* filer);

  // ---- Access for the name index, iterators and tests --------------------------------------

  ObjectId slotAt(int position) const { return position >= 0 && position < count_ ? ids_[position] : kNullId; }
  const TableNameIndex& nameIndex() const { return index_; }
  // The record name of an id for the index: 0, or the open failure. *erased from the id entry.
  Status entryName(ObjectId id, std::string* name, int* erased) const;

 protected:
  // The common add: check_duplicates, require_id as the add operations need them.
  Status appendRecord(ObjectId* out, DbObjectFacade* record, int check_duplicates, int require_id);
  Status storeRecordAt(int index, ObjectId* out, DbObjectFacade* record, int check_duplicates);
  // A fixed record stored at its fixed index (kind, index of the database registration).
  Status storeFixedRecord(ObjectId* slot, int index, ObjectId* out, DbObjectFacade* record);
  Status findInIndex(const char* key, ObjectId* out, int include_erased) const;
  // 1 when any slot or fixed record is set (no open check, no assertion on unset fixed slots).
  int holdsRecords() const;
  // Room for one more id: 6 when memory is short.
  Status grow();
  // Appends without checks (binary input).
  Status appendSlot(ObjectId id);
  // One id read by the binary input at a stored position: null ids are dropped.
  virtual Status storedSlot(int32_t position, ObjectId id);
  // Whether memory copies and id collection hand the first record over as a strong reference
  // ahead of the table (linetypes, layers, text styles, font files), and the hand-over.
  virtual int appliesFirstRecordRule() const { return 0; }
  virtual Status firstRecordReferences(Serializer* filer);
  void setTypeName(const char* name);
  void dropIndex() { index_.clear(); }
  // Reads the name of a record facade (empty for none).
  static std::string recordName(DbObjectFacade* record);
  int checkOpen(const char* where) const;

  ObjectId* ids_ = nullptr;
  int capacity_ = 0;
  int count_ = 0;
  char* type_name_ = nullptr;
  mutable TableNameIndex index_;
};

// The table implementation of a facade; null for null or another class.
TableImpl* table_impl_of(const DbObjectFacade* object);

// The type name of a table kind 1 .. 11 (group 2 of the tagged form); null for another kind.
const char* table_type_name(int kind);

// What every table class of one kind has alike: the kind, its type name set at construction and
// the descriptor it answers isA with. Base is TableImpl or the view table base.
template <class Base, int Kind, ClassDescriptor* const* Descriptor>
class TableOfKind : public Base {
  static_assert(Kind >= kTableKindBlock && Kind <= kTableKindViewportEntity, "a table kind");

 public:
  explicit TableOfKind(DbObjectFacade* facade) : Base(facade) { this->setTypeName(table_type_name(Kind)); }
  RuntimeClass* isA() const override { return desc(); }
  static RuntimeClass* desc() { return *Descriptor; }
  int kind() const override { return Kind; }
};

// A table that keeps two fixed records apart from its record array, at the indices First and
// Second; count() includes them, and the binary form files their ids after the array.
template <int16_t First, int16_t Second>
class TableWithFixedRecordsImpl : public TableImpl {
 public:
  using TableImpl::TableImpl;
  Status getIdAt(int index, ObjectId* out) const override;
  // Stores at a fixed index (its database registration checked), otherwise as any table does.
  Status setAt(int index, ObjectId* out, DbObjectFacade* record) override;
  using TableImpl::setAt;
  int count() const override;
  Status indexOf(ObjectId id, int* out) const override;
  int fixedRecords(ObjectId out[2]) const override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;

 protected:
  // The fixed record ids after the table's own binary body, when that body was read (status 0).
  Status readFixedRecordIds(Serializer* filer, Status body);

  ObjectId fixed_[2];
};
extern template class TableWithFixedRecordsImpl<kModelSpaceIndex, kSheetSpaceIndex>;
extern template class TableWithFixedRecordsImpl<kByBlockLinetypeIndex, kByLayerLinetypeIndex>;

class BlockTableImpl : public TableOfKind<TableWithFixedRecordsImpl<kModelSpaceIndex, kSheetSpaceIndex>,
                                          kTableKindBlock, &g_block_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;
  Status add(ObjectId* out, DbObjectFacade* record) override;
  using TableImpl::add;
  TableIteratorImpl* newIterator(Status* status, TableIteratorFacade* iterator, DbObjectFacade* table,
                                 int at_beginning, int skip_erased) const override;
};

class LayerTableImpl : public TableOfKind<TableImpl, kTableKindLayer, &g_layer_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;

 protected:
  int appliesFirstRecordRule() const override { return 1; }
};

class TextStyleTableImpl : public TableOfKind<TableImpl, kTableKindTextStyle, &g_text_style_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;

 protected:
  int appliesFirstRecordRule() const override { return 1; }
};

class FontFileTableImpl : public TableOfKind<TableImpl, kTableKindFontFile, &g_font_file_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;
  // Repeated names are allowed.
  Status add(ObjectId* out, DbObjectFacade* record) override;
  using TableImpl::add;
  Status setAt(int index, ObjectId* out, DbObjectFacade* record) override;
  using TableImpl::setAt;

 protected:
  int appliesFirstRecordRule() const override { return 1; }
};

class LinetypeTableImpl
    : public TableOfKind<TableWithFixedRecordsImpl<kByBlockLinetypeIndex, kByLayerLinetypeIndex>, kTableKindLinetype,
                         &g_linetype_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;
  ~LinetypeTableImpl() override;
  // The record stored at index 0 is registered as the database's default linetype.
  Status setAt(int index, ObjectId* out, DbObjectFacade* record) override;
  using TableImpl::setAt;
  // Refuses the two fixed linetype names (95), then adds with the duplicate check.
  Status add(ObjectId* out, DbObjectFacade* record) override;
  using TableImpl::add;
  TableIteratorImpl* newIterator(Status* status, TableIteratorFacade* iterator, DbObjectFacade* table,
                                 int at_beginning, int skip_erased) const override;
  // Keeps the translation of stored indices while a drawing file is read.
  Status readBinaryBody(Serializer* filer) override;
  // The current index of a linetype index read from a drawing file: the fixed indices and any
  // index without a translation unchanged, -1 for a dropped or unknown position.
  int16_t translateIndex(int16_t stored) const;

 protected:
  Status storedSlot(int32_t position, ObjectId id) override;
  int appliesFirstRecordRule() const override { return 1; }

 private:
  int16_t* translation_ = nullptr;
  int translation_count_ = 0;
  // While a drawing-file read runs: the new index of every stored position (-1 dropped).
  bool tracking_translation_ = false;
  std::vector<int16_t> reading_translation_;
};

class ViewTableBaseImpl : public TableImpl {
 public:
  explicit ViewTableBaseImpl(DbObjectFacade* facade);
  RuntimeClass* isA() const override;
  static RuntimeClass* desc();
};

class ViewTableImpl : public TableOfKind<ViewTableBaseImpl, kTableKindView, &g_view_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;
};

class CoordinateSystemTableImpl
    : public TableOfKind<TableImpl, kTableKindCoordinateSystem, &g_coordinate_system_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;
};

class ViewportConfigTableImpl
    : public TableOfKind<ViewTableBaseImpl, kTableKindViewportConfig, &g_viewport_config_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;
  // Several configurations share one name: no duplicate check.
  Status add(ObjectId* out, DbObjectFacade* record) override;
  using TableImpl::add;
  Status addExisting(DbObjectFacade* record) override;
  Status setAt(int index, ObjectId* out, DbObjectFacade* record) override;
  using TableImpl::setAt;

 protected:
  // The active configurations, from the last record backwards, as strong references.
  int appliesFirstRecordRule() const override { return 1; }
  Status firstRecordReferences(Serializer* filer) override;
};

class AppNameTableImpl : public TableOfKind<TableImpl, kTableKindAppName, &g_app_name_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;
};

class DimensionStyleTableImpl
    : public TableOfKind<TableImpl, kTableKindDimensionStyle, &g_dimension_style_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;
};

class ViewportEntityTableImpl
    : public TableOfKind<TableImpl, kTableKindViewportEntity, &g_viewport_entity_table_class_desc> {
 public:
  using TableOfKind::TableOfKind;
  Status add(ObjectId* out, DbObjectFacade* record) override;
  using TableImpl::add;
  Status setAt(int index, ObjectId* out, DbObjectFacade* record) override;
  using TableImpl::setAt;
};

// ---- Iterators ---------------------------------------------------------------------------

// A walk over a table's records by position; -1 is past the end. The table is reached through
// its facade on every step.
class TableIteratorImpl : public RuntimeObject {
 public:
  // Keeps the two facades; *status 15 without a table. The table's newIterator then starts it
  // with the flags (a start run here would not yet know the derived class's visiting order).
  TableIteratorImpl(Status* status, TableIteratorFacade* owner, DbObjectFacade* table, int at_beginning,
                    int skip_erased);
  ~TableIteratorImpl() override = default;

  virtual Status start(int at_beginning, int skip_erased);
  virtual int done() const { return position_ == -1 ? 1 : 0; }
  virtual Status getRecordId(ObjectId* out) const;
  // 83 / 84: the record is open elsewhere and is delivered all the same (do not close it).
  virtual Status getRecord(int mode, DbObjectFacade** out, int open_erased) const;
  virtual void step(int forward, int skip_erased);
  // 128 when the record's owner is not this table.
  virtual Status seek(DbObjectFacade* record);
  virtual Status seek(ObjectId id);

  int position() const { return position_; }
  DbObjectFacade* table() const { return table_; }

 protected:
  // The position after one move, in this iterator's visiting order.
  virtual int nextPosition(int position, int forward, int count) const;
  virtual int firstPosition(int at_beginning, int count) const;
  virtual int isFixedPosition(int /*position*/) const { return 0; }
  const TableImpl* tableImpl() const;

  TableIteratorFacade* owner_;
  DbObjectFacade* table_;
  int position_ = -1;
};

// Visits -3, -2, then 0 .. upwards.
class BlockTableIteratorImpl : public TableIteratorImpl {
 public:
  using TableIteratorImpl::TableIteratorImpl;

 protected:
  int nextPosition(int position, int forward, int count) const override;
  int firstPosition(int at_beginning, int count) const override;
  int isFixedPosition(int position) const override;
};

// Visits 32766, 32767, then 0 .. upwards.
class LinetypeTableIteratorImpl : public TableIteratorImpl {
 public:
  using TableIteratorImpl::TableIteratorImpl;

 protected:
  int nextPosition(int position, int forward, int count) const override;
  int firstPosition(int at_beginning, int count) const override;
  int isFixedPosition(int position) const override;
};

}  // namespace tracery
