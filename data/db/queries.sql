-- Saved queries of the local database. Each begins with a line
--   -- @query Name (ParamName TYPE, ...)
-- and runs to the next such line; parameter i of the list is ?i+1 in the SQL.

-- @query Player_Validate (PlayerID LONG)
SELECT PlayerID FROM Player WHERE PlayerID = ?1;

-- @query Player_SelectVehicleID (PlayerID LONG)
SELECT VehicleID FROM Player WHERE PlayerID = ?1;

-- @query Player_SetVehicleID (VehicleID LONG, PlayerID LONG)
UPDATE Player SET VehicleID = ?1 WHERE PlayerID = ?2;

-- @query Player_UpdateDriverModelInfo (Model1 LONG, Model2 LONG, Model3 LONG, Model4 LONG, Model5 LONG, PlayerID LONG)
UPDATE Player SET DriverModel1 = ?1, DriverModel2 = ?2, DriverModel3 = ?3, DriverModel4 = ?4, DriverModel5 = ?5
WHERE PlayerID = ?6;

-- @query BrandPart_SelectE (BrandedPartID LONG)
SELECT BrandedPart.PartTypeID, BrandedPart.PartName, Model.BrandID, Model.Model, PartType.AbstractPartTypeID,
       BrandedPart.LongText, BrandedPart.FileCode, BrandedPart.RetailPrice, BrandedPart.Durability,
       BrandedPart.ModelYear, Model.ShortName, BrandedPart.Rating, BrandedPart.EngineBlockFamilyID,
       BrandedPart.VehiclePrice
FROM (BrandedPart INNER JOIN PartType ON BrandedPart.PartTypeID = PartType.PartTypeID)
     LEFT JOIN Model ON BrandedPart.ModelID = Model.ModelID
WHERE BrandedPart.BrandedPartID = ?1;

-- @query BrandedPart_SelectOnApt (AbstractPartTypeID LONG)
SELECT BrandedPart.BrandedPartID FROM BrandedPart INNER JOIN PartType ON BrandedPart.PartTypeID = PartType.PartTypeID
WHERE PartType.AbstractPartTypeID = ?1 ORDER BY BrandedPart.BrandedPartID;

-- @query BrandedPart_SelectOnAptGrade (AbstractPartTypeID LONG, Grade LONG)
SELECT BrandedPart.BrandedPartID FROM BrandedPart INNER JOIN PartType ON BrandedPart.PartTypeID = PartType.PartTypeID
WHERE PartType.AbstractPartTypeID = ?1 AND BrandedPart.Grade = ?2 ORDER BY BrandedPart.BrandedPartID;

-- @query PartCompatibility_SelectChilds (PartTypeID LONG)
SELECT ChildPartTypeID, ChildAbstractPartTypeID FROM PartCompatibility WHERE PartTypeID = ?1;

-- @query EngineBlockFamily_Dump ()
SELECT EngineBlockFamilyID, BrandID, Name, Text2, Text3 FROM EngineBlockFamily ORDER BY EngineBlockFamilyID;

-- @query Physics_Select (PartTypeID LONG)
SELECT * FROM Physics WHERE PartTypeID = ?1;

-- @query Physics_SelectBranded (BrandedPartID LONG)
SELECT Physics.* FROM Physics INNER JOIN BrandedPart ON Physics.PartTypeID = BrandedPart.PartTypeID
WHERE BrandedPart.BrandedPartID = ?1;

-- @query Physics_SelectByOridinal (PartTypeID LONG, Ordinal LONG)
SELECT * FROM Physics WHERE PartTypeID = ?1 AND Ordinal = ?2;

-- @query GetTireAuxData ()
SELECT * FROM TireAuxData ORDER BY TireAuxID;

-- @query Part_SelectENew (PartID LONG)
SELECT PartID, BrandedPartID, Damage, Wear, ParentPartID, RepairCost, Value FROM Part WHERE PartID = ?1;

-- @query Part_InsertNew (OwnerID LONG, PartID LONG, BrandedPartID LONG, ParentPartID LONG, ByteA LONG, Damage LONG, Wear LONG, ValueC LONG, ValueD LONG)
-- Byte A of the server's part entries is where the part sits on its parent (its attachment point):
-- a car written back from the server keeps its tyres and brakes front and rear.
INSERT INTO Part (OwnerID, PartID, BrandedPartID, ParentPartID, ByteA, AttachPointID, Damage, Wear, ValueC, ValueD)
VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8, ?9);

