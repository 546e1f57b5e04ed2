/*
 * Tests the records an application exchanges with the program, each a block of bytes whose first
 * byte is its kind. Record builds such a block; some tests send it through the request channel,
 * cut into buffer-sized pieces by the fixture's send, and others hand it to app_process_record
 * directly. Answers are written into the same bytes, so a record can be read after it was
 * processed. Kinds 0 to 3 (header, vertices, end, faces) build one polyline over several calls and
 * rely on state kept between them, so their order matters.
 */
#include "appinterface/app_record_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app_list_fixture.h"
#include "appinterface/app_entity_lists.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"

namespace tracery {
namespace {

using testing::AppListTest;
using testing::ScriptedPeer;

// A record as the application lays it out.
struct Record {
  // The block has its full size from the start, whatever length says, so there is room for answers
  // behind the declared length and fields that were not set read as zero.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kRecordSize, 0);
  int length = kRecordFixedSize;
  explicit Record(int kind) { bytes[0] = static_cast<uint8_t>(kind); }
  // Stored low byte first: -4 is 0xFFFC and becomes the bytes FC FF.
  Record& word(int at, int16_t v) {
    bytes[at] = static_cast<uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    return *this;
  }
  // The point lies at kRecordFixedSize + index * kRecordPointSize, with x, y and z as eight bytes
  // each, low byte first. The count at offset 16 is not touched, which lets a test declare more
  // points than it writes.
  Record& point(int index, double x, double y, double z) {
    const double v[3] = {x, y, z};
    const int at = kRecordFixedSize + index * kRecordPointSize;
    for (int i = 0; i < 3; ++i) {
      uint64_t bits;
      std::memcpy(&bits, &v[i], 8);
      for (int b = 0; b < 8; ++b) bytes[at + 8 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    length = std::max(length, at + kRecordPointSize);
    return *this;
  }
  Record& entity(int at, ObjectId id) {
    int32_t n = 0, c = 0;
    app_name_of(id, &n, &c);
    std::memcpy(bytes.data() + at, &n, 4);
    std::memcpy(bytes.data() + at + 4, &c, 4);
    return *this;
  }
  // Leaves length alone, so whoever writes names behind the fixed part has to set it.
  Record& name(int at, const char* text) {
    std::strcpy(reinterpret_cast<char*>(bytes.data() + at), text);
    return *this;
  }
  int16_t word_at(int at) const { return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8); }
  double real_at(int at) const {
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = bits << 8 | bytes[at + b];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
};

class AppRecordChannelTest : public AppListTest {
 protected:
  // Queues the process-record request of the record and the pieces the program asks for.
  void send(const Record& r, int declared = -1) {
    // A negative declared means the record's own length; a test passes another value to announce a
    // length that the record does not have.
    const int length = declared < 0 ? r.length : declared;
    const std::vector<uint8_t> bytes = r.bytes;
    peer_.request(kRequestProcessRecord, [=](ExchangeBuffer& b) {
      put_buffer_i16(b, 2, kTagLong);
      put_buffer_i32(b, 4, kRecordChannelHandle);
      put_buffer_i16(b, kItemSize + 2, kTagLong);
      put_buffer_i32(b, kItemSize + 4, length);
      // The smallest of three bounds: the announced length, the size of the byte block and the
      // room left in the buffer. The middle one keeps the copy inside the block when a test
      // announces kRecordSize + 1.
      const int n = std::min(std::min(length, kRecordSize), kExchangeBufferSize - kRecordFirstPieceOffset);
      std::memcpy(b.bytes + kRecordFirstPieceOffset, bytes.data(), static_cast<size_t>(n));
    });
    if (length > kRecordSize) return;  // refused before any piece is asked for
    // The first message carries kExchangeBufferSize - kRecordFirstPieceOffset bytes, and each
    // further one continues at sent. A record that fits in the first message queues no further
    // steps.
    for (int sent = kExchangeBufferSize - kRecordFirstPieceOffset; sent < length;
         sent += kExchangeBufferSize - kRecordPieceOffset) {
      // Added as a plain step and not through request, since it continues the record already under
      // way.
      peer_.steps.push_back([=](ExchangeBuffer& b) {
        std::memset(b.bytes, 0, sizeof b.bytes);
        put_buffer_i16(b, 2, kTagLong);
        put_buffer_i32(b, 4, length);
        const int n = std::min(length - sent, kExchangeBufferSize - kRecordPieceOffset);
        std::memcpy(b.bytes + kRecordPieceOffset, bytes.data() + sent, static_cast<size_t>(n));
      });
    }
  }
  void open() { peer_.request(kRequestOpenChannel); }
};

TEST_F(AppRecordChannelTest, OpeningTwiceGivesTheSameHandleAndAnOpenWithAnArgumentIsRefused) {
  open();
  open();
  peer_.request(kRequestOpenChannel, [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 0, "x"); });
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagLong);
  EXPECT_EQ(buffer_i32(peer_.reply(0), 4), buffer_i32(peer_.reply(1), 4));
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(2)), kReplyFailed);
  EXPECT_EQ(g_app_error, kAppErrorBadRecord);
}

