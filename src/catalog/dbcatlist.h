// Catalogue listings: the branded parts that can go into a slot (every part of a part type,
// optionally of one grade), filtered by the compatibility requirements a given car must meet, and
// the whole catalogue. Built on the database thread for event 713 and handed back as a
// DbCatalogPartList of filled records, freed with DbFreePartResult.
#pragma once
#include <cstdint>
#include <vector>

#include "catalog/dbparts.h"
#include "db/dbevent.h"
#include "db/dbstatus.h"

// A compatibility row: a part type one of whose alternatives a car must have, grouped by the
// abstract part type the requirement applies to.
struct DbCompatRow {
  uint32_t partTypeId;
  uint32_t aptId;
};

constexpr uint32_t kDbNoAttachPoint = 0xFFFFFFFFu;  // no slot given: every part of the car counts

// The listing of a type (0: the whole catalogue) into *status; with a vehicle id the car's
// requirements filter it, and with an attachment point the part in that slot does not count.
// A listing always reaches the status word (DB_FAILURE only when the whole catalogue cannot be read).
void DbBuildCatalogList(uint32_t aptId, DbStatusWord* status, uint32_t grade, uint32_t vehicleId,
                        uint32_t attachPointId);
// Appends the branded parts of one type (a group type from its stock assemblies): 1, or 3 when the
// listing cannot grow.
int DbAppendCatalogType(uint32_t aptId, DbCatalogPartList* listing, uint32_t grade);
void DbBuildWholeCatalog(DbStatusWord* status, int withPhysics);
// The compatibility rows of a part type in query order; none when the query fails.
void DbReadCompatibility(uint32_t partTypeId, std::vector<DbCompatRow>* rows);
// 1 when the candidates with the car's parts meet every requirement group that applies to the car
// (its first record's type or a type below it); also 1 when none applies.
int DbCompatible(const PartRecord* candidates, uint32_t candidateCount, const DbCompatRow* rows, uint32_t rowCount,
                 const PartRecord* carParts, uint32_t carPartCount);

// Entry function (any thread): status := 2 and event 713 is posted.
int DbGetCatalogList(uint32_t aptId, DbStatusWord* status, uint32_t grade, uint32_t vehicleId, uint32_t attachPointId);
int DbOnGetCatalogList(DbEvent* event);  // 713
