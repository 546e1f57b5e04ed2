// The block-memory serializer's write road (typed writes encoded straight into the stream's first
// block at a bit position the serializer keeps) against the stream's road (the road off): the same
// answers, held statuses, positions, ends and bytes of every block (stale bytes behind the end
// included) for every form at every bit offset, over earlier data and stale bytes, across the
// first block's end, with held statuses, memory running out and refused writes, and over random
// sequences of writes, seeks and reads. Also: a record's deferred references kept in the
// serializer come out in order, and an image leaves its destination's check state as it was.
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
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::vector<uint8_t>;
using S = BlockMemorySerializer;

Handle64 h(uint64_t value) { return Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)); }

// Where a serializer stands: the last answer, the held status, positions, sizes and, when asked,
// every byte of every block.
struct State {
  Status answer = StatusOk;
  Status held = StatusOk;
  int64_t position = 0;
  int64_t end = 0;
  int32_t tell = 0;
  int32_t length = 0;
  Bytes bytes;
  bool operator==(const State& o) const {
    return answer == o.answer && held == o.held && position == o.position && end == o.end && tell == o.tell &&
           length == o.length && bytes == o.bytes;
  }
};

std::ostream& operator<<(std::ostream& out, const State& s) {
  return out << "answer " << s.answer << " held " << s.held << " position " << s.position << " end " << s.end
             << " tell " << s.tell << " length " << s.length << " bytes " << s.bytes.size();
}

// The cheap part is read without touching the stream (the road stays taken); with bytes the
// stream is asked for its blocks, which hands the road back first.
State state_of(S& s, Status answer, bool with_bytes) {
  State out;
  out.answer = answer;
  out.held = s.status();
  out.position = s.bitPosition();
  out.end = s.endInBits();
  out.tell = s.tell();
  out.length = s.length();
  if (with_bytes) {
    const BlockMemoryStream& stream = s.stream();
    for (int32_t b = 0; b < stream.blockCount(); ++b) {
      const uint8_t* block = stream.blockAt(b);
      if (block) out.bytes.insert(out.bytes.end(), block, block + stream.blockSize());
    }
    // The stream itself stands where the serializer said.
    EXPECT_EQ(s.stream().bitPosition(), out.position);
    EXPECT_EQ(s.stream().endInBits(), out.end);
  }
  return out;
}

// A write under test.
struct Write {
  std::string name;
  std::function<Status(S&)> run;
};

class BlockMemoryWriteRoadTest : public TraceryTest {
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

