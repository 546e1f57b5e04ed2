// The event service of the reference operations: found by name and class in the service
// registry, and told of an attach, its reading and taking over, a reload and a detach in order.
#include "tables/reference_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/drawing_file_commands.h"
#include "drawing/table_kinds.h"
#include "files/drawing_files.h"
#include "files/drawing_save.h"
#include "foundation/file_search.h"
#include "model/objects/object_module.h"
#include "store/module_memory.h"
#include "support/drawing_fixture.h"
#include "tables/drawing_references.h"

namespace tracery {
namespace {

using testing::printed_text;

class Recorder : public EventNotifier {
 public:
  std::vector<std::string> heard;
  void referenceLoaded(DatabaseFacade* current, const char* path, DatabaseFacade* referenced) override {
    heard.push_back(std::string("loaded ") + (current != referenced && referenced ? "other " : "same ") + path);
  }
  void referenceTablesImported(DatabaseFacade*, DatabaseFacade*) override { heard.push_back("imported"); }
  void referenceUnloading(DatabaseFacade*) override { heard.push_back("unloading"); }
  void referencesResolved(DatabaseFacade*) override { heard.push_back("resolved"); }
  void referenceAttach(int phase, const char*) override { heard.push_back("attach " + std::to_string(phase)); }
  void referenceOverlay(int phase, const char*) override { heard.push_back("overlay " + std::to_string(phase)); }
  void referenceDetach(int phase, ObjectId) override { heard.push_back("detach " + std::to_string(phase)); }
  void referenceReload(int phase, ObjectId) override { heard.push_back("reload " + std::to_string(phase)); }
  void referenceBind(int phase, ObjectId) override { heard.push_back("bind " + std::to_string(phase)); }
  // Records are named by their layer names in the two drawings.
  void identityExchanged(ObjectId local, ObjectId referenced) override {
    heard.push_back("identity " + layer_name(local) + " " + layer_name(referenced));
  }
  void recordAdded(DatabaseFacade* current, ObjectId record, DatabaseFacade* source) override {
    heard.push_back(std::string("added ") + layer_name(record) + (current != source && source ? " from other" : ""));
  }
  static std::string layer_name(ObjectId id) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) return "?";
    char* name = nullptr;
    std::string text = "?";
    if (auto* record = dynamic_cast<TableRecordFacade*>(object); record && record->getName(&name) == StatusOk && name) {
      text = name;
      module_free(name);
    }
    object->close();
    return text;
  }
};

// The notices of the operations, the record notices left out.
std::vector<std::string> operations(const std::vector<std::string>& heard) {
  std::vector<std::string> kept;
  for (const std::string& notice : heard)
    if (notice.rfind("identity ", 0) != 0 && notice.rfind("added ", 0) != 0) kept.push_back(notice);
  return kept;
}

// The notice was heard after the drawing was read and before its records were taken over.
bool told_while_taking_over(const std::vector<std::string>& heard, const std::string& notice) {
  bool reading = false;
  for (const std::string& one : heard) {
    if (one.rfind("loaded ", 0) == 0) reading = true;
    if (one == "imported") reading = false;
    if (reading && one == notice) return true;
  }
  return false;
}

// A service of another class under the same name.
class Impostor : public NamedService {
 public:
  Impostor() : NamedService(kEventNotifierServiceName) {}
};

// Registered for the guard's life.
struct Listening {
  explicit Listening(EventNotifier* notifier) { register_event_notifier(notifier); }
  ~Listening() { register_event_notifier(nullptr); }
};

class ReferenceEventsTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // Referenced drawings are read through the drawing files' open.
    install_drawing_file_commands();
  }
  // Saves the current drawing (a layer WALLS with a line) as the referenced file.
  std::string saveSub() {
    const ObjectId* layers = current_table_id(kTableKindLayer);
    CoreLayerRecord walls;
    std::strcpy(walls.name, "WALLS");
    EXPECT_EQ(put_table_record(layers, table_record_count(layers), &walls), StatusOk);
    line(Point3{0, 0, 0}, Point3{5, 5, 0});
    const std::string path = tempPath("sub.trd");
    EXPECT_EQ(save_current_drawing_to(path.c_str(), 0), StatusOk);
    return path;
  }
};

