// Fuzzes the drawing-file object-record reader over a database whose registry builds a few
// classes (a multi-line style, table records, a table and the entities) and knows one class it
// cannot build. A record that reads gives a closed object resident under its entry; written
// again, it must read back, and the copy read back must write the same bytes.
//
// The copy is then used as the program uses what it loaded: its group-coded form is written
// and read back into it, it takes the check pass (reporting, then fixing), and an entity answers
// its properties, extents, grip and stretch points and frame, makes a moved copy of itself, is
// rotated and moved by its grips, and a plain one is made the core's current entity, with its
// database current, listed as LIST lists it, and copied into another database.
//
// Input: one byte of flags (bit 0 leave stored check values unchecked, bit 1 the rest is the
// file as it is), then, unless bit 1 is set, one byte choosing the class, one byte whose low 3
// bits say how many bits of the last byte are left out, and the bits of the record's body after
// its class number; the class number (bit-packed, as the body holds it), the length words and
// the check value are put around them.
//
// The same bytes are read once more from memory, where the full load takes records as they lie
// in its image of the file: the answer must be the same.
//
// A database serves 256 inputs before a fresh one replaces it (making and freeing one took most of
// an input's time); the record unit's state is reset after every input, and the objects read
// are freed with their entries.
#include <cstdint>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "commands/settings/list_commands.h"
#include "entities/entity_classes.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/deep_clone.h"
#include "model/objects/entity_draw.h"
#include "model/objects/entity_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/id_map.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "serialization/block_memory_serializer.h"
#include "model/objects/block_record.h"
#include "serialization/memory_serializer.h"
#include "serialization/serializer.h"
#include "serialization/stream_serializer.h"
#include "store/check_report.h"
#include "store/interface_strings.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

// A number the registry knows but cannot build an object for.
constexpr int32_t kUnbuildableNumber = 700;

// The database of the inputs, the class numbers a record may carry and the low word of the
// next entry's handle.
struct Fixture {
  DatabaseFacade* database = nullptr;
  std::vector<uint16_t> numbers;
  uint32_t next_low = 1;
};

Fixture g_fixture;
RenewedDatabase g_databases;
// The database that copies of entities go into, renewed as the other.
RenewedDatabase g_copies;

// The database for this input, given the classes the records may name when it is new.
bool take_database() {
  Fixture& f = g_fixture;
  bool renewed = false;
  DatabaseFacade* database = g_databases.next(&renewed);
  if (!renewed) return !f.numbers.empty();
  f = Fixture{};
  f.database = database;
  ClassNameRegistry* registry = database_impl_of(f.database)->classRegistry();
  ClassDescriptor* const built[] = {multi_line_style_class_desc(),  layer_record_class_desc(),
                                    linetype_record_class_desc(),   text_style_record_class_desc(),
                                    app_name_record_class_desc(),   dimension_style_record_class_desc(),
                                    view_record_class_desc(),       layer_table_class_desc(),
                                    line_class_desc(),              circle_class_desc(),
                                    arc_class_desc(),               text_class_desc(),
                                    attribute_class_desc(),         attribute_definition_class_desc(),
                                    point_class_desc(),             block_reference_class_desc(),
                                    block_array_reference_class_desc(), polyline_class_desc(),
                                    polyline_vertex_class_desc(),   polyline3d_class_desc(),
                                    polyline3d_vertex_class_desc(), polygon_mesh_class_desc(),
                                    polygon_mesh_vertex_class_desc(), polyface_mesh_class_desc(),
                                    polyface_mesh_vertex_class_desc(), polyface_face_record_class_desc(),
                                    face3d_class_desc(),            filled_quad_class_desc(),
                                    filled_quad_variant_class_desc(), shape_class_desc(),
                                    paragraph_text_class_desc(),    sequence_end_class_desc()};
  for (ClassDescriptor* descriptor : built) {
    if (!descriptor) continue;
    int32_t number = registry->numberOf(descriptor);
    if (number == 0 && registry->addClassWithNextNumber(descriptor)) number = registry->numberOf(descriptor);
    if (number > 0) f.numbers.push_back(static_cast<uint16_t>(number));
  }
  if (registry->defineClass(kUnbuildableNumber, "NoSuchClass", "NO_SUCH_RECORD", "NoSuch", 0, 0, 0))
    f.numbers.push_back(static_cast<uint16_t>(kUnbuildableNumber));
  return !f.numbers.empty();
}

