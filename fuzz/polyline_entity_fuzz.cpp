// Fuzzes the readers of the plane polyline and its vertex: the binary image (the entity base,
// then the polyline's header values and its list and sequence-end references, or the vertex's
// flags, position, widths, bulge and tangent) over arbitrary bytes, drawing-file kind, and the
// group-coded sections over pair lists built from arbitrary bytes. A reader that accepts an
// image leaves only finite values and storage words exactly for what is present; one that
// refuses it leaves the object as it was; an accepted vertex image written again, read back and
// written once more gives the same bytes both times.
//
// Input: one byte of flags (bit 0 clear: binary, the rest is the body; set: group-coded, bit 1
// the entity's subclass marker is put in front; bit 2: a vertex, else a polyline), then for the
// group-coded form pairs as the other group-coded targets build them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "entities/entity_classes.h"
#include "entities/polyline_entity.h"
#include "entities/polyline_vertex.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {100, 66, 10, 39, 70, 40, 41, 42, 50, 210, 75, 8, 62, 0};

RenewedDatabase g_databases;

EntityFacade* new_entity_in(DatabaseFacade* db, bool vertex) {
  auto* entity =
      static_cast<EntityFacade*>(vertex ? create_polyline_vertex_facade() : create_polyline_facade());
  if (!entity) return nullptr;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, entity) != StatusOk) {
    delete_runtime_object(entity);
    return nullptr;
  }
  return entity;
}

void check_polyline(PolylineImpl* p, Status status) {
  Vector3 n{};
  Vector3d normal;
  p->normal(&normal);
  n = normal.toVector3();
  if (status == StatusOk) {
    for (double v : {p->defaultStartWidth(), p->defaultEndWidth(), p->elevation(), p->thickness(), n.x, n.y, n.z})
      check(std::isfinite(v));
  } else {
    check(p->elevation() == 0.0 && p->thickness() == 0.0 && p->flags() == 0);
  }
  const int words = p->thickness() != 0.0 ? 1 : 0;
  const bool stored = !(n.x == 0.0 && n.y == 0.0 && (n.z == 0.0 || n.z == 1.0));
  check(p->subclassWordCount() == words + (stored ? 3 : 0));
  check((p->flags() & (8 | 16 | 64)) == 0);
}

void check_vertex(PolylineVertexImpl* v, Status status) {
  Point3d p;
  v->position(&p);
  if (status == StatusOk) {
    for (double x : {p.x, p.y, p.z, v->startWidth(), v->endWidth(), v->bulge(), v->tangent()}) check(std::isfinite(x));
  } else {
    check(p.x == 0.0 && p.y == 0.0 && v->startWidth() == 0.0 && v->bulge() == 0.0);
  }
  const int words = (v->startWidth() != 0.0) + (v->endWidth() != v->startWidth()) + (v->bulge() != 0.0) +
                    (v->tangent() != 0.0) + (p.z != 0.0);
  check(v->subclassWordCount() == words);
  check((v->vertexFlags() & ~kPolylineVertexFlagMask) == 0);
}

void discard(EntityFacade* entity) {
  entity->erase(1);
  entity->close();
}

void fuzz_binary(DatabaseFacade* db, bool vertex, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer source(kSerializerKindDrawingFile, table);
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  EntityFacade* read = new_entity_in(db, vertex);
  if (!read) return;
  if (!vertex) {
    auto* p = static_cast<PolylineImpl*>(persistent_impl_of(read));
    p->setNoSequenceEnd(1);  // the fuzzed entity is discarded without a sequence of its own
    const Status status = p->readBinaryBody(&source);
    check_polyline(p, status);
    // The references read name whatever the bytes say; they are not followed here.
    p->ownedEntityList()->setFirst(kNullId);
    p->ownedEntityList()->setLast(kNullId);
    p->setNoSequenceEnd(1);
    discard(read);
    return;
  }
  auto* v = static_cast<PolylineVertexImpl*>(persistent_impl_of(read));
  const Status status = v->readBinaryBody(&source);
  check_vertex(v, status);
  if (status == StatusOk) {
    HandleMemorySerializer first(kSerializerKindDrawingFile, table);
    if (v->writeBinaryBody(&first) == StatusOk) {
      first.rewind();
      check(v->readBinaryBody(&first) == StatusOk);
      HandleMemorySerializer second(kSerializerKindDrawingFile, table);
      check(v->writeBinaryBody(&second) == StatusOk);
      check(first.buffer().length() == second.buffer().length());
      check(std::memcmp(first.buffer().data(), second.buffer().data(),
                        static_cast<size_t>(first.buffer().length())) == 0);
    }
  }
  discard(read);
}

void fuzz_tagged(DatabaseFacade* db, uint8_t flags, bool vertex, const uint8_t* data, size_t size) {
  EntityFacade* read = new_entity_in(db, vertex);
  if (!read) return;
  std::vector<TypedValue> input;
  if (flags & 2) input.push_back(text_pair(100, kEntitySubclassMarker));
  ByteInput in(data, size);
  bool first_marker = (flags & 2) == 0;
  bool second_marker = !vertex;
  while (input.size() < 200) {
    if (!first_marker && input.size() >= 3) {
      input.push_back(text_pair(100, vertex ? kVertexSubclassMarker : kPolylineSubclassMarker));
      first_marker = true;
    }
    if (first_marker && !second_marker && input.size() >= 4) {
      input.push_back(text_pair(100, kPolylineVertexSubclassMarker));
      second_marker = true;
    }
    if (!read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &input)) break;
  }
  Status status = StatusOk;
  {
    PairListReader reader(std::move(input));
    status = static_cast<EntityImpl*>(persistent_impl_of(read))->readTaggedBody(&reader);
  }
  if (vertex) {
    check_vertex(static_cast<PolylineVertexImpl*>(persistent_impl_of(read)), status);
  } else {
    auto* p = static_cast<PolylineImpl*>(persistent_impl_of(read));
    p->setNoSequenceEnd(1);
    check_polyline(p, status);
  }
  discard(read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  install_entity_classes();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = g_databases.next();
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  const bool vertex = (data[0] & 4) != 0;
  if (data[0] & 1) {
    fuzz_tagged(db, data[0], vertex, data + 1, size - 1);
  } else {
    fuzz_binary(db, vertex, data + 1, size - 1);
  }
  return 0;
}
