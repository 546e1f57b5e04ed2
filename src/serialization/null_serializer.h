#pragma once
// NullSerializer: a serializer that stores nothing and reads nothing. Every transfer answers 0
// and leaves its target untouched, and it keeps no status. Wrapped in a ForwardingSerializer it
// lets an object run through its binary writing only so that the references it writes are
// recorded; the incremental save finds the objects an object refers to that way.
#include "serialization/serializer.h"

namespace tracery {

class NullSerializer : public Serializer {
 public:
  NullSerializer() = default;

  Status status() const override;
  int kind() const override;
  // Keeps nothing: there is no status to set.
  Status setStatus(Status) override;

  Status readOwningStrongRefGeneral(ObjectId*) override;
  Status writeOwningStrongRef(const ObjectId*) override;
  Status readOwningWeakRefGeneral(ObjectId*) override;
  Status writeOwningWeakRef(const ObjectId*) override;
  Status readStrongRefGeneral(ObjectId*) override;
  Status writeStrongRef(const ObjectId*) override;
  Status readWeakRefGeneral(ObjectId*) override;
  Status writeWeakRef(const ObjectId*) override;

  Status readInt8General(int8_t*) override;
  Status writeInt8(int8_t) override;
  Status readString(char**) override;
  Status writeString(const char*) override;
  Status readBytes(ByteBlock*) override;
  Status writeBytes(const ByteBlock*) override;
  using Serializer::readBytes;
  using Serializer::writeBytes;
  Status readHandle(Handle64*) override;
  Status writeHandle(const Handle64*) override;
  Status readInt32General(int32_t*) override;
  Status writeInt32(int32_t) override;
  Status readInt16General(int16_t*) override;
  Status writeInt16(int16_t) override;
  Status readUint32General(uint32_t*) override;
  Status writeUint32(uint32_t) override;
  Status readUint16General(uint16_t*) override;
  Status writeUint16(uint16_t) override;
  Status readUint8General(uint8_t*) override;
  Status writeUint8(uint8_t) override;
  Status readBoolGeneral(int*) override;
  Status writeBool(int) override;
  Status readRealGeneral(double*) override;
  Status writeReal(double) override;
  Status readPoint2dGeneral(double*) override;
  Status writePoint2d(const double*) override;
  Status readPoint3dGeneral(double*) override;
  Status writePoint3d(const double*) override;
  // The other vector and scale transfers keep the base's defaults, the point transfers.
  Status readVector2dGeneral(double*) override;
  Status readRaw(void*, int32_t) override;
  Status writeRaw(const void*, int32_t) override;
  // readRawId, writeRawId, mergeIdList and filingContext are the base's.
  Status seek(int32_t, int) override;
  int32_t tell() const override;
};

}  // namespace tracery
