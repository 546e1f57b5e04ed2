#include "tables/drawing_references.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/system_variables.h"
#include "bridge/table_buffers.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/startup.h"
#include "core/typed_input.h"
#include "core/undo_command.h"
#include "display/view_change.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "entities/block_reference.h"
#include "entities/text_entity.h"
#include "foundation/file_search.h"
#include "foundation/plane_geometry.h"
#include "foundation/messages.h"
#include "foundation/wildcard.h"
#include "model/database/database_insert.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/symbol_table.h"
#include "model/objects/object_module.h"
#include "model/undo/undo_journal.h"
#include "platform/path_services.h"
#include "platform/reports.h"
#include "platform/state_reset.h"
#include "tables/block_commands.h"
#include "tables/reference_closure.h"
#include "tables/reference_events.h"
#include "tables/reference_log.h"

namespace tracery {

namespace {

// Group 375: the command, its list and detach.
constexpr int kOptionPromptId = 15;
constexpr int kFullCommandTextId = 16;
constexpr int kOptionKeywordsId = 17;
constexpr int kDetachElsewhereId = 18;
constexpr int kListHeadingId = 19;
constexpr int kNothingToListId = 22;
constexpr int kListColumnsId = 24;
constexpr int kNameColumnId = 25;
constexpr int kPathColumnId = 28;
constexpr int kListRuleId = 108;
constexpr int kAttachedKindId = 109;
constexpr int kOverlayKindId = 110;
constexpr int kListCountId = 111;
constexpr int kDetachPromptId = 39;
constexpr int kNoneToDetachId = 40;
constexpr int kNoMatchId = 74;
constexpr int kVariantAttachId = 121;
constexpr int kDetachedId = 122;
constexpr int kVariantTextId = 123;
constexpr int kReloadPromptId = 55;
constexpr int kNoneToReloadId = 58;
constexpr int kLayerKindId = 124;
constexpr int kLinetypeKindId = 132;
constexpr int kTextStyleKindId = 133;
constexpr int kDimensionStyleKindId = 134;
constexpr int kBlockKindId = 135;
constexpr int kBindPromptId = 31;
constexpr int kNoneToBindId = 35;
constexpr int kUnresolvedNotBoundId = 36;
constexpr int kBoundTooLongId = 83;
constexpr int kBoundId = 136;
constexpr int kBindNamesKindPromptId = 60;
constexpr int kBindNamesKeywordsId = 61;
constexpr int kBindNamesRecordsPromptId = 62;
constexpr int kNestedUnresolvedId = 63;
constexpr int kNestedReferenceWordId = 65;
constexpr int kConvertedCountId = 69;
constexpr int kReferencesBoundCountId = 71;
constexpr int kNoDependentRecordId = 138;
constexpr int kScaleTooSmallId = 99;
// The counter between a reference's name and a bound record's own name.
constexpr const char* kBoundCounterFormat = "$%d$";
constexpr int kReloadedId = 125;
constexpr int kPathSelectPromptId = 41;
constexpr int kNoneToPathId = 45;
constexpr int kOldPathId = 49;
constexpr int kNewPathPromptId = 50;
constexpr int kPathKeptId = 51;
constexpr int kPathIsDrawingId = 52;
constexpr int kPathTitleId = 53;
constexpr int kNewPathsLogId = 54;

// Group 377: locating and taking over the referenced drawing.
constexpr int kAttachPromptId = 1;
constexpr int kAlreadyAttachedId = 5;
constexpr int kFileNotFoundId = 12;
constexpr int kNestedClashId = 45;
constexpr int kNestsItselfId = 46;
constexpr int kFoundElsewhereId = 67;
constexpr int kPlaceholderId = 49;
constexpr int kFileUnreadableId = 13;
constexpr int kNotResolvedId = 16;
constexpr int kOrdinaryBlockId = 39;
constexpr int kNothingAttachedId = 42;
constexpr int kOwnDrawingId = 43;
constexpr int kNameTooLongId = 47;
constexpr int kPathTooLongId = 48;
constexpr int kAttachedId = 50;
constexpr int kAttachTitleId = 51;
constexpr int kUnresolvedHeadingId = 58;
constexpr int kUnresolvedRecordId = 59;
constexpr int kUnresolvedCountId = 60;
constexpr int kNotFoundAsNamedId = 11;
constexpr int kReloadWordId = 6;
constexpr int kAttachWordId = 7;
constexpr int kReferenceWordId = 10;
constexpr int kOverlayWordId = 65;
constexpr int kNestedWordId = 8;

// The drawing whose records are being taken over (for the notices of the insertion).
DatabaseFacade* g_insert_source = nullptr;

// The mode of the command running: 1 in the restricted variant.
int g_reference_variant_mode = 0;

// Options of the keyword list, in its order.
enum : int { kKeyList = 1, kKeyBind, kKeyDetach, kKeyPath, kKeyReload, kKeyOverlay, kKeyAttach };

// A path longer than this is refused, never cut: a cut path may name another file.
constexpr size_t kPathLimit = 260;
// The longest name a table record holds.
constexpr size_t kRecordNameLimit = 248;
constexpr const char* kReferenceExtension = ".trd";
constexpr uint16_t kUndoGroupOpen = 4;
constexpr uint16_t kUndoGroupClose = 0x800;

const char* text(int group, int id) { return lookup_message(group, id); }

// Prints the message and writes it into the log when one is open.
void say(int group, int id, const char* argument = nullptr) {
  const char* format = text(group, id);
  char line[1024];
  if (argument && std::strstr(format, "%s")) std::snprintf(line, sizeof line, format, argument);
  else std::snprintf(line, sizeof line, "%s", format);
  print_formatted("%s\n", line);
  write_reference_log_line(line);
}

// Writes the message into the log only.
void log_only(int group, int id, const char* argument) {
  if (!reference_log_is_open()) return;
  char line[1024];
  std::snprintf(line, sizeof line, text(group, id), argument);
  write_reference_log_line(line);
}

// The log line naming the drawing a reference is read from, with the operation's word.
void log_reference_read(int word_id, const std::string& name, const std::string& path) {
  if (!reference_log_is_open()) return;
  char line[1200];
  std::snprintf(line, sizeof line, "%s %s %s: %s", text(kReferenceResolveMessageGroup, word_id),
                text(kReferenceResolveMessageGroup, kReferenceWordId), name.c_str(), path.c_str());
  write_reference_log_line(line);
}

// The log is open for one option: closed on every way out of it.
struct ReferenceLogScope {
  ReferenceLogScope(int operation, const char* text = nullptr) { open_reference_log(operation, text); }
  ~ReferenceLogScope() { close_reference_log(); }
  ReferenceLogScope(const ReferenceLogScope&) = delete;
  ReferenceLogScope& operator=(const ReferenceLogScope&) = delete;
};

std::string upper(std::string value) {
  for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return value;
}

const ObjectId* block_table() { return current_table_id(kTableKindBlock); }
const ObjectId* layer_table() { return current_table_id(kTableKindLayer); }

// The reference name a file gives: its name without folder and extension, upper-cased.
std::string reference_name_of_file(const std::string& file) {
  const size_t slash = file.rfind('/');
  std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return upper(base);
}

// The file as found on the search path (the drawing extension added when it has none); empty
// when there is none.
std::string find_reference_file(const std::string& file) {
  const char* lists[kSearchPathSlots + 1];
  int n = 0;
  for (; n < kSearchPathSlots && g_search_path[n]; ++n) lists[n] = *g_search_path[n];
  lists[n] = nullptr;
  char found[kMaxFoundPath + 1] = "";
  Stream* stream = nullptr;
  if (find_file(kFindNoMessage, file.c_str(), kReferenceExtension, "rb", &stream, found, lists) != 0 || !stream)
    return std::string();
  stream_close(stream);
  return found;
}

// The path kept by a block record; empty for none.
std::string record_path(int index) {
  ObjectId id;
  if (id_of_table_index(&id, index, kTableCodeBlock, g_current_database) != StatusOk) return std::string();
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk) return std::string();
  const BlockRecordImpl* record = block_record_impl_of(object);
  std::string path = record && record->pathName() ? record->pathName() : "";
  object->close();
  return path;
}

// Erases the block record at the index with its markers.
void erase_block_record(int index) {
  ObjectId id;
  if (id_of_table_index(&id, index, kTableCodeBlock, g_current_database) != StatusOk) return;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 1, 0) != StatusOk) return;
  // The record does not take its markers with it: they are erased first.
  if (BlockRecordImpl* record = block_record_impl_of(object)) {
    DbObjectFacade* marker = nullptr;
    if (record->openBlockBegin(&marker, 1) == StatusOk && marker) {
      marker->erase(1);
      marker->close();
    }
    marker = nullptr;
    if (record->openBlockEnd(&marker, 1) == StatusOk && marker) {
      marker->erase(1);
      marker->close();
    }
  }
  object->erase(1);
  object->close();
}