TEST_F(AppRecordChannelTest, APolylineArrivesAsHeaderVerticesAndEndOfSequence) {
  const int16_t peer_layer = layer("PEER", 0, 1);
  Record header(0);
  header.word(16, 0).word(18, 3).name(20, "PEER");
  // A vertex record with count 0 is accepted and adds nothing, so the drawing ends with five
  // entities: header, three vertices and end.
  Record none(1);
  none.word(16, 0);
  Record three(1);
  three.word(16, 3).point(0, 0, 0, 0).point(1, 5, 0, 0).point(2, 5, 5, 0);
  Record end(2);
  open();
  send(header);
  send(none);
  send(three);
  send(end);
  EXPECT_EQ(run(), 1);
  // Reply 0 belongs to the open request, so the four records have replies 1 to 4.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(ScriptedPeer::code(peer_.reply(i)), kReplyOk) << i;
  const auto entities = walk();
  ASSERT_EQ(entities.size(), 5u);
  EXPECT_EQ(entities[0].first, kCorePolyline);
  EXPECT_EQ(entities[4].first, kCoreSequenceEnd);
  const EntityRecord corner = read(entities[3].second);
  EXPECT_DOUBLE_EQ(corner.point2.x, 5.0);
  EXPECT_DOUBLE_EQ(corner.point2.y, 5.0);
  EXPECT_EQ(corner.layer, peer_layer);
  EXPECT_EQ(read(entities[0].second).colour, 3);
  // The end of sequence answers the polyline's name.
  const ExchangeBuffer& named = peer_.reply(4);
  ObjectId polyline;
  // The record starts at kRecordPieceOffset in the reply, so its name field at 16 is read from
  // kRecordPieceOffset + 16 and the check number four bytes on. app_name_valid returns 0 for a
  // good name.
  ASSERT_EQ(app_name_valid(buffer_i32(named, kRecordPieceOffset + 16), buffer_i32(named, kRecordPieceOffset + 20),
                           &polyline),
            0);
  EXPECT_EQ(polyline, entities[0].second);
}

TEST_F(AppRecordChannelTest, CountsBeyondTheDeclaredLengthAreRefusedAndMakeNothing) {
  Record header(0);
  // The header opens a polyline for the vertex records below. It is processed directly, and the
  // lambda only gives the call a local place for answers.
  ASSERT_EQ([&] {
    int answers = 0;
    return app_process_record(header.bytes.data(), header.length, &answers);
  }(), 1);
  const size_t made = walk().size();
  // Three vertices declared, room for one.
  Record short_of(1);
  short_of.word(16, 3).point(0, 1, 1, 0);
  // A record longer than the buffer.
  Record huge(1);
  huge.word(16, 1).point(0, 1, 1, 0);
  open();
  send(short_of);
  send(huge, kRecordSize + 1);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(1)), kReplyFailed);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(2)), kReplyFailed);
  EXPECT_EQ(g_app_error, kAppErrorBadRecord);
  EXPECT_EQ(walk().size(), made);
  // Paths and texts are checked the same way.
  Record paths(13);
  // Two paths declared; the first (one point) fills the record, the second's count is missing.
  paths.word(16, 2).word(kRecordFixedSize, 1).word(kRecordFixedSize + 2, 7);
  paths.length = kRecordFixedSize + 4 + kRecordPointSize;
  Record texts(14);
  // With both bytes 0xFF the count at 16 is 65535, or -1 as a signed word; the record can hold
  // neither.
  texts.bytes[16] = 0xFF;
  texts.bytes[17] = 0xFF;
  int answers = 0;
  EXPECT_EQ(app_process_record(paths.bytes.data(), paths.length, &answers), 0);
  EXPECT_EQ(app_process_record(texts.bytes.data(), texts.length, &answers), 0);
  // A vertex record of the right length is taken.
  Record fits(1);
  // The polyline opened at the start is still open after all the refusals, so this vertex is added
  // to it.
  fits.word(16, 1).point(0, 1, 1, 0);
  EXPECT_EQ(app_process_record(fits.bytes.data(), fits.length, &answers), 1);
  EXPECT_EQ(walk().size(), made + 1);
}