// What the record unit kept for the input goes; the database stays for the next inputs.
void drop_database() { reset_object_records_state(); }

IdEntry* fresh_entry() {
  IdEntry* entry = nullptr;
  HandleTable* table = database_impl_of(g_fixture.database)->handleTable();
  if (table->add(&entry, Handle64(0x77, g_fixture.next_low++)) != StatusOk) return nullptr;
  return entry;
}

void discard(IdEntry* entry) {
  if (!entry) return;
  if ((entry->flags & kIdResident) && entry->target) {
    auto* object = static_cast<DbObjectFacade*>(entry->target);
    object->persistentImpl()->detachIdEntry();
    object->deleteObject(1);
    entry->target = nullptr;
  }
  drop_kept_record(entry);
}

std::vector<uint8_t> bytes_of(Stream* stream) {
  stream_flush(stream);
  stream_seek(stream, 0, 2);
  std::vector<uint8_t> out(static_cast<size_t>(stream_tell(stream)));
  stream_seek(stream, 0, 0);
  if (!out.empty()) out.resize(read_records(out.data(), 1, out.size(), stream));
  return out;
}

// The framed record of a body: length word(s), the class number and the body's bits, the check
// value.
std::vector<uint8_t> framed(uint16_t number, const uint8_t* bits, size_t size) {
  BlockMemorySerializer body;
  body.writeUint16(number);
  if (size >= 2) {
    const int dropped = bits[0] & 7;
    body.writeRaw(bits + 1, static_cast<int32_t>(size - 2));
    const uint8_t last = bits[size - 1];
    for (int i = 0; i < 8 - dropped; ++i) body.writeBool((last >> (7 - i)) & 1);
  }
  const auto length = static_cast<uint32_t>(body.length());
  std::vector<uint8_t> out;
  if (length < 0x8000) {
    out = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  } else {
    const auto first = static_cast<uint16_t>(0x8000 | (length & 0x7FFF));
    const auto second = static_cast<uint16_t>(length >> 15);
    out = {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(second),
           static_cast<uint8_t>(second >> 8)};
  }
  // The body's bytes, the bits behind its end in the last byte as zeros.
  MemorySerializer bytes;
  body.copyTo(&bytes);
  out.insert(out.end(), bytes.buffer().data(), bytes.buffer().data() + bytes.buffer().dataEnd());
  FilingContext context;
  context.startCheck();
  crc16_block(&context, out.data(), static_cast<int32_t>(out.size()));
  const uint16_t value = context.checkValue();
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
  return out;
}

// Takes the object out of its entry and frees it; the entry can take another read.
void empty_entry(IdEntry* entry) {
  auto* object = static_cast<DbObjectFacade*>(entry->target);
  if (!object) return;
  object->persistentImpl()->detachIdEntry();
  object->deleteObject(1);
  entry->target = nullptr;
}

// The drawn geometry goes nowhere: what counts is that drawing it is sound.
void drawn_line(const Point3& start, const Point3& end, const Vector3&) {
  (void)start;
  (void)end;
}
void drawn_arc(const Point3&, const Vector3&, double, double, double, int, double) {}