TEST_F(ReferenceEventsTest, TheServiceIsFoundByNameAndClass) {
  EXPECT_EQ(find_event_notifier(), nullptr);
  Recorder recorder;
  Recorder second;
  Listening listening(nullptr);
  EXPECT_EQ(register_event_notifier(&recorder), nullptr);
  EXPECT_EQ(find_event_notifier(), &recorder);
  EXPECT_EQ(register_event_notifier(&second), &recorder);
  EXPECT_EQ(find_event_notifier(), &second);
  EXPECT_EQ(register_event_notifier(nullptr), &second);
  EXPECT_EQ(find_event_notifier(), nullptr);
}

TEST_F(ReferenceEventsTest, AnAttachReloadAndDetachAreToldInOrder) {
  const std::string sub = saveSub();
  Recorder recorder;
  Listening listening(&recorder);
  const int index = attach_reference_file(sub.c_str(), 0);
  ASSERT_GE(index, 0) << printed_text();
  const std::vector<std::string> attached{"attach 0", "loaded other " + sub, "imported", "unloading", "attach 1",
                                          "resolved"};
  EXPECT_EQ(operations(recorder.heard), attached);
  // Between the reading and the taking over, each record is told: the new layer as added, layer
  // 0 as matched with the drawing's own.
  EXPECT_TRUE(told_while_taking_over(recorder.heard, "added SUB|WALLS from other"));
  EXPECT_TRUE(told_while_taking_over(recorder.heard, "identity 0 0"));
  EXPECT_FALSE(told_while_taking_over(recorder.heard, "identity SUB|WALLS WALLS"));
  // The reference record, resolved and in use, names itself; its layer is its dependent.
  CoreBlockRecord block;
  ASSERT_EQ(find_table_record(current_table_id(kTableKindBlock), "SUB", &block), index);
  EXPECT_EQ(block.flags & 0x7C, 0x04 | 0x20 | 0x40);
  EXPECT_EQ(block.referenceIndex, index);
  CoreLayerRecord layer;
  ASSERT_GE(find_table_record(current_table_id(kTableKindLayer), "SUB|WALLS", &layer), 0);
  EXPECT_EQ(layer.flags & 0x30, 0x30);
  EXPECT_EQ(layer.referenceIndex, index);
  EXPECT_LT(find_table_record(current_table_id(kTableKindLayer), "SUB|0", &layer), 0);
  recorder.heard.clear();
  EXPECT_EQ(reload_selected_references({index}), 0) << printed_text();
  const std::vector<std::string> reloaded{"reload 0", "loaded other " + sub, "imported", "unloading", "reload 1",
                                          "resolved"};
  EXPECT_EQ(operations(recorder.heard), reloaded);
  // Read again, the dependent layer is there: matched with the drawing's WALLS, not added.
  EXPECT_TRUE(told_while_taking_over(recorder.heard, "identity SUB|WALLS WALLS"));
  EXPECT_FALSE(told_while_taking_over(recorder.heard, "added SUB|WALLS from other"));
  // A reload whose file is gone is told as failed.
  recorder.heard.clear();
  std::remove(sub.c_str());
  EXPECT_EQ(reload_selected_references({index}), -1);
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"reload 0", "reload 2"}));
  recorder.heard.clear();
  testing::DrawingTest::answers({"SUB"});
  detach_references();
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"detach 0", "detach 1"})) << printed_text();
}

TEST_F(ReferenceEventsTest, AServiceOfAnotherClassIsNotTold) {
  const std::string sub = saveSub();
  Impostor impostor;
  RuntimeDictionary* services = dynamic_cast<RuntimeDictionary*>(service_registry()->lookup(kServiceDictionaryName));
  ASSERT_NE(services, nullptr);
  services->enter(kEventNotifierServiceName, &impostor, 0);
  EXPECT_EQ(find_event_notifier(), nullptr);
  // The operations go on without a listener.
  EXPECT_GE(attach_reference_file(sub.c_str(), 0), 0) << printed_text();
  services->remove(kEventNotifierServiceName);
}

TEST_F(ReferenceEventsTest, ADrawingFoundOnlyWithoutItsFolderIsSaidSoAndAttached) {
  const std::string sub = saveSub();
  set_startup_directory(tempDir().c_str());
  printed_text().clear();
  EXPECT_GE(attach_reference_file("/no/such/folder/sub", 0), 0) << printed_text();
  EXPECT_NE(printed_text().find("Not found where named; looking for sub along the search path."), std::string::npos)
      << printed_text();
  EXPECT_NE(printed_text().find("SUB attached."), std::string::npos) << printed_text();
  set_startup_directory(nullptr);
}

