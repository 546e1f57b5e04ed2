// A line's, circle's or arc's before-image written in one piece holds exactly the bytes the
// general binary filing writes into an undo recorder, for every kind of common field; what it does not take it leaves
// to the general filer without writing anything.
#include "entities/undo_image_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "store/interface_strings.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/extruded_entity.h"
#include "entities/line_entity.h"
#include "foundation/entity_record.h"
#include "model/objects/entity_impl.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "store/typed_values.h"
#include "model/undo/undo_recorder.h"
#include "model/objects/table_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// Copies the recorded bytes out, so the result can still be compared after the recorder or the
// entity is gone. dataEnd() serves as the length counted from data().
std::vector<uint8_t> bytes_of(const UndoRecorder& recorder) {
  const GrowableMemoryBuffer& buffer = recorder.buffer();
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.dataEnd());
}

// Overrides nothing: the tests only need an observer to be attached to an entity, not to react to
// it.
struct QuietObserver final : ExtendedObserverBase {};

// Holds one open entity at a time in opened_. Each openEntity must be followed by closeEntity
// before the next one, because opening overwrites opened_ and the earlier object would then stay
// open.
class UndoImageWriterTest : public testing::DrawingTest {
 protected:
  // The entity open for write, through its implementation; null when it cannot be opened.
  PersistentObject* openEntity(ObjectId id) {
    DbObjectFacade* object = nullptr;
    // EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a function that
    // returns a value. Callers therefore check the returned pointer with ASSERT_NE.
    EXPECT_EQ(open_object(&object, id, 1, 0), StatusOk);
    opened_ = object;
    return object ? persistent_impl_of(object) : nullptr;
  }
  void closeEntity() {
    if (opened_) {
      EXPECT_EQ(opened_->close(), StatusOk);
    }
    opened_ = nullptr;
  }
  // The image of the open entity as the general filer writes it into a recorder.
  static std::vector<uint8_t> generalImage(PersistentObject* entity) {
    UndoRecorder recorder(kUndoObjectTag);
    // The class is written ahead of the entity's own data, and both count as the image. The
    // one-piece writer has to produce the two together in its single call, in this order.
    EXPECT_EQ(write_undo_class(&recorder, entity->publicObject()->isA()), StatusOk);
    EXPECT_EQ(entity->writeBinary(&recorder), StatusOk);
    EXPECT_EQ(recorder.status(), StatusOk);
    return bytes_of(recorder);
  }
  DbObjectFacade* opened_ = nullptr;
};

