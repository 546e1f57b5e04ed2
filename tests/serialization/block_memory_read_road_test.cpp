// The block-memory serializer's read road (typed reads decoded straight from the bytes of the
// first block at a bit position the serializer keeps) against the stream's road (the road off):
// the same values, statuses, held statuses, positions, reference cursors and byte positions for
// every form at every bit offset, at the end of the data with and without room to load behind
// it, across the first block's end, and over random records with seeks and writes between the
// reads.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "store/handle64.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "store/id_list.h"
#include "store/module_memory.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/forwarding_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::vector<uint8_t>;
using S = BlockMemorySerializer;

Handle64 h(uint64_t value) { return Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)); }

// What a read did: its answer, the value it delivered (bit patterns), and where it left things.
struct Outcome {
  Status status = StatusOk;
  Status held = StatusOk;
  uint64_t value[3] = {0, 0, 0};
  int64_t position = 0;
  int64_t cursor = 0;
  int32_t tell = 0;
  bool operator==(const Outcome& o) const {
    return status == o.status && held == o.held && value[0] == o.value[0] && value[1] == o.value[1] &&
           value[2] == o.value[2] && position == o.position && cursor == o.cursor && tell == o.tell;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "status " << o.status << " held " << o.held << " value " << std::hex << o.value[0] << " "
             << o.value[1] << " " << o.value[2] << std::dec << " position " << o.position << " cursor " << o.cursor
             << " tell " << o.tell;
}

uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v); }
uint64_t id_word(ObjectId id) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id.entry())); }

// The reads under test. Every value starts as a pattern a read would not deliver, so that a
// value left untouched shows.
enum class Read {
  Int8, Uint8, Bool, Int16, Uint16, Int32, Uint32, Real, Point2d, Point3d, Handle, Raw32, Raw16,
  WeakRef, StrongRef, OwningStrongRef, OwningWeakRef, BasedWeakRef, BasedStrongRef, String, RealRun3,
  Vector2d, Vector3d, Scale3d
};
constexpr Read kReads[] = {Read::Int8, Read::Uint8, Read::Bool, Read::Int16, Read::Uint16, Read::Int32,
                           Read::Uint32, Read::Real, Read::Point2d, Read::Point3d, Read::Handle, Read::Raw32,
                           Read::Raw16, Read::WeakRef, Read::StrongRef, Read::OwningStrongRef, Read::OwningWeakRef,
                           Read::BasedWeakRef, Read::BasedStrongRef, Read::String, Read::RealRun3,
                           Read::Vector2d, Read::Vector3d, Read::Scale3d};

bool is_reference(Read r) { return r >= Read::WeakRef && r <= Read::BasedStrongRef; }

Outcome read_one(S& s, Read r, ObjectId base) {
  Outcome o;
  constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;
  switch (r) {
    case Read::Int8: { int8_t v = 0x5A; o.status = s.readInt8(&v); o.value[0] = static_cast<uint8_t>(v); break; }
    case Read::Uint8: { uint8_t v = 0x5A; o.status = s.readUint8(&v); o.value[0] = v; break; }
    case Read::Bool: { int v = 7; o.status = s.readBool(&v); o.value[0] = static_cast<uint32_t>(v); break; }
    case Read::Int16: { int16_t v = 0x5A5A; o.status = s.readInt16(&v); o.value[0] = static_cast<uint16_t>(v); break; }
    case Read::Uint16: { uint16_t v = 0x5A5A; o.status = s.readUint16(&v); o.value[0] = v; break; }
    case Read::Int32: { int32_t v = 0x5A5A5A5A; o.status = s.readInt32(&v); o.value[0] = static_cast<uint32_t>(v); break; }
    case Read::Uint32: { uint32_t v = 0x5A5A5A5A; o.status = s.readUint32(&v); o.value[0] = v; break; }
    case Read::Real: { double v = 77.0; o.status = s.readReal(&v); o.value[0] = bits_of(v); break; }
    case Read::Point2d: {
      double v[2] = {77.0, 78.0};
      o.status = s.readPoint2d(v);
      o.value[0] = bits_of(v[0]);
      o.value[1] = bits_of(v[1]);
      break;
    }
    case Read::Point3d:
    case Read::Vector3d:
    case Read::Scale3d: {
      double v[3] = {77.0, 78.0, 79.0};
      o.status = r == Read::Point3d ? s.readPoint3d(v) : r == Read::Vector3d ? s.readVector3d(v) : s.readScale3d(v);
      for (int i = 0; i < 3; ++i) o.value[i] = bits_of(v[i]);
      break;
    }
    case Read::Vector2d: {
      double v[2] = {77.0, 78.0};
      o.status = s.readVector2d(v);
      o.value[0] = bits_of(v[0]);
      o.value[1] = bits_of(v[1]);
      break;
    }
    case Read::RealRun3: {
      // The one-pass run, and the single reads where it declines (as its callers do).
      double v[3] = {77.0, 78.0, 79.0};
      if (s.readRealRun(v, 3)) {
        o.status = StatusOk;
      } else {
        o.status = s.readReal(&v[0]);
        s.readReal(&v[1]);
        s.readReal(&v[2]);
      }
      for (int i = 0; i < 3; ++i) o.value[i] = bits_of(v[i]);
      break;
    }
    case Read::Handle: {
      Handle64 v = h(kUntouched);
      o.status = s.readHandle(&v);
      o.value[0] = (uint64_t{v.highWord()} << 32) | v.lowWord();
      break;
    }
    case Read::Raw32: { uint32_t v = 0x5A5A5A5A; o.status = s.readRaw32(&v); o.value[0] = v; break; }
    case Read::Raw16: { uint16_t v = 0x5A5A; o.status = s.readRaw16(&v); o.value[0] = v; break; }
    case Read::String: {
      char* text = nullptr;
      o.status = s.readString(&text);
      if (text) {
        o.value[0] = std::strlen(text);
        for (size_t i = 0; i < 8 && text[i]; ++i) o.value[1] = (o.value[1] << 8) | static_cast<uint8_t>(text[i]);
        module_free(text);
      } else {
        o.value[0] = kUntouched;
      }
      break;
    }
    default: {
      ObjectId v(reinterpret_cast<IdEntry*>(uintptr_t{0x5A5A5A50}));
      switch (r) {
        case Read::WeakRef: o.status = s.readWeakRef(&v); break;
        case Read::StrongRef: o.status = s.readStrongRef(&v); break;
        case Read::OwningStrongRef: o.status = s.readOwningStrongRef(&v); break;
        case Read::OwningWeakRef: o.status = s.readOwningWeakRef(&v); break;
        case Read::BasedWeakRef: o.status = s.readBasedWeakRef(&v, &base); break;
        default: o.status = s.readBasedStrongRef(&v, &base); break;
      }
      o.value[0] = id_word(v);
      break;
    }
  }
  o.held = s.status();
  o.position = s.bitPosition();
  o.cursor = s.referenceCursor();
  o.tell = s.tell();
  return o;
}