// The names of the referenced drawing's live layers, with their core forms, layer 0 left out
// (it is matched with the current drawing's own).
std::vector<CoreLayerRecord> referenced_layers(DatabaseFacade* source) {
  std::vector<CoreLayerRecord> layers;
  const DatabaseImpl* impl = database_impl_of(source);
  if (!impl) return layers;
  const ObjectId table = impl->tableId(kTableKindLayer);
  for (int i = 0;; ++i) {
    CoreLayerRecord layer;
    if (!get_table_record(&table, i, &layer)) break;
    if (layer.flags & kCoreRecordErased) continue;
    if (std::strcmp(layer.name, "0") == 0) continue;
    layers.push_back(layer);
  }
  return layers;
}

// The index of the current drawing's linetype for the referenced layer's linetype: the one taken
// over from the drawing (the reference's name in front), else the drawing's own of that name (the
// standard ones); index 0 when there is neither.
int16_t matched_linetype(DatabaseFacade* source, int16_t index, const std::string& reference) {
  const DatabaseImpl* impl = database_impl_of(source);
  if (!impl) return 0;
  const ObjectId table = impl->tableId(kTableKindLinetype);
  CoreLinetypeRecord linetype;
  if (!get_table_record(&table, index, &linetype)) return 0;
  CoreLinetypeRecord local;
  const std::string dependent = reference + kReferenceSeparator + linetype.name;
  int found = find_table_record(current_table_id(kTableKindLinetype), dependent.c_str(), &local);
  if (found < 0) found = find_table_record(current_table_id(kTableKindLinetype), linetype.name, &local);
  return static_cast<int16_t>(found >= 0 ? found : 0);
}

// The steps of an attach form one undo group with the journal on, so that a failure part-way
// takes back everything it did.
constexpr uint8_t kLayerInUseFlag = 0x40;
constexpr char kRetainSettingName[] = "REFERENCERETAIN";

// For the length of a run over references: the retain setting is locked against requests from
// outside, and its value is put back at the end (reading another drawing passes through that
// drawing's header values).
// The runs in progress and the value their outermost one began with.
int g_retain_runs = 0;
int16_t g_retain_at_start = 0;

class RetainSettingScope {
 public:
  RetainSettingScope() {
    if (g_retain_runs++ == 0) {
      g_retain_at_start = g_reference_tables_flag;
      lock_setting(kRetainSettingName);
    }
  }
  ~RetainSettingScope() {
    if (--g_retain_runs == 0) {
      unlock_setting(kRetainSettingName);
      g_reference_tables_flag = g_retain_at_start;
    }
  }
  RetainSettingScope(const RetainSettingScope&) = delete;
  RetainSettingScope& operator=(const RetainSettingScope&) = delete;
};

// Whether dependent layers keep their local state: the drawing's value as the run began.
bool retain_dependent_layers() { return (g_retain_runs ? g_retain_at_start : g_reference_tables_flag) != 0; }

class AttachUndo {
 public:
  AttachUndo() : forced_(undo_journal_forced() == 0 && set_temporary_undo(1) == 0 && undo_journal_forced()) {
    record_undo_group(kUndoGroupOpen);
  }
  ~AttachUndo() {
    record_undo_group(kUndoGroupClose);
    if (forced_) set_temporary_undo(0);
  }
  void fail() { undo_last_step(1); }

 private:
  bool forced_;
};

// The referenced drawing's layers made dependent records of the reference at the index: 0, or
// -1 when a step failed.
int take_over_layers(int index, const std::string& name, DatabaseFacade* source,
                     const std::vector<CoreLayerRecord>& layers) {
  for (const CoreLayerRecord& layer : layers) {
    CoreLayerRecord dependent = layer;
    const std::string full = name + kReferenceSeparator + layer.name;
    if (full.size() >= sizeof dependent.name) return -1;
    std::memcpy(dependent.name, full.c_str(), full.size() + 1);
    dependent.flags = static_cast<uint8_t>((layer.flags & 0x07) | kDependentFlag | kResolvedFlag);
    dependent.referenceIndex = static_cast<int16_t>(index);
    dependent.linetypeIndex = matched_linetype(source, layer.linetypeIndex, name);
    const ObjectId* table = layer_table();
    // A dependent layer that is there already (a reload, an open) takes the referenced
    // drawing's state again. It keeps its frozen-in-new-viewports flag; with the retain
    // setting on it also keeps its frozen flag, its colour with its on/off state (a layer
    // turned off here keeps the colour it was given, not only its off state) and its linetype.
    CoreLayerRecord present;
    const int found = find_table_record(table, dependent.name, &present);
    if (found >= 0 && (present.flags & kDependentFlag) &&
        (present.referenceIndex == index || present.referenceIndex < 0)) {
      dependent.flags = static_cast<uint8_t>((dependent.flags & ~0x02) | (present.flags & 0x02));
      if (retain_dependent_layers()) {
        dependent.flags = static_cast<uint8_t>((dependent.flags & ~0x01) | (present.flags & 0x01));
        if (present.colour != 0) dependent.colour = present.colour;
        dependent.linetypeIndex = present.linetypeIndex;
      }
      dependent.flags = static_cast<uint8_t>(dependent.flags | (present.flags & kLayerInUseFlag));
      if (put_table_record(table, found, &dependent) != StatusOk) return -1;
      continue;
    }
    if (found >= 0) return -1;
    if (put_table_record(table, table_record_count(table), &dependent) != StatusOk) return -1;
  }
  refresh_layer_maps();
  return 0;
}

// Marks the reference at the index as one that nests itself (after its run was taken back).
void mark_nests_itself(int index) {
  CoreBlockRecord block;
  if (!get_table_record(block_table(), index, &block) || !(block.flags & kReferenceFlag)) return;
  block.referenceIndex = kOwnerNestsItself;
  put_table_record(block_table(), index, &block);
}

// Sets or clears the resolved bit of the reference record at the index.
int mark_resolved(int index, int resolved) {
  CoreBlockRecord block;
  if (!get_table_record(block_table(), index, &block)) return -1;
  block.flags = static_cast<uint8_t>(resolved ? (block.flags | kResolvedFlag) : (block.flags & ~kResolvedFlag));
  block.referenceIndex = static_cast<int16_t>(index);
  return put_table_record(block_table(), index, &block) == StatusOk ? 0 : -1;
}

// Makes the reference record (unresolved, no contents yet): its index, or -1 when it could not
// be made.
int make_reference_record(const std::string& name, const std::string& path, int overlay) {
  const double origin[3] = {0.0, 0.0, 0.0};
  BlockRecordFacade* record = add_new_block_record(name.c_str(), origin);
  if (!record) return -1;
  const Status path_status = record->impl()->setPathName(path.c_str());
  record->close();
  if (path_status != StatusOk) return -1;
  CoreBlockRecord block;
  const int index = find_table_record(block_table(), name.c_str(), &block);
  if (index < 0) return -1;
  block.flags = static_cast<uint8_t>((block.flags & 0x03) | kReferenceFlag | (overlay ? kOverlayFlag : 0));
  block.referenceIndex = static_cast<int16_t>(index);
  if (put_table_record(block_table(), index, &block) != StatusOk) return -1;
  if (set_table_record_flag40(block_table(), index) != StatusOk) return -1;
  return index;
}

// A dependent name longer than a record holds: the name, else empty.
std::string overlong_dependent(const std::string& name, const std::vector<CoreLayerRecord>& layers) {
  for (const CoreLayerRecord& layer : layers)
    if (name.size() + 1 + std::strlen(layer.name) > kRecordNameLimit) return name + kReferenceSeparator + layer.name;
  return std::string();
}

// The indices of the live references whose names match the pattern list, in index order.
std::vector<int> select_references(const std::string& pattern) {
  std::vector<int> selected;
  const ObjectId* table = block_table();
  const int count = table_record_count(table);
  for (int i = 0; i < count; ++i) {
    CoreBlockRecord block;
    if (!get_table_record(table, i, &block) || (block.flags & kCoreRecordErased)) continue;
    if ((block.flags & kReferenceFlag) && match_wildcard_list(block.name, pattern.c_str())) selected.push_back(i);
  }
  return selected;
}

