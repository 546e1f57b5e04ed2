/*
 * Links class numbers, record names and runtime descriptors, so that a file's class numbers can be
 * turned into runtime classes and back. Registrations end in fileEntry, which makes the entry and
 * fills the maps; the three readers reach it through defineClass. An entry without a real runtime
 * class is kept as a proxy, and numberLookedUp binds it when a matching descriptor turns up later.
 * numberByEntry_ owns the entries, while the other maps only point to them. descriptorOf remembers
 * its last answer, so code that changes descriptorByNumber_ also has to call forgetLastLookUp.
 */
#include "model/objects/class_name_registry.h"

#include <cstring>

#include "store/interface_strings.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "platform/state_reset.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"

namespace tracery {

// writeTagged puts this text at the head of each class record, and readTagged stops at the first
// record that starts with anything else.
const char* const kClassRecordTypeName = "CLASS";
// writeSection and readSection pass the same bytes to the image calls, so the two must go on
// sharing this one array.
const uint8_t kClassSectionSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                           0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

// Both stay null until set_proxy_class_descriptors is called, and code that uses them has to allow
// for that. registerBuiltInClasses reads them at the time of its call, so they are filed under
// their numbers only when set before it.
ClassDescriptor* g_proxy_entity_class_desc = nullptr;
ClassDescriptor* g_proxy_object_class_desc = nullptr;

void set_proxy_class_descriptors(ClassDescriptor* entity, ClassDescriptor* object) {
  g_proxy_entity_class_desc = entity;
  g_proxy_object_class_desc = object;
}

void reset_class_name_registry_state() { set_proxy_class_descriptors(nullptr, nullptr); }
TR_REGISTER_STATE_RESET(reset_class_name_registry_state, kResetRankDataModel)

namespace {

// The block size handed to each of the registry's maps.
constexpr int32_t kMapBlockSize = 10;

// Tagged group codes of a class record.
constexpr int16_t kRecordTypeCode = 0;
constexpr int16_t kRecordNameCode = 1;
constexpr int16_t kClassNameCode = 2;
constexpr int16_t kSecondNameCode = 3;
constexpr int16_t kDescriptorValueCode = 90;
constexpr int16_t kFileFlagCode = 280;
constexpr int16_t kIsEntityCode = 281;

constexpr int kDuplicateClassMessage = 7;

// The integer attribute a descriptor carries into its entry. The run-time library's
// descriptors have none yet, so every class registered from its descriptor carries 0.
int32_t descriptor_value_of(const ClassDescriptor*) { return 0; }

// Answers false when the descriptor or the entity class itself is missing, so a null descriptor
// counts as a non-entity.
bool is_entity_descriptor(const ClassDescriptor* descriptor) {
  const ClassDescriptor* entity = entity_class_desc();
  return descriptor && entity && descriptor->isDerivedFrom(entity);
}

// A proxy class that has not been set is left out of the test; with neither set, no descriptor
// counts as a proxy.
bool is_proxy_descriptor(const ClassDescriptor* descriptor) {
  if (!descriptor) return false;
  return (g_proxy_entity_class_desc && descriptor->isDerivedFrom(g_proxy_entity_class_desc)) ||
         (g_proxy_object_class_desc && descriptor->isDerivedFrom(g_proxy_object_class_desc));
}

// Null equals the empty string. fileEntry stores "" for a missing class name or second name, so a
// descriptor that gives null there still matches its entry in numberLookedUp.
bool same_text(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// fileEntry also calls this for an entry it could not finish, whose remaining texts are still null
// from the memset.
void free_entry(ClassNameEntry* entry) {
  free_interface_string(&entry->recordName);
  free_interface_string(&entry->className);
  free_interface_string(&entry->secondName);
  module_free(entry);
}

// Texts of a record being read; freed whatever way the reading ends.
struct RecordTexts {
  char* recordName = nullptr;
  char* className = nullptr;
  char* secondName = nullptr;
};

// For texts filled by a Serializer's readString, which are released with module_free. Texts made
// by duplicate_interface_string belong in InterfaceTexts; the two must not be swapped, because
// each destructor uses its own release call.
struct ModuleTexts : RecordTexts {
  ~ModuleTexts() {
    module_free(recordName);
    module_free(className);
    module_free(secondName);
  }
};

// The counterpart for texts made by duplicate_interface_string, used by readTagged.
struct InterfaceTexts : RecordTexts {
  ~InterfaceTexts() {
    free_interface_string(&recordName);
    free_interface_string(&className);
    free_interface_string(&secondName);
  }
};

}  // namespace

ClassNameRegistry::ClassNameRegistry()
    : numberByDescriptor_(kMapBlockSize),
      descriptorByNumber_(kMapBlockSize),
      descriptorByRecordName_(kMapBlockSize),
      entryByRecordName_(kMapBlockSize),
      entryByDescriptor_(kMapBlockSize),
      entryByNumber_(kMapBlockSize),
      numberByEntry_(kMapBlockSize) {}

ClassNameRegistry::~ClassNameRegistry() {
  // numberByEntry holds every entry once, also those whose number or name a later registration
  // took over; the maps themselves go in reverse member order.
  if (numberByEntry_.count() == 0) return;
  // The loop takes a key before it tests for the end, so it relies on the empty map having been
  // turned away above. The key is the entry pointer itself.
  HashMapPosition position = kHashMapStart;
  while (position != kHashMapEnd) {
    const void* key = nullptr;
    hash_map_next(numberByEntry_, &position, &key, nullptr);
    free_entry(static_cast<ClassNameEntry*>(const_cast<void*>(key)));
  }
}

// Files the core classes under fixed numbers. It belongs before the reading of class records,
// since it leaves the counter where the added numbers begin.
void ClassNameRegistry::registerBuiltInClasses() {
  struct Fixed {
    int32_t number;
    ClassDescriptor* descriptor;
  };
  // In registration order; numbers 9 and 43 are unused.
  const Fixed fixed[] = {
      {47, multi_line_class_desc()},
      {73, multi_line_style_class_desc()},
      {44, paragraph_text_class_desc()},
      {1, text_class_desc()},
      {2, attribute_class_desc()},
      {3, attribute_definition_class_desc()},
      {4, block_begin_class_desc()},
      {5, block_end_class_desc()},
      {6, sequence_end_class_desc()},
      {7, block_reference_class_desc()},
      {8, block_array_reference_class_desc()},
      {10, polyline_vertex_class_desc()},
      {11, polyline3d_vertex_class_desc()},
      {12, polygon_mesh_vertex_class_desc()},
      {13, polyface_mesh_vertex_class_desc()},
      {14, polyface_face_record_class_desc()},
      {15, polyline_class_desc()},
      {16, polyline3d_class_desc()},
      {17, arc_class_desc()},
      {18, circle_class_desc()},
      {19, line_class_desc()},
      {20, ordinate_dimension_class_desc()},
      {21, rotated_dimension_class_desc()},
      {22, aligned_dimension_class_desc()},
      {23, three_point_angular_dimension_class_desc()},
      {24, two_line_angular_dimension_class_desc()},
      {25, radius_dimension_class_desc()},
      {26, diameter_dimension_class_desc()},
      {27, point_class_desc()},
      {28, face3d_class_desc()},
      {29, polyface_mesh_class_desc()},
      {30, polygon_mesh_class_desc()},
      {31, filled_quad_variant_class_desc()},
      {32, filled_quad_class_desc()},
      {33, shape_class_desc()},
      {34, viewport_class_desc()},
      {35, ellipse_class_desc()},
      {36, spline_class_desc()},
      {37, planar_area_class_desc()},
      {38, area_entity_class_desc()},
      {39, additional_entity_class_desc()},
      {72, group_class_desc()},
      {41, unbounded_line_twin_class_desc()},
      {46, styled_text_class_desc()},
      {45, leader_class_desc()},
      {40, unbounded_line_class_desc()},
      {48, block_table_class_desc()},
      {49, block_record_class_desc()},
      {50, layer_table_class_desc()},
      {51, layer_record_class_desc()},
      {52, text_style_table_class_desc()},
      {53, text_style_record_class_desc()},
      {54, font_file_table_class_desc()},
      {55, font_file_record_class_desc()},
      {56, linetype_table_class_desc()},
      {57, linetype_record_class_desc()},
      {58, view_table_base_class_desc()},
      {59, view_record_base_class_desc()},
      {60, view_table_class_desc()},
      {61, view_record_class_desc()},
      {62, coordinate_system_table_class_desc()},
      {63, coordinate_system_record_class_desc()},
      {64, viewport_config_table_class_desc()},
      {65, viewport_config_record_class_desc()},
      {66, app_name_table_class_desc()},
      {67, app_name_record_class_desc()},
      {68, dimension_style_table_class_desc()},
      {69, dimension_style_record_class_desc()},
      {70, viewport_entity_table_class_desc()},
      {71, viewport_entity_record_class_desc()},
      {42, dictionary_class_desc()},
      {kProxyEntityClassNumber, g_proxy_entity_class_desc},
      {kProxyObjectClassNumber, g_proxy_object_class_desc},
  };
  // A descriptor that is not there is skipped, because addClass would report an assertion for it.
  // Each filing leaves lastNumber_ at its own number, 42 after the dictionary, so the counter has
  // to be set separately after the loop.
  for (const Fixed& f : fixed)
    if (f.descriptor) addClass(f.descriptor, f.number);
  // The proxies come last; the counter stands at 499 also while they are not there.
  lastNumber_ = kProxyObjectClassNumber;
}

// Files a descriptor under names chosen by the caller; addClass takes them from the descriptor
// instead.
void ClassNameRegistry::registerClass(ClassDescriptor* descriptor, int32_t number,
                                      const char* className, const char* recordName,
                                      const char* secondName) {
  if (!descriptor) {
    report_assertion("descriptor != nullptr", __FILE__, __LINE__);
    return;
  }
  fileEntry(descriptor, number, className, recordName, secondName);
}

// Makes one entry and enters it in the maps. Returns null when the record name is missing, memory
// runs out or the owning map cannot take the entry. A number or name already in use passes to the
// new entry, while the old one stays owned by numberByEntry_.
ClassNameEntry* ClassNameRegistry::fileEntry(ClassDescriptor* descriptor, int32_t number,
                                             const char* className, const char* recordName,
                                             const char* secondName) {
  if (!recordName) {
    report_assertion("recordName != nullptr", __FILE__, __LINE__);
    return nullptr;
  }
  auto* entry = static_cast<ClassNameEntry*>(module_alloc(sizeof(ClassNameEntry)));
  if (!entry) return nullptr;
  // Zeroing comes before the first copy, so free_entry finds null and not stray pointers when a
  // later copy fails.
  std::memset(entry, 0, sizeof(ClassNameEntry));
  if (duplicate_interface_string(recordName, &entry->recordName) != StatusOk ||
      duplicate_interface_string(className ? className : "", &entry->className) != StatusOk ||
      duplicate_interface_string(secondName ? secondName : "", &entry->secondName) != StatusOk) {
    free_entry(entry);
    return nullptr;
  }
  entry->number = number;
  entry->isEntity = is_entity_descriptor(descriptor) ? 1 : 0;
  entry->descriptorValue = descriptor_value_of(descriptor);
  entry->fileFlag = 0;
  // With an added number, a missing descriptor and a proxy descriptor are treated alike: the entry
  // is marked as a proxy and its slot in descriptorByNumber_ holds null. numberLookedUp can fill
  // that slot later.
  if (number >= kFirstAddedClassNumber && (!descriptor || is_proxy_descriptor(descriptor))) {
    entry->isProxy = 1;
    descriptor = nullptr;
  }

  // Ownership first: an entry in numberByEntry is freed with the registry whatever else fails.
  int32_t* owned = hash_map_insert(numberByEntry_, static_cast<const void*>(entry));
  // Without a place in the owning map nothing would free the entry later, so it is released at
  // once, before another map points to it.
  if (!owned) {
    free_entry(entry);
    return nullptr;
  }
  *owned = number;
  void** byName = hash_map_insert(entryByRecordName_, entry->recordName);
  void** byNumber = hash_map_insert(entryByNumber_, number);
  void** slot = hash_map_insert(descriptorByNumber_, number);
  forgetLastLookUp();
  // A failed insert leaves its slot null, and then just that one map lacks the entry.
  if (byName) *byName = entry;
  if (byNumber) *byNumber = entry;
  if (slot) *slot = descriptor;
  // A proxy is not bound, so it can be found by number and by record name but not by descriptor.
  if (descriptor) bindDescriptor(entry, descriptor);
  // The counter follows the number just filed, even when that is lower than before. readSection
  // therefore sets it again after its loop.
  lastNumber_ = number;
  return entry;
}

// Fills the three maps that lead from or to the descriptor by descriptor and record name.
// descriptorByNumber_ is not among them: fileEntry and numberLookedUp write that slot themselves
// before calling this.
void ClassNameRegistry::bindDescriptor(ClassNameEntry* entry, ClassDescriptor* descriptor) {
  forgetLastLookUp();
  if (int32_t* n = hash_map_insert(numberByDescriptor_, static_cast<const void*>(descriptor)))
    *n = entry->number;
  if (void** e = hash_map_insert(entryByDescriptor_, static_cast<const void*>(descriptor)))
    *e = entry;
  if (void** d = hash_map_insert(descriptorByRecordName_, entry->recordName)) *d = descriptor;
}

// Files a class described by a file, bound to the runtime class of that name or else as a proxy.
// Only a call with kNextClassNumber looks for a record name already present; a call with an
// explicit number lets the new entry take the name over.
ClassNameEntry* ClassNameRegistry::defineClass(int32_t number, const char* className,
                                               const char* recordName, const char* secondName,
                                               int32_t fileFlag, int32_t isEntity,
                                               int32_t descriptorValue) {
  if (!className || !recordName || !secondName) return nullptr;
  if (number == kNextClassNumber) {
    if (ClassNameEntry* present = entryByName(recordName)) {
      // The same class twice: keep the first registration and go on with the next record.
      print_message("%s: %s, %s, %s\n", lookup_message(kClassRegistryMessageGroup, kDuplicateClassMessage),
                    recordName, className, secondName);
      return present;
    }
    // With the counter at 499, the first new class gets 500 and the one after it 501.
    number = lastNumber_ + 1;
  }
  // The runtime class is looked up by class name, not by record name.
  ClassDescriptor* descriptor = find_runtime_class(className);
  // A run-time class already filed under another number is not bound a second time: the file's
  // class becomes a proxy instead of taking the other number's objects.
  int32_t held = 0;
  // Example: a class already bound to 500 and defined again as 501 loses its descriptor here, and
  // 501 becomes a proxy. Defining it again as 500 keeps the descriptor.
  if (descriptor && hash_map_lookup(numberByDescriptor_, descriptor, &held) && held != number)
    descriptor = nullptr;
  // The proxy descriptor may itself be null; fileEntry handles that in the same way for an added
  // number.
  if (!descriptor) descriptor = isEntity ? g_proxy_entity_class_desc : g_proxy_object_class_desc;
  ClassNameEntry* entry = fileEntry(descriptor, number, className, recordName, secondName);
  if (!entry) return nullptr;
  // These values from the file replace the ones fileEntry worked out from the descriptor, which
  // may have been only a proxy's.
  entry->descriptorValue = descriptorValue;
  entry->isEntity = isEntity ? 1 : 0;
  entry->fileFlag = fileFlag;
  return entry;
}

// Returns 1 when the class was filed and 0 otherwise. A descriptor without a record name ends in
// fileEntry's assertion and gives 0.
int ClassNameRegistry::addClass(ClassDescriptor* descriptor, int32_t number) {
  if (!descriptor) {
    report_assertion("descriptor != nullptr", __FILE__, __LINE__);
    return 0;
  }
  return fileEntry(descriptor, number, descriptor->name(), descriptor->recordName(),
                   descriptor->secondName())
             ? 1
             : 0;
}

int ClassNameRegistry::addClassWithNextNumber(ClassDescriptor* descriptor) {
  return addClass(descriptor, lastNumber_ + 1);
}

// Returns the class's number, or 0 when it has none. A descriptor not yet bound is matched against
// the entries by record name, so this look-up may change the maps.
int32_t ClassNameRegistry::numberLookedUp(ClassDescriptor* descriptor) {
  if (!descriptor) {
    report_assertion("descriptor != nullptr", __FILE__, __LINE__);
    return 0;
  }
  int32_t number = 0;
  if (hash_map_lookup(numberByDescriptor_, descriptor, &number)) {
    lastNumberedDescriptor_ = descriptor;
    lastNumberedNumber_ = number;
    return number;
  }

  // Late binding: an entry that a file defined before the class's module was loaded.
  const char* recordName = descriptor->recordName();
  if (!recordName) return 0;
  ClassNameEntry* entry = entryByName(recordName);
  if (!entry) return 0;
  // Only entries with an added number are bound late; the fixed numbers are left alone.
  if (!hash_map_lookup(numberByEntry_, entry, &number) || number < kFirstAddedClassNumber) return 0;
  // The record name alone is not enough. Class name and second name must agree too, or a different
  // class that shares the record name would take over the file's objects.
  if (!same_text(descriptor->name(), entry->className) ||
      !same_text(descriptor->secondName(), entry->secondName))
    return 0;
  void* held = nullptr;
  // Without a slot the number is returned but nothing is bound. That is the state unbindClass
  // leaves, since it removes the slot, while a proxy entry has a slot that holds null.
  if (!hash_map_lookup(descriptorByNumber_, number, &held)) return number;
  if (void** slot = hash_map_insert(descriptorByNumber_, number)) *slot = descriptor;
  forgetLastLookUp();
  bindDescriptor(entry, descriptor);
  // The entry now has a real class behind it, so it no longer counts as a proxy.
  entry->isProxy = 0;
  return number;
}

// Answers only for a descriptor that is already bound and gives null otherwise; it does no late
// binding as numberLookedUp does. Each successful call makes a new string object.
RuntimeString* ClassNameRegistry::recordNameOf(ClassDescriptor* descriptor) {
  if (!descriptor) return nullptr;
  void* found = nullptr;
  if (!hash_map_lookup(entryByDescriptor_, descriptor, &found)) return nullptr;
  return new_runtime_object<RuntimeString>(static_cast<ClassNameEntry*>(found)->recordName);
}

// Null means either an unknown number or a proxy; entryOf tells the two apart. Although const,
// this writes the remembered answer, so even callers that only look up change shared state.
ClassDescriptor* ClassNameRegistry::descriptorOf(int32_t number) const {
  // Records of one class come in runs: the last answer is kept until the map changes.
  if (lastLookUpValid_ && number == lastLookUpNumber_) return lastLookUpDescriptor_;
  void* found = nullptr;
  ClassDescriptor* descriptor =
      hash_map_lookup(descriptorByNumber_, number, &found) ? static_cast<ClassDescriptor*>(found) : nullptr;
  lastLookUpNumber_ = number;
  lastLookUpDescriptor_ = descriptor;
  // The remembered base belongs to the previous descriptor and must not outlive it, or
  // descriptorDerivedFrom would answer for the wrong class.
  lastLookUpDerivedFrom_ = nullptr;
  lastLookUpValid_ = true;
  return descriptor;
}

ClassDescriptor* ClassNameRegistry::descriptorDerivedFrom(int32_t number, const RuntimeClass* base,
                                                          bool* derived) const {
  // This call has to come first: for a new number it clears the remembered base that the next test
  // reads.
  ClassDescriptor* descriptor = descriptorOf(number);
  if (base && lastLookUpDerivedFrom_ == base) {
    *derived = true;
    return descriptor;
  }
  *derived = descriptor && base && descriptor->isDerivedFrom(base);
  // Only a positive answer is kept; a negative one is worked out again at the next call. A null
  // base gives false.
  if (*derived) lastLookUpDerivedFrom_ = base;
  return descriptor;
}

// Finds proxies as well as bound classes. defineClass and readEntry use it to notice a class that
// is already present.
ClassNameEntry* ClassNameRegistry::entryByName(const char* recordName) const {
  if (!recordName) return nullptr;
  void* found = nullptr;
  return hash_map_lookup(entryByRecordName_, recordName, &found) ? static_cast<ClassNameEntry*>(found)
                                                                 : nullptr;
}

ClassNameEntry* ClassNameRegistry::entryOf(int32_t number) const {
  void* found = nullptr;
  return hash_map_lookup(entryByNumber_, number, &found) ? static_cast<ClassNameEntry*>(found)
                                                         : nullptr;
}

// An unknown number gives 0, the same as an entry whose flag is 0. descriptorValueOf and
// isEntityClass answer in the same way.
int32_t ClassNameRegistry::fileFlagOf(int32_t number) const {
  const ClassNameEntry* entry = entryOf(number);
  return entry ? entry->fileFlag : 0;
}

int32_t ClassNameRegistry::descriptorValueOf(int32_t number) const {
  const ClassNameEntry* entry = entryOf(number);
  return entry ? entry->descriptorValue : 0;
}

int32_t ClassNameRegistry::isEntityClass(int32_t number) const {
  const ClassNameEntry* entry = entryOf(number);
  return entry ? entry->isEntity : 0;
}

// Unlike descriptorValueOf, this tells an unknown number, StatusInvalidInput, from a stored 0.
// value may be null when only that answer is wanted.
Status ClassNameRegistry::getDescriptorValue(int32_t number, int32_t* value) const {
  const ClassNameEntry* entry = entryOf(number);
  if (!entry) return StatusInvalidInput;
  if (value) *value = entry->descriptorValue;
  return StatusOk;
}

// Takes the descriptor out of the four maps that mention it. The entry stays under its number and
// record name, so the class is still written to files. Fixed classes are refused.
Status ClassNameRegistry::unbindClass(ClassDescriptor* descriptor, int32_t* number) {
  int32_t n = 0;
  if (!descriptor || !hash_map_lookup(numberByDescriptor_, descriptor, &n) ||
      n < kFirstAddedClassNumber)
    return StatusInvalidInput;
  hash_map_remove(descriptorByNumber_, n);
  forgetLastLookUp();
  void* found = nullptr;
  // The record name is reached through entryByDescriptor_, so this has to happen before that map
  // drops the descriptor.
  if (hash_map_lookup(entryByDescriptor_, descriptor, &found))
    hash_map_remove(descriptorByRecordName_, static_cast<ClassNameEntry*>(found)->recordName);
  hash_map_remove(entryByDescriptor_, descriptor);
  hash_map_remove(numberByDescriptor_, descriptor);
  if (number) *number = n;
  return StatusOk;
}

// Leaves the number's slot in place but empty, where unbindClass removes it. The maps keyed by
// descriptor are not touched, so numberLookedUp still finds the number.
Status ClassNameRegistry::clearDescriptor(ClassDescriptor* descriptor, int32_t number) {
  TR_ASSERT(descriptor != nullptr);
  if (number < kFirstAddedClassNumber) return StatusInvalidInput;
  if (void** slot = hash_map_insert(descriptorByNumber_, number)) *slot = nullptr;
  forgetLastLookUp();
  return StatusOk;
}

// ---- Binary class section -------------------------------------------------------------------

Status ClassNameRegistry::writeSection(Serializer* target) {
  if (!target) {
    report_assertion("target != nullptr", __FILE__, __LINE__);
    return StatusNullObject;
  }
  // The section is collected in memory first, so a failure while collecting it returns before
  // anything is written to target.
  BlockMemorySerializer content;
  // The run ends at the first number without an entry, so the added numbers have to follow one
  // another without a gap to be written. writeTagged walks them in the same way.
  for (int32_t n = kFirstAddedClassNumber;; ++n) {
    const ClassNameEntry* entry = entryOf(n);
    if (!entry) break;
    // readSection reads these seven fields in the same order and with the same widths.
    content.writeInt16(static_cast<int16_t>(n));
    content.writeInt16(static_cast<int16_t>(entry->descriptorValue));
    content.writeString(entry->secondName);
    content.writeString(entry->className);
    content.writeString(entry->recordName);
    content.writeBool(entry->fileFlag);
    // Whether the class is an entity is filed as the number of the matching proxy class;
    // readSection turns it back into 1 or 0.
    content.writeInt16(static_cast<int16_t>(entry->isEntity ? kProxyEntityClassNumber
                                                            : kProxyObjectClassNumber));
  }
  if (content.status() != StatusOk) return content.status();
  return content.writeImage(target, kClassSectionSentinel, 1, 0);
}

Status ClassNameRegistry::readSection(Serializer* source) {
  if (!source) {
    report_assertion("source != nullptr", __FILE__, __LINE__);
    return StatusNullObject;
  }
  BlockMemorySerializer content;
  Status status = content.readImage(source, kClassSectionSentinel, 1, 0);
  if (status != StatusOk) return status;

  // Starts at the last fixed number, so an empty section still leaves the counter ready to give
  // out the first added number.
  int32_t highest = kProxyObjectClassNumber;
  // The content is counted in bits; the last byte may carry up to seven bits of padding.
  while (content.endInBits() - content.bitPosition() > 7) {
    int16_t number = 0, value = 0, marker = 0;
    int fileFlag = 0;
    ModuleTexts texts;
    content.readInt16(&number);
    content.readInt16(&value);
    content.readString(&texts.secondName);
    content.readString(&texts.className);
    content.readString(&texts.recordName);
    content.readBool(&fileFlag);
    content.readInt16(&marker);
    if (content.status() != StatusOk) return content.status();
    // Undoes the sign of the 16-bit field: 40000 is filed as -25536 and the mask gives 40000
    // again. The value is treated in the same way when it is passed on.
    const int32_t n = number & 0xFFFF;
    // The fixed numbers are the core's own: a section that names one is damaged.
    if (n < kFirstAddedClassNumber) return StatusInvalidInput;
    TR_ASSERT(marker == kProxyEntityClassNumber || marker == kProxyObjectClassNumber);
    // The number comes from the file, so defineClass does not look for a record name already
    // present.
    defineClass(n, texts.className, texts.recordName, texts.secondName, fileFlag,
                marker == kProxyEntityClassNumber ? 1 : 0, value & 0xFFFF);
    if (n > highest) highest = n;
  }
  // The records need not come in rising order. After 502, 500, 501 fileEntry has left the counter
  // at 501, and without this line the next class would be given 502 a second time.
  lastNumber_ = highest;
  return StatusOk;
}

// ---- Tagged class records -------------------------------------------------------------------

Status ClassNameRegistry::writeTagged(TaggedSerializer* writer) {
  if (!writer) {
    report_assertion("writer != nullptr", __FILE__, __LINE__);
    return StatusNullObject;
  }
  for (int32_t n = kFirstAddedClassNumber;; ++n) {
    const ClassNameEntry* entry = entryOf(n);
    if (!entry) break;
    // readTagged expects these codes in exactly this order. The number itself is not written, so a
    // reader gives out numbers of its own.
    writer->writeText(kRecordTypeCode, kClassRecordTypeName);
    writer->writeText(kRecordNameCode, entry->recordName);
    writer->writeText(kClassNameCode, entry->className);
    writer->writeText(kSecondNameCode, entry->secondName);
    writer->writeInt32(kDescriptorValueCode, entry->descriptorValue);
    writer->writeInt16(kFileFlagCode, static_cast<int16_t>(entry->fileFlag));
    writer->writeInt16(kIsEntityCode, static_cast<int16_t>(entry->isEntity));
    if (writer->status() != StatusOk) break;
  }
  return writer->status();
}

// Reads class records until another kind of pair appears. Within a record the six fields must come
// in the order of kFields; a wrong or missing one is reported with that field's message and ends
// the reading.
Status ClassNameRegistry::readTagged(TaggedSerializer* reader) {
  if (!reader) {
    report_assertion("reader != nullptr", __FILE__, __LINE__);
    return StatusNullObject;
  }
  // The fixed classes have to be registered first; otherwise the classes read here could be given
  // numbers from the fixed range.
  TR_ASSERT(lastNumber_ >= kProxyObjectClassNumber);
  struct Expected {
    int16_t code;
    int message;
  };
  static constexpr Expected kFields[] = {
      {kRecordNameCode, 1}, {kClassNameCode, 2}, {kSecondNameCode, 3},
      {kDescriptorValueCode, 4}, {kFileFlagCode, 5}, {kIsEntityCode, 6},
  };
  for (;;) {
    TypedValue pair{};
    // The code is set beforehand to a value that stands for "nothing delivered", so a read that
    // returns StatusOk without filling the pair is not taken for a record.
    pair.code = -9999;
    const Status read = reader->readPair(&pair);
    const bool delivered = read == StatusOk && pair.code != -9999;
    if (!delivered || pair.code != kRecordTypeCode || !pair.value.text ||
        std::strcmp(pair.value.text, kClassRecordTypeName) != 0) {
      // The pair that ended the class records belongs to the caller.
      if (delivered && reader->status() == StatusOk) reader->pushBack();
      return reader->status();
    }
    // Declared inside the loop, so each record's texts are released before the next record is
    // read.
    InterfaceTexts texts;
    // The slots stand in the order of the first three fields, so the loop index picks the right
    // one.
    char** textSlots[] = {&texts.recordName, &texts.className, &texts.secondName};
    int32_t descriptorValue = 0, fileFlag = 0, isEntity = 0;
    for (int i = 0; i < 6; ++i) {
      TypedValue field{};
      field.code = -9999;
      const Status got = reader->readPair(&field);
      if (got != StatusOk || field.code != kFields[i].code) {
        reader->reportError(StatusTaggedInvalid, "%s",
                            lookup_message(kClassRegistryMessageGroup, kFields[i].message));
        return reader->status();
      }
      if (i < 3) {
        // A missing text is stored as an empty one, so defineClass does not receive null.
        if (duplicate_interface_string(field.value.text ? field.value.text : "", textSlots[i]) !=
            StatusOk)
          return StatusOutOfMemory;
      } else if (i == 3) {
        descriptorValue = field.value.int32;
      } else if (i == 4) {
        fileFlag = field.value.int16;
      } else {
        isEntity = field.value.int16;
      }
    }
    // Numbers follow the order of the records, starting after the counter. A record whose name is
    // already present uses none, so the next new class gets the number it would have had.
    defineClass(kNextClassNumber, texts.className, texts.recordName, texts.secondName, fileFlag,
                isEntity, descriptorValue);
  }
}

// ---- Inline entries -------------------------------------------------------------------------

Status ClassNameRegistry::writeEntry(Serializer* serializer, int32_t number) {
  if (!serializer) {
    report_assertion("serializer != nullptr", __FILE__, __LINE__);
    return StatusNullObject;
  }
  // Writes one class without its number, for a reader that may know the class under another
  // number. readEntry takes the fields in the same order.
  TR_ASSERT(serializer->status() == StatusOk);
  const ClassNameEntry* entry = entryOf(number);
  if (!entry) {
    report_assertion("entryOf(number) != nullptr", __FILE__, __LINE__);
    return StatusValueOutOfRange;
  }
  serializer->writeString(entry->secondName);
  serializer->writeString(entry->className);
  serializer->writeString(entry->recordName);
  serializer->writeBool(entry->isEntity);
  // Only the low 16 bits are kept: a value of 70000 would be read back as 4464.
  serializer->writeUint16(static_cast<uint16_t>(entry->descriptorValue));
  serializer->writeBool(entry->fileFlag);
  return serializer->status();
}

Status ClassNameRegistry::readEntry(Serializer* serializer, int32_t* number) {
  // Set before the first return, so the caller never sees an old number after a failure.
  if (number) *number = 0;
  if (!serializer) {
    report_assertion("serializer != nullptr", __FILE__, __LINE__);
    return StatusNullObject;
  }
  ModuleTexts texts;
  int isEntity = 0, fileFlag = 0;
  uint16_t value = 0;
  serializer->readString(&texts.secondName);
  serializer->readString(&texts.className);
  serializer->readString(&texts.recordName);
  serializer->readBool(&isEntity);
  serializer->readUint16(&value);
  serializer->readBool(&fileFlag);
  if (serializer->status() != StatusOk) return serializer->status();
  // A class already known by record name keeps its own number, and the other fields just read are
  // dropped. They still had to be read, so that the stream stands after the entry.
  if (const ClassNameEntry* present = entryByName(texts.recordName)) {
    if (number) *number = present->number;
    return StatusOk;
  }
  // The name was just found to be new, so the next number is passed explicitly and defineClass
  // goes without its own test for duplicates.
  const ClassNameEntry* entry = defineClass(lastNumber_ + 1, texts.className, texts.recordName,
                                            texts.secondName, fileFlag, isEntity, value);
  // When the class could not be filed, number stays 0 although the returned status is only the
  // serializer's. A caller has to check both.
  if (entry && number) *number = entry->number;
  return serializer->status();
}

}  // namespace tracery
