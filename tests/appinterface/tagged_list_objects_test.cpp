#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/dictionary_facade.h"
#include "api/table_facade.h"
#include "appinterface/app_entity_lists.h"
#include "appinterface/app_table_lists.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/tagged_list_objects.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"
#include "serialization/group_codes.h"
#include "store/class_descriptors.h"
#include "store/interface_strings.h"

#include "app_list_fixture.h"

namespace tracery {
namespace {

using testing::AppListTest;
using testing::ListMaker;

class TaggedListObjectsTest : public AppListTest {
 protected:
  // A layer made through its table-record list, and its id.
  static ObjectId makeLayer(const char* name, int16_t colour) {
    ListMaker list;
    list.word(70, 0).text(0, "LAYER").text(2, name).word(62, colour);
    EXPECT_EQ(app_make_table_record(list.get(), 0), 1) << name;
    DbObjectFacade* table = nullptr;
    ObjectId id;
    EXPECT_EQ(g_current_database->databaseImpl()->getTable(kTableKindLayer, &table, 0), StatusOk);
    static_cast<TableFacade*>(table)->getIdByName(name, &id, 0);
    table->close();
    return id;
  }
  static int16_t colourOf(ObjectId layer) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, layer, 0, 0), StatusOk);
    const auto* impl = static_cast<LayerRecordImpl*>(table_record_impl_of(object));
    const int16_t colour = impl->off ? static_cast<int16_t>(-impl->colour.colourIndex()) : impl->colour.colourIndex();
    object->close();
    return colour;
  }
  static const char* layerClass() { return g_layer_record_class_desc->recordName(); }
};

// The last entity-name node names the object; a list without one, or with a forged name, is
// refused with its error number.
TEST_F(TaggedListObjectsTest, TheLastEntityNameNamesTheObject) {
  const ObjectId first = makeLine(0, 0, 1, 1);
  const ObjectId second = makeLine(2, 2, 3, 3);
  ListMaker two;
  two.name(first).name(second).text(0, "LINE");
  ObjectId id;
  EXPECT_EQ(classify_list_entity(two.get(), &id), 2);
  EXPECT_EQ(id, second);
  ListMaker none;
  none.text(0, "LINE");
  EXPECT_EQ(classify_list_entity(none.get(), &id), -1);
  EXPECT_EQ(g_tagged_list_error, kListErrorNoEntityName);
  ListMaker forged;
  forged.name(first);
  const_cast<TypedValue*>(forged.get())->value.words[1] ^= 0x55;
  EXPECT_EQ(classify_list_entity(forged.get(), &id), -1);
  EXPECT_EQ(g_tagged_list_error, kListErrorBadName);
}

// A layer switched off through its list (colour 5 to -5) changes the record and the layer
// usage map; a list whose handle is not the record's changes nothing and answers 33.
TEST_F(TaggedListObjectsTest, ALayerSwitchedOffRebuildsTheUsageMapAndAWrongHandleIsRefused) {
  const ObjectId layer = makeLayer("PIPES", 5);
  refresh_layer_maps();
  const int index = lookup_layer_index("PIPES");
  ASSERT_GE(index, 0);
  ASSERT_LT(static_cast<size_t>(index), g_layer_colours.size());
  EXPECT_EQ(g_layer_colours[static_cast<size_t>(index)], 5);
  {
    ListMaker wrong;
    wrong.name(layer).text(0, layerClass()).text(5, "FFFFF").text(100, kTableRecordSubclassMarker).text(100, "LayerRecord");
    wrong.text(2, "PIPES").word(70, 0).word(62, 3);
    EXPECT_EQ(apply_tagged_list(wrong.get()), 1);
    EXPECT_EQ(g_tagged_list_error, kListErrorHandle);
    EXPECT_EQ(colourOf(layer), 5);
  }
  ListMaker off;
  off.name(layer).text(0, layerClass()).text(100, kTableRecordSubclassMarker).text(100, "LayerRecord");
  off.text(2, "PIPES").word(70, 0).word(62, -5);
  EXPECT_EQ(apply_tagged_list(off.get()), 0) << g_tagged_list_error;
  EXPECT_EQ(g_tagged_list_error, 0);
  EXPECT_EQ(colourOf(layer), -5);
  EXPECT_EQ(g_layer_colours[static_cast<size_t>(index)], -5);
}

