// The driver models a player's driver can take: the files of each model, its name text, the
// driver's mass, and its default hair, skin, shirt and pants colours (ARGB). Rows 0 to 29 are the
// ordinary models; 30 to 32 have no second name and no default colours, and row 32 no model name.
// The car loading takes each car's driver and its mass from it, and the front end's driver pages
// show it, so it stands with the cars below them.
#pragma once
#include <cstdint>
#include <vector>

struct tDriverModel {
  const char* modelName;     // base name of the model's files
  const char* secondName;    // the model name with "c" after its first letter: the alternative form
  const char* driverId;      // the 3D driver in the car ("driver18")
  const char* nameText;      // text key of the character's name
  float mass;                // kg
  uint32_t hair, skin, shirt, pants;
};

constexpr uint32_t kDriverModelCount = 33;
extern const tDriverModel gDriverModels[kDriverModelCount];

// ---- Appearance colours
// A driver's look is the five appearance words of a car reference: the model row and the skin,
// hair, shirt and pants colours (ARGB). The persona pages offer these tables by index with their
// names; shirt and pants share the clothes table. Each skin colour has a darker shade of its own.
struct tDriverColour {
  uint32_t colour;
  const char* nameText;  // text key
};
constexpr int32_t kSkinColourCount = 3;
constexpr int32_t kHairColourCount = 7;
constexpr int32_t kClothesColourCount = 10;
constexpr int32_t kRandomColourSets = 11;
extern const tDriverColour gSkinColours[kSkinColourCount];
extern const uint32_t gSkinShades[kSkinColourCount];
extern const tDriverColour gHairColours[kHairColourCount];
extern const tDriverColour gClothesColours[kClothesColourCount];
// Skin, hair, shirt and pants of each set the computer's drivers are dressed from.
extern const uint32_t gRandomColourSets[kRandomColourSets][4];

int32_t Quelm_SkinColorCount();
int32_t Quelm_HairColorCount();
int32_t Quelm_ClothesColorCount();
// The colour of an entry; opaque black for an index outside the table.
uint32_t Quelm_SkinColor(int32_t index);
uint32_t Quelm_HairColor(int32_t index);
uint32_t Quelm_ClothesColor(int32_t index);
// The text key naming an entry: the entry's below the count, "kTxtCustomColor" for the count
// itself (the list's last row, "custom"), "kTxtNo" for anything else (read as unsigned).
const char* Quelm_ColorNameKey(const tDriverColour* table, int32_t count, int32_t index);
// A skin colour's own shade, or any other colour at 7/10 of its brightness (alpha 0xFF).
uint32_t Quelm_ShadeColor(uint32_t colour);

struct tCarRef;
// A whole random colour set (MATH_rand mod 11) into the four colours.
void Quelm_RandomColorSet(tCarRef* look);
// A random ordinary model (MATH_rand mod 30), then a random colour set.
void Quelm_RandomAppearance(tCarRef* look);

// ---- Driver textures
// A template is a 256 x 256, 32-bit shape whose pixels' top byte marks what they show (0x20 hair,
// 0x40 skin, 0x60 shirt, 0x80 pants) with a brightness in the low byte; pixels above 0x80FFFFFF
// and unmarked ones are drawn as they are, and top byte 0 is transparent. Templates are read from
// the scene animations' sources (the loose BAMSource folder, then bam.viv).
constexpr int32_t kDriverTemplateSize = 256;
// One template pixel in the given colours.
uint32_t Quelm_RecolorPixel(uint32_t v, uint32_t hair, uint32_t skin, uint32_t shirt, uint32_t pants);
// The look's model template ("<model>.fsh") recoloured, rows in the template's order: a 32-bit
// shape (MEM_free). Colours without full alpha first take a whole random colour set. A model
// without a usable template (no row, no name, no file, another size or depth) gets an 8 x 8
// picture of its colours instead; null only when not even that can be made.
uint8_t* Quelm_MakeDriverTexture(tCarRef* look);
// The named template recoloured in the look's colours and turned upside down (row 0 from
// template row 255); null when it is not a usable template.
uint8_t* Quelm_RecolorTexture(const tCarRef* look, const char* templateName);
// A usable template's pixel rows kept in memory (256 rows of 1024 bytes, as the file has them),
// for a figure whose colours change again and again: recolouring it reads no file.
struct tDriverTemplate {
  std::vector<uint8_t> rows;
};
// Reads the named template into *out: false, *out left empty, where Quelm_RecolorTexture would
// give nothing.
bool Quelm_ReadTemplate(const char* templateName, tDriverTemplate* out);
// Quelm_RecolorTexture's picture from a template read before; null for an empty one.
uint8_t* Quelm_RecolorTemplate(const tCarRef* look, const tDriverTemplate& kept);
