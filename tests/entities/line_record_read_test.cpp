// Lines, circles and arcs read from drawing-file record bodies: the one road an entity read from
// its record takes, driven by its class's field table, gives exactly what the general reads give
// (stored fields, packed words, layout and object flags, the body's position and reference cursor,
// statuses and reports) for every kind of common field, for records whose fields the one-pass
// decoders leave to the single reads, and for damaged bodies.
#include "entities/line_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "serialization/block_memory_serializer.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using Bytes = std::vector<uint8_t>;

// Handles of the entries the bodies name. An id page keeps the entries of eight handles in a row
// (a group), its groups in the order they were first needed. kRun..: three handles of one group
// (each the other's neighbour in the page too); kApart..: the first handle of a group, made before
// the group of the handle below it (that neighbour lies elsewhere in the page); kAlone: no entry
// at either side.
constexpr uint64_t kRunFirst = 0x7000, kRunOwn = 0x7001, kRunLast = 0x7002;
constexpr uint64_t kApartOwn = 0x7108, kApartAbove = 0x7109, kApartBelow = 0x7107;
constexpr uint64_t kAloneOwn = 0x7201;
constexpr uint64_t kNamedLinetype = 0x7300, kLayer = 0x7301, kUnknown = 0x7999;
// Far from the others, in id pages of their own: the fifteen groups from kPageStart fill one page,
// so kPageLast is its last entry and kPageFirst, the handle above it, the first of the next page.
// kLeafOwn is the first handle of a map leaf: its neighbour below lies in the leaf before (and,
// its group taken right after the one below, in the page cell before).
// kRunFirst and kRunLast are in the state a drawing's object map leaves its entries (the record
// still in the file), as are the entries beside a line read in a full load; kMixedBelow too, while
// kMixedAbove, added, holds no object yet.
constexpr uint64_t kMixedBelow = 0x7401, kMixedOwn = 0x7402, kMixedAbove = 0x7403;
constexpr uint64_t kPageStart = 0x20000;
constexpr uint64_t kPageLast = 0x20077, kPageFirst = 0x20078;
constexpr uint64_t kLeafBelow = 0x200FF, kLeafOwn = 0x20100, kLeafAbove = 0x20101;

// A weak reference to the handle in the record's reference region (its significant bytes).
Bytes ref(uint64_t handle) {
  Bytes out{0x40};
  for (int shift = 56; shift >= 0; shift -= 8)
    if (out.size() > 1 || (handle >> shift) != 0) out.push_back(static_cast<uint8_t>(handle >> shift));
  out[0] = static_cast<uint8_t>(0x40 | (out.size() - 1));
  return out;
}
const Bytes kNullRef = {0x40};

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The first ceil(bits / 8) bytes of the serializer's data.
Bytes leading_bytes(const BlockMemorySerializer& s, int64_t bits) {
  const auto n = static_cast<size_t>((bits + 7) / 8);
  return Bytes(s.stream().blockAt(0), s.stream().blockAt(0) + n);
}

// The class a body is read as. A case's ten reals are a line's start, end, thickness and normal;
// a circle takes the first three as its centre, the fourth as its radius and the last four as its
// thickness and normal; an arc the fifth and sixth as its angles, filed behind the rest.
enum ReadAs { kAsLine, kAsCircle, kAsArc };
const char* const kReadAsNames[] = {"line", "circle", "arc"};
// The case's reals in the order the class files them.
std::vector<int> filed_reals(ReadAs as) {
  switch (as) {
    case kAsCircle: return {0, 1, 2, 3, 6, 7, 8, 9};
    case kAsArc: return {0, 1, 2, 3, 6, 7, 8, 9, 4, 5};
    default: return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  }
}

enum Own { kOwnRun, kOwnApart, kOwnAlone, kOwnLastInPage, kOwnFirstInPage, kOwnLeafEdge, kOwnMixed };
// What is cut off the end of the record: nothing, its last bit, half the line's own reals, the
// reals and the last bits of the common fields.
enum Cut { kWhole, kLastBit, kHalfTheReals, kIntoTheCommonFields };

struct Case {
  const char* name;
  Bytes layer;
  bool standardLinetype;
  Bytes linetype;  // when the flag is not set
  bool adjacent;
  Bytes links;     // when the flag is not set: previous, next
  uint16_t colour;
  double scale;
  uint16_t visibility;
  double reals[10];  // start, end, thickness, normal
  Own own;
  Cut cut;
  bool madeForEditing;  // the line holds the packed block a line made for editing has
  int words;            // the entity's words after a sound read; -1 for a damaged body
};

#define PLAIN_REALS {1, 2, 3, 4, 5, 6, 0, 0, 0, 1}