-- @query Part_UpdatePartNew (OwnerID LONG, BrandedPartID LONG, ParentPartID LONG, ByteA LONG, Damage LONG, Wear LONG, PartID LONG, ValueC LONG, ValueD LONG)
UPDATE Part SET OwnerID = ?1, BrandedPartID = ?2, ParentPartID = ?3, ByteA = ?4, AttachPointID = ?4, Damage = ?5,
       Wear = ?6, ValueC = ?8, ValueD = ?9
WHERE PartID = ?7;

-- @query Part_SetParent (ParentPartID LONG, PartID LONG)
UPDATE Part SET ParentPartID = ?1 WHERE PartID = ?2;

-- @query Part_SetParentAndAttach (ParentPartID LONG, AttachPointID LONG, PartID LONG)
UPDATE Part SET ParentPartID = ?1, AttachPointID = ?2 WHERE PartID = ?3;

-- @query Part_UnhookChildren (PartID LONG)
UPDATE Part SET ParentPartID = NULL WHERE ParentPartID = ?1;

-- @query Part_DestroyPart (PartID LONG)
DELETE FROM Part WHERE PartID = ?1;

-- @query Part_SetOwner (PartID LONG, OwnerID LONG)
UPDATE Part SET OwnerID = ?2 WHERE PartID = ?1;

-- @query Part_Repair (PartID LONG)
UPDATE Part SET Damage = 0, RepairCost = 0 WHERE PartID = ?1;

-- @query Part_SetStatus (PartID LONG, Wear LONG, Damage LONG)
UPDATE Part SET Wear = ?2, Damage = ?3 WHERE PartID = ?1;

-- @query Part_PurgeLoose (PartID LONG)
DELETE FROM Part WHERE PartID = ?1;

-- @query Part_PurgeAllParts (OwnerID LONG)
DELETE FROM Part WHERE OwnerID = ?1;

-- @query Part_SelectParentPartID (PartID LONG)
SELECT ParentPartID FROM Part WHERE PartID = ?1;

-- @query Part_SelectOwnerID (PartID LONG)
SELECT OwnerID FROM Part WHERE PartID = ?1;

-- @query Part_SelectAllChildren (ParentPartID LONG)
SELECT Part.PartID, PartType.AbstractPartTypeID, BrandedPart.FileCode, Part.AttachPointID
FROM (Part INNER JOIN BrandedPart ON Part.BrandedPartID = BrandedPart.BrandedPartID)
     INNER JOIN PartType ON BrandedPart.PartTypeID = PartType.PartTypeID
WHERE Part.ParentPartID = ?1 ORDER BY Part.PartID;

-- @query Part_SelectChildrenQuick (PartID LONG)
SELECT PartID FROM Part WHERE ParentPartID = ?1 LIMIT 1;

-- @query Part_SelectLosePartsByOwner (OwnerID LONG)
SELECT Part.PartID
FROM (Part INNER JOIN BrandedPart ON Part.BrandedPartID = BrandedPart.BrandedPartID)
     INNER JOIN PartType ON BrandedPart.PartTypeID = PartType.PartTypeID
WHERE Part.OwnerID = ?1 AND Part.ParentPartID IS NULL AND PartType.AbstractPartTypeID <> 101
ORDER BY Part.PartID;

-- @query Vehicle_SelectSkinID (VehicleID LONG)
SELECT SkinID FROM Vehicle WHERE VehicleID = ?1;

-- @query Vehicle_SelectFlags (VehicleID LONG)
SELECT Flags FROM Vehicle WHERE VehicleID = ?1;

-- @query StockVehicleAttributes_SelectClass (BrandedPartID LONG)
SELECT Class, Class2, Value3 FROM StockVehicleAttributes WHERE BrandedPartID = ?1;

-- @query StockVehicleAttributes_SelectAll2 ()
SELECT StockVehicleAttributes.BrandedPartID, StockVehicleAttributes.Class, StockVehicleAttributes.Class2,
       StockVehicleAttributes.Value3, CAST(strftime('%Y', StockVehicleAttributes.IntroDate) AS INTEGER),
       CAST(StockVehicleAttributes.BasePrice AS INTEGER), BrandedPart.RetailPrice, Model.BrandID, Brand.Brand,
       Model.Model
