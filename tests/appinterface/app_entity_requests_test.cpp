/*
 * Drives the request dispatcher from the application's side and checks both the replies and the
 * state left in the drawing. Each request is queued on a ScriptedPeer with a lambda that fills the
 * items of its exchange buffer; run() or app_request_dispatch then serves the queue, and replies
 * are read back by request index. Names returned in one reply, such as a selection set's, are
 * captured by value and put into the requests of later peers. The vector plot tests put their own
 * function into g_app_entity_services, either to record its arguments or to write a real file.
 */
#include "appinterface/app_entity_requests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app_list_fixture.h"
#include "appinterface/request_codes.h"
#include "appinterface/app_entity_services.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/request_dispatcher.h"
#include "foundation/viewport_record.h"
#include "output/output_device_selection.h"
#include "output/vector_plot_file.h"
#include "bridge/group_access.h"

namespace tracery {
namespace {

using testing::AppListTest;
using testing::ListMaker;
using testing::ScriptedPeer;

class AppEntityRequestsTest : public AppListTest {
 protected:
  // Assembles four bytes, lowest first, so the result does not depend on the host's byte order: 2,
  // 0, 0, 0 gives 2. The top byte is widened to unsigned before the shift because 24 places could
  // otherwise reach the sign bit of an int. There is no bounds check, so the caller must know that
  // at + 3 is inside the vector.
  static int32_t buffer_i32_of(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
  }
  // An item keeps its tag at offset 2 and the two halves of a name at 4 and 8. The tag is not
  // looked at here, so a test checks it separately.
  static std::pair<int32_t, int32_t> nameIn(const ExchangeBuffer& b, int item = 0) {
    return {buffer_i32(b, item * kItemSize + 4), buffer_i32(b, item * kItemSize + 8)};
  }
  static std::pair<int32_t, int32_t> nameOf(ObjectId id) {
    int32_t n = 0, c = 0;
    app_name_of(id, &n, &c);
    return {n, c};
  }
};

TEST_F(AppEntityRequestsTest, TheWalkGivesTheFirstEntityWithoutANameAndTheLastOne) {
  const ObjectId first = line(0, 0, 1, 1);
  const ObjectId last = line(2, 2, 3, 3);
  peer_.request(kRequestNextEntity);
  // Asking for the entity after the last one must end the walk with an empty reply rather than
  // start it again.
  peer_.request(kRequestNextEntity, [=](ExchangeBuffer& b) { putName(b, 0, kTagEntityName, last); });
  peer_.request(kRequestLastEntity);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagEntityName);
  EXPECT_EQ(nameIn(peer_.reply(0)), nameOf(first));
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(1)), kTagNone);
  EXPECT_EQ(nameIn(peer_.reply(2)), nameOf(last));
}