const Case kCases[] = {
    {"standard linetype, neighbours by handle", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 0},
    {"no linetype (one null word)", ref(kLayer), false, kNullRef, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 1},
    {"own colour", ref(kLayer), true, {}, true, {}, 5, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 0},
    {"colour by block", ref(kLayer), true, {}, true, {}, 0, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 0},
    {"named linetype", ref(kLayer), false, ref(kNamedLinetype), true, {}, 7, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 1},
    {"continuous by reference", ref(kLayer), false, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 0},
    {"linetype scale", ref(kLayer), true, {}, true, {}, 256, 2.5, 0, PLAIN_REALS, kOwnRun, kWhole, false, 1},
    {"zero linetype scale alone", ref(kLayer), true, {}, true, {}, 256, 0.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 1},
    {"scale and named linetype", ref(kLayer), false, ref(kNamedLinetype), true, {}, 256, 0.5, 0, PLAIN_REALS, kOwnRun, kWhole, false, 2},
    {"colour by block, zero scale, visibility in its 256 form", ref(kLayer), true, {}, true, {}, 0, 0.0, 256, PLAIN_REALS, kOwnRun, kWhole, false, 1},
    {"own colour of the full form, scale one", ref(kLayer), true, {}, true, {}, 0x101, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 0},
    {"invisible", ref(kLayer), true, {}, true, {}, 256, 1.0, 1, PLAIN_REALS, kOwnRun, kWhole, false, 0},
    {"invisible and marked", ref(kLayer), true, {}, true, {}, 256, 1.0, 3, PLAIN_REALS, kOwnRun, kWhole, false, 0},
    {"thickness", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, {1, 2, 3, 4, 5, 6, -2.5, 0, 0, 1}, kOwnRun, kWhole, false, 1},
    {"negative zero thickness", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, {1, 2, 3, 4, 5, 6, -0.0, 0, 0, 1}, kOwnRun, kWhole, false, 0},
    {"tilted normal", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, {1, 2, 3, 4, 5, 6, 0, 0, 0.6, 0.8}, kOwnRun, kWhole, false, 3},
    {"thickness and tilted normal", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, {0, 0, 0, 1, 1, 1, 4, 0.6, 0, 0.8}, kOwnRun, kWhole, false, 4},
    {"zero normal", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0}, kOwnRun, kWhole, false, 0},
    {"page neighbours are not the handle neighbours", ref(kLayer), false, kNullRef, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnApart, kWhole, false, 2},
    {"no neighbours by handle", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnAlone, kWhole, false, 2},
    {"links to the page neighbours", ref(kLayer), true, {}, false, join({ref(kRunFirst), ref(kRunLast)}), 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 0},
    {"links elsewhere", ref(kLayer), true, {}, false, join({ref(kApartBelow), kNullRef}), 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 2},
    {"neighbours by handle, one of them holding no object yet", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnMixed, kWhole, false, 0},
    {"neighbours across a map leaf's edge", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnLeafEdge, kWhole, false, 0},
    {"last entry of an id page", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnLastInPage, kWhole, false, 1},
    {"first entry of an id page", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnFirstInPage, kWhole, false, 1},
    {"links across an id page's edge", ref(kLayer), true, {}, false, join({ref(kPageLast), ref(kPageFirst + 1)}), 256, 1.0, 0, PLAIN_REALS, kOwnFirstInPage, kWhole, false, 1},
    {"links of three handle bytes elsewhere", ref(kLayer), false, ref(kNamedLinetype), false, join({ref(kLeafAbove), ref(kPageLast)}), 256, 1.0, 0, PLAIN_REALS, kOwnLeafEdge, kWhole, false, 3},
    {"everything stored", ref(kLayer), false, ref(kNamedLinetype), false, join({ref(kApartAbove), ref(kApartBelow)}), 3, 0.25, 1, {9, 8, 7, 6, 5, 4, 3, 0, 1, 0}, kOwnRun, kWhole, false, 8},
    {"no layer", kNullRef, true, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 0},
    {"line made for editing", ref(kLayer), false, kNullRef, true, {}, 2, 1.5, 0, {1, 2, 3, 4, 5, 6, 1, 0, 0, 1}, kOwnApart, kWhole, true, 4},
    {"line made for editing, nothing stored", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, true, 0},
    // The common fields' longest form before short scale and visibility, then reals in short forms only
    // (their prefixes come from the same bits as the common fields).
    {"own colour of the full form, every real short", ref(kLayer), true, {}, true, {}, 0x101, 1.0, 0, {0, 1, 0, 1, 0, 0, 0, 0, 0, 1}, kOwnRun, kWhole, false, 0},
    {"own colour of the full form, zero scale, visibility 256, every real short", ref(kLayer), true, {}, true, {}, 0x101, 0.0, 256, {1, 0, 1, 0, 1, 0, 0, 0, 0, 1}, kOwnRun, kWhole, false, 1},
    {"own colour of the full form, a full-form real last", ref(kLayer), true, {}, true, {}, 0x101, 0.0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}, kOwnRun, kWhole, false, 4},
    {"own colour of one byte, full-form scale, every real short", ref(kLayer), true, {}, true, {}, 9, 3.0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kOwnRun, kWhole, false, 1},
    // A reference longer than the one road takes: the general reads give it.
    {"layer reference of seven bytes", {0x47, 0, 0, 0, 0, 0, 0x73, 0x01}, true, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, 0},
    // A normal that equals the default or zero by value but not bit for bit.
    {"negative zero in the default normal", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, {1, 2, 3, 4, 5, 6, 0, -0.0, 0, 1}, kOwnRun, kWhole, false, 0},
    {"negative zero thickness and normal", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, {1, 2, 3, 4, 5, 6, -0.0, 0, -0.0, 1}, kOwnRun, kWhole, false, 0},
    {"zero normal of negative zeros", ref(kLayer), true, {}, true, {}, 256, 1.0, 0, {1, 2, 3, 4, 5, 6, 0, -0.0, -0.0, -0.0}, kOwnRun, kWhole, false, 0},
    // Damaged bodies.
    {"colour above the unset value", ref(kLayer), true, {}, true, {}, 300, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, -1},
    {"colour of nine bits set", ref(kLayer), true, {}, true, {}, 0xFFFF, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, -1},
    {"visibility of every bit", ref(kLayer), true, {}, true, {}, 256, 1.0, 0xFFFF, PLAIN_REALS, kOwnRun, kWhole, false, -1},
    {"unknown linetype handle", ref(kLayer), false, ref(kUnknown), true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, -1},
    {"unknown linetype handle of six bytes", ref(kLayer), false, ref(0x123456789ABCull), true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, -1},
    {"reference of another kind just below the weak one", ref(kLayer), false, {0x3F}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, -1},
    {"strong layer reference", {0x52, 0x73, 0x01}, true, {}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, -1},
    {"reference of nine bytes", ref(kLayer), false, {0x49, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, -1},
    {"based link", ref(kLayer), true, {}, false, {0x60, 0x40}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kWhole, false, -1},
    {"cut by its last bit", ref(kLayer), false, kNullRef, true, {}, 256, 1.0, 0, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0.75}, kOwnRun, kLastBit, false, -1},
    {"cut in the reals", ref(kLayer), false, kNullRef, true, {}, 256, 1.0, 0, PLAIN_REALS, kOwnRun, kHalfTheReals, false, -1},
    {"cut into the common fields", ref(kLayer), false, kNullRef, true, {}, 256, 2.0, 1, PLAIN_REALS, kOwnApart, kIntoTheCommonFields, false, -1},
};

