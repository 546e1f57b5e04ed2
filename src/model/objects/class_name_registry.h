#pragma once
// ClassNameRegistry: the per-database table of class numbers. Every object that reaches a
// drawing file is filed under a class number; the registry maps numbers to class descriptors
// and to the names under which the class is filed, and back. Numbers below 500 are fixed for
// the core's classes (registerBuiltInClasses); numbers from 500 on are handed out in order to
// other classes as their objects are added, and only those entries are written to files.
//
// A class that a file defines but that the running program does not have is bound to the proxy
// entity or proxy object descriptor (set_proxy_class_descriptors); its entry is flagged isProxy
// and keeps the texts and values the file gave, so that writing the registry back files the
// class unchanged. While no proxy descriptors are set, such an entry has no descriptor at all.
// When the class's module is loaded later, the first numberOf for its descriptor binds it to the
// file's number, provided the record name, class name and second name all match.
//
// Three filing forms: the class section of the binary drawing file (bit-packed content framed
// by a sentinel, its length, a check value and the inverted sentinel), a run of tagged class
// records, and single inline entries that proxy objects carry in their own binary data.
#include <cstdint>

#include "store/hash_map.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class Serializer;
class TaggedSerializer;

// The first number handed out to classes outside the core, and the two numbers of the proxy
// classes that stand in for a missing class.
inline constexpr int32_t kFirstAddedClassNumber = 500;
inline constexpr int32_t kProxyEntityClassNumber = 498;
inline constexpr int32_t kProxyObjectClassNumber = 499;
// Asks defineClass for the next free number.
inline constexpr int32_t kNextClassNumber = 999999;

// The group-0 text that starts a tagged class record.
extern const char* const kClassRecordTypeName;
// The 16-byte sentinel of the binary class section.
extern const uint8_t kClassSectionSentinel[16];

// Message group of the registry: 1..6 a tagged class record that lacks group 1, 2, 3, 90, 280
// or 281; 7 the duplicate-class notice (record name, class name, second name).
inline constexpr int kClassRegistryMessageGroup = 677;

// The descriptors that unknown classes are bound to. Null until the proxy classes are
// registered; an unknown class then gets an entry without a descriptor.
extern ClassDescriptor* g_proxy_entity_class_desc;
extern ClassDescriptor* g_proxy_object_class_desc;
void set_proxy_class_descriptors(ClassDescriptor* entity, ClassDescriptor* object);
void reset_class_name_registry_state();

// One registered class. The three texts are of the interface string heap and are freed with
// the entry.
struct ClassNameEntry {
  int32_t number;
  int32_t descriptorValue;  // carried between descriptor, files and registry (code 90)
  int32_t fileFlag;         // taken over from files (code 280); 0 when registered from a descriptor
  int32_t isProxy;          // 1: a number of 500 or more bound to a proxy class (or to none)
  char* recordName;         // filed name of the class's objects; key of the name maps (group 1)
  char* className;          // run-time class name (group 2)
  char* secondName;         // group 3
  int32_t isEntity;         // the class is an entity class (group 281)
};

class ClassNameRegistry {
 public:
  // Empty maps and lastNumber 0; the database fills the fixed numbers with
  // registerBuiltInClasses.
  ClassNameRegistry();
  // Frees every entry with its texts.
  ~ClassNameRegistry();
  ClassNameRegistry(const ClassNameRegistry&) = delete;
  ClassNameRegistry& operator=(const ClassNameRegistry&) = delete;

  // Registers the core's classes under their fixed numbers, in the database's order, and
  // leaves lastNumber at 499. Classes whose descriptor does not exist (before module_start, or
  // the proxies while they are not set) are left out.
  void registerBuiltInClasses();

  // Makes the entry and files it in the maps. A null descriptor or record name is asserted and
  // registers nothing; null class and second names are kept as empty texts. lastNumber takes
  // the number. Out of memory: nothing is registered.
  void registerClass(ClassDescriptor* descriptor, int32_t number, const char* className,
                     const char* recordName, const char* secondName);
  // Registers a class that a file describes (kNextClassNumber: lastNumber + 1), bound to the
  // run-time class of that name or else to a proxy. Null when a text is null or memory is
  // short. A record name already registered under kNextClassNumber is a duplicate: the notice
  // is printed and the existing entry is returned, nothing is added.
  ClassNameEntry* defineClass(int32_t number, const char* className, const char* recordName,
                              const char* secondName, int32_t fileFlag, int32_t isEntity,
                              int32_t descriptorValue);
  // Registers a run-time class under a number with the descriptor's texts. 1 when the class was
  // registered, 0 when it could not be (no descriptor or record name, out of memory).
  int addClass(ClassDescriptor* descriptor, int32_t number);
  // addClass under lastNumber + 1: the first object of an unnumbered class added to a database.
  int addClassWithNextNumber(ClassDescriptor* descriptor);

