#pragma once
// The public classes of the named tables: one table facade per table kind over the table
// implementations (model/objects/symbol_table.h), and one iterator facade per table facade.
// A table facade holds only its implementation and forwards every operation to it: look-ups
// by name, opening records, adding records and making iterators. Records are passed as their
// database-object facades.
//
// Iterator facades belong to their caller, who destroys them with deleteObject(1); that also
// destroys the iterator implementation. An iterator must not outlive its table facade.
#include <new>

#include "api/facade.h"
#include "api/table_record_facade.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class TableImpl;
class TableIteratorImpl;
class TextSource;

// The walk over a table's records. Not a class of its own for kind tests; made with
// object_new.
class TableIteratorFacade : public RuntimeObject {
 public:
  TableIteratorFacade() = default;
  // Destroys the implementation.
  ~TableIteratorFacade() override;

  void start(int at_beginning, int skip_erased);
  int done() const;
  // 129 when done.
  Status getRecordId(ObjectId* out) const;
  // 129 when done (out untouched); 83 / 84: the record is open elsewhere and is handed out all
  // the same; the caller must not close it.
  Status getRecord(int mode, DbObjectFacade** out, int open_erased) const;
  void step(int forward, int skip_erased);
  // 128 when the record is not in this iterator's table; 46 when the id is no record.
  Status seek(ObjectId id);
  Status seek(DbObjectFacade* record);

  TableIteratorImpl* impl() const { return impl_; }
  void setImpl(TableIteratorImpl* impl) { impl_ = impl; }

 protected:
  // getRecord for the typed forms: a record that fails the kind test is closed again unless
  // it was open elsewhere and answers 46 with a null out. *done is set when the iterator is
  // past the end (the caller's slot is then left alone).
  Status getRecordOfKind(int mode, DbObjectFacade** out, int open_erased, int (*of_kind)(const DbObjectFacade*),
                         int* done) const;

 private:
  TableIteratorImpl* impl_ = nullptr;
};

// The iterator of a derived table: getRecord hands out, and seek takes, the table's own record
// class; the untyped forms stay available.
template <class Base, class Record>
class TypedTableIteratorFacade : public Base {
 public:
  using Base::getRecord;
  using Base::seek;

  // As the untyped getRecord (129 when done, out untouched; 83 / 84 handed out all the same).
  // A record not of the table's record class is closed again unless it was open elsewhere, and
  // answers 46 with a null out.
  Status getRecord(int mode, Record** out, int open_erased) const {
    DbObjectFacade* record = nullptr;
    int done = 0;
    const Status status = this->getRecordOfKind(mode, &record, open_erased, &isRecordOfKind, &done);
    if (!done) *out = static_cast<Record*>(record);
    return status;
  }
  Status seek(Record* record) { return TableIteratorFacade::seek(static_cast<DbObjectFacade*>(record)); }

 private:
  static int isRecordOfKind(const DbObjectFacade* record) { return dynamic_cast<const Record*>(record) != nullptr; }
};

// The base of the table facades; its registering constructor binds a TableImpl.
class TableFacade : public DbObjectFacade {
 public:
  TableFacade();
  // The plain constructor: no implementation.
  explicit TableFacade(int flag) : DbObjectFacade(flag) {}
  RuntimeClass* isA() const override;

  TableImpl* tableImpl() const;

  // Looks the name up (erased records too with open_erased) and opens the record in the mode.
  Status getRecord(const char* name, int mode, DbObjectFacade** out, int open_erased);
  Status getRecord(const TextSource* name, int mode, DbObjectFacade** out, int open_erased);
  // The id of the record of that name; 22 absent, 33 null name.
  Status getIdByName(const char* name, ObjectId* out, int include_erased);
  Status getIdByName(const TextSource* name, ObjectId* out, int include_erased);
  // Nonzero when a live record of that name is present.
  int has(const char* name);
  int has(const TextSource* name);
  // A new iterator (6 when out of memory; null out slot on any failure).
  Status newIterator(TableIteratorFacade** out, int at_beginning, int skip_erased);
  // Appends a record (95 duplicate name, 124 table in no database).
  Status add(DbObjectFacade* record);
  Status add(ObjectId* out, DbObjectFacade* record);

  // The hooks of the object base: a write open moves the table change count (the block table
  // excepted); a table is never erased (105); the close refreshes the records' cached indices.
  Status openHook(int mode) override;
  Status eraseHook(int flag) override;
  Status closeHook() override;

 protected:
  void bindImpl(TableImpl* impl);
  // newIterator with the iterator class of the derived facade.
  template <class T>
  Status newIteratorOf(T** out, int at_beginning, int skip_erased) {
    TableIteratorFacade* made = nullptr;
    void* memory = object_new(sizeof(T));
    if (memory) made = new (memory) T();
    *out = static_cast<T*>(made);
    if (!made) return StatusOutOfMemory;
    const Status status = makeIterator(made, at_beginning, skip_erased);
    if (status != StatusOk) *out = nullptr;
    return status;
  }