// The reader of a list: group 1001 and -3 end a search; past the end it delivers code 0 once
// with 0, then the same pair again; a chunk of length 0 comes with no bytes.
TEST_F(TaggedListObjectsTest, TheListReaderStopsItsSearchesAndItsEndAsTheBoundariesSay) {
  ListMaker list;
  list.real(40, 2.5).text(1001, "SURVEY").real(40, 9.0);
  TypedValue* chunk = app_list_node_new(310);
  chunk->value.chunk.length = 0;
  chunk->value.chunk.data = nullptr;
  const_cast<TypedValue*>(list.get())->next->next->next = chunk;
  TaggedListReader reader(list.get());
  TypedValue found{};
  EXPECT_EQ(reader.findPair(1001, &found), 0);
  ASSERT_EQ(reader.findPair(40, &found), 1);
  EXPECT_DOUBLE_EQ(found.value.real, 2.5);
  free_group_value(&found);
  TypedValue pair{};
  EXPECT_EQ(reader.readPair(&pair), StatusOk);
  EXPECT_EQ(pair.code, 40);
  // The search for the second 40 stops at the application name before it.
  EXPECT_EQ(reader.findPair(40, &found), 0);
  EXPECT_EQ(reader.readPair(&pair), StatusOk);
  EXPECT_EQ(pair.code, 1001);
  EXPECT_EQ(reader.readPair(&pair), StatusOk);
  EXPECT_EQ(reader.readPair(&pair), StatusOk);
  EXPECT_EQ(pair.code, 310);
  EXPECT_EQ(pair.value.chunk.length, 0);
  EXPECT_EQ(pair.value.chunk.data, nullptr);
  EXPECT_EQ(reader.fetchPair(), 0);
  EXPECT_EQ(reader.currentPair().code, 0);
  EXPECT_EQ(reader.fetchPair(), 1);
  EXPECT_EQ(reader.currentPair().code, 0);
}

