// Lines of a drawing read whole take their facade and implementation in one cut of the load's
// arena: the lines are the same as those built apart (without an arena), and every road that
// frees, pages out and in, replaces or cancels such a line, closes the database or loads the
// drawing again frees each part once and leaves the heaps' accounts as they were.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/table_hooks.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "files/drawing_save.h"
#include "entity_files_fixture.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_journal.h"
#include "platform/object_memory.h"

namespace tracery {
namespace {

using testing::entry_handle_value;

// A loaded line as its database keeps it: its entry's flags and place, its object's flags, its
// object header, its layout and stored values, and the bytes it files.
struct Loaded {
  uint16_t entryFlags = 0;
  intptr_t place = 0;
  uint32_t objectFlags = 0;
  uint8_t imageState = 0;
  int32_t where = 0;
  uint32_t layout = 0;
  std::vector<uint64_t> reals;
  std::vector<uint8_t> filed;
  bool operator==(const Loaded&) const = default;
};

// Where each part of a line lies: the facade's block, the implementation's (its header's) block.
struct Parts {
  void* facade = nullptr;
  void* header = nullptr;
};

size_t round16(size_t n) { return (n + 15) & ~size_t{15}; }

// The heaps' accounts that a database's objects show in.
struct Accounts {
  size_t moduleUsed, moduleBlocks, objectUsed, objectBlocks, arenas;
  bool operator==(const Accounts&) const = default;
};

// The spare blocks of two elements that objects keep for reuse (blocks of the module heap
// outside an arena) are not counted.
Accounts accounts() {
  const size_t spare = static_cast<size_t>(spare_pair_block_count());
  return {heap_used_bytes(module_heap()) - spare * 2 * sizeof(uintptr_t), heap_block_count(module_heap()) - spare,
          g_object_heap ? heap_used_bytes(g_object_heap) : 0, g_object_heap ? heap_block_count(g_object_heap) : 0,
          arena_count()};
}

class LineLoadMemoryTest : public testing::EntityFilesTest {
 protected:
  void SetUp() override {
    EntityFilesTest::SetUp();
    // Nothing is paged out behind the test's back (every so many closes).
    g_close_counter_setting = 0;
  }
  void TearDown() override {
    set_object_heap_limits(0, 0);
    set_object_memory_limit(0);
    EntityFilesTest::TearDown();
  }

  // A drawing of count lines of a few kinds (plain, own colour, thickness, tilted normal),
  // saved; its path.
  std::string saveLines(int count) {
    for (int i = 0; i < count; ++i) {
      LineFacade* line = new_line(Point3d(i, 1, 2), Point3d(3.5, -i, 0.25 * i));
      EXPECT_NE(line, nullptr);
      if (!line) break;
      if (i % 4 == 1) { EXPECT_EQ(line->setColourIndex(5), StatusOk); }
      if (i % 4 == 2) { EXPECT_EQ(line->setThickness(-1.5), StatusOk); }
      if (i % 4 == 3) { EXPECT_EQ(line->setNormal(Vector3d(0, 0.6, 0.8)), StatusOk); }
      EXPECT_EQ(append_object_to_space(line, 0), 0);
    }
    const std::string path = tempPath("lines.trd");
    EXPECT_EQ(save_current_drawing_to(path.c_str(), 0), StatusOk);
    return path;
  }
  // The same with circles and arcs among the lines.
  std::string saveCurves(int count) {
    for (int i = 0; i < count; ++i) {
      DbObjectFacade* made = nullptr;
      if (i % 3 == 0) made = new_line(Point3d(i, 1, 2), Point3d(3.5, -i, 0.25 * i));
      if (i % 3 == 1) made = new_circle(Point3d(i, -1, 0), Vector3d(0, 0, 1), 1.5 + i);
      if (i % 3 == 2) made = new_arc(Point3d(-i, 2, 0), Vector3d(0, 0.6, 0.8), 2.5, 0.25, 2.0 + 0.001 * i);
      EXPECT_NE(made, nullptr) << i;
      if (!made) break;
      EXPECT_EQ(append_object_to_space(made, 0), 0);
    }
    const std::string path = tempPath("curves.trd");
    EXPECT_EQ(save_current_drawing_to(path.c_str(), 0), StatusOk);
    return path;
  }
  void close(DatabaseImpl* db) {
    for (auto it = opened_.begin(); it != opened_.end(); ++it) {
      if ((*it)->databaseImpl() != db) continue;
      delete_runtime_object(*it);
      opened_.erase(it);
      return;
    }
    ADD_FAILURE() << "no such database";
  }

