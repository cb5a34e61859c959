-- The shipped local database: the car and part catalogue, the player's cars, parts and records.
-- Column types follow SQLite's affinities; DATETIME columns hold "YYYY-MM-DD HH:MM:SS" and are
-- read back as dates, SINGLE columns as 4-byte reals, CURRENCY columns as currency.

-- Saved queries: their SQL (SQLite's dialect, parameters ?1..?N) and their parameters' types
-- (the engine's type numbers: 4 long, 8 date, 10 text, 5 currency ...).
CREATE TABLE SavedQuery (
  Name TEXT PRIMARY KEY NOT NULL,
  SqlText TEXT NOT NULL
);
CREATE TABLE SavedQueryParam (
  QueryName TEXT NOT NULL REFERENCES SavedQuery (Name),
  Position INTEGER NOT NULL,
  Name TEXT NOT NULL,
  Type INTEGER NOT NULL,
  PRIMARY KEY (QueryName, Position)
);

-- The catalogue.
CREATE TABLE AbstractPartType (
  AbstractPartTypeID INTEGER PRIMARY KEY,
  ParentAbstractPartTypeID INTEGER,
  EAPT TEXT,                      -- the type's name
  PartFilename TEXT,
  DependsOn INTEGER,
  ModifiedRule INTEGER DEFAULT 0,
  PartPaired INTEGER DEFAULT 0,
  SchematicPicname1 TEXT,
  SchematicPicname2 TEXT,
  EUT TEXT,                       -- the type's long text
  RepairCostModifier SINGLE DEFAULT 1,
  ScrapValueModifier SINGLE DEFAULT 1,
  BlockFamilyCompatibility INTEGER DEFAULT 0,
  GarageCategory INTEGER DEFAULT 0
);
CREATE TABLE Brand (
  BrandID INTEGER PRIMARY KEY,
  Brand TEXT,
  PicName TEXT
);
CREATE TABLE Model (
  ModelID INTEGER PRIMARY KEY,
  BrandID INTEGER REFERENCES Brand (BrandID),
  Model TEXT,
  ShortName TEXT
);
CREATE TABLE PartType (
  PartTypeID INTEGER PRIMARY KEY,
  AbstractPartTypeID INTEGER REFERENCES AbstractPartType (AbstractPartTypeID)
);
CREATE TABLE EngineBlockFamily (
  EngineBlockFamilyID INTEGER PRIMARY KEY,
  BrandID INTEGER,
  Name TEXT,
  Text2 TEXT,
  Text3 TEXT
);
CREATE TABLE BrandedPart (
  BrandedPartID INTEGER PRIMARY KEY,
  PartTypeID INTEGER REFERENCES PartType (PartTypeID),
  ModelID INTEGER REFERENCES Model (ModelID),
  PartName TEXT,
  LongText TEXT,
  FileCode TEXT,
  RetailPrice INTEGER DEFAULT 0,
  Durability INTEGER DEFAULT 0,
  ModelYear INTEGER DEFAULT 0,
  Rating INTEGER DEFAULT 0,
  EngineBlockFamilyID INTEGER DEFAULT -1,
  VehiclePrice INTEGER DEFAULT 0,
  Grade INTEGER DEFAULT 0
);
CREATE TABLE PartCompatibility (
  PartTypeID INTEGER NOT NULL,
  ChildPartTypeID INTEGER NOT NULL,
  ChildAbstractPartTypeID INTEGER NOT NULL
);
-- Physics values of a part type, in the column order the value block is read by: the keys, a
-- second word, the weight class (0 light .. 3 extra heavy), the durability (wear limit), the weight
-- in kilograms, Val1..Val50 and eight short texts.
CREATE TABLE Physics (
  PartTypeID INTEGER PRIMARY KEY,
  Ordinal INTEGER DEFAULT 0,
  Word2 INTEGER DEFAULT 0,
  WeightClass INTEGER DEFAULT 1,
  Durability INTEGER DEFAULT 0,
  Weight SINGLE DEFAULT 0,
  Val1 SINGLE, Val2 SINGLE, Val3 SINGLE, Val4 SINGLE, Val5 SINGLE, Val6 SINGLE, Val7 SINGLE, Val8 SINGLE, Val9 SINGLE, Val10 SINGLE,
  Val11 SINGLE, Val12 SINGLE, Val13 SINGLE, Val14 SINGLE, Val15 SINGLE, Val16 SINGLE, Val17 SINGLE, Val18 SINGLE, Val19 SINGLE, Val20 SINGLE,
  Val21 SINGLE, Val22 SINGLE, Val23 SINGLE, Val24 SINGLE, Val25 SINGLE, Val26 SINGLE, Val27 SINGLE, Val28 SINGLE, Val29 SINGLE, Val30 SINGLE,
  Val31 SINGLE, Val32 SINGLE, Val33 SINGLE, Val34 SINGLE, Val35 SINGLE, Val36 SINGLE, Val37 SINGLE, Val38 SINGLE, Val39 SINGLE, Val40 SINGLE,
  Val41 SINGLE, Val42 SINGLE, Val43 SINGLE, Val44 SINGLE, Val45 SINGLE, Val46 SINGLE, Val47 SINGLE, Val48 SINGLE, Val49 SINGLE, Val50 SINGLE,
  TextVal1 TEXT, TextVal2 TEXT, TextVal3 TEXT, TextVal4 TEXT, TextVal5 TEXT, TextVal6 TEXT, TextVal7 TEXT, TextVal8 TEXT
);
-- The tyre auxiliary rows, read by column position: the key, values 1..36, the tyre kind (37), a
-- word (38), a name (39, not kept), values 40..94 (90 the rolling-resistance factor).
CREATE TABLE TireAuxData (
  TireAuxID INTEGER PRIMARY KEY,
  Aux1 SINGLE, Aux2 SINGLE, Aux3 SINGLE, Aux4 SINGLE, Aux5 SINGLE, Aux6 SINGLE, Aux7 SINGLE, Aux8 SINGLE,
  Aux9 SINGLE, Aux10 SINGLE, Aux11 SINGLE, Aux12 SINGLE, Aux13 SINGLE, Aux14 SINGLE, Aux15 SINGLE, Aux16 SINGLE,
  Aux17 SINGLE, Aux18 SINGLE, Aux19 SINGLE, Aux20 SINGLE, Aux21 SINGLE, Aux22 SINGLE, Aux23 SINGLE, Aux24 SINGLE,
  Aux25 SINGLE, Aux26 SINGLE, Aux27 SINGLE, Aux28 SINGLE, Aux29 SINGLE, Aux30 SINGLE, Aux31 SINGLE, Aux32 SINGLE,
  Aux33 SINGLE, Aux34 SINGLE, Aux35 SINGLE, Aux36 SINGLE, TireKind INTEGER DEFAULT 0, Aux38 INTEGER DEFAULT 0, Name TEXT, Aux40 SINGLE,
  Aux41 SINGLE, Aux42 SINGLE, Aux43 SINGLE, Aux44 SINGLE, Aux45 SINGLE, Aux46 SINGLE, Aux47 SINGLE, Aux48 SINGLE,
  Aux49 SINGLE, Aux50 SINGLE, Aux51 SINGLE, Aux52 SINGLE, Aux53 SINGLE, Aux54 SINGLE, Aux55 SINGLE, Aux56 SINGLE,
  Aux57 SINGLE, Aux58 SINGLE, Aux59 SINGLE, Aux60 SINGLE, Aux61 SINGLE, Aux62 SINGLE, Aux63 SINGLE, Aux64 SINGLE,
  Aux65 SINGLE, Aux66 SINGLE, Aux67 SINGLE, Aux68 SINGLE, Aux69 SINGLE, Aux70 SINGLE, Aux71 SINGLE, Aux72 SINGLE,
  Aux73 SINGLE, Aux74 SINGLE, Aux75 SINGLE, Aux76 SINGLE, Aux77 SINGLE, Aux78 SINGLE, Aux79 SINGLE, Aux80 SINGLE,
  Aux81 SINGLE, Aux82 SINGLE, Aux83 SINGLE, Aux84 SINGLE, Aux85 SINGLE, Aux86 SINGLE, Aux87 SINGLE, Aux88 SINGLE,
  Aux89 SINGLE, Aux90 SINGLE, Aux91 SINGLE, Aux92 SINGLE, Aux93 SINGLE, Aux94 SINGLE
);

-- Stock assemblies: the parts a branded vehicle is sold with.
CREATE TABLE StockAssembly (
  ParentBrandedPartID INTEGER NOT NULL,    -- the branded vehicle (abstract part type 101)
  ChildBrandedPartID INTEGER NOT NULL,
  AttachPointID INTEGER NOT NULL DEFAULT 0,
  ConfigDefault INTEGER DEFAULT 1,
  PhysicsDefault INTEGER DEFAULT 1
);
CREATE INDEX StockAssemblyVehicle ON StockAssembly (ParentBrandedPartID);
-- What a branded group bought on its own is sold with, each member on the group. Only the demo
-- database server reads it: the client learns a bought group's members from the server's reply.
CREATE TABLE GroupSale (
  GroupBrandedPartID INTEGER NOT NULL,
  MemberBrandedPartID INTEGER NOT NULL
);
CREATE TABLE StockVehicleAttributes (
  BrandedPartID INTEGER PRIMARY KEY,
  Class INTEGER DEFAULT 0,
  Class2 INTEGER DEFAULT 0,
  Value3 INTEGER DEFAULT 0,
  IntroDate DATETIME,             -- the year the vehicle came out
  BasePrice DOUBLE DEFAULT 0
);
CREATE TABLE StockEngine (
  StockEngineID INTEGER PRIMARY KEY,
  Name TEXT,
  P160001 INTEGER, P1100001 INTEGER, P330001 INTEGER, P190001 INTEGER, P230001 INTEGER,
  P180001 INTEGER, P1000001 INTEGER, P240001 INTEGER, P280001 INTEGER, P320001 INTEGER,
  P250001 INTEGER, P200001 INTEGER, P1200001 INTEGER, P340666 INTEGER, P350001 INTEGER,
  P360001 INTEGER
);

-- Skins.
CREATE TABLE PTSkin (
  SkinID INTEGER PRIMARY KEY,
  BrandedPartID INTEGER,
  Value1 INTEGER DEFAULT 0,
  FileName TEXT,
  Value3 INTEGER DEFAULT 0,
  Name TEXT,
  Value5 INTEGER DEFAULT 0,
  Text6 TEXT,
  Text7 TEXT,
  Filter INTEGER DEFAULT 0,
  Colour0 INTEGER DEFAULT 128,
  Colour1 INTEGER DEFAULT 128,
  Colour2 INTEGER DEFAULT 128,
  Colour3 INTEGER DEFAULT 128,
  Colour4 INTEGER DEFAULT 128,
  Colour5 INTEGER DEFAULT 128,
  Colour6 INTEGER DEFAULT 128,
  Colour7 INTEGER DEFAULT 128,
  Colour8 INTEGER DEFAULT 128,
  Colour9 INTEGER DEFAULT 128,
  Colour10 INTEGER DEFAULT 128,
  Colour11 INTEGER DEFAULT 128,
  Colour12 INTEGER DEFAULT 128,
  Colour13 INTEGER DEFAULT 128,
  Colour14 INTEGER DEFAULT 128,
  Colour15 INTEGER DEFAULT 128,
  Colour16 INTEGER DEFAULT 128,
  Colour17 INTEGER DEFAULT 128,
  Colour18 INTEGER DEFAULT 128,
  Colour19 INTEGER DEFAULT 128,
  Colour20 INTEGER DEFAULT 128,
  Colour21 INTEGER DEFAULT 128,
  Colour22 INTEGER DEFAULT 128,
  Colour23 INTEGER DEFAULT 128,
  Colour24 INTEGER DEFAULT 128,
  Colour25 INTEGER DEFAULT 128,
  Colour26 INTEGER DEFAULT 128,
  Colour27 INTEGER DEFAULT 128,
  Colour28 INTEGER DEFAULT 128,
  Colour29 INTEGER DEFAULT 128,
  Colour30 INTEGER DEFAULT 128,
  Colour31 INTEGER DEFAULT 128,
  Colour32 INTEGER DEFAULT 128,
  Colour33 INTEGER DEFAULT 128,
  Colour34 INTEGER DEFAULT 128,
  Colour35 INTEGER DEFAULT 128,
  Colour36 INTEGER DEFAULT 128,
  Colour37 INTEGER DEFAULT 128,
  Colour38 INTEGER DEFAULT 128,
  Colour39 INTEGER DEFAULT 128,
  Colour40 INTEGER DEFAULT 128,
  Colour41 INTEGER DEFAULT 128,
  Colour42 INTEGER DEFAULT 128,
  Colour43 INTEGER DEFAULT 128,
  Colour44 INTEGER DEFAULT 128,
  Colour45 INTEGER DEFAULT 128,
  Colour46 INTEGER DEFAULT 128,
  Colour47 INTEGER DEFAULT 128,
  Value56 INTEGER
);

-- The player's state.
CREATE TABLE Player (
  PlayerID INTEGER PRIMARY KEY,
  CustomerID INTEGER DEFAULT 0,
  PlayerTypeID INTEGER DEFAULT 2,
  SanctionedScore INTEGER DEFAULT 0,
  ChallengeScore INTEGER DEFAULT 0,
  LastLoggedIn DATETIME,
  TimesLoggedIn INTEGER DEFAULT 0,
  IsLoggedIn INTEGER DEFAULT 0,
  BankBalance INTEGER DEFAULT 0,
  NumCarsOwned INTEGER DEFAULT 0,
  Persona TEXT,
  Address TEXT,
  DLNumber TEXT,
  LPCode INTEGER DEFAULT 0,
  CarNum1 TEXT, CarNum2 TEXT, CarNum3 TEXT, CarNum4 TEXT, CarNum5 TEXT, CarNum6 TEXT,
  DriverStyle INTEGER DEFAULT 0,
  LPText TEXT,
  Residence TEXT,
  VehicleID INTEGER,
  DriverModel1 INTEGER DEFAULT 0, DriverModel2 INTEGER DEFAULT 0, DriverModel3 INTEGER DEFAULT 0,
  DriverModel4 INTEGER DEFAULT 0, DriverModel5 INTEGER DEFAULT 0
);
CREATE TABLE Part (
  PartID INTEGER PRIMARY KEY,
  BrandedPartID INTEGER NOT NULL,
  OwnerID INTEGER,
  ParentPartID INTEGER,           -- NULL for a loose part or a vehicle
  AttachPointID INTEGER DEFAULT 0,
  ByteA INTEGER DEFAULT 0,
  Damage INTEGER DEFAULT 0,
  Wear INTEGER DEFAULT 0,
  ValueC INTEGER DEFAULT 0,
  ValueD INTEGER DEFAULT 0,
  RepairCost INTEGER DEFAULT 0,
  Value INTEGER DEFAULT 0
);
CREATE INDEX PartOwner ON Part (OwnerID);
CREATE INDEX PartParent ON Part (ParentPartID);
CREATE TABLE Vehicle (
  VehicleID INTEGER PRIMARY KEY,
  SkinID INTEGER,
  Flags INTEGER DEFAULT 0,
  Class INTEGER DEFAULT 0,
  InfoSetting INTEGER DEFAULT 0,
  DamageCached INTEGER DEFAULT 0,
  DamageInfo BLOB
);
CREATE TABLE VehicleRecords (
  carID INTEGER NOT NULL,
  trackID INTEGER NOT NULL,
  numberRaces INTEGER DEFAULT 0,
  numberWins INTEGER DEFAULT 0,
  topSpeed SINGLE DEFAULT 0,
  bestLapTime SINGLE DEFAULT 0,
  playerID INTEGER DEFAULT 0,
  PRIMARY KEY (carID, trackID)
);
CREATE TABLE VehicleHistory (
  TrackID INTEGER NOT NULL,
  VehicleID INTEGER NOT NULL,
  RaceTime DATETIME,
  OppNum INTEGER DEFAULT 0,
  Place INTEGER DEFAULT 0,
  PlayerID INTEGER DEFAULT 0
);
CREATE INDEX VehicleHistoryVehicle ON VehicleHistory (VehicleID);
CREATE TABLE Badges (
  BadgeTypeID INTEGER NOT NULL,
  PlayerID INTEGER NOT NULL
);
CREATE TABLE BadgeType (
  BadgeTypeID INTEGER PRIMARY KEY,
  Name TEXT,
  ShortName TEXT
);
CREATE TABLE EventHistory (
  EventID INTEGER,
  Kind INTEGER,
  Value2 INTEGER,
  Value3 INTEGER,
  EventTime DATETIME,
  Text5 TEXT,
  Text6 TEXT,
  Text7 TEXT
);
-- The server's scheduled events and the player's invitations to them, rebuilt at each refresh.
CREATE TABLE Event (
  EventID INTEGER PRIMARY KEY,
  TrackID INTEGER,
  EventStatusID INTEGER,
  RaceTypeID INTEGER,
  StartDate DATETIME,
  EndDate DATETIME,
  EntryFee INTEGER,
  TotalPurse INTEGER,
  MaxRegistrations INTEGER,
  RacersPerRace INTEGER,
  Event TEXT,
  Description TEXT
);
CREATE TABLE EventInvitation (
  EventID INTEGER NOT NULL,
  PlayerID INTEGER NOT NULL,
  EventStatusID INTEGER
);
-- Settings of the game kept with the database; row 10 holds the date (month, day, year) until
-- which the event history is current.
CREATE TABLE GameConfiguration (
  ConfigurationTypeID INTEGER PRIMARY KEY,
  i_ConfigVal1 INTEGER,
  i_ConfigVal2 INTEGER,
  i_ConfigVal3 INTEGER
);
CREATE TABLE AuctionPersonaMakes (
  PersonaID INTEGER,
  MakeID INTEGER,
  Make TEXT
);

-- Per-part audio lists: the sounds a part type (AudioAPT) or a branded part (AudioBP) plays in a
-- sound set, with how often each has played, which the game counts and resets.
CREATE TABLE AudioAPT (
  SoundSet INTEGER NOT NULL,
  AbstractPartTypeID INTEGER NOT NULL,
  SoundID INTEGER NOT NULL,
  PlayCount INTEGER NOT NULL DEFAULT 0,
  FileName TEXT,
  PRIMARY KEY (SoundSet, AbstractPartTypeID, SoundID)
);
CREATE TABLE AudioBP (
  SoundSet INTEGER NOT NULL,
  BrandedPartID INTEGER NOT NULL,
  SoundID INTEGER NOT NULL,
  PlayCount INTEGER NOT NULL DEFAULT 0,
  FileName TEXT,
  PRIMARY KEY (SoundSet, BrandedPartID, SoundID)
);
