// Makes the demo's models: the box car of a description file as "<name>.fce", "<name>.fst" and
// "<name>.lod" in one .viv (BIG) archive; or the scene animations' archive: the animated meshes of
// the figure descriptions (*.txt) of a folder, packed with that folder's definitions (*.def) and
// the shape files and made definitions (*.def) of a second folder (which gets a loose copy of each mesh too), while the
// definitions of the first folder's BAMSource sub-folder are copied loose into a folder of their own.
//
// The car kit: for each chassis file code, "<code>.viv" in the models folder with the box car of
// the description as the body model "part.fce", its wheels turned into the attachment points
// ":PPLFwheel" .. ":PPRRwheel" where the tyres are placed, a licence plate's point ":PPlicense" at its
// rear; for each "tire:<code>", "rim:<code>" and
// "hubcap:<code>" an archive whose "part.fce" holds the box car's wheel as ":Htire" (with its size
// part ":PHtire"), or a disc of it as ":Hrim" or ":Hhubcap", centred on its axle. After an
// "art:<folder>" item, each archive also packs "<folder>/<code>.fsh", where there is one, as its
// "part.fsh": a rim's or hub cap's picture, a tyre's pages; and a chassis archive the dashboard,
// "dash.fce" (a panel across the cabin's front, its steering wheel "_W" placed about the driver's
// seat) and "<folder>/dash.fsh" as "dash.fsh", where there is one. A chassis seats its driver at
// ":PPdriver"; "driver:<code>" makes a seated driver, ":Hdriver" about his hips and its head
// ":Hdriverhead" about its centre, mapped on the driver picture (the colour template's layout).
//
// The cockpit: "cockpit.fce" of boxes named by the cockpit's part tags (needles with their sweep
// written into the name, the wheel, the lever, the dials' lights, the roof, the mirrors) with the
// eye point as its first marker and the steering column's ":W_AXIS", and "dice.fce", the fuzzy
// dice, in one archive, from a description of lines "part NAME X Y Z HX HY HZ" (a box: its pivot,
// then its half extents round it), "marker NAME X Y Z" and "dice X Y Z SIZE".
//
// The helicopter: "copter.fce" from a description of the same "part" and "marker" lines (no dice):
// boxes of one part name go into one part ("body", the main rotor "main", the tail rotor "tail",
// each turning about its pivot), and the markers are the light dummies named by kind and colour.
//
//   mkcar DESCRIPTION NAME OUT.viv
//   mkcar cockpit DESCRIPTION OUT.viv
//   mkcar copter DESCRIPTION OUT.viv
//   mkcar anims SOURCE SHAPES OUT.viv LOOSE
//   mkcar kit DESCRIPTION FOLDER [art:ARTFOLDER] CODE|tire:CODE|rim:CODE|hubcap:CODE|driver:CODE...
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/boxcar.h"
#include "mkcar/figure.h"
#include "platform/mem.h"
#include "track/bigw.h"

