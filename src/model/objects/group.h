#pragma once
// GroupImpl: a named group of entities. It keeps an ordered list of member records (the
// member's handle and a flags word) with a description and two small flag fields. An erased
// member stays in the list with kMemberErased set; it is not counted and is not filed in the
// drawing-file or interchange forms (the undo and paging forms keep it with its flags).
//
// The member operations change the state in place after the plain modification announcement;
// setState applies a whole state and, for a change type, writes a small typed undo record that
// the replay inverts (recording the inverse in turn). The group's member observer follows its
// members: erasing one marks its record, unerasing clears the mark, deleting one drops it.
//
// The bulk setters give every member that opens for write one property (colour, layer,
// linetype, linetype scale, visibility); passMemberNames hands each member's application name
// to the installed name sink (the program highlights with mode 3 and un-highlights with 4).
//
// The member records lie back to back in a byte buffer (foundation/byte_buffer.h), 12 bytes
// each: the member's handle (8 bytes, most significant first) and the flags word (32-bit,
// little-endian). The member observer is a transient observer (the design attaches it through
// the members' observer lists, not by id), so it is not filed with the member: reading a group
// attaches it again to the live members. The group's own id is its object id.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "foundation/byte_buffer.h"
#include "platform/object_id.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "store/status.h"

namespace tracery {

class EntityFacade;
class GroupImpl;
class OwningPointer;
class TaggedSerializer;
struct AppEntityName;

// Where passMemberNames sends each member's application name, with mode 3 (flag set) or 4
// (flag clear). Null: the names go nowhere. Installed by the program.
using GroupMemberNameSink = void (*)(const AppEntityName* name, int mode);
extern GroupMemberNameSink g_group_member_name_sink;
inline constexpr int kGroupNameModeSet = 3;
inline constexpr int kGroupNameModeClear = 4;

inline constexpr uint32_t kMemberErased = 4;
// A description holds at most this many characters; a longer one is cut.
inline constexpr int kGroupDescriptionLength = 513;
// The subclass marker of the group's tagged form.
extern const char* const kGroupSubclassMarker;

struct GroupMemberRecord {
  Handle64 handle;
  uint32_t flags = 0;
  bool operator==(const GroupMemberRecord&) const = default;
};

// The member records of a group in their byte buffer. Records are read and written by value;
// copies are deep (each holder owns its buffer).
class GroupMemberRecords {
 public:
  static constexpr uint32_t kRecordBytes = 12;
  GroupMemberRecords() = default;
  GroupMemberRecords(const GroupMemberRecords& other);
  GroupMemberRecords& operator=(const GroupMemberRecords& other);
  GroupMemberRecords(GroupMemberRecords&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }
  GroupMemberRecords& operator=(GroupMemberRecords&& other) noexcept;
  ~GroupMemberRecords();

