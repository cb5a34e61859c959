// The car disk image a replay carries for each car: a 52-byte header, the car record and its part
// records in chain order, all little-endian with 32-bit slots for the pointers, which mean nothing
// in an image. A replay is outside input: the reader takes only images of the exact size, ends every
// text, and builds each part's archive path from its code again rather than trusting the stored one.
#include <cstring>

#include "cars/parts.h"
#include "commlib/bytes.h"
#include "platform/mem.h"

namespace {

constexpr uint32_t kVersion = 1, kHeaderSize = 52, kCarSize = 2164, kInfoSize = 2436, kRefSize = 36;
constexpr uint32_t kPartRecordSize = sizeof(PartRecord);

// A cursor writing or reading the fixed-width fields in order.
struct Writer {
  uint8_t* p;
  void U32(uint32_t v) { commlib::StoreLE32(p, v), p += 4; }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Bytes(const void* v, size_t n) { std::memcpy(p, v, n), p += n; }
  void Pointer() { U32(0); }
};

struct Reader {
  const uint8_t* p;
  uint32_t U32() {
    uint32_t v = commlib::LoadLE32(p);
    p += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    uint32_t bits = U32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  void Bytes(void* v, size_t n) { std::memcpy(v, p, n), p += n; }
  void Text(char* v, size_t n) {
    Bytes(v, n);
    v[n - 1] = '\0';
  }
  void Skip(size_t n) { p += n; }
};

// The part record is copied as it is, its texts ended on reading.
void ReadPartRecord(Reader& r, PartRecord* part) {
  r.Bytes(part, kPartRecordSize);
  char* texts[] = {part->mDescription, part->mAptName,    part->mPartFilename, part->mSchematicPicname1,
                   part->mSchematicPicname2, part->mDisplayName, part->mShortName, part->mBrandName,
                   part->mModelName, part->mPartName, part->mFileCode, part->mSpareText, part->mBrandPic,
                   part->mEngineFamilyName, part->mEngineFamilyText2, part->mEngineFamilyText3};
  const size_t sizes[] = {sizeof part->mDescription, sizeof part->mAptName, sizeof part->mPartFilename,
                          sizeof part->mSchematicPicname1, sizeof part->mSchematicPicname2,
                          sizeof part->mDisplayName, sizeof part->mShortName, sizeof part->mBrandName,
                          sizeof part->mModelName, sizeof part->mPartName, sizeof part->mFileCode,
                          sizeof part->mSpareText, sizeof part->mBrandPic, sizeof part->mEngineFamilyName,
                          sizeof part->mEngineFamilyText2, sizeof part->mEngineFamilyText3};
  for (size_t i = 0; i < std::size(texts); ++i) texts[i][sizes[i] - 1] = '\0';
}

void WriteCar(Writer& w, const Parts_tCar& car) {
  w.Bytes(car.mName, sizeof car.mName);
  w.I32(car.mPartCount);
  w.Bytes(car.mDamageStored, 100);
  w.Bytes(car.mDamageLive, 100);
  w.Bytes(car.mDamageCommitted, 100);
  car.mRef.Write(w.p);
  w.p += kRefSize;
  w.I32(car.mModelKey);
  w.Pointer();  // mParts
  w.Pointer();  // mNext
  w.Bytes(car.mSkinName, sizeof car.mSkinName);
  w.Bytes(car.mSkinColours, sizeof car.mSkinColours);
  w.Bytes(car.mReserved, sizeof car.mReserved);
  w.U32(car.mBodyColour);
  for (int i = 0; i < 7 + 4; ++i) w.Pointer();  // the seven textures and the body texture set
  w.I32(car.mBodyTexSetCount);
  for (int i = 0; i < 2 + 4; ++i) w.Pointer();  // dashboard, deformation, render lists
  w.U32(car.mBodyFlags);
  w.I32(car.mStockKey);
  w.Pointer();  // mDecalTex
  w.I32(car.mCarWord);
  w.Bytes(&car.mVehicle, kPartRecordSize);
}

bool ReadCar(Reader& r, Parts_tCar* car) {
  r.Text(car->mName, sizeof car->mName);
  r.I32();  // the part count follows the chain read
  r.Bytes(car->mDamageStored, 100);
  r.Skip(200);  // the live and committed summaries start equal to the stored one
  std::memcpy(car->mDamageLive, car->mDamageStored, 100);
  std::memcpy(car->mDamageCommitted, car->mDamageStored, 100);
  car->mRef.Read(r.p);
  r.Skip(kRefSize);
  car->mModelKey = r.I32();
  r.Skip(8);
  r.Text(car->mSkinName, sizeof car->mSkinName);
  r.Bytes(car->mSkinColours, sizeof car->mSkinColours);
  r.Bytes(car->mReserved, sizeof car->mReserved);
  car->mBodyColour = r.U32();
  r.Skip(4 * 11);
  r.I32();  // no texture set comes with an image
  r.Skip(4 * 6);
  car->mBodyFlags = r.U32();
  r.I32();  // the stock key is not kept
  r.Skip(4);
  car->mCarWord = r.I32();
  ReadPartRecord(r, &car->mVehicle);
  return true;
}

void WriteInfo(Writer& w, const tPartInfo& info) {
  w.Pointer();  // mNext
  w.Pointer();  // mModel
  w.U32(info.mReserved8);
  w.I32(info.mCheckWord);
  w.U32(info.mModelCrc);
  w.I32(info.mValueCount);
  w.I32(info.mPosition);
  w.F32(info.mScale);
  w.F32(info.mDurability);
  for (float v : info.mPhys) w.F32(v);
  for (float v : info.mPhysValues) w.F32(v);
  for (float v : {info.mDamageStored, info.mWearStored, info.mDamageLive, info.mWearLive, info.mDamageCommitted,
                  info.mWearCommitted})
    w.F32(v);
  w.I32(info.mStatusSlot);
  w.Bytes(info.mPhysNames, sizeof info.mPhysNames);
  w.Bytes(info.mCode, sizeof info.mCode);
  w.Bytes(info.mReserved553, sizeof info.mReserved553);
  w.Bytes(info.mFile, sizeof info.mFile);
  w.Bytes(info.mCode2, sizeof info.mCode2);
  w.Bytes(info.mReserved821, sizeof info.mReserved821);
  w.Bytes(&info.mPart, kPartRecordSize);
  w.Bytes(info.mReserved2420, sizeof info.mReserved2420);
  w.F32(info.mDriverMass);
}

// A part code names an archive only when it is at most 8 characters of letters, digits, '_', '.'
// and '-'.
bool SafeCode(const char* code) {
  if (!code[0]) return true;
  for (const char* c = code; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '.' && *c != '-') return false;
  return std::strstr(code, "..") == nullptr;
}

bool ReadInfo(Reader& r, tPartInfo* info) {
  r.Skip(8);
  info->mReserved8 = r.U32();
  info->mCheckWord = r.I32();
  info->mModelCrc = r.U32();
  info->mValueCount = r.I32();
  info->mPosition = r.I32();
  info->mScale = r.F32();
  info->mDurability = r.F32();
  for (float& v : info->mPhys) v = r.F32();
  for (float& v : info->mPhysValues) v = r.F32();
  info->mDamageStored = r.F32();
  info->mWearStored = r.F32();
  r.Skip(16);
  info->mDamageLive = info->mDamageCommitted = info->mDamageStored;
  info->mWearLive = info->mWearCommitted = info->mWearStored;
  info->mStatusSlot = r.I32();
  r.Bytes(info->mPhysNames, sizeof info->mPhysNames);
  r.Text(info->mCode, sizeof info->mCode);
  r.Bytes(info->mReserved553, sizeof info->mReserved553);
  r.Skip(sizeof info->mFile);  // rebuilt from the code below
  r.Text(info->mCode2, sizeof info->mCode2);
  r.Bytes(info->mReserved821, sizeof info->mReserved821);
  ReadPartRecord(r, &info->mPart);
  r.Bytes(info->mReserved2420, sizeof info->mReserved2420);
  info->mDriverMass = r.F32();
  if (!SafeCode(info->mCode)) return false;
  return Parts_SetInfoFile(info);
}

}  // namespace

void* Parts_MakeDiskImage(const Parts_tCar* car, uint32_t* size) {
  if (size) *size = 0;
  if (!car) return nullptr;
  uint32_t n = 0;
  for (const tPartInfo* p = car->mParts; p; p = p->mNext) ++n;
  const size_t bytes = kHeaderSize + kCarSize + static_cast<size_t>(kInfoSize) * n;
  auto* image = static_cast<uint8_t*>(MEM_alloc("cardiskbuf", static_cast<int32_t>(bytes), kMemHigh));
  if (!image) return nullptr;
  Writer w{image};
  w.U32(kVersion);
  w.U32(n);
  car->mRef.Write(w.p);
  w.p += kRefSize;
  w.U32(kCarSize);
  w.U32(kInfoSize);
  WriteCar(w, *car);
  for (const tPartInfo* p = car->mParts; p; p = p->mNext) WriteInfo(w, *p);
  if (size) *size = static_cast<uint32_t>(bytes);
  return image;
}

void Parts_FreeDiskImage(void* image) {
  if (image) MEM_free(image);
}

Parts_tCar* Parts_CarFromDiskImage(const void* image, size_t size) {
  if (!image || size < kHeaderSize + kCarSize) return nullptr;
  Reader r{static_cast<const uint8_t*>(image)};
  const uint32_t version = r.U32(), n = r.U32();
  const uint8_t* ref = r.p;
  r.Skip(kRefSize);
  const uint32_t carSize = r.U32(), infoSize = r.U32();
  if (version != kVersion || carSize != kCarSize || infoSize != kInfoSize) return nullptr;
  if (n > (size - kHeaderSize - kCarSize) / kInfoSize || size != kHeaderSize + kCarSize + size_t{kInfoSize} * n)
    return nullptr;
  // The car's own reference must be the one the header names.
  if (std::memcmp(ref, r.p + 64 + 4 + 300, kRefSize) != 0) return nullptr;
  auto* car = static_cast<Parts_tCar*>(Parts_Alloc(sizeof(Parts_tCar), 0, "carfromdisk"));
  if (!car) return nullptr;
  ReadCar(r, car);
  tPartInfo** tail = &car->mParts;
  for (uint32_t i = 0; i < n; ++i) {
    auto* info = static_cast<tPartInfo*>(Parts_Alloc(sizeof(tPartInfo), 0, "partfromdisk"));
    if (!info || !ReadInfo(r, info)) {
      Parts_FreeIfSet(info);
      Parts_FreeCar(car);
      return nullptr;
    }
    *tail = info;
    tail = &info->mNext;
    ++car->mPartCount;
  }
  return car;
}
