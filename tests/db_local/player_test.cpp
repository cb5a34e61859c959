// The local `Player` rows of the persona module, on the test's own thread with the working copy
// open: the row writers keep texts as they are (quotes and all), and the vehicle, car-count and
// existence queries read them back.
#include "localdb.h"

#include <cstring>

#include "db/dbpersona.h"
#include "catalog/dbphysics.h"

namespace {

// Reads the name with its own bound query, apart from the persona module's readers. A failed query
// gives "?", while a row without a first value gives an empty string, so the two cases stay
// distinct in a failed expectation.
std::string PersonaName(uint32_t id) {
  DbDaoRecordset* rs = nullptr;
  if (DbSelectArgs("SELECT Persona FROM Player WHERE PlayerID = ?1;", {DbVariant::Long(static_cast<int32_t>(id))}, &rs) !=
      DB_SUCCESS)
    return "?";
  DbVariant* v = DbGetFirstFieldValue(rs);
  // The text is copied before the variant that holds it is freed.
  std::string name = v ? v->text : "";
  DbFreeVariant(v);
  DbCloseRecordset(rs);
  return name;
}

TEST(LocalPlayer, RowWritersBindTheirTextsAndTheQueriesReadThemBack) {
  dblocal::Install install;
  DbMemInit();
  ASSERT_EQ(DbCreateLocalCopy(), 1);
  ASSERT_EQ(DbOpenLocal(install.WorkingCopy().c_str()), DB_SUCCESS);

  PersonaRecord record;
  record.Clear();
  record.personaId = 6001;
  // Pasted into a quoted SQL literal, the apostrophe after O would end the text early and the rest
  // would be read as SQL. It comes back unchanged only if it is bound as a value.
  std::strcpy(record.name, "O'Hara');--");
  std::strcpy(record.plateText, "Q'1");
  record.bankBalance = 4200;
  record.carCount = 3;
  for (int i = 0; i < 5; ++i) record.driverModel[i] = i + 1;
  ASSERT_EQ(DbWritePersonaRecord(record), DB_SUCCESS);
  EXPECT_EQ(PersonaName(6001), "O'Hara');--");
  EXPECT_EQ(DbPlayerExists(6001), 1);
  EXPECT_EQ(DbPlayerExists(5001), 1) << "the other rows are untouched";
  // 6002 must stay absent until DbWriteNewLocalPlayer below, since the car count query relies on
  // it for DB_INVALID_PERSONA.
  EXPECT_EQ(DbPlayerExists(6002), 0);

  DbStatusWord status{0};
  uint32_t cars = 0;
  EXPECT_EQ(DbPlayerCarCount(6001, &cars, &status), DB_SUCCESS);
  EXPECT_EQ(cars, 3u);
  EXPECT_EQ(status.load(), DB_SUCCESS);
  EXPECT_EQ(DbPlayerCarCount(6002, &cars, &status), DB_INVALID_PERSONA);

  // Starts at 99 so that the 0 expected next must have been written by the call.
  uint32_t vehicle = 99;
  ASSERT_EQ(DbPlayerGetVehicle(6001, &vehicle), DB_SUCCESS);
  EXPECT_EQ(vehicle, 0u) << "no vehicle yet";
  ASSERT_EQ(DbPlayerSetVehicle(6001, 70001), DB_SUCCESS);
  ASSERT_EQ(DbPlayerGetVehicle(6001, &vehicle), DB_SUCCESS);
  EXPECT_EQ(vehicle, 70001u);
  ASSERT_EQ(DbPlayerSetVehicle(6001, 0), DB_SUCCESS);
  ASSERT_EQ(DbPlayerGetVehicle(6001, &vehicle), DB_SUCCESS);
  EXPECT_EQ(vehicle, 0u);

  ASSERT_EQ(DbWriteNewLocalPlayer(6002, "Bobby \"Tables\""), DB_SUCCESS);
  EXPECT_EQ(PersonaName(6002), "Bobby \"Tables\"");
  EXPECT_EQ(DbPlayerCarCount(6002, &cars, &status), DB_SUCCESS);
  EXPECT_EQ(cars, 0u);

  DbCloseLocalDatabase();
  DbFreeTireAux();
}

}  // namespace