  size_t size() const;
  bool empty() const { return size() == 0; }
  GroupMemberRecord operator[](size_t index) const;
  void set(size_t index, const GroupMemberRecord& record);
  void insert(size_t index, const GroupMemberRecord& record);
  void push_back(const GroupMemberRecord& record) { insert(size(), record); }
  void erase(size_t index);
  void clear();
  void reverse();
  void swap(GroupMemberRecords& other) noexcept {
    ByteBuffer* held = buffer_;
    buffer_ = other.buffer_;
    other.buffer_ = held;
  }
  bool operator==(const GroupMemberRecords& other) const;
  // The bytes of the records (null before the first record).
  const ByteBuffer* buffer() const { return buffer_; }

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = GroupMemberRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = GroupMemberRecord;
    const_iterator(const GroupMemberRecords* records, size_t at) : records_(records), at_(at) {}
    GroupMemberRecord operator*() const { return (*records_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

   private:
    const GroupMemberRecords* records_;
    size_t at_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

 private:
  ByteBuffer* buffer_ = nullptr;
};

struct GroupState {
  uint8_t flagsByte = 0;
  GroupMemberRecords records;
  int32_t memberCount = 0;  // records without kMemberErased
  int16_t flagsWord = 0;
  char description[kGroupDescriptionLength + 1] = {};
  ObjectId ownId;
};

// Change types of setState and of the group's undo records.
enum GroupChange : int32_t {
  kGroupChangeNone = 0,
  kGroupChangeMembersLive = 1,    // appended or brought back from erased
  kGroupChangeMembersErased = 2,  // marked erased
  kGroupChangeOrder = 4,
  kGroupChangeDescription = 5,
  kGroupChangeFlagsWord = 6,
  kGroupChangeFirstState = 7,
  kGroupChangeFlagsByte = 10,
};

// The observer a group attaches to each live member.
class GroupMemberObserver : public ExtendedObserverBase {
 public:
  explicit GroupMemberObserver(GroupImpl* group) : group_(group) {}
  void onEraseToggled(const DbObjectFacade* member, int erased) override;
  // The member is going away (deleted): its record leaves the group.
  void onGoingAway(const DbObjectFacade* member) override;
  GroupImpl* group() const { return group_; }

 private:
  GroupImpl* group_;
};

class GroupIterator;
Status empty_groups_of_database(DatabaseFacade* database);

class GroupImpl : public PersistentObject {
 public:
  explicit GroupImpl(DbObjectFacade* facade);
  ~GroupImpl() override;

  // A fresh state (no members, flags byte 0, the given flags word), applied as a first state.
  Status initialize(int16_t flags_word);
  void getState(GroupState* out) const;
  // Applies the state (the member list is copied); a change type other than 0 writes the undo
  // record of the difference while the group records undo. Live members get the observer.
  void setState(const GroupState& state, int32_t type);

  // The text is cut to kGroupDescriptionLength characters; null is empty. 0.
  Status setDescription(const char* text);
  const char* description() const;
  Status setFlagsWord(int16_t value);
  int16_t flagsWord() const;
  uint8_t flagsByte() const;
  int32_t memberCount() const;
  const GroupMemberRecords& records() const { return state_.records; }
  // Keeps the group's own id (known once it is in a database) in its record. 0.
  Status recordOwnId();

  // 0 and the record's index (erased records count), 24 when the id is not a member, or the
  // failure to open the object.
  Status indexOfMember(ObjectId id, int* out_index) const;
  // 26 when the entity is a member already; the failure to open it.
  Status appendMember(ObjectId id);
  Status prependMember(ObjectId id);
  // Before (after 0) or after (after 1) the record at position; position memberCount appends;
  // beyond it 24.
  Status insertMember(ObjectId id, int position, int after);
  Status removeMember(ObjectId id);
  Status reverseMembers();
  // Every record detached and the list emptied. 0, or the first detach failure.
  Status clearMembers();
  // A snapshot iterator over the members (the caller deletes it with delete_runtime_object).
  GroupIterator* newIterator();
  void unregisterIterator(GroupIterator* iterator);

  // ---- Bulk setters ------------------------------------------------------------------------
  // Each opens every member for write in turn and applies one entity setter. A member that
  // does not open (an erased one, or one held open elsewhere) is passed over; the walk stops at
  // the first setter that fails. The result is the last status seen: the setter's failure, the
  // failed open of the last member, or 0. A member that is not an entity is left unchanged.
  Status setMembersColour(const OwningPointer& colour);
  Status setMembersColor(int16_t colour);
  Status setMembersLayerByName(const char* name);
  Status setMembersLayer(ObjectId layer);
  Status setMembersLinetypeByName(const char* name);
  Status setMembersLinetype(ObjectId linetype);
  Status setMembersLinetypeScale(double scale);
  Status setMembersVisibility(int visibility);
  // Each member's application name goes to g_group_member_name_sink with mode 3 (flag set) or
  // 4 (flag clear). The status of the last open.
  Status passMemberNames(int flag);

  // The undo replay of the group's own records.
  Status applyPartialUndo(Serializer* filer, ClassDescriptor* cls) override;
  // Erasing the group detaches its observer from every member; unerasing attaches it again
  // to the members that are not erased.
  Status erase(int flag) override;

  // The binary form after the object header: description, flags byte and flags word (16-bit),
  // then for the undo and paging kinds (2, 5) the record count and per record the member as a
  // reference and its flags (16-bit); for other kinds the live count and the live members.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // The tagged form: the header, the subclass marker, 300 description, 70 flags byte, 71
  // flags word, one 340 per live member.
  Status writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) override;
  Status readTagged(TaggedSerializer* filer) override;

  // ---- The observer's events ---------------------------------------------------------------
  void memberEraseToggled(const DbObjectFacade* member, int erasing);
  void memberDeleted(const DbObjectFacade* member);

 private:
  friend class GroupIterator;
  friend Status empty_groups_of_database(DatabaseFacade* database);
  // The id of a member record in the group's database (null when it no longer resolves).
  ObjectId idOfRecord(const GroupMemberRecord& record) const;
  bool groupErased() const;
  // The database of the group's id entry, whether or not the group is open.
  DatabaseFacade* groupDatabase() const;
  Status attachTo(ObjectId id, int attach);
  template <typename Setter>
  Status applyToMembers(Setter setter);
  Status addMemberAt(ObjectId id, int index);
  void writeUndoRecord(const GroupState& next, int32_t type);
  // Records with ids that still resolve; the observer attached to the live ones.
  Status adoptMembers(const std::vector<ObjectId>& ids, const std::vector<uint32_t>& flags);

  GroupMemberObserver observer_;
  GroupState state_;
  std::vector<GroupIterator*> live_iterators_;
  std::vector<ObjectId> attached_;  // the members that hold the observer
};

// Walks a copy of the member records taken when it was made.
class GroupIterator : public RuntimeObject {
 public:
  explicit GroupIterator(GroupImpl* group);
  ~GroupIterator() override;
  RuntimeClass* isA() const override;
  int more() const;
  // To the next record: 1 when it names a member that resolves, 0 at the end or when it does
  // not (the current id is then null).
  int step();
  ObjectId currentId() const { return current_; }
  Status openCurrent(int mode, DbObjectFacade** out) const;
  void detach() { group_ = nullptr; }
  GroupImpl* group() const { return group_; }

