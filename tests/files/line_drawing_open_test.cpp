// Drawings of lines, circles, arcs and texts saved and read back whole: the one road an entity
// read from its record takes and the general reads build the same entities, word for word, and
// both write back the bytes the saved entities write.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_append.h"
#include "bridge/table_hooks.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/text_entity.h"
#include "files/drawing_save.h"
#include "entity_files_fixture.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_records.h"
#include "store/typed_values.h"

namespace tracery {
namespace {

using testing::entry_handle_value;

// An entity as its database keeps it, references by handle: layout flags, each packed word
// (links and the linetype by handle, the scale by its bits), layer, the class's own reals (for
// lines, circles and arcs) and the bytes it files.
struct LineState {
  uint32_t layout = 0;
  std::vector<uint64_t> words;
  uint64_t layer = 0;
  std::vector<uint64_t> reals;
  int subclassWords = 0;
  bool extendedData = false;
  std::vector<uint8_t> filed;
  bool operator==(const LineState&) const = default;
};

void push_reals(std::vector<uint64_t>* reals, std::initializer_list<double> values) {
  for (double v : values) reals->push_back(std::bit_cast<uint64_t>(v));
}

// The state of the entity of the class at an entry (loaded on demand when it is not yet); false
// for any other object.
bool entity_state(DatabaseImpl* db, IdEntry* entry, ClassDescriptor* of_class, LineState* out) {
  if (!entry || (entry->flags & (kIdForwarded | kIdErased))) return false;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) return false;
  const bool wanted = object->isA() == of_class;
  if (wanted) {
    EntityImpl* entity = static_cast<EntityFacade*>(object)->entityImplForRead();
    LineState s;
    s.layout = entity->layoutFlags();
    // The words in block order: previous link, scale, linetype, next link.
    const bool present[4] = {(s.layout & kEntityPreviousLinkStored) != 0, (s.layout & kEntityScaleStored) != 0,
                             (s.layout & kEntityLinetypeSelectorMask) == kEntityLinetypeSelectorMask,
                             (s.layout & kEntityNextLinkStored) != 0};
    int at = 0;
    for (int field = 0; field < 4; ++field) {
      if (!present[field]) continue;
      const uintptr_t word = entity->packedWord(at++);
      s.words.push_back(field == 1 ? word : entry_handle_value(reinterpret_cast<IdEntry*>(word)));
    }
    EXPECT_EQ(at, entity->entityWordCount() - entity->subclassWordCount());
    ObjectId layer;
    s.layer = entry_handle_value(entity->layerId(&layer)->entry());
    if (of_class == g_line_class_desc) {
      LineImpl* line = static_cast<LineFacade*>(object)->lineImpl();
      Point3d p;
      for (const Point3d& q : {*line->startPoint(&p), *line->endPoint(&p)}) push_reals(&s.reals, {q.x, q.y, q.z});
    } else if (of_class == g_circle_class_desc || of_class == g_arc_class_desc) {
      auto* circle = static_cast<CircleImpl*>(entity);
      const Point3d& c = circle->keptCentre();
      push_reals(&s.reals, {c.x, c.y, c.z, circle->keptRadius()});
      if (of_class == g_arc_class_desc) {
        auto* arc = static_cast<ArcImpl*>(entity);
        push_reals(&s.reals, {arc->startAngle(), arc->endAngle()});
      }
    }
    if (auto* extruded = dynamic_cast<ExtrudedEntityImpl*>(entity)) {
      const Vector3d n = extruded->storedNormal();
      push_reals(&s.reals, {extruded->storedThickness(), n.x, n.y, n.z});
    }
    s.subclassWords = entity->subclassWordCount();
    s.extendedData = entity->extendedData() != nullptr;
    HandleMemorySerializer filer(kSerializerKindDrawingFile, db->handleTable());
    object->writeBinary(&filer);
    EXPECT_EQ(filer.status(), StatusOk);
    s.filed.assign(filer.buffer().data(), filer.buffer().data() + filer.buffer().dataEnd());
    *out = std::move(s);
  }
  EXPECT_EQ(object->close(), StatusOk);
  return wanted;
}

bool line_state(DatabaseImpl* db, IdEntry* entry, LineState* out) {
  return entity_state(db, entry, g_line_class_desc, out);
}

std::map<uint64_t, LineState> entities_of(DatabaseImpl* db, ClassDescriptor* of_class) {
  std::map<uint64_t, LineState> out;
  for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
    LineState s;
    if (entity_state(db, it.current(), of_class, &s)) out[entry_handle_value(it.current())] = std::move(s);
  }
  return out;
}

std::map<uint64_t, LineState> lines_of(DatabaseImpl* db) { return entities_of(db, g_line_class_desc); }