  // Every typed write in its forms: compact values at each prefix, reals of every form, points
  // and scales mixing them, handles of 0 to 8 bytes, raw words and runs of bytes up to past the
  // road's piece, texts, blocks, and references plain, based (each of their forms) and deferred,
  // to null, erased and forwarded targets.
  std::vector<Write> writes() {
    std::vector<Write> out;
    auto add = [&](std::string name, std::function<Status(S&)> run) { out.push_back({std::move(name), std::move(run)}); };
    for (int v : {0, 1, -1, 0x7F, -128}) add("int8 " + std::to_string(v), [v](S& s) { return s.writeInt8(static_cast<int8_t>(v)); });
    for (int v : {0, 0xFF}) add("uint8 " + std::to_string(v), [v](S& s) { return s.writeUint8(static_cast<uint8_t>(v)); });
    for (int v : {0, 1, 2}) add("bool " + std::to_string(v), [v](S& s) { return s.writeBool(v); });
    for (int v : {0, 1, 255, 256, 257, -1, 0x7FFF, -0x8000})
      add("int16 " + std::to_string(v), [v](S& s) { return s.writeInt16(static_cast<int16_t>(v)); });
    for (int v : {0, 200, 256, 0xFFFF}) add("uint16 " + std::to_string(v), [v](S& s) { return s.writeUint16(static_cast<uint16_t>(v)); });
    for (int64_t v : {0ll, 1ll, 255ll, 256ll, -1ll, 0x12345678ll})
      add("int32 " + std::to_string(v), [v](S& s) { return s.writeInt32(static_cast<int32_t>(v)); });
    for (uint32_t v : {0u, 9u, 0xFFFFFFFFu}) add("uint32 " + std::to_string(v), [v](S& s) { return s.writeUint32(v); });
    for (double v : {0.0, -0.0, 1.0, -1.0, 2.5, 1e300, 5e-324, __builtin_inf(), __builtin_nan("")})
      add("real " + std::to_string(v), [v](S& s) { return s.writeReal(v); });
    add("point2d", [](S& s) { const double p[2] = {1.5, -0.0}; return s.writePoint2d(p); });
    add("vector2d", [](S& s) { const double p[2] = {0.0, 1e-9}; return s.writeVector2d(p); });
    for (const auto& p : std::vector<std::vector<double>>{{0, 0, 0}, {1, 0, 1}, {1.25, -7, 0}, {3e9, 4e-9, -5}, {-0.0, 1, 1}}) {
      add("point3d", [p](S& s) { return s.writePoint3d(p.data()); });
      add("vector3d", [p](S& s) { return s.writeVector3d(p.data()); });
      add("scale3d", [p](S& s) { return s.writeScale3d(p.data()); });
    }
    for (uint64_t v : {0ull, 0x12ull, 0x1234ull, 0x123456ull, 0x123456789Aull, 0xFFFFFFFFFFFFull, 0x12345678ABCDEFull,
                       0x0123456789ABCDEFull, 0xFEDCBA9876543210ull})
      add("handle " + std::to_string(v), [v](S& s) { const Handle64 x = h(v); return s.writeHandle(&x); });
    for (uint32_t v : {0u, 0x12345678u}) add("raw32", [v](S& s) { return s.writeRaw32(v); });
    add("raw16", [](S& s) { return s.writeRaw16(0xBEEF); });
    for (int n : {0, 1, 3, 7, 8, 9, 15, 64, 256, 257, 600}) {
      add("raw " + std::to_string(n), [n](S& s) {
        Bytes bytes(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37 + 11);
        return s.writeRaw(bytes.data(), n);
      });
    }
    for (const char* text : {"", "ab", "a longer text of some bytes"}) add("string", [text](S& s) { return s.writeString(text); });
    add("null string", [](S& s) { return s.writeString(nullptr); });
    add("bytes", [](S& s) {
      const uint8_t data[5] = {1, 2, 3, 250, 0};
      ByteBlock block;
      block.length = 5;
      block.data = const_cast<uint8_t*>(data);
      return s.writeBytes(&block);
    });
    const ObjectId base = entry(0x1800);
    IdEntry* erased = entry(0x30).entry();
    erased->flags |= kIdErased;
    IdEntry* forwarded = entry(0x31).entry();
    forwarded->flags = kIdForwarded;
    forwarded->target = entry(0x77).entry();
    const std::vector<ObjectId> targets = {kNullId, entry(0x1801), entry(0x17FF), entry(0x1810), entry(0x17F0),
                                           entry(0x12), entry(0x2800), entry(0x123456789A), entry(0xFFFFFFFFFFFF),
                                           entry(0x0123456789ABCDEF), ObjectId(erased), ObjectId(forwarded)};
    for (size_t t = 0; t < targets.size(); ++t) {
      const ObjectId target = targets[t];
      const std::string n = " to " + std::to_string(t);
      add("weak" + n, [target](S& s) { return s.writeWeakRef(&target); });
      add("strong" + n, [target](S& s) { return s.writeStrongRef(&target); });
      add("owning strong" + n, [target](S& s) { return s.writeOwningStrongRef(&target); });
      add("owning weak" + n, [target](S& s) { return s.writeOwningWeakRef(&target); });
      add("based weak" + n, [target, base](S& s) { return s.writeBasedWeakRef(&target, &base); });
      add("based strong" + n, [target, base](S& s) { return s.writeBasedStrongRef(&target, &base); });
      // Kept apart and written behind the fields, based on the object.
      add("deferred" + n, [target, base](S& s) {
        s.beginDeferredReferences();
        s.writeWeakRef(&target);
        s.writeInt16(300);
        s.writeBasedStrongRef(&target, &base);
        s.writeReal(2.5);
        return s.writeDeferredReferences(base);
      });
    }
    // Runs of reals, and an entity's common fields in their forms (kept apart, then written).
    for (int count : {1, 3, 10, 16}) {
      add("real run " + std::to_string(count), [count](S& s) {
        const double pool[6] = {0.0, 1.0, -2.5, 1e-300, -0.0, 3.0};
        double values[16];
        for (int i = 0; i < count; ++i) values[i] = pool[(i * 5 + count) % 6];
        return s.writeRealRun(values, count);
      });
    }
    const ObjectId layer = entry(0x10);
    const ObjectId linetype = entry(0x14);
    const ObjectId previous = entry(0x17FF);
    const ObjectId next = entry(0x1801);
    for (int form = 0; form < 12; ++form) {
      EntityCommonFields fields;
      fields.layer = form == 5 ? ObjectId(erased) : form == 6 ? kNullId : layer;
      fields.linetype = linetype;
      fields.previous = form == 7 ? kNullId : previous;
      fields.next = next;
      fields.standardLinetype = form % 2 == 0;
      fields.adjacent = form % 3 == 0;
      fields.colour = static_cast<uint16_t>(std::vector<int>{256, 0, 7, 300, 255, 0xFFFF}[static_cast<size_t>(form % 6)]);
      fields.visibility = static_cast<uint16_t>(form % 4 == 1 ? 1 : 0);
      fields.scale = std::vector<double>{1.0, 0.0, 2.5, -0.0}[static_cast<size_t>(form % 4)];
      add("entity common " + std::to_string(form), [fields, base](S& s) {
        s.beginDeferredReferences();
        s.writeBool(1);
        s.writeEntityCommon(fields);
        s.writeReal(4.5);
        return s.writeDeferredReferences(base);
      });
    }
    return out;
  }