const Case& find_case(const std::string& name) {
  for (const Case& c : kCases)
    if (name == c.name) return c;
  ADD_FAILURE() << "no case " << name;
  return kCases[0];
}

// A body serializer of a class of its own, of the drawing file's kind.
class DerivedBody : public BlockMemorySerializer {
 public:
  explicit DerivedBody(HandleTable* table) : BlockMemorySerializer(table, nullptr) {}
};

// Everything a read leaves: the entity's stored values and words, and where the body stands.
struct Outcome {
  Status answered = StatusOk;
  Status held = StatusOk;
  int64_t position = 0;
  int64_t cursor = 0;
  uint32_t layout = 0;
  uint32_t flags = 0;
  int words = 0;
  uintptr_t word[4] = {};
  IdEntry* layer = nullptr;
  uint64_t reals[10] = {};  // start, end, thickness, normal as bit patterns
  int subclassWords = 0;
  size_t reports = 0;
  bool operator==(const Outcome&) const = default;
};

class LineRecordReadTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    database_ = database_impl_of(db_);
    table_ = database_->handleTable();
    for (uint64_t h : {kRunFirst, kRunOwn, kRunLast, kApartOwn, kApartAbove, kApartBelow, kAloneOwn, kNamedLinetype, kLayer})
      entries_[h] = add(h);
    for (int group = 0; group < kIdPageGroups; ++group) add(kPageStart + 8 * group);
    for (uint64_t h : {kPageLast - 1, kPageLast, kPageFirst, kPageFirst + 1, kLeafBelow, kLeafOwn, kLeafAbove,
                       kMixedBelow, kMixedOwn, kMixedAbove})
      entries_[h] = add(h);
    for (uint64_t h : {kRunFirst, kRunLast, kMixedBelow}) {
      IdEntry* entry = entries_[h];
      entry->flags = static_cast<uint16_t>((entry->flags & ~(kIdStorageMask | kIdResident)) | 1);
      entry->target = reinterpret_cast<void*>(intptr_t{64});
    }
    ASSERT_EQ(entries_[kPageLast]->page_cell, static_cast<uint32_t>(kIdPageEntries));
    ASSERT_EQ(entries_[kPageFirst]->page_cell, 1u);
    ASSERT_EQ(entries_[kLeafOwn] - 1, entries_[kLeafBelow]);
    ASSERT_EQ(entries_[kMixedOwn] - 1, entries_[kMixedBelow]);
    ASSERT_EQ(entries_[kMixedOwn] + 1, entries_[kMixedAbove]);
    // The cases rely on how the entries lie in their page.
    ASSERT_EQ(entries_[kRunOwn] - 1, entries_[kRunFirst]);
    ASSERT_EQ(entries_[kRunOwn] + 1, entries_[kRunLast]);
    ASSERT_NE(entries_[kApartOwn] - 1, entries_[kApartBelow]);
    ASSERT_EQ(entries_[kApartOwn] + 1, entries_[kApartAbove]);
  }
  void TearDown() override {
    g_entity_record_fast_reads = 1;
    // No record is behind the entries made to look as if in a file.
    for (uint64_t h : {kRunFirst, kRunLast, kMixedBelow}) {
      if (IdEntry* entry = entries_[h]) {
        entry->flags = kIdResident;
        entry->target = nullptr;
      }
    }
    DatabaseTest::TearDown();
  }
  IdEntry* add(uint64_t handle) {
    IdEntry* entry = nullptr;
    EXPECT_EQ(table_->add(&entry, Handle64(0, static_cast<uint32_t>(handle))), StatusOk);
    return entry;
  }
  IdEntry* own(Own which) {
    switch (which) {
      case kOwnRun: return entries_[kRunOwn];
      case kOwnApart: return entries_[kApartOwn];
      case kOwnAlone: return entries_[kAloneOwn];
      case kOwnLastInPage: return entries_[kPageLast];
      case kOwnFirstInPage: return entries_[kPageFirst];
      case kOwnLeafEdge: return entries_[kLeafOwn];
      case kOwnMixed: return entries_[kMixedOwn];
    }
    return nullptr;
  }

  // The record body: references first or fields first, cut as the case says, positioned for the
  // line's read as the record reader leaves it.
  void writeBody(const Case& c, bool region_first, BlockMemorySerializer* body) {
    BlockMemorySerializer fields;
    ASSERT_EQ(fields.writeBool(c.standardLinetype), StatusOk);
    ASSERT_EQ(fields.writeBool(c.adjacent), StatusOk);
    ASSERT_EQ(fields.writeUint16(c.colour), StatusOk);
    ASSERT_EQ(fields.writeReal(c.scale), StatusOk);
    ASSERT_EQ(fields.writeUint16(c.visibility), StatusOk);
    const int64_t common_bits = fields.bitPosition();
    for (int i : filed_reals(as_)) {
      if (shortForm_[i] == kWrittenFull) {
        // The prefix 0 0 and the 64 bits of the value, low byte first, whatever the value.
        const uint8_t prefix = 0;
        uint8_t bytes[8];
        const uint64_t bits = std::bit_cast<uint64_t>(c.reals[i]);
        for (int b = 0; b < 8; ++b) bytes[b] = static_cast<uint8_t>(bits >> (8 * b));
        ASSERT_EQ(fields.stream().writeBits(&prefix, 2), StatusOk);
        ASSERT_EQ(fields.stream().writeBits(bytes, 64), StatusOk);
      } else if (shortForm_[i] >= 0) {
        // A short form given by its two prefix bits.
        const auto prefix = static_cast<uint8_t>(shortForm_[i] << 6);
        ASSERT_EQ(fields.stream().writeBits(&prefix, 2), StatusOk);
      } else {
        ASSERT_EQ(fields.writeReal(c.reals[i]), StatusOk);
      }
    }
    const int64_t field_bits = fields.bitPosition();
    Bytes linetype = c.linetype;
    if (!c.standardLinetype && linetype.empty()) {
      // The database's continuous linetype, named by its handle.
      const Handle64 handle = id_entry_handle(database_->standardLinetypeId(2).entry());
      linetype = ref(handle.lowWord());
    }
    const Bytes references = join({c.layer, c.standardLinetype ? Bytes{} : linetype, c.adjacent ? Bytes{} : c.links});
    const auto reference_bits = static_cast<int64_t>(references.size() * 8);
    int64_t cut = 0;
    switch (c.cut) {
      case kWhole: break;
      case kLastBit: cut = 1; break;
      case kHalfTheReals: cut = (field_bits - common_bits) / 2; break;
      case kIntoTheCommonFields: cut = field_bits - common_bits + 3; break;
    }
    const Bytes field_bytes = leading_bytes(fields, field_bits);
    if (region_first) {
      ASSERT_EQ(body->writeRaw(references.data(), static_cast<int32_t>(references.size())), StatusOk);
      ASSERT_EQ(body->stream().writeBits(field_bytes.data(), static_cast<int32_t>(field_bits - cut)), StatusOk);
    } else {
      // A record cut short loses the end of its references.
      ASSERT_EQ(body->stream().writeBits(field_bytes.data(), static_cast<int32_t>(field_bits)), StatusOk);
      ASSERT_EQ(body->stream().writeBits(references.data(), static_cast<int32_t>(reference_bits - std::min(cut, reference_bits - 1))), StatusOk);
    }
    ASSERT_EQ(body->seekBits(region_first ? reference_bits : 0, 0), StatusOk);
    ASSERT_EQ(body->setReferenceRegion(region_first ? 0 : field_bits), StatusOk);
    body->beginDeferredReferences();
  }

  // A new entity of the class the bodies are read as, made as a loader makes it or for editing.
  EntityFacade* makeEntity(bool for_editing) {
    if (!for_editing) ++g_objects_built_for_reading;
    RuntimeObject* made = nullptr;
    switch (as_) {
      case kAsLine: made = create_line_facade(); break;
      case kAsCircle: made = create_circle_facade(); break;
      case kAsArc: made = create_arc_facade(); break;
    }
    if (!for_editing) --g_objects_built_for_reading;
    return static_cast<EntityFacade*>(made);
  }

  // Reads the body into a new entity at the case's entry, as the record reader does (or, for an
  // entity made for editing, into one made that way).
  Outcome read(const Case& c, bool region_first, bool undoing, bool fast, Status held_before = StatusOk,
               bool derived = false) {
    g_entity_record_fast_reads = fast ? 1 : 0;
    EntityFacade* facade = makeEntity(c.madeForEditing);
    Outcome out;
    if (!facade) {
      ADD_FAILURE() << "no entity";
      return out;
    }
    auto* entity = static_cast<ExtrudedEntityImpl*>(facade->entityImplForRead());
    IdEntry* entry = own(c.own);
    entity->attachIdEntry(entry);
    if (undoing) entity->setFlags(kObjUndoing);
    DerivedBody derived_body(table_);
    BlockMemorySerializer plain_body(table_, nullptr);
    BlockMemorySerializer& body = derived ? derived_body : plain_body;
    writeBody(c, region_first, &body);
    if (held_before != StatusOk) body.setStatus(held_before);
    takeReports();
    out.answered = entity->readBinaryBody(&body);
    out.reports = takeReports().size();
    out.held = body.status();
    out.position = body.bitPosition();
    out.cursor = body.referenceCursor();
    out.layout = entity->layoutFlags();
    out.flags = entity->flags();
    out.words = entity->entityWordCount();
    for (int i = 0; i < 4; ++i) out.word[i] = entity->packedWord(i);
    ObjectId layer;
    out.layer = entity->layerId(&layer)->entry();
    // The class's own reals at the case's places (a circle's places of the arc's angles stay 0).
    double reals[10] = {};
    if (as_ == kAsLine) {
      LineImpl* line = static_cast<LineFacade*>(facade)->lineImpl();
      Point3d p;
      line->startPoint(&p);
      reals[0] = p.x, reals[1] = p.y, reals[2] = p.z;
      line->endPoint(&p);
      reals[3] = p.x, reals[4] = p.y, reals[5] = p.z;
    } else {
      auto* circle = static_cast<CircleImpl*>(entity);
      const Point3d& centre = circle->keptCentre();
      reals[0] = centre.x, reals[1] = centre.y, reals[2] = centre.z;
      reals[3] = circle->keptRadius();
      if (as_ == kAsArc) {
        reals[4] = static_cast<ArcImpl*>(entity)->startAngle();
        reals[5] = static_cast<ArcImpl*>(entity)->endAngle();
      }
    }
    reals[6] = entity->storedThickness();
    const Vector3d n = entity->storedNormal();
    reals[7] = n.x, reals[8] = n.y, reals[9] = n.z;
    for (int i = 0; i < 10; ++i) out.reals[i] = std::bit_cast<uint64_t>(reals[i]);
    out.subclassWords = entity->subclassWordCount();
    entity->clearFlags(kObjUndoing);
    entity->detachIdEntry();
    delete_runtime_object(facade);
    return out;
  }

  // The reals of the case the class reads (a circle reads no angles).
  bool readsReal(int i) const { return as_ != kAsCircle || (i != 4 && i != 5); }
  // A circle or an arc refuses a radius not above 0.0.
  bool refused(const Case& c) const { return as_ != kAsLine && !(c.reals[3] > 0.0); }

  ReadAs as_ = kAsLine;
  DatabaseImpl* database_ = nullptr;
  HandleTable* table_ = nullptr;
  std::map<uint64_t, IdEntry*> entries_;
  // The two prefix bits written for a real instead of the case's value (-1: the value as the
  // serializer writes it; kWrittenFull: the value in the full form, even 0.0 or 1.0).
  static constexpr int kWrittenFull = 4;
  int shortForm_[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

TEST_F(LineRecordReadTest, TheOneRoadOfEachClassLeavesWhatTheGeneralReadsLeave) {
  for (ReadAs as : {kAsLine, kAsCircle, kAsArc}) {
  as_ = as;
  for (const Case& c : kCases) {
    for (bool region_first : {false, true}) {
      for (bool undoing : {true, false}) {
        SCOPED_TRACE(std::string(kReadAsNames[as]) + ": " + c.name + (region_first ? ", references first" : ", fields first") +
                     (undoing ? ", read as the loader reads" : ", read without the undo flag"));
        const Outcome general = read(c, region_first, undoing, false);
        const Outcome fast = read(c, region_first, undoing, true);
        EXPECT_EQ(fast.answered, general.answered);
        EXPECT_EQ(fast.held, general.held);
        EXPECT_EQ(fast.position, general.position);
        EXPECT_EQ(fast.cursor, general.cursor);
        EXPECT_EQ(fast.layout, general.layout) << std::hex << fast.layout << " " << general.layout;
        EXPECT_EQ(fast.flags, general.flags) << std::hex << fast.flags << " " << general.flags;
        EXPECT_EQ(fast.words, general.words);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(fast.word[i], general.word[i]) << "word " << i;
        EXPECT_EQ(fast.layer, general.layer);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(fast.reals[i], general.reals[i]) << "real " << i;
        EXPECT_EQ(fast.subclassWords, general.subclassWords);
        EXPECT_EQ(fast.reports, general.reports);
        if (c.words >= 0 && refused(c)) {
          // A sound body of a radius no circle has: refused with the reals left as made.
          EXPECT_EQ(fast.answered, StatusInvalidInput);
          EXPECT_EQ(fast.reals[3], 0u);
        } else if (c.words >= 0) {
          // A sound body reads whole, with just the words its values need.
          EXPECT_EQ(fast.answered, StatusOk);
          EXPECT_EQ(fast.words, c.words);
          EXPECT_EQ(fast.layer, c.layer == kNullRef ? nullptr : entries_[kLayer]);
          // A thickness of zero of either sign is not stored, nor a normal equal to (0, 0, 1) or
          // (0, 0, 0): their zeros read back as 0.0.
          const bool normal_kept_as_state = c.reals[7] == 0.0 && c.reals[8] == 0.0 && (c.reals[9] == 1.0 || c.reals[9] == 0.0);
          for (int i = 0; i < 10; ++i) {
            const bool not_stored = i == 6 || (i >= 7 && normal_kept_as_state);
            const double expected = !readsReal(i) ? 0.0 : not_stored && c.reals[i] == 0.0 ? 0.0 : c.reals[i];
            EXPECT_EQ(fast.reals[i], std::bit_cast<uint64_t>(expected)) << "real " << i;
          }
        }
      }
    }
  }
  }
}

// The thickness and the normal in each of their forms, written by their prefixes: 1 0 and 1 1
// both read as 0.0, 0 1 as 1.0, 0 0 starts the full form (of any value, 0.0 and 1.0 too). The usual 0.0 and (0, 0, 1)
// in either short form of zero read as the default; anything else is decoded and stored as the
// general reads store it. Both roads leave the same, and what they leave is what the forms say.
TEST_F(LineRecordReadTest, TheThicknessAndNormalReadAsTheirFormsSay) {
  constexpr int kFull = kWrittenFull, kOne = 1, kZero = 2, kOtherZero = 3;
  struct TailCase {
    const char* name;
    int forms[4];          // thickness, normal x, y, z
    double values[4];      // the values of the full forms
    double expected[4];    // what the line holds after the read
    int words;             // the entity's words: a stored thickness takes one, a stored normal three
    Cut cut;
    Status status;
  };
  const TailCase cases[] = {
      {"the usual forms", {kZero, kZero, kZero, kOne}, {}, {0, 0, 0, 1}, 0, kWhole, StatusOk},
      {"thickness in the other zero form", {kOtherZero, kZero, kZero, kOne}, {}, {0, 0, 0, 1}, 0, kWhole, StatusOk},
      {"normal in the other zero forms", {kZero, kOtherZero, kOtherZero, kOne}, {}, {0, 0, 0, 1}, 0, kWhole, StatusOk},
      {"every zero in the other form", {kOtherZero, kOtherZero, kOtherZero, kOne}, {}, {0, 0, 0, 1}, 0, kWhole, StatusOk},
      {"normal z zero: a zero normal", {kZero, kZero, kZero, kOtherZero}, {}, {0, 0, 0, 0}, 0, kWhole, StatusOk},
      {"normal y one", {kZero, kZero, kOne, kOne}, {}, {0, 0, 1, 1}, 3, kWhole, StatusOk},
      {"thickness one", {kOne, kZero, kZero, kOne}, {}, {1, 0, 0, 1}, 1, kWhole, StatusOk},
      {"normal z one in the full form", {kZero, kZero, kZero, kFull}, {0, 0, 0, 1.0}, {0, 0, 0, 1}, 0, kWhole, StatusOk},
      {"thickness zero in the full form", {kFull, kZero, kZero, kOne}, {0.0, 0, 0, 0}, {0, 0, 0, 1}, 0, kWhole, StatusOk},
      {"full thickness, usual normal", {kFull, kZero, kZero, kOne}, {-7.25, 0, 0, 0}, {-7.25, 0, 0, 1}, 1, kWhole, StatusOk},
      {"full normal z", {kZero, kZero, kZero, kFull}, {0, 0, 0, -1.0}, {0, 0, 0, -1}, 3, kWhole, StatusOk},
      // The usual forms, the record's data ending inside them.
      {"the usual forms cut by their last bit", {kZero, kZero, kZero, kOne}, {}, {0, 0, 0, 1}, -1, kLastBit, StatusOutOfRange151},
  };
  for (ReadAs as : {kAsLine, kAsCircle, kAsArc}) {
  as_ = as;
  Case base = find_case("standard linetype, neighbours by handle");
  for (const TailCase& t : cases) {
    base.cut = t.cut;
    for (int i = 0; i < 4; ++i) {
      shortForm_[6 + i] = t.forms[i];
      base.reals[6 + i] = t.values[i];
    }
    // The start in short forms too, with the other zero.
    shortForm_[2] = kOtherZero;
    for (bool region_first : {false, true}) {
      SCOPED_TRACE(std::string(kReadAsNames[as]) + ": " + t.name + (region_first ? ", references first" : ", fields first"));
      const Outcome general = read(base, region_first, true, false);
      const Outcome fast = read(base, region_first, true, true);
      EXPECT_EQ(fast, general);
      EXPECT_EQ(fast.answered, t.status);
      // A line whose body is cut keeps what it was made with: the origin twice, no thickness,
      // the default normal.
      const bool read = t.status == StatusOk;
      if (read) {
        EXPECT_EQ(fast.words, t.words);
      }
      const double start_end[6] = {1, 2, 0, 4, 5, 6};
      for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fast.reals[i], std::bit_cast<uint64_t>(read && readsReal(i) ? start_end[i] : 0.0)) << "real " << i;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fast.reals[6 + i], std::bit_cast<uint64_t>(t.expected[i])) << "real " << 6 + i;
    }
  }
  }
}

