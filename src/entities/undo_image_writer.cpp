#include "entities/undo_image_writer.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "api/facade.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/line_entity.h"
#include "objectdb/entity_impl.h"
#include "objectdb/object_header_filing.h"
#include "objectdb/object_module.h"
#include "objectdb/observers.h"
#include "objectdb/persistent_object.h"
#include "objectdb/undo_recorder.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// The image's bytes up to the extended data: class word 8; owner 8, persistent observer count 4,
// dictionary 8; layer 8, linetype 8, previous and next links 16, colour 2, linetype scale 8,
// visibility 2; then the class's own fields, at most a line's ten reals.
constexpr size_t kCommonImageSize = 8 + 20 + 52;
constexpr size_t kLargestImageSize = kCommonImageSize + 10 * 8;
// Room for the empty extended-data form behind the fields.
constexpr size_t kMaxEmptyExtendedDataSize = 8;
static_assert(kUndoImageBytesRoom == kLargestImageSize + kMaxEmptyExtendedDataSize);

// The bytes the extended-data filing writes for an object without a list, as last taken for
// the installed writer: taken again whenever another writer (or none) is installed.
using ExtendedDataWriter = Status (*)(const RuntimeObject* list, Serializer* filer);
struct EmptyExtendedDataForm {
  bool taken = false;
  ExtendedDataWriter writer = nullptr;
  uint8_t bytes[kMaxEmptyExtendedDataSize] = {};
  size_t size = 0;
};
EmptyExtendedDataForm g_empty_extended_data;

// Little-endian stores in the order the general filer writes the values.
struct ImageCursor {
  uint8_t* at;
  // The low bytes of the value, least significant first: on a little-endian host its memory
  // form, stored as one word.
  void put(uint64_t value, int bytes) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, &value, static_cast<size_t>(bytes));
      at += bytes;
    } else {
      for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(value >> (8 * i));
    }
  }
  void putEntry(const void* entry) { put(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entry)), 8); }
  void putId(const ObjectId& id) { putEntry(id.entry()); }
  void putReal(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put(bits, 8);
  }
  void putPoint(const Point3d& p) {
    putReal(p.x);
    putReal(p.y);
    putReal(p.z);
  }
  void putVector(const Vector3d& v) {
    putReal(v.x);
    putReal(v.y);
    putReal(v.z);
  }
};

enum class ImageKind { None, Line, Circle, Arc };

// Only the exact classes: a class derived from one of them files fields these do not know.
ImageKind image_kind(const ClassDescriptor* cls) {
  if (!cls) return ImageKind::None;
  if (cls == g_line_class_desc) return ImageKind::Line;
  if (cls == g_circle_class_desc) return ImageKind::Circle;
  if (cls == g_arc_class_desc) return ImageKind::Arc;
  return ImageKind::None;
}

// The entity's linetype as EntityImpl::linetypeId answers it (the three classes written here keep
// it); a pass's standard linetypes are looked up once
// a pass (the pass's database is the entity's, and nothing in a pass changes its tables).
IdEntry* linetype_entry(EntityImpl* entity, const PlainWritePass* pass) {
  const int selector = entity->linetypeSelector();
  if (!pass || !pass->database || selector < 0 || selector >= kLinetypeSelectorExplicit) {
    ObjectId linetype;
    entity->linetypeId(&linetype);
    return linetype.entry();
  }
  const auto bit = static_cast<uint8_t>(1u << selector);
  if (!(pass->standard_linetypes_taken & bit)) {
    pass->standard_linetypes[selector] = standard_linetype_id(pass->database, selector).entry();
    pass->standard_linetypes_taken = static_cast<uint8_t>(pass->standard_linetypes_taken | bit);
  }
  return pass->standard_linetypes[selector];
}

// The class word, the object header as a recorder takes it (owner, no persistent observer, own
// dictionary) and the entity's common fields (the links as kept).
void put_common_fields(ImageCursor& out, const ClassDescriptor* cls, EntityImpl* entity, const PlainWritePass* pass) {
  out.putEntry(cls);
  out.putId(entity->ownerId());
  out.put(0, 4);
  ObjectId dictionary;
  entity->ownDictionaryId(&dictionary);
  out.putId(dictionary);
  out.putId(entity->storedLayerId());
  out.putEntry(linetype_entry(entity, pass));
  out.putEntry(entity->keptPreviousLink());
  out.putEntry(entity->keptNextLink());
  const uint32_t layout = entity->layoutFlags();
  out.put(layout & kEntityColourMask, 2);
  out.putReal(entity->linetypeScale());
  out.put((layout >> 9) & 3u, 2);
}

void put_circle_fields(ImageCursor& out, const CircleImpl* circle) {
  out.putPoint(circle->keptCentre());
  out.putReal(circle->radius());
  out.putReal(circle->storedThickness());
  out.putVector(circle->storedNormal());
}

