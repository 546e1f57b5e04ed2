#include "tables/attribute_extract_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/event_services.h"
#include "core/typed_input.h"
#include "entities/attribute_entity.h"
#include "entities/block_reference.h"
#include "core/current_entity.h"
#include "files/interchange_format.h"
#include "files/interchange_writer_entity.h"
#include "files/output_target.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/safe_replace.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "model/objects/block_record.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "selection/object_selection.h"
#include "foundation/disk_list.h"
#include "model/objects/persistent_object.h"
#include "model/objects/table_record.h"
#include "store/handle64.h"
#include "foundation/geometry_values.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"
#include "store/class_descriptors.h"
#include "store/module_memory.h"
#include "tables/extract_record.h"

namespace tracery {

char g_extract_template_name[60] = "";

namespace {

// Messages of group 30.
constexpr int kMsgForm = 1, kMsgFormKeywords = 2, kMsgFormAfterSelection = 3, kMsgFormAfterSelectionKeywords = 4,
              kMsgTemplate = 5, kMsgNotANumber = 10, kMsgOverflow = 11, kMsgRecords = 12, kMsgNoAttribute = 16,
              kMsgBadLine = 17, kMsgDuplicate = 18, kMsgTemplateError = 19, kMsgEntities = 21, kMsgOutput = 22,
              kMsgSameAsTemplate = 24, kMsgTemplateUnreadable = 26, kMsgNotWritten = 8;
// The form keywords that select the objects to extract first.
constexpr int kFormSelect = 4, kFormSelectObjects = 5;
constexpr int kExtractSelectionFlags = 0x180;
// A template larger than this is no template.
constexpr int64_t kTemplateBytesMax = 1 << 20;

const char* message(int id) { return lookup_message(kAttributeExtractMessageGroup, id); }

void say(int id, const char* a = "", int n = 0, const char* b = "") {
  char text[512];
  const char* format = message(id);
  if (id == kMsgNotANumber) std::snprintf(text, sizeof text, format, a, n);
  else if (id == kMsgOverflow || id == kMsgRecords || id == kMsgEntities) std::snprintf(text, sizeof text, format, n);
  else if (id == kMsgTemplateError) std::snprintf(text, sizeof text, format, a, n, b);
  else std::snprintf(text, sizeof text, format, a);
  print_message("%s\n", text);
}

// The name with the extension when it has none.
std::string with_extension(const std::string& name, const char* extension) {
  const size_t slash = name.rfind('/'), dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
  return name + extension;
}

// The template's bytes: 1, or 0 when it cannot be read (or is too large to be one).
int read_template_bytes(const std::string& path, std::string* out) {
  const int handle = file_open(path.c_str(), O_RDONLY, 0);
  if (handle < 0) return 0;
  char buffer[4096];
  int ok = 1;
  for (;;) {
    const ssize_t n = file_read(handle, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = 0;
    if (n <= 0) break;
    out->append(buffer, static_cast<size_t>(n));
    if (static_cast<int64_t>(out->size()) > kTemplateBytesMax) {
      ok = 0;
      break;
    }
  }
  file_close(handle);
  return ok;
}

// 1 when both paths name one file on disk.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (file_status(a.c_str(), &sa, 1) != 0 || file_status(b.c_str(), &sb, 1) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The name of the layer record, or empty when it cannot be read.
std::string layer_name_of(ObjectId layer) {
  DbObjectFacade* object = nullptr;
  if (layer.isNull() || open_object(&object, layer, 0, 0) != StatusOk) return std::string();
  std::string name;
  char* text = nullptr;
  if (TableRecordImpl* record = table_record_impl_of(object); record && record->getName(&text) == StatusOk && text) {
    name = text;
    module_free(text);
  }
  object->close();
  return name;
}

// The handle (hexadecimal) and layer of an entity read through its object, so that a reference
// inside a block definition is read as one of the current space.
void handle_and_layer_of(DbObjectFacade* object, std::string* handle, ObjectId* layer) {
  Handle64 h;
  if (PersistentObject* impl = persistent_impl_of(object)) impl->getHandle(&h);
  char text[Handle64::kHexBufferSize];
  h.toHex(text);
  *handle = text[0] ? text : "0";
  if (EntityFacade* entity = object->asEntityFacade()) entity->layerId(layer);
}

// The name of layer 0, whose entities inside a block take the layer of the reference placing it.
constexpr const char* kBlockLayerName = "0";

struct Walk {
  explicit Walk(ExtractRecord r) : record(std::move(r)) {}
  ExtractRecord record;
  std::string out;
  int records = 0;
  // The entity list: its writer (null for the record forms), the entities written and the first
  // failure.
  InterchangeGroupWriter* writer = nullptr;
  int entities = 0;
  Status status = StatusOk;
  // The flags of each block met (kBlockHasConstants, kBlockHasAttributedReferences), each found
  // once in a run.
  std::map<ObjectId, int> block_flags;
};

constexpr int kBlockHasConstants = 0x02, kBlockHasAttributedReferences = 0x04;
// A block that places itself, however deep, is not followed past this depth.
constexpr int kWalkDepthMax = 64;

// The references of the entity list of a block record (or a space), in order.
std::vector<ObjectId> references_of(ObjectId record_id, std::vector<ObjectId>* constants) {
  std::vector<ObjectId> found;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, record_id, 0, 0) != StatusOk) return found;
  BlockRecordImpl* record = block_record_impl_of(object);
  if (record && record->entityList()->inDatabase()) {
    ObjectIterator iterator;
    iterator.start(record->entityList(), 0);
    for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) {
      DbObjectFacade* part = nullptr;
      if (open_object(&part, id, 0, 0) != StatusOk) continue;
      if (is_kind_of(part, g_block_reference_class_desc)) found.push_back(id);
      else if (constants && is_kind_of(part, g_attribute_definition_class_desc)) constants->push_back(id);
      part->close();
    }
  }
  object->close();
  return found;
}

