// The binary and tagged forms of the tables. The binary form is the record count and one owning
// weak reference per slot (the block and linetype tables then their two fixed records as owning
// strong references); the tagged form is the table's subclass marker, its type name and the
// record count. Records file themselves (table_record.cpp).
#include <cstring>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "model/objects/id_resolution.h"
#include "store/id_list.h"
#include "store/module_memory.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "model/objects/database_impl.h"
#include "serialization/group_codes.h"
#include "serialization/serializer.h"
#include "model/objects/symbol_table.h"
#include "serialization/tagged_serializer.h"
#include "store/typed_values.h"
#include "api/facade.h"

namespace tracery {

// The marker is passed to both writeTaggedBody and readTaggedBody, so a changed text would no
// longer match data written earlier.
const char* const kTableSubclassMarker = "SymbolTable";

namespace {

constexpr int16_t kCodeTableTypeName = 2;
constexpr int16_t kCodeTableCount = 70;
constexpr int kMessageTableTypeName = 1;

// Hands a failed status to check_call_result and lets StatusOk pass silently. It is used for the
// results of close(), which do not alter what the calling method returns.
void report_status(const char* expr, Status status, const char* file, int line) {
  if (status != StatusOk) check_call_result(expr, file, line, status_text(status));
}

// Whether a dependent record goes into a binary form that is not a page or undo image.
bool dependent_record_kept(int table_kind, const TableRecordImpl* record) {
  // The order of the tests matters. Application names are kept whatever the hook says, and a block
  // is settled by its own reference test before the hook is asked. Layers, linetypes and
  // shape-file text styles need a hook that is set and answers true; the remaining kinds of table
  // keep no dependent record.
  if (table_kind == kTableKindAppName) return true;
  if (table_kind == kTableKindBlock) return block_record_is_external_reference(record) != 0;
  if (!g_table_hooks.reference_flag || !g_table_hooks.reference_flag()) return false;
  if (table_kind == kTableKindLayer || table_kind == kTableKindLinetype) return true;
  if (table_kind == kTableKindTextStyle) {
    const auto* style = dynamic_cast<const TextStyleRecordImpl*>(record);
    return style && style->shapeFile;
  }
  return false;
}

}  // namespace

// A null record or one of another class fails the cast and answers 0, so callers need not test the
// class first.
int block_record_is_external_reference(const TableRecordImpl* record) {
  const auto* block = dynamic_cast<const BlockRecordImpl*>(record);
  return block && block->isReference() ? 1 : 0;
}

// ---- Binary form -------------------------------------------------------------------------

Status TableImpl::readBinaryBody(Serializer* filer) {
  // The table is emptied first, because storedSlot appends to what is there. A count of zero or
  // below runs no loop and leaves the table empty.
  index_.clear();
  count_ = 0;
  int32_t stored = 0;
  filer->readInt32(&stored);
  for (int32_t position = 0; position < stored && filer->status() == StatusOk; ++position) {
    ObjectId id;
    if (filer->readOwningWeakRef(&id) != StatusOk) break;
    const Status appended = storedSlot(position, id);
    // A slot the table refuses becomes the filer's status, since that status is what this method
    // answers.
    if (appended != StatusOk) {
      filer->setStatus(appended);
      break;
    }
  }
  return filer->status();
}

Status TableImpl::storedSlot(int32_t, ObjectId id) {
  // Null slots are dropped and later records move up: stored slots A, null, B become A at index 0
  // and B at index 1. The position is ignored here; the linetype table's override uses it to
  // record such shifts.
  if (id.isNull()) return StatusOk;
  return appendSlot(id);
}

Status TableImpl::writeBinaryBody(Serializer* filer) {
  // The reader takes exactly this many references, so each pass of the loop has to write one, null
  // or not. Leaving a slot out would shift the references after it.
  filer->writeInt32(count_);
  const int kind_of_filer = filer->kind();
  // These two kinds get each id as it stands, without opening the record. The tests for dependent
  // and left-out records apply to the other kinds.
  const bool every_slot = kind_of_filer == 2 || kind_of_filer == kSerializerKindPageFile;
  // A save may leave records out of the file (the references' housekeeping): their slots go null.
  const DatabaseImpl* saving = every_slot ? nullptr : database_impl_of(database());
  for (int position = 0; position < count_ && filer->status() == StatusOk; ++position) {
    const ObjectId id = ids_[position];
    if (every_slot || id.isNull()) {
      filer->writeOwningWeakRef(&id);
      continue;
    }
    if (saving && saving->leftOutOfSave(id.entry())) {
      const ObjectId none;
      filer->writeOwningWeakRef(&none);
      continue;
    }
    DbObjectFacade* object = nullptr;
    const Status opened = open_object(&object, id, 0, 1);
    ObjectId written;  // null unless the record goes in
    if (opened == StatusOk) {
      const TableRecordImpl* record = table_record_impl_of(object);
      if (record && (!record->dependent() || dependent_record_kept(kind(), record))) {
        written = id;
      } else if (record) {
        // The record does not go into this form, so its final id entry loses the modified mark;
        // the other flag bits are kept.
        IdEntry* entry = final_id_entry(id.entry());
        if (entry) entry->flags = static_cast<uint16_t>(entry->flags & ~kIdModified);
      }
      report_status("object->close()", object->close(), __FILE__, __LINE__);
    } else if (id_left_in_file(id.entry())) {
      // A record that could not be read stays in the drawing (a save copies it as it was): the
      // table keeps its place.
      written = id;
    }
    filer->writeOwningWeakRef(&written);
  }
  return filer->status();
}

Status TableImpl::firstRecordReferences(Serializer* filer) {
  IdList list;
  // Slot 0 is read without a test here; writeBinary makes sure that count_ is above 0 before it
  // calls.
  const Status added = list.add(ids_[0], kReferenceStrong);
  if (added != StatusOk) return added;
  return filer->mergeIdList(&list);
}

Status TableImpl::writeBinary(Serializer* filer) {
  const int kind_of_filer = filer->kind();
  // The extra strong references are merged before the base class writes, and for these two kinds
  // of filer alone. A failed merge stops the write before the body is begun.
  if ((kind_of_filer == kSerializerKindMemory || kind_of_filer == kSerializerKindIdCollecting) && count_ > 0 &&
      appliesFirstRecordRule()) {
    const Status merged = firstRecordReferences(filer);
    if (merged != StatusOk) return merged;
  }
  return PersistentObject::writeBinary(filer);
}

// A drawing-file read also builds a map from stored positions to indices in memory, since dropped
// null slots shift the later records. Stored slots A, null, B give the map 0, -1, 1. storedSlot
// fills the vector while tracking is on, and the result is then copied into translation_.
Status LinetypeTableImpl::readBinaryBody(Serializer* filer) {
  reading_translation_.clear();
  const bool translate = filer->kind() == kSerializerKindDrawingFile;
  tracking_translation_ = translate;
  const Status status = TableImpl::readBinaryBody(filer);
  tracking_translation_ = false;
  if (translate) {
    TR_ASSERT(translation_ == nullptr);
    // A map that already exists is kept. An allocation failure reaches the filer only if no
    // earlier error stands there.
    if (!translation_ && !reading_translation_.empty()) {
      const size_t n = reading_translation_.size();
      translation_ = static_cast<int16_t*>(mem_alloc(sizeof(int16_t) * n));
      if (translation_) {
        std::memcpy(translation_, reading_translation_.data(), sizeof(int16_t) * n);
        translation_count_ = static_cast<int>(n);
      } else if (filer->status() == StatusOk) {
        filer->setStatus(StatusOutOfMemory);
      }
    }
    reading_translation_.clear();
  }
  return readFixedRecordIds(filer, status);
}

Status LinetypeTableImpl::storedSlot(int32_t position, ObjectId id) {
  // Stored indices are 16-bit: positions beyond them cannot be named by an entity.
  if (tracking_translation_ && position < kByBlockLinetypeIndex)
    reading_translation_.push_back(id.isNull() ? static_cast<int16_t>(-1) : static_cast<int16_t>(count_));
  return TableImpl::storedSlot(position, id);
}

// Collects the active configuration's records instead of slot 0. The scan runs backwards and ends
// at the first other record after a match: with names A, *ACTIVE, *ACTIVE, B it passes B, takes
// both active ones and stops at A. It relies on the active records standing together.
Status ViewportConfigTableImpl::firstRecordReferences(Serializer* filer) {
  IdList list;
  int collected = 0;
  for (int position = count_ - 1; position >= 0; --position) {
    const ObjectId id = ids_[position];
    if (id.isNull()) continue;
    DbObjectFacade* object = nullptr;
    const Status opened = open_object(&object, id, 0, 0);
    // A record whose opening is refused is passed over without ending the run; other failures stop
    // the write.
    if (opened == StatusOpenRefused) continue;
    if (opened != StatusOk) {
      filer->setStatus(opened);
      return opened;
    }
    const TableRecordImpl* record = table_record_impl_of(object);
    if (!dynamic_cast<const ViewportConfigRecordImpl*>(record)) {
      report_status("object->close()", object->close(), __FILE__, __LINE__);
      filer->setStatus(StatusUnexpectedClass);
      return StatusUnexpectedClass;
    }
    // The name belongs to the record, so it is compared before the object is closed.
    const char* name = record->storedName();
    const bool active = name && std::strcmp(name, kActiveViewportConfigName) == 0;
    report_status("object->close()", object->close(), __FILE__, __LINE__);
    if (active) {
      const Status added = list.add(id, kReferenceStrong);
      if (added != StatusOk) {
        filer->setStatus(added);
        return added;
      }
      ++collected;
    } else if (collected > 0) {
      break;
    }
  }
  if (collected == 0) return StatusOk;
  return filer->mergeIdList(&list);
}

// ---- Tagged form -------------------------------------------------------------------------

Status TableImpl::writeTaggedBody(TaggedSerializer* filer) {
  filer->writeText(kCodeSubclassMarker, kTableSubclassMarker);
  filer->writeText(kCodeTableTypeName, type_name_ ? type_name_ : "");
  filer->writeInt16(kCodeTableCount, static_cast<int16_t>(count()));
  return filer->status();
}

Status TableImpl::readTaggedBody(TaggedSerializer* filer) {
  if (!filer->expectSubclassMarker(kTableSubclassMarker)) return filer->status();
  TypedValue pair{};
  // Only the type name is checked. The count in group 70 is stepped over like other groups and
  // does not size the table.
  while (filer->readPair(&pair) == StatusOk) {
    if (pair.code != kCodeTableTypeName) continue;
    const char* name = pair.value.text ? pair.value.text : "";
    const char* expected = type_name_ ? type_name_ : "";
    if (std::strcmp(name, expected) != 0) {
      filer->reportError(StatusRecordTaggedError, "%s: %s, %s", lookup_message(kRecordMessageGroup, kMessageTableTypeName),
                         name, expected);
      return filer->status();
    }
  }
  // The pair that ended the table belongs to whoever reads on.
  filer->pushBack();
  return filer->status();
}

Status TableImpl::writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) {
  // Header, body and extended data go out in this order, and the first failure stops the rest.
  const Status header = writeObjectHeaderTagged(this, filer);
  if (header != StatusOk) return header;
  const Status body = writeTaggedBody(filer);
  if (body != StatusOk) return body;
  return write_tagged_extended_data(this, filer, flag, applications);
}

Status TableImpl::readTagged(TaggedSerializer* filer) {
  // Block tables do not advance the change count, in line with block records.
  if (kind() != kTableKindBlock) note_table_change();
  // The undo image is requested before the first pair is read, so a refused modification leaves
  // the table's contents as they were.
  const Status modify = beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return modify;
  read_tagged_extended_data(this, filer, 0);
  readObjectHeaderTagged(this, filer);
  const Status body = readTaggedBody(filer);
  if (body != StatusOk) return body;
  return read_tagged_extended_data(this, filer, 1);
}

}  // namespace tracery