  // Every resident line of the database by handle, as it lies (read without opening anything
  // that is not resident) and where its parts lie.
  static std::map<uint64_t, Loaded> lines_of(DatabaseImpl* db, std::map<uint64_t, Parts>* parts = nullptr) {
    std::map<uint64_t, Loaded> out;
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = final_id_entry(it.current());
      if (!entry || !(entry->flags & kIdResident) || (entry->flags & kIdErased) || !entry->target) continue;
      auto* object = static_cast<DbObjectFacade*>(entry->target);
      const RuntimeClass* cls = object->isA();
      if (cls != g_line_class_desc && cls != g_circle_class_desc && cls != g_arc_class_desc) continue;
      auto* entity = static_cast<ExtrudedEntityImpl*>(object->persistentImpl());
      Loaded s;
      s.entryFlags = entry->flags;
      s.objectFlags = entity->flags();
      const ObjectHeader* header = object_header_of(entity);
      s.imageState = header->image_state;
      s.where = header->where;
      s.layout = entity->layoutFlags();
      if (cls == g_line_class_desc) {
        LineImpl* line = static_cast<LineFacade*>(object)->lineImpl();
        for (const Point3d& q : {line->keptStart(), line->keptEnd()})
          for (double v : {q.x, q.y, q.z}) s.reals.push_back(std::bit_cast<uint64_t>(v));
      }
      s.reals.push_back(std::bit_cast<uint64_t>(entity->storedThickness()));
      const Vector3d n = entity->storedNormal();
      for (double v : {n.x, n.y, n.z}) s.reals.push_back(std::bit_cast<uint64_t>(v));
      DbObjectFacade* opened = nullptr;
      EXPECT_EQ(open_object(&opened, ObjectId(entry), 0, 0), StatusOk);
      HandleMemorySerializer filer(kSerializerKindDrawingFile, db->handleTable());
      object->writeBinary(&filer);
      EXPECT_EQ(filer.status(), StatusOk);
      s.filed.assign(filer.buffer().data(), filer.buffer().data() + filer.buffer().dataEnd());
      EXPECT_EQ(object->close(), StatusOk);
      out[entry_handle_value(entry)] = std::move(s);
      if (parts) (*parts)[entry_handle_value(entry)] = Parts{object, object_header_of(entity)};
    }
    return out;
  }

  // A loaded line by its handle, open in the mode.
  static LineFacade* openLine(DatabaseImpl* db, uint64_t handle, int mode) {
    IdEntry* entry = nullptr;
    EXPECT_EQ(db->findId(&entry, 0, Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle))),
              StatusOk);
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, ObjectId(entry), mode, 0), StatusOk);
    return static_cast<LineFacade*>(object);
  }

};