// A body serializer of another class than the record reader's takes the general reads, which
// leave what the one road leaves.
TEST_F(LineRecordReadTest, ABodyOfAnotherSerializerClassReadsAlike) {
  for (const char* name : {"standard linetype, neighbours by handle", "everything stored", "thickness", "cut in the reals"}) {
    SCOPED_TRACE(name);
    const Case& c = find_case(name);
    const Outcome general = read(c, true, true, false, StatusOk, true);
    EXPECT_EQ(read(c, true, true, true, StatusOk, true), general);
    EXPECT_EQ(read(c, true, true, true), general);
    EXPECT_EQ(general.answered, c.words >= 0 ? StatusOk : StatusOutOfRange151);
  }
}

// A body whose serializer holds a status already reads nothing on either road: the status is
// answered, the line keeps what it was made with.
TEST_F(LineRecordReadTest, AHeldStatusIsAnsweredByBothRoads) {
  for (const char* name : {"standard linetype, neighbours by handle", "everything stored", "first entry of an id page"}) {
    for (bool region_first : {false, true}) {
      SCOPED_TRACE(std::string(name) + (region_first ? ", references first" : ", fields first"));
      const Case& c = find_case(name);
      const Outcome general = read(c, region_first, true, false, StatusOutOfRange151);
      const Outcome fast = read(c, region_first, true, true, StatusOutOfRange151);
      EXPECT_EQ(fast, general);
      EXPECT_EQ(fast.answered, StatusOutOfRange151);
      EXPECT_EQ(fast.held, StatusOutOfRange151);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(fast.reals[i], 0u) << i;
      // The same body without the status reads whole.
      EXPECT_EQ(read(c, region_first, true, true).answered, StatusOk);
    }
  }
}