TEST_F(UndoImageWriterTest, AnImageInOnePieceHasTheGeneralFilersBytes) {
  const ObjectId first = line(Point3{0, 0, 0}, Point3{1, 1, 0});
  const struct Shape {
    const char* name;
    ObjectId (*make)();
  } shapes[] = {
      {"line", []() { return line(Point3{1.25, -2.0, 0.5}, Point3{7.0, 3.5, -1.0}); }},
      {"circle", []() { return circle(Point3{3.0, -1.5, 2.0}, 1.75); }},
      {"arc", []() {
         // The global record is reset first so that no field of an entity appended earlier gets
         // into the arc. The id is copied from g_current_entity_id before the current entity is
         // closed.
         g_current_entity = EntityRecord{};
         g_current_entity.type = kCoreArc;
         g_current_entity.centre = Point3{-4.0, 2.5, 0.0};
         g_current_entity.radius = 0.6;
         g_current_entity.start_angle = 0.3;
         g_current_entity.end_angle = 5.9;
         EXPECT_EQ(append_current_entity(), 0);
         const ObjectId id = g_current_entity_id;
         close_current_entity();
         return id;
       }},
  };
  const struct Change {
    const char* name;
    std::function<void(ExtrudedEntityImpl*)> apply;
  } changes[] = {
      {"plain", [](ExtrudedEntityImpl*) {}},
      {"own colour", [](ExtrudedEntityImpl* e) { EXPECT_EQ(e->setColourIndex(3), StatusOk); }},
      {"colour by block", [](ExtrudedEntityImpl* e) { EXPECT_EQ(e->setColourIndex(0), StatusOk); }},
      {"second standard linetype",
       [](ExtrudedEntityImpl* e) { EXPECT_EQ(e->setLinetype(standard_linetype_id(e->database(), 1)), StatusOk); }},
      {"third standard linetype",
       [](ExtrudedEntityImpl* e) { EXPECT_EQ(e->setLinetype(standard_linetype_id(e->database(), 2)), StatusOk); }},
      {"linetype scale", [](ExtrudedEntityImpl* e) { EXPECT_EQ(e->setLinetypeScale(2.75), StatusOk); }},
      {"invisible", [](ExtrudedEntityImpl* e) { EXPECT_EQ(e->setVisibility(1), StatusOk); }},
      {"thickness", [](ExtrudedEntityImpl* e) { e->storeThickness(-0.5); }},
      {"tilted normal", [](ExtrudedEntityImpl* e) { e->storeNormal(Vector3d{0.0, 0.6, 0.8}); }},
      {"thick, tilted and coloured", [](ExtrudedEntityImpl* e) {
         // Several fields differ from their plain values at once, so their places relative to each
         // other in the image are tested too. The normal has unit length: 0.36 + 0.64 = 1.
         e->storeThicknessAndNormal(1.25, Vector3d{0.6, 0.0, -0.8});
         EXPECT_EQ(e->setColourIndex(200), StatusOk);
       }},
      // The packed words of the entity base: each layout the image reads in place or not.
      {"no linetype", [](ExtrudedEntityImpl* e) { e->storeLinetype(ObjectId()); }},
      // A stored linetype word: any entry other than the three standard linetypes (the entity's own).
      {"linetype of its own",
       [](ExtrudedEntityImpl* e) {
         // The entity's own entry is a handy one that is certainly not a standard linetype. The
         // selector check proves that the explicit layout was reached; without it the case could
         // pass while testing another layout.
         e->storeLinetype(e->idEntry());
         EXPECT_EQ(e->linetypeSelector(), kLinetypeSelectorExplicit);
       }},
      {"linetype of its own and a scale",
       [](ExtrudedEntityImpl* e) {
         e->storeLinetype(e->idEntry());
         EXPECT_EQ(e->linetypeSelector(), kLinetypeSelectorExplicit);
         EXPECT_EQ(e->setLinetypeScale(0.5), StatusOk);
       }},
      {"links stored",
       [](ExtrudedEntityImpl* e) {
         e->storePreviousLink(nullptr);
         e->storeNextLink(e->idEntry());
       }},
      {"own dictionary", [](ExtrudedEntityImpl* e) { EXPECT_EQ(e->createOwnDictionary(), StatusOk); }},
      {"zero normal", [](ExtrudedEntityImpl* e) { e->storeNormal(Vector3d{0.0, 0.0, 0.0}); }},
  };
  for (const Shape& shape : shapes) {
    // Baseline for this shape only. It starts empty for each shape and is filled by the first
    // change, so "plain" has to stay at the head of the changes table.
    std::vector<uint8_t> plain;
    for (const Change& change : changes) {
      const std::string name = std::string(shape.name) + ", " + change.name;
      const ObjectId id = shape.make();
      // A line after it: its next link is then the entry beside its own, as for all but the last
      // entity of a drawing.
      line(Point3{0, 0, 0}, Point3{0, 1, 0});
      // The cast is unchecked, so each shape in the table must have an implementation derived from
      // ExtrudedEntityImpl. A null pointer stays null through the cast, which keeps the following
      // assertion meaningful.
      auto* changed = static_cast<ExtrudedEntityImpl*>(openEntity(id));
      ASSERT_NE(changed, nullptr) << name;
      change.apply(changed);
      if (std::string(change.name) == "plain") {
        EXPECT_TRUE(changed->keepsImplicitLinksAndScale()) << name;
      }
      // The entity is closed and opened again before its image is taken, so both writers work on
      // the state that the finished change left behind.
      closeEntity();

      PersistentObject* entity = openEntity(id);
      ASSERT_NE(entity, nullptr) << name;
      // Both images are taken during the same opening, with nothing changed between them, so any
      // difference comes from the writers and not from the entity.
      const std::vector<uint8_t> general = generalImage(entity);
      UndoRecorder recorder(kUndoObjectTag);
      recorder.writeUint16(0x0123);  // the image follows what the record holds already
      ASSERT_TRUE(write_undo_image_in_one_piece(entity, &recorder)) << name;
      EXPECT_EQ(recorder.status(), StatusOk) << name;
      // Equal bytes are not enough: the one-piece writer must also leave the header flag set in
      // the recorder's filing context.
      EXPECT_TRUE(recorder.filingContext()->flags & kFilingHeaderFiled) << name;
      closeEntity();
      std::vector<uint8_t> fast = bytes_of(recorder);
      ASSERT_GE(fast.size(), 2u) << name;
      // The 16-bit value 0x0123 is stored low byte first, giving 0x23, 0x01. Finding both intact
      // shows that the writer appended to the record; they are then removed so that the rest can
      // be compared with the general image.
      EXPECT_EQ(fast[0], 0x23) << name;
      EXPECT_EQ(fast[1], 0x01) << name;
      fast.erase(fast.begin(), fast.begin() + 2);
      EXPECT_EQ(fast, general) << name;
      // Every change makes another image: its field is really written.
      if (plain.empty()) {
        plain = general;
      } else {
        EXPECT_NE(general, plain) << name;
      }
    }
  }
  // The first entity of the drawing has no previous one; its image is taken all the same.
  PersistentObject* entity = openEntity(first);
  ASSERT_NE(entity, nullptr);
  const std::vector<uint8_t> general = generalImage(entity);
  UndoRecorder recorder(kUndoObjectTag);
  ASSERT_TRUE(write_undo_image_in_one_piece(entity, &recorder));
  closeEntity();
  EXPECT_EQ(bytes_of(recorder), general);
}