FROM ((StockVehicleAttributes INNER JOIN BrandedPart
       ON StockVehicleAttributes.BrandedPartID = BrandedPart.BrandedPartID)
      LEFT JOIN Model ON BrandedPart.ModelID = Model.ModelID)
     LEFT JOIN Brand ON Model.BrandID = Brand.BrandID
ORDER BY StockVehicleAttributes.BrandedPartID;

-- @query StockAssembly_Select (ParentBrandedPartID LONG)
SELECT ChildBrandedPartID, AttachPointID FROM StockAssembly WHERE ParentBrandedPartID = ?1 ORDER BY rowid;

-- @query StockAssembly_SelectWithFiles (ParentBrandedPartID LONG)
SELECT StockAssembly.ChildBrandedPartID, StockAssembly.AttachPointID, PartType.AbstractPartTypeID,
       BrandedPart.FileCode, BrandedPart.PartTypeID
FROM (StockAssembly INNER JOIN BrandedPart ON StockAssembly.ChildBrandedPartID = BrandedPart.BrandedPartID)
     INNER JOIN PartType ON BrandedPart.PartTypeID = PartType.PartTypeID
WHERE StockAssembly.ParentBrandedPartID = ?1 ORDER BY StockAssembly.rowid;

-- @query StockAssembly_SelectAPT (AbstractPartTypeID LONG)
SELECT BrandedPart.BrandedPartID, StockVehicleAttributes.IntroDate, StockVehicleAttributes.BasePrice,
       BrandedPart.FileCode
FROM (BrandedPart INNER JOIN PartType ON BrandedPart.PartTypeID = PartType.PartTypeID)
     LEFT JOIN StockVehicleAttributes ON BrandedPart.BrandedPartID = StockVehicleAttributes.BrandedPartID
WHERE PartType.AbstractPartTypeID = ?1 ORDER BY BrandedPart.BrandedPartID;

-- @query StockAssembly_SelectBPTWithApt (AbstractPartTypeID LONG)
SELECT DISTINCT StockAssembly.ChildBrandedPartID
FROM (StockAssembly INNER JOIN BrandedPart ON StockAssembly.ChildBrandedPartID = BrandedPart.BrandedPartID)
     INNER JOIN PartType ON BrandedPart.PartTypeID = PartType.PartTypeID
WHERE PartType.AbstractPartTypeID = ?1 ORDER BY StockAssembly.ChildBrandedPartID;

-- @query StockAssembly_SelectAptGrade (AbstractPartTypeID LONG, Grade LONG)
SELECT DISTINCT StockAssembly.ChildBrandedPartID
FROM (StockAssembly INNER JOIN BrandedPart ON StockAssembly.ChildBrandedPartID = BrandedPart.BrandedPartID)
     INNER JOIN PartType ON BrandedPart.PartTypeID = PartType.PartTypeID
WHERE PartType.AbstractPartTypeID = ?1 AND BrandedPart.Grade = ?2 ORDER BY StockAssembly.ChildBrandedPartID;

-- @query StockEngine_Select (P160001 LONG, P1100001 LONG, P330001 LONG, P190001 LONG, P230001 LONG, P180001 LONG, P1000001 LONG, P240001 LONG, P280001 LONG, P320001 LONG, P250001 LONG, P200001 LONG, P1200001 LONG, P340666 LONG, P350001 LONG, P360001 LONG)
SELECT Name FROM StockEngine
WHERE P160001 IS ?1 AND P1100001 IS ?2 AND P330001 IS ?3 AND P190001 IS ?4 AND P230001 IS ?5 AND P180001 IS ?6
  AND P1000001 IS ?7 AND P240001 IS ?8 AND P280001 IS ?9 AND P320001 IS ?10 AND P250001 IS ?11
  AND P200001 IS ?12 AND P1200001 IS ?13 AND P340666 IS ?14 AND P350001 IS ?15 AND P360001 IS ?16;

