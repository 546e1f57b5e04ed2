#include "entities/attribute_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "store/interface_strings.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "serialization/serializer.h"
#include "support/database_fixture.h"
#include "support/entity_filers.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;
using testing::expect_point;
using testing::KindSerializer;
using Collector = testing::FilingCollector;

// Characters 0.6 of the height wide, from the origin up to the height.
int fake_measure(const char* text, ObjectId, double height, double width_factor, double, int, int, TextBox* box) {
  const double n = static_cast<double>(std::strlen(text));
  if (n == 0) return 0;
  box->min_x = 0.0;
  box->max_x = 0.6 * height * std::fabs(width_factor) * n;
  box->min_y = 0.0;
  box->max_y = height;
  return 0;
}

std::string taken(char* copy) {
  std::string out = copy ? copy : "(null)";
  free_interface_string(&copy);
  return out;
}

class AttributeEntityTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    g_text_entity_services.measure = fake_measure;
  }
  void TearDown() override {
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  AttributeImpl* attribute() {
    auto* facade = static_cast<AttributeFacade*>(create_attribute_facade());
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade->attributeImpl();
  }
  AttributeDefinitionFacade* definitionFacade() {
    auto* facade = static_cast<AttributeDefinitionFacade*>(create_attribute_definition_facade());
    EXPECT_NE(facade, nullptr);
    return facade;
  }
  AttributeDefinitionImpl* definition() {
    AttributeDefinitionFacade* facade = definitionFacade();
    loose_.push_back(facade);
    return facade->attributeDefinitionImpl();
  }
  // The block record of the name (made in the block table when it is not a space); open for
  // write.
  BlockRecordFacade* openRecord(const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->blockTable(&table, 1), StatusOk);
    DbObjectFacade* record = nullptr;
    if (static_cast<TableFacade*>(table)->getRecord(name, 1, &record, 0) != StatusOk) {
      auto* made = static_cast<BlockRecordFacade*>(create_block_record_facade());
      EXPECT_EQ(made->impl()->setName(name), StatusOk);
      ObjectId id;
      EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, made), StatusOk);
      record = made;
    }
    EXPECT_EQ(table->close(), StatusOk);
    return static_cast<BlockRecordFacade*>(record);
  }
};

TEST_F(AttributeEntityTest, TheDescriptorsMakeBothClassesOnceInstalledAndOnlyTheAttributeIsASubEntity) {
  for (ClassDescriptor* cls : {g_attribute_class_desc, g_attribute_definition_class_desc}) {
    RuntimeObject* made = cls->create();
    ASSERT_NE(made, nullptr);
    loose_.push_back(made);
    EXPECT_EQ(static_cast<EntityFacade*>(made)->isA(), cls);
  }
  EXPECT_NE(attribute()->flags() & kObjSubEntityFlag, 0u);
  EXPECT_EQ(definition()->flags() & kObjSubEntityFlag, 0u);
  reset_entity_class_creators_state();
  EXPECT_EQ(class_has_creator(g_attribute_class_desc), 0);
  EXPECT_EQ(g_attribute_definition_class_desc->create(), nullptr);
}

TEST_F(AttributeEntityTest, FlagsReadAsBitsAndOnlyTheDefinitionSetsConstantVerifiableAndPreset) {
  AttributeDefinitionImpl* d = definition();
  struct Case {
    Status (AttributeDefinitionImpl::*set)(int);
    int (AttributeImpl::*get)() const;
    uint8_t bit;
  };
  const Case cases[] = {
      {&AttributeDefinitionImpl::setConstant, &AttributeImpl::isConstant, kAttributeConstant},
      {&AttributeDefinitionImpl::setVerifiable, &AttributeImpl::isVerifiable, kAttributeVerifiable},
      {&AttributeDefinitionImpl::setPreset, &AttributeImpl::isPreset, kAttributePreset},
      {&AttributeImpl::setInvisible, &AttributeImpl::isInvisible, kAttributeInvisible},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((d->*c.get)(), 0);
    EXPECT_EQ((d->*c.set)(7), StatusOk);
    EXPECT_EQ((d->*c.get)(), 1);
    EXPECT_EQ(d->attributeFlags() & c.bit, c.bit);
  }
  EXPECT_EQ(d->attributeFlags(), 0x0F);
  EXPECT_EQ(d->setVerifiable(0), StatusOk);
  EXPECT_EQ(d->isVerifiable(), 0);
  EXPECT_EQ(d->isConstant(), 1);
  EXPECT_EQ(d->attributeFlags(), 0x0B);
}

