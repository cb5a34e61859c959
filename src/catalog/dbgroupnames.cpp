// A car's groups named after the parts they hold: the engine after its block (or the stock engine
// its parts make up), the cylinder heads, the drive train by its gears and final drive, tyres,
// brakes and springs by their sizes. Runs on the database thread whenever a car or a part list
// is built; a part whose values name nothing leaves its half of the name empty, and a group whose
// whole name stays empty keeps its type's name.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/dbapt.h"
#include "catalog/dbcarload.h"
#include "catalog/dbphysics.h"
#include "catalog/dbunits.h"
#include "db/dbquery.h"
#include "shell/krvpc.h"

namespace {

constexpr uint32_t kBrakeGroup = 5001;

// The diagnostics of the naming go to the client log at debug level.
void Diagnose(const char* text) {
  std::string line = "debug: ";
  line += text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  KrvPc_LogLine(line.c_str());
}

int Nearest(float v) { return std::isfinite(v) ? static_cast<int>(std::nearbyint(v)) : 0; }
float V(const PartRecord* p, int k) { return DbPhysValue(p->mPhysics, k); }

void Copy(char* dest, size_t size, const char* src) { std::snprintf(dest, size, "%.*s", static_cast<int>(size - 1), src); }

bool IsMember(const PartRecord* parts, uint32_t j, uint32_t group) {
  return parts[j].mBrandedPartId != 0 && parts[j].mParentIndex == static_cast<int32_t>(group);
}

// The group's first member of a type (at a point, or at any with -1); null when none.
const PartRecord* Member(const PartRecord* parts, uint32_t count, uint32_t group, uint32_t apt, int32_t point = -1) {
  for (uint32_t j = 0; j < count; ++j)
    if (j != group && IsMember(parts, j, group) && parts[j].mAptId == apt &&
        (point < 0 || parts[j].mAttachPointId == static_cast<uint32_t>(point)))
      return &parts[j];
  return nullptr;
}

// The text into the group's three names, or its type's name when the text is empty.
void SetNames(PartRecord* group, const std::string& text) {
  const char* name = text.empty() ? group->mAptName : text.c_str();
  std::string copy = name;  // mAptName may be where it comes from
  Copy(group->mShortName, 64, copy.c_str());
  Copy(group->mModelName, 64, copy.c_str());
  Copy(group->mDisplayName, 128, copy.c_str());
}

// The member types of an engine group in the stock-engine query's parameter order. 340666 stands
// for the air intake: the air scoop when there is one, else the air cleaner.
constexpr uint32_t kEngineMembers[16] = {160001, 1100001, 330001, 190001, 230001, 180001, 1000001, 240001,
                                         280001, 320001,  250001, 200001, 1200001, 340666, 350001, 360001};

// The stock engine whose parts these are, into name; false when there is none.
bool StockEngineName(const PartRecord* parts, uint32_t count, uint32_t group, char* name, size_t size) {
  DBQuery query("StockEngine_Select");
  for (int k = 0; k < 16; ++k) {
    const PartRecord* m = kEngineMembers[k] == 340666
                              ? (Member(parts, count, group, 340333) ? Member(parts, count, group, 340333)
                                                                     : Member(parts, count, group, 340001))
                              : Member(parts, count, group, kEngineMembers[k]);
    if (m) query.SetParam(k, static_cast<int32_t>(m->mBrandedPartId));
    else query.SetParamNull(k);
  }
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return false;
  char text[65] = {};
  int32_t st = -1;
  rs.BindText(0, text, sizeof text - 1, &st);
  if (rs.Fetch(0) != DB_SUCCESS || st < 0 || text[0] == '\0') return false;
  Copy(name, size, text);
  return true;
}

template <typename Fn>
int EachGroup(uint32_t count, PartRecord* parts, uint32_t apt, Fn name) {
  for (uint32_t i = 0; parts && i < count; ++i)
    if (parts[i].mAptId == apt) name(i);
  return DB_SUCCESS;
}

// Front and rear members of a group named by `nameOne`, with " / " between them.
template <typename Fn>
std::string FrontRear(const PartRecord* parts, uint32_t count, uint32_t group, uint32_t apt, Fn nameOne) {
  const PartRecord* front = Member(parts, count, group, apt, kAttachFront);
  const PartRecord* rear = Member(parts, count, group, apt, kAttachRear);
  std::string text;
  char one[64];
  if (front && nameOne(front, one)) {
    text = one;
    if (rear) text += " / ";
  }
  if (rear && nameOne(rear, one)) text += one;
  return text;
}

}  // namespace

int _fNameTire(const PartRecord* part, char* out) {
  out[0] = '\0';
  const float diameter = V(part, 3);
  if (diameter == 0.0f) {
    Diagnose("Tire diam. not found, _fNameTire()\n");
    return 0;
  }
  std::snprintf(out, 64, "%d\" ", Nearest(diameter));
  const int index = Nearest(V(part, 4));
  const intptr_t handle = DbGetTireAux();
  const auto* table = reinterpret_cast<const DbTireAuxTable*>(handle);
  if (DbIsStatusCode(handle) || !table || index < 0 || static_cast<uint32_t>(index) >= table->count ||
      static_cast<uint32_t>(index) >= kTireAuxMaxRows) {
    Diagnose("Bad Tire Index!!!! Fix or crash!");
    out[0] = '\0';
    return 0;
  }
  uint32_t kind;  // the word after the row's key
  std::memcpy(&kind, table->rows + index * kTireAuxRowSize + 4, 4);
  static const char* const kKinds[] = {"BiasPly", "Belted", "Radial", "Perf.", "Stock", "HP"};
  if (kind > 5) {
    Diagnose("Tire type not found, _fNameTire()\n");
    out[0] = '\0';
    return 0;
  }
  std::strncat(out, kKinds[kind], 63 - std::strlen(out));
  return 1;
}

