-- Demo rows of the shipped database beside the catalogue (catalog.txt): part compatibility, skins, a
-- demo player with one car, its parts and its race records.

INSERT INTO PartCompatibility (PartTypeID, ChildPartTypeID, ChildAbstractPartTypeID) VALUES
  (1, 2, 2001), (1, 3, 36001), (1, 6, 110001), (3, 4, 160001), (3, 5, 1000001);

-- A skin's second column is its group: the vehicles that can wear it are those whose physics key
-- (their part's PartTypeID) is that number, which for the two stock cars is not their branded id
-- (the Stinger GT 1001 has key 1, the Roadmaster 400 1002 key 7).
INSERT INTO PTSkin (SkinID, BrandedPartID, Value1, FileName, Value3, Name, Value5, Text6, Text7, Filter) VALUES
  (1, 1, 1, 'stgred', 0, 'Candy Red', 0, 'red', 'Red paint', 0),
  (2, 1, 1, 'stgblk', 0, '', 0, 'black', 'Black paint', 1),
  (3, 7, 1, 'rdmwht', 0, 'Cream', 0, 'white', 'Cream paint', 0);

-- The traffic paint (type 8) and the police paint (type 3). Traffic and police vehicles stand on no
-- car list of the client, so their skin group reads 0: their paint is the group-0 skin of its type.
INSERT INTO PTSkin (SkinID, BrandedPartID, Value1, FileName, Value3, Name, Value5, Text6, Text7, Filter) VALUES
  (4, 0, 8, 'hwgteal', 0, 'Teal', 0, 'teal', 'Teal paint', 0),
  (5, 0, 3, 'cvppol', 0, 'Police', 0, 'police', 'Police paint', 0);

-- The paints' colours. Each of a skin's eight colour records is six columns: hue (0..255 a full
-- turn), saturation, top value, contrast, input offset, output offset (the last three centred on
-- 128). The eighth (Colour42..47) paints the body's marked texels (data/shapes/carskins.shapes);
-- the police paint's first (Colour0..5) its white upper half. The black paint is dark by its
-- record's output offset (-120), so that its colour (the body's, the map marker's) is dark too.
UPDATE PTSkin SET Colour42 = 0, Colour43 = 228, Colour44 = 255 WHERE SkinID = 1;
UPDATE PTSkin SET Colour42 = 171, Colour43 = 50, Colour44 = 255, Colour47 = 68 WHERE SkinID = 2;
UPDATE PTSkin SET Colour42 = 30, Colour43 = 29, Colour44 = 255 WHERE SkinID = 3;
UPDATE PTSkin SET Colour42 = 123, Colour43 = 146, Colour44 = 255 WHERE SkinID = 4;
UPDATE PTSkin SET Colour0 = 0, Colour1 = 0, Colour2 = 255, Colour42 = 158, Colour43 = 179, Colour44 = 255
  WHERE SkinID = 5;

INSERT INTO Player (PlayerID, Persona, BankBalance, NumCarsOwned, LastLoggedIn, CarNum1, CarNum2, CarNum3,
                    CarNum4, CarNum5, CarNum6, Residence, VehicleID) VALUES
  (5001, 'Demo Driver', 25000, 2, '2000-01-01 00:00:00', '00', '01', '02', '03', '04', '05', '[residence]', 70001);

-- A fellow member of the demo club, with no car yet: the demo player's partner in trades.
INSERT INTO Player (PlayerID, Persona, BankBalance, NumCarsOwned, LastLoggedIn, CarNum1, CarNum2, CarNum3,
                    CarNum4, CarNum5, CarNum6, Residence) VALUES
  (5002, 'Vexa', 18000, 0, '2000-01-01 00:00:00', '10', '11', '12', '13', '14', '15', '[residence]');

-- The classifieds: an advertised car belongs to this owner until it is sold. No persona of the server.
INSERT INTO Player (PlayerID, Persona, BankBalance, NumCarsOwned, LastLoggedIn, CarNum1, CarNum2, CarNum3,
                    CarNum4, CarNum5, CarNum6, Residence) VALUES
  (13, '[classifieds]', 0, 0, '2000-01-01 00:00:00', '00', '01', '02', '03', '04', '05', '[residence]');

-- The junkyard: a scrapped car and its parts go to this owner. No persona of the server either.
INSERT INTO Player (PlayerID, Persona, BankBalance, NumCarsOwned, LastLoggedIn, CarNum1, CarNum2, CarNum3,
                    CarNum4, CarNum5, CarNum6, Residence) VALUES
  (9, '[junkyard]', 0, 0, '2000-01-01 00:00:00', '00', '01', '02', '03', '04', '05', '[residence]');

-- The demo player's car: the Stinger GT as a whole tree of parts, with a little wear and a damage
-- blob already cached; beside it a few loose parts. tools/dbserver serves the same rows.
INSERT INTO Vehicle (VehicleID, SkinID, Flags, Class, InfoSetting, DamageCached, DamageInfo)
  VALUES (70001, 1, 0, 3, 0, 1, X'0102030405060708090A');

INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID, AttachPointID, Damage, Wear) VALUES
  (70001, 1001, 5001, NULL, 0, 0, 0),
  (70002, 2101, 5001, 70001, 0, 5, 20),
  (70006, 7301, 5001, 70002, 0, 0, 0),
  (70007, 7352, 5001, 70002, 0, 0, 0),
  (70003, 3101, 5001, 70001, 0, 0, 0),
  (70004, 4101, 5001, 70003, 0, 0, 100),
  (70010, 7005, 5001, 70003, 0, 0, 0),
  (70011, 5101, 5001, 70010, 0, 0, 0),
  (70012, 7107, 5001, 70010, 0, 0, 0),
  (70013, 7101, 5001, 70003, 0, 0, 0),
  (70014, 7102, 5001, 70003, 0, 0, 0),
  (70015, 7103, 5001, 70003, 0, 0, 0),
  (70016, 7104, 5001, 70003, 0, 0, 0),
  (70017, 7105, 5001, 70003, 0, 0, 0),
  (70018, 7106, 5001, 70003, 0, 0, 0),
  (70019, 7108, 5001, 70003, 0, 0, 0),
  (70020, 7109, 5001, 70003, 0, 0, 0),
  (70021, 7110, 5001, 70003, 0, 0, 0),
  (70022, 7111, 5001, 70003, 0, 0, 0),
  (70023, 7112, 5001, 70003, 0, 0, 0),
  (70030, 7002, 5001, 70001, 0, 0, 0),
  (70031, 7311, 5001, 70030, 0, 0, 0),
  (70032, 7313, 5001, 70030, 0, 0, 0),
  (70040, 7001, 5001, 70001, 0, 0, 0),
  (70041, 7321, 5001, 70040, 10, 12, 30),
  (70042, 7322, 5001, 70040, 11, 0, 0),
  (70043, 7323, 5001, 70040, 10, 0, 0),
  (70044, 7324, 5001, 70040, 11, 0, 0),
  (70045, 7325, 5001, 70040, 10, 0, 0),
  (70046, 7325, 5001, 70040, 11, 0, 0),
  (70047, 7326, 5001, 70040, 10, 0, 0),
  (70050, 7003, 5001, 70001, 0, 0, 0),
  (70051, 7332, 5001, 70050, 10, 0, 0),
  (70052, 7332, 5001, 70050, 11, 0, 0),
  (70053, 6101, 5001, 70050, 10, 0, 150),
  (70054, 6101, 5001, 70050, 11, 0, 150),
  (70055, 7004, 5001, 70001, 0, 0, 0),
  (70056, 7342, 5001, 70055, 0, 0, 0),
  (70057, 7343, 5001, 70055, 0, 0, 0),
  (70058, 7344, 5001, 70055, 0, 0, 0),
  (70059, 7007, 5001, 70001, 0, 0, 0),
  (70060, 7361, 5001, 70059, 0, 0, 0),
  (70061, 7006, 5001, 70001, 0, 0, 0),
  (70005, 6101, 5001, NULL, 0, 0, 0),
  (70070, 7005, 5001, NULL, 0, 0, 0),
  (70071, 5101, 5001, 70070, 0, 3, 50),
  (70072, 7353, 5001, NULL, 0, 0, 0),
  (70073, 7005, 5001, NULL, 0, 0, 0);

