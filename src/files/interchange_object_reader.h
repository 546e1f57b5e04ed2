#pragma once
// The object side of the interchange import: the classes, the tables the object model files
// itself (with their records, the block records among them), the block markers, the entities
// that live only in the object model and the objects of a file loaded whole, each read by the
// database object through its own tagged reader.
//
// InterchangeObjectReader is that tagged reader. It knows the file only through the read access
// table, the group reader's operations handed to it with the reader itself. It delivers one
// record's groups as pairs (a record ends at the next group 0, which stays the file's current
// group), or in section mode every group up to the section's end word. References (the id codes)
// name objects by their handles: in a load they become the ids of the drawing's objects of those
// handles (an id is reserved for a handle not met yet); in a merge they read as null.
//
// An object whose handle names a live object of the drawing is read into that object; a table
// record whose name the table holds already is read into that record, and its handle is taken
// as a name of the record for the references that follow. Any other object is made from the
// class its record name names and added under the file's handle.
#include <cstdint>
#include <unordered_map>

#include "platform/object_id.h"
#include "serialization/tagged_reader.h"
#include "store/handle64.h"

namespace tracery {

class DatabaseImpl;
class DbObjectFacade;
struct IdEntry;

// The group reader's operations that the object side calls back through.
struct InterchangeReadAccess {
  // 1 when a group was read, 0 at the end, on a read error or for a damaged group.
  int (*read_group)(void* source);
  // 1 when the last read_group stopped at damage rather than at the end of the file.
  int (*read_failed)(void* source);
  int (*code)(void* source);
  int (*value_type)(void* source);  // an InterchangeValueType
  const char* (*text)(void* source);
  double (*real)(void* source);
  int32_t (*integer)(void* source);
  const uint8_t* (*chunk)(void* source);
  int (*chunk_length)(void* source);
  // Remembers and returns to a place in the file with its line count.
  long long (*save_position)(void* source, int* line);
  void (*restore_position)(void* source, long long offset, int line);
  // Prints where the last group was read (a failure, or a warning when warning is 1).
  void (*report_position)(void* source, int warning);
  // 1 in merge mode.
  int (*merge_mode)(void* source);
};

// What peekRecord finds in the record ahead.
struct InterchangeRecordPeek {
  Handle64 handle;   // group 5 (or 105); null when none
  Handle64 owner;    // the first 330 outside a 102 group; null when none
  char name[256];    // the first group 2, cut to the buffer; empty when none
  int space = 0;     // group 67: 1 sheet space
};

class InterchangeObjectReader final : public TaggedTextSerializer {
 public:
  // database null: references read as null ids (a merge).
  InterchangeObjectReader(const InterchangeReadAccess* access, void* source, DatabaseImpl* database);
  ~InterchangeObjectReader() override;

  // Starts the record whose name is the file's current group: the status and captured values
  // as new, strict order on.
  void beginRecord();
  // Section mode: every group is delivered, group 0 too, up to the section's end word.
  void beginSection();
  // The groups of the record ahead, the file's position left where it was.
  void peekRecord(InterchangeRecordPeek* out);
  // Passes over what an object's reader left of its record: 1, or 0 when the file broke off.
  int skipRest();
  // 1 when the record's next group is an application name (its extended data begins there, the
  // file stands at it); the group is delivered again by the next read either way.
  int nextStartsExtendedData() {
    if (!fetchPair()) return 0;
    pending_ = 1;
    return current_pair_.code == 1001 ? 1 : 0;
  }

  int fetchPair() override;
  int kind() const override { return kind_; }
  // Objects read what the interchange file holds of them, as the drawing file does.
  int fileEveryValue() const override { return 0; }
  // Readers that answer kind 3 read a value list whole (a dictionary then replaces its
  // entries instead of adding to them).
  void setKind(int kind) { kind_ = kind; }

  // 1 when the file failed or ended within the record or section.
  int broken() const { return broken_; }
  // 1 when the last record or section ended at the file's next group 0 (its text is the file's).
  int ended() const { return ended_; }
  const Handle64& ownerHandle() const { return owner_; }