int _fNameBrake(const PartRecord* part, char* out) {
  out[0] = '\0';
  const int size = Nearest(V(part, 3));
  const float metres = (size >= 1 && size <= 20 ? 8.0f + static_cast<float>(size) / 2.0f : 8.0f) * 0.0254f;
  const float inches = metres * dbunits::kMetreToInch;
  if (inches == 0.0f) {
    Diagnose("brake diam. not found, _fNameBrake()");
    return 0;
  }
  std::snprintf(out, 64, "%0.1f\" ", inches);
  const char* kind = nullptr;
  if (V(part, 5) != 0.0f) {
    kind = "ABS";
  } else {
    const int type = Nearest(V(part, 1));
    kind = type == 0 ? "Disk" : type == 1 ? "Drum" : nullptr;
  }
  if (!kind) {
    Diagnose("brake type not found, _fNameBrake()");
    out[0] = '\0';
    return 0;
  }
  std::strncat(out, kind, 63 - std::strlen(out));
  return 1;
}

int _fNameSpring(uint32_t count, PartRecord* parts) {
  return EachGroup(count, parts, kAptSuspension, [&](uint32_t i) {
    SetNames(&parts[i], FrontRear(parts, count, i, 12001, [](const PartRecord* p, char* one) {
               const float rate = V(p, 1) * dbunits::kNPerMToLbPerIn;
               if (rate == 0.0f) {
                 Diagnose("spring stiffness not found, _fNameSpring()");
                 return false;
               }
               std::snprintf(one, 64, "%0.0f lb\"", rate);
               return true;
             }));
  });
}

int DbNameEngines(uint32_t count, PartRecord* parts) {
  return EachGroup(count, parts, kAptEngine, [&](uint32_t i) {
    PartRecord& g = parts[i];
    const PartRecord* block = Member(parts, count, i, kAptEngineBlock);
    if (!block) {
      SetNames(&g, "");
      g.mBrandName[0] = g.mEngineFamilyName[0] = g.mEngineFamilyText2[0] = g.mEngineFamilyText3[0] = '\0';
      g.mModelYear = 0;
      return;
    }
    Copy(g.mShortName, sizeof g.mShortName, block->mShortName);
    Copy(g.mModelName, sizeof g.mModelName, block->mModelName);
    Copy(g.mBrandName, sizeof g.mBrandName, block->mBrandName);
    Copy(g.mEngineFamilyName, sizeof g.mEngineFamilyName, block->mEngineFamilyName);
    Copy(g.mEngineFamilyText2, sizeof g.mEngineFamilyText2, block->mEngineFamilyText2);
    Copy(g.mEngineFamilyText3, sizeof g.mEngineFamilyText3, block->mEngineFamilyText3);
    g.mModelYear = block->mModelYear;
    std::snprintf(g.mDisplayName, sizeof g.mDisplayName, "%s %s %s", g.mEngineFamilyName, g.mEngineFamilyText3,
                  g.mShortName);
    char stock[65];
    if (StockEngineName(parts, count, i, stock, sizeof stock)) SetNames(&g, stock);
  });
}

int DbNameHeads(uint32_t count, PartRecord* parts) {
  return EachGroup(count, parts, kAptExhaust, [&](uint32_t i) {
    const PartRecord* head = Member(parts, count, i, 290001);
    std::string text;
    if (head) text = V(head, 2) != 0.0f ? "Single" : V(head, 3) > 0.0f ? "Dual Crossflow" : "Dual";
    SetNames(&parts[i], text);
  });
}

int DbNameTransmissions(uint32_t count, PartRecord* parts) {
  return EachGroup(count, parts, kAptDriveTrain, [&](uint32_t i) {
    std::string text;
    if (const PartRecord* box = Member(parts, count, i, 130001)) {
      const int g = Nearest(V(box, 2)), a = Nearest(V(box, 1));
      char line[64];
      if (g >= 3) {
        std::snprintf(line, sizeof line, "%d Speed %s", g - 2, a != 0 ? "Auto" : "Manual");
        text = line;
      }
      const PartRecord* rearEnd = Member(parts, count, i, 140001);
      if (rearEnd && V(rearEnd, 1) != 0.0f) {
        std::snprintf(line, sizeof line, " %0.2f", V(rearEnd, 1));
        text += line;
      }
    }
    SetNames(&parts[i], text);
  });
}

int DbNameTyres(uint32_t count, PartRecord* parts) {
  return EachGroup(count, parts, kAptWheels, [&](uint32_t i) {
    SetNames(&parts[i], FrontRear(parts, count, i, 110001,
                                  [](const PartRecord* p, char* one) { return _fNameTire(p, one) != 0; }));
  });
}

int DbNameBrakes(uint32_t count, PartRecord* parts) {
  return EachGroup(count, parts, kBrakeGroup, [&](uint32_t i) {
    SetNames(&parts[i], FrontRear(parts, count, i, 10001,
                                  [](const PartRecord* p, char* one) { return _fNameBrake(p, one) != 0; }));
  });
}

int DbCarNameGroups(uint32_t count, PartRecord* parts) {
  int result = DbNameEngines(count, parts);
  if (result == DB_SUCCESS) result = DbNameHeads(count, parts);
  if (result == DB_SUCCESS) result = DbNameTransmissions(count, parts);
  if (result == DB_SUCCESS) result = DbNameTyres(count, parts);
  if (result == DB_SUCCESS) result = DbNameBrakes(count, parts);
  if (result == DB_SUCCESS) result = _fNameSpring(count, parts);
  return result;
}