namespace {

bool ReadText(const std::filesystem::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// The files of a folder with one extension, sorted, so that the archive's order is fixed.
std::vector<std::filesystem::path> FilesOf(const std::filesystem::path& folder, const std::string& extension) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == extension) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

int MakeAnims(const std::filesystem::path& source, const std::filesystem::path& shapes, const char* outPath,
              const std::filesystem::path& loose) {
  BigW_tArchive* archive = BigW_Create();
  bool ok = archive != nullptr;
  auto add = [&](const std::string& name, const void* data, size_t size) {
    if (ok && BigW_Add(archive, name.c_str(), static_cast<uint32_t>(size), data) != 1) {
      std::fprintf(stderr, "mkcar: %s cannot be packed\n", name.c_str());
      ok = false;
    }
  };
  for (const auto& path : FilesOf(source, ".txt")) {
    std::string text, error;
    figure::Figure fig;
    if (!ReadText(path, &text) || !figure::Parse(text, &fig, &error)) {
      std::fprintf(stderr, "mkcar: %s: %s\n", path.c_str(), error.empty() ? "cannot be read" : error.c_str());
      ok = false;
      continue;
    }
    const std::vector<uint8_t> mesh = figure::Build(fig);
    add(fig.mesh, mesh.data(), mesh.size());
    // A loose copy beside the shapes: the fuzzers' seeds.
    std::ofstream(shapes / fig.mesh, std::ios::binary)
        .write(reinterpret_cast<const char*>(mesh.data()), static_cast<std::streamsize>(mesh.size()));
  }
  for (const auto& folderAndKind :
       {std::make_pair(source, std::string(".def")), std::make_pair(shapes, std::string(".def")),
        std::make_pair(shapes, std::string(".fsh"))})
    for (const auto& path : FilesOf(folderAndKind.first, folderAndKind.second)) {
      std::string bytes;
      if (!ReadText(path, &bytes)) {
        std::fprintf(stderr, "mkcar: cannot read %s\n", path.c_str());
        ok = false;
      }
      add(path.filename().string(), bytes.data(), bytes.size());
    }
  uint32_t size = 0;
  void* image = ok ? BigW_Write(archive, &size) : nullptr;
  BigW_Destroy(archive);
  std::FILE* out = image ? std::fopen(outPath, "wb") : nullptr;
  ok = out && std::fwrite(image, 1, size, out) == size;
  if (out && std::fclose(out) != 0) ok = false;
  if (image) MEM_free(image);
  if (!ok) {
    std::fprintf(stderr, "mkcar: %s could not be written\n", outPath);
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(loose, ec);
  for (const auto& path : FilesOf(source / "BAMSource", ".def")) {
    std::filesystem::copy_file(path, loose / path.filename(), std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "mkcar: cannot copy %s: %s\n", path.c_str(), ec.message().c_str());
      return 1;
    }
  }
  return 0;
}

bool ReadSpec(const char* description, tBoxCarSpec* spec) {
  std::string text, error;
  if (!ReadText(description, &text)) {
    std::fprintf(stderr, "mkcar: cannot read %s\n", description);
    return false;
  }
  if (!BoxCar_Parse(text, spec, &error)) {
    std::fprintf(stderr, "mkcar: %s: %s\n", description, error.c_str());
    return false;
  }
  return true;
}

// Named files in one archive.
bool WriteArchive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, const std::string& outPath) {
  BigW_tArchive* archive = BigW_Create();
  bool ok = archive != nullptr;
  for (size_t i = 0; ok && i < files.size(); ++i)
    ok = BigW_Add(archive, files[i].first.c_str(), static_cast<uint32_t>(files[i].second.size()),
                  files[i].second.data()) == 1;
  uint32_t size = 0;
  void* image = ok ? BigW_Write(archive, &size) : nullptr;
  BigW_Destroy(archive);
  std::FILE* out = image ? std::fopen(outPath.c_str(), "wb") : nullptr;
  ok = out && std::fwrite(image, 1, size, out) == size;
  if (out && std::fclose(out) != 0) ok = false;
  if (image) MEM_free(image);
  if (!ok) std::fprintf(stderr, "mkcar: %s could not be written\n", outPath.c_str());
  return ok;
}