TEST_F(UndoImageWriterTest, WhatTheWriterDoesNotTakeIsLeftToTheGeneralFilerUntouched) {
  // Extended data of a registered application.
  {
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->getTable(kAppNameTableKind, &table, 1), StatusOk);
    // The record is named before it is added, and closed before its table. The name must match the
    // "SURVEY" text that opens the extended data list below.
    auto* app = static_cast<TableRecordFacade*>(create_app_name_record_facade());
    ASSERT_EQ(app->setName("SURVEY"), StatusOk);
    ObjectId app_id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&app_id, app), StatusOk);
    ASSERT_EQ(app->close(), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
  }
  const ObjectId tagged = line(Point3{0, 0, 0}, Point3{2, 0, 0});
  {
    ASSERT_NE(openEntity(tagged), nullptr);
    TypedValue* items = app_list_node_new(1001);
    ASSERT_EQ(duplicate_interface_string("SURVEY", &items->value.text), StatusOk);
    items->next = app_list_node_new(1040);
    items->next->value.real = 2.5;
    EXPECT_EQ(opened_->setExtendedData(items), StatusOk);
    // The list still belongs to the test after setExtendedData, so it is freed here, while the
    // entity keeps its extended data for the check in the case loop.
    app_list_free(items);
    closeEntity();
  }
  // The entity refers to this local object, so it is taken off the entity again at the end of the
  // test, before it goes out of scope.
  QuietObserver observer;
  const ObjectId watched = line(Point3{0, 1, 0}, Point3{2, 1, 0});
  {
    ASSERT_NE(openEntity(watched), nullptr);
    ASSERT_EQ(opened_->addObserver(&observer), StatusOk);
    closeEntity();
  }
  const ObjectId plain = line(Point3{0, 2, 0}, Point3{2, 2, 0});
  const ObjectId text = [] {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreText;
    g_current_entity.text_height = 0.35;
    set_entity_text(g_current_entity.text, "DOOR");
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    // The text set on the global record is released only after the entity has been appended and
    // closed.
    free_entity_texts(g_current_entity);
    return id;
  }();

  // The plain line appears twice, once with a good recorder and once with a failed one, so the
  // second refusal can only come from the recorder's status.
  const struct Case {
    const char* name;
    ObjectId id;
    bool failed_recorder;
    bool taken;
  } cases[] = {
      {"a plain line", plain, false, true},
      {"extended data", tagged, false, false},
      {"an observer", watched, false, false},
      {"a text", text, false, false},
      {"a recorder with a failure", plain, true, false},
  };
  for (const Case& c : cases) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, c.id, 1, 0), StatusOk) << c.name;
    UndoRecorder recorder(kUndoObjectTag);
    if (c.failed_recorder) recorder.setStatus(StatusStreamError);
    PersistentObject* entity = persistent_impl_of(object);
    ASSERT_NE(entity, nullptr) << c.name;
    // Checks the setup itself: the tagged line alone carries extended data, so the other refusals
    // have a different cause.
    EXPECT_EQ(entity->extendedData() != nullptr, c.id == tagged) << c.name;
    EXPECT_EQ(write_undo_image_in_one_piece(entity, &recorder), c.taken) << c.name;
    // A refusal must leave the recorder at position 0, so that the general filer can write the
    // whole image into it.
    EXPECT_EQ(recorder.tell() > 0, c.taken) << c.name;
    EXPECT_EQ(object->close(), StatusOk) << c.name;
  }
  // Null arguments are refused with false, not dereferenced.
  EXPECT_FALSE(write_undo_image_in_one_piece(nullptr, nullptr));
  // A list without items is still a list: the general filer writes its own form.
  {
    PersistentObject* entity = openEntity(plain);
    ASSERT_NE(entity, nullptr);
    ASSERT_NE(g_extended_data_operations.make, nullptr);
    entity->setExtendedData(g_extended_data_operations.make(db_));
    ASSERT_NE(entity->extendedData(), nullptr);
    UndoRecorder recorder(kUndoObjectTag);
    EXPECT_FALSE(write_undo_image_in_one_piece(entity, &recorder));
    EXPECT_EQ(recorder.tell(), 0);
    closeEntity();
  }
  {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, watched, 1, 0), StatusOk);
    EXPECT_EQ(object->removeObserver(&observer), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
  }
}