class LineDrawingOpenTest : public testing::EntityFilesTest {
 protected:
  void TearDown() override {
    g_entity_record_fast_reads = 1;
    EntityFilesTest::TearDown();
  }
  // The drawing read from the file with every object loaded, through the fast reads or not.
  DatabaseImpl* reopen(const std::string& path, bool fast) {
    g_entity_record_fast_reads = fast ? 1 : 0;
    DatabaseImpl* impl = EntityFilesTest::reopen(path);
    g_entity_record_fast_reads = 1;
    return impl;
  }

};

TEST_F(LineDrawingOpenTest, LinesReadThroughTheOneRoadEqualTheGeneralReadsAndTheSavedLines) {
  addRecord(kLinetypeTableKind, create_linetype_record_facade(), "DASHED");
  addRecord(kAppNameTableKind, create_app_name_record_facade(), "SURVEY");
  struct Made {
    const char* name;
    std::function<Status(LineFacade*)> dress;
  };
  const Made made[] = {
      {"plain", [](LineFacade*) { return StatusOk; }},
      {"by layer linetype", [](LineFacade* l) { return l->setLinetypeByName("BYLAYER"); }},
      {"own colour", [](LineFacade* l) { return l->setColourIndex(5); }},
      {"colour by block", [](LineFacade* l) { return l->setColourIndex(0); }},
      {"named linetype", [](LineFacade* l) { return l->setLinetypeByName("DASHED"); }},
      {"standard linetype", [](LineFacade* l) { return l->setLinetypeByName("CONTINUOUS"); }},
      {"by block linetype", [](LineFacade* l) { return l->setLinetypeByName("BYBLOCK"); }},
      {"linetype scale", [](LineFacade* l) { return l->setLinetypeScale(2.5); }},
      {"zero linetype scale", [](LineFacade* l) { return l->setLinetypeScale(0.0); }},
      {"invisible", [](LineFacade* l) { return l->setVisibility(1); }},
      {"thickness", [](LineFacade* l) { return l->setThickness(-1.5); }},
      {"tilted normal", [](LineFacade* l) { return l->setNormal(Vector3d(0, 0.6, 0.8)); }},
      {"thickness and normal", [](LineFacade* l) {
         const Status s = l->setThickness(3);
         return s != StatusOk ? s : l->setNormal(Vector3d(1, 0, 0));
       }},
      {"extended data", [](LineFacade* l) {
         TypedValue* app = app_list_node_new(1001);
         app->value.text = static_cast<char*>(string_heap_alloc(7));
         std::memcpy(app->value.text, "SURVEY", 7);
         app->next = app_list_node_new(1040);
         app->next->value.real = 2.5;
         const Status s = l->setExtendedData(app);
         app_list_free(app);
         return s;
       }},
      {"everything", [](LineFacade* l) {
         Status s = l->setLinetypeByName("DASHED");
         if (s == StatusOk) s = l->setColourIndex(1);
         if (s == StatusOk) s = l->setLinetypeScale(0.5);
         if (s == StatusOk) s = l->setVisibility(1);
         if (s == StatusOk) s = l->setThickness(2);
         return s != StatusOk ? s : l->setNormal(Vector3d(0, 1, 0));
       }},
  };
  // Each kind twice in a row (neighbours by handle on both sides) and once more after the rest.
  for (int round = 0; round < 2; ++round) {
    for (const Made& m : made) {
      for (int copy = 0; copy < (round == 0 ? 2 : 1); ++copy) {
        LineFacade* line = new_line(Point3d(copy, 1, 2), Point3d(3.5, -4, 0.25 * copy));
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(m.dress(line), StatusOk) << m.name;
        ASSERT_EQ(append_object_to_space(line, 0), 0) << m.name;
      }
    }
  }
  const std::string path = tempPath("lines.trd");
  ASSERT_EQ(save_current_drawing_to(path.c_str(), 0), StatusOk);
  const auto saved = lines_of(current());
  ASSERT_EQ(saved.size(), 3 * std::size(made));

  DatabaseImpl* general = reopen(path, false);
  DatabaseImpl* fast = reopen(path, true);
  const auto by_general = lines_of(general);
  const auto by_fast = lines_of(fast);
  ASSERT_EQ(by_fast.size(), saved.size());
  ASSERT_EQ(by_general.size(), saved.size());
  std::map<size_t, int> word_counts;
  for (const auto& [handle, state] : saved) {
    SCOPED_TRACE(::testing::Message() << "line " << std::hex << handle);
    ASSERT_TRUE(by_fast.count(handle));
    const LineState& f = by_fast.at(handle);
    const LineState& g = by_general.at(handle);
    EXPECT_EQ(f.layout, g.layout) << std::hex << f.layout << " " << g.layout;
    EXPECT_EQ(f.words, g.words);
    EXPECT_EQ(f.layer, g.layer);
    EXPECT_EQ(f.reals, g.reals);
    EXPECT_EQ(f.subclassWords, g.subclassWords);
    EXPECT_EQ(f.extendedData, g.extendedData);
    EXPECT_EQ(f.filed, g.filed);
    // Both write back what the saved line writes, with its values.
    EXPECT_EQ(f.filed, state.filed);
    EXPECT_EQ(f.reals, state.reals);
    EXPECT_EQ(f.extendedData, state.extendedData);
    EXPECT_EQ(f.subclassWords, state.subclassWords);
    ++word_counts[f.words.size()];
  }
  // The drawing holds lines of none, one and several packed words.
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}}) EXPECT_GT(word_counts[n], 0) << n << " words";
}