// 1 when the two names reach the same file (the same name when either cannot be examined).
bool same_file(const std::string& a, const char* b) {
  if (!b || !*b || a.empty()) return false;
  struct stat x {};
  struct stat y {};
  if (file_status(a.c_str(), &x, 1) != 0 || file_status(b, &y, 1) != 0) return a == b;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The referenced file as found: as named, else (a name with a folder) by its file name alone
// along the search path, saying so. Empty when there is none.
std::string locate_reference_file(const std::string& file) {
  std::string found = find_reference_file(file);
  if (!found.empty()) return found;
  const char* name = path_file_name_part(file.c_str());
  log_only(kReferenceResolveMessageGroup, kNotFoundAsNamedId, file.c_str());
  if (!name || name == file.c_str() || !*name) return found;
  const std::string bare = name;
  say(kReferenceResolveMessageGroup, kFoundElsewhereId, bare.c_str());
  found = find_reference_file(bare);
  if (found.empty()) log_only(kReferenceResolveMessageGroup, kNotFoundAsNamedId, bare.c_str());
  return found;
}

// Erases every block reference of the drawing that places the block record (in the spaces and
// in every block): their count.
int erase_block_references_of(ObjectId record_id) {
  int erased = 0;
  const ObjectId* table = block_table();
  const int count = table_record_count(table);
  std::vector<ObjectId> owners{g_model_space_block_id, g_sheet_space_block_id};
  for (int i = 0; i < count; ++i) {
    ObjectId id;
    if (id_of_table_index(&id, i, kTableCodeBlock, g_current_database) == StatusOk && !id.isNull() &&
        id != g_model_space_block_id && id != g_sheet_space_block_id)
      owners.push_back(id);
  }
  for (const ObjectId& owner : owners) {
    for (const ObjectId& id : entities_of_record(owner)) {
      DbObjectFacade* object = nullptr;
      if (open_object(&object, id, 0, 0) != StatusOk) continue;
      const bool placed = block_placed_by(object) == record_id;
      object->close();
      if (!placed) continue;
      if (owner == g_model_space_block_id || owner == g_sheet_space_block_id) {
        // A reference shown in the drawing leaves the views with its display.
        seek_current_entity(id);
        erase_current_entity_dropping_display_1();
        ++erased;
        continue;
      }
      if (open_object(&object, id, 1, 0) != StatusOk) continue;
      if (object->erase(1) == StatusOk) ++erased;
      object->close();
    }
  }
  close_current_entity();
  if (erased) request_regeneration();
  return erased;
}

// The contents of a reference whose drawing cannot be read: a text at the origin that names its
// path, in place of whatever it showed before.
void show_unresolved_placeholder(int index) {
  ObjectId record_id;
  if (id_of_table_index(&record_id, index, kTableCodeBlock, g_current_database) != StatusOk || record_id.isNull())
    return;
  for (const ObjectId& id : entities_of_record(record_id)) {
    DbObjectFacade* entity = nullptr;
    if (open_object(&entity, id, 1, 0) != StatusOk) continue;
    entity->erase(1);
    entity->close();
  }
  char shown[kPathLimit + 128];
  std::snprintf(shown, sizeof shown, text(kReferenceResolveMessageGroup, kPlaceholderId), record_path(index).c_str());
  DbObjectFacade* object = nullptr;
  if (open_object(&object, record_id, 1, 0) != StatusOk) return;
  if (BlockRecordImpl* record = block_record_impl_of(object)) {
    if (TextFacade* placeholder = new_text(Point3d(0, 0, 0), g_text_height > 0 ? g_text_height : 0.2, shown)) {
      ObjectId id;
      if (record->appendEntity(&id, placeholder) == StatusOk) {
        placeholder->setDatabaseDefaults();
        placeholder->close();
      } else {
        delete_runtime_object(placeholder);
      }
    }
  }
  object->close();
  request_regeneration();
}

// A reference met in a referenced drawing, waiting to be resolved in the same run.
struct PendingReference {
  int index = -1;
  std::string path;
  // The files of the references it lies in, the current drawing first: a reference that leads
  // back to one of them nests itself.
  std::vector<std::string> chain;
};

// Reads the drawing of the reference into its block record and takes the drawing's records
// over as the reference's dependent records; the nested references it carries are added to
// pending. 0; kReloadUnchanged after the message when it failed before changing anything; -1
// after the message when it failed part-way (the caller takes the step back).
int take_drawing_over(int index, const std::string& name, const std::string& path, DatabaseFacade* source,
                      const std::vector<std::string>& chain, std::vector<PendingReference>* pending) {
  const std::vector<CoreLayerRecord> layers = referenced_layers(source);
  const std::string too_long = overlong_dependent(name, layers);
  if (!too_long.empty()) {
    say(kReferenceResolveMessageGroup, kNameTooLongId, too_long.c_str());
    return kReloadUnchanged;
  }
  CoreBlockRecord block;
  ObjectId owner;
  if (!get_table_record(block_table(), index, &block) ||
      id_of_table_index(&owner, index, kTableCodeBlock, g_current_database) != StatusOk || owner.isNull())
    return kReloadUnchanged;
  ReferenceInsertion how;
  how.prefix = name.c_str();
  how.owner = owner;
  // An overlay's own references are not followed.
  how.skip_nested = (block.flags & kOverlayFlag) != 0;
  how.placed_block = block_placed_by;
  // The event service hears how each record came over.
  g_insert_source = source;
  how.matched = [](ObjectId local, ObjectId referenced) {
    if (EventNotifier* events = find_event_notifier()) events->identityExchanged(local, referenced);
  };
  how.added = [](ObjectId record) {
    if (EventNotifier* events = find_event_notifier()) events->recordAdded(g_current_database, record, g_insert_source);
  };
  const Status status = insert_database_as_reference(g_current_database, source, &how);
  g_insert_source = nullptr;
  refresh_layer_maps();
  if (status != StatusOk) {
    if (!how.clash.empty()) say(kReferenceResolveMessageGroup, kNestedClashId, how.clash.c_str());
    else if (status == StatusInvalidInput) say(kReferenceResolveMessageGroup, kNameTooLongId, name.c_str());
    else say(kReferenceResolveMessageGroup, kFileUnreadableId, path.c_str());
    return -1;
  }
  if (take_over_layers(index, name, source, layers) != 0 || mark_resolved(index, 1) != 0) {
    say(kReferenceResolveMessageGroup, kFileUnreadableId, path.c_str());
    return -1;
  }
  if (EventNotifier* events = find_event_notifier()) events->referenceTablesImported(g_current_database, source);
  std::vector<std::string> inner = chain;
  inner.push_back(path);
  for (size_t i = 0; i < how.nested.size(); ++i) {
    PendingReference nested;
    nested.index = table_index_of_id(how.nested[i], kTableCodeBlock);
    nested.path = how.nested_paths[i];
    nested.chain = inner;
    if (nested.index >= 0) pending->push_back(nested);
  }
  request_regeneration();
  return 0;
}

// Reads a referenced drawing: null after the messages that say why it cannot be.
DatabaseFacade* read_referenced_drawing(const std::string& path, const std::string& name) {
  DatabaseFacade* source = nullptr;
  if (open_database_file_through_table(&source, path.c_str(), 0) != 0 || !source) {
    say(kReferenceResolveMessageGroup, kFileUnreadableId, path.c_str());
    say(kReferenceResolveMessageGroup, kNotResolvedId, name.c_str());
    return nullptr;
  }
  if (EventNotifier* events = find_event_notifier()) events->referenceLoaded(g_current_database, path.c_str(), source);
  return source;
}

void close_referenced_drawing(DatabaseFacade* source) {
  if (!source) return;
  if (EventNotifier* events = find_event_notifier()) events->referenceUnloading(source);
  delete_database(source);
}

// The files a top-level reference lies in: the current drawing.
std::vector<std::string> top_chain() {
  std::vector<std::string> chain;
  if (g_drawing_name && *g_drawing_name) chain.push_back(g_drawing_name);
  return chain;
}

// Resolves the pending nested references one after another (and the ones they nest), each
// from its own file; a reference already resolved in the run (done) is not read again. A file
// that cannot be found or read leaves its reference unresolved and the run goes on. 0; -1 after
// the message when one failed part-way, kReferenceNestsItself when a reference leads back to a
// drawing it lies in (the caller takes the run back either way).
int resolve_pending(std::vector<PendingReference> pending, std::vector<int>* done) {
  // A stack, not a recursion: the depth of the nesting costs no stack.
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    const PendingReference next = pending.back();
    pending.pop_back();
    const std::string name = drawing_reference_name(next.index);
    if (name.empty()) continue;
    const std::string path = next.path.empty() ? std::string() : locate_reference_file(next.path);
    if (!path.empty()) {
      for (const std::string& outer : next.chain) {
        if (!same_file(path, outer.c_str())) continue;
        say(kReferenceResolveMessageGroup, kNestsItselfId, name.c_str());
        return kReferenceNestsItself;
      }
    }
    if (std::find(done->begin(), done->end(), next.index) != done->end()) continue;
    done->push_back(next.index);
    if (!path.empty()) log_reference_read(kNestedWordId, name, path);
    if (path.empty()) {
      say(kReferenceResolveMessageGroup, kFileNotFoundId, next.path.c_str());
      say(kReferenceResolveMessageGroup, kNotResolvedId, name.c_str());
      show_unresolved_placeholder(next.index);
      continue;
    }
    DatabaseFacade* source = read_referenced_drawing(path, name);
    if (!source) {
      show_unresolved_placeholder(next.index);
      continue;
    }
    std::vector<PendingReference> inner;
    const int result = take_drawing_over(next.index, name, path, source, next.chain, &inner);
    close_referenced_drawing(source);
    if (result == -1 || result == kReferenceNestsItself) return result;
    if (result != 0) {
      say(kReferenceResolveMessageGroup, kNotResolvedId, name.c_str());
      show_unresolved_placeholder(next.index);
      continue;
    }
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) pending.push_back(*it);
  }
  return 0;
}

