#pragma once
// The request codes served through the handler table, shared with the applications' side (the
// tests' peers read them from here). The codes the dispatcher serves itself are in
// appinterface/request_dispatcher.h.
#include <cstdint>

namespace tracery {

inline constexpr int16_t kRequestFreeSet = 24;
inline constexpr int16_t kRequestSetNth = 29;
inline constexpr int16_t kRequestSetLength = 30;
inline constexpr int16_t kRequestSelectObjects = 32;
inline constexpr int16_t kRequestSetAdd = 33;
inline constexpr int16_t kRequestSetDelete = 34;
inline constexpr int16_t kRequestSetMember = 35;
inline constexpr int16_t kRequestSelectionInfo = 37;
// The two sets of the selection options G (out) and S (in).
inline constexpr int16_t kRequestOptionSetsOut = 38;
inline constexpr int16_t kRequestOptionSetsIn = 39;
inline constexpr int16_t kRequestTranslatePoint = 45;
inline constexpr int16_t kRequestSubscribeEvent = 88;

// Entities: the walk, the entity's list, making and changing from lists, erase or restore, by
// handle, extended-data room and size, transforming a set.
inline constexpr int16_t kRequestNextEntity = 26;
inline constexpr int16_t kRequestLastEntity = 27;
inline constexpr int16_t kRequestEntityData = 28;
inline constexpr int16_t kRequestMakeEntity = 46;
inline constexpr int16_t kRequestChangeEntity = 49;
inline constexpr int16_t kRequestEraseRestore = 50;
inline constexpr int16_t kRequestEntityByHandle = 54;
inline constexpr int16_t kRequestExtDataRoom = 58;
inline constexpr int16_t kRequestExtDataSize = 59;
inline constexpr int16_t kRequestTransformSet = 102;
// Table records: search by name, the next record, make, change, the record's object.
inline constexpr int16_t kRequestTableSearch = 60;
inline constexpr int16_t kRequestNextTableRecord = 64;
inline constexpr int16_t kRequestMakeTableRecord = 66;
inline constexpr int16_t kRequestTableRecordObject = 67;
inline constexpr int16_t kRequestChangeTableRecord = 108;
// Viewports: set a viewport's view from a view record, list the viewports.
inline constexpr int16_t kRequestSetViewportView = 97;
inline constexpr int16_t kRequestListViewports = 98;
// The record channel: open, process one record, close.
inline constexpr int16_t kRequestOpenChannel = 105;
inline constexpr int16_t kRequestProcessRecord = 106;
inline constexpr int16_t kRequestCloseChannel = 107;
// Dragging a selection set while the application computes its transformation.
inline constexpr int16_t kRequestDragSelection = 31;
// Served by the dispatcher: the box of a text, and the tablet's transformation.
inline constexpr int16_t kRequestTextBox = 68;
inline constexpr int16_t kRequestTabletTransform = 76;
// Picking an entity (plainly, with the pick box), redrawing one, drawing a complex entity again.
inline constexpr int16_t kRequestPickEntity = 25;
inline constexpr int16_t kRequestPickEntityBox = 111;
// The innermost entity under a pick, through block references, with its chain.
inline constexpr int16_t kRequestPickNestedEntity = 65;
inline constexpr int16_t kRequestRedrawEntity = 36;
inline constexpr int16_t kRequestUpdateComplexEntity = 104;
// Dictionaries: the root dictionary, search by key, the next entry, rename, remove, add.
inline constexpr int16_t kRequestRootDictionary = 103;
inline constexpr int16_t kRequestDictionarySearch = 110;
inline constexpr int16_t kRequestDictionaryNext = 112;
inline constexpr int16_t kRequestDictionaryRename = 113;
inline constexpr int16_t kRequestDictionaryRemove = 115;
inline constexpr int16_t kRequestDictionaryAdd = 116;
// The vector plot file of one set or of the whole drawing.
inline constexpr int16_t kRequestVectorPlotFile = 92;
// Every handler of the table has its code above; the other table-served codes (83..86, 89, 109,
// 117, 611..613) have none and are answered with code 5 and the unknown-request error.

// Reply codes.
inline constexpr int16_t kReplyOk = 4;
inline constexpr int16_t kReplyFailed = 5;
inline constexpr int16_t kReplyCancelled = 13;
// The error number of a request for an object that does not exist.
inline constexpr int16_t kAppErrorNoSuchObject = 10;

// The largest code the handler table can hold.
inline constexpr int16_t kLargestTableCode = 613;

}  // namespace tracery
