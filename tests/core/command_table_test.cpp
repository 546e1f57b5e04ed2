/*
 * Checks that the command name tables, the dispatcher's command numbers and the installed handlers
 * agree with one another. A hand-written list pairs each word with its number, and the tests look
 * the words up in the local and untranslated tables, where a command's index is its number plus
 * kEntityCommandCount. Further tests cover the slot filled at run time by an add-on finder, the
 * search by leading letters, and the numbers at which the install functions put their handlers.
 * Names, finder and handlers are set through free functions, so the fixture loads the names before
 * each test and resets the table state after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "commands/create/polyline_command.h"
#include "commands/edit/restore_erased_command.h"
#include "commands/edit/transform_selection.h"
#include "commands/settings/help_access.h"
#include "commands/settings/settings_commands.h"
#include "core/command_table.h"
#include "core/screen_drawing.h"
#include "core/undo_command.h"
#include "core/view_commands.h"
#include "files/drawing_files.h"
#include "files/file_utilities.h"
#include "files/interchange_writer.h"
#include "output/device_slot_config.h"
#include "output/page_description_export.h"
#include "output/plot_command.h"
#include "selection/coordinate_system_command.h"
#include "selection/erase_command.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// One expected pairing. The number is the dispatcher's own, without the kEntityCommandCount offset
// that table indices carry, and an empty word marks a number that has no fixed word to look up.
struct WordCase {
  int number;
  const char* word;
};

// Every command whose number the dispatcher fixes, by the word that reaches it. The words are
// the same in the local and the untranslated table.
const WordCase kDispatcherWords[] = {
    // Inquiries, status and settings of the drawing and its views.
    {1, "LIST"}, {19, "LISTALL"}, {17, "STATUS"}, {110, "STATUSFILE"}, {38, "UNITS"},
    {51, "ISOPLANE"}, {91, "VIEWRESOLUTION"}, {94, "SETVARIABLE"}, {101, "TIME"},
    {3, "BASE"}, {4, "ORTHO"}, {6, "GRID"}, {8, "ID"}, {20, "DIST"}, {29, "DELAY"}, {35, "SNAP"},
    {36, "QUICKTEXT"}, {53, "FILL"}, {62, "OSNAP"}, {63, "DISPLAYMODE"}, {64, "APERTURE"},
    {65, "DRAGMODE"}, {66, "AUTOREGEN"}, {72, "ELEVATION"}, {77, "BLIPMODE"},
    // Undo.
    {86, "UNDO"}, {87, "U"}, {88, "REDO"},
    // Entities made by type.
    {60, "ATTRIBUTEDEF"}, {76, "POLYLINE"}, {111, "FACE"},
    // Views.
    {11, "ZOOM"}, {12, "PAN"}, {54, "VIEW"}, {9, "REGEN"}, {16, "REDRAW"}, {136, "REGENSTALE"},
    {18, "REBUILDVIEW"}, {135, "REBUILDALL"}, {82, "DUMPDISPLAY"}, {154, "DUMPINDEX"},
    {121, "VIEW3D"}, {134, "VIEWPORTS"}, {137, "TILES"}, {147, "VIEWPORTLAYERS"},
    {146, "SHEETVIEWPORTS"}, {148, "SHEET"}, {149, "MODEL"}, {74, "VIEWPOINT"},
    // The command loop's own.
    {41, "RENDER"}, {104, "LIGHT"}, {107, "REPLAY"}, {113, "REDEFINE"}, {114, "UNDEFINE"},
    {115, "MULTIPLE"}, {24, "HELP"}, {37, "?"}, {125, "DIAGNOSE"}, {138, "IDLE"}, {139, "NOTHING"},
    {155, "BLANK"}, {237, "PROMPT"}, {218, ""},
    // Devices, files, scripts, the text screen and the program.
    {27, "TABLET"}, {219, "FILE"}, {161, "COMPILE"}, {164, "ABOUT"}, {166, "REINITIALISE"},
    {30, "RESUME"}, {49, "SCRIPT"}, {50, "RESTARTSCRIPT"}, {34, "DISPLAYRESET"}, {79, "GRAPHSCR"},
    {80, "TEXTSCR"}, {46, "FILES"}, {239, "OPENDIALOG"}, {240, "SAVEDIALOG"},
    // The drawing's tables and limits.
    {7, "LIMITS"}, {55, "RENAME"}, {56, "PURGE"}, {174, "SAVERECORDFORMAT"},
    // Coordinate systems, erasing, groups.
    {14, "ERASE"}, {120, "UCS"}, {122, "PLAN"}, {124, "UCSICON"}, {126, "UCSDIALOG"},
    {249, "GROUPDIALOG"}, {250, "GROUP"},
    // Drawing and hatching.
    {42, "HATCH"}, {127, "HATCHNOTICE"}, {45, "SKETCH"}, {96, "ELLIPSE"}, {97, "POLYGON"},
    {98, "DONUT"}, {99, "RING"}, {105, "DIVIDE"}, {106, "MEASURE"}, {128, "POLYLINE3D"},
    {129, "MESH"}, {130, "MESHBETWEEN"}, {131, "MESHALONG"}, {132, "MESHREVOLVE"},
    {133, "MESHEDGES"}, {145, "POLYFACE"}, {212, "BOUNDARYHATCH"}, {226, "BOUNDARYHATCHDIALOG"},
    {214, "BOUNDARYLINE"}, {251, "BOUNDARY"}, {255, "BOUNDARYPOLYLINE"}, {215, "HATCHEDIT"},
    {227, "HATCHEDITLINE"},
    // Editing.
    {13, "MOVE"}, {31, "COPY"}, {21, "CHANGE"}, {25, "AREA"}, {26, "UNERASE"}, {39, "ARRAY"},
    {43, "FILLET"}, {44, "BREAK"}, {71, "MIRROR"}, {78, "EDITPOLYLINE"}, {81, "CHAMFER"},
    {85, "SELECT"}, {90, "TRIM"}, {92, "EXTEND"}, {93, "OFFSET"}, {100, "STRETCH"},
    {102, "ROTATE"}, {103, "SCALE"}, {123, "CHANGEPROPERTIES"},
    // Text and dimensions.
    {33, "DIM"}, {108, "DIMONCE"}, {109, "TYPETEXT"}, {52, "STYLE"}, {195, "ALIGNEDDIM"},
    {196, "ANGULARDIM"}, {197, "BASELINEDIM"}, {198, "CENTREMARK"}, {199, "CONTINUEDIM"},
    {200, "DIAMETERDIM"}, {201, "EDITDIM"}, {202, "LINEARDIM"}, {206, "ORDINATEDIM"},
    {207, "UPDATEDIM"}, {208, "RADIUSDIM"}, {209, "DIMENSIONSTYLE"}, {213, "MOVEDIMTEXT"},
    // Blocks, layers, linetypes, attributes and references.
    {2, "INSERT"}, {32, "BLOCK"}, {95, "INSERTARRAY"}, {5, "LAYER"}, {83, "COLOUR"}, {84, "COLOR"},
    {57, "LINETYPE"}, {58, "LINETYPESCALE"}, {61, "EDITATTRIBUTE"}, {68, "EXTRACTATTRIBUTES"},
    {89, "EXPLODE"}, {141, "REFERENCE"}, {142, "REFERENCEVARIANT"}, {144, "BINDNAMES"},
    // Drawing files and sessions.
    {10, "AUDIT"}, {22, "END"}, {23, "QUIT"}, {59, "ABANDON"}, {69, "EXPORT"}, {70, "IMPORT"},
    {75, "BINARYIMPORT"}, {157, "NEW"}, {158, "OPEN"}, {163, "READONLY"}, {173, "OPENFROMLIST"},
    {160, "CONFIG"}, {67, "SAVEAS"}, {159, "QUICKSAVE"}, {165, "SAVE"},
    // Output.
    {28, "PLOT"}, {47, "SNAPSHOT"}, {48, "SHOWSNAPSHOT"}, {73, "HIDE"}, {143, "SHADE"},
    {162, "EXPORTEPS"},
    // Dialogs.
    {116, "DRAWINGAIDS"}, {117, "PROPERTIES"}, {118, "LAYERDIALOG"}, {119, "ATTRIBUTEVALUES"},
    {140, "EDITTEXT"}, {176, "LINETYPEDIALOG"},
};

class CommandTableTest : public TraceryTest {
 protected:
  // The messages are loaded before the command names. ASSERT_EQ makes a failed load fatal, so
  // googletest skips the test body and no test reads tables that were not filled; TearDown still
  // runs.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    ASSERT_EQ(load_command_names(), 0);
  }
  // The table state is reset before the base class tears down, the reverse of the order in SetUp,
  // so that a finder or handler set by one test is not left for the next.
  void TearDown() override {
    reset_command_table_state();
    TraceryTest::TearDown();
  }
};

TEST_F(CommandTableTest, EveryDispatcherCommandIsReachedByItsWordInBothTables) {
  for (const WordCase& c : kDispatcherWords) {
    if (!*c.word) continue;  // the add-on slot has no word of its own
    // Indices count from 1 and the entity commands come first, so LIST, number 1, must be found at
    // kEntityCommandCount + 1. The same sum is expected of both tables, which keeps an index valid
    // whichever table it came from.
    EXPECT_EQ(find_command_name(c.word, g_command_names, 0), c.number + kEntityCommandCount) << c.word;
    EXPECT_EQ(find_command_name(c.word, g_command_names_untranslated, 0), c.number + kEntityCommandCount)
        << "_" << c.word;
    // Since both tables carry the same words, asking for a word's counterpart in the other table
    // has to give the word itself back.
    EXPECT_STREQ(other_command_name(c.word, 1, 0), c.word);
  }
}

TEST_F(CommandTableTest, EachNameIsGivenOnceAndEveryNumberButTheAddOnSlotHasOne) {
  std::map<int, int> listed;
  // A number's counter starts at 0 in the map, so its first listing gives 1 and passes, while a
  // second gives 2 and fails. Without this a mistyped number could hide behind another row.
  for (const WordCase& c : kDispatcherWords) EXPECT_EQ(++listed[c.number], 1) << c.number << " listed twice";
  for (const char* const* table : {g_command_names, g_command_names_untranslated}) {
    // The map is made afresh for each table, because the same name is expected in both and only a
    // repeat within one table is an error.
    std::map<std::string, int> seen;
    for (int index = 1; index <= kCommandNameCount; ++index) {
      std::string name = command_name_text(table[index - 1]);
      // Besides the add-on slot, indices 5 and 6 must be empty in both tables. They are skipped
      // here, before the checks for a missing name and for repeats, since three empty names would
      // otherwise count as duplicates.
      if (index == kAddonNameIndex || index == 5 || index == 6) {
        EXPECT_EQ(name, "") << index;
        continue;
      }
      EXPECT_FALSE(name.empty()) << "no name for index " << index;
      EXPECT_LE(name.size(), static_cast<size_t>(kLongestCommandName)) << name;
      // When the name is already present, emplace changes nothing and returns the earlier entry,
      // so the failure message can give both indices that share the name.
      auto [at, fresh] = seen.emplace(name, index);
      EXPECT_TRUE(fresh) << name << " names both " << at->second << " and " << index;
    }
  }
}

TEST_F(CommandTableTest, TheAddOnSlotAnswersOnlyToTheAddOnFoundLast) {
  // With no finder set by the test, the slot cannot be reached by a word of its own: the lookup
  // gives 0, meaning not found, for kind 0 and kind 1 alike.
  EXPECT_EQ(find_command_name("ADDON", g_command_names, 0), 0);
  EXPECT_EQ(find_command_name("ADDON", g_command_names, 1), 0);
  // A registry that knows one name: the slot takes it while it is the one found.
  set_addon_command_finder([](const char* name, int kind, intptr_t* handle, uint32_t* flags) {
    // The finder answers for a single name of kind 0; for anything else it returns 0 and leaves
    // the handle and flags unwritten.
    if (kind != 0 || std::strcmp(name, "ZAPALL") != 0) return 0;
    *handle = 7;
    *flags = 0;
    return 1;
  });
  EXPECT_EQ(find_command_name("ZAPALL", g_command_names, 0), kAddonNameIndex);
  EXPECT_STREQ(command_name_text(g_command_names[kAddonNameIndex - 1]), "ZAPALL");
  // A miss also empties the slot, so the name of the previous add-on does not linger in the table.
  // The lookup after it shows that the slot can be filled again.
  EXPECT_EQ(find_command_name("NOSUCH", g_command_names, 0), 0);
  EXPECT_STREQ(command_name_text(g_command_names[kAddonNameIndex - 1]), "");
  EXPECT_EQ(find_command_name("ZAPALL", g_command_names, 0), kAddonNameIndex);
  // A name too long for the nested-command stack is not taken (with or without its marker).
  set_addon_command_finder([](const char* name, int, intptr_t* handle, uint32_t* flags) {
    *handle = 1;
    *flags = name[0] == 'S' ? 1u : 0u;  // S...: shown with the one-character prefix
    return 1;
  });
  // The limit is 19 characters with the prefix counted. A plain name of 19 fits and one of 20 does
  // not; a name starting with S gains one character, so 18 becomes 19 and fits, while 19 becomes
  // 20 and is refused.
  struct Case {
    const char* word;
    int found;
  } cases[] = {
      {"ANAMEOFNINETEENCHRS", kAddonNameIndex},
      {"ANAMEOFTWENTYLETTERS", 0},
      {"SNAMEOFEIGHTEENCHR", kAddonNameIndex},
      {"SNAMEOFNINETEENCHRS", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_command_name(c.word, g_command_names, 0), c.found) << c.word;
    // The slot must hold text exactly when the lookup succeeded. Accepted and refused names
    // alternate, so each refusal is tested against a slot that the case before it had filled.
    EXPECT_EQ(command_name_text(g_command_names[kAddonNameIndex - 1])[0] != '\0', c.found != 0) << c.word;
  }
}

TEST_F(CommandTableTest, NamesBeginningAWordAreFoundInTableOrder) {
  // The expected order is by table index, not by alphabet: UNERASE is 26, UNITS 38, UNDO 86 and
  // UNDEFINE 114, with UNION after them. A full word counts as its own beginning, and an empty
  // word matches nothing rather than everything.
  struct Case {
    const char* word;
    std::vector<std::string> names;
  } cases[] = {
      {"UN", {"UNERASE", "UNITS", "UNDO", "UNDEFINE", "UNION"}},
      {"REDE", {"REDEFINE"}},
      {"ZOOM", {"ZOOM"}},
      {"QQ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // There is room for every name in the table, so the returned count can safely bound the loop
    // that reads the indices.
    int indices[kCommandNameCount];
    int count = command_names_beginning(c.word, g_command_names, indices, kCommandNameCount);
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) names.push_back(command_name_text(g_command_names[indices[k] - 1]));
    EXPECT_EQ(names, c.names) << c.word;
  }
  // With room for one index the call still returns the full count of 5. A caller with a short
  // array must therefore limit its reads to the array's size, not to the count.
  int one[1] = {0};
  EXPECT_EQ(command_names_beginning("UN", g_command_names, one, 1), 5);  // counts past the room
  EXPECT_EQ(one[0], find_command_name("UNERASE", g_command_names, 0));
}

// The modules that carry commands out install their handlers at the numbers of their words.
TEST_F(CommandTableTest, EveryInstalledHandlerSitsAtTheNumberOfItsWord) {
  install_drawing_file_commands();
  install_polyline_command();
  install_transform_commands();
  install_coordinate_system_command();
  install_screen_drawing();
  install_view_commands();
  install_erase_command();
  install_restore_erased_command();
  install_interchange_export_command();
  install_undo_commands();
  install_settings_commands();
  install_help_command();
  install_plot_command();
  install_export_eps_command();
  install_file_utilities_command();
  install_config_command();
  // The words of the commands built so far.
  const char* const built[] = {
      "MOVE",   "COPY",   "ROTATE",    "SCALE",   "POLYLINE", "UCS",       "REDRAW",   "REGEN",
      "ZOOM",   "PAN",    "VIEW",      "ERASE",   "UNERASE",  "EXPORT",    "UNDO",     "U",
      "REDO",   "HELP",   "?",         "PLOT",    "EXPORTEPS", "FILES",    "CONFIG",   "SAVERECORDFORMAT",
      "BASE",   "ORTHO",  "GRID",      "ID",      "DIST",     "DELAY",     "SNAP",     "QUICKTEXT",
      "FILL",   "OSNAP",  "APERTURE",  "DRAGMODE", "AUTOREGEN", "ELEVATION", "BLIPMODE", "UCSICON",
      "VIEWRESOLUTION", "REBUILDVIEW", "REBUILDALL", "REGENSTALE", "DUMPDISPLAY", "DUMPINDEX",
  };
  // Setting a handler returns the one it replaces. What comes back from kCommandCount is taken as
  // the built-in handler and serves as the mark of a number nobody has installed at, which is why
  // the loop below stops short of kCommandCount.
  const CommandHandler built_in = set_command_handler(kCommandCount, nullptr);
  std::map<int, std::string> expected;
  for (const char* word : built) {
    int index = find_command_name(word, g_command_names, 0);
    // A word that is not found gives 0, and an entity command gives an index no higher than
    // kEntityCommandCount. Either would turn into a number below 1 that the loop below never
    // visits, so the test stops here instead.
    ASSERT_GT(index, kEntityCommandCount) << word;
    expected[index - kEntityCommandCount] = word;
  }
  for (int number = 1; number < kCommandCount; ++number) {
    // The handler can be read only by replacing it, so it is put back at once. For the built-in
    // one nullptr is passed, which stands for having no handler of one's own.
    CommandHandler handler = set_command_handler(number, nullptr);
    set_command_handler(number, handler == built_in ? nullptr : handler);
    bool installed = handler != built_in;
    const char* word = command_name_text(g_command_names[number + kEntityCommandCount - 1]);
    // The comparison works both ways: it fails for a listed word without a handler and for a
    // handler at a number whose word is not listed. A newly installed command therefore needs its
    // word added to the list above.
    EXPECT_EQ(installed, expected.count(number) == 1) << number << " " << word;
  }
}

}  // namespace
}  // namespace tracery