  HandleTable table_{nullptr};
};

// How the bytes under a write lie before it.
enum class Ground { Fresh, OverData, OverStale };

void prepare(S& s, Ground ground, int lead) {
  Bytes pattern(48);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i % 2 ? 0xA5 : 0x5A);
  if (ground == Ground::OverData) {
    s.writeRaw(pattern.data(), static_cast<int32_t>(pattern.size()));
    s.seekBits(19, 0);
  } else if (ground == Ground::OverStale) {
    // The block keeps what it held behind the end after a reset.
    s.writeRaw(pattern.data(), static_cast<int32_t>(pattern.size()));
    s.reset();
  }
  for (int i = 0; i < lead; ++i) s.writeBool(i & 1);
}

// Every write at every bit offset, on a fresh block, over data written before (inside the data)
// and over stale bytes behind the end, with an 8-bit write behind it: both roads alike, byte for
// byte, and the road taken where the form fits its block.
TEST_F(BlockMemoryWriteRoadTest, EveryWriteGivesTheStreamsBytesAtEveryBitOffset) {
  const std::vector<Write> all = writes();
  int taken = 0;
  for (const Write& w : all) {
    for (Ground ground : {Ground::Fresh, Ground::OverData, Ground::OverStale}) {
      for (int lead = 0; lead < 8; ++lead) {
        SCOPED_TRACE(::testing::Message() << w.name << " ground " << static_cast<int>(ground) << " lead " << lead);
        State seen[2];
        State after[2];
        for (int road = 0; road < 2; ++road) {
          S s(&table_, nullptr);
          s.setWriteRoad(road == 1);
          prepare(s, ground, lead);
          const Status answer = w.run(s);
          if (road == 1 && s.onWriteRoad()) ++taken;
          if (road == 0) {
            EXPECT_FALSE(s.onWriteRoad());
          }
          seen[road] = state_of(s, answer, false);
          const Status behind = s.writeInt8(0x3C);
          after[road] = state_of(s, behind, true);
        }
        ASSERT_EQ(seen[1], seen[0]);
        ASSERT_EQ(after[1], after[0]);
      }
    }
  }
  EXPECT_GT(taken, static_cast<int>(all.size()) * 3 * 8 / 2) << "the road is taken for most writes";
}

