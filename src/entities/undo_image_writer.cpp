#include "entities/undo_image_writer.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "api/facade.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/line_entity.h"
#include "model/objects/entity_impl.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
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
// it); a pass's standard linetypes are looked up once a pass (the pass's database is the
// entity's, and nothing in a pass changes its tables).
IdEntry* take_linetype_entry(EntityImpl* entity, const PlainWritePass* pass);
inline IdEntry* linetype_entry(EntityImpl* entity, const PlainWritePass* pass) {
  const int selector = entity->linetypeSelector();
  if (pass && pass->database && selector < kLinetypeSelectorExplicit &&
      (pass->standard_linetypes_taken & (1u << selector)))
    return pass->standard_linetypes[selector];
  return take_linetype_entry(entity, pass);
}

[[gnu::noinline]] IdEntry* take_linetype_entry(EntityImpl* entity, const PlainWritePass* pass) {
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

[[gnu::noinline]] const EmptyExtendedDataForm* take_empty_extended_data_form(PersistentObject* object) {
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

// The plain layout of the three classes, read in place and stored at fixed places: the object
// keeps no block of elements (owner in place; no observers, extended data, dictionary or
// recorder), the entity no link or scale word (neighbouring links, scale 1.0), no thickness and
// the usual normal. On a little-endian host a value's memory form is its filed form, so whole
// values are copied. The offsets in the order put_common_fields and put_image write.
constexpr size_t kAtOwner = 8;
constexpr size_t kAtObservers = 16;
constexpr size_t kAtDictionary = 20;
constexpr size_t kAtLayer = 28;
constexpr size_t kAtLinetype = 36;
constexpr size_t kAtPrevious = 44;
constexpr size_t kAtNext = 52;
constexpr size_t kAtColour = 60;
constexpr size_t kAtScale = 62;
constexpr size_t kAtVisibility = 70;
constexpr size_t kAtOwnFields = 72;
static_assert(sizeof(Point3d) == 24 && sizeof(Vector3d) == 24, "points and vectors are three reals");
constexpr uint32_t kPlainExtrudedBits = static_cast<uint32_t>(kExtrudedNormalDefault) << kExtrudedNormalStateShift;

template <typename T>
inline void store_at(uint8_t* image, size_t at, const T& value) {
  std::memcpy(image + at, &value, sizeof value);
}

// The thickness 0.0 and the normal (0, 0, 1) behind the class's geometry.
inline size_t put_plain_extrusion(uint8_t* image, size_t at) {
  constexpr double kPlainExtrusion[4] = {0.0, 0.0, 0.0, 1.0};
  std::memcpy(image + at, kPlainExtrusion, sizeof kPlainExtrusion);
  return at + sizeof kPlainExtrusion;
}

// The image of the plain layout (see above), or 0 for any other object (the accessors' road
// then writes it).
[[gnu::always_inline]] inline size_t put_plain_image(PersistentObject* object, const ClassDescriptor* cls,
                                                    ImageKind kind, const PlainWritePass* pass, uint8_t* image) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  auto* entity = static_cast<ExtrudedEntityImpl*>(object);
  const uint32_t layout = entity->layoutFlags();
  if ((object->flags() & (kObjOptionalFields | kObjConstructionBlock)) || !object->isOpen() ||
      !entity->keepsImplicitLinksAndScale() ||
      (layout & (kExtrudedThicknessStored | kExtrudedNormalStateMask)) != kPlainExtrudedBits)
    return 0;
  const int selector = entity->linetypeSelector();
  IdEntry* const linetype =
      selector == kLinetypeSelectorExplicit ? entity->leadingLinetypeWord() : linetype_entry(entity, pass);

  store_at(image, 0, cls);
  store_at(image, kAtOwner, object->keptOwnerEntry());
  store_at<uint32_t>(image, kAtObservers, 0);
  store_at<uint64_t>(image, kAtDictionary, 0);
  store_at(image, kAtLayer, entity->storedLayerId().entry());
  store_at(image, kAtLinetype, linetype);
  store_at(image, kAtPrevious, entity->neighbourEntry(-1));
  store_at(image, kAtNext, entity->neighbourEntry(1));
  store_at(image, kAtColour, static_cast<uint16_t>(layout & kEntityColourMask));
  store_at(image, kAtScale, 1.0);
  store_at(image, kAtVisibility, static_cast<uint16_t>((layout >> 9) & 3u));
  switch (kind) {
    case ImageKind::Line: {
      const auto* line = static_cast<const LineImpl*>(entity);
      store_at(image, kAtOwnFields, line->keptStart());
      store_at(image, kAtOwnFields + 24, line->keptEnd());
      return put_plain_extrusion(image, kAtOwnFields + 48);
    }
    case ImageKind::Circle:
    case ImageKind::Arc: {
      const auto* circle = static_cast<const CircleImpl*>(entity);
      store_at(image, kAtOwnFields, circle->keptCentre());
      store_at(image, kAtOwnFields + 24, circle->keptRadius());
      const size_t end = put_plain_extrusion(image, kAtOwnFields + 32);
      if (kind == ImageKind::Circle) return end;
      const auto* arc = static_cast<const ArcImpl*>(entity);
      store_at(image, end, arc->keptStartAngle());
      store_at(image, end + 8, arc->keptEndAngle());
      return end + 16;
    }
    case ImageKind::None:
      break;
  }
  return 0;
}

}  // namespace

void reset_undo_image_writer_state() { g_empty_extended_data = EmptyExtendedDataForm(); }
TR_REGISTER_STATE_RESET(reset_undo_image_writer_state, kResetRankEntities)

namespace {

size_t put_image_through_accessors(PersistentObject* object, const ClassDescriptor* cls, ImageKind kind,
                                   const PlainWritePass* pass, uint8_t* image);

// The class word and the fields of a line, circle or arc of exactly its class, bound to its facade,
// without observers or extended data: the bytes written into out (room for kLargestImageSize),
// or 0 with nothing to rely on for any other object.
[[gnu::always_inline]] inline size_t put_image(PersistentObject* object, const PlainWritePass* pass, uint8_t* image) {
  DbObjectFacade* facade = object->publicObject();
  if (!facade || facade->heldImpl() != static_cast<RuntimeObject*>(object)) return 0;
  // The class a pass asked of the member it announces is not asked again.
  const ClassDescriptor* cls = pass && pass->member == object ? pass->member_class : facade->isA();
  const ImageKind kind = image_kind(cls);
  if (kind == ImageKind::None) return 0;
  if (object->idEntry())
    if (const size_t size = put_plain_image(object, cls, kind, pass, image)) return size;
  return put_image_through_accessors(object, cls, kind, pass, image);
}

// Any other layout of the three classes, read through the entity's accessors.
size_t put_image_through_accessors(PersistentObject* object, const ClassDescriptor* cls, ImageKind kind,
                                   const PlainWritePass* pass, uint8_t* image) {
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