// Places the reference at the index as a block reference in the current space, asked as a
// block is inserted: 1 when placed, 0 when the drafter cancelled. Scales too small to draw are
// refused and the placement is asked again.
int place_attached_reference(int index) {
  InsertionAnswers answers;
  for (;;) {
    answers = InsertionAnswers{};
    answers.block_index = index;
    if (!ask_insertion(0, &answers)) return 0;
    settle_reference_scales(answers.scale);
    if (!reference_scale_too_small(answers.scale)) break;
    say(kReferenceMessageGroup, kScaleTooSmallId);
  }
  begin_entity(kCoreBlockReference);
  EntityRecord& e = g_current_entity;
  e.block_index = static_cast<int16_t>(index);
  e.point1 = Point3{answers.point.x, answers.point.y, 0.0};
  e.elevation = answers.point.z;
  for (int i = 0; i < 3; ++i) e.scale[i] = answers.scale[i];
  e.rotation = answers.rotation;
  e.column_count = 0;
  e.row_count = 0;
  e.column_spacing = 0.0;
  e.row_spacing = 0.0;
  e.follow_flag = 0;
  return commit_new_entity() == 0 ? 1 : 0;
}

}  // namespace

void settle_reference_scales(double scale[3]) {
  const double x = std::fabs(scale[0]);
  const double y = std::fabs(scale[1]);
  if (x == y || !nearly_equal(x, y)) return;
  // X and Y only a rounding apart: both take their geometric mean, each its own sign, and a Z
  // as near takes it too.
  const double mean = std::sqrt(x * y);
  scale[0] = std::copysign(mean, scale[0]);
  scale[1] = std::copysign(mean, scale[1]);
  if (nearly_equal(std::fabs(scale[2]), mean)) scale[2] = std::copysign(mean, scale[2]);
}

int reference_scale_too_small(const double scale[3]) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(scale[i]) > kSmallestReferenceScale)) return 1;
  return 0;
}

int attach_reference_file(const char* file_answer, int overlay) {
  std::string answer = file_answer ? file_answer : "";
  std::string name;
  // "name=file" names the reference; "name=" alone names no file and does nothing.
  const size_t equals = answer.find('=');
  if (equals != std::string::npos) {
    name = upper(answer.substr(0, equals));
    answer.erase(0, equals + 1);
  }
  if (answer.empty()) return -1;
  if (answer.size() > kPathLimit) {
    say(kReferenceResolveMessageGroup, kPathTooLongId);
    return -1;
  }
  if (name.empty()) name = reference_name_of_file(answer);
  if (name.empty() || name.size() > kRecordNameLimit || !check_name_characters(name.c_str(), 0)) {
    say(kReferenceResolveMessageGroup, kNameTooLongId, name.c_str());
    return -1;
  }
  const std::string path = locate_reference_file(answer);
  if (path.empty()) {
    say(kReferenceResolveMessageGroup, kFileNotFoundId, answer.c_str());
    say(kReferenceResolveMessageGroup, kNotResolvedId, name.c_str());
    return -1;
  }
  log_reference_read(overlay ? kOverlayWordId : kAttachWordId, name, path);
  if (same_file(path, g_drawing_name)) {
    say(kReferenceResolveMessageGroup, kOwnDrawingId);
    return -1;
  }
  CoreBlockRecord existing;
  const int existing_index = find_table_record(block_table(), name.c_str(), &existing);
  if (existing_index >= 0) {
    if (existing.flags & kReferenceFlag) {
      say(kReferenceResolveMessageGroup, kAlreadyAttachedId, name.c_str());
      return existing_index;
    }
    say(kReferenceResolveMessageGroup, kOrdinaryBlockId, name.c_str());
    say(kReferenceResolveMessageGroup, kNothingAttachedId);
    return -1;
  }
  EventNotifier* events = find_event_notifier();
  if (events) overlay ? events->referenceOverlay(0, path.c_str()) : events->referenceAttach(0, path.c_str());
  // The referenced file is read as any foreign file: whatever is wrong with it leaves the
  // current drawing as it was.
  DatabaseFacade* source = read_referenced_drawing(path, name);
  if (!source) return -1;
  int index = -1;
  const int first_new = table_record_count(block_table());
  {
    AttachUndo undo;
    index = make_reference_record(name, path, overlay);
    int result = index < 0 ? kReloadUnchanged : 0;
    std::vector<PendingReference> pending;
    if (result == 0) result = take_drawing_over(index, name, path, source, top_chain(), &pending);
    close_referenced_drawing(source);
    std::vector<int> done{index};
    if (result == 0) result = resolve_pending(pending, &done);
    if (result != 0) {
      // An empty step is not taken back: that would take back the one before.
      if (index >= 0) undo.fail();
      // What the journal could not take back (a record made part-way, a journal that is off)
      // goes here: a failed attach leaves no reference behind.
      for (int left = first_new, count = table_record_count(block_table()); left < count; ++left) {
        CoreRecordHead head;
        if (!get_table_record_name(block_table(), left, &head) || (head.flags & kCoreRecordErased)) continue;
        erase_dependent_records(left);
        erase_block_record(left);
      }
      if (result == kReloadUnchanged && index < 0) say(kReferenceResolveMessageGroup, kFileUnreadableId, path.c_str());
      say(kReferenceResolveMessageGroup, kNotResolvedId, name.c_str());
      index = -1;
    }
  }
  if (index < 0) {
    refresh_layer_maps();
    return -1;
  }
  say(kReferenceResolveMessageGroup, kAttachedId, name.c_str());
  if ((events = find_event_notifier())) {
    overlay ? events->referenceOverlay(1, path.c_str()) : events->referenceAttach(1, path.c_str());
    events->referencesResolved(g_current_database);
  }
  return index;
}

namespace {

// True when the file is found as named or, by its file name alone, along the search path (as
// the attach finds it), without a message.
bool reference_file_found(const std::string& file) {
  if (file.empty()) return false;
  if (!find_reference_file(file).empty()) return true;
  const char* bare = path_file_name_part(file.c_str());
  return bare && bare != file.c_str() && *bare && !find_reference_file(bare).empty();
}

// Places the reference at the index as a block reference in the current space: 0, or -1 when
// the entity could not be made.
int place_reference_at(int index, const AttachPlacement& placement) {
  begin_entity(kCoreBlockReference);
  EntityRecord& e = g_current_entity;
  e.block_index = static_cast<int16_t>(index);
  e.point1 = Point3{placement.point[0], placement.point[1], 0.0};
  e.elevation = placement.point[2];
  for (int i = 0; i < 3; ++i) e.scale[i] = placement.scale[i];
  e.rotation = placement.rotation;
  e.column_count = 0;
  e.row_count = 0;
  e.column_spacing = 0.0;
  e.row_spacing = 0.0;
  e.follow_flag = 0;
  return commit_new_entity() == 0 ? 0 : -1;
}

// Erases the block records from first on (a reference attached part-way and the ones it
// nests) with their dependent layers.
void erase_records_from(int first) {
  for (int left = first, count = table_record_count(block_table()); left < count; ++left) {
    CoreRecordHead head;
    if (!get_table_record_name(block_table(), left, &head) || (head.flags & kCoreRecordErased)) continue;
    erase_dependent_records(left);
    erase_block_record(left);
  }
  refresh_layer_maps();
}

}  // namespace

int attach_placed_reference(const char* name, const char* path, const AttachPlacement& placement) {
  AttachPlacement place = placement;
  for (double v : place.point)
    if (!std::isfinite(v)) return kReferenceScaleRefused;
  if (!std::isfinite(place.rotation)) return kReferenceScaleRefused;
  for (double v : place.scale)
    if (!std::isfinite(v)) return kReferenceScaleRefused;
  settle_reference_scales(place.scale);
  if (reference_scale_too_small(place.scale)) return kReferenceScaleRefused;
  if (!name || !*name || !path || !reference_file_found(path)) return kReferenceFileMissing;
  RetainSettingScope retain;
  ReferenceLogScope log(kLogAttach);
  const int first_new = table_record_count(block_table());
  // "name=file" names the reference as the attach's answer does.
  const int index = attach_reference_file((std::string(name) + "=" + path).c_str(), 0);
  if (index < 0) return kReferenceRequestFailed;
  // A reference of the name that was there already is not placed again.
  if (index < first_new) return kReferenceRequestFailed;
  if (place_reference_at(index, place) != 0) {
    erase_records_from(first_new);
    return kReferenceRequestFailed;
  }
  return kReferenceRequestDone;
}