// Writers of the empty extended-data form other than the installed one.
Status three_byte_empty_form(const RuntimeObject*, Serializer* filer) {
  // Stored low byte first, this form is the bytes 01 02 03.
  filer->writeUint16(0x0201);
  return filer->writeUint8(0x03);
}
// Twelve bytes, 01 to 0c. The writer is still expected to take the entity with this form and to
// match the general image.
Status oversized_empty_form(const RuntimeObject*, Serializer* filer) {
  filer->writeUint32(0x04030201u);
  filer->writeUint32(0x08070605u);
  return filer->writeUint32(0x0c0b0a09u);
}

TEST_F(UndoImageWriterTest, TheEmptyExtendedDataFormFollowsTheInstalledWriter) {
  // The filing table is global, so it is copied whole here and put back after the loop, before the
  // images are compared.
  const ExtendedDataFiling installed = g_extended_data_filing;
  ASSERT_NE(installed.write_binary, nullptr);
  const ObjectId id = circle(Point3{1.0, 2.0, 0.0}, 0.5);
  const struct Step {
    const char* name;
    Status (*writer)(const RuntimeObject*, Serializer*);
  } steps[] = {
      {"installed", installed.write_binary},
      {"again the same", installed.write_binary},
      {"none", nullptr},
      {"three bytes", three_byte_empty_form},
      {"too long for the image", oversized_empty_form},
      {"installed once more", installed.write_binary},
  };
  std::vector<std::vector<uint8_t>> images;
  for (const Step& step : steps) {
    // Swapped before either image is written, so both writers meet the same form. A form
    // remembered from the previous step would make the one-piece image differ from the general
    // one.
    g_extended_data_filing.write_binary = step.writer;
    PersistentObject* entity = openEntity(id);
    ASSERT_NE(entity, nullptr) << step.name;
    const std::vector<uint8_t> general = generalImage(entity);
    UndoRecorder recorder(kUndoObjectTag);
    ASSERT_TRUE(write_undo_image_in_one_piece(entity, &recorder)) << step.name;
    EXPECT_EQ(recorder.status(), StatusOk) << step.name;
    closeEntity();
    EXPECT_EQ(bytes_of(recorder), general) << step.name;
    images.push_back(general);
  }
  g_extended_data_filing = installed;
  // The writers really give different forms: a form kept from an earlier writer would show.
  EXPECT_EQ(images[0], images[1]);
  // Step 5 returns to the installed writer after three others, so its image must equal that of
  // step 0 again.
  EXPECT_EQ(images[0], images[5]);
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_NE(images[i], images[0]) << steps[i].name;
    // Compares steps 2, 3 and 4 with each other as the pairs 2-3, 2-4 and 3-4, so no two of the
    // replaced forms can be mistaken for one another.
    for (size_t j = i + 1; j < 5; ++j) EXPECT_NE(images[i], images[j]) << steps[i].name << ", " << steps[j].name;
  }
}

}  // namespace
}  // namespace tracery
