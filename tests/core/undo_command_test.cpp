/*
 * Runs commands that change layers, dictionaries, plain settings, viewports and a selection, then
 * undoes and redoes them and compares the result with the state before or after. Changes go
 * between a begin and an end record, and U, REDO and the step undo walk the journal back over
 * them. A before-image has to be recorded ahead of the change it covers, or the walk would put
 * back the new value. Other tests write malformed records and check that they are counted as
 * damaged or skipped while older records are still restored. The current database, viewport list,
 * display hooks, write fault and previous selection are process-wide, so what a test sets there it
 * also puts back.
 */
#include "core/undo_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/undo_replay.h"
#include "core/view_commands.h"
#include "foundation/disk_list.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/objects/current_database.h"
#include "model/objects/dictionary.h"
#include "model/objects/id_resolution.h"
#include "model/undo/undo_filers.h"
#include "model/undo/undo_journal.h"
#include "platform/path_services.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Commands run as the command loop runs them (begin and end records around their changes), on
// the current database, with the journal recording everything.
class UndoCommandTest : public DatabaseTest {
 protected:
  // Both options matter here: the journal must record, and said() searches the lines that print
  // capturing collects.
  UndoCommandTest() : DatabaseTest({.undo = true, .capturePrints = true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    // Needs the base SetUp first, which provides db_. The last test shows that id entries are
    // judged against this current database.
    g_current_database = db_;
    set_undo_mode(2);
  }
  void TearDown() override {
    // Cleared before the base class tears down, so that the global does not go on pointing at a
    // database that is ending.
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // An ASSERT that fails inside the body leaves only the lambda, not the test. The end record is
  // therefore still written, and the test carries on after the command.
  template <class F>
  void command(const char* name, F&& body) {
    begin_command_undo(name);
    body();
    end_command_undo();
  }
  // Adds a layer record of the name to the layer table.
  void addLayer(const char* name) {
    // The table is opened with 1 because a record is added; hasLayer passes 0 since it only looks.
    // The new record and the table are both closed again here, so that later commands can open
    // them. An ASSERT that fails returns from this helper only, which is why tests check the layer
    // with hasLayer.
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db_->layerTable(&table, 1), StatusOk);
    auto* layers = dynamic_cast<TableFacade*>(table);
    ASSERT_NE(layers, nullptr);
    auto* record = new (interface_alloc(sizeof(LayerRecordFacade))) LayerRecordFacade;
    ASSERT_EQ(record->setName(name), StatusOk);
    ObjectId id;
    ASSERT_EQ(layers->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
  }
  // Whether the layer table holds a live record of the name.
  int hasLayer(const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db_->layerTable(&table, 0), StatusOk);
    auto* layers = dynamic_cast<TableFacade*>(table);
    // A table of an unexpected type gives -1, which equals neither the 0 nor the 1 the tests
    // compare with, so it cannot pass for an absent layer.
    const int found = layers ? layers->has(name) : -1;
    if (table) {
      EXPECT_EQ(table->close(), StatusOk);
    }
    return found;
  }
  // Searches all captured lines, whichever command printed them. A test that repeats a command in
  // a loop must remember where its own lines start instead.
  bool said(const char* piece) const {
    for (const std::string& line : printed())
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }
};

// LAYER changes two objects, the layer table and the dictionary, so a single U has to bring back
// both. SETUP is a command of its own so that U stops short of it and the dictionary survives to
// be examined.
TEST_F(UndoCommandTest, UndoOfALayerAndADictionaryEntryPutsBothBackAndRedoPutsTheLayerAgain) {
  auto* dict = new (interface_alloc(sizeof(DictionaryFacade))) DictionaryFacade;
  command("SETUP", [&] {
    ObjectId id;
    ASSERT_EQ(db_->addObject(&id, dict), StatusOk);
    auto* entry = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade;
    ASSERT_EQ(dict->setAt("KEEP", entry, nullptr), StatusOk);
    EXPECT_EQ(entry->close(), StatusOk);
    EXPECT_EQ(dict->close(), StatusOk);
  });
  command("LAYER", [&] {
    addLayer("WALLS");
    // SETUP closed the dictionary, so it is opened again, with 1 for a change; the checks further
    // down pass 0.
    ASSERT_EQ(dict->persistentImpl()->open(1, 0, 0), StatusOk);
    ASSERT_EQ(dict->rename("KEEP", "KEPT"), StatusOk);
    EXPECT_EQ(dict->close(), StatusOk);
  });
  ASSERT_EQ(hasLayer("WALLS"), 1);

  command("U", [&] { undo_one_command(87, nullptr); });
  EXPECT_EQ(hasLayer("WALLS"), 0);
  ASSERT_EQ(dict->persistentImpl()->open(0, 0, 0), StatusOk);
  // Positions count from 1, as in names_of. The null test keeps std::string from being built from
  // a null pointer when the entry is missing.
  EXPECT_EQ(dict->dictionaryImpl()->nameAt(1) ? std::string(dict->dictionaryImpl()->nameAt(1)->text()) : "", "KEEP");
  EXPECT_EQ(dict->close(), StatusOk);
  EXPECT_TRUE(said("LAYER")) << "the undone command is named";

  command("REDO", [&] { redo_command(88, nullptr); });
  EXPECT_EQ(hasLayer("WALLS"), 1);
  EXPECT_EQ(undo_damaged_record_count(), 0);
  EXPECT_EQ(undo_skipped_record_count(), 0);
}

// The names of the dictionary's entries in order.
std::vector<std::string> names_of(DictionaryFacade* dict) {
  // The checks are EXPECT because a function that returns a value cannot use ASSERT, which returns
  // without one. An entry without a name is listed as an empty string, so the positions of the
  // others still match.
  std::vector<std::string> names;
  EXPECT_EQ(dict->persistentImpl()->open(0, 0, 0), StatusOk);
  for (int position = 1; position <= dict->dictionaryImpl()->count(); ++position) {
    const RuntimeString* name = dict->dictionaryImpl()->nameAt(position);
    names.push_back(name ? name->text() : "");
  }
  EXPECT_EQ(dict->close(), StatusOk);
  return names;
}

// A rename undone, redone and undone again leaves the dictionary each time as it was, the
// entries in their places; an anonymous new name is the one the dictionary made.
struct RenameCase {
  // The name handed to rename. With "*" the dictionary makes up the name itself, and the expected
  // list then has "*A2" in the middle.
  const char* to;
  // All entries in order after the rename, so a wrong position fails as well as a wrong name.
  std::vector<std::string> renamed;
};

class RenameUndo : public UndoCommandTest, public ::testing::WithParamInterface<RenameCase> {};

// The middle one of three entries is renamed, so a replay that removed it and appended it again
// would show as a changed order. The second U only works if REDO made the rename undoable again;
// were it to reach SETUP instead, the dictionary itself would be undone.
TEST_P(RenameUndo, UndoneRedoneAndUndoneAgain) {
  const RenameCase& c = GetParam();
  auto* dict = new (interface_alloc(sizeof(DictionaryFacade))) DictionaryFacade;
  command("SETUP", [&] {
    ObjectId id;
    ASSERT_EQ(db_->addObject(&id, dict), StatusOk);
    for (const char* name : {"FIRST", "SECOND", "LAST"}) {
      auto* entry = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade;
      ASSERT_EQ(dict->setAt(name, entry, nullptr), StatusOk);
      EXPECT_EQ(entry->close(), StatusOk);
    }
    EXPECT_EQ(dict->close(), StatusOk);
  });
  command("RENAME", [&] {
    ASSERT_EQ(dict->persistentImpl()->open(1, 0, 0), StatusOk);
    ASSERT_EQ(dict->rename("SECOND", c.to), StatusOk);
    EXPECT_EQ(dict->close(), StatusOk);
  });
  const std::vector<std::string> before{"FIRST", "SECOND", "LAST"};
  ASSERT_EQ(names_of(dict), c.renamed);
  command("U", [&] { undo_one_command(87, nullptr); });
  EXPECT_EQ(names_of(dict), before);
  command("REDO", [&] { redo_command(88, nullptr); });
  EXPECT_EQ(names_of(dict), c.renamed);
  command("U", [&] { undo_one_command(87, nullptr); });
  EXPECT_EQ(names_of(dict), before);
  EXPECT_EQ(undo_damaged_record_count(), 0);
  EXPECT_EQ(undo_skipped_record_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, RenameUndo,
                         ::testing::Values(RenameCase{"MIDDLE", {"FIRST", "MIDDLE", "LAST"}},
                                           RenameCase{"*", {"FIRST", "*A2", "LAST"}}));

// The whole image of the object as an undo record holds it.
std::vector<uint8_t> image_of(DbObjectFacade* object) {
  // An object that cannot be opened gives an empty image. The ASSERT_NE on the two images in the
  // test below stops a case in which both came out empty.
  if (object->persistentImpl()->open(0, 0, 0) != StatusOk) return {};
  UndoRecorder recorder;
  EXPECT_EQ(object->persistentImpl()->writeBinary(&recorder), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  const uint8_t* data = recorder.buffer().data();
  // The bytes are copied out because the recorder, and its buffer with it, ends with this
  // function.
  return std::vector<uint8_t>(data, data + recorder.buffer().dataEnd());
}

// U and REDO of a command whose records the journal still holds in memory read them from there:
// no file write, so a full disk changes nothing; the objects come back byte for byte. Once the
// records are in the file they are read from there, again without a write.
TEST_F(UndoCommandTest, UndoAndRedoOfRecordsHeldInMemoryNeedNoFileWrite) {
  const struct Case {
    const char* name;
    bool flushed;    // the records were written to the file before the U
    bool full_disk;  // every write attempt during U and REDO fails
  } cases[] = {
      {"held in memory", false, false},
      {"held in memory, full disk", false, true},
      {"in the file, full disk", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty journal, so records left from the case before, some of them
    // already in the file, cannot affect its write counts. Recording is then switched on again
    // with the mode SetUp uses.
    discard_undo_journal();
    set_undo_mode(2);
    auto* dict = new (interface_alloc(sizeof(DictionaryFacade))) DictionaryFacade;
    // The cases share one database, and the REDO of each leaves its layer in the table. Separate
    // names (WALLS3, WALLS2, then WALLS1) keep a layer of an earlier case from answering for this
    // one.
    const std::string layer = std::string("WALLS") + (c.flushed ? "1" : c.full_disk ? "2" : "3");
    command("SETUP", [&] {
      ObjectId id;
      ASSERT_EQ(db_->addObject(&id, dict), StatusOk);
      auto* entry = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade;
      ASSERT_EQ(dict->setAt("KEEP", entry, nullptr), StatusOk);
      EXPECT_EQ(entry->close(), StatusOk);
      EXPECT_EQ(dict->close(), StatusOk);
    });
    const std::vector<uint8_t> before = image_of(dict);
    command("LAYER", [&] {
      addLayer(layer.c_str());
      ASSERT_EQ(dict->persistentImpl()->open(1, 0, 0), StatusOk);
      ASSERT_EQ(dict->rename("KEEP", "KEPT"), StatusOk);
      EXPECT_EQ(dict->close(), StatusOk);
    });
    const std::vector<uint8_t> after = image_of(dict);
    // Were the images equal, the comparisons after U and REDO would pass without anything having
    // been undone.
    ASSERT_NE(before, after);
    if (c.flushed) {
      ASSERT_EQ(flush_undo_journal(), StatusOk);
    }
    // Marks where this case's output begins, since the cases before it have already printed the
    // name LAYER.
    const size_t printed_before = printed().size();
    // Comes after the flush, whose own writes would otherwise be counted, and before the fault is
    // set, so that the counts cover U and REDO alone.
    clear_file_call_counts();
    if (c.full_disk) set_file_call_fault(kFileCallWrite, 1, ENOSPC);
    command("U", [&] { undo_one_command(87, nullptr); });
    EXPECT_EQ(file_call_count(kFileCallWrite), 0);
    EXPECT_EQ(hasLayer(layer.c_str()), 0);
    EXPECT_EQ(image_of(dict), before);
    command("REDO", [&] { redo_command(88, nullptr); });
    EXPECT_EQ(file_call_count(kFileCallWrite), 0);
    // Writes work again from here on. The counts were checked first, so a write made later in the
    // case does not disturb them.
    set_file_call_fault(kFileCallWrite, 0, 0);
    EXPECT_EQ(hasLayer(layer.c_str()), 1);
    EXPECT_EQ(image_of(dict), after);
    EXPECT_EQ(undo_damaged_record_count(), 0);
    EXPECT_EQ(undo_skipped_record_count(), 0);
    EXPECT_EQ(undo_journal_write_failed(), 0);
    // The same message the full-disk test below expects when undo goes off; here it must not
    // appear.
    const std::string warning = lookup_message(699, 1);
    bool warned = false, named = false;
    for (size_t i = printed_before; i < printed().size(); ++i) {
      warned = warned || printed()[i].find(warning) != std::string::npos;
      named = named || printed()[i].find("LAYER") != std::string::npos;
    }
    EXPECT_FALSE(warned) << "no warning that undo is off";
    EXPECT_TRUE(named) << "the undone command is named";
  }
}

// A record in the file behind bytes still held in memory needs those bytes written before its
// stream can be handed out: with a full disk that write fails, undo goes off with its warning and
// the record cannot be read, while the newer command, held in memory, was undone first.
TEST_F(UndoCommandTest, AFullDiskStillFailsARecordInTheFileBehindHeldBytes) {
  auto* dict = new (interface_alloc(sizeof(DictionaryFacade))) DictionaryFacade;
  command("SETUP", [&] {
    ObjectId id;
    ASSERT_EQ(db_->addObject(&id, dict), StatusOk);
    auto* entry = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade;
    ASSERT_EQ(dict->setAt("KEEP", entry, nullptr), StatusOk);
    EXPECT_EQ(entry->close(), StatusOk);
    EXPECT_EQ(dict->close(), StatusOk);
  });
  command("RENAME", [&] {
    ASSERT_EQ(dict->persistentImpl()->open(1, 0, 0), StatusOk);
    ASSERT_EQ(dict->rename("KEEP", "KEPT"), StatusOk);
    EXPECT_EQ(dict->close(), StatusOk);
  });
  // Puts the records of SETUP and RENAME into the file. LAYER follows the flush, so its records
  // are the held bytes that lie after them.
  ASSERT_EQ(flush_undo_journal(), StatusOk);
  command("LAYER", [&] { addLayer("WALLS"); });
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  // Two commands are asked for, newest first: LAYER, which can be read from memory, then RENAME,
  // which needs the failing write.
  command("UNDO", [&] { undo_steps(1, 2); });
  set_file_call_fault(kFileCallWrite, 0, 0);
  EXPECT_EQ(hasLayer("WALLS"), 0) << "the command held in memory is undone";
  EXPECT_EQ(undo_journal_write_failed(), 1);
  EXPECT_TRUE(said(lookup_message(699, 1)));
  EXPECT_GT(undo_damaged_record_count(), 0) << "the record in the file could not be read";
  // The rename could not be undone, so the entry still has its new name.
  EXPECT_EQ(names_of(dict), (std::vector<std::string>{"KEPT"}));
}

TEST_F(UndoCommandTest, UndoOfACoreSettingPutsItBackAndRedoAgain) {
  static int16_t setting = 1;
  // A static is initialised only once per process, so a repeated run of the test would otherwise
  // start with the value the last run left.
  setting = 1;
  command("SET", [&] {
    // The before-image is taken while the setting is still 1. Nothing recorded here knows about
    // the 7, so for REDO to bring it back, U has to save the current value before it overwrites it
    // with 1.
    record_undo(0, &setting, sizeof setting, 1);
    setting = 7;
  });
  command("U", [&] { undo_one_command(87, nullptr); });
  EXPECT_EQ(setting, 1);
  command("REDO", [&] { redo_command(88, nullptr); });
  EXPECT_EQ(setting, 7);
}

// The kinds of settings a walk put back are put to work again, each by its own service, once per
// walk; every viewport then follows what was put back.
TEST_F(UndoCommandTest, RestoredSettingKindsArePutToWorkAgainAfterTheWalk) {
  // Statics, so that the hooks below can be lambdas without captures and still reach them.
  static int configuration, tablet, coordinate_system;
  static std::vector<const ViewportRecord*> refreshed;
  UndoDisplayHooks hooks;
  hooks.store_configuration = [] { ++configuration; };
  hooks.apply_tablet_settings = [] { ++tablet; };
  hooks.apply_coordinate_system = [] { ++coordinate_system; };
  hooks.refresh_viewport = [] { refreshed.push_back(g_current_viewport); };
  // The hooks are process-wide; the previous set is handed back here and installed again at the
  // end.
  const UndoDisplayHooks saved_hooks = set_undo_display_hooks(hooks);
  ViewportRecord views[2] = {};
  views[0].next_viewport = &views[1];
  ViewportRecord* const saved_list = g_viewport_list;
  ViewportRecord* const saved_current = g_current_viewport;
  // The list consists of the two records on this stack, the first being current. Both globals must
  // get their saved values back before the test returns, or they would point at dead storage.
  g_viewport_list = g_current_viewport = &views[0];
  struct Case {
    // At most three, because flag k goes with settings[k] and that array has three elements. Two
    // flags of one kind still expect a count of 1, as the service runs once per walk and not once
    // per record.
    std::vector<uint16_t> flags;  // one before-image each
    int configuration, tablet, coordinate_system;
  } cases[] = {
      {{0}, 0, 0, 0},
      {{kUndoConfigurationKind}, 1, 0, 0},
      {{kUndoTabletKind}, 0, 1, 0},
      {{kUndoCoordinateSystemKind, kUndoCoordinateSystemKind}, 0, 0, 1},
      {{kUndoTabletKind, kUndoCoordinateSystemKind, kUndoConfigurationKind}, 1, 1, 1},
  };
  static int16_t settings[3];
  for (const Case& c : cases) {
    configuration = tablet = coordinate_system = 0;
    refreshed.clear();
    for (int16_t& v : settings) v = 1;
    command("SET", [&] {
      for (size_t k = 0; k < c.flags.size(); ++k) {
        record_undo(c.flags[k], &settings[k], sizeof settings[k], 1);
        settings[k] = 5;
      }
    });
    command("U", [&] { undo_one_command(87, nullptr); });
    for (size_t k = 0; k < c.flags.size(); ++k) EXPECT_EQ(settings[k], 1) << c.flags.size();
    EXPECT_EQ(configuration, c.configuration) << c.flags[0];
    EXPECT_EQ(tablet, c.tablet) << c.flags[0];
    EXPECT_EQ(coordinate_system, c.coordinate_system) << c.flags[0];
    // The hook takes no argument and notes whichever viewport is current, so the walk has to make
    // each one current in turn, in list order. It does so even for flag 0, which calls none of the
    // other services. The check after this one wants the first viewport current again.
    EXPECT_EQ(refreshed, (std::vector<const ViewportRecord*>{&views[0], &views[1]})) << c.flags[0];
    EXPECT_EQ(g_current_viewport, &views[0]);
  }
  g_viewport_list = saved_list;
  g_current_viewport = saved_current;
  set_undo_display_hooks(saved_hooks);
}

// The setting goes from 1 to 7, back to 1 by U, then to 3 by the second SET. A redo that still ran
// would bring back the 7, so a remaining 3 shows that the refusal came before any change.
TEST_F(UndoCommandTest, RedoAfterARecordingCommandIsRefusedAndChangesNothing) {
  static int16_t setting = 1;
  setting = 1;
  command("SET", [&] {
    record_undo(0, &setting, sizeof setting, 1);
    setting = 7;
  });
  command("U", [&] { undo_one_command(87, nullptr); });
  command("SET", [&] {
    record_undo(0, &setting, sizeof setting, 1);
    setting = 3;
  });
  command("REDO", [&] { redo_command(88, nullptr); });
  EXPECT_EQ(setting, 3);
  EXPECT_TRUE(said("Redo is possible only right after an undo."));
}

TEST_F(UndoCommandTest, StepUndoStopsAtTheSequenceBeginAndKeepsIt) {
  static int16_t setting = 0;
  setting = 0;
  // Begun directly and not through command(), since the step undo is called while the command is
  // still open.
  begin_command_undo("STEPS");
  for (int step = 1; step <= 2; ++step) {
    record_undo_group(0x0004);
    record_undo(0, &setting, sizeof setting, 1);
    setting = static_cast<int16_t>(step);
  }
  // The step in progress has begun: its mark is the most recent.
  record_undo_group(0x0004);
  // The setting went 0, 1, 2 with before-images 0 and 1. The first call puts back 1 and returns 0.
  // The second puts back 0 and returns 1, so a result of 1 does not mean that nothing was
  // restored.
  EXPECT_EQ(undo_last_step(0), 0);
  EXPECT_EQ(setting, 1);
  EXPECT_EQ(undo_last_step(0), 1) << "the first step's undo meets the command's begin";
  EXPECT_EQ(setting, 0);
  EXPECT_TRUE(said("The first step of the command is reached."));
  EXPECT_GT(undo_journal_end(), 0) << "the begin mark stays";
  end_command_undo();
}

// U runs between its own begin and end records like the other commands, yet the journal must be
// empty afterwards, or the next U would find something to undo.
TEST_F(UndoCommandTest, AnEmptyJournalSaysSoAndChangesNothing) {
  command("U", [&] { undo_one_command(87, nullptr); });
  EXPECT_TRUE(said("There is nothing to undo."));
  EXPECT_EQ(undo_journal_end(), 0);
}

// Object records damaged in the journal: each is skipped with a report, the walk goes on to
// the records before it.
struct DamageCase {
  // Becomes part of the test's name through the generator below, so it must be unique and free of
  // spaces and punctuation.
  const char* name;
  // Changes the body of the object record (after its tag).
  void (*damage)(std::vector<uint8_t>& body);
  // Expected counts for one damaged record; the test multiplies them by the number of object
  // records it changed.
  int damaged;
  int skipped;
  int reports;  // status reports of the object replay, per record
};

// Writes the lowest byte first and needs four bytes of room at the pointer: 0x00FFFFFF becomes FF
// FF FF 00.
void write_le32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The changes touch bytes 0 to 7 (the address), byte 8 (the form), bytes 9 to 12 (the length) and
// the last four bytes of the image. An address that leads to no entry counts as skipped, since the
// record itself is well formed; the other changes count as damage. Only the bad trailer gets as
// far as the object replay and makes it report.
const DamageCase kDamageCases[] = {
    {"AnAddressOfNoIdEntry", [](std::vector<uint8_t>& b) { for (int i = 0; i < 8; ++i) b[i] = 0x5A; }, 0, 1, 0},
    {"AnAddressInsideAnEntry", [](std::vector<uint8_t>& b) { b[0] = static_cast<uint8_t>(b[0] + 1); }, 0, 1, 0},
    {"ALengthPastTheBody", [](std::vector<uint8_t>& b) { write_le32(&b[9], 0x7FFFFFFF); }, 1, 0, 0},
    {"ATaggedForm", [](std::vector<uint8_t>& b) { b[8] = 0; }, 1, 0, 0},
    {"ATrailerPointingPastTheImage", [](std::vector<uint8_t>& b) { write_le32(&b[b.size() - 4], 0x00FFFFFF); }, 1, 0, 1},
};

class UndoDamageTest : public UndoCommandTest, public ::testing::WithParamInterface<DamageCase> {};

// The journal is copied out record by record, changed on the way and loaded back as a whole. SET
// runs before LAYER, so the walk meets its record only after the damaged ones, and the restored
// setting proves that it got that far.
TEST_P(UndoDamageTest, IsSkippedAndReported) {
  static int16_t setting = 1;
  setting = 1;
  command("SET", [&] {
    record_undo(0, &setting, sizeof setting, 1);
    setting = 7;
  });
  command("LAYER", [&] { addLayer("WALLS"); });
  // The journal's bytes, with every object record of the last command damaged.
  std::vector<UndoJournalRecord> records;
  UndoJournalRecord record;
  // Records can only be found from their ends, so the loop goes backwards: the start of one is the
  // end of the one before it, down to 0. Inserting at the front brings them into the order they
  // were written.
  for (int64_t end = undo_journal_end(); end > 0; end = record.start) {
    ASSERT_EQ(undo_journal_record_before(end, &record), StatusOk);
    records.insert(records.begin(), record);
  }
  std::vector<uint8_t> bytes;
  int objects = 0;
  for (const UndoJournalRecord& r : records) {
    Stream* stream = undo_journal_seek_body(r);
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> body(r.body_size);
    ASSERT_EQ(read_records(body.data(), 1, body.size(), stream), body.size());
    // The size test keeps the changes inside the body: they reach up to byte 12 and the last four
    // bytes. Shorter records are copied as they are and not counted in objects.
    if ((r.tag & kUndoTagMask) == 0xE002 && body.size() > 13) {
      ++objects;
      GetParam().damage(body);
    }
    // A record is laid out as a two-byte tag, the body and its own four-byte start offset, low
    // bytes first. With a ten-byte body at offset 0 it takes 16 bytes and ends in 0; the next
    // starts at 16 and ends in 16. That closing offset is what lets a walk from the end find each
    // start, and the damage leaves body lengths alone so the offsets hold.
    const auto start = static_cast<uint32_t>(bytes.size());
    bytes.push_back(static_cast<uint8_t>(r.tag));
    bytes.push_back(static_cast<uint8_t>(r.tag >> 8));
    bytes.insert(bytes.end(), body.begin(), body.end());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(start >> (8 * i)));
  }
  // With no object record found, the expected counts would all be zero and the test would prove
  // nothing.
  ASSERT_GT(objects, 0);
  ASSERT_EQ(load_undo_journal_bytes(bytes.data(), bytes.size()), StatusOk);

  command("UNDO", [&] { undo_steps(1, 2); });
  EXPECT_EQ(undo_damaged_record_count(), GetParam().damaged * objects);
  EXPECT_EQ(undo_skipped_record_count(), GetParam().skipped * objects);
  EXPECT_EQ(setting, 1) << "the walk went on past the damaged records";
  EXPECT_EQ(takeReports().size(), static_cast<size_t>(GetParam().reports * objects));
}

INSTANTIATE_TEST_SUITE_P(ObjectRecords, UndoDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// View records written into the journal by hand: one that is damaged is counted so, one naming
// a viewport that is not there is skipped; the walk goes on past both.
struct ViewRecordCase {
  const char* name;
  uint16_t tag;
  // The bytes after the tag, written to the journal exactly as given.
  std::vector<uint8_t> body;
  int damaged;
  int skipped;
};

// The body is the viewport number in two bytes, low byte first, followed by one packed snapshot.
std::vector<uint8_t> view_body(int16_t number, double height) {
  std::vector<uint8_t> body(2 + kViewSnapshotBytes);
  body[0] = static_cast<uint8_t>(number);
  body[1] = static_cast<uint8_t>(number >> 8);
  ViewSnapshot view;
  view.height = height;
  if (height > 0.0) {
    pack_view_snapshot(view, body.data() + 2);
  } else {
    // For a height of zero or less a default snapshot is packed and its first eight bytes are
    // cleared, so the height in the record is zero while the rest stays an ordinary view.
    pack_view_snapshot(ViewSnapshot{}, body.data() + 2);
    std::memset(body.data() + 2, 0, 8);
  }
  return body;
}

// The head takes 14 bytes: number (2), base (4), offset (4) and length (4). The length and the
// bytes that really follow are separate arguments, so a case can claim two snapshots and carry
// one.
std::vector<uint8_t> block_body(int16_t number, uint32_t base, uint32_t offset, uint32_t length, size_t bytes) {
  std::vector<uint8_t> body(14 + bytes);
  body[0] = static_cast<uint8_t>(number);
  body[1] = static_cast<uint8_t>(number >> 8);
  write_le32(&body[2], base);
  write_le32(&body[6], offset);
  write_le32(&body[10], length);
  // Only whole snapshots are filled in; a remainder would stay zero.
  for (size_t i = 0; i < bytes / kViewSnapshotBytes; ++i) pack_view_snapshot(ViewSnapshot{}, &body[14 + i * kViewSnapshotBytes]);
  return body;
}

class ViewRecordDamage : public UndoCommandTest, public ::testing::WithParamInterface<ViewRecordCase> {};

// The setting is recorded first and the handmade record last, so the walk back meets the handmade
// one first and must get past it to restore the 1.
TEST_P(ViewRecordDamage, IsCountedAndTheWalkGoesOn) {
  static int16_t setting = 1;
  setting = 1;
  const ViewRecordCase& c = GetParam();
  command("ZOOM", [&] {
    record_undo(0, &setting, sizeof setting, 1);
    setting = 7;
    Stream* stream = begin_undo_record(c.tag);
    ASSERT_NE(stream, nullptr);
    // One case has no body at all; its record consists of the tag between begin and end.
    if (!c.body.empty()) {
      ASSERT_EQ(write_records(c.body.data(), 1, c.body.size(), stream), c.body.size());
    }
    ASSERT_EQ(end_undo_record(), StatusOk);
  });
  command("U", [&] { undo_one_command(87, nullptr); });
  EXPECT_EQ(undo_damaged_record_count(), c.damaged);
  EXPECT_EQ(undo_skipped_record_count(), c.skipped);
  EXPECT_EQ(setting, 1) << "the records before it are restored";
}

// The last two numbers are the expected damaged and skipped counts. Viewport 9 does not exist
// here, so a well-formed record that names it is skipped. Malformed records naming 9 still count
// as damaged and not as skipped, so the form decides before the lookup does. For layer bits, a
// count of 1 with one byte after it is complete, while a count of 5 with one byte is short.
const ViewRecordCase kViewRecordCases[] = {
    {"AViewOfNoViewport", kUndoViewChangeTag, view_body(9, 2.0), 0, 1},
    {"AMarkOfNoViewport", kUndoViewMarkTag, {9, 0}, 0, 1},
    {"AShortViewChange", kUndoViewChangeTag, {9, 0, 1, 2, 3}, 1, 0},
    {"AMarkWithABody", kUndoViewMarkTag, view_body(9, 2.0), 1, 0},
    {"AViewWithoutHeight", kUndoViewChangeTag, view_body(9, 0.0), 1, 0},
    {"ABlockOfNoViewport", kUndoViewBlockTag, block_body(9, 0, 0, kViewSnapshotBytes, kViewSnapshotBytes), 0, 1},
    {"ABlockLongerThanItsBytes", kUndoViewBlockTag, block_body(9, 0, 0, 2 * kViewSnapshotBytes, kViewSnapshotBytes), 1, 0},
    {"ABlockOfAnotherBase", kUndoViewBlockTag, block_body(9, 8, 0, kViewSnapshotBytes, kViewSnapshotBytes), 1, 0},
    {"ABlockWithoutItsHead", kUndoViewBlockTag, {9, 0, 0, 0}, 1, 0},
    {"AListOfViewportsNotThere", kUndoViewListTag, {1, 0, 9, 0}, 0, 1},
    {"AListWithoutViewports", kUndoViewListTag, {0, 0}, 1, 0},
    {"LayerBitsOfNoViewport", kUndoViewportDataTag, {9, 0, 1, 0, 0xFF}, 0, 1},
    {"LayerBitsShortOfTheirCount", kUndoViewportDataTag, {9, 0, 5, 0, 0xFF}, 1, 0},
    {"ATextOfNoVariable", kUndoTextTag, {9, 0, 0, 0, 0, 0}, 0, 1},
    {"ATextWithoutItsTerminator", kUndoTextTag, {9, 0, 0, 0, 2, 0, 'a', 'b'}, 1, 0},
    {"ASelectionResetWithABody", kUndoSelectionResetTag, {1}, 1, 0},
    {"AKindNeverWritten", 0xC000, {}, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(ViewRecords, ViewRecordDamage, ::testing::ValuesIn(kViewRecordCases),
                         [](const ::testing::TestParamInfo<ViewRecordCase>& info) { return std::string(info.param.name); });

// The name of the file behind the undo journal (empty when it holds nothing).
std::string undo_file_name() {
  walk_undo_journal(0);
  UndoJournalRecord record;
  if (undo_journal_record_before(undo_journal_end(), &record) != StatusOk) return {};
  Stream* stream = undo_journal_seek_body(record);
  // Zeroed, so that the result is an empty string when no stream comes back.
  char name[300] = {};
  if (stream) stream_file_name(stream, name, sizeof name);
  return name;
}

TEST_F(UndoCommandTest, UndoOfASettingFlaggedSoMovesTheJournalsToFreshFiles) {
  static int16_t kept = 1, preference = 0;
  kept = 1;
  preference = 0;
  command("SET", [&] {
    record_undo(0, &kept, sizeof kept, 1);
    kept = 2;
  });
  command("PREFERENCE", [&] {
    // The flag travels with this one record, so undoing PREFERENCE, not recording it, is what
    // moves the journals.
    record_undo(kUndoRenewFilesFlag, &preference, sizeof preference, 1);
    preference = 1;
  });
  const std::string before = undo_file_name();
  // An empty name would differ from any later one and let the comparison below pass for the wrong
  // reason.
  ASSERT_FALSE(before.empty());
  command("U", [&] { undo_one_command(87, nullptr); });
  EXPECT_EQ(preference, 0);
  // U took back PREFERENCE alone; SET must still be in the journal that moved.
  EXPECT_EQ(kept, 2);
  const std::string after = undo_file_name();
  ASSERT_FALSE(after.empty());
  EXPECT_NE(after, before);
  EXPECT_FALSE(path_exists(before.c_str()));
  // The journal moved with its records: the first command still undoes, and the redo of the
  // second one still works from the fresh redo file.
  command("REDO", [&] { redo_command(88, nullptr); });
  EXPECT_EQ(preference, 1);
  // The first U takes back the redone PREFERENCE and the second reaches SET, whose record was
  // written before the move.
  command("U", [&] { undo_one_command(87, nullptr); });
  command("U", [&] { undo_one_command(87, nullptr); });
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(preference, 0);
}

TEST_F(UndoCommandTest, UndoPutsBackTheViewportOrderAndRedoMakesItAgain) {
  ViewportRecord first{}, second{};
  // List records name viewports by number, so the two need different ones to be told apart.
  first.view_number = 1;
  second.view_number = 2;
  first.next_viewport = &second;
  second.next_viewport = nullptr;
  ViewportRecord* const saved_list = g_viewport_list;
  ViewportRecord* const saved_current = g_current_viewport;
  g_viewport_list = g_current_viewport = &first;
  command("VPORTS", [&] {
    // Recorded before the links change, as it is the order first, second that U has to rebuild.
    // The command then turns the list round and makes the other viewport current.
    record_undo_view_list(0);
    second.next_viewport = &first;
    first.next_viewport = nullptr;
    g_viewport_list = g_current_viewport = &second;
  });
  command("U", [&] { undo_one_command(87, nullptr); });
  EXPECT_EQ(g_viewport_list, &first);
  EXPECT_EQ(first.next_viewport, &second);
  EXPECT_EQ(second.next_viewport, nullptr);
  EXPECT_EQ(g_current_viewport, &first);
  EXPECT_EQ(undo_damaged_record_count() + undo_skipped_record_count(), 0);
  command("REDO", [&] { redo_command(88, nullptr); });
  EXPECT_EQ(g_viewport_list, &second);
  EXPECT_EQ(second.next_viewport, &first);
  EXPECT_EQ(first.next_viewport, nullptr);
  // Both records live on this stack, so the globals must stop pointing at them before the test
  // returns.
  g_viewport_list = saved_list;
  g_current_viewport = saved_current;
}

TEST_F(UndoCommandTest, UndoOfACommandThatClearedThePreviousSelectionEmptiesIt) {
  static int16_t setting = 1;
  setting = 1;
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db_->layerTable(&table, 0), StatusOk);
  // The selection needs the id of an object that exists, and the layer table is at hand; nothing
  // else about it matters here.
  const ObjectId id = idOf(table);
  EXPECT_EQ(table->close(), StatusOk);
  ASSERT_EQ(open_temp_list(&g_previous_selection), 0);
  temp_list_append(&g_previous_selection, id, nullptr, nullptr, 0);
  command("SELECT", [&] {
    record_undo(0, &setting, sizeof setting, 1);
    setting = 2;
    // The command empties the previous selection and selects anew.
    record_undo_selection_reset();
    clear_temp_list(&g_previous_selection, 0);
    temp_list_append(&g_previous_selection, id, nullptr, nullptr, 0);
  });
  // The selection must hold something now, or finding it empty after U would say nothing.
  ASSERT_EQ(temp_list_live_count(&g_previous_selection), 1);
  command("U", [&] { undo_one_command(87, nullptr); });
  // What the selection held before named the drawing as it was: nothing is left of it.
  EXPECT_EQ(temp_list_live_count(&g_previous_selection), 0);
  EXPECT_EQ(setting, 1);
  EXPECT_EQ(undo_damaged_record_count(), 0);
  close_temp_list(&g_previous_selection);
}

// An entry that belongs to no database and a null pointer are both refused, without a crash on the
// null; the entry of the layer table, which lives in the current database, is accepted.
TEST_F(UndoCommandTest, OnlyIdEntriesOfTheCurrentDatabaseAreTaken) {
  IdEntry loose;
  EXPECT_FALSE(is_current_database_id_entry(&loose));
  EXPECT_FALSE(is_current_database_id_entry(nullptr));
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db_->layerTable(&table, 0), StatusOk);
  EXPECT_TRUE(is_current_database_id_entry(idOf(table).entry()));
  EXPECT_EQ(table->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