// An object handed over waits among the pending objects under a token; the record names it by
// the token, never by address; a record with a token no pending object has, or a damaged one,
// is refused and the pending objects are dropped.
TEST_F(TaggedListObjectsTest, AHandedOverObjectIsTakenBackByItsTokenAndAnUnknownTokenIsRefused) {
  ListMaker list;
  list.text(0, layerClass()).text(100, kTableRecordSubclassMarker).text(100, "LayerRecord");
  list.text(2, "DUCTS").word(70, 0).word(62, 4);
  std::vector<uint8_t> stream;
  ASSERT_EQ(hand_over_object_from_list(list.get(), &stream), 1) << g_tagged_list_error;
  ASSERT_EQ(stream.size(), kHandOverRecordSize);
  EXPECT_EQ(std::memcmp(stream.data() + 4, kHandOverRecordName, 7), 0);
  EXPECT_EQ(pending_object_count(), 1u);
  DbObjectFacade* taken = nullptr;
  int space = -1;
  // Looking does not take.
  EXPECT_EQ(take_pending_object(stream.data(), stream.size(), 0, &taken, &space), 1);
  EXPECT_EQ(taken, nullptr);
  EXPECT_EQ(pending_object_count(), 1u);
  std::vector<uint8_t> forged = stream;
  forged[13] ^= 0x40;
  EXPECT_EQ(take_pending_object(forged.data(), forged.size(), 1, &taken, &space), 0);
  EXPECT_EQ(pending_object_count(), 0u);
  ASSERT_EQ(hand_over_object_from_list(list.get(), &stream), 1);
  const std::vector<uint8_t> second(stream.end() - static_cast<long>(kHandOverRecordSize), stream.end());
  EXPECT_EQ(take_pending_object(second.data(), second.size() - 1, 1, &taken, &space), 0);
  ASSERT_EQ(hand_over_object_from_list(list.get(), &stream), 1);
  const std::vector<uint8_t> third(stream.end() - static_cast<long>(kHandOverRecordSize), stream.end());
  ASSERT_EQ(take_pending_object(third.data(), third.size(), 1, &taken, &space), 1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(space, 0);
  EXPECT_STREQ(table_record_impl_of(taken)->storedName(), "DUCTS");
  EXPECT_EQ(pending_object_count(), 0u);
  delete_runtime_object(taken);
}

// The core-item serializer places the held handle and space flag by its order table.
TEST_F(TaggedListObjectsTest, TheHeldHandleAndSpaceGoInFrontOfTheFirstGroupOutsideTheOrder) {
  const ObjectId line = makeLine(0, 0, 1, 1);
  Handle64 handle;
  handle.setFromHex("2A");
  struct Case {
    const char* what;
    int suspend;
    std::vector<std::string> writes;  // "h" the handle, "s" space 1, "m" the order's first (100), "t" a text 1
    std::vector<int> codes;           // after the entity name
  } cases[] = {
      {"handle, first entry, space, outside", 0, {"h", "m", "s", "t"}, {100, 5, 67, 1}},
      {"handle, outside", 0, {"h", "t"}, {5, 1}},
      {"after the order, space at once", 0, {"h", "m", "t", "s"}, {100, 5, 1, 67}},
      {"no order", 1, {"t", "h", "s"}, {1, 5, 67}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoreItemSerializer s(1);
    s.begin(line, 0);
    if (c.suspend) s.suspendOrder(0);
    for (const std::string& w : c.writes) {
      if (w == "h") s.writeHandle(5, &handle);
      if (w == "s") s.writeInt16(67, 1);
      if (w == "m") s.writeText(100, "DrawingEntity");
      if (w == "t") s.writeText(1, "abc");
    }
    EXPECT_EQ(s.finish(), StatusOk);
    TypedValue* list = s.takeList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->code, -1);
    std::vector<int> got;
    for (const TypedValue* n = list->next; n; n = n->next) got.push_back(n->code);
    EXPECT_EQ(got, c.codes);
    for (const TypedValue* n = list; n; n = n->next) {
      if (n->code == 5) {
        EXPECT_STREQ(n->value.text, "2A");
      }
    }
    app_list_free(list);
  }
}

// A chunk longer than the exchange carries is refused; one within it is copied whole.
TEST_F(TaggedListObjectsTest, AChunkOver127BytesIsRefusedAndAShorterOneIsCopied) {
  std::vector<uint8_t> bytes(128, 0x5A);
  ByteBlock block{128, bytes.data()};
  CoreItemSerializer big(1);
  big.begin(kNullId, 0);
  big.suspendOrder(0);
  EXPECT_NE(big.writeBytes(310, &block), StatusOk);
  app_list_free(big.takeList());
  CoreItemSerializer fine(1);
  fine.begin(kNullId, 0);
  fine.suspendOrder(0);
  block.length = 127;
  EXPECT_EQ(fine.writeBytes(310, &block), StatusOk);
  TypedValue* list = fine.takeList();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->value.chunk.length, 127);
  EXPECT_EQ(std::memcmp(list->next->value.chunk.data, bytes.data(), 127), 0);
  app_list_free(list);
}