int reload_reference_named(const char* name) {
  CoreBlockRecord block;
  const int index = name ? find_table_record(block_table(), name, &block) : -1;
  if (index < 0 || !(block.flags & kReferenceFlag)) return kReferenceNotAReference;
  if (!reference_file_found(record_path(index))) return kReferenceFileMissing;
  RetainSettingScope retain;
  ReferenceLogScope log(kLogReload);
  // No answer of the drafter's is at stake here: a failure leaves the pending answer alone.
  const int16_t pending = g_input_pending;
  const int result = reload_selected_references({index});
  g_input_pending = pending;
  return result == 0 ? kReferenceRequestDone : kReferenceRequestFailed;
}

std::string drawing_reference_name(int index) {
  TR_ASSERT(index >= 0);
  CoreRecordHead head;
  if (index < 0 || get_table_record_name(block_table(), index, &head) == 0 || (head.flags & kCoreRecordErased))
    return std::string();
  return head.name;
}

int erase_lost_dependents(int reference_index, const std::string& name, const std::vector<CoreLayerRecord>& layers) {
  const ObjectId* table = layer_table();
  const int count = table_record_count(table);
  int found = 0;
  for (int i = 0; i < count; ++i) {
    CoreLayerRecord layer;
    if (!get_table_record(table, i, &layer) || (layer.flags & kCoreRecordErased)) continue;
    if (!(layer.flags & kDependentFlag) || layer.referenceIndex != reference_index) continue;
    bool kept = false;
    for (const CoreLayerRecord& source : layers)
      if (name + kReferenceSeparator + source.name == layer.name) kept = true;
    if (kept) continue;
    if (found++ == 0) say(kReferenceResolveMessageGroup, kUnresolvedHeadingId, text(kReferenceMessageGroup, kLayerKindId));
    char line[600];
    std::snprintf(line, sizeof line, text(kReferenceResolveMessageGroup, kUnresolvedRecordId),
                  text(kReferenceMessageGroup, kLayerKindId), layer.name);
    print_formatted("%s\n", line);
    write_reference_log_line(line);
    // Its drawing no longer has it: the layer goes.
    layer.linetypeIndex = 0;
    layer.flags |= kCoreRecordErased;
    put_table_record(table, i, &layer);
  }
  if (found) {
    char line[300];
    std::snprintf(line, sizeof line, text(kReferenceResolveMessageGroup, kUnresolvedCountId), found,
                  text(kReferenceMessageGroup, kLayerKindId));
    print_formatted("%s\n", line);
    write_reference_log_line(line);
    refresh_layer_maps();
  }
  return found;
}

namespace {

// True when a live layer of the current drawing draws with the linetype at the index.
bool linetype_in_use(int index) {
  const ObjectId* table = layer_table();
  for (int i = 0, count = table_record_count(table); i < count; ++i) {
    CoreLayerRecord layer;
    if (get_table_record(table, i, &layer) && !(layer.flags & kCoreRecordErased) && layer.linetypeIndex == index)
      return true;
  }
  return false;
}

}  // namespace

int report_lost_dependents(const std::string& name, DatabaseFacade* source) {
  const DatabaseImpl* impl = database_impl_of(source);
  if (!impl) return 0;
  struct Kind {
    int table;
    int word;
  };
  const Kind kinds[] = {{kTableKindLinetype, kLinetypeKindId},
                        {kTableKindTextStyle, kTextStyleKindId},
                        {kTableKindDimensionStyle, kDimensionStyleKindId}};
  const std::string prefix = name + kReferenceSeparator;
  int total = 0;
  for (const Kind& kind : kinds) {
    const ObjectId referenced = impl->tableId(kind.table);
    // The names the drawing has now.
    std::vector<std::string> names;
    for (int i = 0;; ++i) {
      CoreRecordHead head;
      if (!get_table_record_name(&referenced, i, &head)) break;
      if (!(head.flags & kCoreRecordErased)) names.push_back(head.name);
    }
    const ObjectId* table = current_table_id(kind.table);
    const char* word = text(kReferenceMessageGroup, kind.word);
    int found = 0;
    for (int i = 0, count = table_record_count(table); i < count; ++i) {
      CoreRecordHead head;
      if (!get_table_record_name(table, i, &head) || (head.flags & kCoreRecordErased)) continue;
      if (!(head.flags & kDependentFlag) || std::strncmp(head.name, prefix.c_str(), prefix.size()) != 0) continue;
      if (std::find(names.begin(), names.end(), head.name + prefix.size()) != names.end()) continue;
      if (found++ == 0) say(kReferenceResolveMessageGroup, kUnresolvedHeadingId, word);
      char line[600];
      std::snprintf(line, sizeof line, text(kReferenceResolveMessageGroup, kUnresolvedRecordId), word, head.name);
      print_formatted("%s\n", line);
      write_reference_log_line(line);
      // A linetype its drawing no longer has goes, unless a layer still draws with it.
      if (kind.table == kTableKindLinetype && !linetype_in_use(i)) erase_table_record(table, i);
    }
    if (found) {
      char line[300];
      std::snprintf(line, sizeof line, text(kReferenceResolveMessageGroup, kUnresolvedCountId), found, word);
      print_formatted("%s\n", line);
      write_reference_log_line(line);
    }
    total += found;
  }
  return total;
}

int reload_reference(int index) {
  CoreBlockRecord block;
  if (!get_table_record(block_table(), index, &block) || !(block.flags & kReferenceFlag)) return kReloadUnchanged;
  const std::string name = block.name;
  const std::string saved_path = record_path(index);
  const std::string path = saved_path.empty() ? std::string() : locate_reference_file(saved_path);
  if (path.empty()) {
    say(kReferenceResolveMessageGroup, kFileNotFoundId, saved_path.c_str());
    say(kReferenceResolveMessageGroup, kNotResolvedId, name.c_str());
    return kReloadUnchanged;
  }
  log_reference_read(kReloadWordId, name, path);
  if (same_file(path, g_drawing_name)) {
    say(kReferenceResolveMessageGroup, kOwnDrawingId);
    say(kReferenceResolveMessageGroup, kNotResolvedId, name.c_str());
    return kReloadUnchanged;
  }
  DatabaseFacade* source = read_referenced_drawing(path, name);
  if (!source) return kReloadUnchanged;
  const std::vector<CoreLayerRecord> layers = referenced_layers(source);
  int result = kReloadUnchanged;
  std::vector<PendingReference> pending;
  if (overlong_dependent(name, layers).empty()) {
    erase_lost_dependents(index, name, layers);
    report_lost_dependents(name, source);
    result = take_drawing_over(index, name, path, source, top_chain(), &pending);
    if (result == kReloadUnchanged) result = -1;
  } else {
    say(kReferenceResolveMessageGroup, kNameTooLongId, overlong_dependent(name, layers).c_str());
  }
  close_referenced_drawing(source);
  std::vector<int> done{index};
  if (result == 0) result = resolve_pending(pending, &done);
  if (result == 0) say(kReferenceMessageGroup, kReloadedId, name.c_str());
  return result;
}

int reload_selected_references(const std::vector<int>& selected) {
  // The whole reload is one step: a reference that fails takes back all of it.
  int failed = 0;
  EventNotifier* events = find_event_notifier();
  {
    AttachUndo undo;
    // Only steps that were taken are taken back: an empty step would take back the one before.
    int changed = 0;
    for (int index : selected) {
      CoreBlockRecord block;
      get_table_record(block_table(), index, &block);
      if (events) events->referenceReload(0, block.begin[0]);
      const int result = reload_reference(index);
      if (events) events->referenceReload(result == 0 ? 1 : 2, block.begin[0]);
      if (result != kReloadUnchanged) changed = 1;
      if (result != 0) {
        failed = 1;
        break;
      }
    }
    if (failed && changed) undo.fail();
  }
  if (failed) {
    refresh_layer_maps();
    g_input_pending = 1;
    return -1;
  }
  if ((events = find_event_notifier())) events->referencesResolved(g_current_database);
  return 0;
}

void reload_references() {
  show_prompt_or_message(text(kReferenceMessageGroup, kReloadPromptId));
  if (read_answer_result(kAnswerText) != 0 || !g_input_buffer[0]) return;
  const std::vector<int> selected = select_references(upper(g_input_buffer));
  if (selected.empty()) {
    say(kReferenceMessageGroup, kNoMatchId, text(kReferenceMessageGroup, kNoneToReloadId));
    return;
  }
  ReferenceLogScope log(g_reference_variant_mode ? kLogVariantReload : kLogReload);
  reload_selected_references(selected);
}