TEST_F(AppEntityRequestsTest, ATransformOfASetWithAnErasedMemberChangesNothing) {
  const ObjectId a = line(0, 0, 1, 0);
  const ObjectId b = line(0, 1, 1, 1);
  // A set of both, made through the set requests.
  peer_.request(kRequestSetAdd, [=](ExchangeBuffer& buf) { putName(buf, 0, kTagEntityName, a); });
  ASSERT_EQ(run(), 1);
  const auto set = nameIn(peer_.reply(0));
  ASSERT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagSetName);
  ScriptedPeer second;
  // Writes the set's name into any item, because the requests differ in where they expect it: the
  // transform takes it in item 0, while adding to an existing set takes it in item 1.
  auto put_set = [set](ExchangeBuffer& buf, int item) {
    put_buffer_i16(buf, item * kItemSize + 2, kTagSetName);
    put_buffer_i32(buf, item * kItemSize + 4, set.first);
    put_buffer_i32(buf, item * kItemSize + 8, set.second);
  };
  auto transform = [put_set](ExchangeBuffer& buf) {
    put_set(buf, 0);
    // The first three rows are the unchanged axes and the fourth is the shift, sent as points in
    // items 1 to 4. A start at x = 0 therefore goes to 10, and b's end at y = 1 goes to 21.
    const double columns[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 20, 0}};
    for (int i = 0; i < 4; ++i) {
      put_buffer_i16(buf, (1 + i) * kItemSize + 2, kTagPoint3);
      for (int k = 0; k < 3; ++k) put_buffer_f64(buf, (1 + i) * kItemSize + 4 + 8 * k, columns[i][k]);
    }
  };
  second.request(kRequestSetAdd, [=](ExchangeBuffer& buf) {
    putName(buf, 0, kTagEntityName, b);
    put_set(buf, 1);
  });
  second.end();
  second.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  // b is erased after it joined the set.
  seek_current_entity(b);
  // Erasing acts on the current entity, so the seek has to come first and the cursor is closed
  // afterwards.
  erase_current_entity_dropping_display();
  close_current_entity();
  ScriptedPeer refused;
  refused.request(kRequestTransformSet, transform);
  refused.end();
  refused.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(ScriptedPeer::tag(refused.reply(0)), -1);
  EXPECT_EQ(g_app_error, kAppErrorErased);
  // The live member a must not have moved either: the request is refused as a whole, not applied
  // to the members that could take it.
  EXPECT_DOUBLE_EQ(read(a).point1.x, 0.0);
  // Restored, the whole set moves.
  ASSERT_EQ(app_toggle_erase(b), 1);
  ScriptedPeer third;
  third.request(kRequestTransformSet, transform);
  third.end();
  third.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(ScriptedPeer::tag(third.reply(0)), 100);
  EXPECT_DOUBLE_EQ(read(a).point1.x, 10.0);
  EXPECT_DOUBLE_EQ(read(b).point2.y, 21.0);
}

// What the fake vector plot stage was handed.
struct FakePlot {
  int calls = 0;
  bool whole = false;
  std::vector<ObjectId> entities;
  // Starts at -1, which no request here passes, so a stage that was never called can't be mistaken
  // for one called with 0 or 1.
  int normals = -1;
};
FakePlot g_plot;