-- The demo player's second car, a Roadmaster 400 in need of the workshop: its rear tyres are gone
-- (missing parts), its rear drums are worn past their durability, and a 350 cam of the Stinger's
-- engine family sits in its 400 block. Its cylinder heads and valve train are mounted on the head
-- assembly, as a car's always are.
INSERT INTO Vehicle (VehicleID, SkinID, Flags, Class, InfoSetting, DamageCached, DamageInfo)
  VALUES (70101, 3, 0, 2, 0, 0, NULL);

INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID, AttachPointID, Damage, Wear) VALUES
  (70101, 1002, 5001, NULL, 0, 0, 0),
  (70102, 2102, 5001, 70101, 0, 0, 300),
  (70103, 7302, 5001, 70102, 0, 0, 0),
  (70104, 3101, 5001, 70101, 0, 0, 0),
  (70105, 7201, 5001, 70104, 0, 0, 200),
  (70106, 7005, 5001, 70104, 0, 0, 0),
  (70107, 7202, 5001, 70106, 0, 0, 0),
  (70108, 7209, 5001, 70106, 0, 0, 0),
  (70109, 7101, 5001, 70104, 0, 0, 0),
  (70110, 7204, 5001, 70104, 0, 0, 0),
  (70111, 7205, 5001, 70104, 0, 0, 0),
  (70112, 7206, 5001, 70104, 0, 0, 0),
  (70113, 7207, 5001, 70104, 0, 0, 0),
  (70114, 7208, 5001, 70104, 0, 0, 0),
  (70115, 7210, 5001, 70104, 0, 0, 0),
  (70116, 7211, 5001, 70104, 0, 0, 0),
  (70117, 7212, 5001, 70104, 0, 0, 0),
  (70118, 7213, 5001, 70104, 0, 0, 0),
  (70119, 7214, 5001, 70104, 0, 0, 0),
  (70120, 7002, 5001, 70101, 0, 0, 0),
  (70121, 7312, 5001, 70120, 0, 0, 0),
  (70122, 7314, 5001, 70120, 0, 0, 0),
  (70130, 7001, 5001, 70101, 0, 0, 0),
  (70131, 7321, 5001, 70130, 10, 0, 0),
  (70132, 7322, 5001, 70130, 11, 0, 700),
  (70133, 7323, 5001, 70130, 10, 0, 0),
  (70134, 7324, 5001, 70130, 11, 0, 0),
  (70135, 7325, 5001, 70130, 10, 0, 0),
  (70136, 7325, 5001, 70130, 11, 0, 0),
  (70140, 7003, 5001, 70101, 0, 0, 0),
  (70141, 7331, 5001, 70140, 10, 0, 0),
  (70142, 7331, 5001, 70140, 11, 0, 0),
  (70143, 6101, 5001, 70140, 10, 0, 120),
  (70144, 7335, 5001, 70140, 10, 0, 0),
  (70145, 7335, 5001, 70140, 11, 0, 0),
  (70150, 7004, 5001, 70101, 0, 0, 0),
  (70151, 7341, 5001, 70150, 0, 0, 0),
  (70152, 7343, 5001, 70150, 0, 0, 0),
  (70160, 7006, 5001, 70101, 0, 0, 0),
  (70161, 7362, 5001, 70160, 0, 0, 0);

