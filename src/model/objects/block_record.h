#pragma once
// BlockRecordImpl: the entry of the block table that owns a block's entities. It keeps them in
// an entity list (model/objects/entity_list.h), brackets them with a block-begin and a block-end
// marker entity, holds the block's base point and, for a block that refers to another drawing
// file, that file's path name.
//
// Names: the two space blocks at the fixed indices -3 and -2 keep their fixed names. A name
// that begins with '*' and an anonymous-kind letter (D, U, X) makes the block anonymous: the
// stored name is the prefix, and the visible name (getName) is the prefix followed by the
// record's index. Any other name follows the record rules (duplicate and character checks).
//
// Marker entities are created on demand (openBlockBegin / openBlockEnd, and at a write close
// when missing). A marker field holding the placeholder 1 means "to be created by the reader"
// and reads as null.
#include <cstdint>

#include "model/objects/entity_list.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "model/objects/table_record.h"

namespace tracery {

class DbObjectFacade;
class Handle64;
class Serializer;
class TaggedSerializer;

// The space blocks' fixed names and the separator of names from referenced drawings.
extern const char* const kModelSpaceBlockName;
extern const char* const kSheetSpaceBlockName;
inline constexpr char kReferenceSeparator = '|';

// Undo opcodes of the block record's partial records (1 and 2 are the entity list's own).
inline constexpr int16_t kBlockUndoInsertAfter = 1;
inline constexpr int16_t kBlockUndoUnlink = 2;
inline constexpr int16_t kBlockUndoSetEnd = 3;
inline constexpr int16_t kBlockUndoSetBegin = 4;
inline constexpr int16_t kBlockUndoEmpty = 5;

// The maker of marker entities (end 0 block begin, 1 block end); null when out of memory. The
// entity classes install theirs; until then a least marker entity stands in.
extern DbObjectFacade* (*g_block_marker_factory)(int end);

// 1 for a name whose anonymous prefix a block record keeps: '*' and D, U or X.
int is_anonymous_block_name(const char* name);
// The length of the anonymous prefix of such a name (2, or 6 after a separator).
int anonymous_prefix_length(const char* name);

class BlockRecordImpl : public TableRecordImpl, public EntityListOwner {
 public:
  explicit BlockRecordImpl(DbObjectFacade* facade);
  ~BlockRecordImpl() override;
  RecordKind recordKind() const override { return RecordKind::Block; }
  const char* kindText() const override;

  // ---- Flags, path, origin (reading checks the open state, writing announces) ---------------
  int isAnonymous() const;
  void setAnonymous(int flag);
  int hasAttributeDefinitions() const;
  void setHasAttributeDefinitions(int flag);
  int isReference() const;
  void setReference(int flag);
  int isOverlay() const;
  void setOverlay(int flag);
  // A copy of the path (module_free); null for none.
  Status getPathName(char** out) const;
  Status setPathName(const char* text);
  const char* pathName() const { return path_; }
  void origin(double out[3]) const;
  void setOrigin(const double point[3]);
  uint8_t stateBits() const { return stateBits_; }

  // ---- Names -------------------------------------------------------------------------------
  Status getName(char** out) const override;
  Status lookupName(char** out) const override;
  Status setName(const char* text) override;
  Status finish() override;

  // ---- Entities ----------------------------------------------------------------------------
  // 20 for a null entity; the list's append otherwise.
  Status appendEntity(ObjectId* out, DbObjectFacade* entity);
  Status appendEntity(DbObjectFacade* entity);
  Status appendEntityWithHandle(ObjectId* out, DbObjectFacade* entity, const Handle64& handle);
  Status linkEntity(DbObjectFacade* entity);
  Status removeEntity(ObjectId id);
  Status removeEntity(DbObjectFacade* entity);
  // Null empties the list; otherwise this list takes over the other list's entities.
  Status setEntityList(EntityList* other);
  EntityList* entityList() { return &list_; }
  // The list, given its place in the record's database first, for a run of appends that links
  // its entities itself (the record open for write for the whole run).
  EntityList* listForAppends();
  EntityList* ownedEntityList() override { return &list_; }

  // ---- Markers -----------------------------------------------------------------------------
  ObjectId blockBeginId() const;
  ObjectId blockEndId() const;
  ObjectId beginMarkerId() const override { return blockBeginId(); }
  ObjectId endMarkerId() const override { return blockEndId(); }
  // entity, or the placeholder (set_placeholder), or null; not announced.
  void setBlockBegin(DbObjectFacade* entity);
  void setBlockEnd(DbObjectFacade* entity);
  void setBlockBeginPlaceholder();
  void setBlockEndPlaceholder();
  // Opens the marker in the mode, creating it when missing.
  Status openBlockBegin(DbObjectFacade** out, int mode);
  Status openBlockEnd(DbObjectFacade** out, int mode);

  // Takes the other record's path name and origin and empties the list; 1 while a marker is
  // being created.
  Status bindFrom(BlockRecordImpl* other);

  Status closeHook() override;
  Status applyPartialUndo(Serializer* filer, ClassDescriptor* cls) override;

  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

  // Runtime state filed only by the page-file serializer.
  int32_t runtimeValue = 0;
  int32_t runtimeBit = 0;

 private:
  // The flag accessors: a read checks the record is open, a change is announced first.
  int flagValue(int32_t flag) const;
  void setFlagValue(int32_t* flag, int value);

  // Gives the list its place in the record's database once the record has an id.
  Status ensureListOwner();
  Status openMarker(ObjectId* cell, int end, DbObjectFacade** out, int mode);
  void setMarker(ObjectId* cell, DbObjectFacade* entity);
  int fileEntityList(const Serializer* filer) const;

  uint8_t stateBits_ = 0;
  int32_t anonymous_ = 0;
  int32_t hasAttributeDefinitions_ = 0;
  int32_t reference_ = 0;
  int32_t overlay_ = 0;
  ObjectId blockBegin_;
  BlockEntityList list_;
  ObjectId blockEnd_;
  double origin_[3] = {0.0, 0.0, 0.0};
  char* path_ = nullptr;
};

// The block record implementation of a facade; null for null or another class.
BlockRecordImpl* block_record_impl_of(const DbObjectFacade* object);

}  // namespace tracery