 private:
  GroupImpl* group_;
  GroupMemberRecords snapshot_;
  size_t position_ = 0;
  ObjectId current_;
};

// The public class of a group; member positions count from 0.
class GroupFacade : public DbObjectFacade {
 public:
  GroupFacade();
  // A new group with no member and the selectable flag; the first two arguments are not used.
  GroupFacade(int first, int second, int16_t selectable);
  RuntimeClass* isA() const override;
  GroupImpl* groupImpl() const;

  Status clear();
  Status reverse();
  int count() const;
  // 26 when the object is a member already.
  Status append(ObjectId id);
  Status prepend(ObjectId id);
  // 24 when the object is not a member.
  Status remove(ObjectId id);
  Status indexOf(ObjectId id, int* out_position) const;
  // 3 for a text longer than kGroupDescriptionLength, the description kept as it was.
  Status setDescription(const char* text);
  // The group's own text (not a copy).
  const char* description() const;
  Status setSelectable(int16_t flag);
  int isSelectable() const;
  // Before (after 0) or after (after 1) the member at the position; the count appends, beyond
  // it 24.
  Status insertAt(ObjectId id, int position, int after);
  // Each applies the entity setter to every member that is an entity.
  Status setColour(const OwningPointer& colour);
  Status setColourIndex(int16_t colour);
  Status setLayer(ObjectId layer);
  Status setLayerByName(const char* name);
  Status setLinetype(ObjectId linetype);
  Status setLinetypeByName(const char* name);
  Status setLinetypeScale(double scale);
  Status setVisibility(int visibility);
  Status highlight(int flag);
  Status recordOwnId();
  // A new iterator over the members in order (the caller deletes it); null when out of memory.
  GroupIterator* newIterator();
};

RuntimeObject* create_group_facade();

// Empties every group of the database's group dictionary: each member loses the group's
// observer and the group keeps no member. Called while the database is destroyed, so that no
// member outlives the group holding an observer of a group that is gone (or the reverse). 0,
// the failure to open the dictionary, or the first failure to detach a member.
Status empty_groups_of_database(DatabaseFacade* database);
// The ids of the groups that hold the object as a live member (the groups whose observer the
// object carries), in the order the object took them.
void groups_of_object(const PersistentObject* object, std::vector<ObjectId>* out);

void reset_group_state();

}  // namespace tracery