TEST_F(AttributeEntityTest, TagAndPromptAreCopiesAndAMissingOneReadsAsNone) {
  AttributeDefinitionImpl* d = definition();
  EXPECT_EQ(taken(d->tag()), "(null)");
  EXPECT_EQ(taken(d->prompt()), "(null)");
  ASSERT_EQ(d->setTag("ROOM"), StatusOk);
  ASSERT_EQ(d->setPrompt("Room number"), StatusOk);
  EXPECT_EQ(taken(d->tag()), "ROOM");
  EXPECT_EQ(taken(d->prompt()), "Room number");
  ASSERT_EQ(d->setTag(nullptr), StatusOk);
  EXPECT_EQ(taken(d->tag()), "(null)");
}

TEST_F(AttributeEntityTest, TheFieldLengthIsFiledOnlyWithEveryValueAndTheVerticalModeTravelsAs74) {
  AttributeImpl* a = attribute();
  ASSERT_EQ(a->setLayerByName("0"), StatusOk);
  a->setTag("ROOM");
  a->setFieldLength(5);
  {
    Collector out(0);
    ASSERT_EQ(a->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.section(3), (std::vector<int>{2, 70}));
    Collector every(1);
    ASSERT_EQ(a->writeTaggedBody(&every), StatusOk);
    EXPECT_EQ(every.section(3), (std::vector<int>{2, 70, 73, 74}));
    const std::vector<int> codes = every.codes();
    size_t seventy_threes = 0;
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == 73) {
        ++seventy_threes;
        EXPECT_EQ(every.pairs[i].value.int16, 5);
      }
    EXPECT_EQ(seventy_threes, 1u);
  }
  a->setVerticalMode(2);
  Collector out(0);
  ASSERT_EQ(a->writeTaggedBody(&out), StatusOk);
  EXPECT_EQ(out.section(3), (std::vector<int>{2, 70, 74}));
  for (const TypedValue& pair : out.pairs) EXPECT_NE(pair.code, 73) << "the vertical mode is no 73";
  // The definition files its prompt before the tag.
  AttributeDefinitionImpl* d = definition();
  ASSERT_EQ(d->setLayerByName("0"), StatusOk);
  d->setPrompt("Room");
  Collector def(0);
  ASSERT_EQ(d->writeTaggedBody(&def), StatusOk);
  EXPECT_EQ(def.section(3), (std::vector<int>{3, 2, 70}));
}

