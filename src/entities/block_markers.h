#pragma once
// The block begin (core entity type 12) and block end (type 13) markers that bracket the
// entities of a block definition in its block record's list. Neither has fields of its own: the
// block begin files its block record's name, flags, base point and path in its place, so that a
// block definition travels as begin marker, entities, end marker; the block end files only the
// entity base.
//
// A block begin that belongs to no block record yet (one read from a value list) makes a block
// record of its own on first use and holds it; once the begin has an owner record, the held
// record's name, base point and path pass to the owner (when it has no name yet) the next time
// the record is asked for, and the held one is deleted.
//
// Provisional: the markers do not yet tell their block record that a sub-entity changed, and
// the file-dialect reader hands the record it found to the command core through
// g_block_begin_record_found (installed by the core's loader when it exists) instead of setting
// the core's pending block record itself.
#include "api/facade.h"
#include "platform/object_id.h"
#include "model/objects/entity_impl.h"

namespace tracery {

class BlockRecordFacade;
class BlockRecordImpl;

// Subclass markers of the two classes' tagged sections.
extern const char* const kBlockBeginSubclassMarker;
extern const char* const kBlockEndSubclassMarker;

// Called by the file-dialect reader of a block begin with the block record it found by name;
// null: nobody is told.
extern void (*g_block_begin_record_found)(ObjectId record);

// Bits of the block begin's 70 value.
inline constexpr int kBlockFlagAnonymous = 1;
inline constexpr int kBlockFlagAttributes = 2;
inline constexpr int kBlockFlagReference = 4;
inline constexpr int kBlockFlagOverlay = 8;
inline constexpr int kBlockFlagCoreMask = 0x70;
inline constexpr int kBlockFlagErased = 0x80;

class BlockBeginImpl : public EntityImpl {
 public:
  explicit BlockBeginImpl(DbObjectFacade* facade);
  // Deletes a held block record.
  ~BlockBeginImpl() override;

  // The block record: the owner when that is a block record (null when the owner is another
  // kind of object), else a record of its own, made on first use and held. Null when out of
  // memory.
  BlockRecordFacade* blockRecord();
  // The owner's block record implementation; null without an owner or for another kind.
  BlockRecordImpl* ownerRecordImpl() const;
  int holdsRecord() const { return held_ != nullptr; }

  // The record's flag byte of the 70 value.
  static int recordFlags(const BlockRecordImpl* record, int erased);

  // Markers go with their block: never refused on a locked layer.
  Status erase(int flag) override;
  // 105: a block marker takes no object hook.
  Status objectHook(std::intptr_t argument) override;

  // The record: type 12 with the block record's base point (the display places the block's
  // entities from it).
  int storeToCoreRecord() override;

  // After the entity base, for the drawing-file serializer only: the record's name (empty when
  // it has none); the reader reads and drops it.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: the subclass marker, then in the every-value dialect 70 flags,
  // 10 base point, -2 the first entity (the end marker for an empty block), 2 name, 3 path;
  // in the file dialect 2 name, 70 flags, 10 base point, 3 the name again, 1 path.
  Status writeTaggedBody(TaggedSerializer* filer) override;
  // The every-value dialect sets name (47 when refused), path and base point of the begin's
  // own record; the file dialect finds the record of the name (2) in the current database's
  // block table (48 without a name, 47 for an unknown one) and sets path, base point and flags
  // (80 for an erased flag; 0x20 is dropped when 4 is set); a repeated name that differs is
  // reported through the serializer.
  Status readTaggedBody(TaggedSerializer* filer) override;

 private:
  Status readTaggedValueList(TaggedSerializer* filer);
  Status readTaggedFile(TaggedSerializer* filer);
  // Opens the owner record for read unless it is open: the record and whether it was opened.
  BlockRecordImpl* openOwnerRecord(DbObjectFacade** opened) const;

  BlockRecordFacade* held_ = nullptr;
};

class BlockEndImpl : public EntityImpl {
 public:
  explicit BlockEndImpl(DbObjectFacade* facade);
  BlockRecordImpl* ownerRecordImpl() const;
  Status erase(int flag) override;
  // 105, as the begin marker.
  Status objectHook(std::intptr_t argument) override;
  // The record: type 13.
  int storeToCoreRecord() override;
  // The entity base and the subclass marker.
  Status writeTaggedBody(TaggedSerializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
};

class BlockBeginFacade : public EntityFacade {
 public:
  BlockBeginFacade();
  RuntimeClass* isA() const override;
  BlockBeginImpl* blockBeginImpl() const;
};

class BlockEndFacade : public EntityFacade {
 public:
  BlockEndFacade();
  RuntimeClass* isA() const override;
  BlockEndImpl* blockEndImpl() const;
};

// A new marker (end 0 a block begin, 1 a block end) with its implementation; null when out of
// memory. install_entity_classes makes it the block records' marker maker.
DbObjectFacade* create_block_marker(int end);
// is_marker_entity (model/objects/impl_dispatcher.h) recognises both markers with the sequence end.

// Puts the block records' marker maker back as before install_entity_classes and forgets the
// record-found hook.
void reset_block_markers_state();

}  // namespace tracery