TEST_F(AppRecordChannelTest, VerticesAreReadBackUntilTheEndOfSequence) {
  int answers = 0;
  Record header(0);
  header.word(16, 1);
  Record three(1);
  three.word(16, 3).point(0, 1, 0, 0).point(1, 2, 0, 0).point(2, 3, 0, 0);
  Record end(2);
  ASSERT_EQ(app_process_record(header.bytes.data(), header.length, &answers), 1);
  ASSERT_EQ(app_process_record(three.bytes.data(), three.length, &answers), 1);
  ASSERT_EQ(app_process_record(end.bytes.data(), end.length, &answers), 1);
  Record polyline(4);
  // Processing the end wrote the polyline's name into bytes 16 to 23 of its record; the reading
  // record takes it from there.
  std::memcpy(polyline.bytes.data() + 16, end.bytes.data() + 16, 8);
  ASSERT_EQ(app_process_record(polyline.bytes.data(), polyline.length, &answers), 1);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(polyline.word_at(16) & 1, 1);
  Record first(5);
  // Offset 16 asks for a number of vertices and offset 20 answers how many came. The position is
  // kept between calls: two of the three come here, the next request for 5 gets the last one, and
  // a further one gets 0 and still succeeds.
  first.word(16, 2);
  ASSERT_EQ(app_process_record(first.bytes.data(), first.length, &answers), 1);
  EXPECT_EQ(first.word_at(20), 2);
  EXPECT_DOUBLE_EQ(first.real_at(kRecordFixedSize), 1.0);
  EXPECT_DOUBLE_EQ(first.real_at(kRecordFixedSize + kRecordPointSize), 2.0);
  Record rest(5);
  rest.word(16, 5);
  ASSERT_EQ(app_process_record(rest.bytes.data(), rest.length, &answers), 1);
  EXPECT_EQ(rest.word_at(20), 1);
  EXPECT_DOUBLE_EQ(rest.real_at(kRecordFixedSize), 3.0);
  Record after(5);
  after.word(16, 5);
  ASSERT_EQ(app_process_record(after.bytes.data(), after.length, &answers), 1);
  EXPECT_EQ(after.word_at(20), 0);
  // A line is not read as a polyline.
  const ObjectId l = line(0, 0, 1, 1);
  Record wrong(4);
  int32_t n = 0, c = 0;
  app_name_of(l, &n, &c);
  std::memcpy(wrong.bytes.data() + 16, &n, 4);
  std::memcpy(wrong.bytes.data() + 20, &c, 4);
  // The name is good but belongs to a line, which gives -1; a malformed record gives 0 instead.
  EXPECT_EQ(app_process_record(wrong.bytes.data(), wrong.length, &answers), -1);
}

// Takes the record by reference because app_process_record writes its answers into it, and drops
// the answers flag for tests that do not need it.
int process(Record& r) {
  int answers = 0;
  return app_process_record(r.bytes.data(), r.length, &answers);
}