void resolve_references_at_open() {
  RetainSettingScope retain;
  const int forced = undo_journal_forced() == 0 && set_temporary_undo(1) == 0 && undo_journal_forced();
  const int count = table_record_count(block_table());
  // References resolved in this run, nested ones included: each is read once.
  std::vector<int> done;
  for (int index = 0; index < count; ++index) {
    CoreBlockRecord block;
    if (!get_table_record(block_table(), index, &block) || (block.flags & kCoreRecordErased)) continue;
    if (!(block.flags & kReferenceFlag)) continue;
    if (std::find(done.begin(), done.end(), index) != done.end()) continue;
    done.push_back(index);
    const std::string name = block.name;
    if (block.referenceIndex == kOwnerNestsItself) {
      mark_resolved(index, 0);
      show_unresolved_placeholder(index);
      say(kReferenceResolveMessageGroup, kNotResolvedId, name.c_str());
      continue;
    }
    const std::string saved_path = record_path(index);
    // One undo group per reference: a failure takes back only that reference's steps.
    record_undo_group(kUndoGroupOpen);
    const std::string path = saved_path.empty() ? std::string() : locate_reference_file(saved_path);
    DatabaseFacade* source = nullptr;
    int resolved = 0;
    int changed = 0;
    int read = 0;
    int nests_itself = 0;
    if (path.empty()) {
      say(kReferenceResolveMessageGroup, kFileNotFoundId, saved_path.c_str());
    } else if (same_file(path, g_drawing_name)) {
      say(kReferenceResolveMessageGroup, kOwnDrawingId);
      read = 1;
    } else if ((source = read_referenced_drawing(path, name)) != nullptr) {
      read = 1;
      std::vector<PendingReference> pending;
      int result = take_drawing_over(index, name, path, source, top_chain(), &pending);
      close_referenced_drawing(source);
      changed = result != kReloadUnchanged;
      if (result == 0) result = resolve_pending(pending, &done);
      resolved = result == 0;
      nests_itself = result == kReferenceNestsItself;
    }
    record_undo_group(kUndoGroupClose);
    if (!resolved) {
      // Only a reference whose records were being taken over has steps to take back.
      if (changed) undo_last_step(1);
      mark_resolved(index, 0);
      if (nests_itself) mark_nests_itself(index);
      show_unresolved_placeholder(index);
      // read_referenced_drawing has said so already.
      if (path.empty() || read) say(kReferenceResolveMessageGroup, kNotResolvedId, name.c_str());
    }
  }
  refresh_layer_maps();
  if (EventNotifier* events = find_event_notifier()) events->referencesResolved(g_current_database);
  if (forced) set_temporary_undo(0);
}

void list_reference_records(int mask) {
  if (!(mask & kReferenceFlag)) {
    say(kReferenceMessageGroup, kNothingToListId);
    return;
  }
  show_prompt_or_message(text(kReferenceMessageGroup, kListHeadingId));
  const int result = read_answer_result(kAnswerText);
  if (result == kInputCancelled) return;
  const std::string pattern = result == 0 && g_input_buffer[0] ? upper(g_input_buffer) : std::string("*");
  print_formatted(text(kReferenceMessageGroup, kListColumnsId), text(kReferenceMessageGroup, kNameColumnId),
                  text(kReferenceMessageGroup, kPathColumnId));
  print_formatted("\n");
  say(kReferenceMessageGroup, kListRuleId);
  int count = 0;
  CoreBlockRecord block;
  for (int index = next_table_record_by_name(block_table(), &block, 0, 0, 1); index >= 0;
       index = next_table_record_by_name(block_table(), &block, 0, 0, 0)) {
    if (!(block.flags & mask) || !match_wildcard_list(block.name, pattern.c_str())) continue;
    print_formatted("%-24s %s %s\n", block.name, record_path(index).c_str(),
                    text(kReferenceMessageGroup, (block.flags & kOverlayFlag) ? kOverlayKindId : kAttachedKindId));
    ++count;
  }
  say(kReferenceMessageGroup, kListCountId, std::to_string(count).c_str());
}

void erase_dependent_records(int reference_index) {
  // Layers first (their linetype goes before them), then the other tables' records.
  const ObjectId* layers = layer_table();
  for (int i = 0, count = table_record_count(layers); i < count; ++i) {
    CoreLayerRecord layer;
    if (!get_table_record(layers, i, &layer) || (layer.flags & kCoreRecordErased)) continue;
    if (!(layer.flags & kDependentFlag) || layer.referenceIndex != reference_index) continue;
    layer.linetypeIndex = 0;
    layer.flags |= kCoreRecordErased;
    put_table_record(layers, i, &layer);
  }
  // The reference's name in front of theirs tells whose the other records are.
  const std::string prefix = drawing_reference_name(reference_index) + kReferenceSeparator;
  for (int kind : {kTableKindLinetype, kTableKindTextStyle, kTableKindDimensionStyle}) {
    const ObjectId* table = current_table_id(kind);
    for (int i = 0, count = table_record_count(table); i < count && prefix.size() > 1; ++i) {
      CoreRecordHead head;
      if (!get_table_record_name(table, i, &head) || (head.flags & kCoreRecordErased)) continue;
      if ((head.flags & kDependentFlag) && std::strncmp(head.name, prefix.c_str(), prefix.size()) == 0)
        erase_table_record(table, i);
    }
  }
  const ObjectId* blocks = block_table();
  for (int i = 0, count = table_record_count(blocks); i < count; ++i) {
    if (i == reference_index) continue;
    CoreBlockRecord block;
    if (!get_table_record(blocks, i, &block) || (block.flags & kCoreRecordErased)) continue;
    if (!(block.flags & kDependentFlag) || block.referenceIndex != reference_index) continue;
    erase_block_record(i);
  }
  refresh_layer_maps();
}

void detach_references() {
  show_prompt_or_message(text(kReferenceMessageGroup, kDetachPromptId));
  if (read_answer_result(kAnswerText) != 0 || !g_input_buffer[0]) return;
  const std::vector<int> selected = select_references(upper(g_input_buffer));
  if (selected.empty()) {
    say(kReferenceMessageGroup, kNoMatchId, text(kReferenceMessageGroup, kNoneToDetachId));
    return;
  }
  ReferenceLogScope log(kLogDetach);
  // The selection with the references nested in it, less what is still used elsewhere.
  const std::vector<uint8_t> marks = compute_reference_closure(selected, 0);
  AttachUndo undo;
  EventNotifier* events = find_event_notifier();
  for (int index = 0; index < static_cast<int>(marks.size()); ++index) {
    if (marks[index] != kInClosure) continue;
    CoreBlockRecord block;
    if (!get_table_record(block_table(), index, &block) || (block.flags & kCoreRecordErased)) continue;
    // A dependent block goes with its reference.
    if (!(block.flags & kReferenceFlag)) continue;
    const ObjectId begin = block.begin[0];
    if (events) events->referenceDetach(0, begin);
    ObjectId record;
    if (id_of_table_index(&record, index, kTableCodeBlock, g_current_database) == StatusOk)
      erase_block_references_of(record);
    erase_dependent_records(index);
    erase_block_record(index);
    say(kReferenceMessageGroup, kDetachedId, block.name);
    if (events) events->referenceDetach(1, begin);
  }
  record_undo(0x80, nullptr, 0, 0);
}

void change_reference_paths() {
  show_prompt_or_message(text(kReferenceMessageGroup, kPathSelectPromptId));
  if (read_answer_result(kAnswerText) != 0 || !g_input_buffer[0]) return;
  const std::vector<int> selected = select_references(upper(g_input_buffer));
  if (selected.empty()) {
    say(kReferenceMessageGroup, kNoMatchId, text(kReferenceMessageGroup, kNoneToPathId));
    return;
  }
  EventNotifier* events = find_event_notifier();
  AttachUndo undo;
  std::vector<int> changed;
  bool cancelled = false;
  for (int index : selected) {
    if (cancelled) break;
    CoreBlockRecord block;
    if (!get_table_record(block_table(), index, &block)) continue;
    print_formatted(text(kReferenceMessageGroup, kOldPathId), block.name, record_path(index).c_str());
    print_formatted("\n");
    for (;;) {
      const int result = ask_file_name(text(kReferenceMessageGroup, kPathTitleId), "", kReferenceExtension, 0,
                                       text(kReferenceMessageGroup, kNewPathPromptId));
      if (result != 0 && result != kInputEmpty) {
        cancelled = true;
        break;
      }
      const std::string answer = result == 0 ? g_input_buffer : "";
      if (answer.empty()) {
        say(kReferenceMessageGroup, kPathKeptId, block.name);
        break;
      }
      if (answer.size() > kPathLimit) {
        say(kReferenceResolveMessageGroup, kPathTooLongId);
        continue;
      }
      const std::string found = find_reference_file(answer);
      if (same_file(found.empty() ? answer : found, g_drawing_name)) {
        say(kReferenceMessageGroup, kPathIsDrawingId);
        continue;
      }
      if (found.empty()) {
        say(kReferenceResolveMessageGroup, kFileNotFoundId, answer.c_str());
        continue;
      }
      ObjectId id;
      DbObjectFacade* object = nullptr;
      if (id_of_table_index(&id, index, kTableCodeBlock, g_current_database) != StatusOk ||
          open_object(&object, id, 1, 0) != StatusOk)
        break;
      if (events) events->referencePath(0, block.begin[0], answer.c_str());
      BlockRecordImpl* record = block_record_impl_of(object);
      const Status status = record ? record->setPathName(answer.c_str()) : StatusNullObject;
      object->close();
      if (status != StatusOk) break;
      if (events) events->referencePath(1, block.begin[0], answer.c_str());
      changed.push_back(index);
      break;
    }
  }
  if (changed.empty()) return;
  ReferenceLogScope log(g_reference_variant_mode ? kLogVariantReload : kLogReload, text(kReferenceMessageGroup, kNewPathsLogId));
  // The new paths are read at once; a reference that cannot be read takes the whole step back.
  for (int index : changed) {
    if (events) events->referenceReload(0, kNullId);
    const int result = reload_reference(index);
    if (events) events->referenceReload(result == 0 ? 1 : 2, kNullId);
    if (result != 0) {
      undo.fail();
      refresh_layer_maps();
      g_input_pending = 1;
      return;
    }
  }
}

