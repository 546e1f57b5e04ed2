// Fuzzes the multi-line's outside input: the style definition file over arbitrary bytes (bit 0
// of the first byte clear) and the multi-line's binary image, drawing-file kind (bit 0 set; the
// rest is the body). A style that a read leaves has at most 16 elements from a file, a bounded
// name and its elements in decreasing order of offset; a multi-line that a read accepts is
// drawn, exploded, asked for its closest point, cut, welded, given and losing a vertex and written
// again without a fault.
#include <cstdint>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/multi_line_style_facade.h"
#include "entities/entity_classes.h"
#include "entities/multi_line_entity.h"
#include "model/database/multi_line_style.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_records.h"
#include "serialization/memory_serializer.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

RenewedDatabase g_databases;

void fuzz_style_file(DatabaseFacade* db, const uint8_t* data, size_t size) {
  static const std::string path = work_file("fuzz.styles");
  write_input_file(path, data, size);
  auto* style = new (interface_alloc(sizeof(MultiLineStyleFacade))) MultiLineStyleFacade;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, style) != StatusOk) {
    delete_runtime_object(style);
    return;
  }
  style->reset();
  MultiLineStyleImpl* impl = style->styleImpl();
  const Status status = impl->readFromFile(path.c_str());
  check(impl->numElements() <= kMaxTaggedStyleElements + 1);
  if (status == StatusEndOfList) check(impl->numElements() >= 1 && impl->name()[0] != '\0');
  check(std::strlen(impl->name()) <= static_cast<size_t>(kStyleNameLength));
  double previous = 0.0;
  for (int i = 0; i < impl->numElements(); ++i) {
    double offset = 0.0;
    impl->getElementById(i, &offset, nullptr, nullptr);
    check(i == 0 || !(offset > previous));
    previous = offset;
  }
  style->erase(1);
  style->close();
}

void fuzz_multi_line_image(DatabaseFacade* db, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer in(kSerializerKindDrawingFile, table);
  if (size && in.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  in.rewind();
  auto* line = static_cast<MultiLineFacade*>(create_multi_line_facade());
  if (!line) return;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, line) != StatusOk) {
    delete_runtime_object(line);
    return;
  }
  MultiLineImpl* impl = line->multiLineImpl();
  if (impl->readBinaryBody(&in) == StatusOk) {
    MultiLinePieceSink sink;
    impl->drawOrExplode(&sink);
    Point3d near;
    impl->closestPointTo(Point3d(1, 1, 0), &near, 0, 0);
    // The edits on points of the first segment: whatever the records hold, none goes wrong.
    const Point3d a = impl->vertexAt(0), b = impl->vertexAt(1);
    const Point3d mid((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
    impl->cutElements(a, mid, 1, nullptr, nullptr);
    impl->weld(a, b);
    impl->insertVertexAt(mid);
    impl->deleteVertexNear(b);
    // The multi-line's own part writes whatever it accepted (the entity base may refuse links
    // that the input made to objects of other kinds).
    HandleMemorySerializer base(kSerializerKindDrawingFile, table);
    if (impl->EntityImpl::writeBinaryBody(&base) == StatusOk) {
      HandleMemorySerializer out(kSerializerKindDrawingFile, table);
      check(impl->writeBinaryBody(&out) == StatusOk);
    }
  }
  line->erase(1);
  line->close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  static const bool installed = [] {
    install_entity_classes();
    return true;
  }();
  (void)installed;
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = g_databases.next();
  if (data[0] & 1)
    fuzz_multi_line_image(db, data + 1, size - 1);
  else
    fuzz_style_file(db, data + 1, size - 1);
  close_cached_style();
  return 0;
}