 private:
  // Asks the implementation for the iterator's implementation; on failure destroys the
  // iterator facade.
  Status makeIterator(TableIteratorFacade* iterator, int at_beginning, int skip_erased);
};

class BlockTableIteratorFacade : public TypedTableIteratorFacade<TableIteratorFacade, BlockRecordFacade> {
 public:
  BlockTableIteratorFacade() = default;
};

class BlockTableFacade : public TableFacade {
 public:
  BlockTableFacade();
  explicit BlockTableFacade(int flag) : TableFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(BlockTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class LayerTableIteratorFacade : public TypedTableIteratorFacade<TableIteratorFacade, LayerRecordFacade> {
 public:
  LayerTableIteratorFacade() = default;
};

class LayerTableFacade : public TableFacade {
 public:
  LayerTableFacade();
  explicit LayerTableFacade(int flag) : TableFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(LayerTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class TextStyleTableIteratorFacade : public TypedTableIteratorFacade<TableIteratorFacade, TextStyleRecordFacade> {
 public:
  TextStyleTableIteratorFacade() = default;
};

class TextStyleTableFacade : public TableFacade {
 public:
  TextStyleTableFacade();
  explicit TextStyleTableFacade(int flag) : TableFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(TextStyleTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class FontFileTableIteratorFacade : public TypedTableIteratorFacade<TableIteratorFacade, FontFileRecordFacade> {
 public:
  FontFileTableIteratorFacade() = default;
};

class FontFileTableFacade : public TableFacade {
 public:
  FontFileTableFacade();
  explicit FontFileTableFacade(int flag) : TableFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(FontFileTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class LinetypeTableIteratorFacade : public TypedTableIteratorFacade<TableIteratorFacade, LinetypeRecordFacade> {
 public:
  LinetypeTableIteratorFacade() = default;
};

class LinetypeTableFacade : public TableFacade {
 public:
  LinetypeTableFacade();
  explicit LinetypeTableFacade(int flag) : TableFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(LinetypeTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class ViewTableBaseIteratorFacade : public TypedTableIteratorFacade<TableIteratorFacade, ViewRecordBaseFacade> {
 public:
  ViewTableBaseIteratorFacade() = default;
};

class ViewTableBaseFacade : public TableFacade {
 public:
  ViewTableBaseFacade();
  explicit ViewTableBaseFacade(int flag) : TableFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(ViewTableBaseIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class ViewTableIteratorFacade : public TypedTableIteratorFacade<ViewTableBaseIteratorFacade, ViewRecordFacade> {
 public:
  ViewTableIteratorFacade() = default;
};

class ViewTableFacade : public ViewTableBaseFacade {
 public:
  ViewTableFacade();
  explicit ViewTableFacade(int flag) : ViewTableBaseFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(ViewTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class CoordinateSystemTableIteratorFacade : public TypedTableIteratorFacade<TableIteratorFacade, CoordinateSystemRecordFacade> {
 public:
  CoordinateSystemTableIteratorFacade() = default;
};

class CoordinateSystemTableFacade : public TableFacade {
 public:
  CoordinateSystemTableFacade();
  explicit CoordinateSystemTableFacade(int flag) : TableFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(CoordinateSystemTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class ViewportConfigTableIteratorFacade : public TypedTableIteratorFacade<ViewTableBaseIteratorFacade, ViewportConfigRecordFacade> {
 public:
  ViewportConfigTableIteratorFacade() = default;
};

class ViewportConfigTableFacade : public ViewTableBaseFacade {
 public:
  ViewportConfigTableFacade();
  explicit ViewportConfigTableFacade(int flag) : ViewTableBaseFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(ViewportConfigTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class AppNameTableIteratorFacade : public TypedTableIteratorFacade<TableIteratorFacade, AppNameRecordFacade> {
 public:
  AppNameTableIteratorFacade() = default;
};

class AppNameTableFacade : public TableFacade {
 public:
  AppNameTableFacade();
  explicit AppNameTableFacade(int flag) : TableFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(AppNameTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class DimensionStyleTableIteratorFacade : public TypedTableIteratorFacade<TableIteratorFacade, DimensionStyleRecordFacade> {
 public:
  DimensionStyleTableIteratorFacade() = default;
};

class DimensionStyleTableFacade : public TableFacade {
 public:
  DimensionStyleTableFacade();
  explicit DimensionStyleTableFacade(int flag) : TableFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(DimensionStyleTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

class ViewportEntityTableIteratorFacade : public TypedTableIteratorFacade<TableIteratorFacade, ViewportEntityRecordFacade> {
 public:
  ViewportEntityTableIteratorFacade() = default;
};

class ViewportEntityTableFacade : public TableFacade {
 public:
  ViewportEntityTableFacade();
  explicit ViewportEntityTableFacade(int flag) : TableFacade(flag) {}
  RuntimeClass* isA() const override;
  // An iterator of this table's iterator class.
  Status newIterator(ViewportEntityTableIteratorFacade** out, int at_beginning, int skip_erased);
  using TableFacade::newIterator;
};

// The creators of the table classes' descriptors are declared in api/facade.h.

}  // namespace tracery