// The empty extended-data form for the installed writer, taken from the object (which has no
// list) in a scratch recorder of the same kind; null when it cannot be had or does not fit, and
// the general write is then used.
const EmptyExtendedDataForm* take_empty_extended_data_form(PersistentObject* object);
inline const EmptyExtendedDataForm* empty_extended_data_form(PersistentObject* object) {
  const EmptyExtendedDataForm& form = g_empty_extended_data;
  if (form.taken && form.writer == g_extended_data_filing.write_binary) return form.size > 0 ? &form : nullptr;
  return take_empty_extended_data_form(object);
}

const EmptyExtendedDataForm* take_empty_extended_data_form(PersistentObject* object) {
  EmptyExtendedDataForm& form = g_empty_extended_data;
  form = EmptyExtendedDataForm();
  form.taken = true;
  form.writer = g_extended_data_filing.write_binary;
  UndoRecorder scratch(kUndoObjectTag);
  writeExtendedDataBinary(object, &scratch);
  const GrowableMemoryBuffer& buffer = scratch.buffer();
  const auto size = static_cast<size_t>(buffer.dataEnd());
  if (scratch.status() != StatusOk || size == 0 || size > kMaxEmptyExtendedDataSize) return nullptr;
  std::memcpy(form.bytes, buffer.data(), size);
  form.size = size;
  return &form;
}

}  // namespace

void reset_undo_image_writer_state() { g_empty_extended_data = EmptyExtendedDataForm(); }
TR_REGISTER_STATE_RESET(reset_undo_image_writer_state, kResetRankEntities)

namespace {

// The class word and the fields of a line, circle or arc of exactly its class, bound to its facade,
// without observers or extended data: the bytes written into out (room for kLargestImageSize),
// or 0 with nothing to rely on for any other object.
size_t put_image(PersistentObject* object, const PlainWritePass* pass, uint8_t* image) {
  DbObjectFacade* facade = object->publicObject();
  if (!facade || persistent_impl_of(facade) != object) return 0;
  const ClassDescriptor* cls = facade->isA();
  const ImageKind kind = image_kind(cls);
  if (kind == ImageKind::None) return 0;
  // Observers and extended data have fields of their own: the general filer writes them.
  const ObserverHolder* holder = object->observerHolder();
  if ((holder && holder->array().length() > 0) || object->extendedData() || !object->idEntry()) return 0;

  ImageCursor out{image};
  put_common_fields(out, cls, static_cast<EntityImpl*>(object), pass);
  switch (kind) {
    case ImageKind::Line: {
      auto* line = static_cast<LineImpl*>(object);
      Point3d point;
      out.putPoint(*line->startPoint(&point));
      out.putPoint(*line->endPoint(&point));
      out.putReal(line->storedThickness());
      out.putVector(line->storedNormal());
      break;
    }
    case ImageKind::Circle:
      put_circle_fields(out, static_cast<CircleImpl*>(object));
      break;
    case ImageKind::Arc: {
      auto* arc = static_cast<ArcImpl*>(object);
      put_circle_fields(out, arc);
      out.putReal(arc->startAngle());
      out.putReal(arc->endAngle());
      break;
    }
    case ImageKind::None:
      return 0;
  }
  return static_cast<size_t>(out.at - image);
}

}  // namespace

bool write_undo_image_in_one_piece(PersistentObject* object, UndoRecorder* recorder) {
  if (!object || !recorder || recorder->status() != StatusOk || recorder->kind() != kSerializerKindUndo)
    return false;
  FilingContext* context = recorder->filingContext();
  if (!context) return false;
  uint8_t image[kLargestImageSize + kMaxEmptyExtendedDataSize];
  const size_t size = put_image(object, nullptr, image);
  if (size == 0) return false;

  // As the general write leaves it: the header filed.
  context->flags = (context->flags & ~kFilingHeaderBusy) | kFilingHeaderFiled;
  // The object has no extended data: its empty form goes into the same write.
  if (const EmptyExtendedDataForm* form = empty_extended_data_form(object)) {
    std::memcpy(image + size, form->bytes, form->size);
    recorder->writeRaw(image, static_cast<int32_t>(size + form->size));
  } else {
    recorder->writeRaw(image, static_cast<int32_t>(size));
    writeExtendedDataBinary(object, recorder);
  }
  return true;
}

size_t write_undo_image_bytes(PersistentObject* object, const PlainWritePass& pass, uint8_t* out) {
  if (!object || !out) return 0;
  const size_t size = put_image(object, &pass, out);
  if (size == 0) return 0;
  // Without the empty extended-data form in hand the image needs the general write.
  const EmptyExtendedDataForm* form = empty_extended_data_form(object);
  if (!form) return 0;
  // The whole room of the form is copied (out has it), as a fixed-size copy costs no call.
  std::memcpy(out + size, form->bytes, kMaxEmptyExtendedDataSize);
  return size + form->size;
}

void install_undo_image_writer() {
  g_undo_image_writer = write_undo_image_in_one_piece;
  g_undo_image_bytes_writer = write_undo_image_bytes;
}

}  // namespace tracery