// The flags of the block: it holds a constant definition, or a reference that carries
// attributes or whose own block has either flag. An anonymous or erased block, or one that
// cannot be read, has none.
int block_flags_of(Walk& w, ObjectId block, int depth) {
  const auto known = w.block_flags.find(block);
  if (known != w.block_flags.end()) return known->second;
  w.block_flags[block] = 0;  // a block met again while its flags are found adds nothing
  if (depth > kWalkDepthMax) return 0;
  DbObjectFacade* object = nullptr;
  if (block.isNull() || open_object(&object, block, 0, 0) != StatusOk) return 0;
  BlockRecordImpl* record = block_record_impl_of(object);
  const bool readable = record && !record->isAnonymous() && !persistent_impl_of(object)->isErased();
  object->close();
  if (!readable) return 0;
  std::vector<ObjectId> definitions;
  const std::vector<ObjectId> references = references_of(block, &definitions);
  int flags = 0;
  for (const ObjectId& d : definitions) {
    if (open_object(&object, d, 0, 0) != StatusOk) continue;
    const AttributeImpl* a = static_cast<AttributeFacade*>(object)->attributeImpl();
    if (a && a->isConstant() == 1) flags |= kBlockHasConstants;
    object->close();
  }
  for (const ObjectId& r : references) {
    if (open_object(&object, r, 0, 0) != StatusOk) continue;
    BlockReferenceImpl* reference = static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl();
    const bool carries = !reference->attributeIds().empty();
    ObjectId inner;
    reference->blockId(&inner);
    object->close();
    if (carries || (block_flags_of(w, inner, depth + 1) & (kBlockHasConstants | kBlockHasAttributedReferences)))
      flags |= kBlockHasAttributedReferences;
  }
  w.block_flags[block] = flags;
  return flags;
}

// Writes the entity as a record of the entity list: a reference with its sub-entities-follow
// flag set, a constant definition as an attribute. With sequence_end, the end of the sequence
// after the entity named: the attributes' own end when one follows it, else one made for the
// list with the entity's layer and no handle. The first failure is kept.
void list_entity(Walk& w, ObjectId id, bool sequence_end = false) {
  if (w.status != StatusOk) return;
  seek_current_entity(id);
  EntityRecord& e = g_current_entity;
  if (e.type <= 0) return;
  if (sequence_end && e.type == kCoreAttribute && next_entity() == 0 && e.type == kCoreSequenceEnd)
    sequence_end = false;
  else if (sequence_end && e.type != kCoreAttribute)
    seek_current_entity(id);
  if (e.type <= 0) return;
  const int16_t type = e.type, follow = e.follow_flag;
  if (sequence_end) {
    begin_entity_bare(kCoreSequenceEnd);
    std::memset(e.handle, 0, sizeof e.handle);
  } else if (type == kCoreBlockReference) {
    e.follow_flag = 1;
  } else if (type == kCoreAttributeDefinition) {
    e.type = kCoreAttribute;
  }
  w.status = write_interchange_entity(w.writer, e, 1, drawing_entity_names());
  if (!sequence_end) {
    e.type = type;
    e.follow_flag = follow;
  }
  close_current_entity();
  if (w.status == StatusOk) ++w.entities;
}