INSERT INTO VehicleRecords (carID, trackID, numberRaces, numberWins, topSpeed, bestLapTime, playerID) VALUES
  (70001, 3, 4, 1, 181.5, 92.25, 5001);

INSERT INTO VehicleHistory (TrackID, VehicleID, RaceTime, OppNum, Place, PlayerID) VALUES
  (3, 70001, '2001-06-14 20:30:00', 3, 2, 5001);

INSERT INTO BadgeType (BadgeTypeID, Name, ShortName) VALUES (1, 'First Win', 'Win1'), (2, 'Ten Wins', 'Win10'),
  (3, 'Club Racer', 'Club'), (4, 'Night Rider', 'Night'), (5, 'Season Champion', 'Champ'),
  (6, 'Drag Strip Regular', 'Drag');
INSERT INTO Badges (BadgeTypeID, PlayerID) VALUES (1, 5001);
-- No event history has been read yet.
INSERT INTO GameConfiguration (ConfigurationTypeID, i_ConfigVal1, i_ConfigVal2, i_ConfigVal3) VALUES (10, 0, 0, 0);
INSERT INTO AuctionPersonaMakes (PersonaID, MakeID, Make) VALUES (5001, 1, 'Corvane'), (5001, 2, 'Halden');

-- The detail shop sells the Stinger's black paint (skin 2) for 750, and two custom paints of the
-- Stinger's group: flames (type 4) and scallops (type 5), on a dark body.
UPDATE PTSkin SET Value3 = 750 WHERE SkinID = 2;
INSERT INTO PTSkin (SkinID, BrandedPartID, Value1, FileName, Value3, Name, Value5, Text6, Text7, Filter) VALUES
  (20, 1, 4, 'stgflm', 1200, 'Hot Rod Flames', 0, 'flames', 'Flame paint job', 0),
  (21, 1, 5, 'stgscl', 950, 'Scallops', 0, 'scallops', 'Scallop paint job', 0);
-- The flames orange on black; the scallops cream on midnight blue.
UPDATE PTSkin SET Colour0 = 18, Colour1 = 230, Colour2 = 255, Colour42 = 171, Colour43 = 40, Colour44 = 255,
  Colour47 = 70 WHERE SkinID = 20;
UPDATE PTSkin SET Colour0 = 30, Colour1 = 40, Colour2 = 255, Colour42 = 160, Colour43 = 200, Colour44 = 150
  WHERE SkinID = 21;