TEST_F(AppEntityRequestsTest, TheVectorPlotFileOfASetOrOfTheDrawingRepliesItsName) {
  g_plot = FakePlot{};
  g_app_entity_services.render_vector_plot = [](const std::vector<ObjectId>* entities, int normals, std::string* name) {
    ++g_plot.calls;
    // A null list means the whole drawing, which is different from a list with no members.
    g_plot.whole = entities == nullptr;
    if (entities) g_plot.entities = *entities;
    g_plot.normals = normals;
    *name = "/private/plot-1.vpf";
    return 1;
  };
  const ObjectId a = line(0, 0, 1, 0);
  // Stays outside the set, so a plot of the set and a plot of the drawing have different contents.
  line(0, 1, 1, 1);
  peer_.request(kRequestSetAdd, [=](ExchangeBuffer& buf) { putName(buf, 0, kTagEntityName, a); });
  ASSERT_EQ(run(), 1);
  const auto set = nameIn(peer_.reply(0));
  ScriptedPeer second;
  second.request(kRequestVectorPlotFile, [set](ExchangeBuffer& buf) {
    put_buffer_i16(buf, 2, kTagSetName);
    put_buffer_i32(buf, 4, set.first);
    put_buffer_i32(buf, 8, set.second);
    put_buffer_i16(buf, kItemSize + 2, kTagShort);
    put_buffer_i16(buf, kItemSize + 4, 1);
  });
  // With no items at all, the request means the whole drawing, and the normals argument falls back
  // to 0.
  second.request(kRequestVectorPlotFile);
  // A set name of no set: no file; a text where the set goes: refused.
  second.request(kRequestVectorPlotFile, [set](ExchangeBuffer& buf) {
    put_buffer_i16(buf, 2, kTagSetName);
    put_buffer_i32(buf, 4, set.first + 1000);
    put_buffer_i32(buf, 8, set.second);
  });
  second.request(kRequestVectorPlotFile, [](ExchangeBuffer& buf) { ScriptedPeer::putText(buf, 0, "ALL"); });
  second.end();
  second.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(ScriptedPeer::code(second.reply(0)), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(second.reply(0)), kTagText);
  EXPECT_EQ(ScriptedPeer::text(second.reply(0)), "/private/plot-1.vpf");
  EXPECT_EQ(ScriptedPeer::tag(second.reply(1)), kTagText);
  // Four requests were served, but only the first two may call the stage.
  ASSERT_EQ(g_plot.calls, 2) << "neither the unknown set nor the refused request reached the stage";
  // The last call was the whole drawing without normals; the first had the set's one member.
  EXPECT_TRUE(g_plot.whole);
  EXPECT_EQ(g_plot.normals, 0);
  EXPECT_EQ(ScriptedPeer::tag(second.reply(2)), kTagNone);
  EXPECT_EQ(ScriptedPeer::code(second.reply(3)), kReplyFailed);
  EXPECT_EQ(g_app_error, kAppErrorDamagedRequest);

  // The fake keeps the flags of its latest call only, so the first request is sent again alone to
  // see what the stage received for a set.
  g_plot = FakePlot{};
  ScriptedPeer third;
  third.request(kRequestVectorPlotFile, [set](ExchangeBuffer& buf) {
    put_buffer_i16(buf, 2, kTagSetName);
    put_buffer_i32(buf, 4, set.first);
    put_buffer_i32(buf, 8, set.second);
    put_buffer_i16(buf, kItemSize + 2, kTagShort);
    put_buffer_i16(buf, kItemSize + 4, 1);
  });
  third.end();
  third.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_FALSE(g_plot.whole);
  EXPECT_EQ(g_plot.entities, std::vector<ObjectId>{a});
  EXPECT_EQ(g_plot.normals, 1);
}

TEST_F(AppEntityRequestsTest, EntitiesAreMadeChangedAndMeasuredByRequest) {
  const ObjectId plain = line(0, 0, 1, 1);
  peer_.request(kRequestExtDataRoom, [=](ExchangeBuffer& b) { putName(b, 0, kTagEntityName, plain); });
  peer_.request(kRequestMakeEntity, [](ExchangeBuffer& b) {
    putGroupText(b, 0, 0, "CIRCLE");
    putGroupPoint(b, 1, 10, 5, 5, 0);
    // The radius travels as a real under the tag for group 40. The next request leaves this item
    // out and is otherwise the same.
    put_buffer_i16(b, 2 * kItemSize + 2, app_group_tag(40, 0));
    put_buffer_f64(b, 2 * kItemSize + 4, 2.5);
  });
  peer_.request(kRequestMakeEntity, [](ExchangeBuffer& b) {
    putGroupText(b, 0, 0, "CIRCLE");
    putGroupPoint(b, 1, 10, 5, 5, 0);
  });
  peer_.request(kRequestChangeEntity, [=](ExchangeBuffer& b) {
    // Group -1 carries the name of the entity to change; the groups after it hold the new values,
    // here colour 2.
    putName(b, 0, static_cast<int16_t>(app_group_tag(-1, 0)), plain);
    putGroupShort(b, 1, 62, 2);
  });
  peer_.request(109);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagLong);
  EXPECT_EQ(buffer_i32(peer_.reply(0), 4), 16383);
  // The circle is made and named; the one without a radius is not.
  const ExchangeBuffer& made = peer_.reply(1);
  EXPECT_EQ(ScriptedPeer::tag(made, 0), kTagShort);
  EXPECT_EQ(buffer_i16(made, 4), 1);
  ASSERT_EQ(ScriptedPeer::tag(made, 1), kTagEntityName);
  ObjectId circle;
  // Returns 0 for a valid name and fills in the id, which lets the test read the circle from the
  // drawing instead of trusting the reply.
  ASSERT_EQ(app_name_valid(nameIn(made, 1).first, nameIn(made, 1).second, &circle), 0);
  EXPECT_DOUBLE_EQ(read(circle).radius, 2.5);
  // A circle that can't be made is answered with a short of 0, where success gives 1 followed by
  // the new name.
  EXPECT_EQ(buffer_i16(peer_.reply(2), 4), 0);
  EXPECT_EQ(buffer_i16(peer_.reply(3), 4), 1);
  EXPECT_EQ(read(plain).colour, 2);
  // A table-served code without a handler is answered as unknown.
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(4)), kReplyFailed);
  EXPECT_EQ(g_app_error, kAppErrorUnknownRequest);
}