// In item mode the groups go into the exchange buffer from item 1: the leading order first, each
// value within the buffer, an item of tag 0 at the end; an erased object gives no result.
TEST_F(TaggedListObjectsTest, AnObjectsItemsStartWithItsOrderAndEndWithTagZero) {
  const ObjectId line = makeLine(0, 0, 4, 3);
  TypedValue* list = object_to_tagged_items(line, nullptr, 1);
  ASSERT_NE(list, nullptr);
  std::vector<int> codes;
  for (const TypedValue* n = list; n; n = n->next) codes.push_back(n->code);
  app_list_free(list);
  // The entity name, the record name, then the order: its first entry and the held handle.
  ASSERT_GE(codes.size(), 5u);
  EXPECT_EQ(codes[0], -1);
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(codes[2], 100);
  EXPECT_EQ(codes[3], 5);
  std::memset(g_core_item_array.bytes, 0x7F, sizeof g_core_item_array.bytes);
  EXPECT_EQ(object_to_tagged_items(line, nullptr, 0), nullptr);
  // The items follow the list's groups one for one, without the entity name.
  size_t item = 1;
  for (size_t i = 1; i < codes.size(); ++i, ++item) {
    ASSERT_LT(item, static_cast<size_t>(kItemCount));
    const int tag = item_tag(static_cast<int>(item));
    EXPECT_EQ(tag & 0x01FF, codes[i] & 0x01FF) << i;
    EXPECT_NE(tag & kTagGroupCode, 0) << i;
    item += static_cast<size_t>(item_span(static_cast<int>(item)) > 1 ? item_span(static_cast<int>(item)) - 1 : 0);
  }
  ASSERT_LT(item, static_cast<size_t>(kItemCount));
  EXPECT_EQ(item_tag(static_cast<int>(item)), kTagNone);
  std::string handle;
  EXPECT_TRUE(item_text(3, &handle));
  EXPECT_FALSE(handle.empty());
  // An erased line gives an empty reply.
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, line, 1, 0), StatusOk);
  ASSERT_EQ(object->erase(1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(object_to_tagged_items(line, nullptr, 1), nullptr);
  set_item_tag(0, kTagText);
  EXPECT_EQ(object_to_tagged_items(line, nullptr, 0), nullptr);
  EXPECT_EQ(item_tag(0), kTagNone);
}

// An object writes the extended data of the applications its filter selects, each with its own
// items: patterns name the applications (a comma list, wildcards), no pattern names none, and
// without a filter every application's goes out. The core's own list of the entity agrees.
TEST_F(TaggedListObjectsTest, AnObjectWritesTheExtendedDataOfTheApplicationsItsFilterSelects) {
  registerApplication("SURVEY");
  registerApplication("PIPES");
  registerApplication("SURFACE");
  ListMaker make;
  make.text(0, "LINE").point(10, 0, 0).point(11, 1, 1).marker();
  make.text(1001, "SURVEY").text(1000, "north").text(1001, "PIPES").word(1070, 7).text(1001, "SURFACE").text(1000, "rough");
  ObjectId line;
  ASSERT_EQ(app_make_entity_from_list(make.get(), &line), kMakeDone);
  // The applications of a list in order, each with the values of its items.
  auto groups = [](TypedValue* list) {
    std::vector<std::string> out;
    for (const TypedValue* n = list; n; n = n->next) {
      if (n->code == 1001) out.emplace_back(n->value.text);
      else if (n->code == 1000 && !out.empty()) out.back() += std::string(":") + n->value.text;
      else if (n->code == 1070 && !out.empty()) out.back() += ":" + std::to_string(n->value.int16);
    }
    app_list_free(list);
    return out;
  };
  const std::vector<std::string> all{"SURVEY:north", "PIPES:7", "SURFACE:rough"};
  EXPECT_EQ(groups(object_to_tagged_items(line, nullptr, 1)), all);
  struct Case {
    std::vector<const char*> patterns;
    std::vector<std::string> written;
  } cases[] = {
      {{"SURVEY"}, {"SURVEY:north"}},
      {{"SUR*"}, {"SURVEY:north", "SURFACE:rough"}},
      {{"SURFACE,PIPES"}, {"PIPES:7", "SURFACE:rough"}},
      {{"NONE", "PIPES"}, {"PIPES:7"}},
      {{"*"}, all},
      {{"OTHER"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns.empty() ? "no pattern" : c.patterns[0]);
    std::vector<uint8_t> bits;
    const ApplicationFilter filter = app_names_to_bitmap(c.patterns.data(), static_cast<int>(c.patterns.size()), &bits);
    EXPECT_EQ(groups(object_to_tagged_items(line, &filter, 1)), c.written);
    TypedValue* core = nullptr;
    ASSERT_EQ(app_entity_to_list(line, c.patterns.data(), static_cast<int>(c.patterns.size()), &core), 0);
    EXPECT_EQ(groups(core), c.written);
  }
  // A position the bits do not cover selects nothing: a filter made before a new application
  // leaves its data out.
  std::vector<uint8_t> bits;
  const char* every[] = {"*"};
  ApplicationFilter filter = app_names_to_bitmap(every, 1, &bits);
  filter.positions = 1;
  EXPECT_EQ(groups(object_to_tagged_items(line, &filter, 1)), (std::vector<std::string>{}));
}

// A dictionary's entries one after another, then an empty answer; the rewind starts again, and
// an entry taken by name sets where the walk goes on. A name it does not hold is refused (19).
TEST_F(TaggedListObjectsTest, DictionaryEntriesComeOneByOneAndByName) {
  DbObjectFacade* root = nullptr;
  ASSERT_EQ(g_current_database->rootDictionary(&root, 1), StatusOk);
  for (const char* name : {"PIPE_DATA", "VALVE_DATA"}) {
    DbObjectFacade* own = static_cast<DbObjectFacade*>(create_dictionary_facade());
    ASSERT_EQ(static_cast<DictionaryFacade*>(root)->setAt(name, own, nullptr), StatusOk);
    ASSERT_EQ(own->close(), StatusOk);
  }
  ObjectId root_id;
  root->objectId(&root_id);
  const int count = static_cast<DictionaryFacade*>(root)->numEntries();
  ObjectId pipes, valves;
  static_cast<DictionaryFacade*>(root)->getIdAt("PIPE_DATA", &pipes);
  static_cast<DictionaryFacade*>(root)->getIdAt("VALVE_DATA", &valves);
  ASSERT_EQ(root->close(), StatusOk);
  auto named = [](TypedValue* list) {
    ObjectId id;
    if (list && list->code == -1) app_object_name_valid(list->value.words[0], list->value.words[1], &id);
    app_list_free(list);
    return id;
  };
  std::vector<ObjectId> walked;
  TypedValue* list = nullptr;
  for (int i = 0; i <= count; ++i) {
    ASSERT_EQ(next_dictionary_entry_items(i == 0, root_id, &list), 1);
    if (!list) break;
    walked.push_back(named(list));
  }
  EXPECT_EQ(list, nullptr);
  ASSERT_EQ(walked.size(), static_cast<size_t>(count));
  EXPECT_EQ(walked[walked.size() - 2], pipes);
  EXPECT_EQ(walked.back(), valves);
  ASSERT_EQ(next_dictionary_entry_items(1, root_id, &list), 1);
  EXPECT_EQ(named(list), walked.front());
  ASSERT_EQ(dictionary_entry_items_by_name(root_id, "PIPE_DATA", 1, &list), 1);
  EXPECT_EQ(named(list), pipes);
  ASSERT_EQ(next_dictionary_entry_items(0, root_id, &list), 1);
  EXPECT_EQ(named(list), valves);
  EXPECT_EQ(dictionary_entry_items_by_name(root_id, "NO_SUCH", 0, &list), 0);
  EXPECT_EQ(g_tagged_list_error, kListErrorDictionary);
  // An object that is no dictionary is refused.
  EXPECT_EQ(next_dictionary_entry_items(0, makeLine(0, 0, 1, 0), &list), 0);
  EXPECT_EQ(g_tagged_list_error, kListErrorDictionary);
}

}  // namespace
// The application names of the extended data in the items of a reply, in order.
std::vector<std::string> reply_applications(const ExchangeBuffer& data) {
  std::vector<std::string> out;
  for (int i = 1; i < kItemCount; ++i) {
    const int16_t tag = testing::ScriptedPeer::tag(data, i);
    if (tag == kTagNone) break;
    if (tag == app_group_tag(1001, 0)) out.emplace_back(reinterpret_cast<const char*>(data.bytes + i * kItemSize + 4));
  }
  return out;
}

// A layer's extended data comes from its list after the record's groups, a change for one
// application keeping the other's; the entity-data request gives the data of the applications
// its names match, and none without a name.
TEST_F(TaggedListObjectsTest, ALayersExtendedDataGoesOutForTheApplicationsAskedFor) {
  registerApplication("SURVEY");
  registerApplication("PIPING");
  if (HasFatalFailure()) return;
  const ObjectId layer = makeLayer("PIPES", 5);
  auto change = [&](std::initializer_list<std::pair<const char*, double>> groups) {
    ListMaker list;
    list.name(layer).text(0, layerClass()).text(100, kTableRecordSubclassMarker).text(100, "LayerRecord");
    list.text(2, "PIPES").word(70, 0).word(62, 5).marker();
    for (const auto& [application, value] : groups) list.text(1001, application).real(1040, value);
    EXPECT_EQ(apply_tagged_list(list.get()), 0) << g_tagged_list_error;
  };
  auto value_of = [&](const char* application) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, layer, 0, 0), StatusOk);
    TypedValue* items = object->extendedDataFor(application);
    object->close();
    const TypedValue* real = testing::node_of(items, 1040);
    const double value = real ? real->value.real : -1.0;
    app_list_free(items);
    return value;
  };
  change({{"SURVEY", 0.5}, {"PIPING", 1.25}});
  EXPECT_DOUBLE_EQ(value_of("SURVEY"), 0.5);
  EXPECT_DOUBLE_EQ(value_of("PIPING"), 1.25);
  change({{"PIPING", 2.75}});
  EXPECT_DOUBLE_EQ(value_of("SURVEY"), 0.5);
  EXPECT_DOUBLE_EQ(value_of("PIPING"), 2.75);

  auto ask = [&](std::vector<std::string> patterns) {
    peer_.request(kRequestEntityData, [=](ExchangeBuffer& b) {
      putName(b, 0, kTagEntityName, layer);
      int at = 1;
      for (const std::string& pattern : patterns) testing::ScriptedPeer::putText(b, at++, pattern);
    });
  };
  ask({"PIP*"});
  ask({});
  ask({"SURVEY", "PIPING"});
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(reply_applications(peer_.reply(0)), std::vector<std::string>{"PIPING"});
  EXPECT_TRUE(reply_applications(peer_.reply(1)).empty());
  // The record's own items come first, its name among them.
  const ExchangeBuffer& both = peer_.reply(2);
  EXPECT_EQ(reply_applications(both), (std::vector<std::string>{"SURVEY", "PIPING"}));
  int name_item = -1, first_application = -1;
  for (int i = 1; i < kItemCount && testing::ScriptedPeer::tag(both, i) != kTagNone; ++i) {
    const int16_t tag = testing::ScriptedPeer::tag(both, i);
    if (tag == app_group_tag(2, 0) && name_item < 0) name_item = i;
    if (tag == app_group_tag(1001, 0) && first_application < 0) first_application = i;
  }
  EXPECT_GT(name_item, 0);
  EXPECT_GT(first_application, name_item);
}