// With the arena each line's, circle's and arc's implementation (its header first) follows its
// facade's block in the same cut, each part a block of its own heap; without one they are built
// apart. Both loads give the same objects, entries, flags and object headers.
TEST_F(LineLoadMemoryTest, EachCurveOfAFullLoadComesInOneCutAndEqualsOneBuiltApart) {
  const std::string path = saveCurves(600);
  ASSERT_EQ(g_paging_enabled, 1) << "the object headers keep the drawing-file positions";

  std::map<uint64_t, Parts> parts;
  const auto joint = lines_of(reopen(path), &parts);
  ASSERT_EQ(joint.size(), 600u);
  static_assert(sizeof(LineFacade) == sizeof(CircleFacade) && sizeof(ArcFacade) == sizeof(LineFacade));
  for (const auto& [handle, where] : parts) {
    SCOPED_TRACE(::testing::Message() << "line " << std::hex << handle);
    EXPECT_EQ(arena_block_heap(where.facade, nullptr), module_heap());
    EXPECT_EQ(arena_block_heap(where.header, nullptr), g_object_heap);
    EXPECT_EQ(static_cast<char*>(where.header),
              static_cast<char*>(where.facade) + round16(sizeof(LineFacade)));
    EXPECT_EQ(joint.at(handle).imageState, kImageFromDrawing);
  }

  // Under a limit on the object heap the load takes no arena: facade and implementation apart.
  set_object_heap_limits(size_t{1} << 30, 0);
  const size_t arenas = arena_count();
  std::map<uint64_t, Parts> apart_parts;
  const auto apart = lines_of(reopen(path), &apart_parts);
  EXPECT_EQ(arena_count(), arenas);
  for (const auto& [handle, where] : apart_parts) {
    int in_arena = 1;
    EXPECT_EQ(arena_block_heap(where.facade, &in_arena), nullptr);
    EXPECT_EQ(in_arena, 0);
    EXPECT_EQ(object_heap_owns(static_cast<char*>(where.header) + sizeof(ObjectHeader)), 1);
  }
  ASSERT_EQ(apart.size(), joint.size());
  for (const auto& [handle, line] : joint) {
    SCOPED_TRACE(::testing::Message() << "line " << std::hex << handle);
    const Loaded& other = apart.at(handle);
    EXPECT_EQ(line.entryFlags, other.entryFlags);
    EXPECT_EQ(line.objectFlags, other.objectFlags);
    EXPECT_EQ(line.imageState, other.imageState);
    EXPECT_EQ(line.where, other.where);
    EXPECT_EQ(line.layout, other.layout);
    EXPECT_EQ(line.reals, other.reals);
    EXPECT_EQ(line.filed, other.filed);
  }
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(heap_check(g_object_heap), 0);
}

// A line paged out goes with both its parts; paged back in (its record read again, or its image
// read from the page file after a change) it is the same line, built apart from the arena.
TEST_F(LineLoadMemoryTest, LinesPagedOutAndInFreeBothPartsAndReadBackTheSame) {
  const std::string path = saveLines(64);
  ASSERT_EQ(g_paging_enabled, 1);
  DatabaseImpl* db = reopen(path);
  std::map<uint64_t, Parts> parts;
  const auto loaded = lines_of(db, &parts);
  ASSERT_EQ(loaded.size(), 64u);
  const uint64_t unchanged = parts.begin()->first;
  const uint64_t changed = std::next(parts.begin(), 7)->first;

  // The changed line is written to the page file as an image.
  LineFacade* line = openLine(db, changed, 1);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->setStartPoint(Point3d(-8, 9, 10)), StatusOk);
  ASSERT_EQ(line->close(), StatusOk);
  auto expected = lines_of(db);

  for (uint64_t handle : {unchanged, changed}) {
    SCOPED_TRACE(::testing::Message() << "line " << std::hex << handle);
    const Parts was = parts.at(handle);
    LineFacade* resident = static_cast<LineFacade*>(was.facade);
    resident->lineImpl()->setFlags(kObjPageable);
    ASSERT_EQ(page_out_object(resident->lineImpl(), 1), 1);
    EXPECT_EQ(heap_of_plain_block(was.facade), nullptr) << "the facade's block is freed";
    EXPECT_EQ(heap_of_plain_block(was.header), nullptr) << "the implementation's block is freed";
    EXPECT_EQ(heap_check(module_heap()), 0);
    EXPECT_EQ(heap_check(g_object_heap), 0);
    LineFacade* back = openLine(db, handle, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->close(), StatusOk);
  }
  const auto after = lines_of(db);
  ASSERT_EQ(after.size(), expected.size());
  for (const auto& [handle, line_state] : expected) {
    SCOPED_TRACE(::testing::Message() << "line " << std::hex << handle);
    EXPECT_EQ(after.at(handle).reals, line_state.reals);
    EXPECT_EQ(after.at(handle).filed, line_state.filed);
    EXPECT_EQ(after.at(handle).layout, line_state.layout);
  }
  EXPECT_EQ(after.at(changed).reals[0], std::bit_cast<uint64_t>(-8.0));
}