TEST_F(AppEntityRequestsTest, TableRecordsAreMadeAndFoundByRequest) {
  peer_.request(kRequestMakeTableRecord, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagShort);
    put_buffer_i16(b, 4, 0);
    putGroupText(b, 1, 0, "LAYER");
    putGroupText(b, 2, 2, "PEER");
    putGroupShort(b, 3, 62, 1);
  });
  peer_.request(kRequestTableSearch, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagShort);
    put_buffer_i16(b, 4, 0);
    ScriptedPeer::putText(b, 1, "LAYER");
    ScriptedPeer::putText(b, 2, "PEER");
  });
  // Unlike the two requests before it, this one has no leading short, so the table and record
  // names start at item 0.
  peer_.request(kRequestTableRecordObject, [](ExchangeBuffer& b) {
    ScriptedPeer::putText(b, 0, "LAYER");
    ScriptedPeer::putText(b, 1, "PEER");
  });
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagShort);
  EXPECT_EQ(buffer_i16(peer_.reply(0), 4), 1);
  const ExchangeBuffer& found = peer_.reply(1);
  bool colour_one = false;
  // Looks through the items by tag, so the test does not depend on where the colour stands in the
  // reply.
  for (int i = 0; i < kItemCount; ++i)
    if (ScriptedPeer::tag(found, i) == app_group_tag(62, 0)) colour_one = buffer_i16(found, i * kItemSize + 4) == 1;
  EXPECT_TRUE(colour_one);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(2)), kTagEntityName);
}