// Writes that begin a few bytes before the first block's end, at every bit offset: what does not
// fit is handed to the stream, which goes on into the next block; both roads alike.
TEST_F(BlockMemoryWriteRoadTest, WritesAcrossTheFirstBlocksEndGiveTheStreamsBytes) {
  const std::vector<Write> all = writes();
  Bytes fill(kBlockMemoryBlockSize);
  for (size_t i = 0; i < fill.size(); ++i) fill[i] = static_cast<uint8_t>(i * 7);
  for (const Write& w : all) {
    for (int before : {0, 1, 2, 3, 5, 8, 9, 10, 11, 16, 17, 24, 33, 40}) {
      for (int lead = 0; lead < 8; ++lead) {
        SCOPED_TRACE(::testing::Message() << w.name << " bytes before the end " << before << " lead " << lead);
        State after[2];
        for (int road = 0; road < 2; ++road) {
          S s(&table_, nullptr);
          s.setWriteRoad(road == 1);
          s.writeRaw(fill.data(), kBlockMemoryBlockSize - before);
          for (int i = 0; i < lead; ++i) s.writeBool(i & 1);
          const Status answer = w.run(s);
          s.writeInt8(0x3C);
          after[road] = state_of(s, answer, true);
        }
        ASSERT_EQ(after[1], after[0]);
      }
    }
  }
}

// Statuses: a held status stops every write on both roads with nothing moved; memory running
// out where a write crosses into a new block answers 6 on both; bytes borrowed for reading and a
// trimmed stream refuse writes (3) on both, with the same report.
TEST_F(BlockMemoryWriteRoadTest, HeldStatusesMemoryRunningOutAndRefusedWritesAnswerAlike) {
  enum class Case { Held151, Held6, OutOfMemoryAtTheEnd, Borrowed, TrimmedEnd };
  const std::vector<Write> all = writes();
  Bytes fill(kBlockMemoryBlockSize);
  Bytes borrowed(64, 0x33);
  for (Case c : {Case::Held151, Case::Held6, Case::OutOfMemoryAtTheEnd, Case::Borrowed, Case::TrimmedEnd}) {
    for (const Write& w : all) {
      SCOPED_TRACE(::testing::Message() << w.name << " case " << static_cast<int>(c));
      State after[2];
      size_t reports[2] = {0, 0};
      for (int road = 0; road < 2; ++road) {
        reset_block_memory_stream_state();
        S s(&table_, nullptr);
        s.setWriteRoad(road == 1);
        switch (c) {
          case Case::Held151:
            s.writeInt16(300);
            s.setStatus(StatusOutOfRange151);
            break;
          case Case::Held6:
            s.writeBool(1);
            s.setStatus(StatusOutOfMemory);
            break;
          case Case::OutOfMemoryAtTheEnd:
            s.writeRaw(fill.data(), kBlockMemoryBlockSize - 3);
            s.writeBool(1);
            g_block_allocations_before_failure = 0;
            break;
          case Case::Borrowed:
            ASSERT_TRUE(s.stream().borrowForReading(borrowed.data(), 40, 64));
            break;
          case Case::TrimmedEnd:
            s.writeRaw(fill.data(), 100);
            ASSERT_EQ(s.stream().trim(), StatusOk);
            ASSERT_EQ(s.seekBits(100 * 8, 0), StatusOk);
            break;
        }
        const Status answer = w.run(s);
        EXPECT_FALSE(s.onWriteRoad());
        reports[road] = takeReports().size();
        after[road] = state_of(s, answer, c != Case::Borrowed && c != Case::TrimmedEnd);
        g_block_allocations_before_failure = -1;
      }
      ASSERT_EQ(after[1], after[0]);
      EXPECT_EQ(reports[1], reports[0]);
    }
  }
  // A held status is answered by a write, good input on a fresh serializer is taken.
  S held(&table_, nullptr);
  held.setStatus(StatusOutOfRange151);
  EXPECT_EQ(held.writeReal(2.5), StatusOutOfRange151);
  EXPECT_EQ(held.bitPosition(), 0);
  S fresh(&table_, nullptr);
  EXPECT_EQ(fresh.writeReal(2.5), StatusOk);
  EXPECT_TRUE(fresh.onWriteRoad());
  EXPECT_EQ(fresh.bitPosition(), 66);
}