// Circles, arcs and texts in every form of the common fields and of their own (thickness and
// normal, usual or not), each form twice in a row and once more after the rest: the road each
// class drives from its field table and the general reads give the saved entities, word for word.
TEST_F(LineDrawingOpenTest, CirclesArcsAndTextsReadThroughTheOneRoadEqualTheGeneralReadsAndTheSavedOnes) {
  addRecord(kLinetypeTableKind, create_linetype_record_facade(), "DASHED");
  // Thickness and normal of the entity's own class (none for a text).
  auto set_extrusion = [](EntityFacade* e, double thickness, const Vector3d& normal) {
    Status s = StatusOk;
    if (auto* c = dynamic_cast<CircleFacade*>(e)) {
      s = c->setThickness(thickness);
      if (s == StatusOk) s = c->setNormal(normal);
    } else if (auto* a = dynamic_cast<ArcFacade*>(e)) {
      s = a->setThickness(thickness);
      if (s == StatusOk) s = a->setNormal(normal);
    }
    return s;
  };
  struct Made {
    const char* name;
    std::function<Status(EntityFacade*)> dress;
  };
  const Made made[] = {
      {"plain", [](EntityFacade*) { return StatusOk; }},
      {"own colour", [](EntityFacade* e) { return e->setColourIndex(5); }},
      {"named linetype", [](EntityFacade* e) { return e->setLinetypeByName("DASHED"); }},
      {"by block linetype", [](EntityFacade* e) { return e->setLinetypeByName("BYBLOCK"); }},
      {"linetype scale", [](EntityFacade* e) { return e->setLinetypeScale(2.5); }},
      {"invisible", [](EntityFacade* e) { return e->setVisibility(1); }},
      {"thickness", [&](EntityFacade* e) { return set_extrusion(e, -1.5, Vector3d(0, 0, 1)); }},
      {"tilted normal", [&](EntityFacade* e) { return set_extrusion(e, 0.0, Vector3d(0, 0.6, 0.8)); }},
      {"thickness and normal", [&](EntityFacade* e) { return set_extrusion(e, 3.0, Vector3d(1, 0, 0)); }},
      {"everything", [&](EntityFacade* e) {
         Status s = e->setLinetypeByName("DASHED");
         if (s == StatusOk) s = e->setColourIndex(1);
         if (s == StatusOk) s = e->setLinetypeScale(0.5);
         if (s == StatusOk) s = e->setVisibility(1);
         return s != StatusOk ? s : set_extrusion(e, 2.0, Vector3d(0, 1, 0));
       }},
  };
  struct Kind {
    const char* name;
    ClassDescriptor* const* of_class;
    std::function<EntityFacade*(int)> make;
  };
  const Kind kinds[] = {
      {"circle", &g_circle_class_desc,
       [](int i) -> EntityFacade* { return new_circle(Point3d(i, 1, 0.5 * i), Vector3d(0, 0, 1), 0.25 + i); }},
      {"arc", &g_arc_class_desc,
       [](int i) -> EntityFacade* { return new_arc(Point3d(i, -2, 0), Vector3d(0, 0, 1), 1.5 + i, 0.1 * i, 3.0); }},
      {"text", &g_text_class_desc, [](int i) -> EntityFacade* { return new_text(Point3d(i, 3, 0), 2.5, "NOTE"); }},
  };
  int number = 0;
  for (int round = 0; round < 2; ++round) {
    for (const Made& m : made) {
      for (const Kind& k : kinds) {
        for (int copy = 0; copy < (round == 0 ? 2 : 1); ++copy) {
          EntityFacade* entity = k.make(number++);
          ASSERT_NE(entity, nullptr) << k.name;
          ASSERT_EQ(m.dress(entity), StatusOk) << k.name << " " << m.name;
          ASSERT_EQ(append_object_to_space(entity, 0), 0) << k.name << " " << m.name;
        }
      }
    }
  }
  const std::string path = tempPath("circles_arcs_texts.trd");
  ASSERT_EQ(save_current_drawing_to(path.c_str(), 0), StatusOk);
  DatabaseImpl* general = reopen(path, false);
  DatabaseImpl* fast = reopen(path, true);
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const auto saved = entities_of(current(), *k.of_class);
    ASSERT_EQ(saved.size(), 3 * std::size(made));
    const auto by_general = entities_of(general, *k.of_class);
    const auto by_fast = entities_of(fast, *k.of_class);
    ASSERT_EQ(by_fast.size(), saved.size());
    ASSERT_EQ(by_general.size(), saved.size());
    std::map<size_t, int> word_counts;
    for (const auto& [handle, state] : saved) {
      SCOPED_TRACE(::testing::Message() << "entity " << std::hex << handle);
      ASSERT_TRUE(by_fast.count(handle));
      const LineState& f = by_fast.at(handle);
      const LineState& g = by_general.at(handle);
      EXPECT_EQ(f.layout, g.layout) << std::hex << f.layout << " " << g.layout;
      EXPECT_EQ(f.words, g.words);
      EXPECT_EQ(f.layer, g.layer);
      EXPECT_EQ(f.reals, g.reals);
      EXPECT_EQ(f.subclassWords, g.subclassWords);
      EXPECT_EQ(f.filed, g.filed);
      // Both write back what the saved entity writes, with its values.
      EXPECT_EQ(f.filed, state.filed);
      EXPECT_EQ(f.reals, state.reals);
      EXPECT_EQ(f.layout, state.layout) << std::hex << f.layout << " " << state.layout;
      EXPECT_EQ(f.subclassWords, state.subclassWords);
      ++word_counts[f.words.size()];
    }
    // Entities of none, one and several packed words.
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}}) EXPECT_GT(word_counts[n], 0) << n << " words";
  }
}