TEST_F(AppRecordChannelTest, PolyfaceFacesTakeTheirNumbersAndTheirOwnOrTheHeadersProperties) {
  const int16_t red = layer("RED", 0, 1);
  const int16_t peer = layer("PEER", 0, 2);
  Record header(0);
  // Flag 64 makes a polyface mesh; colour 5 and layer PEER are what faces without their own values
  // take over.
  header.word(16, 64).word(18, 5).name(20, "PEER");
  Record corners(1);
  corners.word(16, 4).point(0, 0, 0, 0).point(1, 1, 0, 0).point(2, 1, 1, 0).point(3, 0, 1, 0);
  ASSERT_EQ(process(header), 1);
  ASSERT_EQ(process(corners), 1);
  // Two faces; the second on layer RED, the first keeping the header's layer.
  Record faces(3);
  const int numbers = kRecordFixedSize, layers = kRecordFixedSize + 16;
  // Offsets 18 and 20 tell where the two arrays start, counted from the start of the record. Each
  // face has four 16-bit numbers, so two faces take 16 bytes and the layer names follow right
  // after them.
  faces.word(16, 2).word(18, static_cast<int16_t>(numbers)).word(20, static_cast<int16_t>(layers));
  // A fourth number of 0 leaves a triangle, and the sign of -4 must survive: it is written at
  // numbers + 8 + 4 and read back as face_vertices[2] of the second face.
  const int16_t vertex_numbers[2][4] = {{1, 2, 3, 0}, {1, 3, -4, 0}};
  for (int f = 0; f < 2; ++f)
    for (int k = 0; k < 4; ++k) faces.word(numbers + 8 * f + 2 * k, vertex_numbers[f][k]);
  faces.name(layers + kRecordNameSize, "RED");
  faces.length = layers + 2 * kRecordNameSize;
  ASSERT_EQ(process(faces), 1);
  Record end(2);
  ASSERT_EQ(process(end), 1);
  const auto entities = walk();
  // Header, four corners, two faces and end, which puts the faces at 5 and 6.
  ASSERT_EQ(entities.size(), 8u);
  for (int f = 0; f < 2; ++f) {
    const EntityRecord face = read(entities[5 + f].second);
    EXPECT_EQ(face.vertex_flags & 0xC0, 128) << f;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(face.face_vertices[k], vertex_numbers[f][k]) << f;
    EXPECT_EQ(face.colour, 5) << f;
  }
  EXPECT_EQ(read(entities[5].second).layer, peer);
  EXPECT_EQ(read(entities[6].second).layer, red);

  // Names for three faces in a record that holds two: refused, nothing made.
  const size_t made = walk().size();
  Record again(0);
  again.word(16, 64);
  ASSERT_EQ(process(again), 1);
  Record short_of(3);
  short_of.word(16, 3).word(20, static_cast<int16_t>(layers));
  short_of.length = layers + 2 * kRecordNameSize;
  EXPECT_EQ(process(short_of), 0);
  EXPECT_EQ(g_app_error, kAppErrorBadRecord);
  EXPECT_EQ(walk().size(), made + 1) << "only the new header";
}

