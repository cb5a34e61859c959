// frdgen: makes the track files of the demo installation and of the tests.
//
//   frdgen demo SOURCE_DIR TRACK_ROOT   each folder of SOURCE_DIR (data/tracks) that holds a
//                                       layout.ini and an info.ini becomes a track folder of
//                                       TRACK_ROOT: its info.ini, Tr.frd, the variants the
//                                       layout names, the mini-map's map.bin, TrCam.ini, the
//                                       AI lane data (sliceInfo.bin and its text form
//                                       sliceInfo.ini) and the environment files (Tr.ini,
//                                       TrN.ini, TrW.ini, TrNW.ini; the sky's sky.fsh comes from
//                                       tools/mkshape), the ambience files (audio.ini and its
//                                       N, W and NW variants) and verb.ini
//   frdgen fixtures OUT_DIR             the flat ring and straight strip of the physics tests and
//                                       the one-section track, each as OUT_DIR/<name>/Tr.frd
//
// Each demo track goes through the steps of kDemoSteps in order; a new per-track file is one
// more step there.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/profile.h"
#include "layouts.h"
#include "slicegen.h"

namespace fs = std::filesystem;

namespace {

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

// One demo track being made.
struct Job {
  fs::path source;  // its folder in data/tracks
  fs::path out;     // its folder in the track root
  tOvalLayout layout;
  std::string variants;  // of "n", "w" and "nw", blank-separated
};

bool CopyInfo(const Job& job) {
  std::error_code ec;
  fs::copy_file(job.source / "info.ini", job.out / "info.ini", fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// Tr.frd, and Trn.frd, Trw.frd, Trnw.frd as the layout asks.
bool WriteTrackFiles(const Job& job) {
  struct Variant {
    const char* suffix;
    tOvalVariant light;
  } all[] = {{"", tOvalVariant::kDay}, {"n", tOvalVariant::kNight}, {"w", tOvalVariant::kWet},
             {"nw", tOvalVariant::kNight}};
  for (const Variant& v : all) {
    if (*v.suffix && (" " + job.variants + " ").find(std::string(" ") + v.suffix + " ") == std::string::npos) continue;
    tFrdBuild track;
    if (!Oval_Build(job.layout, v.light, &track)) return false;
    if (!WriteFile(job.out / (std::string("Tr") + v.suffix + ".frd"), Frd_Write(track))) return false;
  }
  return true;
}

// The environment and ambience files of the night and wet variants, as the track's sources give them.
bool CopyEnvironment(const Job& job) {
  for (const char* name : {"Tr.ini", "TrN.ini", "TrW.ini", "TrNW.ini", "audio.ini", "audioN.ini", "audioW.ini",
                           "audioNW.ini", "verb.ini"}) {
    if (!fs::exists(job.source / name)) continue;
    std::error_code ec;
    fs::copy_file(job.source / name, job.out / name, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return true;
}

bool WriteMapBin(const Job& job) { return WriteFile(job.out / "map.bin", Oval_MapBin(job.layout)); }

// TrCam.ini: the loading titles come from the layout's [cameras] "loadingTitles", '|' between them.
bool WriteCameraFile(const Job& job) {
  char titles[1024];
  profile::GetString((job.source / "layout.ini").string(), "cameras", "loadingTitles", "", titles, sizeof titles);
  std::vector<std::string> list;
  std::string rest = titles;
  for (size_t bar; !rest.empty(); rest = bar == std::string::npos ? "" : rest.substr(bar + 1)) {
    bar = rest.find('|');
    list.push_back(rest.substr(0, bar));
  }
  const std::string text = Oval_CameraFile(job.layout, list);
  return !text.empty() && WriteFile(job.out / "TrCam.ini", std::vector<uint8_t>(text.begin(), text.end()));
}

// sliceInfo.bin and sliceInfo.ini, through the lane data's own writers, from the day track's slices
// (the variants share them).
bool WriteSliceInfo(const Job& job) {
  tFrdBuild track;
  if (!Oval_Build(job.layout, tOvalVariant::kDay, &track)) return false;
  const tSliceData data = SliceGen_Make(track.slices);
  const int32_t count = static_cast<int32_t>(data.records.size());
  if (!WriteFile(job.out / "sliceInfo.bin", AiSlice_EncodeBinary(data.records.data(), count, data.traffic)))
    return false;
  profile::Document doc;
  AiSlice_FormatIni(data.records.data(), count, data.traffic, &doc);
  const std::string text = doc.Text();
  return WriteFile(job.out / "sliceInfo.ini", std::vector<uint8_t>(text.begin(), text.end()));
}

const struct {
  const char* what;
  bool (*run)(const Job& job);
} kDemoSteps[] = {
    {"info.ini", CopyInfo},
    {"track files", WriteTrackFiles},
    {"mini-map's map.bin", WriteMapBin},
    {"camera file TrCam.ini", WriteCameraFile},
    {"AI lane data", WriteSliceInfo},
    {"environment files", CopyEnvironment},
};

int Demo(const fs::path& sources, const fs::path& root) {
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(sources))
    if (e.is_directory() && fs::exists(e.path() / "layout.ini")) folders.push_back(e.path());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    Job job;
    job.source = folder;
    job.out = root / folder.filename();
    const std::string layout = (folder / "layout.ini").string();
    std::string why;
    if (!Oval_Read(layout, &job.layout, &why)) {
      std::fprintf(stderr, "frdgen: %s: %s\n", layout.c_str(), why.c_str());
      return 1;
    }
    char variants[64];
    profile::GetString(layout, "oval", "variants", "", variants, sizeof variants);
    job.variants = variants;
    fs::create_directories(job.out);
    for (const auto& step : kDemoSteps)
      if (!step.run(job)) {
        std::fprintf(stderr, "frdgen: %s: the %s could not be made\n", job.out.string().c_str(), step.what);
        return 1;
      }
  }
  return 0;
}

int Fixtures(const fs::path& out) {
  tFlatTrack ring;  // as the physics tests' ring
  ring.slices = 256;
  ring.radius = 160.0f;
  ring.coveredFrom = 64;
  ring.coveredTo = 80;
  tFlatTrack strip;
  strip.ring = false;
  strip.slices = 64;
  strip.coveredFrom = 16;
  strip.coveredTo = 24;
  tFrdBuild built[3];
  if (!Frd_BuildFlat(ring, &built[0]) || !Frd_BuildFlat(strip, &built[1])) return 1;
  built[2] = Fixture_OneSection();
  const char* names[3] = {"Ring", "Strip", "OneSection"};
  for (int i = 0; i < 3; ++i) {
    fs::create_directories(out / names[i]);
    if (!WriteFile(out / names[i] / "Tr.frd", Frd_Write(built[i]))) {
      std::fprintf(stderr, "frdgen: %s could not be written\n", names[i]);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "demo" && argc == 4) return Demo(argv[2], argv[3]);
  if (mode == "fixtures" && argc == 3) return Fixtures(argv[2]);
  std::fprintf(stderr, "usage: frdgen demo SOURCE_DIR TRACK_ROOT | frdgen fixtures OUT_DIR\n");
  return 2;
}