// A reload names the dependent linetypes, text styles and dimension styles its drawing lost; a
// lost linetype goes unless a layer still draws with it, the others stay.
TEST_F(ReferenceEventsTest, RecordsOfOtherTablesThatTheDrawingLostAreNamedOnReload) {
  const std::string plain = tempPath("plain.trd");
  ASSERT_EQ(save_current_drawing_to(plain.c_str(), 0), StatusOk);
  const ObjectId* linetypes = current_table_id(kTableKindLinetype);
  for (const char* name : {"DASHED", "DOTTED"}) {
    CoreLinetypeRecord linetype;
    std::strcpy(linetype.name, name);
    ASSERT_EQ(put_table_record(linetypes, table_record_count(linetypes), &linetype), StatusOk) << name;
  }
  CoreTextStyleRecord style;
  std::strcpy(style.name, "NOTES");
  std::strcpy(style.fontName, "txt");
  const ObjectId* styles = current_table_id(kTableKindTextStyle);
  ASSERT_EQ(put_table_record(styles, table_record_count(styles), &style), StatusOk);
  const std::string sub = saveSub();
  const int index = attach_reference_file(sub.c_str(), 0);
  ASSERT_GE(index, 0) << printed_text();
  CoreLinetypeRecord found;
  const int dashed = find_table_record(linetypes, "SUB|DASHED", &found);
  ASSERT_GE(dashed, 0);
  ASSERT_GE(find_table_record(linetypes, "SUB|DOTTED", &found), 0);
  CoreTextStyleRecord found_style;
  ASSERT_GE(find_table_record(styles, "SUB|NOTES", &found_style), 0);
  // A layer of the drawing draws with SUB|DASHED.
  const ObjectId* layers = current_table_id(kTableKindLayer);
  CoreLayerRecord own;
  std::strcpy(own.name, "OWN");
  own.linetypeIndex = static_cast<int16_t>(dashed);
  ASSERT_EQ(put_table_record(layers, table_record_count(layers), &own), StatusOk);

  DatabaseFacade* source = nullptr;
  ASSERT_EQ(open_database_file_through_table(&source, plain.c_str(), 0), 0);
  ASSERT_NE(source, nullptr);
  printed_text().clear();
  EXPECT_EQ(report_lost_dependents("SUB", source), 3);
  delete_database(source);
  const std::string& told = printed_text();
  for (const char* line : {"Dependent linetype records no longer in their drawing:", "  linetype SUB|DASHED",
                           "  linetype SUB|DOTTED", "2 dependent linetype records erased.",
                           "Dependent text style records no longer in their drawing:", "  text style SUB|NOTES"})
    EXPECT_NE(told.find(line), std::string::npos) << line << "\n" << told;
  EXPECT_EQ(told.find("dimension style"), std::string::npos) << told;
  EXPECT_GE(find_table_record(linetypes, "SUB|DASHED", &found), 0);
  EXPECT_LT(find_table_record(linetypes, "SUB|DOTTED", &found), 0);
  EXPECT_GE(find_table_record(styles, "SUB|NOTES", &found_style), 0);

  // Against the drawing as it is, nothing is lost.
  ASSERT_EQ(open_database_file_through_table(&source, sub.c_str(), 0), 0);
  printed_text().clear();
  EXPECT_EQ(report_lost_dependents("SUB", source), 0);
  delete_database(source);
  EXPECT_EQ(printed_text().find("no longer"), std::string::npos) << printed_text();
}

TEST_F(ReferenceEventsTest, ABindIsToldBeforeAndAfter) {
  const std::string sub = saveSub();
  const int index = attach_reference_file(sub.c_str(), 0);
  ASSERT_GE(index, 0) << printed_text();
  Recorder recorder;
  Listening listening(&recorder);
  testing::DrawingTest::answers({"SUB"});
  bind_references();
  EXPECT_EQ(operations(recorder.heard), (std::vector<std::string>{"bind 0", "bind 1"})) << printed_text();
  CoreBlockRecord block;
  ASSERT_EQ(find_table_record(current_table_id(kTableKindBlock), "SUB", &block), index);
  EXPECT_EQ(block.flags & (0x04 | 0x20), 0);
  CoreLayerRecord layer;
  EXPECT_GE(find_table_record(current_table_id(kTableKindLayer), "SUB$0$WALLS", &layer), 0);
  EXPECT_EQ(layer.flags & 0x30, 0);
}

}  // namespace
}  // namespace tracery