// The requests of an application reach objects that are no entities through their lists: a
// change of a layer record, its group-code items, a record made from a list; a wrong handle and
// an unknown class are refused with their error numbers.
TEST_F(TaggedListObjectsTest, ApplicationRequestsChangeReadAndMakeObjectsThroughTheirLists) {
  using testing::ScriptedPeer;
  const ObjectId layer = makeLayer("PIPES", 5);
  auto change = [&](ScriptedPeer& peer, const char* handle, int16_t colour) {
    peer.request(kRequestChangeEntity, [=](ExchangeBuffer& b) {
      putName(b, 0, app_group_tag(-1, 0), layer);
      putGroupText(b, 1, 0, layerClass());
      int at = 2;
      if (handle) putGroupText(b, at++, 5, handle);
      putGroupText(b, at++, 100, kTableRecordSubclassMarker);
      putGroupText(b, at++, 100, "LayerRecord");
      putGroupText(b, at++, 2, "PIPES");
      putGroupShort(b, at++, 70, 0);
      putGroupShort(b, at, 62, colour);
    });
  };
  change(peer_, nullptr, -5);
  peer_.request(kRequestEntityData, [=](ExchangeBuffer& b) { putName(b, 0, kTagEntityName, layer); });
  peer_.request(kRequestMakeEntity, [](ExchangeBuffer& b) {
    putGroupText(b, 0, 0, layerClass());
    putGroupText(b, 1, 100, kTableRecordSubclassMarker);
    putGroupText(b, 2, 100, "LayerRecord");
    putGroupText(b, 3, 2, "VALVES");
    putGroupShort(b, 4, 70, 0);
    putGroupShort(b, 5, 62, 3);
  });
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagShort);
  EXPECT_EQ(buffer_i16(peer_.reply(0), 4), 1) << g_app_error;
  EXPECT_EQ(colourOf(layer), -5);
  // The record's items: its name first, then what it writes, its name among them, then the end.
  const ExchangeBuffer& data = peer_.reply(1);
  ASSERT_EQ(ScriptedPeer::tag(data, 0), kTagEntityName);
  ObjectId named;
  ASSERT_EQ(app_object_name_valid(buffer_i32(data, 4), buffer_i32(data, 8), &named), 0);
  EXPECT_EQ(named, layer);
  int end = -1, name_item = -1;
  for (int i = 1; i < kItemCount && end < 0; ++i) {
    const int16_t tag = ScriptedPeer::tag(data, i);
    if (tag == kTagNone) end = i;
    if (tag == app_group_tag(2, 0) && std::strcmp(reinterpret_cast<const char*>(data.bytes + i * kItemSize + 4), "PIPES") == 0)
      name_item = i;
  }
  EXPECT_GT(name_item, 0);
  EXPECT_GT(end, name_item);
  // The record made from the list stands in the layer table under its name.
  const ExchangeBuffer& made = peer_.reply(2);
  EXPECT_EQ(buffer_i16(made, 4), 1) << g_app_error;
  ASSERT_EQ(ScriptedPeer::tag(made, 1), kTagEntityName);
  ObjectId valves;
  ASSERT_EQ(app_object_name_valid(buffer_i32(made, kItemSize + 4), buffer_i32(made, kItemSize + 8), &valves), 0);
  EXPECT_EQ(colourOf(valves), 3);
  DbObjectFacade* table = nullptr;
  ObjectId found;
  ASSERT_EQ(g_current_database->databaseImpl()->getTable(kTableKindLayer, &table, 0), StatusOk);
  EXPECT_EQ(static_cast<TableFacade*>(table)->getIdByName("VALVES", &found, 0), StatusOk);
  table->close();
  EXPECT_EQ(found, valves);

  ScriptedPeer wrong;
  change(wrong, "FFFFF", 3);
  wrong.end();
  wrong.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(buffer_i16(wrong.reply(0), 4), 0);
  EXPECT_EQ(g_app_error, kListErrorHandle);
  EXPECT_EQ(colourOf(layer), -5);

  ScriptedPeer unknown;
  unknown.request(kRequestMakeEntity, [](ExchangeBuffer& b) {
    putGroupText(b, 0, 0, "NO_SUCH_CLASS");
    putGroupText(b, 1, 2, "X");
  });
  unknown.end();
  unknown.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(buffer_i16(unknown.reply(0), 4), 0);
  EXPECT_EQ(ScriptedPeer::tag(unknown.reply(0), 1), kTagNone);
  EXPECT_EQ(g_app_error, kListErrorUnknownClass);
}

}  // namespace tracery