// The race number's panels on the body's doors: a square on each side, just proud of the side,
// on the page past the model's own (the renderer puts the car's number texture there), each
// reading left to right as seen from its side.
void AddNumberPanels(const tBoxCarSpec& spec, tFceBuildPart* body, int32_t page) {
  const float half = std::min(0.3f, spec.bodyHeight * 0.42f);
  const float y = spec.wheelRadius * 0.6f + spec.bodyHeight * 0.5f, z = spec.cabinOffset;
  for (float side : {-1.0f, 1.0f}) {
    const float x = side * (spec.bodyWidth * 0.5f + 0.01f);
    // Corners top-left, top-right, bottom-right, bottom-left as seen from outside: from the left
    // the car's front is on the viewer's left.
    const float zl = z + side * -half, zr = z - side * -half;
    const tVector3 c[4] = {{x, y + half, zl}, {x, y + half, zr}, {x, y - half, zr}, {x, y - half, zl}};
    const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    const auto first = static_cast<int32_t>(body->vertices.size());
    for (const tVector3& p : c) {
      body->vertices.push_back(p);
      body->normals.push_back({side, 0, 0});
      if (!body->damaged.empty()) body->damaged.push_back(p);
      if (!body->vertexFlags.empty()) body->vertexFlags.push_back(0);
    }
    // The body's winding: a front face's corners turn so that their cross product opposes the normal.
    const tVector3 e1 = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
    const tVector3 e2 = {c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
    const float crossX = e1.y * e2.z - e1.z * e2.y;
    const bool flip = crossX * side > 0;
    for (const auto& k : {std::array<int32_t, 3>{0, 1, 2}, std::array<int32_t, 3>{0, 2, 3}}) {
      tFceTriangle tri{};
      tri.page = page;
      for (int j = 0; j < 3; ++j) {
        const int32_t at = k[flip ? (3 - j) % 3 : j];
        tri.corner[j] = first + at;
        tri.u[j] = u[at];
        tri.v[j] = v[at];
      }
      body->triangles.push_back(tri);
    }
  }
}

// Makes `at` a part's position, its vertices (built where they stand in the model) kept in place.
void PlaceAt(tFceBuildPart* part, const tVector3& at) {
  const tVector3 d = {at.x - part->position.x, at.y - part->position.y, at.z - part->position.z};
  for (tVector3& v : part->vertices) v = {v.x - d.x, v.y - d.y, v.z - d.z};
  for (tVector3& v : part->damaged) v = {v.x - d.x, v.y - d.y, v.z - d.z};
  part->position = at;
}

// Fits every triangle of a part's texture map into one rectangle of its page.
void MapInto(tFceBuildPart* part, float u0, float v0, float u1, float v1) {
  for (tFceTriangle& t : part->triangles)
    for (int j = 0; j < 3; ++j) {
      t.u[j] = u0 + t.u[j] * (u1 - u0);
      t.v[j] = v0 + t.v[j] * (v1 - v0);
    }
}

// Where the driver sits in a chassis: on the left seat, his hips at the body's half height, a
// little behind the cabin's middle. The dashboard is made about the same point.
tVector3 DriverSeat(const tBoxCarSpec& spec) {
  return {-spec.cabinWidth * 0.25f, spec.wheelRadius * 0.6f + spec.bodyHeight * 0.5f, spec.cabinOffset - 0.1f};
}

// One kit archive: a chassis ("<code>"), or a tyre, rim or hub cap ("tire:<code>" ...), or a
// seated driver ("driver:<code>").
bool WriteKitPart(const tBoxCarSpec& spec, const std::string& folder, const std::string& art, const std::string& item) {
  tFceBuild box, out;
  tFstBuild fst;
  BoxCar_Build(spec, &box, &fst);
  const size_t colon = item.find(':');
  const std::string kind = colon == std::string::npos ? "" : item.substr(0, colon);
  const std::string code = colon == std::string::npos ? item : item.substr(colon + 1);
  out.pages = box.pages;
  if (kind.empty()) {
    // The body keeps its shell; each wheel leaves only its centre, the point its tyre goes to.
    out = box;
    for (tFceBuildPart& p : out.parts) {
      if (p.name.size() < 9 || p.name.compare(p.name.size() - 5, 5, "wheel") != 0) continue;
      p.name = ":PP" + p.name.substr(2);
      p.vertices.clear();
      p.normals.clear();
      p.damaged.clear();
      p.vertexFlags.clear();
      p.triangles.clear();
    }
    // Lamps, the engine and the exhaust as named points where the box car has its dummies: yellow
    // head lamps of size 9, red tail and brake lamps of size 5.
    auto point = [&](const char* name, const tVector3& at) {
      tFceBuildPart p;
      p.name = name;
      p.position = at;
      out.parts.push_back(p);
    };
    for (const auto& [name, at] : box.dummies) {
      if (name.rfind("headlight", 0) == 0) point("HYYN9", at);
      if (name.rfind("taillight", 0) == 0) {
        point("TRNN5", at);
        point("BRNN5", {at.x, at.y + 0.12f, at.z});
      }
      if (name == "exhaust") point(":EXHAUST", at);
    }
    point(":ENGINE", {0.0f, spec.wheelRadius + spec.bodyHeight * 0.5f, spec.frontAxle});
    // The licence plate, just behind the rear panel at the lamps' height less a little.
    const float lift = spec.wheelRadius * 0.6f;
    point(":PPlicense", {0.0f, lift + spec.bodyHeight * 0.35f, -spec.bodyLength * 0.5f - 0.01f});
    point(":PPdriver", DriverSeat(spec));
    AddNumberPanels(spec, &out.parts.at(0), out.pages);
  } else {
    // The front left wheel, about its own axle.
    tFceBuildPart wheel = box.parts.at(1);
    wheel.position = {0, 0, 0};
    wheel.damaged.clear();
    if (kind == "tire") {
      wheel.name = ":Htire";
      tFceBuildPart size = wheel;
      size.name = ":PHtire";
      out.parts = {wheel, size};
    } else if (kind == "rim" || kind == "hubcap") {
      // A disc a little proud of the tyre's side walls.
      const float across = kind == "rim" ? 1.08f : 1.16f, radius = kind == "rim" ? 0.62f : 0.4f;
      for (tVector3& v : wheel.vertices) v = {v.x * across, v.y * radius, v.z * radius};
      wheel.name = ":H" + kind;
      out.parts = {wheel};
    } else if (kind == "driver") {
      // A seated figure about his hips (the point the chassis seats him at): the body in the
      // shirt's corner of the driver picture (the colour template's left half, lower rows), the
      // head in its skin, hair on top, and turning about its own centre.
      tFceBuildPart body, head;
      body.name = ":Hdriver";
      BoxCar_AddBox(&body, {0.0f, 0.3f, 0.02f}, {0.2f, 0.28f, 0.13f}, 0);
      MapInto(&body, 0.06f, 0.56f, 0.44f, 0.94f);
      head.name = ":Hdriverhead";
      BoxCar_AddBox(&head, {0.0f, 0.7f, 0.04f}, {0.1f, 0.12f, 0.11f}, 0);
      PlaceAt(&head, {0.0f, 0.7f, 0.04f});
      MapInto(&head, 0.56f, 0.56f, 0.94f, 0.76f);
      // The crown's two triangles wear the hair: those whose corners all stand at the top.
      for (tFceTriangle& t : head.triangles) {
        bool top = true;
        for (int j = 0; j < 3; ++j) top = top && head.vertices.at(static_cast<size_t>(t.corner[j])).y > 0.11f;
        if (!top) continue;
        for (int j = 0; j < 3; ++j) t.v[j] = 0.86f + (t.v[j] - 0.56f) * 0.4f;
      }
      out.pages = 1;
      out.parts = {body, head};
    } else {
      std::fprintf(stderr, "mkcar: %s: no such kit part (tire, rim, hubcap or driver)\n", item.c_str());
      return false;
    }
    out.dummies.clear();
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"part.fce", Fce_Write(out)}};
  auto pack = [&](const std::string& picture, const char* as) {
    const std::filesystem::path path = std::filesystem::path(art) / picture;
    std::string bytes;
    if (art.empty() || !std::filesystem::exists(path)) return true;
    if (!ReadText(path, &bytes)) {
      std::fprintf(stderr, "mkcar: cannot read %s\n", path.c_str());
      return false;
    }
    files.push_back({as, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    return true;
  };
  if (!pack(code + ".fsh", "part.fsh")) return false;
  if (kind.empty() && !art.empty() && std::filesystem::exists(std::filesystem::path(art) / "dash.fsh")) {
    // The dashboard: a panel the width of the cabin at the front of its roof's height, and the
    // steering wheel before the driver's (left) seat.
    tFceBuild dash;
    tFceBuildPart panel;
    panel.name = ":Hdash";
    const float top = spec.wheelRadius + spec.bodyHeight;
    const float front = spec.cabinOffset + spec.cabinLength * 0.5f - 0.25f;
    BoxCar_AddBox(&panel, {0.0f, top + 0.05f, front}, {spec.cabinWidth * 0.48f, 0.1f, 0.15f}, 0);
    PlaceAt(&panel, {0.0f, top + 0.05f, front});
    // The wheel is placed about the driver's seat: the assembly brings its position to the seated
    // driver's, and the whole dashboard with it.
    tFceBuildPart wheel;
    wheel.name = ":Hdash_W";
    BoxCar_AddBox(&wheel, {-spec.cabinWidth * 0.25f, top + 0.15f, front - 0.25f}, {0.18f, 0.18f, 0.02f}, 0);
    PlaceAt(&wheel, DriverSeat(spec));
    dash.parts = {panel, wheel};
    files.push_back({"dash.fce", Fce_Write(dash)});
    if (!pack("dash.fsh", "dash.fsh")) return false;
  }
  return WriteArchive(files, (std::filesystem::path(folder) / (code + ".viv")).string());
}

// The box car of a description file as "<name>.fce", "<name>.fst" and "<name>.lod" in one archive.
int WriteBoxCar(const char* description, const std::string& name, const char* outPath) {
  tBoxCarSpec spec;
  if (!ReadSpec(description, &spec)) return 1;
  tFceBuild fce;
  tFstBuild fst;
  BoxCar_Build(spec, &fce, &fst);
  return WriteArchive({{name + ".fce", Fce_Write(fce)},
                       {name + ".fst", Fst_Write(fst)},
                       {name + ".lod", Lod_Write(0, spec.lodDistances)}},
                      outPath)
             ? 0
             : 1;
}

}  // namespace

// The cockpit's archive, or with `copter` the helicopter's.
int MakeBoxModel(const char* description, const char* outPath, bool copter) {
  std::string text;
  if (!ReadText(description, &text)) {
    std::fprintf(stderr, "mkcar: cannot read %s\n", description);
    return 1;
  }
  tFceBuild cockpit, dice;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream first(line);
    std::string kind, name;
    if (!(first >> kind)) continue;
    // A name may hold blanks (a needle's "(0.0 to 0.75/8000)"): the numbers are the last words.
    std::vector<std::string> rest;
    for (std::string word; first >> word;) rest.push_back(word);
    const size_t numbers = kind == "part" ? 6 : kind == "marker" ? 3 : 4;
    if (rest.size() > numbers) {
      for (size_t i = 0; i + numbers < rest.size(); ++i) name += (i ? " " : "") + rest[i];
      rest.erase(rest.begin(), rest.end() - static_cast<std::ptrdiff_t>(numbers));
    }
    std::string joined;
    for (const std::string& word : rest) joined += word + " ";
    std::istringstream words(joined);
    tVector3 at{}, half{};
    bool ok = false;
    if (kind == "part") {
      ok = static_cast<bool>(words >> at.x >> at.y >> at.z >> half.x >> half.y >> half.z) && !name.empty() &&
           name.size() < kFceNameSize;
      // A helicopter's part takes every box of its name, each where it stands round the first's pivot.
      auto same = std::find_if(cockpit.parts.begin(), cockpit.parts.end(),
                               [&](const tFceBuildPart& p) { return p.name == name; });
      if (ok && copter && same != cockpit.parts.end()) {
        BoxCar_AddBox(&*same, {at.x - same->position.x, at.y - same->position.y, at.z - same->position.z}, half, 0);
      } else if (ok && cockpit.parts.size() < kFceMaxParts) {
        tFceBuildPart part;
        part.name = name;
        part.position = at;
        BoxCar_AddBox(&part, {0, 0, 0}, half, 0);
        cockpit.parts.push_back(part);
      } else {
        ok = false;
      }
    } else if (kind == "marker") {
      ok = static_cast<bool>(words >> at.x >> at.y >> at.z) && !name.empty() && name.size() < kFceNameSize &&
           cockpit.dummies.size() < kFceMaxDummies;
      if (ok) cockpit.dummies.emplace_back(name, at);
    } else if (kind == "dice") {
      float size = 0.0f;
      ok = !copter && static_cast<bool>(words >> at.x >> at.y >> at.z >> size) && name.empty() && size > 0.0f &&
           dice.parts.empty();
      if (ok) {
        // Two cubes hanging side by side below the pivot on a short string.
        tFceBuildPart part;
        part.name = ":PHfuzzydice";
        part.position = at;
        BoxCar_AddBox(&part, {-size * 0.6f, -size * 2.0f, 0}, {size / 2, size / 2, size / 2}, 0);
        BoxCar_AddBox(&part, {size * 0.6f, -size * 2.2f, 0}, {size / 2, size / 2, size / 2}, 0);
        BoxCar_AddBox(&part, {0, -size * 0.7f, 0}, {size * 0.05f, size * 0.7f, size * 0.05f}, 0);
        dice.parts.push_back(part);
      }
    }
    if (!ok) {
      std::fprintf(stderr, "mkcar: %s: line %d cannot be read\n", description, number);
      return 1;
    }
  }
  if (copter) return WriteArchive({{"copter.fce", Fce_Write(cockpit)}}, outPath) ? 0 : 1;
  return WriteArchive({{"cockpit.fce", Fce_Write(cockpit)}, {"dice.fce", Fce_Write(dice)}}, outPath) ? 0 : 1;
}

