// Operations on a car's part array: linking the tree after a load, totals, lookups, copying,
// clearing, swapping, moving and compacting records, and the routines that name a part.
// The arrays belong to the caller; the copies returned are heap arrays freed with std::free.
// Every walk is bounded by the array: a cycle in the links ends it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalog/dbparts.h"

// Linking (1 unless said).
int DbCarRootToFront(PartRecord* parts, uint32_t count);  // 3 when a part's type is unknown first
int DbCarLinkParentsById(uint32_t count, PartRecord* parts);
int DbCarLinkDependsById(uint32_t count, PartRecord* parts);
int DbCarLinkParentsByType(uint32_t count, PartRecord* parts);
int DbCarLinkDependsByType(uint32_t count, PartRecord* parts);
int DbCarClearServiceable(uint32_t count, PartRecord* parts);

// Totals.
int DbCarSumPrices(uint32_t count, PartRecord* parts);
int DbCarRollUpGroupCosts(uint32_t count, PartRecord* parts);
uint32_t DbCarSubtreeBrandedCount(const PartRecord* parts, int32_t index, uint32_t count);
uint32_t DbCarSubtreeValueSum(const PartRecord* parts, int32_t index, uint32_t count);
void DbCarSubtreeDamageStats(const PartRecord* parts, uint32_t count, int32_t index, uint32_t* outCount,
                             uint32_t* outDamaged, uint32_t* outMax, uint32_t* outSum);

// Lookups: -1 when none; an attachment point of -1 takes any.
int32_t DbCarIndexOfPartId(const PartRecord* parts, uint32_t partId, uint32_t count);
int32_t DbCarIndexOfType(const PartRecord* parts, uint32_t aptId, uint32_t count, int32_t attachPointId);

// Copying and clearing.
void DbCarMarkSubtree(PartRecord* parts, int32_t index, uint32_t value, uint32_t count);
void DbCarCopyDescendants(PartRecord* parts, uint32_t count, int32_t index, PartRecord** out, uint32_t* outCount);
void DbCarDependencyChain(const PartRecord* parts, int32_t index, PartRecord** out, uint32_t* outCount,
                          int withGroups, uint32_t count);
// dst must have room for the subtree.
void DbCarAppendSubtree(PartRecord* dst, uint32_t* dstCount, const PartRecord* src, uint32_t srcCount,
                        int32_t index, int32_t parentIndex);
void DbCarClearSubtree(PartRecord* parts, int32_t index, uint32_t count);
void DbCarClearDescendants(PartRecord* parts, int32_t index, uint32_t count);
void DbCarClearPart(PartRecord* parts, int32_t index);
void DbCarSwapParts(PartRecord* parts, uint32_t count, int32_t a, int32_t b);
void DbCarMovePart(PartRecord* parts, uint32_t count, int32_t to, int32_t from);
void DbCarCompact(PartRecord* parts, uint32_t* count, uint32_t* rootCount);

// Names.
void DbPartNameVehicle(PartRecord* part, const char* brand, const char* model, int32_t year);
void DbPartNameFromTexts(PartRecord* part, const char* brand, const char* model);
void DbPartNameFromFields(PartRecord* part);
void DbPartSetAptName(PartRecord* part);

// Spec sheets: the short text every part shows (mDescription), made from its physics values by a
// builder chosen by its part type, in the units of the player's units option (1 metric, any other
// value imperial). A worn-out part gets the broken-part text, a group the list of its members, an
// empty slot its type's description. They read the units, the text table and the tyre table
// without a lock and write only the record given, on the database thread or the main thread.
constexpr uint32_t kDbSheetLimit = 351;  // characters a sheet keeps
// Builds one part's sheet; nothing for a group type.
void DbPartBuildSpecSheet(PartRecord* part);
// Fills mDescription of every part of a car's (or a part list's) array.
void DbCarBuildDescriptions(uint32_t count, PartRecord* parts);
// "%3.1f kg" and so on by size; out holds at least 32 bytes.
void DbFormatWeight(float kilograms, char* out, size_t size);
void DbFormatMaterial(int32_t index, char* out, size_t size);  // "Cast Iron" ... "?"
void DbFormatDuty(uint32_t weightClass, char* out, size_t size);  // "Heavy Duty", no line end
// Whether the sheets are written in metric units now.
bool DbSheetsMetric();
