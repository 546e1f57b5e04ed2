#pragma once
// Attributes (core entity type 16) and attribute definitions (type 15). An attribute is a
// named text value that a block reference carries in its sub-entity sequence; a definition is
// the template of one in a block definition (or a space), with a prompt and a default value.
// Both are texts (text_entity.h): the text string is the attribute's value, or the
// definition's default value. The attribute adds its tag, field length and flags (1 invisible,
// 2 constant, 4 verifiable, 8 preset); the definition adds the prompt, and only a definition
// may change the constant, verifiable and preset bits.
//
// When closed after a change, an attribute places itself by its value; a definition in model
// or sheet space by its tag (what the drafter sees there), inside a block definition by its
// default value.
//
// An attribute's owner is the block reference whose attribute list holds it
// (block_reference.h); it is filed, moved and drawn with that reference.
#include <cstdint>

#include "api/facade.h"
#include "entities/text_entity.h"

namespace tracery {

extern const char* const kAttributeSubclassMarker;
extern const char* const kAttributeDefinitionSubclassMarker;

inline constexpr uint8_t kAttributeInvisible = 1;
inline constexpr uint8_t kAttributeConstant = 2;
inline constexpr uint8_t kAttributeVerifiable = 4;
inline constexpr uint8_t kAttributePreset = 8;
// The object flag of an entity that lives in an owner's sub-entity sequence.
inline constexpr uint32_t kObjSubEntityFlag = 1u << 14;

class AttributeImpl : public TextImpl {
 public:
  explicit AttributeImpl(DbObjectFacade* facade);
  ~AttributeImpl() override;

  // Getters report 44 when not open and answer all the same; setters announce a change.
  // A copy of the tag in an interface string; null when there is none or memory runs out.
  char* tag() const;
  Status setTag(const char* text);
  const char* keptTag() const { return tag_; }
  int isInvisible() const;
  Status setInvisible(int flag);
  int isConstant() const;
  int isVerifiable() const;
  int isPreset() const;
  int16_t fieldLength() const;
  Status setFieldLength(int16_t length);
  uint8_t attributeFlags() const { return flags_; }

  // Recomputes the alignment when the attribute is open for write and new or modified: by the
  // value here, by the tag or the default value for a definition.
  virtual void alignOnClose();

  // The text's record with the tag, field length and flags; type 16.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the text (nothing more for kind 4): tag (empty when none), field length (unsigned
  // 16-bit), flags (8-bit). A cut image leaves the attribute's own fields as they were.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // The text's two parts, then the subclass marker, 2 tag, 70 flags, 73 field length only when
  // every value is filed, 74 vertical mode unless 0 (or every value is filed).
  Status writeTaggedBody(TaggedSerializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;

 protected:
  void checkAttributeOpen() const;
  Status writeTaggedAttributeTail(TaggedSerializer* filer);
  Status setFlagBit(uint8_t bit, int flag);

  char* tag_ = nullptr;
  int16_t field_length_ = 0;
  uint8_t flags_ = 0;
};

class AttributeDefinitionImpl : public AttributeImpl {
 public:
  explicit AttributeDefinitionImpl(DbObjectFacade* facade);
  ~AttributeDefinitionImpl() override;

  char* prompt() const;
  Status setPrompt(const char* text);
  Status setConstant(int flag);
  Status setVerifiable(int flag);
  Status setPreset(int flag);

  void alignOnClose() override;

  // The attribute's record with the prompt; type 15.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the attribute's part: the prompt (empty when none).
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // As the attribute's, with 3 prompt before the tag.
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  char* prompt_ = nullptr;
};

// The attribute is a text; the definition shares the attribute's operations and adds the
// prompt and the setters of bits 2, 4 and 8, which only a definition may change.
class AttributeFacade : public TextFacade {
 public:
  AttributeFacade();
  RuntimeClass* isA() const override;
  AttributeImpl* attributeImpl() const;
  // The alignment, then the entity's close.
  Status closeHook() override;

  // A copy the caller releases with free_interface_string; null when there is none.
  char* tag() const;
  Status setTag(const char* text);
  // Bits 1, 2, 4 and 8 of the flag byte, as 0 or 1.
  int modeBit1() const;
  Status setModeBit1(int flag);
  int isConstant() const;
  int modeBit4() const;
  int modeBit8() const;
  int16_t fieldLength() const;
  Status setFieldLength(int16_t length);

 protected:
  explicit AttributeFacade(int) : TextFacade(0) {}
};

class AttributeDefinitionFacade : public AttributeFacade {
 public:
  AttributeDefinitionFacade();
  RuntimeClass* isA() const override;
  AttributeDefinitionImpl* attributeDefinitionImpl() const;

  char* prompt() const;
  Status setPrompt(const char* text);
  Status setConstant(int flag);
  Status setModeBit4(int flag);
  Status setModeBit8(int flag);
};

// New facades with their implementations; null when out of memory.
RuntimeObject* create_attribute_facade();
RuntimeObject* create_attribute_definition_facade();

}  // namespace tracery
