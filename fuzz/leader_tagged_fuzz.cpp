// Fuzzes the leader's readers: its group-coded section over pair lists built from arbitrary
// bytes (the subclass marker in front, a style name the table may or may not hold, kinds out of
// range, vertices without end) and its binary image, drawing-file kind. A leader that a read
// accepts has kinds in range, a unit normal and horizontal direction, and draws, files itself
// again and answers its curve operations without a fault.
//
// Input: one byte of flags (bit 0 set: group-coded, bit 1 the every-value dialect; clear:
// binary), then the pairs or the body.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "entities/entity_classes.h"
#include "entities/leader_entity.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_records.h"
#include "serialization/memory_serializer.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {3, 10, 40, 41, 71, 72, 73, 74, 75, 76, 77, 210, 211, 212, 340, 100, 0};

RenewedDatabase g_databases;

class DialectReader : public PairListReader {
 public:
  DialectReader(std::vector<TypedValue> pairs, int every) : PairListReader(std::move(pairs)), every_(every) {}
  int fileEveryValue() const override { return every_; }

 private:
  int every_;
};

void ignore_line(const Point3&, const Point3&, const Vector3&) {}
void ignore_fill(const Point3*) {}

void exercise(LeaderImpl* impl, HandleTable* table) {
  check(impl->annotationKind() >= 0 && impl->annotationKind() <= kLeaderAnnotationNone);
  check(impl->arrowheadKind() >= 0 && impl->arrowheadKind() < kLeaderArrowKinds);
  check(std::fabs(impl->normal().length() - 1.0) < 1e-6);
  DrawContext context{};
  context.line = ignore_line;
  context.filled_quad = ignore_fill;
  impl->drawGeometry(context);
  double t = 0.0;
  Point3d p;
  if (impl->endParam(&t) == StatusOk) impl->pointAtParam(t / 2, &p);
  impl->closestPointTo(Point3d(1, 1, 0), &p);
  impl->hookedVertices();
  HandleMemorySerializer out(kSerializerKindDrawingFile, table);
  impl->writeBinaryBody(&out);
}

void fuzz_tagged(DatabaseFacade* db, uint8_t flags, const uint8_t* data, size_t size) {
  auto* leader = static_cast<LeaderFacade*>(create_leader_facade());
  if (!leader) return;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, leader) != StatusOk) {
    delete_runtime_object(leader);
    return;
  }
  std::vector<TypedValue> input;
  input.push_back(text_pair(100, kEntitySubclassMarker));
  ByteInput in(data, size);
  bool own_marker = false;
  while (input.size() < 400) {
    if (!own_marker && input.size() >= 3) {
      input.push_back(text_pair(100, kLeaderSubclassMarker));
      own_marker = true;
    }
    if (!read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &input)) break;
  }
  {
    DialectReader reader(std::move(input), (flags & 2) ? 1 : 0);
    if (leader->leaderImpl()->readTaggedBody(&reader) == StatusOk)
      exercise(leader->leaderImpl(), database_impl_of(db)->handleTable());
  }
  leader->erase(1);
  leader->close();
}

void fuzz_binary(DatabaseFacade* db, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer source(kSerializerKindDrawingFile, table);
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  auto* leader = static_cast<LeaderFacade*>(create_leader_facade());
  if (!leader) return;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, leader) != StatusOk) {
    delete_runtime_object(leader);
    return;
  }
  if (leader->leaderImpl()->readBinaryBody(&source) == StatusOk) exercise(leader->leaderImpl(), table);
  leader->erase(1);
  leader->close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  install_entity_classes();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = g_databases.next();
  g_current_database = db;
  g_current_database_impl = database_impl_of(db);
  if (data[0] & 1)
    fuzz_tagged(db, data[0], data + 1, size - 1);
  else
    fuzz_binary(db, data + 1, size - 1);
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  return 0;
}
