// Fuzzes the circle's and the arc's readers: the binary image (the entity base, then centre,
// radius, thickness, normal and for the arc the two angles) over arbitrary bytes, drawing-file
// kind, and the group-coded sections over pair lists built from arbitrary bytes. A circle that a
// reader accepts has a radius above 0.0, a valid normal state and words exactly for what its
// state says; one that a reader refuses keeps the radius it had; an accepted binary image written
// again, read back and written once more gives the same bytes both times, and the arc's end
// parameter is not below its start.
//
// Input: one byte of flags (bit 0 clear: binary, the rest is the body; set: group-coded, bit 1
// the entity's subclass marker is put in front; bit 2: an arc, else a circle), then for the
// group-coded form pairs as the other group-coded targets build them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {100, 39, 10, 40, 210, 50, 51, 8, 62, 0};

RenewedDatabase g_databases;

// A new circle or arc in the database (in no block's list).
EntityFacade* new_curve_in(DatabaseFacade* db, bool arc) {
  auto* curve = static_cast<EntityFacade*>(arc ? create_arc_facade() : create_circle_facade());
  if (!curve) return nullptr;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, curve) != StatusOk) {
    delete_runtime_object(curve);
    return nullptr;
  }
  return curve;
}

CircleImpl* impl_of_curve(EntityFacade* curve) { return static_cast<CircleImpl*>(persistent_impl_of(curve)); }

void check_state(CircleImpl* circle) {
  const int state = circle->normalState();
  check(state >= kCircleNormalZero && state <= kCircleNormalStored);
  const int words = ((circle->layoutFlags() & kCircleThicknessStored) ? 1 : 0) + (state == kCircleNormalStored ? 3 : 0);
  check(circle->subclassWordCount() == words);
  check(!(circle->layoutFlags() & kCircleThicknessStored) || circle->thickness() != 0.0);
}

double end_angle_of(ArcImpl* arc) { return arc->endAngle(); }

void check_read(CircleImpl* circle, Status status) {
  check_state(circle);
  if (status == StatusOk) {
    check(circle->radius() > 0.0);
    if (auto* arc = dynamic_cast<ArcImpl*>(circle)) {
      double s = 0.0;
      double e = 0.0;
      arc->startParameter(&s);
      arc->endParameter(&e);
      // Raised by whole turns only: an end read above the start stays where it is.
      if (!std::isnan(s) && !std::isnan(end_angle_of(arc))) check(e >= s);
    }
  } else {
    check(circle->radius() == 0.0);  // the new object's radius, kept
  }
}

void discard(EntityFacade* curve) {
  curve->erase(1);
  curve->close();
}

void fuzz_binary(DatabaseFacade* db, bool arc, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer source(kSerializerKindDrawingFile, table);
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  EntityFacade* read = new_curve_in(db, arc);
  if (!read) return;
  CircleImpl* circle = impl_of_curve(read);
  const Status status = circle->readBinaryBody(&source);
  check_read(circle, status);
  if (status == StatusOk) {
    HandleMemorySerializer first(kSerializerKindDrawingFile, table);
    if (circle->writeBinaryBody(&first) != StatusOk) {
      discard(read);
      return;
    }
    first.rewind();
    check(circle->readBinaryBody(&first) == StatusOk);
    HandleMemorySerializer second(kSerializerKindDrawingFile, table);
    check(circle->writeBinaryBody(&second) == StatusOk);
    check(first.buffer().length() == second.buffer().length());
    check(std::memcmp(first.buffer().data(), second.buffer().data(), static_cast<size_t>(first.buffer().length())) ==
          0);
  }
  discard(read);
}

void fuzz_tagged(DatabaseFacade* db, uint8_t flags, bool arc, const uint8_t* data, size_t size) {
  EntityFacade* read = new_curve_in(db, arc);
  if (!read) return;
  std::vector<TypedValue> input;
  if (flags & 2) input.push_back(text_pair(100, kEntitySubclassMarker));
  ByteInput in(data, size);
  bool circle_marker = (flags & 2) == 0;
  bool arc_marker = !arc;
  while (input.size() < 200) {
    if (!circle_marker && input.size() >= 3) {
      input.push_back(text_pair(100, kCircleSubclassMarker));
      circle_marker = true;
    }
    if (circle_marker && !arc_marker && input.size() >= 8) {
      input.push_back(text_pair(100, kArcSubclassMarker));
      arc_marker = true;
    }
    if (!read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &input)) break;
  }
  CircleImpl* circle = impl_of_curve(read);
  {
    PairListReader reader(std::move(input));
    circle->readTaggedBody(&reader);
  }
  check_state(circle);
  // A tagged read may stop after the circle's section: the radius is then valid or untouched.
  check(circle->radius() >= 0.0);  // false for NaN too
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
  const bool arc = (data[0] & 4) != 0;
  if (data[0] & 1) {
    fuzz_tagged(db, data[0], arc, data + 1, size - 1);
  } else {
    fuzz_binary(db, arc, data + 1, size - 1);
  }
  return 0;
}
