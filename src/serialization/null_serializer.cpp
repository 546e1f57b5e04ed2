/*
 * Takes the calls of an object's binary filer and lets it run to its end with no transfer reported
 * as failed. The bodies dereference no argument, so null pointers and any count pass through them.
 * Nothing here sets a read road, so the base's inline typed reads fail their limit test and arrive
 * at the General overrides below. No call changes state, hence the calls need no order.
 */
#include "serialization/null_serializer.h"

namespace tracery {

Status NullSerializer::status() const { return StatusOk; }
// Filers that branch on kind() take the path they take for the stream and block-memory
// serializers. Another kind could send them down a different one: the id-mapping kind stands for
// references only, with no value fields.
int NullSerializer::kind() const { return kSerializerKindDrawingFile; }
// The argument is dropped, so a filer that stores a failure here still gets StatusOk from
// status().
Status NullSerializer::setStatus(Status) { return StatusOk; }
Status NullSerializer::readOwningStrongRefGeneral(ObjectId*) { return StatusOk; }
Status NullSerializer::writeOwningStrongRef(const ObjectId*) { return StatusOk; }
Status NullSerializer::readOwningWeakRefGeneral(ObjectId*) { return StatusOk; }
Status NullSerializer::writeOwningWeakRef(const ObjectId*) { return StatusOk; }
Status NullSerializer::readStrongRefGeneral(ObjectId*) { return StatusOk; }
Status NullSerializer::writeStrongRef(const ObjectId*) { return StatusOk; }
Status NullSerializer::readWeakRefGeneral(ObjectId*) { return StatusOk; }
Status NullSerializer::writeWeakRef(const ObjectId*) { return StatusOk; }
Status NullSerializer::readInt8General(int8_t*) { return StatusOk; }
Status NullSerializer::writeInt8(int8_t) { return StatusOk; }
// No text is allocated and the caller's pointer keeps its value, so a caller that later frees it
// must have set it beforehand.
Status NullSerializer::readString(char**) { return StatusOk; }
Status NullSerializer::writeString(const char*) { return StatusOk; }
// A freshly made block stays at length 0 with null data.
Status NullSerializer::readBytes(ByteBlock*) { return StatusOk; }
Status NullSerializer::writeBytes(const ByteBlock*) { return StatusOk; }
Status NullSerializer::readHandle(Handle64*) { return StatusOk; }
Status NullSerializer::writeHandle(const Handle64*) { return StatusOk; }
Status NullSerializer::readInt32General(int32_t*) { return StatusOk; }
Status NullSerializer::writeInt32(int32_t) { return StatusOk; }
Status NullSerializer::readInt16General(int16_t*) { return StatusOk; }
Status NullSerializer::writeInt16(int16_t) { return StatusOk; }
Status NullSerializer::readUint32General(uint32_t*) { return StatusOk; }
Status NullSerializer::writeUint32(uint32_t) { return StatusOk; }
Status NullSerializer::readUint16General(uint16_t*) { return StatusOk; }
Status NullSerializer::writeUint16(uint16_t) { return StatusOk; }
Status NullSerializer::readUint8General(uint8_t*) { return StatusOk; }
Status NullSerializer::writeUint8(uint8_t) { return StatusOk; }
Status NullSerializer::readBoolGeneral(int*) { return StatusOk; }
Status NullSerializer::writeBool(int) { return StatusOk; }
Status NullSerializer::readRealGeneral(double*) { return StatusOk; }
Status NullSerializer::writeReal(double) { return StatusOk; }
Status NullSerializer::readPoint2dGeneral(double*) { return StatusOk; }
Status NullSerializer::writePoint2d(const double*) { return StatusOk; }
Status NullSerializer::readPoint3dGeneral(double*) { return StatusOk; }
Status NullSerializer::writePoint3d(const double*) { return StatusOk; }
Status NullSerializer::readVector2dGeneral(double*) { return StatusOk; }
Status NullSerializer::readRaw(void*, int32_t) { return StatusOk; }
Status NullSerializer::writeRaw(const void*, int32_t) { return StatusOk; }
Status NullSerializer::seek(int32_t, int) { return StatusOk; }
// The position stays 0 whatever was written, so a length taken as the difference of two positions
// is 0. The base's writePosition answers through this too.
int32_t NullSerializer::tell() const { return 0; }

}  // namespace tracery