// A set of one of two lines asked for as a vector plot file with normals: the file holds that
// line alone, its points with normals; an unknown set gets no file.
TEST_F(AppEntityRequestsTest, TheVectorPlotFileOfASetHoldsItsMembersWithNormalsWhenAsked) {
  line(0, 0, 1, 0);
  // Ends at x = 4 while the other line ends at x = 1, so the coordinate read from the file shows
  // which line was written.
  const ObjectId chosen = line(0, 5, 4, 5);
  ViewportRecord view;
  ViewportRecord* const saved = g_current_viewport;
  g_current_viewport = &view;
  // A copy of the whole table, put back at the end of the test so that the replacement below does
  // not stay in place.
  const AppEntityServices services = g_app_entity_services;
  g_app_entity_services.render_vector_plot = [](const std::vector<ObjectId>* members, int normals, std::string* name) {
    // The two sides report success differently: the file writer returns 0, the service returns 1.
    return vector_plot_file_of_members(members, normals, name) == 0 ? 1 : 0;
  };
  peer_.request(kRequestSetAdd, [=](ExchangeBuffer& b) { putName(b, 0, kTagEntityName, chosen); });
  ASSERT_EQ(run(), 1);
  const auto set = nameIn(peer_.reply(0));
  ASSERT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagSetName);
  // Sends one request over a new peer and returns the file name from the reply. Any reply that is
  // not a text becomes an empty string, which the checks below read as no file.
  auto ask = [](std::pair<int32_t, int32_t> name, int16_t normals) {
    ScriptedPeer peer;
    peer.request(kRequestVectorPlotFile, [=](ExchangeBuffer& b) {
      put_buffer_i16(b, 2, kTagSetName);
      put_buffer_i32(b, 4, name.first);
      put_buffer_i32(b, 8, name.second);
      put_buffer_i16(b, kItemSize + 2, kTagShort);
      put_buffer_i16(b, kItemSize + 4, normals);
    });
    peer.end();
    peer.open();
    EXPECT_EQ(app_request_dispatch(13), 1);
    const ExchangeBuffer& reply = peer.reply(0);
    if (ScriptedPeer::tag(reply) != kTagText) return std::string();
    return std::string(reinterpret_cast<const char*>(reply.bytes + 4));
  };
  const std::string path = ask(set, 1);
  // Restored ahead of the assertion, since a failed ASSERT leaves the test at once and the global
  // would keep pointing at the local view.
  g_current_viewport = saved;
  ASSERT_FALSE(path.empty());
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The contents are already in memory, so the file goes before any check on them can end the test
  // early.
  std::remove(path.c_str());
  ASSERT_GE(bytes.size(), 60u);
  EXPECT_EQ(bytes[0], 'H');
  EXPECT_EQ(buffer_i32_of(bytes, 8), 1);  // one entity record
  // Past the layer records: the line's record with flag 8 and its two points with normals.
  std::size_t at = 60;
  // Each layer record is a 3-byte head, whose last two bytes give a length, then that many bytes
  // and one more. A length of 1 moves the position from 60 to 65. The number of such records is
  // read at offset 16.
  for (int32_t i = 0; i < buffer_i32_of(bytes, 16); ++i) at += 3 + static_cast<std::size_t>(bytes[at + 1] | bytes[at + 2] << 8) + 1;
  // The entity record has a 33-byte head and 48 bytes per point, so two points need 129 bytes from
  // here.
  ASSERT_GE(bytes.size(), at + 33 + 2 * 48);
  EXPECT_EQ(bytes[at], 'E');
  EXPECT_EQ(bytes[at + 2] & 8, 8);
  EXPECT_EQ(buffer_i32_of(bytes, at + 20), 2);
  double x = 0;
  // Copied rather than read through a pointer, because the offset need not be aligned for a
  // double. Skipping the head and one 48-byte point lands on the x of the second point.
  std::memcpy(&x, bytes.data() + at + 33 + 48, sizeof x);
  EXPECT_EQ(x, 4.0);  // the second point of the chosen line
  // The request for normals must not outlast the file it was made for.
  EXPECT_EQ(g_vector_plot_normals, 0);
  // An unknown set: nothing.
  g_current_viewport = &view;
  EXPECT_TRUE(ask({set.first + 7, set.second}, 0).empty());
  // No current viewport: no file, and no request left for the next one.
  g_current_viewport = nullptr;
  EXPECT_TRUE(ask(set, 1).empty());
  g_current_viewport = saved;
  g_app_entity_services = services;
}

TEST_F(AppEntityRequestsTest, AGroupsRecordObjectIsTheGroupItself) {
  ObjectId group;
  ASSERT_EQ(make_named_group("DOORS", "", {line(0, 0, 1, 0)}, &group), StatusOk);
  // The group was made as DOORS, so the first lookup also shows that case is ignored; the second
  // names a group that does not exist.
  for (const char* name : {"doors", "WINDOWS"}) {
    peer_.request(kRequestTableRecordObject, [name](ExchangeBuffer& b) {
      ScriptedPeer::putText(b, 0, "GROUP");
      ScriptedPeer::putText(b, 1, name);
    });
  }
  // Cleared so that the error checked at the end can only come from this run.
  g_app_error = 0;
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagEntityName);
  EXPECT_EQ(nameIn(peer_.reply(0)), nameOf(group));
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(1)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorNoSuchObject);
}

}  // namespace
}  // namespace tracery
