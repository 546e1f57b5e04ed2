#include "entities/undo_image_writer.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "api/facade.h"
#include "entities/line_entity.h"
#include "objectdb/object_header_filing.h"
#include "objectdb/object_module.h"
#include "objectdb/observers.h"
#include "objectdb/persistent_object.h"
#include "objectdb/undo_recorder.h"

namespace tracery {

namespace {

// The image's bytes up to the extended data: class word 8; owner 8, persistent observer count 4,
// dictionary 8; layer 8, linetype 8, previous and next links 16, colour 2, linetype scale 8,
// visibility 2; start 24, end 24, thickness 8, normal 24.
constexpr size_t kLineImageSize = 8 + 20 + 52 + 80;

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
};

}  // namespace

bool write_undo_image_in_one_piece(PersistentObject* object, UndoRecorder* recorder) {
  if (!object || !recorder || recorder->status() != StatusOk || recorder->kind() != kSerializerKindUndo)
    return false;
  DbObjectFacade* facade = object->publicObject();
  if (!facade || !g_line_class_desc || facade->isA() != g_line_class_desc || persistent_impl_of(facade) != object)
    return false;
  // Observers and extended data have fields of their own: the general filer writes them.
  const ObserverHolder* holder = object->observerHolder();
  if ((holder && holder->array().length() > 0) || object->extendedData() || !object->idEntry()) return false;
  FilingContext* context = recorder->filingContext();
  if (!context) return false;
  auto* line = static_cast<LineImpl*>(object);

  uint8_t image[kLineImageSize];
  ImageCursor out{image};
  out.putEntry(g_line_class_desc);
  // The object header in a recorder: owner, no persistent observer, own dictionary.
  out.putId(object->ownerId());
  out.put(0, 4);
  ObjectId dictionary;
  object->ownDictionaryId(&dictionary);
  out.putId(dictionary);
  // The entity's common fields: a recorder takes the links as kept.
  out.putId(line->storedLayerId());
  ObjectId linetype;
  line->linetypeId(&linetype);
  out.putId(linetype);
  out.putEntry(line->keptPreviousLink());
  out.putEntry(line->keptNextLink());
  const uint32_t layout = line->layoutFlags();
  out.put(layout & kEntityColourMask, 2);
  out.putReal(line->linetypeScale());
  out.put((layout >> 9) & 3u, 2);
  // The line's own fields.
  Point3d point;
  out.putPoint(*line->startPoint(&point));
  out.putPoint(*line->endPoint(&point));
  out.putReal(line->storedThickness());
  const Vector3d normal = line->storedNormal();
  out.putReal(normal.x);
  out.putReal(normal.y);
  out.putReal(normal.z);

  // As the general write leaves it: the header filed.
  context->flags = (context->flags & ~kFilingHeaderBusy) | kFilingHeaderFiled;
  recorder->writeRaw(image, static_cast<int32_t>(out.at - image));
  writeExtendedDataBinary(object, recorder);
  return true;
}

void install_undo_image_writer() { g_undo_image_writer = write_undo_image_in_one_piece; }

}  // namespace tracery