// One reference at its nesting level, placed by the transform of the blocks around it; then the
// references of its block one level down. A reference that cannot be read is passed over.
void walk_reference(Walk& w, ObjectId id, int level, const Matrix3d& outer, const std::string& enclosing_layer) {
  if (level > kWalkDepthMax || w.status != StatusOk) return;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk) return;
  BlockReferenceImpl* reference = static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl();
  ObjectId block;
  reference->blockId(&block);
  Matrix3d own;
  reference->blockTransform(&own);
  Scale3d scale;
  reference->scaleFactors(&scale);
  Vector3d normal;
  reference->normal(&normal);
  const double rotation = reference->rotation();
  const std::vector<ObjectId> attributes = reference->attributeIds();
  std::string handle;
  ObjectId layer_id;
  handle_and_layer_of(object, &handle, &layer_id);
  object->close();
  std::string layer = layer_name_of(layer_id);
  if (level > 1 && layer == kBlockLayerName) layer = enclosing_layer;
  double base[3] = {0.0, 0.0, 0.0};
  std::string name;
  // An anonymous or erased block is not entered: its definitions and references give nothing.
  bool enter = false;
  if (open_object(&object, block, 0, 0) == StatusOk) {
    if (BlockRecordImpl* record = block_record_impl_of(object)) {
      enter = !record->isAnonymous() && !persistent_impl_of(object)->isErased();
      record->origin(base);
      char* text = nullptr;
      if (record->getName(&text) == StatusOk && text) {
        name = text;
        module_free(text);
      }
    }
    object->close();
  }
  if (w.writer) {
    // The entity list: the reference in its own block's terms with what follows it, when it or
    // its block carries attributes; then the references of its block.
    std::vector<ObjectId> definitions;
    const std::vector<ObjectId> nested = enter ? references_of(block, &definitions) : std::vector<ObjectId>();
    const int flags = enter ? block_flags_of(w, block, level) : 0;
    if (!attributes.empty() || flags) {
      list_entity(w, id);
      for (const ObjectId& a : attributes) list_entity(w, a);
      for (const ObjectId& d : definitions) {
        DbObjectFacade* part = nullptr;
        if (open_object(&part, d, 0, 0) != StatusOk) continue;
        const AttributeImpl* a = static_cast<AttributeFacade*>(part)->attributeImpl();
        const bool constant = a && a->isConstant() == 1;
        part->close();
        if (constant) list_entity(w, d);
      }
      list_entity(w, attributes.empty() ? id : attributes.back(), true);
    }
    if (flags & kBlockHasAttributedReferences)
      for (const ObjectId& n : nested) walk_reference(w, n, level + 1, outer, layer);
    return;
  }
  Point3d at(0.0, 0.0, 0.0);
  at.transformBy(own);
  at.transformBy(outer);
  ExtractRecord& r = w.record;
  r.begin();
  const int number = w.records + 1;
  r.putPredefined(0, name, 0.0);
  r.putPredefined(1, handle, 0.0);
  r.putPredefined(2, layer, 0.0);
  const double numbers[12] = {double(level), double(number), at.x, at.y, at.z, scale.sx, scale.sy, scale.sz,
                              rotation * 180.0 / 3.14159265358979323846, normal.x, normal.y, normal.z};
  for (int i = 0; i < 12; ++i) r.putPredefined(3 + i, std::string(), numbers[i]);
  const auto put = [&](const char* tag, const char* value) {
    if (r.putAttribute(tag ? tag : "", value ? value : "") == 2) say(kMsgNotANumber, tag ? tag : "", number);
  };
  // Read through their objects: the entities of a block are not the current space's.
  const auto put_of = [&](ObjectId entity, bool constant_only) {
    DbObjectFacade* part = nullptr;
    if (open_object(&part, entity, 0, 0) != StatusOk) return;
    if (is_kind_of(part, g_attribute_class_desc) || is_kind_of(part, g_attribute_definition_class_desc)) {
      const AttributeImpl* a = static_cast<AttributeFacade*>(part)->attributeImpl();
      if (a && (!constant_only || a->isConstant() == 1)) put(a->keptTag(), a->keptText());
    }
    part->close();
  };
  for (const ObjectId& a : attributes) put_of(a, false);
  std::vector<ObjectId> definitions;
  const std::vector<ObjectId> nested = enter ? references_of(block, &definitions) : std::vector<ObjectId>();
  // A constant definition gives its value to every reference of its block, once.
  for (const ObjectId& d : definitions) put_of(d, true);
  if (r.attributeSeen()) {
    ++w.records;
    if (r.overflow()) say(kMsgOverflow, "", number);
    w.out += r.text();
    w.out += '\n';
  }
  Matrix3d from_base;
  from_base.setToTranslation(Vector3d(-base[0], -base[1], -base[2]));
  const Matrix3d inner = outer * own * from_base;
  for (const ObjectId& n : nested) walk_reference(w, n, level + 1, inner, layer);
}