// Random runs of writes (some large enough to cross into further blocks), seeks by bits and
// bytes from every origin (some out of range), reads between them, resets, and looks at the
// stream: both roads alike after every step, bytes compared every few steps and at the end.
TEST_F(BlockMemoryWriteRoadTest, RandomSequencesOfWritesSeeksAndReadsAgree) {
  const std::vector<Write> all = writes();
  int on_road = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    S off(&table_, nullptr);
    S on(&table_, nullptr);
    off.setWriteRoad(false);
    S* pair[2] = {&off, &on};
    for (int step = 0; step < 400; ++step) {
      const uint32_t pick = rng() % 100;
      const size_t which = rng() % all.size();
      const int64_t end = off.endInBits();
      const int64_t target = static_cast<int64_t>(rng() % static_cast<uint32_t>(end + 17)) - 8;
      const int origin = static_cast<int>(rng() % 3);
      const uint32_t read = rng() % 6;
      State seen[2];
      uint64_t value[2] = {0, 0};
      for (int r = 0; r < 2; ++r) {
        S& s = *pair[r];
        Status answer = StatusOk;
        if (pick < 60) {
          answer = all[which].run(s);
        } else if (pick < 72) {
          answer = s.seekBits(origin == 1 ? target - s.bitPosition() : origin == 2 ? target - end : target,
                              origin);
        } else if (pick < 76) {
          answer = s.seek(static_cast<int32_t>(target / 8), 0);
        } else if (pick < 92) {
          switch (read) {
            case 0: { int v = 0; answer = s.readBool(&v); value[r] = static_cast<uint64_t>(v); break; }
            case 1: { int16_t v = 0; answer = s.readInt16(&v); value[r] = static_cast<uint16_t>(v); break; }
            case 2: { double v = 0; answer = s.readReal(&v); std::memcpy(&value[r], &v, 8); break; }
            case 3: { uint32_t v = 0; answer = s.readRaw32(&v); value[r] = v; break; }
            case 4: { Handle64 v; answer = s.readHandle(&v); value[r] = (uint64_t{v.highWord()} << 32) | v.lowWord(); break; }
            default: { uint8_t v = 0; answer = s.readUint8(&v); value[r] = v; break; }
          }
          // A failed read leaves a status; it is cleared on both so the run goes on.
          if (answer != StatusOk) s.clearStatus();
        } else if (pick < 94) {
          s.reset();
          s.setDatabase(&table_);
        } else {
          // Looking at the stream hands the road back.
          answer = s.stream().tell() & 0x7F;
        }
        seen[r] = state_of(s, answer, step % 25 == 24);
        if (r == 1 && s.onWriteRoad()) ++on_road;
      }
      ASSERT_EQ(seen[1], seen[0]) << "step " << step << " pick " << pick << " " << all[which].name;
      ASSERT_EQ(value[1], value[0]) << "step " << step;
    }
    ASSERT_EQ(state_of(on, StatusOk, true), state_of(off, StatusOk, true));
  }
  EXPECT_GT(on_road, 0);
}