-- @query PTSkin_SelectE (SkinID LONG)
SELECT SkinID, Value1, FileName, Value3, Name, Value5, Text6, Text7, Colour0, Colour1, Colour2, Colour3, Colour4, Colour5, Colour6, Colour7, Colour8, Colour9, Colour10, Colour11, Colour12, Colour13, Colour14, Colour15, Colour16, Colour17, Colour18, Colour19, Colour20, Colour21, Colour22, Colour23, Colour24, Colour25, Colour26, Colour27, Colour28, Colour29, Colour30, Colour31, Colour32, Colour33, Colour34, Colour35, Colour36, Colour37, Colour38, Colour39, Colour40, Colour41, Colour42, Colour43, Colour44, Colour45, Colour46, Colour47, Value56
FROM PTSkin WHERE SkinID = ?1;

-- @query PTSkin_SelectBranded (BrandedPartID LONG)
SELECT BrandedPartID, SkinID, FileName FROM PTSkin WHERE BrandedPartID = ?1 ORDER BY SkinID;

-- @query PTSkin_SelectBrandedFilter (BrandedPartID LONG, Filter LONG)
SELECT BrandedPartID, SkinID, FileName FROM PTSkin WHERE BrandedPartID = ?1 AND Filter = ?2 ORDER BY SkinID;

-- @query PTSkin_SelectAllIDsWithNamePT ()
SELECT SkinID, BrandedPartID, Value1, Name FROM PTSkin ORDER BY SkinID;

-- @query Badge_Select (PlayerID LONG, BadgeTypeID LONG)
SELECT Badges.BadgeTypeID, BadgeType.Name, BadgeType.ShortName
FROM Badges LEFT JOIN BadgeType ON Badges.BadgeTypeID = BadgeType.BadgeTypeID
WHERE Badges.PlayerID = ?1 AND (?2 IS NULL OR ?2 = 0 OR Badges.BadgeTypeID = ?2) ORDER BY Badges.BadgeTypeID;

-- @query EventHistory_Select ()
SELECT EventID, Kind, Value2, Value3, EventTime, Text5, Text6, Text7 FROM EventHistory ORDER BY EventTime;

-- @query EventHistory_Insert (EventID LONG, Kind LONG, Value2 LONG, Value3 LONG, EventTime DATETIME, Text5 TEXT, Text6 TEXT, Text7 TEXT)
INSERT INTO EventHistory (EventID, Kind, Value2, Value3, EventTime, Text5, Text6, Text7)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);

-- @query AuctionPersonaMakes_Select (PersonaID LONG)
SELECT MakeID, Make FROM AuctionPersonaMakes WHERE PersonaID = ?1 ORDER BY Make;

-- @query AuctionPersonaMakes_AllDistinct ()
SELECT DISTINCT MakeID, Make FROM AuctionPersonaMakes ORDER BY Make;

-- @query Audio_GetAPTList (SoundSet LONG, AbstractPartTypeID LONG)
SELECT SoundID, PlayCount, FileName FROM AudioAPT WHERE SoundSet = ?1 AND AbstractPartTypeID = ?2 ORDER BY SoundID;

-- @query Audio_SetAPTCount (AbstractPartTypeID LONG, SoundSet LONG, SoundID LONG, PlayCount LONG)
UPDATE AudioAPT SET PlayCount = ?4 WHERE AbstractPartTypeID = ?1 AND SoundSet = ?2 AND SoundID = ?3;

-- @query Audio_ClearAPTCounts (AbstractPartTypeID LONG, SoundSet LONG)
UPDATE AudioAPT SET PlayCount = 0 WHERE AbstractPartTypeID = ?1 AND SoundSet = ?2;

-- @query Audio_GetBPList (SoundSet LONG, BrandedPartID LONG)
SELECT SoundID, PlayCount, FileName FROM AudioBP WHERE SoundSet = ?1 AND BrandedPartID = ?2 ORDER BY SoundID;

-- @query Audio_SetBPTCount (BrandedPartID LONG, SoundSet LONG, SoundID LONG, PlayCount LONG)
UPDATE AudioBP SET PlayCount = ?4 WHERE BrandedPartID = ?1 AND SoundSet = ?2 AND SoundID = ?3;

-- @query Audio_ClearBPTCounts (BrandedPartID LONG, SoundSet LONG)
UPDATE AudioBP SET PlayCount = 0 WHERE BrandedPartID = ?1 AND SoundSet = ?2;