TEST_F(AppRecordChannelTest, APolylineAndAMeshAreChangedByVertexIndex) {
  Record header(0);
  Record three(1);
  three.word(16, 3).point(0, 0, 0, 0).point(1, 5, 0, 0).point(2, 5, 5, 0);
  Record end(2);
  ASSERT_EQ(process(header), 1);
  ASSERT_EQ(process(three), 1);
  ASSERT_EQ(process(end), 1);
  const auto entities = walk();
  ASSERT_EQ(entities.size(), 5u);
  const ObjectId polyline = entities[0].second;
  // Closed, and the third vertex moved.
  Record change(7);
  // Offset 24 holds the new flags and offset 26 the number of index and point pairs that follow
  // the fixed part.
  change.entity(16, polyline).word(24, 1).word(26, 1);
  // Only the low half of the 32-bit index is written; the high half is zero already.
  change.word(kRecordFixedSize, 2);
  {
    // The pair: a 32-bit index, then the point.
    const double p[3] = {7, 8, 0};
    for (int i = 0; i < 3; ++i) std::memcpy(change.bytes.data() + kRecordFixedSize + 4 + 8 * i, &p[i], 8);
  }
  change.length = kRecordFixedSize + 4 + kRecordPointSize;
  ASSERT_EQ(process(change), 1);
  EXPECT_EQ(read(polyline).polyline_flags & 1, 1);
  EXPECT_DOUBLE_EQ(read(entities[3].second).point2.x, 7.0);
  EXPECT_DOUBLE_EQ(read(entities[3].second).point2.y, 8.0);

  struct Case {
    const char* what;
    int kind;
    int32_t index;
    int result;
    int16_t error;
  };
  const Case refused[] = {
      {"an index past the last vertex", 7, 3, 0, kAppErrorBadRecord},
      {"a negative index", 7, -1, 0, kAppErrorBadRecord},
      {"a mesh change of a plain polyline", 8, 0, -1, kAppErrorWrongType},
  };
  for (const Case& c : refused) {
    Record r(c.kind);
    // Flags 0 would open the closed polyline, so the flag still being 1 afterwards shows that a
    // refused record leaves the header unchanged.
    r.entity(16, polyline).word(24, 0).word(26, 1);
    std::memcpy(r.bytes.data() + kRecordFixedSize, &c.index, 4);
    r.length = kRecordFixedSize + 4 + kRecordPointSize;
    g_app_error = 0;
    EXPECT_EQ(process(r), c.result) << c.what;
    EXPECT_EQ(g_app_error, c.error) << c.what;
    EXPECT_EQ(read(polyline).polyline_flags & 1, 1) << c.what << ": the flags stay";
    EXPECT_DOUBLE_EQ(read(entities[1].second).point2.x, 0.0) << c.what;
  }

  // A 2 x 2 mesh: the vertex at M 1, N 0 is the third.
  Record mesh(0);
  // Flag 16 makes a mesh, with its M count at 84 and its N count at 86.
  mesh.word(16, 16).word(84, 2).word(86, 2);
  Record four(1);
  // N runs fastest, so the vertex at M m, N n is number m * 2 + n, counted from 0: M 1, N 0 is
  // number 2. The mesh header is all[5] in the walk, which puts that vertex at all[8].
  four.word(16, 4).point(0, 0, 0, 0).point(1, 0, 1, 0).point(2, 1, 0, 0).point(3, 1, 1, 0);
  ASSERT_EQ(process(mesh), 1);
  ASSERT_EQ(process(four), 1);
  ASSERT_EQ(process(end), 1);
  const auto all = walk();
  ASSERT_EQ(all.size(), 5u + 6u);
  Record move(8);
  move.entity(16, all[5].second).word(24, 16).word(26, 1);
  // A mesh change splits the four index bytes into two words, M and then N.
  move.word(kRecordFixedSize, 1).word(kRecordFixedSize + 2, 0);
  const double up[3] = {1, 0, 3};
  for (int i = 0; i < 3; ++i) std::memcpy(move.bytes.data() + kRecordFixedSize + 4 + 8 * i, &up[i], 8);
  move.length = kRecordFixedSize + 4 + kRecordPointSize;
  ASSERT_EQ(process(move), 1);
  EXPECT_DOUBLE_EQ(read(all[8].second).point2.z, 3.0);
  // N 2 lies outside the mesh.
  move.word(kRecordFixedSize + 2, 2);
  EXPECT_EQ(process(move), 0);
}

TEST_F(AppRecordChannelTest, ExtendedDataOfTheNamedApplicationsComesOutAsMemoryRecords) {
  registerApplication("FIRST");
  registerApplication("SECOND");
  testing::ListMaker make;
  make.text(0, "POINT").point(10, 0, 0).marker().text(1001, "FIRST").text(1000, "one").point(1010, 1, 2, 3);
  make.text(1001, "SECOND").word(1070, 7);
  ObjectId point;
  ASSERT_EQ(app_make_entity_from_list(make.get(), &point), kMakeDone);
  Record out(9);
  // The pattern lies at offset 28 and may hold wildcards; "FIR*" takes FIRST and leaves SECOND
  // out.
  out.entity(16, point).name(28, "FIR*");
  int answers = 0;
  ASSERT_EQ(app_process_record(out.bytes.data(), out.length, &answers), 1);
  EXPECT_EQ(answers, 1);
  // 1001 FIRST, 1000 one, 1010 the point, then the end; nothing of SECOND.
  int at = kRecordFixedSize;
  // The items carry the group code less 1000, so 1001 is 1, 1000 is 0 and 1010 is 10, and 255
  // closes the list. A text is a length byte and its characters with no terminator.
  EXPECT_EQ(out.word_at(at), 1);
  EXPECT_EQ(out.bytes[at + 2], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.bytes.data() + at + 3), 5), "FIRST");
  at += 2 + 1 + 5;
  EXPECT_EQ(out.word_at(at), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.bytes.data() + at + 3), 3), "one");
  at += 2 + 1 + 3;
  EXPECT_EQ(out.word_at(at), 10);
  EXPECT_DOUBLE_EQ(out.real_at(at + 2), 1.0);
  EXPECT_DOUBLE_EQ(out.real_at(at + 18), 3.0);
  at += 2 + kRecordPointSize;
  EXPECT_EQ(out.word_at(at), 255);

  // Without a pattern nothing is given but the end; a name that no longer passes is refused.
  Record none(9);
  none.entity(16, point);
  ASSERT_EQ(app_process_record(none.bytes.data(), none.length, &answers), 1);
  EXPECT_EQ(none.word_at(kRecordFixedSize), 255);
  Record bad(9);
  bad.entity(16, point);
  // The changed byte belongs to the check number at 20 to 23, so the entity's number stays right
  // but the two no longer agree.
  bad.bytes[20] ^= 0x5A;
  EXPECT_EQ(app_process_record(bad.bytes.data(), bad.length, &answers), -1);
  EXPECT_EQ(g_app_error, kAppErrorBadName);
}