// A form: the bits a read meets (written by a write, or raw bytes for damaged forms).
struct Form {
  Read read;
  std::function<void(S&)> write;
  // A sound form the road decodes itself (texts and raw 16-bit words, handles and references of
  // more than six handle bytes and damaged forms are handed to the stream's road).
  bool road = true;
};

Form raw_form(Read r, Bytes bytes) {
  return {r, [bytes](S& s) { s.writeRaw(bytes.data(), static_cast<int32_t>(bytes.size())); }, false};
}

std::vector<Form> forms(ObjectId base, const std::vector<ObjectId>& targets) {
  std::vector<Form> out;
  for (int v : {0, 1, -1, 0x7F, -128}) out.push_back({Read::Int8, [v](S& s) { s.writeInt8(static_cast<int8_t>(v)); }});
  for (int v : {0, 0xFF, 0x80}) out.push_back({Read::Uint8, [v](S& s) { s.writeUint8(static_cast<uint8_t>(v)); }});
  for (int v : {0, 1}) out.push_back({Read::Bool, [v](S& s) { s.writeBool(v); }});
  for (int v : {0, 1, 200, 255, 256, 257, 300, -1, 0x7FFF, -0x8000})
    out.push_back({Read::Int16, [v](S& s) { s.writeInt16(static_cast<int16_t>(v)); }});
  for (int v : {0, 255, 256, 0xFFFF}) out.push_back({Read::Uint16, [v](S& s) { s.writeUint16(static_cast<uint16_t>(v)); }});
  for (int64_t v : {0ll, 1ll, 255ll, 256ll, -1ll, 0x12345678ll, -0x7FFFFFFFll - 1})
    out.push_back({Read::Int32, [v](S& s) { s.writeInt32(static_cast<int32_t>(v)); }});
  for (uint32_t v : {0u, 7u, 0xFFFFFFFFu}) out.push_back({Read::Uint32, [v](S& s) { s.writeUint32(v); }});
  for (double v : {0.0, -0.0, 1.0, -1.0, 2.5, 1e300, -3.25e-300})
    out.push_back({Read::Real, [v](S& s) { s.writeReal(v); }});
  out.push_back({Read::Point2d, [](S& s) { const double p[2] = {1.5, -0.0}; s.writePoint2d(p); }});
  for (const auto& p : std::vector<std::vector<double>>{{0, 0, 0}, {1, 0, 1}, {1.25, -7, 0}, {3e9, 4e-9, -5}}) {
    out.push_back({Read::Point3d, [p](S& s) { s.writePoint3d(p.data()); }});
    out.push_back({Read::RealRun3, [p](S& s) { s.writePoint3d(p.data()); }});
    out.push_back({Read::Vector3d, [p](S& s) { s.writeVector3d(p.data()); }});
    out.push_back({Read::Scale3d, [p](S& s) { s.writeScale3d(p.data()); }});
  }
  out.push_back({Read::Vector2d, [](S& s) { const double p[2] = {-2.0, 1e-310}; s.writeVector2d(p); }});
  for (uint64_t v : {0ull, 0x12ull, 0x1234ull, 0x123456789Aull, 0xFFFFFFFFFFFFull, 0x12345678ABCDull,
                     0x0123456789ABCDEFull, 0xFEDCBA9876543210ull})
    out.push_back({Read::Handle, [v](S& s) { const Handle64 x = h(v); s.writeHandle(&x); }, v < (1ull << 48)});
  for (uint32_t v : {0u, 0x12345678u}) out.push_back({Read::Raw32, [v](S& s) { s.writeRaw32(v); }});
  out.push_back({Read::Raw16, [](S& s) { s.writeRaw16(0xBEEF); }, false});
  for (const char* text : {"", "ab", "a longer text of some bytes"})
    out.push_back({Read::String, [text](S& s) { s.writeString(text); }, false});
  // References written to every target by the plain and the based writes.
  for (ObjectId t : targets) {
    out.push_back({Read::WeakRef, [t](S& s) { s.writeWeakRef(&t); }});
    out.push_back({Read::StrongRef, [t](S& s) { s.writeStrongRef(&t); }});
    out.push_back({Read::OwningStrongRef, [t](S& s) { s.writeOwningStrongRef(&t); }});
    out.push_back({Read::OwningWeakRef, [t](S& s) { s.writeOwningWeakRef(&t); }});
    out.push_back({Read::BasedWeakRef, [t, base](S& s) { s.writeBasedWeakRef(&t, &base); }});
    out.push_back({Read::BasedStrongRef, [t, base](S& s) { s.writeBasedStrongRef(&t, &base); }});
  }
  // Damaged and unusual forms: the unused compact prefix, counts above 8, kinds no reader takes,
  // handles the table does not hold, a negative text length.
  for (Read r : {Read::Int16, Read::Int32, Read::Uint32, Read::Real, Read::Point3d, Read::RealRun3, Read::Vector3d})
    out.push_back(raw_form(r, {0xFF, 0xFF, 0xFF}));
  // Every plain kind: a handle the table does not hold (13, not held), the null reference, a
  // reference of another plain kind, and a count of seven (beyond the inline decode).
  for (Read r : {Read::WeakRef, Read::StrongRef, Read::OwningStrongRef, Read::OwningWeakRef}) {
    const uint8_t code = r == Read::WeakRef ? 0x40 : r == Read::StrongRef ? 0x50 : r == Read::OwningStrongRef ? 0x30 : 0x20;
    out.push_back(raw_form(r, {static_cast<uint8_t>(code | 2), 0x99, 0x99}));
    out.push_back(raw_form(r, {static_cast<uint8_t>(code | 6), 0x77, 0, 0, 0, 0x18, 0x01}));
    out.push_back(raw_form(r, {code}));
    out.push_back(raw_form(r, {static_cast<uint8_t>((code ^ 0x10) | 2), 0x18, 0x01}));
    out.push_back(raw_form(r, {static_cast<uint8_t>(code | 7), 0, 0, 0, 0, 0, 0x18, 0x01}));
  }
  out.push_back(raw_form(Read::Handle, {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  out.push_back(raw_form(Read::Handle, {0x80, 1}));
  out.push_back(raw_form(Read::String, {0x01, 0xFF, 0xFF}));  // 00 then 0xFFFF: -1
  for (Read r : {Read::WeakRef, Read::BasedWeakRef, Read::OwningStrongRef, Read::BasedStrongRef}) {
    out.push_back(raw_form(r, {0x49, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    out.push_back(raw_form(r, {0x42, 0x99, 0x99}));
    out.push_back(raw_form(r, {0xE0}));
    out.push_back(raw_form(r, {0x61, 0x01}));
    out.push_back(raw_form(r, {0xF3, 0x01, 0x02, 0x03}));
    out.push_back(raw_form(r, {0x47, 1, 2, 3, 4, 5, 6, 7}));
    out.push_back(raw_form(r, {0x30}));
  }
  return out;
}

// Where the bytes lie for a read.
enum class Place { Own, Borrowed };

class BlockMemoryReadRoadTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_block_memory_stream_state();
    TraceryTest::TearDown();
  }
  ObjectId entry(uint64_t handle) {
    IdEntry* e = nullptr;
    EXPECT_EQ(table_.find_or_add(&e, h(handle)), StatusOk);
    return ObjectId(e);
  }
  std::vector<ObjectId> targets() {
    return {kNullId, entry(0x1801), entry(0x17FF), entry(0x1810), entry(0x17F0), entry(0x12), entry(0x2800),
            entry(0x123456789A), entry(0xFFFFFFFFFFFF)};
  }

  // The first bits bits of a serializer's stream as bytes (the rest of the last byte zero).
  static Bytes leading(S& s, int64_t bits) {
    Bytes out;
    for (int32_t b = 0; b < s.stream().blockCount() && static_cast<int64_t>(out.size()) * 8 < bits; ++b) {
      const uint8_t* block = s.stream().blockAt(b);
      for (int32_t i = 0; i < s.stream().blockSize() && static_cast<int64_t>(out.size()) * 8 < bits; ++i) out.push_back(block[i]);
    }
    if (bits % 8) out.back() &= static_cast<uint8_t>(0xFF00 >> (bits % 8));
    return out;
  }

  // Reads the first bits bits of layout, placed as asked (borrowed: bits a multiple of 8, with
  // room bytes of 0xA5 that may be loaded behind them), through the reads given, with the
  // road on or off; each read's outcome, then that of an 8-bit read behind it. region, when not
  // negative, is where deferred references begin. start is where the position goes first.
  std::vector<Outcome> run(const Bytes& layout, int64_t bits, Place place, int32_t room, bool road, int64_t start,
                           int64_t region, const std::vector<Read>& reads, ObjectId base, bool* took_road = nullptr) {
    S s(&table_, nullptr);
    s.setReadRoad(road);
    Bytes borrowed;
    if (place == Place::Own) {
      EXPECT_EQ(s.stream().writeBits(layout.data(), static_cast<int32_t>(bits)), StatusOk);
    } else {
      borrowed.assign(layout.begin(), layout.begin() + bits / 8);
      const auto count = static_cast<int32_t>(borrowed.size());
      borrowed.resize(borrowed.size() + room, 0xA5);
      if (count == 0 || !s.stream().borrowForReading(borrowed.data(), count, count + room)) {
        ADD_FAILURE() << "not borrowed";
        return {};
      }
    }
    std::vector<Outcome> out;
    Outcome sought;
    sought.status = s.seekBits(start, 0);
    sought.position = s.bitPosition();
    out.push_back(sought);
    if (region >= 0) {
      s.setReferenceRegion(region);
      s.beginDeferredReferences();
    }
    if (took_road) *took_road = false;
    for (Read r : reads) {
      out.push_back(read_one(s, r, base));
      if (took_road && s.onReadRoad()) *took_road = true;
    }
    out.push_back(read_one(s, Read::Int8, base));
    // The stream itself stands where the serializer says.
    EXPECT_EQ(s.stream().bitPosition(), out.back().position);
    return out;
  }

  // Reads the first bits bits of layout from the start through the base interface (the inline
  // reads), placed as in run; with_table false reads references without a handle table. Each
  // read's outcome; *stayed tells whether the road was on before and after the last read.
  std::vector<Outcome> runInline(const Bytes& layout, int64_t bits, Place place, int32_t room, bool road,
                                 int64_t region, const std::vector<Read>& reads, ObjectId base, bool with_table,
                                 bool* stayed) {
    S s(with_table ? &table_ : nullptr, nullptr);
    s.setReadRoad(road);
    Bytes borrowed;
    if (place == Place::Own) {
      EXPECT_EQ(s.stream().writeBits(layout.data(), static_cast<int32_t>(bits)), StatusOk);
      EXPECT_EQ(s.seekBits(0, 0), StatusOk);
    } else {
      borrowed.assign(layout.begin(), layout.begin() + bits / 8);
      const auto count = static_cast<int32_t>(borrowed.size());
      borrowed.resize(borrowed.size() + room, 0xA5);
      if (count == 0 || !s.stream().borrowForReading(borrowed.data(), count, count + room)) {
        ADD_FAILURE() << "not borrowed";
        return {};
      }
    }
    if (region >= 0) {
      s.setReferenceRegion(region);
      s.beginDeferredReferences();
    }
    std::vector<Outcome> out;
    bool before = false;
    for (Read r : reads) {
      before = s.onReadRoad();
      out.push_back(read_one(s, r, base));
    }
    if (stayed) *stayed = before && s.onReadRoad();
    out.push_back(read_one(s, Read::Int8, base));
    EXPECT_EQ(s.stream().bitPosition(), out.back().position);
    return out;
  }

  HandleTable table_{nullptr};
};

// Every form at every bit offset, cut at every bit (own blocks) or byte (borrowed, with 0, 1, 8,
// 9, 10, 17 and 40 bytes loadable behind the data): both roads alike. Where the whole form lies
// in its record with room behind it, the road is taken and the value is the one written.
TEST_F(BlockMemoryReadRoadTest, EveryFormReadsAlikeOnBothRoadsAtEveryOffsetAndEveryEnd) {
  const ObjectId base = entry(0x1800);
  const std::vector<Form> all = forms(base, targets());
  int road_taken = 0;
  for (size_t f = 0; f < all.size(); ++f) {
    const Form& form = all[f];
    for (int lead = 0; lead < 8; ++lead) {
      SCOPED_TRACE(::testing::Message() << "form " << f << " lead " << lead);
      S writer(&table_, nullptr);
      for (int i = 0; i < lead; ++i) writer.writeBool(i & 1);
      form.write(writer);
      const int64_t form_bits = writer.bitPosition() - lead;
      ASSERT_EQ(writer.status(), StatusOk);
      writer.writeInt8(0x3C);  // what the 8-bit read behind meets
      const int64_t total = writer.bitPosition();
      const Bytes layout = leading(writer, total);
      const std::vector<Read> reads = {form.read};
      // References are read in place and, deferred, from a region that begins at the lead.
      const std::vector<int64_t> regions = is_reference(form.read) ? std::vector<int64_t>{-1, lead}
                                                                   : std::vector<int64_t>{-1};
      for (int64_t region : regions) {
        const int64_t start = region >= 0 ? 0 : lead;
        for (int64_t bits = start; bits <= total; ++bits) {
          SCOPED_TRACE(::testing::Message() << "own, bits " << bits << " region " << region);
          const auto off = run(layout, bits, Place::Own, 0, false, start, region, reads, base);
          bool took = false;
          const auto on = run(layout, bits, Place::Own, 0, true, start, region, reads, base, &took);
          ASSERT_EQ(on, off);
          if (took) ++road_taken;
        }
        for (int64_t bytes = 1; bytes * 8 <= total + 7; ++bytes) {
          const int64_t bits = std::min(bytes * 8, (total + 7) / 8 * 8);
          for (int32_t room : {0, 1, 8, 9, 10, 17, 40}) {
            SCOPED_TRACE(::testing::Message() << "borrowed, bytes " << bytes << " room " << room << " region " << region);
            const auto off = run(layout, bits, Place::Borrowed, room, false, start, region, reads, base);
            bool took = false;
            const auto on = run(layout, bits, Place::Borrowed, room, true, start, region, reads, base, &took);
            ASSERT_EQ(on, off);
            if (took) ++road_taken;
            if (room == 40 && bits >= lead + form_bits + 8 && form.road) {
              EXPECT_TRUE(took) << "the road is taken where the form lies whole with room behind";
            }
          }
        }
      }
    }
  }
  EXPECT_GT(road_taken, 0);
}

// The values the road delivers are those written, for a record read in place (the road itself,
// not only its agreement with the stream's road).
TEST_F(BlockMemoryReadRoadTest, TheRoadDeliversTheValuesWritten) {
  const ObjectId base = entry(0x1800);
  const ObjectId target = entry(0x17F0);
  S writer(&table_, nullptr);
  writer.writeBool(1);
  writer.writeInt16(300);
  writer.writeInt32(-5);
  writer.writeReal(2.5);
  const double p[3] = {1.0, 0.0, -7.5};
  writer.writePoint3d(p);
  const Handle64 handle = h(0x12345678AB);
  writer.writeHandle(&handle);
  writer.writeBasedWeakRef(&target, &base);
  writer.writeRaw32(0xCAFEF00D);
  ASSERT_EQ(writer.status(), StatusOk);
  Bytes bytes = leading(writer, writer.bitPosition());
  const auto count = static_cast<int32_t>(bytes.size());
  bytes.resize(bytes.size() + 32, 0xA5);
  S s(&table_, nullptr);
  ASSERT_TRUE(s.stream().borrowForReading(bytes.data(), count, count + 32));
  int flag = 0;
  int16_t i16 = 0;
  int32_t i32 = 0;
  double real = 0;
  double q[3] = {};
  Handle64 read_handle;
  ObjectId id;
  uint32_t raw = 0;
  EXPECT_EQ(s.readBool(&flag), StatusOk);
  EXPECT_TRUE(s.onReadRoad());
  EXPECT_EQ(s.readInt16(&i16), StatusOk);
  EXPECT_EQ(s.readInt32(&i32), StatusOk);
  EXPECT_EQ(s.readReal(&real), StatusOk);
  EXPECT_EQ(s.readPoint3d(q), StatusOk);
  EXPECT_EQ(s.readHandle(&read_handle), StatusOk);
  EXPECT_EQ(s.readBasedWeakRef(&id, &base), StatusOk);
  EXPECT_EQ(s.readRaw32(&raw), StatusOk);
  EXPECT_TRUE(s.onReadRoad());
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(i16, 300);
  EXPECT_EQ(i32, -5);
  EXPECT_EQ(real, 2.5);
  EXPECT_EQ(q[0], 1.0);
  EXPECT_EQ(q[1], 0.0);
  EXPECT_EQ(q[2], -7.5);
  EXPECT_EQ(read_handle, handle);
  EXPECT_EQ(id, target);
  EXPECT_EQ(raw, 0xCAFEF00Du);
  EXPECT_EQ(s.bitPosition(), writer.bitPosition());
  // Past the end: 151 and held, as on the stream's road.
  int8_t more = 0;
  EXPECT_EQ(s.readInt8(&more), StatusOutOfRange151);
  EXPECT_EQ(s.status(), StatusOutOfRange151);
  EXPECT_EQ(s.readBool(&flag), StatusOutOfRange151);
}

// A held status stops the road's reads as it stops the stream's, whatever the bytes; clearing
// it lets reading go on from the same position.
TEST_F(BlockMemoryReadRoadTest, AHeldStatusStopsTheRoadUntilCleared) {
  S writer;
  writer.writeInt32(1234);
  writer.writeReal(3.0);
  Bytes bytes = leading(writer, writer.bitPosition());
  const auto count = static_cast<int32_t>(bytes.size());
  bytes.resize(bytes.size() + 32, 0);
  for (bool road : {false, true}) {
    S s;
    s.setReadRoad(road);
    ASSERT_TRUE(s.stream().borrowForReading(bytes.data(), count, count + 32));
    int32_t value = 9;
    EXPECT_EQ(s.readInt32(&value), StatusOk);
    EXPECT_EQ(value, 1234);
    s.setStatus(StatusStreamError);
    double real = 9;
    EXPECT_EQ(s.readReal(&real), StatusStreamError);
    EXPECT_EQ(real, 9);
    EXPECT_EQ(s.bitPosition(), 34);
    s.clearStatus();
    EXPECT_EQ(s.readReal(&real), StatusOk);
    EXPECT_EQ(real, 3.0);
  }
}

// The inline reads of the serializer base decode on the road once a read has entered it: every
// form, behind a byte read first and 0-7 flag bits, cut at every bit (own blocks) or byte
// (borrowed, 0-40 loadable bytes behind), with references in place and deferred, through the
// base interface, alike on both roads; with or without a handle table. Where the form lies
// whole with room behind it, the road is still on after the read and the sound forms are
// decoded there.
TEST_F(BlockMemoryReadRoadTest, InlineReadsOnTheRoadAgreeWithTheGeneralReadsForEveryForm) {
  const ObjectId base = entry(0x1800);
  const std::vector<Form> all = forms(base, targets());
  int inline_reads = 0;
  for (size_t f = 0; f < all.size(); ++f) {
    const Form& form = all[f];
    if (form.read == Read::RealRun3 || form.read == Read::String) continue;
    for (int lead = 0; lead < 8; ++lead) {
      S writer(&table_, nullptr);
      writer.writeInt8(0x11);  // read first: it enters the road
      for (int i = 0; i < lead; ++i) writer.writeBool(i & 1);
      const int64_t form_start = writer.bitPosition();
      form.write(writer);
      ASSERT_EQ(writer.status(), StatusOk);
      writer.writeInt8(0x3C);
      const int64_t total = writer.bitPosition();
      const Bytes layout = leading(writer, total);
      std::vector<Read> reads = {Read::Int8};
      for (int i = 0; i < lead; ++i) reads.push_back(Read::Bool);
      reads.push_back(form.read);
      const std::vector<int64_t> regions = is_reference(form.read) ? std::vector<int64_t>{-1, form_start}
                                                                   : std::vector<int64_t>{-1};
      for (bool with_table : {true, false}) {
        for (int64_t region : regions) {
          SCOPED_TRACE(::testing::Message() << "form " << f << " lead " << lead << " region " << region
                                            << (with_table ? "" : " no table"));
          for (int64_t bits = 8; bits <= total; ++bits) {
            const auto off = runInline(layout, bits, Place::Own, 0, false, region, reads, base, with_table, nullptr);
            const auto on = runInline(layout, bits, Place::Own, 0, true, region, reads, base, with_table, nullptr);
            ASSERT_EQ(on, off) << "own, bits " << bits;
          }
          for (int64_t bytes = 1; bytes * 8 <= total + 7; ++bytes) {
            const int64_t bits = std::min(bytes * 8, (total + 7) / 8 * 8);
            for (int32_t room : {0, 1, 8, 9, 10, 17, 25, 40}) {
              bool stayed = false;
              const auto off = runInline(layout, bits, Place::Borrowed, room, false, region, reads, base, with_table, nullptr);
              const auto on = runInline(layout, bits, Place::Borrowed, room, true, region, reads, base, with_table, &stayed);
              ASSERT_EQ(on, off) << "borrowed, bytes " << bytes << " room " << room;
              if (room == 40 && bits >= total && form.road && on[reads.size() - 1].status == StatusOk) {
                EXPECT_TRUE(stayed) << "the form lies whole with room behind: read on the road";
                ++inline_reads;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(inline_reads, 0);
}

// A forwarding serializer has no road of its own: its reads reach the target's, which decodes
// on its road. Read through it or directly, with the target's road on or off, a record gives the
// same values, answers and positions.
TEST_F(BlockMemoryReadRoadTest, ReadsForwardedToATargetOnTheRoadGiveWhatTheTargetGives) {
  const ObjectId target = entry(0x17F0);
  S writer(&table_, nullptr);
  writer.writeInt32(-77);
  writer.writeReal(0.5);
  const double p[3] = {1.0, -2.0, 0.0};
  writer.writePoint3d(p);
  writer.writeVector3d(p);
  writer.writeStrongRef(&target);
  writer.writeBool(1);
  writer.writeUint16(256);
  ASSERT_EQ(writer.status(), StatusOk);
  Bytes bytes = leading(writer, writer.bitPosition());
  const auto count = static_cast<int32_t>(bytes.size());
  bytes.resize(bytes.size() + 32, 0xA5);
  struct Read {
    int32_t i32 = 0;
    double real = 0;
    double point[3] = {};
    double vector[3] = {};
    ObjectId id;
    int flag = 0;
    uint16_t u16 = 0;
    Status status = StatusOk;
    Status after = StatusOk;
    int64_t position = 0;
  };
  auto read_all = [](Serializer& s, Read* r) {
    s.readInt32(&r->i32);
    s.readReal(&r->real);
    s.readPoint3d(r->point);
    s.readVector3d(r->vector);
    s.readStrongRef(&r->id);
    s.readBool(&r->flag);
    r->status = s.readUint16(&r->u16);
    int8_t past = 0;
    r->after = s.readInt8(&past);
  };
  std::vector<Read> results;
  for (bool forwarded : {false, true}) {
    for (bool road : {false, true}) {
      S s(&table_, nullptr);
      s.setReadRoad(road);
      ASSERT_TRUE(s.stream().borrowForReading(bytes.data(), count, count + 32));
      Read r;
      if (forwarded) {
        ForwardingSerializer forwarding(&s);
        read_all(forwarding, &r);
        EXPECT_EQ(forwarding.status(), s.status());
      } else {
        read_all(s, &r);
      }
      r.position = s.bitPosition();
      results.push_back(r);
    }
  }
  for (const Read& r : results) {
    EXPECT_EQ(r.i32, -77);
    EXPECT_EQ(r.real, 0.5);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r.point[i], p[i]);
      EXPECT_EQ(r.vector[i], p[i]);
    }
    EXPECT_EQ(r.id, target);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.u16, 256);
    EXPECT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.after, StatusOutOfRange151);
    EXPECT_EQ(r.position, results[0].position);
  }
}

// Random records (fixed seed) of random forms, some damaged, read in sequence with seeks back
// and forth, tells, statuses stored and cleared and, in own blocks, writes between the reads: both roads alike after every
// step, and the bytes written alike.
TEST_F(BlockMemoryReadRoadTest, RandomRecordsReadAlikeOnBothRoadsWithSeeksAndWritesBetween) {
  const ObjectId base = entry(0x1800);
  const std::vector<Form> all = forms(base, targets());
  std::mt19937 rng(20261228);
  for (int record = 0; record < 1500; ++record) {
    SCOPED_TRACE(::testing::Message() << "record " << record);
    const int n = 1 + static_cast<int>(rng() % 24);
    std::vector<size_t> chosen;
    S writer(&table_, nullptr);
    for (int i = 0; i < n; ++i) {
      chosen.push_back(rng() % all.size());
      if (rng() % 7 == 0) {
        const uint8_t junk = static_cast<uint8_t>(rng());
        writer.writeRaw(&junk, 1);
      }
      all[chosen.back()].write(writer);
    }
    ASSERT_EQ(writer.status(), StatusOk);
    const int64_t total = writer.bitPosition();
    const Bytes layout = leading(writer, total);
    const bool borrowed = rng() % 2 == 0;
    const int64_t bits =
        borrowed ? (total + 7) / 8 * 8 : std::max<int64_t>(0, total - (rng() % 3 == 0 ? rng() % 40 : 0));
    const int32_t room = borrowed ? static_cast<int32_t>(rng() % 20) : 0;
    const int64_t region = rng() % 3 == 0 ? static_cast<int64_t>(rng() % (total + 1)) : -1;
    // Steps: a read of the next chosen form's kind, or (one in eight) a seek, or (own blocks, one
    // in 24) a write, or (one in 24) a status stored or cleared.
    struct Step {
      int kind;  // 0 read, 1 seek, 2 write, 3 a status stored (or cleared)
      Read read;
      int64_t to;
      int32_t value;
    };
    std::vector<Step> steps;
    for (size_t i = 0; i < chosen.size() * 2; ++i) {
      const uint32_t pick = rng() % 24;
      if (pick < 3) steps.push_back({1, Read::Int8, static_cast<int64_t>(rng() % (bits + 2)), 0});
      else if (pick == 4) steps.push_back({3, Read::Int8, 0, rng() % 2 ? StatusStreamError : StatusOk});
      else if (pick == 3 && !borrowed) steps.push_back({2, Read::Int8, 0, static_cast<int32_t>(rng())});
      else steps.push_back({0, all[chosen[i % chosen.size()]].read, 0, 0});
    }
    std::vector<std::vector<Outcome>> results;
    std::vector<Bytes> written;
    for (bool road : {false, true}) {
      S s(&table_, nullptr);
      s.setReadRoad(road);
      Bytes bytes;
      if (borrowed) {
        bytes.assign(layout.begin(), layout.begin() + bits / 8);
        const auto count = static_cast<int32_t>(bytes.size());
        bytes.resize(bytes.size() + room, 0xA5);
        ASSERT_TRUE(s.stream().borrowForReading(bytes.data(), count, count + room));
      } else {
        ASSERT_EQ(s.stream().writeBits(layout.data(), static_cast<int32_t>(bits)), StatusOk);
        ASSERT_EQ(s.seekBits(0, 0), StatusOk);
      }
      if (region >= 0) {
        s.setReferenceRegion(std::min(region, bits));
        s.beginDeferredReferences();
      }
      std::vector<Outcome> out;
      for (const Step& step : steps) {
        if (step.kind == 0) {
          out.push_back(read_one(s, step.read, base));
        } else {
          Outcome o;
          o.status = step.kind == 1   ? s.seekBits(step.to, 0)
                     : step.kind == 2 ? s.writeInt32(step.value)
                                      : s.setStatus(static_cast<Status>(step.value));
          o.held = s.status();
          o.position = s.bitPosition();
          o.cursor = s.referenceCursor();
          o.tell = s.tell();
          out.push_back(o);
        }
      }
      results.push_back(out);
      written.push_back(borrowed ? Bytes{} : leading(s, s.endInBits()));
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i) ASSERT_EQ(results[1][i], results[0][i]) << "step " << i;
    EXPECT_EQ(written[1], written[0]);
  }
}

// The one-pass decoders of the record on the road and off it: the record opening, the plain
// middle, the object header and the entity's common fields of random records (fixed seed) give
// the same answers, values and positions.
TEST_F(BlockMemoryReadRoadTest, OnePassDecodersAgreeOnBothRoads) {
  const ObjectId self = entry(0x1800);
  const std::vector<ObjectId> refs = targets();
  std::mt19937 rng(4242);
  for (int record = 0; record < 3000; ++record) {
    SCOPED_TRACE(::testing::Message() << "record " << record);
    S writer(&table_, nullptr);
    const uint16_t class_number = static_cast<uint16_t>(rng() % 3 == 0 ? rng() : rng() % 300);
    writer.writeUint16(class_number);
    const Handle64 handle = h(rng() % 5 == 0 ? (uint64_t{rng()} << 24) : rng() % 0x10000);
    writer.writeHandle(&handle);
    writer.writeInt16(static_cast<int16_t>(rng() % 5 == 0 ? rng() % 3 : 0));
    writer.writeBool(static_cast<int>(rng() % 6 == 0));
    const int64_t end_at = writer.bitPosition();
    writer.writeRaw32(0);  // the data end, filled in below
    const bool entity = rng() % 2 == 0;
    if (entity) {
      writer.writeBool(static_cast<int>(rng() % 4 == 0));
      writer.writeBool(static_cast<int>(rng() % 4 == 0));
    }
    writer.writeUint32(rng() % 6 == 0 ? 1 : 0);
    const bool standard = rng() % 2 == 0;
    const bool adjacent = rng() % 2 == 0;
    writer.writeBool(standard);
    writer.writeBool(adjacent);
    writer.writeUint16(static_cast<uint16_t>(rng() % 400));
    writer.writeReal(rng() % 3 == 0 ? 1.0 : static_cast<double>(rng() % 100) / 7.0);
    writer.writeUint16(static_cast<uint16_t>(rng() % 3));
    const int64_t data_end = writer.bitPosition();
    // The region: owner (based weak), dictionary (owning strong), then layer, linetype,
    // neighbours (weak), each a random target or, one in ten, a damaged kind byte.
    auto ref = [&](int code) {
      const ObjectId t = refs[rng() % refs.size()];
      if (rng() % 10 == 0) {
        const uint8_t junk = static_cast<uint8_t>(rng());
        writer.writeRaw(&junk, 1);
      } else if (code == kReferenceBasedWeak) {
        writer.writeBasedWeakRef(&t, &self);
      } else if (code == kReferenceOwningStrong) {
        writer.writeOwningStrongRef(&t);
      } else {
        writer.writeWeakRef(&t);
      }
    };
    ref(kReferenceBasedWeak);
    ref(kReferenceOwningStrong);
    for (int i = 0; i < 4; ++i) ref(kReferenceWeak);
    ASSERT_EQ(writer.status(), StatusOk);
    const int64_t total = writer.bitPosition();
    ASSERT_EQ(writer.seekBits(end_at, 0), StatusOk);
    writer.writeRaw32(static_cast<uint32_t>(data_end));
    Bytes layout = leading(writer, total);
    const int32_t count = static_cast<int32_t>(layout.size()) - (rng() % 4 == 0 ? static_cast<int32_t>(rng() % 6) : 0);
    const int32_t room = static_cast<int32_t>(rng() % 24);
    if (count <= 0) continue;
    struct Seen {
      bool opening, middle, header, common;
      uint16_t number;
      Handle64 handle;
      uint32_t data_end;
      ObjectHeaderFields header_fields;
      EntityCommonFields common_fields;
      int64_t position, cursor;
      Status held;
    };
    Seen seen[2];
    for (int road = 0; road < 2; ++road) {
      Bytes bytes(layout.begin(), layout.begin() + count);
      bytes.resize(static_cast<size_t>(count + room), 0xA5);
      S s(&table_, nullptr);
      s.setReadRoad(road == 1);
      ASSERT_TRUE(s.stream().borrowForReading(bytes.data(), count, count + room));
      Seen& v = seen[road];
      v = Seen{};
      v.opening = s.readRecordOpening(&v.number, &v.handle);
      if (!v.opening) {
        s.readUint16(&v.number);
        s.readHandle(&v.handle);
      }
      v.middle = s.readPlainRecordMiddle(entity, &v.data_end);
      if (!v.middle) {
        int16_t length = 0;
        int graphics = 0;
        s.readInt16(&length);
        s.readBool(&graphics);
        s.readRaw32(&v.data_end);
      }
      s.setReferenceRegion(std::min<int64_t>(v.data_end, s.endInBits()));
      s.beginDeferredReferences();
      v.header = s.readObjectHeaderFields(entity, self, &v.header_fields);
      if (!v.header) {
        int flag = 0;
        if (entity) {
          s.readBool(&flag);
          s.readBool(&flag);
        }
        uint32_t observers = 0;
        s.readUint32(&observers);
        s.readBasedWeakRef(&v.header_fields.owner, &self);
        s.readOwningStrongRef(&v.header_fields.dictionary);
      }
      v.common = s.readEntityCommon(&v.common_fields);
      if (!v.common) {
        int flag = 0;
        s.readBool(&flag);
        s.readBool(&flag);
        s.readUint16(&v.common_fields.colour);
        s.readReal(&v.common_fields.scale);
        s.readUint16(&v.common_fields.visibility);
        s.readWeakRef(&v.common_fields.layer);
      }
      v.position = s.bitPosition();
      v.cursor = s.referenceCursor();
      v.held = s.status();
    }
    const Seen& a = seen[0];
    const Seen& b = seen[1];
    EXPECT_EQ(b.opening, a.opening);
    EXPECT_EQ(b.middle, a.middle);
    EXPECT_EQ(b.header, a.header);
    EXPECT_EQ(b.common, a.common);
    EXPECT_EQ(b.number, a.number);
    EXPECT_EQ(b.handle, a.handle);
    EXPECT_EQ(b.data_end, a.data_end);
    EXPECT_EQ(b.header_fields.modelSpace, a.header_fields.modelSpace);
    EXPECT_EQ(b.header_fields.sheetSpace, a.header_fields.sheetSpace);
    EXPECT_EQ(b.header_fields.owner, a.header_fields.owner);
    EXPECT_EQ(b.header_fields.dictionary, a.header_fields.dictionary);
    EXPECT_EQ(b.common_fields.layer, a.common_fields.layer);
    EXPECT_EQ(b.common_fields.linetype, a.common_fields.linetype);
    EXPECT_EQ(b.common_fields.previous, a.common_fields.previous);
    EXPECT_EQ(b.common_fields.next, a.common_fields.next);
    EXPECT_EQ(b.common_fields.colour, a.common_fields.colour);
    EXPECT_EQ(b.common_fields.visibility, a.common_fields.visibility);
    EXPECT_EQ(std::bit_cast<uint64_t>(b.common_fields.scale), std::bit_cast<uint64_t>(a.common_fields.scale));
    EXPECT_EQ(b.position, a.position);
    EXPECT_EQ(b.cursor, a.cursor);
    EXPECT_EQ(b.held, a.held);
    if (::testing::Test::HasFailure()) return;
  }
}

// Reads across the end of the first block of an own stream leave the road and go on through
// the stream, alike on both roads.
TEST_F(BlockMemoryReadRoadTest, ReadsAcrossTheFirstBlockEndAgree) {
  const ObjectId base = entry(0x1800);
  const std::vector<Form> all = forms(base, targets());
  for (size_t f = 0; f < all.size(); f += 3) {
    for (int64_t filler = kBlockMemoryBlockSize * 8 - 90; filler <= kBlockMemoryBlockSize * 8 + 2; ++filler) {
      SCOPED_TRACE(::testing::Message() << "form " << f << " filler " << filler);
      S writer(&table_, nullptr);
      const Bytes zeros(kBlockMemoryBlockSize + 8, 0);
      ASSERT_EQ(writer.stream().writeBits(zeros.data(), static_cast<int32_t>(filler)), StatusOk);
      all[f].write(writer);
      writer.writeInt8(0x3C);
      const int64_t total = writer.bitPosition();
      const Bytes layout = leading(writer, total);
      const auto off = run(layout, total, Place::Own, 0, false, filler, -1, {all[f].read, all[f].read}, base);
      const auto on = run(layout, total, Place::Own, 0, true, filler, -1, {all[f].read, all[f].read}, base);
      ASSERT_EQ(on, off);
    }
  }
}

}  // namespace

// A run of compact reals: each value's form (0 full, 1 one, 2 zero, 3 the unused short form, read
// as zero) and the double a full form carries.
struct RealRunLayout {
  std::vector<int> prefix;
  std::vector<double> full;
};

// The run's bits behind lead bits of alternating flags, then a byte of 0x3C: the bytes (the rest
// of the last byte zero), the bits of data, and the values a read of the run should deliver.
Bytes real_run_bytes(const RealRunLayout& run, int lead, int64_t* bits, std::vector<double>* expected) {
  std::vector<bool> out;
  for (int i = 0; i < lead; ++i) out.push_back(i & 1);
  auto put = [&out](uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) out.push_back(((value >> i) & 1) != 0);
  };
  expected->clear();
  for (size_t i = 0; i < run.prefix.size(); ++i) {
    put(static_cast<uint64_t>(run.prefix[i]), 2);
    if (run.prefix[i] == 0) {
      // The double's bytes in little-endian order.
      const uint64_t v = std::bit_cast<uint64_t>(run.full[i]);
      for (int b = 0; b < 8; ++b) put((v >> (8 * b)) & 0xFF, 8);
      expected->push_back(run.full[i]);
    } else {
      expected->push_back(run.prefix[i] == 1 ? 1.0 : 0.0);
    }
  }
  put(0x3C, 8);
  *bits = static_cast<int64_t>(out.size());
  Bytes bytes((out.size() + 7) / 8, 0);
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return bytes;
}

// What a run read did: its answer, the values (bit patterns; a value not delivered keeps its
// pattern), the held status, the position and byte position, then an 8-bit read behind it.
struct RunOutcome {
  bool taken = false;
  uint64_t value[16] = {};
  Status held = StatusOk;
  int64_t position = 0;
  int32_t tell = 0;
  Status behind_status = StatusOk;
  int behind = 0;
  int64_t behind_position = 0;
  bool operator==(const RunOutcome& o) const {
    return taken == o.taken && std::equal(value, value + 16, o.value) && held == o.held && position == o.position &&
           tell == o.tell && behind_status == o.behind_status && behind == o.behind &&
           behind_position == o.behind_position;
  }
};

std::ostream& operator<<(std::ostream& out, const RunOutcome& o) {
  out << "taken " << o.taken << " held " << o.held << " position " << o.position << " tell " << o.tell << " behind "
      << o.behind_status << "/" << o.behind << "/" << o.behind_position << " values" << std::hex;
  for (uint64_t v : o.value) out << " " << v;
  return out << std::dec;
}

// Reads a run of count reals from the first bits bits of bytes, in own blocks (room < 0) or
// borrowed (bits a multiple of 8) with room bytes of 0xA5 loadable behind, from bit start on.
RunOutcome read_real_run(HandleTable* table, const Bytes& bytes, int64_t bits, int32_t room, bool road, int64_t start,
                         int count, bool* took_road) {
  S s(table, nullptr);
  s.setReadRoad(road);
  Bytes borrowed;
  RunOutcome o;
  if (room < 0) {
    EXPECT_EQ(s.stream().writeBits(bytes.data(), static_cast<int32_t>(bits)), StatusOk);
  } else {
    borrowed.assign(bytes.begin(), bytes.begin() + bits / 8);
    const auto n = static_cast<int32_t>(borrowed.size());
    borrowed.resize(borrowed.size() + room, 0xA5);
    if (n == 0 || !s.stream().borrowForReading(borrowed.data(), n, n + room)) {
      ADD_FAILURE() << "not borrowed";
      return o;
    }
  }
  EXPECT_EQ(s.seekBits(start, 0), StatusOk);
  double values[16];
  for (int i = 0; i < 16; ++i) values[i] = 100.0 + i;
  o.taken = s.readRealRun(values, count);
  *took_road = s.onReadRoad();
  for (int i = 0; i < 16; ++i) o.value[i] = bits_of(values[i]);
  o.held = s.status();
  o.position = s.bitPosition();
  o.tell = s.tell();
  int8_t behind = 0x5A;
  o.behind_status = s.readInt8(&behind);
  o.behind = behind;
  o.behind_position = s.bitPosition();
  EXPECT_EQ(s.stream().bitPosition(), o.behind_position);
  return o;
}

// The run decoded on the road (no branch on the forms) against the value-by-value decode off it:
// every run length 1-16, every combination of forms for runs of up to four values and random ones
// for longer runs, at every bit offset, cut at every bit in own blocks and at every byte borrowed
// with 0-40 bytes loadable behind. Where the whole run lies in the data, it is taken and delivers
// the values its bits carry.
TEST_F(BlockMemoryReadRoadTest, RealRunOnTheRoadReadsAlikeTheValueByValueDecode) {
  std::mt19937_64 random(20261228);
  const double specials[] = {0.0, 1.0, -0.0, -1.0, 2.5, 1e300, -3.25e-300,
                             std::bit_cast<double>(0xFFFFFFFFFFFFFFFFull), std::bit_cast<double>(0x8000000000000001ull)};
  auto any_double = [&]() {
    const uint64_t pick = random() % 12;
    if (pick < std::size(specials)) return specials[pick];
    return std::bit_cast<double>(random());
  };
  std::vector<RealRunLayout> layouts;
  for (int count = 1; count <= 16; ++count) {
    if (count <= 4) {
      int combinations = 1;
      for (int i = 0; i < count; ++i) combinations *= 4;
      for (int c = 0; c < combinations; ++c) {
        RealRunLayout run;
        for (int i = 0, rest = c; i < count; ++i, rest /= 4) {
          run.prefix.push_back(rest % 4);
          run.full.push_back(any_double());
        }
        layouts.push_back(run);
      }
    } else {
      for (int k = 0; k < 6; ++k) {
        RealRunLayout run;
        for (int i = 0; i < count; ++i) {
          // Runs mostly short, mostly full and mixed.
          const uint64_t pick = random() % 8;
          run.prefix.push_back(k == 0 ? (pick < 6 ? 2 : static_cast<int>(pick % 4))
                               : k == 1 ? (pick < 6 ? 0 : static_cast<int>(pick % 4))
                                        : static_cast<int>(pick % 4));
          run.full.push_back(any_double());
        }
        layouts.push_back(run);
      }
    }
  }
  int whole_taken = 0;
  for (size_t l = 0; l < layouts.size(); ++l) {
    const RealRunLayout& run = layouts[l];
    const int count = static_cast<int>(run.prefix.size());
    for (int lead = 0; lead < 8; ++lead) {
      SCOPED_TRACE(::testing::Message() << "layout " << l << " count " << count << " lead " << lead);
      int64_t total = 0;
      std::vector<double> expected;
      const Bytes bytes = real_run_bytes(run, lead, &total, &expected);
      const int64_t run_end = total - 8;
      // Long runs are cut at every bit near their end and every eighth bit elsewhere.
      const bool long_run = count > 6;
      for (int64_t bits = lead; bits <= total; ++bits) {
        if (long_run && bits < run_end - 80 && bits % 8 != 3) continue;
        SCOPED_TRACE(::testing::Message() << "own, bits " << bits);
        bool took_off = false;
        bool took_on = false;
        const RunOutcome off = read_real_run(&table_, bytes, bits, -1, false, lead, count, &took_off);
        const RunOutcome on = read_real_run(&table_, bytes, bits, -1, true, lead, count, &took_on);
        ASSERT_EQ(on, off);
        EXPECT_FALSE(took_off);
        if (bits >= run_end) {
          ASSERT_TRUE(on.taken);
          EXPECT_TRUE(took_on) << "own blocks leave room to load behind the data";
          for (int i = 0; i < count; ++i) EXPECT_EQ(on.value[i], bits_of(expected[i])) << "value " << i;
          EXPECT_EQ(on.position, run_end);
        } else {
          EXPECT_FALSE(on.taken);
        }
      }
      for (int64_t byte_count = 1; byte_count * 8 <= total + 7; ++byte_count) {
        const int64_t bits = byte_count * 8;
        if (long_run && bits < run_end - 80) continue;
        for (int32_t room = 0; room <= 40; ++room) {
          if (bits < run_end && room % 8 != 1 && room != 40) continue;
          SCOPED_TRACE(::testing::Message() << "borrowed, bytes " << byte_count << " room " << room);
          bool took_off = false;
          bool took_on = false;
          const RunOutcome off = read_real_run(&table_, bytes, bits, room, false, lead, count, &took_off);
          const RunOutcome on = read_real_run(&table_, bytes, bits, room, true, lead, count, &took_on);
          ASSERT_EQ(on, off);
          // Where the longest forms of the run could not be loaded the run may be declined (its
          // callers then read value by value); where they can, it is taken on the road.
          if (bits >= run_end && lead + int64_t{count} * 66 <= (byte_count + room - 9) * 8) {
            ASSERT_TRUE(on.taken);
            EXPECT_TRUE(took_on);
            ++whole_taken;
          }
          if (on.taken) {
            for (int i = 0; i < count; ++i) EXPECT_EQ(on.value[i], bits_of(expected[i])) << "value " << i;
          }
          if (bits < run_end) {
            EXPECT_FALSE(on.taken);
          }
        }
      }
    }
  }
  EXPECT_GT(whole_taken, 0) << "the road decoded whole runs";
}

}  // namespace tracery