// What an entity answers about itself (its snap points and where it meets itself and a moved copy
// of itself among them), its geometry drawn, and the moved copy freed again.
void use_entity(EntityFacade* entity) {
  if (EntityImpl* impl = entity->entityImplForRead()) impl->drawGeometry(DrawContext{drawn_line, drawn_arc});
  EntityExtents extents{};
  entity->geometricExtents(&extents);
  Matrix3d frame;
  entity->frameMatrix(&frame);
  ValueArray<Point3d> grips;
  ValueArray<int> modes;
  ValueArray<int> geometry_ids;
  entity->gripPoints(&grips, &modes, &geometry_ids);
  ValueArray<Point3d> stretch;
  entity->stretchPoints(&stretch);
  char* layer = entity->layerName();
  if (layer) free_interface_string(&layer);
  char* linetype = entity->linetypeName();
  if (linetype) free_interface_string(&linetype);
  entity->colourIndex();
  entity->linetypeScale();
  entity->visibility();
  Matrix3d move;
  move.setToTranslation(Vector3d(3.0, -2.0, 1.0));
  EntityFacade* moved = nullptr;
  const bool copied = entity->transformedCopy(move, &moved) == StatusOk && moved;
  if (copied) moved->geometricExtents(&extents);
  EntityImpl* impl = entity->entityImplForRead();
  if (impl) {
    // The snap points of every mode, and where it meets itself and its moved copy, extended or not.
    const Matrix3d view;
    for (int mode = 1; mode <= 10; ++mode) {
      ValueArray<Point3d> snaps;
      impl->snapPoints(mode, Point3d(1.0, 1.0, 0.0), Point3d(0.0, 0.0, 0.0), view, &snaps);
    }
    for (int kind = 0; kind <= 3; ++kind) {
      ValueArray<Point3d> points;
      impl->intersectWith(entity, kind, &points, 0, 0);
      if (copied) impl->intersectWith(moved, kind, &points, 0, 0);
    }
  }
  if (copied) delete_runtime_object(moved);
}

// Entities that only stand in a complex entity's sequence: the core makes them current through
// their owner, not alone.
bool stands_alone(const DbObjectFacade* object) {
  for (const RuntimeClass* part :
       {polyline_vertex_class_desc(), polyline3d_vertex_class_desc(), polygon_mesh_vertex_class_desc(),
        polyface_mesh_vertex_class_desc(), polyface_face_record_class_desc(), sequence_end_class_desc(),
        attribute_class_desc(), block_begin_class_desc(), block_end_class_desc()})
    if (part && is_kind_of(object, part)) return false;
  return true;
}

// The entity as the core's current entity, listed; no database is current afterwards.
void list_as_current(ObjectId id) {
  reset_table_index_caches();
  make_database_current(database_impl_of(g_fixture.database), 1);
  make_entity_current(id);
  if (g_current_entity.type != 0) list_entity();
  close_current_entity();
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
  if (g_current_database) leave_current_database(database_impl_of(g_current_database));
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  reset_table_index_caches();
}

// A memory serializer of the filing kind asked for (copies, undo images, page files).
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

// A group-coded writer that files every value, those equal to their defaults too.
class EveryValueCollector : public PairCollector {
 public:
  EveryValueCollector() : PairCollector(0, PairCollector::RecordName::LeftOut) {}
  int fileEveryValue() const override { return 1; }
};

// Opened for write: the object's body through the other filing kinds and back into it, the check
// pass of the object, and an entity rotated and moved by its grips.
void change_object(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 1, 0) != StatusOk || !object) return;
  for (int kind : {kSerializerKindMemory, 2, kSerializerKindPageFile}) {
    KindSerializer image(kind);
    if (object->writeBinaryBody(&image) == StatusOk && image.seek(0, 0) == StatusOk) object->readBinaryBody(&image);
  }
  {
    EveryValueCollector every;
    object->writeTagged(&every, 0, nullptr);
  }
  CheckReport report;
  object->persistentImpl()->checkObject(&report);
  report.fixing = 1;
  object->persistentImpl()->checkObject(&report);
  if (EntityFacade* entity = object->asEntityFacade()) {
    Matrix3d turn;
    turn.setCoordinateSystem(Point3d(1.0, 2.0, 0.0), Vector3d(0.0, 1.0, 0.0), Vector3d(-1.0, 0.0, 0.0),
                             Vector3d(0.0, 0.0, 1.0));
    entity->transformBy(turn);
    ValueArray<int> indices;
    indices.append(0);
    entity->moveGripPoints(&indices, Vector3d(0.5, 0.5, 0.0));
    entity->moveStretchPoints(&indices, Vector3d(-0.5, 0.0, 0.0));
    EntityExtents extents{};
    entity->geometricExtents(&extents);
  }
  object->close();
}

