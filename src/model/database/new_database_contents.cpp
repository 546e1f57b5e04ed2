// The contents of a new database: the eleven tables, the three dictionaries, the records every
// drawing has (the first layer, the first text style, the three fixed linetypes, the two space
// blocks, the program's application name, the active viewport configuration when asked) and
// the default multi-line style; the reduced set-up of a database that a drawing file is about
// to be read into; and the helpers that make the fixed records.
//
// Everything is made as the facades the data model hands out (api/facade.h) and added through
// the header's table-id setters and the tables' additions, so it gets ids and handles like any
// other object; the records are named and filled through their implementations. A
// failing step of the set-up is reported through the status-check report with its status and
// the set-up goes on; the record helpers return their first failure.
#include "model/database/new_database_contents.h"

#include <new>

#include "model/values/colour_value.h"
#include "api/facade.h"
#include "store/interface_strings.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/dictionary.h"
#include "store/handle_table.h"
#include "model/objects/header_variables.h"
#include "store/module_memory.h"
#include "model/database/multi_line_style.h"
#include "model/objects/persistent_object.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"

namespace tracery {

const char* const kFirstTextStyleName = "DEFAULT";
const char* const kFirstTextStyleFontFile = "plain";
const char* const kProgramAppName = "TRACERY";
const char* const kGroupDictionaryEntryName = "GROUPS";
const char* const kMultiLineStyleDictionaryEntryName = "MULTILINE_STYLES";
const char* const kDefaultMultiLineStyleName = "DEFAULT";
const char* const kDefaultDimensionStyleName = "DEFAULT";
const char* const kContinuousLinetypeDescription = "Solid line";

// The layer, the space blocks and the viewport configuration take the names the record classes
// know them by (model/objects/table_record.h, model/objects/block_record.h); as references they
// are bound before any code runs.
const char* const& kFirstLayerName = kLayerZeroName;
const char* const& kActiveViewportConfigurationName = kActiveViewportConfigName;
const char* const& kSpaceBlock1Name = kSheetSpaceBlockName;
const char* const& kSpaceBlock2Name = kModelSpaceBlockName;

namespace {

// The first layer's colour and the alignment value of the ordinary linetype.
constexpr int16_t kFirstLayerColour = 7;
constexpr uint8_t kLinetypeAlignment = 65;
// The two elements of the default multi-line style.
constexpr double kDefaultStyleOffset = 0.5;
constexpr int16_t kByLayerColour = 256;

// Reports a failing status of a set-up step, with the step's text and source line.
void report_step(const char* step, int line, Status status) {
  if (status != StatusOk) check_call_result(step, __FILE__, line, status_text(status));
}
#define TR_SET_UP_STEP(expr) report_step(#expr, __LINE__, (expr))

// A facade made by its creator; a failure (out of memory) is reported with 6 and the caller's
// line, and gives null.
DbObjectFacade* make_facade(RuntimeObject* (*creator)(), const char* what, int line) {
  RuntimeObject* made = creator();
  auto* facade = dynamic_cast<DbObjectFacade*>(made);
  if (!facade) {
    delete_runtime_object(made);
    report_step(what, line, StatusOutOfMemory);
  }
  return facade;
}
#define TR_MAKE(creator) make_facade(creator, #creator, __LINE__)

// The implementation of the class that a facade holds (null when it holds none of the class).
template <class T>
T* impl_as(const DbObjectFacade* facade) {
  return dynamic_cast<T*>(persistent_impl_of(facade));
}

// Names a record; 79 when the facade holds no record.
Status name_record(DbObjectFacade* record, const char* name) {
  TableRecordImpl* impl = impl_as<TableRecordImpl>(record);
  return impl ? impl->setName(name) : StatusNullObject;
}

// Adds a record to a table; 79 when the facade holds no table.
Status add_to_table(DbObjectFacade* table, ObjectId* out, DbObjectFacade* record) {
  TableImpl* impl = table_impl_of(table);
  return impl ? impl->add(out, record) : StatusNullObject;
}

// The id of a record of a table by name; 79 when the facade holds no table.
Status id_in_table(DbObjectFacade* table, const char* name, ObjectId* out) {
  TableImpl* impl = table_impl_of(table);
  return impl ? impl->getIdByName(name, out, 0, 0) : StatusNullObject;
}

// Stores an object in a dictionary under a name; 79 when the facade holds no dictionary.
Status store_in_dictionary(DbObjectFacade* dictionary, const char* name, DbObjectFacade* object) {
  DictionaryImpl* impl = dictionary_impl_of(dictionary);
  return impl ? impl->setAt(name, object, nullptr) : StatusNullObject;
}

using TableCreator = RuntimeObject* (*)();

// The table creators in table-kind order (kinds 1..11).
const TableCreator kTableCreators[kDatabaseTableKinds] = {
    create_block_table_facade,
    create_layer_table_facade,
    create_text_style_table_facade,
    create_font_file_table_facade,
    create_linetype_table_facade,
    create_view_table_facade,
    create_coordinate_system_table_facade,
    create_viewport_config_table_facade,
    create_app_name_table_facade,
    create_dimension_style_table_facade,
    create_viewport_entity_table_facade,
};

// Closes a facade that was opened or made here; a failure is reported.
void close_reported(DbObjectFacade* object, int line) {
  if (object) report_step("close", line, object->close());
}

// A record that was never added to a database is discarded, not closed.
void discard_unadded(DbObjectFacade* record) {
  ObjectId id;
  if (record && record->objectId(&id)->isNull()) delete_runtime_object(record);
}

// Makes a table of the kind and hands it to the header's table-id setter, which adds it to the
// database. The table stays open for write; null when it could not be made.
DbObjectFacade* add_table(HeaderVariables* header, int kind, int line) {
  DbObjectFacade* table = make_facade(kTableCreators[kind - 1], "table creator", line);
  if (!table) return nullptr;
  ObjectId id;
  const Status status = header->setTableIdOfKind(kind, &id, table);
  report_step("setTableIdOfKind", line, status);
  if (status != StatusOk) {
    discard_unadded(table);
    return nullptr;
  }
  return table;
}

// Names a new record and adds it to the table; on failure the record is discarded and null
// returned (each failure reported).
DbObjectFacade* add_named_record(DbObjectFacade* table, RuntimeObject* (*creator)(), const char* name, int line) {
  DbObjectFacade* record = make_facade(creator, "record creator", line);
  if (!record) return nullptr;
  Status status = name_record(record, name);
  report_step("setName", line, status);
  if (status == StatusOk) {
    if (table) {
      ObjectId id;
      status = add_to_table(table, &id, record);
      report_step("add", line, status);
    } else {
      status = StatusNullObject;
    }
  }
  if (status != StatusOk) {
    discard_unadded(record);
    return nullptr;
  }
  return record;
}

ObjectId id_of(const DbObjectFacade* object) {
  ObjectId id;
  if (object) object->objectId(&id);
  return id;
}

// A new text of the module heap in *field, replacing what it held.
void replace_module_text(char** field, const char* text) {
  char* copy = nullptr;
  if (duplicate_module_string(text, &copy) != StatusOk) {
    report_step("duplicate_module_string", __LINE__, StatusOutOfMemory);
    return;
  }
  module_free(*field);
  *field = copy;
}

}  // namespace

// ---- The new database ---------------------------------------------------------------------

Status DatabaseImpl::setUpContents(int flag) {
  // 1. The colour the first layer takes.
  OwningPointer colour;
  TR_SET_UP_STEP(colour.setColourIndex(kFirstLayerColour));

  // 2. The tables, in table-kind order.
  DbObjectFacade* tables[kDatabaseTableKinds + 1] = {};
  for (int kind = 1; kind <= kDatabaseTableKinds; ++kind) tables[kind] = add_table(&header_, kind, __LINE__);

  // 3. The dictionaries: the main one holds the group and multi-line-style dictionaries.
  if (DbObjectFacade* main = TR_MAKE(create_dictionary_facade)) {
    ObjectId main_id;
    const Status added = header_.setMainDictionaryId(&main_id, main);
    TR_SET_UP_STEP(added);
    if (added != StatusOk) {
      discard_unadded(main);
    } else {
      struct Held {
        const char* name;
        Status (HeaderVariables::*setter)(ObjectId*, DbObjectFacade*);
      } const held[] = {
          {kGroupDictionaryEntryName, &HeaderVariables::setGroupDictionaryId},
          {kMultiLineStyleDictionaryEntryName, &HeaderVariables::setMultiLineStyleDictionaryId},
      };
      for (const Held& h : held) {
        DbObjectFacade* dictionary = TR_MAKE(create_dictionary_facade);
        if (!dictionary) continue;
        const Status stored = store_in_dictionary(main, h.name, dictionary);
        TR_SET_UP_STEP(stored);
        if (stored != StatusOk) {
          discard_unadded(dictionary);
          continue;
        }
        ObjectId id = id_of(dictionary);
        TR_SET_UP_STEP((header_.*h.setter)(&id, nullptr));
        close_reported(dictionary, __LINE__);
      }
      close_reported(main, __LINE__);
    }
  }

  // 4..7. The first layer, the first text style, the program's application name and, when
  // asked, the active viewport configuration.
  DbObjectFacade* layer =
      add_named_record(tables[kLayerTableKind], create_layer_record_facade, kFirstLayerName, __LINE__);
  DbObjectFacade* text_style =
      add_named_record(tables[kTextStyleTableKind], create_text_style_record_facade, kFirstTextStyleName, __LINE__);
  DbObjectFacade* app_name =
      add_named_record(tables[kAppNameTableKind], create_app_name_record_facade, kProgramAppName, __LINE__);
  if (flag) {
    DbObjectFacade* configuration = add_named_record(
        tables[kViewportConfigTableKind], create_viewport_config_record_facade, kActiveViewportConfigurationName,
        __LINE__);
    close_reported(configuration, __LINE__);
  }

  // 8. The tables are complete for now.
  for (int kind = 1; kind <= kDatabaseTableKinds; ++kind) close_reported(tables[kind], __LINE__);

  // 9, 10. The fixed linetypes: the current linetype and the first layer's.
  TR_SET_UP_STEP(addDefaultLinetypes());
  ObjectId by_layer_linetype;
  ObjectId layer_linetype;
  DbObjectFacade* opened = nullptr;
  Status status = linetypeTable(&opened, 0);
  TR_SET_UP_STEP(status);
  if (status == StatusOk) {
    // New entities take their layer's linetype; the first layer draws solid lines.
    status = id_in_table(opened, kByLayerLinetypeName, &by_layer_linetype);
    TR_SET_UP_STEP(status);
    if (status == StatusOk) TR_SET_UP_STEP(header_.setCurrentLinetypeId(by_layer_linetype));
    status = id_in_table(opened, kContinuousLinetypeName, &layer_linetype);
    TR_SET_UP_STEP(status);
    if (status == StatusOk && layer) {
      if (auto* impl = impl_as<LayerRecordImpl>(layer)) TR_SET_UP_STEP(impl->setLinetypeId(layer_linetype));
    }
    close_reported(opened, __LINE__);
  }

  // 11. The first layer's colour; it becomes the current layer.
  if (layer) {
    if (auto* impl = impl_as<LayerRecordImpl>(layer)) {
      impl->beginModify(1, 1, kUndoKindImage);
      impl->colour = colour;
    }
    TR_SET_UP_STEP(header_.setCurrentLayerId(id_of(layer)));
    close_reported(layer, __LINE__);
  }

  // 12. The first text style's sizes and font file; it becomes the current text style.
  if (text_style) {
    if (auto* impl = impl_as<TextStyleRecordImpl>(text_style)) {
      impl->beginModify(1, 1, kUndoKindImage);
      impl->lastHeight = header_.textHeight();
      impl->widthFactor = 1.0;
      replace_module_text(&impl->fontFileName, kFirstTextStyleFontFile);
    }
    TR_SET_UP_STEP(header_.setCurrentTextStyleId(id_of(text_style)));
    close_reported(text_style, __LINE__);
  }
  close_reported(app_name, __LINE__);

  // 13. The two space blocks.
  TR_SET_UP_STEP(addSpaceBlock1());
  TR_SET_UP_STEP(addSpaceBlock2());

  // 14. The default multi-line style, in the multi-line-style dictionary, made current.
  if (DbObjectFacade* style = TR_MAKE(create_multi_line_style_facade)) {
    MultiLineStyleImpl* made = multi_line_style_impl_of(style);
    if (made) {
      made->beginModify(1, 1, kUndoKindImage);
      made->initialize();
    }
    TR_SET_UP_STEP(made ? made->setName(kDefaultMultiLineStyleName) : StatusNullObject);
    TR_SET_UP_STEP(made ? made->addElementById(nullptr, kDefaultStyleOffset, kByLayerColour, by_layer_linetype)
                        : StatusNullObject);
    TR_SET_UP_STEP(made ? made->addElementById(nullptr, -kDefaultStyleOffset, kByLayerColour, by_layer_linetype)
                        : StatusNullObject);
    DbObjectFacade* styles = nullptr;
    status = multiLineStyleDictionary(&styles, 1);
    TR_SET_UP_STEP(status);
    DbObjectFacade* dictionary = dictionary_impl_of(styles) ? styles : nullptr;
    if (status == StatusOk && dictionary) {
      status = store_in_dictionary(dictionary, kDefaultMultiLineStyleName, style);
      TR_SET_UP_STEP(status);
    } else if (status == StatusOk) {
      status = StatusUnexpectedClass;
    }
    if (status == StatusOk) {
      TR_SET_UP_STEP(header_.setCurrentMultiLineStyleId(id_of(style)));
      close_reported(style, __LINE__);
    } else {
      discard_unadded(style);
    }
    close_reported(styles, __LINE__);
  }

  // 15. No handle handed out since the set-up yet.
  header_.handleSeed(&savedHandleSeed_);
  return StatusOk;
}

Status DatabaseImpl::setUpForReading() {
  // A database that has its handle table is set up already: it is left as it is.
  TR_ASSERT(!handleTable_);
  if (handleTable_) return StatusOk;
  handleTable_ = new (std::nothrow) HandleTable(facade_);
  if (!handleTable_) return StatusOutOfMemory;
  // The two tables that drawing files do not carry.
  for (int kind : {kFontFileTableKind, kViewportEntryTableKind})
    close_reported(add_table(&header_, kind, __LINE__), __LINE__);
  return StatusOk;
}

// ---- The fixed records --------------------------------------------------------------------

Status DatabaseImpl::addDefaultLinetypes() {
  DbObjectFacade* opened = nullptr;
  Status status = linetypeTable(&opened, 1);
  if (status != StatusOk) return status;
  TableImpl* table = table_impl_of(opened);
  struct Fixed {
    const char* name;
    int index;
  } const fixed[] = {
      {kByBlockLinetypeName, kByBlockLinetypeIndex},
      {kByLayerLinetypeName, kByLayerLinetypeIndex},
      {kContinuousLinetypeName, 0},
  };
  for (const Fixed& f : fixed) {
    DbObjectFacade* record = TR_MAKE(create_linetype_record_facade);
    if (!record) {
      status = StatusOutOfMemory;
      break;
    }
    status = name_record(record, f.name);
    if (status == StatusOk) {
      ObjectId id;
      status = table ? table->setAt(f.index, &id, record) : StatusUnexpectedClass;
    }
    if (status != StatusOk) {
      discard_unadded(record);
      break;
    }
    if (f.index == 0) {
      if (auto* impl = impl_as<LinetypeRecordImpl>(record)) {
        impl->beginModify(1, 1, kUndoKindImage);
        replace_module_text(&impl->comments, kContinuousLinetypeDescription);
        impl->alignment = kLinetypeAlignment;
      }
    }
    close_reported(record, __LINE__);
  }
  const Status closed = opened->close();
  return status != StatusOk ? status : closed;
}

namespace {

// Adds a block record of the name under the fixed index of the block table.
Status add_space_block(DatabaseImpl* database, const char* name, int index) {
  DbObjectFacade* record = TR_MAKE(create_block_record_facade);
  if (!record) return StatusOutOfMemory;
  DbObjectFacade* opened = nullptr;
  Status status = database->blockTable(&opened, 1);
  if (status != StatusOk) {
    discard_unadded(record);
    return status;
  }
  status = name_record(record, name);
  if (status == StatusOk) {
    TableImpl* table = table_impl_of(opened);
    ObjectId id;
    status = table ? table->setAt(index, &id, record) : StatusUnexpectedClass;
  }
  close_reported(opened, __LINE__);
  if (status != StatusOk)
    discard_unadded(record);
  else
    close_reported(record, __LINE__);
  return status;
}

}  // namespace

Status DatabaseImpl::addSpaceBlock1() { return add_space_block(this, kSpaceBlock1Name, kSheetSpaceIndex); }

Status DatabaseImpl::addSpaceBlock2() { return add_space_block(this, kSpaceBlock2Name, kModelSpaceIndex); }

Status DatabaseImpl::addDefaultDimensionStyle() {
  DbObjectFacade* record = TR_MAKE(create_dimension_style_record_facade);
  if (!record) return StatusOutOfMemory;
  Status status = name_record(record, kDefaultDimensionStyleName);
  DbObjectFacade* opened = nullptr;
  if (status == StatusOk) status = dimensionStyleTable(&opened, 1);
  if (status == StatusOk) {
    TableImpl* table = table_impl_of(opened);
    ObjectId id;
    status = table ? table->setAt(0, &id, record) : StatusUnexpectedClass;
    close_reported(opened, __LINE__);
  }
  if (status != StatusOk)
    discard_unadded(record);
  else
    close_reported(record, __LINE__);
  return status;
}

}  // namespace tracery