// A record's references kept in the serializer (more of them than it keeps, with the list looked
// at halfway) come out behind the fields in the order written, as plain writes put them there.
TEST_F(BlockMemoryWriteRoadTest, DeferredReferencesComeOutInTheOrderWrittenPastWhatTheSerializerKeeps) {
  const ObjectId base = entry(0x1800);
  std::vector<ObjectId> targets;
  for (int i = 0; i < 40; ++i) targets.push_back(entry(0x1700 + 0x13 * static_cast<uint64_t>(i)));
  targets[5] = kNullId;
  for (int count : {1, 15, 16, 17, 40}) {
    for (int look_at : {-1, 3, 16}) {
      SCOPED_TRACE(::testing::Message() << count << " references, list looked at after " << look_at);
      S deferred(&table_, nullptr);
      deferred.writeRaw32(0);
      deferred.beginDeferredReferences();
      S plain(&table_, nullptr);
      plain.writeRaw32(0);
      for (int i = 0; i < count; ++i) {
        deferred.writeInt16(static_cast<int16_t>(i));
        plain.writeInt16(static_cast<int16_t>(i));
        if (i % 3 == 0) {
          ASSERT_EQ(deferred.writeBasedWeakRef(&targets[i], &base), StatusOk);
        } else {
          ASSERT_EQ(deferred.writeStrongRef(&targets[i]), StatusOk);
        }
        if (i == look_at) {
          ASSERT_NE(deferred.collectList(), nullptr);
          IdListIterator it(deferred.collectList());
          int listed = 0;
          for (Status more = it.start(); more == StatusOk; more = it.step()) {
            ObjectId id;
            int kind = 0;
            it.current(&id, &kind);
            EXPECT_EQ(id, targets[listed]);
            EXPECT_EQ(kind, listed % 3 == 0 ? kReferenceBasedWeak : kReferenceStrong);
            ++listed;
          }
          EXPECT_EQ(listed, i + 1);
        }
      }
      const int64_t fields_end = deferred.bitPosition();
      EXPECT_EQ(fields_end, plain.bitPosition());
      ASSERT_EQ(deferred.writeDeferredReferences(base), StatusOk);
      for (int i = 0; i < count; ++i) {
        if (i % 3 == 0) {
          plain.writeBasedWeakRef(&targets[i], &base);
        } else {
          plain.writeStrongRef(&targets[i]);
        }
      }
      ASSERT_EQ(state_of(deferred, StatusOk, true), state_of(plain, StatusOk, true));
    }
  }
  // Without deferral nothing is kept: the references are written in place.
  S none(&table_, nullptr);
  none.setCollecting(0);
  EXPECT_EQ(none.writeDeferredReferences(base), StatusMissingArgument);
}

// An image's check value runs over its length and bytes only: the destination's check state
// (running or not, and its value) is as it was afterwards, and the image reads back verified.
TEST_F(BlockMemoryWriteRoadTest, AnImageLeavesItsDestinationsCheckStateAsItFoundIt) {
  const uint8_t sentinel[kImageSentinelSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int checked : {0, 1}) {
    for (int running : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "checked " << checked << " running " << running);
      S image(&table_, nullptr);
      image.writeInt16(300);
      image.writeReal(2.5);
      S destination(&table_, nullptr);
      FilingContext* context = destination.filingContext();
      ASSERT_NE(context, nullptr);
      if (running) {
        context->startCheck();
        destination.writeRaw32(0x12345678);
        context->checkLow = 0x31;
        context->checkHigh = 0x42;
      }
      const FilingContext before = *context;
      ASSERT_EQ(image.writeImage(&destination, sentinel, checked, 0), StatusOk);
      EXPECT_EQ(context->checkEnabled, before.checkEnabled);
      EXPECT_EQ(context->checkLow, before.checkLow);
      EXPECT_EQ(context->checkHigh, before.checkHigh);
      destination.seek(running ? 4 : 0, 0);
      S back(&table_, nullptr);
      ASSERT_EQ(back.readImage(&destination, sentinel, checked, 0), StatusOk);
      int16_t i16 = 0;
      double real = 0;
      EXPECT_EQ(back.readInt16(&i16), StatusOk);
      EXPECT_EQ(back.readReal(&real), StatusOk);
      EXPECT_EQ(i16, 300);
      EXPECT_EQ(real, 2.5);
    }
  }
}

}  // namespace
}  // namespace tracery