// A loaded line replaced by another (identity handed over, the old one deleted), one erased,
// one whose change is cancelled: each part freed once, and the database's close gives back the
// rest and the arena; a second load in the same process builds the same lines again.
TEST_F(LineLoadMemoryTest, LinesReplacedErasedOrCancelledAndTheDatabaseClosedGiveEveryBlockBack) {
  const std::string path = saveLines(300);
  const Accounts before = accounts();
  DatabaseImpl* db = reopen(path);
  EXPECT_EQ(arena_count(), before.arenas + 1);
  std::map<uint64_t, Parts> parts;
  const auto loaded = lines_of(db, &parts);
  ASSERT_EQ(loaded.size(), 300u);
  auto it = parts.begin();
  const uint64_t replaced = std::next(it, 10)->first;
  const uint64_t erased = std::next(it, 20)->first;
  const uint64_t cancelled = std::next(it, 30)->first;

  LineFacade* old = openLine(db, replaced, 1);
  ASSERT_NE(old, nullptr);
  LineFacade* replacement = new_line(Point3d(1, 1, 1), Point3d(2, 2, 2));
  ASSERT_NE(replacement, nullptr);
  EXPECT_EQ(arena_block_heap(replacement, nullptr), nullptr) << "built after the load: not from the arena";
  ASSERT_EQ(old->handOverTo(replacement, 1), StatusHandedOver);
  delete_runtime_object(old);
  EXPECT_EQ(heap_of_plain_block(parts.at(replaced).facade), nullptr);
  EXPECT_EQ(heap_of_plain_block(parts.at(replaced).header), nullptr);
  EXPECT_EQ(replacement->close(), StatusOk);

  LineFacade* gone = openLine(db, erased, 1);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->erase(1), StatusOk);
  EXPECT_EQ(gone->close(), StatusOk);

  // With undo recorded, the cancel replays the line's record into it.
  set_undo_journal_recording(1);
  db->setUndoRecording(1);
  LineFacade* edited = openLine(db, cancelled, 1);
  ASSERT_NE(edited, nullptr);
  ASSERT_EQ(edited->setEndPoint(Point3d(100, 200, 300)), StatusOk);
  EXPECT_EQ(edited->cancel(), StatusOk);
  EXPECT_EQ(static_cast<DbObjectFacade*>(edited), parts.at(cancelled).facade) << "the cancelled line stays in place";
  db->setUndoRecording(0);
  set_undo_journal_recording(0);

  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(heap_check(g_object_heap), 0);
  const auto now = lines_of(db);
  EXPECT_EQ(now.at(cancelled).reals, loaded.at(cancelled).reals);
  EXPECT_EQ(now.at(cancelled).filed, loaded.at(cancelled).filed);
  EXPECT_EQ(now.at(replaced).reals[0], std::bit_cast<uint64_t>(1.0));
  close(db);
  EXPECT_EQ(accounts(), before) << "every block of the load went back, and the arena with them";
  EXPECT_EQ(heap_check(module_heap()), 0);

  // Loaded again in the same process (the arena's slabs kept from the first load are taken
  // again): the same lines, and again everything goes back with the database.
  DatabaseImpl* again = reopen(path);
  EXPECT_EQ(lines_of(again), loaded);
  close(again);
  EXPECT_EQ(accounts(), before);
  EXPECT_EQ(pendingReports(), 0u);
}

// Under a cap on the memory manager's memory that leaves no room for the arena's slab, every
// line is built apart from the heaps: the same lines, and everything goes back with the database.
TEST_F(LineLoadMemoryTest, UnderAMemoryCapWithoutRoomForTheArenaTheLinesAreBuiltApart) {
  const std::string path = saveLines(1000);
  const auto expected = lines_of(reopen(path));
  ASSERT_EQ(expected.size(), 1000u);
  close(reopen(path));
  reset_object_memory_state();  // the slabs kept from the loads go back to the system
  const Accounts before = accounts();
  // Room for the lines built apart (about 200 KB), not for a slab of the arena (1 MB).
  set_object_memory_limit(object_memory_system_bytes() + (size_t{600} << 10));
  DatabaseImpl* db = reopen(path);
  EXPECT_EQ(arena_count(), before.arenas) << "no arena under the cap";
  std::map<uint64_t, Parts> parts;
  const auto loaded = lines_of(db, &parts);
  set_object_memory_limit(0);
  EXPECT_EQ(loaded, expected);
  for (const auto& [handle, where] : parts) {
    int in_arena = 1;
    EXPECT_EQ(arena_block_heap(where.facade, &in_arena), nullptr) << std::hex << handle;
    EXPECT_EQ(in_arena, 0);
  }
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(heap_check(g_object_heap), 0);
  close(db);
  EXPECT_EQ(accounts(), before);
}

}  // namespace
}  // namespace tracery
