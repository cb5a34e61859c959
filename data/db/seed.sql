-- Demo rows of the shipped database beside the catalogue (catalog.txt): part compatibility, skins, a
-- demo player with one car, its parts and its race records.

INSERT INTO PartCompatibility (PartTypeID, ChildPartTypeID, ChildAbstractPartTypeID) VALUES
  (1, 2, 2001), (1, 3, 36001), (1, 6, 110001), (3, 4, 160001), (3, 5, 1000001);

INSERT INTO PTSkin (SkinID, BrandedPartID, Value1, FileName, Value3, Name, Value5, Text6, Text7, Filter) VALUES
  (1, 1001, 1, 'stgred', 0, 'Candy Red', 0, 'red', 'Red paint', 0),
  (2, 1001, 1, 'stgblk', 0, '', 0, 'black', 'Black paint', 1),
  (3, 1002, 1, 'rdmwht', 0, 'Cream', 0, 'white', 'Cream paint', 0);

INSERT INTO Player (PlayerID, Persona, BankBalance, NumCarsOwned, LastLoggedIn, CarNum1, CarNum2, CarNum3,
                    CarNum4, CarNum5, CarNum6, Residence, VehicleID) VALUES
  (5001, 'Demo Driver', 25000, 1, '2000-01-01 00:00:00', '00', '01', '02', '03', '04', '05', '[residence]', 70001);

INSERT INTO Vehicle (VehicleID, SkinID, Flags, Class, InfoSetting, DamageCached) VALUES (70001, 1, 0, 3, 0, 0);

INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID, AttachPointID, Damage, Wear, RepairCost, Value) VALUES
  (70001, 1001, 5001, NULL, 0, 0, 0, 0, 15000),
  (70002, 2101, 5001, 70001, 0, 5, 20, 21, 3000),
  (70003, 3101, 5001, 70001, 1, 0, 0, 0, 0),
  (70004, 4101, 5001, 70003, 2, 0, 100, 0, 1800),
  (70005, 6101, 5001, NULL, 0, 0, 0, 0, 240);

INSERT INTO VehicleRecords (carID, trackID, numberRaces, numberWins, topSpeed, bestLapTime, playerID) VALUES
  (70001, 3, 4, 1, 181.5, 92.25, 5001);

INSERT INTO VehicleHistory (TrackID, VehicleID, RaceTime, OppNum, Place, PlayerID) VALUES
  (3, 70001, '2001-06-14 20:30:00', 3, 2, 5001);

INSERT INTO BadgeType (BadgeTypeID, Name, ShortName) VALUES (1, 'First Win', 'Win1');
INSERT INTO Badges (BadgeTypeID, PlayerID) VALUES (1, 5001);
INSERT INTO AuctionPersonaMakes (PersonaID, MakeID, Make) VALUES (5001, 1, 'Corvane'), (5001, 2, 'Halden');