int main(int argc, char** argv) {
  // Once per run: the kit writes several archives, and a second pool would orphan the first.
  MEM_initdefault();
  if (argc == 6 && std::string(argv[1]) == "anims") return MakeAnims(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 4 && std::string(argv[1]) == "cockpit") return MakeBoxModel(argv[2], argv[3], false);
  if (argc == 4 && std::string(argv[1]) == "copter") return MakeBoxModel(argv[2], argv[3], true);
  if (argc >= 5 && std::string(argv[1]) == "kit") {
    std::error_code ec;
    std::filesystem::create_directories(argv[3], ec);
    tBoxCarSpec spec;
    if (!ReadSpec(argv[2], &spec)) return 1;
    std::string art;
    for (int i = 4; i < argc; ++i) {
      const std::string item = argv[i];
      if (item.rfind("art:", 0) == 0) {
        art = item.substr(4);
        continue;
      }
      if (!WriteKitPart(spec, argv[3], art, item)) return 1;
    }
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: mkcar DESCRIPTION NAME OUT.viv\n       mkcar anims SOURCE SHAPES OUT.viv LOOSE\n"
                 "       mkcar kit DESCRIPTION FOLDER [art:ARTFOLDER] CODE|tire:CODE|rim:CODE|hubcap:CODE...\n"
                 "       mkcar cockpit DESCRIPTION OUT.viv\n"
                 "       mkcar copter DESCRIPTION OUT.viv\n");
    return 2;
  }
  return WriteBoxCar(argv[1], argv[2], argv[3]);
}