  // The id of a handle of the file: a remapped record, else the drawing's entry of the handle
  // (reserved when create is set and it is missing); null in a merge or for the null handle.
  IdEntry* idOfHandle(const Handle64& handle, int create);
  // A handle of the file that names an existing object of another handle.
  void remapHandle(const Handle64& handle, IdEntry* entry);
  // The owner that an owning reference read before gave the object of an id (null for none):
  // an object's tagged header names no owner, so an object owned through a reference of another
  // (a proxy's) takes that owner when it is made.
  void noteOwned(IdEntry* owned, IdEntry* owner);
  IdEntry* pendingOwnerOf(IdEntry* owned) const;
  // The highest handle of the file met so far.
  const Handle64& highestHandle() const { return highest_; }
  // Met for every entity of a load: inline, the handles compared as plain 64-bit numbers.
  void noteHandle(const Handle64& handle) {
    const auto value = [](const Handle64& h) { return uint64_t{h.highWord()} << 32 | h.lowWord(); };
    if (value(highest_) < value(handle)) highest_ = handle;
  }

  const InterchangeReadAccess* access() const { return access_; }
  void* source() const { return source_; }
  DatabaseImpl* database() const { return database_; }

 private:
  const InterchangeReadAccess* access_;
  void* source_;
  DatabaseImpl* database_;
  int kind_;
  int section_ = 0;
  int ended_ = 0;
  int broken_ = 0;
  int nesting_ = 0;  // inside a 102 group
  Handle64 owner_;
  Handle64 highest_;
  std::unordered_map<uint64_t, IdEntry*> remapped_;
  std::unordered_map<IdEntry*, IdEntry*> owners_;
};

// The section readers of a load. Each starts at the group after the section's (or table's)
// name and answers 1 when it read up to the end word, 0 after a failure (its message printed;
// the caller reports the position).
int read_interchange_classes(InterchangeObjectReader* reader);
// One table the object model files itself (kind of the drawing's tables), its records up to
// the table's end word.
int read_interchange_table(InterchangeObjectReader* reader, int table_kind);
// The records of the table of that name further on in the tables section, read ahead of the
// tables before it (whose records may name them), the file left where it stood: 1 when read or
// when the section holds no such table, 0 after a failure. The table is read again in its turn.
int read_interchange_table_ahead(InterchangeObjectReader* reader, const char* table_name, int table_kind);
int read_interchange_objects(InterchangeObjectReader* reader);
// A block marker whose record name (end 0 the block's begin, 1 its end) is the file's current
// group, read into the marker of its block record (made under the file's handle when the
// record has none): 1 with the record's id, 0 after a failure. For an end marker *record holds
// the block being read on entry.
int read_interchange_block_marker(InterchangeObjectReader* reader, int end, ObjectId* record);
// An entity of a class that only the object model knows, whose record name is the file's
// current group, made under the file's handle and appended (target 0 model space, 1 sheet
// space, 2 the block definition being read): 1 with its id in *made, 0 after a failure; -1 when
// the record name names no entity class (nothing read).
int read_interchange_object_entity(InterchangeObjectReader* reader, int target, ObjectId* made);

// Adds a new object to the database under the file's handle, or under a new one when the file
// gave none or the handle names an object already: the add's status.
Status add_under_file_handle(DatabaseImpl* database, DbObjectFacade* object, const Handle64& handle);

// 1 when the handle names no object of the database yet (an id reserved for it counts as free).
int interchange_handle_free(DatabaseImpl* database, const Handle64& handle);

// The blocks completion of a load: every block record has both its markers (a record the file
// gave no block definition is refused with 158:7 and its name). 1, or 0.
int complete_interchange_blocks(DatabaseImpl* database);

// The class of a record name: the database's registered classes, else the run-time classes.
RuntimeClass* class_for_record_name(DatabaseImpl* database, const char* record_name);

}  // namespace tracery