// A table's records walked both ways with its iterator (erased ones too and not), each opened and
// looked up again by the names "0", "*MODEL_SPACE" and "STANDARD".
void walk_table(TableFacade* table) {
  for (int skip_erased : {0, 1}) {
    TableIteratorFacade* iterator = nullptr;
    if (table->newIterator(&iterator, 1, skip_erased) != StatusOk || !iterator) continue;
    for (int steps = 0; !iterator->done() && steps < 64; ++steps) {
      ObjectId id;
      iterator->getRecordId(&id);
      DbObjectFacade* record = nullptr;
      if (iterator->getRecord(0, &record, 1) == StatusOk && record) record->close();
      iterator->step(1, skip_erased);
    }
    iterator->start(0, skip_erased);
    for (int steps = 0; !iterator->done() && steps < 64; ++steps) iterator->step(0, skip_erased);
    delete_runtime_object(iterator);
  }
  for (const char* name : {"0", "*MODEL_SPACE", "STANDARD"}) {
    ObjectId id;
    table->getIdByName(name, &id, 1);
    table->has(name);
  }
}

// The entity copied into the model space of another database, as blocks are copied between
// drawings.
void copy_into_other_database(ObjectId id) {
  DatabaseFacade* other = g_copies.next();
  DbObjectFacade* table = nullptr;
  if (other->blockTable(&table, 0) != StatusOk || !table) return;
  ObjectId model;
  static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &model, 0);
  table->close();
  IdMapFacade map(1);
  if (begin_deep_clone(other, &map, kCloneKindObjects) != StatusOk) return;
  DbObjectFacade* target = nullptr;
  if (open_object(&target, model, 1, 0) == StatusOk && target) {
    DbObjectFacade* source = nullptr;
    if (open_object(&source, id, 0, 0) == StatusOk && source) {
      DbObjectFacade* copy = nullptr;
      if (source->copyToOtherDatabase(target, &copy, &map, 1) == StatusOk && copy) copy->close();
      source->close();
    }
    target->close();
  }
  end_deep_clone(other, &map, 1);
}

// The object under the entry, opened for read: its group-coded form, then that form read back
// into it opened for write; an entity is asked about itself.
void use_object(IdEntry* entry) {
  const ObjectId id(entry);
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk || !object) return;
  PairCollector pairs(0, PairCollector::RecordName::LeftOut);
  const Status written = object->writeTagged(&pairs, 0, nullptr);
  if (EntityFacade* entity = object->asEntityFacade()) use_entity(entity);
  if (auto* table = dynamic_cast<TableFacade*>(object)) walk_table(table);
  object->close();
  if (written != StatusOk) return;
  std::vector<TypedValue> copied;
  for (const TypedValue& pair : pairs.pairs) {
    TypedValue copy{};
    copy_group_value(&copy, &pair);
    copy.next = nullptr;
    copied.push_back(copy);
  }
  if (open_object(&object, id, 1, 0) != StatusOk || !object) {
    PairListReader unused(std::move(copied));
    return;
  }
  {
    PairListReader reader(std::move(copied));
    object->readTagged(&reader);
  }
  const bool listed = object->asEntityFacade() && stands_alone(object);
  object->close();
  change_object(id);
  if (listed) {
    list_as_current(id);
    copy_into_other_database(id);
  }
}