namespace {

// The bound name of a dependent name "REFERENCE|NAME": the reference's name, the first counter
// text that makes a name no record of the table has, then its own name; an anonymous block keeps
// its first two characters. Empty when the name holds no separator (nothing to do); "-" when the
// bound name would be longer than a record holds.
std::string bound_name(const ObjectId* table, const std::string& name, bool anonymous) {
  const size_t bar = name.find(kReferenceSeparator);
  if (bar == std::string::npos) return std::string();
  if (anonymous) return name.substr(0, 2);
  const std::string front = name.substr(0, bar);
  const std::string back = name.substr(bar + 1);
  // Each counter names a record or does not: the search ends within one more than the records.
  for (int counter = 0, count = table_record_count(table); counter <= count; ++counter) {
    char middle[24];
    std::snprintf(middle, sizeof middle, kBoundCounterFormat, counter);
    const std::string candidate = front + middle + back;
    if (candidate.size() > kRecordNameLimit) return "-";
    CoreRecordHead head;
    bool taken = false;
    for (int i = 0; i < count && !taken; ++i)
      taken = get_table_record_name(table, i, &head) && !(head.flags & kCoreRecordErased) &&
              strcasecmp(head.name, candidate.c_str()) == 0;
    if (!taken) return candidate;
  }
  return "-";
}

// Makes one dependent record of the table an ordinary record under its bound name. 0; -1 after
// 375:83 when the bound name would be too long.
template <typename Record>
int bind_record(int kind, int index, int kind_word, bool check_only) {
  const ObjectId* table = current_table_id(kind);
  Record record;
  if (!get_table_record(table, index, &record) || (record.flags & kCoreRecordErased)) return 0;
  const std::string name = bound_name(table, record.name, kind == kTableKindBlock && (record.flags & 1));
  if (name == "-") {
    char line[600];
    std::snprintf(line, sizeof line, text(kReferenceMessageGroup, kBoundTooLongId), text(kReferenceMessageGroup, kind_word),
                  record.name);
    print_formatted("%s\n", line);
    write_reference_log_line(line);
    return -1;
  }
  if (check_only) return 0;
  if (!name.empty()) std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
  record.flags = static_cast<uint8_t>(record.flags & ~(kDependentFlag | kResolvedFlag));
  record.referenceIndex = -1;
  return put_table_record(table, index, &record) == StatusOk ? 0 : -1;
}

// The dependent records of the reference at the index (named name) made the drawing's own: 0,
// or -1 after the message when one cannot be. With check_only nothing is changed: the names are
// only tried, so that a binding that cannot be done is refused before it begins.
int bind_dependents(int index, const std::string& name, bool check_only) {
  const std::string prefix = name + kReferenceSeparator;
  // Linetypes first, so that the layers drawing with them keep them.
  struct Kind {
    int table;
    int word;
  };
  const Kind kinds[] = {{kTableKindLinetype, kLinetypeKindId},
                        {kTableKindTextStyle, kTextStyleKindId},
                        {kTableKindDimensionStyle, kDimensionStyleKindId},
                        {kTableKindLayer, kLayerKindId},
                        {kTableKindBlock, kBlockKindId}};
  for (const Kind& kind : kinds) {
    const ObjectId* table = current_table_id(kind.table);
    for (int i = 0, count = table_record_count(table); i < count; ++i) {
      if (kind.table == kTableKindBlock && i == index) continue;
      CoreRecordHead head;
      if (!get_table_record_name(table, i, &head) || (head.flags & kCoreRecordErased)) continue;
      if (!(head.flags & kDependentFlag)) continue;
      if (std::strncmp(head.name, prefix.c_str(), prefix.size()) != 0) continue;
      int result = 0;
      switch (kind.table) {
        case kTableKindLinetype: result = bind_record<CoreLinetypeRecord>(kind.table, i, kind.word, check_only); break;
        case kTableKindTextStyle: result = bind_record<CoreTextStyleRecord>(kind.table, i, kind.word, check_only); break;
        case kTableKindDimensionStyle: result = bind_record<CoreDimStyleRecord>(kind.table, i, kind.word, check_only); break;
        case kTableKindLayer: result = bind_record<CoreLayerRecord>(kind.table, i, kind.word, check_only); break;
        default: result = bind_record<CoreBlockRecord>(kind.table, i, kind.word, check_only); break;
      }
      if (result != 0) return -1;
    }
  }
  return 0;
}

// The reference at the index made an ordinary block of the drawing with its dependent records.
// 1 bound; 0 skipped (an unresolved reference would lose the only link to its drawing); -1
// after the message when it failed (the caller takes the step back).
int bind_reference(int index) {
  CoreBlockRecord block;
  if (!get_table_record(block_table(), index, &block) || !(block.flags & kReferenceFlag)) return 0;
  const std::string name = block.name;
  if (!(block.flags & kResolvedFlag)) {
    say(kReferenceMessageGroup, kUnresolvedNotBoundId, name.c_str());
    return 0;
  }
  if (bind_dependents(index, name, false) != 0) return -1;
  ObjectId id;
  DbObjectFacade* object = nullptr;
  if (id_of_table_index(&id, index, kTableCodeBlock, g_current_database) != StatusOk ||
      open_object(&object, id, 1, 0) != StatusOk)
    return -1;
  BlockRecordImpl* record = block_record_impl_of(object);
  Status status = record ? record->setPathName("") : StatusNullObject;
  // An ordinary block is drawn and filed from its begin to its end: it gets its markers.
  DbObjectFacade* marker = nullptr;
  if (status == StatusOk && (status = record->openBlockBegin(&marker, 1)) == StatusOk) marker->close();
  if (status == StatusOk && (status = record->openBlockEnd(&marker, 1)) == StatusOk) marker->close();
  object->close();
  if (status != StatusOk) return -1;
  if (!get_table_record(block_table(), index, &block)) return -1;
  block.flags = static_cast<uint8_t>(block.flags & ~(kReferenceFlag | kOverlayFlag | kResolvedFlag | kDependentFlag));
  block.referenceIndex = -1;
  if (put_table_record(block_table(), index, &block) != StatusOk) return -1;
  say(kReferenceMessageGroup, kBoundId, name.c_str());
  return 1;
}

}  // namespace

void bind_references() {
  show_prompt_or_message(text(kReferenceMessageGroup, kBindPromptId));
  if (read_answer_result(kAnswerText) != 0 || !g_input_buffer[0]) return;
  std::vector<int> selected = select_references(upper(g_input_buffer));
  if (selected.empty()) {
    say(kReferenceMessageGroup, kNoMatchId, text(kReferenceMessageGroup, kNoneToBindId));
    return;
  }
  // The references nested in the selected ones are bound with them.
  std::vector<uint8_t> marks(static_cast<size_t>(table_record_count(block_table())), 0);
  close_reference_selection(&marks, &selected, kInClosure);
  // Every bound name is tried first: a binding that cannot be done changes nothing.
  for (int index = 0; index < static_cast<int>(marks.size()); ++index) {
    CoreBlockRecord block;
    if (!(marks[index] & kInClosure) || !get_table_record(block_table(), index, &block)) continue;
    if ((block.flags & kCoreRecordErased) || !(block.flags & kReferenceFlag) || !(block.flags & kResolvedFlag)) continue;
    if (bind_dependents(index, block.name, true) != 0) {
      g_input_pending = 1;
      return;
    }
  }
  EventNotifier* events = find_event_notifier();
  int failed = 0;
  int changed = 0;
  {
    AttachUndo undo;
    for (int index = 0; index < static_cast<int>(marks.size()) && !failed; ++index) {
      if (!(marks[index] & kInClosure)) continue;
      CoreBlockRecord block;
      if (!get_table_record(block_table(), index, &block) || (block.flags & kCoreRecordErased)) continue;
      if (!(block.flags & kReferenceFlag)) continue;
      const ObjectId begin = block.begin[0];
      if (events) events->referenceBind(0, begin);
      const int result = bind_reference(index);
      if (result != 0) changed = 1;
      if (result < 0) failed = 1;
      if (events) events->referenceBind(result < 0 ? 2 : 1, begin);
    }
    if (failed && changed) undo.fail();
  }
  refresh_layer_maps();
  if (failed) g_input_pending = 1;
  request_regeneration();
}

