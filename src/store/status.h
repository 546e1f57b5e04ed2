#pragma once
// Status codes: the result of every operation of the object model and of the programming
// interface. 0 is success, failures are positive; 36 is the one positive success (an identity
// handed over). status_text gives a code's text for reports.

namespace tracery {

using Status = int;

inline constexpr Status StatusOk = 0;
inline constexpr Status StatusNotImplemented = 1;        // the class does not implement the operation
inline constexpr Status StatusUnbounded = 2;             // unbounded in that direction; not in that state
inline constexpr Status StatusInvalidInput = 3;
inline constexpr Status StatusOutOfMemory = 6;
inline constexpr Status StatusChunkFull = 7;
inline constexpr Status StatusOpenModeConflict = 8;
inline constexpr Status StatusHandleExists = 10;
inline constexpr Status StatusNullHandle = 11;
inline constexpr Status StatusBadHandleEntry = 12;  // a handle entry of the wrong index or length
inline constexpr Status StatusHandleMismatch = 13;
inline constexpr Status StatusHandleInUse = 14;
inline constexpr Status StatusMissingArgument = 15;
inline constexpr Status StatusNullId = 16;
inline constexpr Status StatusNullObject = 20;
inline constexpr Status StatusWrongClass = 21;
inline constexpr Status StatusKeyNotFound = 22;
inline constexpr Status StatusValueOutOfRange = 24;
inline constexpr Status StatusLayerRecordErased = 28;
inline constexpr Status StatusNegativeValue = 29;
inline constexpr Status StatusAlreadyHasExtension = 26;
inline constexpr Status StatusNotApplicable = 30;
inline constexpr Status StatusInvalidExtents = 30;   // an entity without extents of its own
inline constexpr Status StatusNotValid = 31;
inline constexpr Status StatusNullArgument = 33;
inline constexpr Status StatusNotAddable = 34;
inline constexpr Status StatusWrongDatabase = 35;
inline constexpr Status StatusHandedOver = 36;
inline constexpr Status StatusNotVersionText = 37;
inline constexpr Status StatusHandOverRefused = 39;
inline constexpr Status StatusEndOfList = 40;
inline constexpr Status StatusBufferPastEnd = 41;
inline constexpr Status StatusSettingLocked = 42;
inline constexpr Status StatusNotOpen = 44;
inline constexpr Status StatusNotWriteEnabled = 45;
inline constexpr Status StatusUnexpectedClass = 46;
inline constexpr Status StatusBadTaggedValue = 47;      // a tagged value that is missing or refused
inline constexpr Status StatusMissingTaggedGroup = 48;  // a tagged group that must be there is not
inline constexpr Status StatusStreamError = 53;
inline constexpr Status StatusMeshHasFaces = 54;  // a vertex after the faces of a polyface mesh
inline constexpr Status StatusIndexOutOfRange = 55;
inline constexpr Status StatusVertexNumberTooLarge = 56;  // a face names a vertex the mesh does not have
inline constexpr Status StatusObserverNotOpened = 57;
inline constexpr Status StatusRecoveryFailed = 61;
inline constexpr Status StatusValueMismatch = 65;
inline constexpr Status StatusSentinelMismatch = 66;
inline constexpr Status StatusBadRecordLength = 67;
inline constexpr Status StatusNoFileSerializer = 68;
inline constexpr Status StatusFullSaveNeeded = 69;
inline constexpr Status StatusFileNotAvailable = 74;
inline constexpr Status StatusOpenRefused = 80;
inline constexpr Status StatusNoObject = 81;
inline constexpr Status StatusAlreadyOpenForRead = 82;
inline constexpr Status StatusAlreadyOpenForWrite = 83;
inline constexpr Status StatusBeingUndone = 84;
inline constexpr Status StatusBusyNotifying = 85;
inline constexpr Status StatusAlreadyOpenForNotify = 86;
inline constexpr Status StatusWriteOpenRefused = 87;
inline constexpr Status StatusOnLockedLayer = 87;  // an entity on a locked layer is not erased
inline constexpr Status StatusTooManyReaders = 90;
inline constexpr Status StatusNotAnEntity = 93;
inline constexpr Status StatusNotOpenForRead = 94;
inline constexpr Status StatusDuplicateName = 97;
inline constexpr Status StatusTextStyleUnreadable = 99;  // a text's style record cannot be read
inline constexpr Status StatusNotOpenForWrite = 100;
inline constexpr Status StatusCloseWhileNotifying = 101;
inline constexpr Status StatusOperationRefused = 105;  // the object takes no object hook
inline constexpr Status StatusObjectHandleNull = 123;  // the object's own handle is null
inline constexpr Status StatusNoDatabase = 124;
inline constexpr Status StatusShapeNotFound = 128;  // no loaded shape file has a shape of that name
inline constexpr Status StatusOwnerNotOpen = 133;
inline constexpr Status StatusOwnerNotOpenForWrite = 134;
inline constexpr Status StatusMatrixRefused = 136;
inline constexpr Status StatusNotCurrentDatabase = 138;  // the object is not in the current database
inline constexpr Status StatusViewportActive = 139;  // a live viewport stands for the entity: its settings are set there
inline constexpr Status StatusOutOfRange151 = 151;
inline constexpr Status StatusTooFewVertices = 153;
inline constexpr Status StatusTextTooLong = 160;
inline constexpr Status StatusBadLayer = 200;
inline constexpr Status StatusBadColour = 202;
inline constexpr Status StatusBadLineType = 203;
inline constexpr Status StatusBadPropertyPair = 204;
inline constexpr Status StatusPropertyUnset = 205;
inline constexpr Status StatusPageInFailed = 210;
inline constexpr Status StatusPagingFailed = 211;
inline constexpr Status StatusPageCommitFailed = 212;
inline constexpr Status StatusNotForwarded = 213;
inline constexpr Status StatusIdMapNotUsable = 220;
inline constexpr Status StatusNotDbObject = 221;
inline constexpr Status StatusNotOwned = 222;
// The class is registered but this build has no implementation of it yet, so no object of it
// can be made (kept apart from 6 so that callers do not report a memory shortage).
inline constexpr Status StatusClassNotBuilt = 230;
inline constexpr Status StatusTransactionPending = 253;

// The message group of the status texts: message id = status code; kStatusFallbackMessage
// holds the format (one %d) of the text of a code that has no text.
inline constexpr int kStatusMessageGroup = 693;
inline constexpr int kStatusFallbackMessage = 1000;

// The text of a status code. A code without a text of its own is written as its decimal
// number into one static buffer, which the next such code overwrites: a caller that needs two
// of these texts at once copies the first.
const char* status_text(Status code);

}  // namespace tracery