int write_text(Stream* stream, void* context) {
  const std::string* text = static_cast<const std::string*>(context);
  if (text->empty()) return 0;
  return write_records(text->data(), 1, text->size(), stream) == text->size() ? 0 : -1;
}

// Asks a file name: the answer (the default for an empty one), or empty on a cancel.
std::string ask_name(const char* prompt, const char* default_name, bool* cancelled) {
  char shown[512];
  std::snprintf(shown, sizeof shown, prompt, default_name);
  show_prompt(shown);
  *cancelled = read_answer_result(kAnswerText) == kInputCancelled;
  if (*cancelled) return std::string();
  return g_input_buffer[0] ? std::string(g_input_buffer) : std::string(default_name);
}

int attribute_extract_handler(int, const char*) { return attribute_extract_command(); }

}  // namespace

namespace {

// The references to walk: those of the current space, or the selected ones among them.
std::vector<ObjectId> walked_references(const std::vector<ObjectId>* selection) {
  const ObjectId space = g_current_entity.sheet_space ? g_sheet_space_block_id : g_model_space_block_id;
  std::vector<ObjectId> references = references_of(space, nullptr);
  if (!selection) return references;
  std::vector<ObjectId> chosen;
  for (const ObjectId& id : references)
    if (std::find(selection->begin(), selection->end(), id) != selection->end()) chosen.push_back(id);
  return chosen;
}

struct EntityListJob {
  const std::vector<ObjectId>* selection;
  int entities = 0;
  Status status = StatusOk;
};

int write_entity_list(Stream* stream, void* context) {
  auto* job = static_cast<EntityListJob*>(context);
  InterchangeGroupWriter writer(stream, kIxDefaultPrecision);
  const ExtractTemplate none;
  Walk w(ExtractRecord(none, kExtractDelimited));
  w.writer = &writer;
  for (const ObjectId& id : walked_references(job->selection)) walk_reference(w, id, 1, Matrix3d(), std::string());
  if (w.status == StatusOk) w.status = writer.endOfFile();
  job->entities = w.entities;
  job->status = w.status;
  return w.status == StatusOk ? 0 : -1;
}

// Asks the form: 1 the delimited form (also for an empty answer), 2 fixed width, 3 the entity
// list, 4 and 5 select the objects first when allowed; 0 for anything else.
int ask_form(int prompt, int keywords) {
  show_prompt(message(prompt));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = message(keywords);
  const int key = get_keyword(&r);
  if (key == kInputEmpty) return 1;
  return key >= 1 && key <= 5 ? key : 0;
}

// The output file asked until it is one that may be written: a name that is the template (forms
// 0 and 1) or the open drawing is refused and asked again. Empty on a cancel.
std::string ask_output(int form, const std::string& template_path) {
  const char* extension = form == kExtractEntityList ? kExtractEntityListExtension : kExtractOutputExtension;
  for (;;) {
    bool cancelled = false;
    const std::string typed = ask_name(message(kMsgOutput), "", &cancelled);
    if (cancelled) return std::string();
    if (typed.empty()) continue;
    const std::string output = with_extension(typed, extension);
    if (!template_path.empty() && same_file(output, template_path)) {
      say(kMsgSameAsTemplate);
      continue;
    }
    if (refuse_output_target(output.c_str()) == kOutputTargetRefused) continue;
    return output;
  }
}

}  // namespace

