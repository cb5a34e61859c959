-- Demo rows of the shipped database: a small catalogue with two stock vehicles, a demo player with
-- one car, its parts and its race records.

INSERT INTO AbstractPartType (AbstractPartTypeID, ParentAbstractPartTypeID, EAPT, PartFilename, DependsOn,
                              ModifiedRule, PartPaired, EUT, GarageCategory) VALUES
  (101, NULL, 'Vehicle', 'veh', NULL, 0, 0, 'The car itself.', 0),
  (2001, 101, 'Body', 'body', NULL, 0, 0, 'The body shell.', 1),
  (36001, 101, 'Engine', 'eng', NULL, 0, 0, 'The engine and its parts.', 2),
  (160001, 36001, 'Engine Block', 'blk', NULL, 0, 0, 'The engine block.', 2),
  (190001, 36001, 'Cylinder Heads', 'hds', 160001, 0, 1, 'The cylinder heads.', 2),
  (24001, 101, 'Tires', 'tir', NULL, 0, 0, 'Tires.', 3);

INSERT INTO Brand (BrandID, Brand, PicName) VALUES
  (1, 'Corvane', 'corv'), (2, 'Halden', 'hald'), (3, 'Ostrix', 'ostx');

INSERT INTO Model (ModelID, BrandID, Model, ShortName) VALUES
  (10, 1, 'Stinger GT', 'Stinger'), (11, 2, 'Roadmaster 400', 'Roadmaster'),
  (12, 3, 'V8 350 Block', '350'), (13, 3, 'Alloy Heads', 'Heads'), (14, 2, 'Street Radial', 'Radial'),
  (15, 1, 'Stinger Body', 'Body');

INSERT INTO PartType (PartTypeID, AbstractPartTypeID) VALUES
  (1, 101), (2, 2001), (3, 36001), (4, 160001), (5, 190001), (6, 24001);

INSERT INTO EngineBlockFamily (EngineBlockFamilyID, BrandID, Name, Text2, Text3) VALUES
  (7, 3, 'Small block V8', 'Ostrix 350', 'V8');

INSERT INTO BrandedPart (BrandedPartID, PartTypeID, ModelID, PartName, LongText, FileCode, RetailPrice, Durability,
                         ModelYear, Rating, EngineBlockFamilyID, VehiclePrice, Grade) VALUES
  (1001, 1, 10, 'Stinger GT', 'A light coupe with a big heart.', 'stg', 0, 0, 1969, 4, -1, 18500, 1),
  (1002, 1, 11, 'Roadmaster 400', 'A heavy cruiser.', 'rdm', 0, 0, 1971, 3, -1, 14200, 1),
  (2101, 2, 15, 'Stinger body', 'Steel body shell.', 'stb', 4200, 900, 1969, 3, -1, 0, 1),
  (3101, 3, 12, 'Engine', 'Engine group.', 'eng', 0, 0, 1969, 3, -1, 0, 1),
  (4101, 4, 12, '350 block', 'Cast iron V8 block.', 'b35', 2600, 1200, 1969, 4, 7, 0, 2),
  (5101, 5, 13, 'Alloy heads', 'Aluminium heads.', 'h01', 900, 800, 1970, 4, -1, 0, 2),
  (6101, 6, 14, 'Street radial', 'Four street tires.', 't01', 320, 400, 1972, 2, -1, 0, 1);

INSERT INTO PartCompatibility (PartTypeID, ChildPartTypeID, ChildAbstractPartTypeID) VALUES
  (1, 2, 2001), (1, 3, 36001), (1, 6, 24001), (3, 4, 160001), (3, 5, 190001);

INSERT INTO Physics (PartTypeID, Ordinal, Durability, Val1, Val2, Val3, Val11) VALUES
  (4, 1, 1200, 350.0, 5.7, 8.0, 0.0), (6, 1, 400, 0.9, 0.8, 0.0, 0.0);

-- Tyre rows: street, sport and drag compounds (rolling-resistance factor Aux90, Aux92 in 127..508).
INSERT INTO TireAuxData (TireAuxID, Aux1, Aux2, Aux3, TireKind, Aux38, Name, Aux40, Aux90, Aux91, Aux92) VALUES
  (0, 1.0, 0.95, 0.9, 1, 0, 'Street radial', 0.015, 1.0, 0.0, 254.0),
  (1, 1.1, 1.05, 1.0, 2, 0, 'Sport radial', 0.017, 1.3, 0.0, 317.5),
  (2, 1.3, 1.2, 1.1, 3, 0, 'Drag slick', 0.022, 1.8, 0.0, 381.0);

INSERT INTO StockVehicleAttributes (BrandedPartID, Class, Class2, Value3, IntroDate, BasePrice) VALUES
  (1001, 3, 2, 0, '1969-09-01 00:00:00', 18499.6),
  (1002, 2, 1, 0, '1971-01-15 00:00:00', 14200.0);

INSERT INTO StockAssembly (ParentBrandedPartID, ChildBrandedPartID, AttachPointID) VALUES
  (1001, 2101, 0), (1001, 3101, 1), (1001, 4101, 2), (1001, 5101, 3), (1001, 6101, 4),
  (1002, 3101, 1), (1002, 4101, 2), (1002, 6101, 4);

INSERT INTO StockEngine (StockEngineID, Name, P160001, P190001) VALUES (1, 'Ostrix 350 V8', 4101, 5101);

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