// What the damaged bodies read as, so that both roads agreeing cannot hide a wrong answer.
TEST_F(LineRecordReadTest, DamagedBodiesReadAsTheirFieldsSay) {
  struct Expect {
    const char* name;
    Status status;
    int colour;  // -1: not checked
  };
  const Expect expects[] = {
      {"colour above the unset value", StatusOk, 256},
      {"colour of nine bits set", StatusOk, 256},
      {"unknown linetype handle", StatusOk, 256},
      {"unknown linetype handle of six bytes", StatusOk, 256},
      // A read past the end of the body's data.
      {"cut by its last bit", StatusOutOfRange151, -1},
      {"cut in the reals", StatusOutOfRange151, -1},
      {"cut into the common fields", StatusOutOfRange151, -1},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.name);
    const Outcome out = read(find_case(e.name), true, true, true);
    EXPECT_EQ(out.answered, e.status);
    if (e.colour >= 0) {
      EXPECT_EQ(static_cast<int>(out.layout & kEntityColourMask), e.colour);
    }
    if (e.status != StatusOk) {
      // The geometry of a line whose body is cut stays as it was made.
      for (int i = 0; i < 6; ++i) EXPECT_EQ(out.reals[i], 0u) << i;
    }
  }
  // The visibility keeps its two bits; a linetype that names no entry is the explicit null.
  EXPECT_EQ(read(find_case("visibility of every bit"), false, true, true).layout & (kEntityInvisible | kEntityRecoveryMark),
            kEntityInvisible | kEntityRecoveryMark);
  for (const char* name : {"unknown linetype handle", "unknown linetype handle of six bytes"}) {
    SCOPED_TRACE(name);
    const Outcome out = read(find_case(name), false, true, true);
    EXPECT_EQ(out.layout & kEntityLinetypeSelectorMask, kEntityLinetypeSelectorMask);
    EXPECT_EQ(out.words, 1);
    EXPECT_EQ(out.word[0], 0u);
  }
}