TEST_F(AppRecordChannelTest, ExtendedDataSentInReplacesTheNamedApplicationsAndKeepsTheOthers) {
  registerApplication("FIRST");
  registerApplication("SECOND");
  testing::ListMaker make;
  make.text(0, "POINT").point(10, 0, 0).marker().text(1001, "FIRST").text(1000, "one");
  make.text(1001, "SECOND").word(1070, 7);
  ObjectId point;
  ASSERT_EQ(app_make_entity_from_list(make.get(), &point), kMakeDone);
  // FIRST with the text "two" and the long 70000.
  auto items = [&](int kind, bool ended) {
    Record r(kind);
    r.entity(16, point);
    int at = kRecordFixedSize;
    r.word(at, 1);
    r.bytes[at + 2] = 5;
    std::memcpy(r.bytes.data() + at + 3, "FIRST", 5);
    at += 8;
    r.word(at, 0);
    r.bytes[at + 2] = 3;
    std::memcpy(r.bytes.data() + at + 3, "two", 3);
    at += 6;
    r.word(at, 71);
    // 70000 does not fit a 16-bit word, so it shows that an item of code 71 is read as four bytes.
    const int32_t big = 70000;
    std::memcpy(r.bytes.data() + at + 2, &big, 4);
    at += 6;
    if (ended) {
      r.word(at, 255);
      at += 2;
    }
    r.length = at;
    return r;
  };
  int answers = 0;
  const int room = app_ext_data_room(point);
  // Kind 10 only checks the items and reports a size at offset 24; kind 11 takes the same layout
  // and stores them.
  Record check = items(10, true);
  ASSERT_EQ(app_process_record(check.bytes.data(), check.length, &answers), 1);
  EXPECT_EQ(answers, 1);
  int32_t size = 0;
  std::memcpy(&size, check.bytes.data() + 24, 4);
  EXPECT_GT(size, 0);
  EXPECT_EQ(app_ext_data_room(point), room) << "checking stores nothing";

  // Without its end the items are refused and nothing changes.
  Record open_ended = items(11, false);
  EXPECT_EQ(app_process_record(open_ended.bytes.data(), open_ended.length, &answers), 0);
  EXPECT_EQ(g_app_error, kAppErrorBadRecord);
  EXPECT_EQ(app_ext_data_room(point), room);

  Record store = items(11, true);
  ASSERT_EQ(app_process_record(store.bytes.data(), store.length, &answers), 1);
  const char* patterns[] = {"*"};
  TypedValue* list = nullptr;
  ASSERT_EQ(app_entity_to_list(point, patterns, 1, &list), 0);
  std::vector<std::string> apps;
  std::string text;
  int16_t word = 0;
  int32_t number = 0;
  for (const TypedValue* n = list; n; n = n->next) {
    if (n->code == 1001) apps.emplace_back(n->value.text);
    if (n->code == 1000) text = n->value.text;
    if (n->code == 1070) word = n->value.int16;
    if (n->code == 1071) number = n->value.int32;
  }
  // The texts were copied into strings in the loop, so the list, which is the caller's to free,
  // can go now.
  app_list_free(list);
  EXPECT_EQ(apps.size(), 2u);
  EXPECT_EQ(text, "two");
  EXPECT_EQ(number, 70000);
  EXPECT_EQ(word, 7) << "SECOND's data kept";
}

}  // namespace
}  // namespace tracery