TEST_F(AttributeEntityTest, BinaryImagesRoundTripAndTheFlagsByteIsFiledAsItIs) {
  AttributeDefinitionImpl* source = definition();
  source->setTextString("101");
  source->setTag("ROOM");
  source->setPrompt("Room number");
  source->setFieldLength(12);
  source->setConstant(1);
  source->setPreset(1);
  source->setInvisible(1);
  source->setVerifiable(1);
  KindSerializer s(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
  s.seek(0, 0);
  AttributeDefinitionImpl* copy = definition();
  ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
  EXPECT_EQ(taken(copy->tag()), "ROOM");
  EXPECT_EQ(taken(copy->prompt()), "Room number");
  EXPECT_EQ(taken(copy->textString()), "101");
  EXPECT_EQ(copy->fieldLength(), 12);
  EXPECT_EQ(copy->attributeFlags(), 0x0F);
  EXPECT_EQ(copy->isConstant(), 1);
  // A cut in the attribute's own fields keeps the target's tag.
  KindSerializer text(kSerializerKindMemory);
  ASSERT_EQ(source->TextImpl::writeBinaryBody(&text), StatusOk);
  for (int32_t cut = text.buffer().length(); cut < s.buffer().length() - 1; ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(s.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    AttributeImpl* target = attribute();
    target->setTag("KEPT");
    if (target->readBinaryBody(&part) == StatusOk) continue;  // the attribute's part was whole
    EXPECT_EQ(taken(target->tag()), "KEPT") << cut;
  }
}

TEST_F(AttributeEntityTest, TheCoreRecordCarriesTagPromptFieldLengthAndFlags) {
  AttributeDefinitionImpl* d = definition();
  ASSERT_EQ(d->setLayerByName("0"), StatusOk);
  d->setTextString("101");
  d->setTag("ROOM");
  d->setPrompt("Room number");
  d->setFieldLength(3);
  d->setVerifiable(1);
  EXPECT_EQ(d->storeToCoreRecord(), kCoreAttributeDefinition);
  EXPECT_STREQ(g_current_entity.tag, "ROOM");
  EXPECT_STREQ(g_current_entity.prompt, "Room number");
  EXPECT_EQ(g_current_entity.attribute_flags, kAttributeVerifiable);
  AttributeDefinitionImpl* back = definition();
  ASSERT_EQ(back->loadFromCoreRecord(), StatusOk);
  EXPECT_EQ(taken(back->tag()), "ROOM");
  EXPECT_EQ(taken(back->prompt()), "Room number");
  EXPECT_EQ(back->fieldLength(), 3);
  EXPECT_EQ(back->isVerifiable(), 1);
  AttributeImpl* a = attribute();
  ASSERT_EQ(a->setLayerByName("0"), StatusOk);
  a->setTag("ROOM");
  EXPECT_EQ(a->storeToCoreRecord(), kCoreAttribute);
  free_entity_texts(g_current_entity);
}

TEST_F(AttributeEntityTest, ADefinitionAlignsByItsTagInASpaceAndByItsDefaultInABlock) {
  // Right-aligned at x = 10: the text's width decides where it starts.
  struct Case {
    const char* owner;
    double x;  // 10 - 0.6 * characters
  };
  const Case cases[] = {
      {kModelSpaceBlockName, 10.0 - 0.6 * 6},  // the tag, "NUMBER"
      {"DOOR", 10.0 - 0.6 * 2},                // the default, "12"
  };
  for (const Case& c : cases) {
    AttributeDefinitionFacade* facade = definitionFacade();
    AttributeDefinitionImpl* d = facade->attributeDefinitionImpl();
    d->setHeight(1.0);
    d->setTextString("12");
    d->setTag("NUMBER");
    d->setHorizontalMode(kTextRight);
    d->setAlignmentPoint(Point3d(10, 0, 0));
    BlockRecordFacade* record = openRecord(c.owner);
    ObjectId id;
    ASSERT_EQ(record->impl()->appendEntity(&id, facade), StatusOk);
    ASSERT_EQ(facade->close(), StatusOk);
    ASSERT_EQ(record->close(), StatusOk);
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 0, 0), StatusOk);
    Point3d p;
    static_cast<AttributeDefinitionFacade*>(object)->attributeDefinitionImpl()->position(&p);
    EXPECT_NEAR(p.x, c.x, 1e-9) << c.owner;
    ASSERT_EQ(object->close(), StatusOk);
  }
  // An attribute aligns by its value when it is closed new (a sub-entity joins no block's list:
  // its close hook is run as the close runs it).
  AttributeFacade* facade = static_cast<AttributeFacade*>(create_attribute_facade());
  loose_.push_back(facade);
  AttributeImpl* a = facade->attributeImpl();
  a->setHeight(1.0);
  a->setTextString("1234");
  a->setTag("NUMBER");
  a->setHorizontalMode(kTextRight);
  a->setAlignmentPoint(Point3d(10, 0, 0));
  ASSERT_EQ(facade->closeHook(), StatusOk);
  Point3d p;
  expect_point(*a->position(&p), 10.0 - 0.6 * 4, 0, 0, "value");
}

}  // namespace
}  // namespace tracery
