#pragma once
// Filing of the persistent-object header: what the object base contributes ahead of a class's
// own fields in the binary forms (drawing file, page file, memory copies) and in the tagged
// group-code form, the extended data that follow the class's fields, and the transfer of the
// base part to and from the core's current-entity record.
//
// Binary header by serializer kind: kinds 4 and 6 file nothing; the page file (5) adds the
// in-memory state (undo off, new, no close hook, the marking bits, the transient observers);
// the drawing file and the page file file an entity owned by a space block as two flags and no
// reference; then come the persistent observers and the own-dictionary id.
//
// Hooks: the extended-data list files itself through g_extended_data_filing, which module start
// fills (model/objects/extended_data.h: a list, or a single 16-bit 0 for none); with the hooks
// cleared an object files a 32-bit 0 in its place. The database does not yet keep its two space
// block records, which
// g_space_block_record answers; the dimension-style record class comes with the tables.
#include <cstdint>

#include "platform/object_id.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class BlockMemorySerializer;
class DatabaseFacade;
class DbObjectFacade;
class PersistentObject;
struct FilingContext;
class Serializer;
class TaggedSerializer;
struct ApplicationFilter;

// The code-102 texts that open the own-dictionary group and the observer group, and the text
// that closes either.
extern const char* const kOwnDictionaryGroupText;
extern const char* const kObserverGroupText;
extern const char* const kGroupCloseText;

// Group codes of the tagged header.
inline constexpr int16_t kHeaderCodeRecordName = 0;
inline constexpr int16_t kHeaderCodeHandle = 5;
inline constexpr int16_t kHeaderCodeGroup = 102;
inline constexpr int16_t kHeaderCodeSecondHandle = 105;
inline constexpr int16_t kHeaderCodeObserver = 330;
inline constexpr int16_t kHeaderCodeOwnDictionary = 360;

// Status of tagged pairs left unread by an object's reader.
inline constexpr Status StatusTaggedPairsLeft = 170;

// The core type word of a database object in the current-entity record (negated when erased).
inline constexpr int16_t kCoreDbObject = 26;
// Bits of the record's extended-data flag word: 1 the object has no (or empty) extended data,
// 2 the core changed the record's list.
inline constexpr int16_t kCoreNoExtendedData = 1;
inline constexpr int16_t kCoreExtendedDataChanged = 2;

// The filing of extended-data lists, installed by the extended-data unit. Any null member
// falls back to the empty-list form. write_binary is called for a null list too (it writes the
// list's empty form); read_binary makes *list when it is null; full_form tells the reader that
// the kind is 0, 1, 5 or 6.
struct ExtendedDataFiling {
  Status (*read_binary)(RuntimeObject** list, Serializer* filer, int full_form) = nullptr;
  Status (*write_binary)(const RuntimeObject* list, Serializer* filer) = nullptr;
  // The pairs before (after 0) or after (after 1) the object's own pairs.
  Status (*read_tagged)(RuntimeObject** list, TaggedSerializer* filer, int after) = nullptr;
  // The groups of the applications the filter selects (null: every application).
  Status (*write_tagged)(const RuntimeObject* list, TaggedSerializer* filer, int flag,
                         const ApplicationFilter* applications) = nullptr;
  // A copy of a list (null when out of memory).
  RuntimeObject* (*copy)(const RuntimeObject* list) = nullptr;
};
extern ExtendedDataFiling g_extended_data_filing;

// The database's first (which 0) or second (which 1) space block record; null while unknown.
extern ObjectId (*g_space_block_record)(DatabaseFacade* database, int which);

// The dimension-style record class: its objects file their handle under code 105.
extern ClassDescriptor* g_dimension_style_class;

// The binary header of the object through a serializer; the serializer's status. Filing a
// header twice for one object (bit 0 of the filing state set) is an assertion.
Status readObjectHeader(PersistentObject* object, Serializer* filer);
// The header of a drawing-file record body (a block-memory serializer of the drawing-file kind,
// context its filing context) in one pass, as readObjectHeader reads it there: true when read
// (the body's status tells how it went); false, with nothing read and the header not marked
// filed, when it must be read field by field (readObjectHeader then).
bool readRecordHeaderAtOnce(PersistentObject* object, BlockMemorySerializer* body, FilingContext* context);
// 1 (the default): readRecordHeaderAtOnce decodes the common header on the body's read road and
// stores it straight into the object; 0 sends every header the field-gathering pass (to compare
// the two).
extern int g_record_header_fast_reads;
Status writeObjectHeader(PersistentObject* object, Serializer* filer);
// The tagged header. The reader takes pairs until the serializer stops; nested groups give 52.
Status readObjectHeaderTagged(PersistentObject* object, TaggedSerializer* filer);
Status writeObjectHeaderTagged(PersistentObject* object, TaggedSerializer* filer);

// The whole object in the group-coded form (PersistentObject::readTagged and writeTagged): the
// extended-data pairs around the object's own. Until public objects have tagged filers of their
// own, the object's part is the base header.
Status read_tagged_object(PersistentObject* object, TaggedSerializer* filer);
Status write_tagged_object(PersistentObject* object, TaggedSerializer* filer, int flag,
                           const ApplicationFilter* applications);

// The extended data of an object's tagged form, for the classes whose tagged filers stand in
// for the whole object. The writer writes the groups of the applications the filter selects
// (null: every application) after the object's own pairs; an object without a list writes
// none. The reader takes the extended-data pairs that precede (after 0) or follow (after 1) the
// object's own, where the reader stands at them, into the object's list (made when missing).
// Both answer the serializer's status.
Status write_tagged_extended_data(PersistentObject* object, TaggedSerializer* filer, int flag,
                                  const ApplicationFilter* applications);
Status read_tagged_extended_data(PersistentObject* object, TaggedSerializer* filer, int after);

// The extended data after the class's fields (kind 4 files none).
Status readExtendedDataBinary(PersistentObject* object, Serializer* filer);
Status writeExtendedDataBinary(PersistentObject* object, Serializer* filer);

// The base part of the transfer with g_current_entity.
void toCoreRecord(PersistentObject* object);
Status fromCoreRecord(PersistentObject* object);

// 123 when the object's handle is null, else 0.
Status checkHandle(PersistentObject* object, int fix_mode);

// Puts the hooks back as at start-up.
void reset_object_header_filing_state();

}  // namespace tracery
