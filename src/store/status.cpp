#include "store/status.h"

#include "foundation/base_services.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

// The codes that have a text of their own; the text of code c is message (693, c).
const Status kCodesWithText[] = {
    StatusOk, StatusNotImplemented, StatusUnbounded, StatusInvalidInput, StatusOutOfMemory,
    StatusChunkFull, StatusOpenModeConflict, StatusHandleExists, StatusNullHandle,
    StatusBadHandleEntry, StatusHandleMismatch, StatusHandleInUse, StatusMissingArgument, StatusNullId,
    StatusNullObject, StatusWrongClass, StatusKeyNotFound, StatusValueOutOfRange,
    StatusAlreadyHasExtension, StatusNotApplicable, StatusNotValid, StatusNullArgument,
    StatusNotAddable, StatusWrongDatabase, StatusHandedOver, StatusNotVersionText,
    StatusHandOverRefused, StatusEndOfList, StatusBufferPastEnd, StatusSettingLocked,
    StatusNotOpen, StatusNotWriteEnabled, StatusUnexpectedClass, StatusStreamError,
    StatusMeshHasFaces, StatusIndexOutOfRange, StatusVertexNumberTooLarge, StatusObserverNotOpened,
    StatusRecoveryFailed, StatusValueMismatch,
    StatusSentinelMismatch, StatusBadRecordLength, StatusNoFileSerializer, StatusFullSaveNeeded,
    StatusFileNotAvailable, StatusOpenRefused, StatusNoObject, StatusAlreadyOpenForRead,
    StatusAlreadyOpenForWrite, StatusBeingUndone, StatusBusyNotifying,
    StatusAlreadyOpenForNotify, StatusWriteOpenRefused, StatusTooManyReaders, StatusNotAnEntity,
    StatusNotOpenForRead, StatusDuplicateName, StatusNotOpenForWrite, StatusCloseWhileNotifying, StatusOperationRefused,
    StatusObjectHandleNull, StatusNoDatabase, StatusShapeNotFound, StatusOwnerNotOpen, StatusOwnerNotOpenForWrite,
    StatusMatrixRefused, StatusOutOfRange151, StatusTooFewVertices, StatusTextTooLong,
    StatusBadLayer, StatusBadColour, StatusBadLineType, StatusBadPropertyPair,
    StatusPropertyUnset, StatusPageInFailed, StatusPagingFailed, StatusPageCommitFailed,
    StatusNotForwarded, StatusIdMapNotUsable, StatusNotDbObject, StatusNotOwned, StatusClassNotBuilt,
    StatusTransactionPending,
};

const char kBuiltInFallback[] = "status %d";

bool has_text(Status code) {
  for (Status c : kCodesWithText)
    if (c == code) return true;
  return false;
}

}  // namespace

const char* status_text(Status code) {
  // message_char is 0 for a message the catalogue lacks: the number is then the better text.
  if (has_text(code) && code >= 0 && message_char(kStatusMessageGroup, code) != 0)
    return lookup_message(kStatusMessageGroup, code);
  static char number_text[96];
  const char* format = kBuiltInFallback;
  if (message_char(kStatusMessageGroup, kStatusFallbackMessage) != 0) {
    const char* catalogue_format = lookup_message(kStatusMessageGroup, kStatusFallbackMessage);
    if (format_has_one_conversion(catalogue_format, 'd')) format = catalogue_format;
  }
  format_text(number_text, sizeof number_text, format, code);
  return number_text;
}

}  // namespace tracery