// A line, circle or arc made by its class's create function, in the load arena's current slab
// (with room left or not), in none, while made to be read or not: the same object the general
// constructors give, every field and flag alike.
class LineMadeForReadingTest : public testing::DatabaseTest {
 protected:
  struct Made {
    uint32_t flags = 0;
    uint32_t layout = 0;
    int words = 0;
    uintptr_t word[4] = {};
    int subclassWords = 0;
    std::vector<double> reals;  // the class's own, then thickness and normal
    bool bound = false;
    bool operator==(const Made&) const = default;
  };
  static Made look(EntityFacade* facade) {
    Made m;
    auto* entity = facade ? dynamic_cast<ExtrudedEntityImpl*>(facade->entityImplForRead()) : nullptr;
    if (!entity) return m;
    m.bound = entity->publicObject() == facade;
    m.flags = entity->flags();
    m.layout = entity->layoutFlags();
    m.words = entity->entityWordCount();
    for (int i = 0; i < 4; ++i) m.word[i] = entity->packedWord(i);
    m.subclassWords = entity->subclassWordCount();
    if (auto* line = dynamic_cast<LineImpl*>(entity)) {
      Point3d start(-1, -1, -1), end(-1, -1, -1);
      line->startPoint(&start);
      line->endPoint(&end);
      m.reals = {start.x, start.y, start.z, end.x, end.y, end.z};
    } else if (auto* circle = dynamic_cast<CircleImpl*>(entity)) {
      const Point3d& centre = circle->keptCentre();
      m.reals = {centre.x, centre.y, centre.z, circle->keptRadius()};
      if (auto* arc = dynamic_cast<ArcImpl*>(entity)) {
        m.reals.push_back(arc->keptStartAngle());
        m.reals.push_back(arc->keptEndAngle());
      }
    }
    const Vector3d normal = entity->storedNormal();
    for (double v : {entity->storedThickness(), normal.x, normal.y, normal.z}) m.reals.push_back(v);
    return m;
  }
};