std::string extract_records(const ExtractTemplate& layout, int form, int* records,
                            const std::vector<ObjectId>* selection) {
  Walk w(ExtractRecord(layout, form));
  for (const ObjectId& id : walked_references(selection)) walk_reference(w, id, 1, Matrix3d(), std::string());
  *records = w.records;
  return w.out;
}

int attribute_extract_command() {
  int key = ask_form(kMsgForm, kMsgFormKeywords);
  std::vector<ObjectId> selected;
  const bool selecting = key == kFormSelect || key == kFormSelectObjects;
  if (selecting) {
    if (select_objects_flags(1, "", kExtractSelectionFlags) <= 0) return kCommandDone;
    rewind_temp_list(&g_previous_selection);
    TempListEntry entry;
    while (next_temp_list_entry(&g_previous_selection, &entry) == 0)
      if (!temp_list_entry_is_deleted(entry) && !entry.id.isNull()) selected.push_back(entry.id);
    key = ask_form(kMsgFormAfterSelection, kMsgFormAfterSelectionKeywords);
  }
  const std::vector<ObjectId>* selection = selecting ? &selected : nullptr;
  if (key < 1 || key > 3) return kCommandDone;
  const int form = key == 2 ? kExtractFixedWidth : key == 3 ? kExtractEntityList : kExtractDelimited;
  if (form == kExtractEntityList) {
    const std::string output = ask_output(form, std::string());
    if (output.empty()) return kCommandDone;
    EntityListJob job{selection};
    ReplaceOutcome outcome;
    const int step = replace_file_safely(output.c_str(), nullptr, write_entity_list, &job, &outcome);
    if (step != kReplaceDone && step != kReplaceDirectorySync) {
      say(kMsgNotWritten);
      g_input_pending = 1;
      return kCommandDone;
    }
    say(kMsgEntities, "", job.entities);
    return kCommandDone;
  }
  std::string template_path, bytes;
  for (;;) {
    bool cancelled = false;
    const std::string typed = ask_name(message(kMsgTemplate), g_extract_template_name, &cancelled);
    if (cancelled || typed.empty()) return kCommandDone;
    template_path = with_extension(typed, kExtractTemplateExtension);
    bytes.clear();
    if (read_template_bytes(template_path, &bytes)) {
      if (typed != g_extract_template_name) copy_text_bounded(g_extract_template_name, typed.c_str(), sizeof g_extract_template_name - 1);
      break;
    }
    say(kMsgTemplateUnreadable, template_path.c_str());
  }
  ExtractTemplate layout;
  ExtractTemplateError error;
  if (read_extract_template(bytes, form, &layout, &error) == 0) {
    if (error.reason == kTemplateNoAttribute) say(kMsgNoAttribute);
    else say(kMsgTemplateError, message(error.reason == kTemplateDuplicate ? kMsgDuplicate : kMsgBadLine), error.line, error.text.c_str());
    return kCommandDone;
  }
  const std::string output = ask_output(form, template_path);
  if (output.empty()) return kCommandDone;
  int records = 0;
  std::string text = extract_records(layout, form, &records, selection);
  ReplaceOutcome outcome;
  if (replace_file_safely(output.c_str(), nullptr, write_text, &text, &outcome) != kReplaceDone) {
    say(kMsgNotWritten);
    g_input_pending = 1;
    return kCommandDone;
  }
  say(kMsgRecords, "", records);
  return kCommandDone;
}

void install_attribute_extract_command() { set_command_handler(kAttributeExtractCommandNumber, attribute_extract_handler); }

void reset_attribute_extract_command_state() { g_extract_template_name[0] = '\0'; }
TR_REGISTER_STATE_RESET(reset_attribute_extract_command_state, kResetRankProgram)

}  // namespace tracery