namespace {

// Binds one chosen dependent record of a table other than the blocks (a layer's dependent
// linetype first). With check_only only the names are tried. 0; -1 after the message.
int bind_chosen_record(int kind, int index, int word, bool check_only) {
  if (kind == kTableKindLayer) {
    CoreLayerRecord layer;
    if (!get_table_record(layer_table(), index, &layer)) return 0;
    CoreRecordHead linetype;
    if (layer.linetypeIndex > 0 &&
        get_table_record_name(current_table_id(kTableKindLinetype), layer.linetypeIndex, &linetype) &&
        (linetype.flags & kDependentFlag) &&
        bind_record<CoreLinetypeRecord>(kTableKindLinetype, layer.linetypeIndex, kLinetypeKindId, check_only) != 0)
      return -1;
    return bind_record<CoreLayerRecord>(kind, index, word, check_only);
  }
  switch (kind) {
    case kTableKindLinetype: return bind_record<CoreLinetypeRecord>(kind, index, word, check_only);
    case kTableKindTextStyle: return bind_record<CoreTextStyleRecord>(kind, index, word, check_only);
    case kTableKindDimensionStyle: return bind_record<CoreDimStyleRecord>(kind, index, word, check_only);
    default: return bind_record<CoreBlockRecord>(kind, index, word, check_only);
  }
}

}  // namespace

void bind_dependent_names_command() {
  show_prompt_or_message(text(kReferenceMessageGroup, kBindNamesKindPromptId));
  InputRequest request{};
  request.flags = kInputKeywords;
  request.keywords = text(kReferenceMessageGroup, kBindNamesKeywordsId);
  const int key = get_keyword(&request);
  struct Row {
    int table;
    int word;
  };
  const Row rows[] = {{kTableKindBlock, kBlockKindId},
                      {kTableKindLayer, kLayerKindId},
                      {kTableKindLinetype, kLinetypeKindId},
                      {kTableKindTextStyle, kTextStyleKindId},
                      {kTableKindDimensionStyle, kDimensionStyleKindId}};
  if (key < 1 || key > 5) return;
  const Row& row = rows[key - 1];
  const char* word = text(kReferenceMessageGroup, row.word);
  char prompt[200];
  std::snprintf(prompt, sizeof prompt, text(kReferenceMessageGroup, kBindNamesRecordsPromptId), word);
  show_prompt_or_message(prompt);
  if (read_answer_result(kAnswerText) != 0 || !g_input_buffer[0]) return;
  const std::string pattern = upper(g_input_buffer);
  const ObjectId* table = current_table_id(row.table);
  // The chosen records: dependent ones whose names match; a matching local record is named.
  std::vector<int> chosen;
  for (int i = 0, count = table_record_count(table); i < count; ++i) {
    CoreRecordHead head;
    if (!get_table_record_name(table, i, &head) || (head.flags & kCoreRecordErased)) continue;
    if (!match_wildcard_list(head.name, pattern.c_str())) continue;
    if (row.table == kTableKindBlock && (head.flags & kReferenceFlag)) continue;
    if (head.flags & kDependentFlag) chosen.push_back(i);
  }
  if (chosen.empty()) {
    char none[200];
    std::snprintf(none, sizeof none, text(kReferenceMessageGroup, kNoDependentRecordId), word);
    say(kReferenceMessageGroup, kNoMatchId, none);
    return;
  }
  // Blocks: the references the chosen ones nest are bound with them; one left unresolved is
  // named and stays a reference.
  std::vector<int> references;
  if (row.table == kTableKindBlock) {
    std::vector<uint8_t> marks(static_cast<size_t>(table_record_count(table)), 0);
    std::vector<int> list = chosen;
    close_reference_selection(&marks, &list, kInClosure);
    for (int index = 0; index < static_cast<int>(marks.size()); ++index) {
      CoreBlockRecord block;
      if (!(marks[index] & kInClosure) || !get_table_record(table, index, &block)) continue;
      if ((block.flags & kCoreRecordErased) || !(block.flags & kReferenceFlag)) continue;
      if (!(block.flags & kResolvedFlag)) {
        char line[600];
        std::snprintf(line, sizeof line, text(kReferenceMessageGroup, kNestedUnresolvedId),
                      text(kReferenceMessageGroup, kNestedReferenceWordId), block.name);
        print_formatted("%s\n", line);
        write_reference_log_line(line);
        continue;
      }
      references.push_back(index);
    }
  }
  // Every bound name is tried first: a conversion that cannot be done changes nothing.
  for (int index : chosen) {
    if (bind_chosen_record(row.table, index, row.word, true) != 0) {
      g_input_pending = 1;
      return;
    }
  }
  for (int index : references) {
    CoreBlockRecord block;
    if (get_table_record(table, index, &block) && bind_dependents(index, block.name, true) != 0) {
      g_input_pending = 1;
      return;
    }
  }
  int converted = 0;
  int bound = 0;
  int failed = 0;
  {
    AttachUndo undo;
    for (int index : chosen) {
      if (bind_chosen_record(row.table, index, row.word, false) != 0) {
        failed = 1;
        break;
      }
      CoreRecordHead head;
      // An anonymous block is not counted.
      if (!(row.table == kTableKindBlock && get_table_record_name(table, index, &head) && (head.flags & 1))) ++converted;
    }
    for (size_t i = 0; i < references.size() && !failed; ++i) {
      if (bind_reference(references[i]) < 0) failed = 1;
      else ++bound;
    }
    if (failed) undo.fail();
  }
  refresh_layer_maps();
  if (failed) {
    g_input_pending = 1;
    return;
  }
  char line[300];
  std::snprintf(line, sizeof line, text(kReferenceMessageGroup, kConvertedCountId), converted, word);
  print_formatted("%s\n", line);
  if (bound) {
    std::snprintf(line, sizeof line, text(kReferenceMessageGroup, kReferencesBoundCountId), bound);
    print_formatted("%s\n", line);
  }
  if (row.table == kTableKindBlock) request_regeneration();
}

void drawing_references_command(int mode) {
  g_reference_variant_mode = mode;
  RetainSettingScope retain;
  const int forced = undo_journal_forced() == 0 && set_temporary_undo(1) == 0 && undo_journal_forced();
  char prompt[256];
  std::snprintf(prompt, sizeof prompt, text(kReferenceMessageGroup, kOptionPromptId),
                mode == 1 ? text(kReferenceMessageGroup, kVariantTextId) : text(kReferenceMessageGroup, kFullCommandTextId));
  show_prompt_or_message(prompt);
  InputRequest request{};
  request.flags = kInputEmptyAllowed | kInputKeywords;
  request.keywords = text(kReferenceMessageGroup, kOptionKeywordsId);
  const int key = get_keyword(&request);
  switch (key) {
    case kKeyList:
      list_reference_records(mode == 1 ? 0 : kReferenceFlag);
      break;
    case kKeyDetach:
      if (mode == 1) {
        say(kReferenceMessageGroup, kDetachElsewhereId);
        g_input_pending = 1;
      } else {
        detach_references();
      }
      break;
    case kKeyReload:
      reload_references();
      break;
    case kKeyPath:
      change_reference_paths();
      break;
    case kKeyBind: {
      ReferenceLogScope log(kLogBind);
      bind_references();
      break;
    }
    case kInputEmpty:
    case kKeyAttach:
    case kKeyOverlay:
      if (mode == 1 && key != kKeyOverlay) {
        // The variant names no drawing to attach.
        say(kReferenceMessageGroup, kVariantAttachId);
        break;
      }
      if (ask_file_name(text(kReferenceResolveMessageGroup, kAttachTitleId), "", kReferenceExtension, 0,
                        text(kReferenceResolveMessageGroup, kAttachPromptId)) == 0) {
        ReferenceLogScope log(key == kKeyOverlay ? kLogOverlay : kLogAttach);
        const int index = attach_reference_file(g_input_buffer, key == kKeyOverlay);
        if (index >= 0) place_attached_reference(index);
      }
      break;
    default: break;
  }
  if (forced) set_temporary_undo(0);
}

namespace {

int bind_names_handler(int, const char*) {
  bind_dependent_names_command();
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

int reference_handler(int number, const char*) {
  drawing_references_command(number == kReferenceVariantCommandNumber ? 1 : 0);
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

}  // namespace

void install_reference_commands() {
  g_reference_log_switch = ProgramSwitch{&g_reference_log_flag, nullptr};
  g_opened_drawing_references_hook = resolve_references_at_open;
  set_command_handler(kReferenceCommandNumber, reference_handler);
  set_command_handler(kReferenceVariantCommandNumber, reference_handler);
  set_command_handler(kBindNamesCommandNumber, bind_names_handler);
}

void reset_drawing_references_state() {
  g_retain_runs = 0;
  g_retain_at_start = 0;
}

TR_REGISTER_STATE_RESET(reset_drawing_references_state, kResetRankProgram)

}  // namespace tracery