TEST_F(LineMadeForReadingTest, TheLoadersEntityIsTheGeneralConstructorsEntity) {
  install_entity_classes();
  struct Class {
    const char* name;
    RuntimeObject* (*create)();
    std::function<EntityFacade*()> general;  // the general constructors, outside any arena
    size_t pairBytes;
  };
  const Class classes[] = {
      {"line", create_line_facade, [] { return new (interface_alloc(sizeof(LineFacade))) LineFacade(); },
       sizeof(LineFacade) + sizeof(LineImpl)},
      {"circle", create_circle_facade, [] { return new (interface_alloc(sizeof(CircleFacade))) CircleFacade(); },
       sizeof(CircleFacade) + sizeof(CircleImpl)},
      {"arc", create_arc_facade, [] { return new (interface_alloc(sizeof(ArcFacade))) ArcFacade(); },
       sizeof(ArcFacade) + sizeof(ArcImpl)},
  };
  struct Case {
    int reading;  // g_objects_built_for_reading while the entity is made
    bool arena;
    bool slabFull;  // the arena's current slab without room for the pair
  } cases[] = {{1, true, false}, {1, true, true}, {1, false, false}, {0, true, false},
               {0, true, true},  {0, false, false}, {2, true, false}};
  for (const Class& k : classes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << k.name << ", reading " << c.reading << (c.arena ? ", arena" : ", no arena")
                                        << (c.slabFull ? ", slab full" : ""));
      g_objects_built_for_reading += c.reading;
      EntityFacade* general = k.general();
      const Made expected = look(general);
      delete_runtime_object(general);
      ASSERT_TRUE(expected.bound);

      MemoryArena* arena = c.arena ? arena_create(1 << 16) : nullptr;
      std::vector<void*> fillers;
      EntityFacade* made = nullptr;
      {
        ObjectArenaScope scope(arena);
        if (c.slabFull) {
          // Short of the pair with its one record and the object's header (32 bytes at least).
          while (arena->current->bytes - arena->current->cut >= k.pairBytes + 32) {
            void* filler = arena_alloc(arena, arena->module_heap, 48);
            ASSERT_NE(filler, nullptr);
            fillers.push_back(filler);
          }
        }
        const ArenaSlabHead* slab = arena ? arena->current : nullptr;
        made = static_cast<EntityFacade*>(k.create());
        ASSERT_NE(made, nullptr);
        if (arena) {
          EXPECT_EQ(arena->current != slab, c.slabFull) << "a new slab where the last one is full";
          EXPECT_EQ(arena_current_block_heap(arena, made), arena->module_heap);
        }
      }
      g_objects_built_for_reading -= c.reading;
      EXPECT_EQ(look(made), expected);
      EXPECT_EQ((expected.flags & kObjConstructionBlock) != 0, c.reading == 0);
      delete_runtime_object(made);
      for (void* filler : fillers) heap_free(filler);
      if (arena) arena_close(arena);
    }
  }
}

}  // namespace
}  // namespace tracery