// Enough lines to span several id pages and map leaves, with records of other kinds made between
// some of them (the lines beside those name their links by handle), read back whole and one line
// at a time on demand: the last line alone first, then the first, then the rest in reverse or
// scattered. The one road and the general reads give the saved lines in every order.
TEST_F(LineDrawingOpenTest, LinesLoadedOnDemandInAnyOrderEqualTheSavedLines) {
  constexpr int kLines = 300;
  for (int i = 0; i < kLines; ++i) {
    if (i % 97 == 50) {
      const std::string name = "APP" + std::to_string(i);
      addRecord(kAppNameTableKind, create_app_name_record_facade(), name.c_str());
    }
    LineFacade* line = new_line(Point3d(i, 0.5 * i, 0), Point3d(i + 1, 1 + i % 7, i % 3 == 0 ? 0 : 2));
    ASSERT_NE(line, nullptr);
    if (i % 11 == 3) {
      ASSERT_EQ(line->setColourIndex(static_cast<int16_t>(i % 255 + 1)), StatusOk);
    }
    if (i % 17 == 5) {
      ASSERT_EQ(line->setThickness(i), StatusOk);
    }
    ASSERT_EQ(append_object_to_space(line, 0), 0);
  }
  const std::string path = tempPath("many_lines.trd");
  ASSERT_EQ(save_current_drawing_to(path.c_str(), 0), StatusOk);
  const auto saved = lines_of(current());
  ASSERT_EQ(saved.size(), static_cast<size_t>(kLines));
  std::vector<uint64_t> handles;
  for (const auto& [handle, state] : saved) handles.push_back(handle);
  // The lines span more than one id page and more than one map leaf.
  ASSERT_GT(handles.back() - handles.front(), uint64_t{256});

  // The last line alone first, then the first, then the rest going down or scattered.
  std::vector<uint64_t> reverse = {handles.back(), handles.front()};
  for (size_t i = handles.size() - 2; i > 0; --i) reverse.push_back(handles[i]);
  std::vector<uint64_t> scattered = {handles.back(), handles.front()};
  for (size_t i = 0; i < handles.size(); ++i) {
    const uint64_t handle = handles[(i * 37) % handles.size()];
    if (handle != handles.back() && handle != handles.front()) scattered.push_back(handle);
  }
  ASSERT_EQ(reverse.size(), handles.size());
  ASSERT_EQ(scattered.size(), handles.size());

  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "one road" : "general reads");
    EXPECT_EQ(lines_of(reopen(path, fast)), saved) << "loaded whole";
    for (const std::vector<uint64_t>* order : {&reverse, &scattered}) {
      DatabaseImpl* db = openOnDemand(path);
      g_entity_record_fast_reads = fast ? 1 : 0;
      for (uint64_t handle : *order) {
        SCOPED_TRACE(::testing::Message() << "line " << std::hex << handle);
        LineState s;
        ASSERT_TRUE(line_state(db, db->handleTable()->find(Handle64(static_cast<uint32_t>(handle >> 32),
                                                                    static_cast<uint32_t>(handle))),
                               &s));
        EXPECT_EQ(s, saved.at(handle));
      }
      g_entity_record_fast_reads = 1;
    }
  }
}

}  // namespace
}  // namespace tracery