  // The class number; 0 when the class is not registered. Binds a descriptor late to an entry
  // of 500 or more that a file defined with the same three names. A null descriptor is
  // asserted.
  int32_t numberOf(ClassDescriptor* descriptor) {
    // Objects of one class come in runs: the last number found answers at once.
    if (descriptor && descriptor == lastNumberedDescriptor_) return lastNumberedNumber_;
    return numberLookedUp(descriptor);
  }
  // A new RuntimeString with the record name (the caller deletes it); null when the descriptor
  // has no entry or memory is short.
  RuntimeString* recordNameOf(ClassDescriptor* descriptor);

  // Lookups; null when not found. descriptorOf is null too for an entry without descriptor.
  ClassDescriptor* descriptorOf(int32_t number) const;
  // descriptorOf, and whether that descriptor derives from base (false for a null one). The
  // answer yes is kept with the last look-up: a class's parents, once linked, stay.
  ClassDescriptor* descriptorDerivedFrom(int32_t number, const RuntimeClass* base, bool* derived) const;
  ClassNameEntry* entryByName(const char* recordName) const;
  ClassNameEntry* entryOf(int32_t number) const;
  // The entry's field, 0 without an entry.
  int32_t fileFlagOf(int32_t number) const;
  int32_t descriptorValueOf(int32_t number) const;
  int32_t isEntityClass(int32_t number) const;
  // 3 without an entry, else 0 and the value.
  Status getDescriptorValue(int32_t number, int32_t* value) const;

  // Takes a descriptor out of the maps while its entry stays (its module goes away): 3 when it
  // has no number or one below 500, else 0 and the number.
  Status unbindClass(ClassDescriptor* descriptor, int32_t* number);
  // The number's descriptor slot becomes null: 3 for a number below 500, else 0. A null
  // descriptor is asserted.
  Status clearDescriptor(ClassDescriptor* descriptor, int32_t number);

  int32_t lastNumber() const { return lastNumber_; }
  void setLastNumber(int32_t n) { lastNumber_ = n; }

  // The binary class section into the target: the section's status (0 when written).
  Status writeSection(Serializer* target);
  // Reads a class section and defines its classes; lastNumber becomes the highest number read
  // (at least 499). 66 for a wrong sentinel, 65 for a wrong check value (when verified), the
  // serializer's status for a short or malformed section, 3 for a record with a number below
  // 500 (the records before it stay defined).
  Status readSection(Serializer* source);
  // The tagged class records; the writer's status.
  Status writeTagged(TaggedSerializer* writer);
  // Reads tagged class records up to the first pair that does not start one, which is pushed
  // back for the caller. A record lacking a group reports (677, 1..6) and stops: the reader's
  // status.
  Status readTagged(TaggedSerializer* reader);
  // One inline entry: 24 for a number without entry (asserted); the serializer's status.
  Status writeEntry(Serializer* serializer, int32_t number);
  // Reads one inline entry and gives the number this registry uses for it (0 when none was
  // found or made); the serializer's status.
  Status readEntry(Serializer* serializer, int32_t* number);

 private:
  // numberOf past the last number found.
  int32_t numberLookedUp(ClassDescriptor* descriptor);
  // Makes an entry and files it in the maps; a null descriptor, or one of a proxy class, leaves
  // it unbound (isProxy from 500 on). Null when the record name is null or memory is short.
  ClassNameEntry* fileEntry(ClassDescriptor* descriptor, int32_t number, const char* className,
                            const char* recordName, const char* secondName);
  // Files an entry in the descriptor-keyed maps and the record-name descriptor map.
  void bindDescriptor(ClassNameEntry* entry, ClassDescriptor* descriptor);

  // In the member order the database's design lists them.
  PointerToNumberMap numberByDescriptor_;
  NumberToPointerMap descriptorByNumber_;
  TextToPointerMap descriptorByRecordName_;
  TextToPointerMap entryByRecordName_;
  PointerToPointerMap entryByDescriptor_;
  NumberToPointerMap entryByNumber_;
  PointerToNumberMap numberByEntry_;  // every entry ever made: the registry's ownership list
  int32_t lastNumber_ = 0;
  // The last answer of descriptorOf, forgotten whenever descriptorByNumber_ changes; with it the
  // last number numberOf found bound to a descriptor (objects of one class come in runs).
  void forgetLastLookUp() {
    lastLookUpValid_ = false;
    lastLookUpDerivedFrom_ = nullptr;
    lastNumberedDescriptor_ = nullptr;
  }
  const ClassDescriptor* lastNumberedDescriptor_ = nullptr;
  int32_t lastNumberedNumber_ = 0;
  mutable bool lastLookUpValid_ = false;
  mutable int32_t lastLookUpNumber_ = 0;
  mutable ClassDescriptor* lastLookUpDescriptor_ = nullptr;
  // The base the last look-up's descriptor is known to derive from; null while not known.
  mutable const RuntimeClass* lastLookUpDerivedFrom_ = nullptr;
};

}  // namespace tracery