// Writes the object's record into the emptied file, takes the object out of the entry and reads
// the record back under it (its handle must be the entry's): the bytes written, with the copy
// read in *copy.
std::vector<uint8_t> write_and_read_back(IdEntry* entry, Handle64 entry_handle, DbObjectFacade* object,
                                         StreamSerializer* writer, Stream* file, DbObjectFacade** copy) {
  stream_truncate(file);
  writer->clearStatus();
  writer->seek(0, 0);
  check(writeObjectRecord(object->persistentImpl(), writer) == StatusOk);
  writer->flush();  // the serializer's buffer to the file before it is looked at directly
  const std::vector<uint8_t> bytes = bytes_of(file);
  empty_entry(entry);
  writer->seek(0, 0);
  Handle64 copy_handle;
  check(readObjectRecord(copy, entry, &copy_handle, g_fixture.database, writer) == StatusOk);
  check(copy_handle == entry_handle);
  writer->flush();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  static const bool classes = [] {
    install_entity_classes();
    install_table_hooks();
    init_cursor_module();
    load_message_catalogue(default_message_catalogue_path());
    return true;
  }();
  (void)classes;
  if (size < 1 || size > (1u << 17)) return 0;
  start_object_records();
  if (!take_database()) {
    drop_database();
    return 0;
  }

  const uint8_t flags = data[0];
  std::vector<uint8_t> file;
  if (flags & 2) {
    file.assign(data + 1, data + size);
  } else if (size >= 2) {
    const uint16_t number = g_fixture.numbers[data[1] % g_fixture.numbers.size()];
    file = framed(number, data + 2, size - 2);
  }
  set_check_options((flags & 1) ? 0 : kCheckOptionVerify);

  static const std::string path = work_file("object_record.bin");
  static const std::string again_path = work_file("object_record_again.bin");
  Stream* stream = open_input_file(path, file.data(), file.size());
  const Handle64 entry_handle(0x77, g_fixture.next_low);
  IdEntry* entry = stream ? fresh_entry() : nullptr;
  // The entry of the second read exists for both reads: a record may name its handle, and both
  // reads must look it up in the same table.
  IdEntry* memory_entry = entry ? fresh_entry() : nullptr;
  Status stream_status = StatusOk;
  if (entry) {
    StreamSerializer reader(stream);
    DbObjectFacade* object = nullptr;
    Handle64 handle;
    const Status status = readObjectRecord(&object, entry, &handle, g_fixture.database, &reader);
    stream_status = status;
    check((status == StatusOk) == (object != nullptr));
    if (status == StatusNoObject) check(kept_record_of(entry) != nullptr);
    if (object) {
      check(entry->target == object && (entry->flags & kIdResident));
      check(!object->persistentImpl()->isOpen());
      // Written again, the object reads back under the same entry and writes the same record.
      // A table writes each record it cannot open as an empty place, which its reader passes
      // over: its copy may be shorter by such places once, and from then on stays the same.
      Stream* again = open_input_file(again_path, nullptr, 0);
      if (again) {
        StreamSerializer writer(again);
        DbObjectFacade* copy = nullptr;
        const std::vector<uint8_t> first = write_and_read_back(entry, entry_handle, object, &writer, again, &copy);
        DbObjectFacade* second_copy = nullptr;
        const std::vector<uint8_t> second = write_and_read_back(entry, entry_handle, copy, &writer, again, &second_copy);
        if (second != first) {
          check(is_kind_of(second_copy, table_class_desc()) && second.size() < first.size());
          DbObjectFacade* third_copy = nullptr;
          check(write_and_read_back(entry, entry_handle, second_copy, &writer, again, &third_copy) == second);
        }
        stream_close(again);
        use_object(entry);
      }
    }
  }
  if (entry) {
    MemorySerializer image;
    if (memory_entry &&
        (file.empty() || image.writeRaw(file.data(), static_cast<int32_t>(file.size())) == StatusOk) &&
        image.seek(0, 0) == StatusOk) {
      DbObjectFacade* object = nullptr;
      Handle64 handle;
      check(readObjectRecord(&object, memory_entry, &handle, g_fixture.database, &image) == stream_status);
      check((object != nullptr) == (stream_status == StatusOk));
    }
    discard(memory_entry);
  }
  discard(entry);
  if (stream) stream_close(stream);
  drop_database();
  set_check_options(kCheckOptionVerify);
  return 0;
}
