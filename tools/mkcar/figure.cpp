/*
 * Turns a text description of jointed boxes into the bytes of an animated mesh. Parse reads the
 * text line by line into a Figure, and Build poses that Figure frame by frame and writes it out.
 * The two share rules that Parse enforces and Build relies on without checking: a parent stands
 * before its children, every pose has one pitch and one roll per part, and there is at least one
 * part. A Figure filled in by hand must keep them too.
 */
#include "mkcar/figure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "track/bamnormals.h"

namespace figure {
namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Starts as the identity, so the About functions set only the four entries that their turn
// changes.
struct Mat {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vec operator*(const Vec& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  // The right operand acts first: (a * b) * v equals a * (b * v).
  Mat operator*(const Mat& o) const {
    Mat r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    return r;
  }
};

// A positive angle turns +y towards +z: 90 degrees takes (0, 1, 0) to (0, 0, 1).
Mat AboutX(double degrees) {
  const double c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
  Mat r;
  r.m[1][1] = c, r.m[1][2] = -s, r.m[2][1] = s, r.m[2][2] = c;
  return r;
}
Mat AboutY(double degrees) {
  const double c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
  Mat r;
  r.m[0][0] = c, r.m[0][2] = s, r.m[2][0] = -s, r.m[2][2] = c;
  return r;
}
Mat AboutZ(double degrees) {
  const double c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
  Mat r;
  r.m[0][0] = c, r.m[0][1] = -s, r.m[1][0] = s, r.m[1][1] = c;
  return r;
}

Vec Add(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Stops at the first word that is no number; entries before it are already written, so out is
// usable only on true.
bool Numbers(std::istringstream& in, double* out, int count) {
  for (int i = 0; i < count; ++i)
    if (!(in >> out[i])) return false;
  return true;
}

// Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutFloat(std::vector<uint8_t>& out, float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  Put32(out, w);
}

// Among normals of equal length the largest dot product marks the smallest angle. A tie keeps the
// lower index, and -2 lies below any dot product of two unit vectors, so the first entry is always
// taken.
uint8_t NearestNormal(const Vec& n) {
  int best = 0;
  double bestDot = -2;
  for (int i = 0; i < kBamNormalCount; ++i) {
    const double d = n.x * kBamNormals[i][0] + n.y * kBamNormals[i][1] + n.z * kBamNormals[i][2];
    if (d > bestDot) bestDot = d, best = i;
  }
  return static_cast<uint8_t>(best);
}

// The six faces of a unit box: normal, then four corners (signs), counter-clockwise seen from
// outside.
struct Face {
  Vec normal;
  Vec corners[4];
};
// The order here fixes the vertex numbers that Build's triangles use. On the four upright faces
// corners 0 and 3 are the lower edge, which the texture corners depend on.
const Face kFaces[6] = {
    {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
    {{-1, 0, 0}, {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}},
    {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
    {{0, -1, 0}, {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}},
    {{0, 0, 1}, {{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}}},
    {{0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
};

}  // namespace

// Fills a local Figure and copies it to out only at the end, so a failure leaves out untouched.
// Each error return uses the comma operator: it stores the message, then yields false.
bool Parse(const std::string& text, Figure* out, std::string* error) {
  Figure f;
  std::istringstream lines(text);
  std::string raw;
  // Index of the first frame that the next repeat line will copy.
  size_t repeatFrom = 0;
  for (int line = 1; std::getline(lines, raw); ++line) {
    std::istringstream in(raw.substr(0, raw.find('#')));
    std::string word;
    // Blank and comment lines are skipped but still counted, so errors name the true line.
    if (!(in >> word)) continue;
    const std::string where = "line " + std::to_string(line) + ": ";
    auto partIndex = [&](const std::string& name) {
      for (size_t i = 0; i < f.parts.size(); ++i)
        if (f.parts[i].name == name) return static_cast<int>(i);
      return -1;
    };
    if (word == "mesh") {
      if (!(in >> f.mesh)) return *error = where + "mesh needs a name", false;
    } else if (word == "rate") {
      if (!(in >> f.rate) || f.rate < 0) return *error = where + "rate needs frames per second", false;
    } else if (word == "part") {
      Part p;
      double v[9];
      if (!(in >> p.name) || !Numbers(in, v, 9)) return *error = where + "part NAME W H D PX PY PZ CX CY CZ", false;
      if (partIndex(p.name) >= 0) return *error = where + "part " + p.name + " twice", false;
      p.size = {v[0], v[1], v[2]};
      p.joint = {v[3], v[4], v[5]};
      p.centre = {v[6], v[7], v[8]};
      std::string parent;
      // The parent is looked up before this part is added, so it can only be an earlier one, never
      // the part itself. Without a parent word the index stays -1, the root.
      if (in >> parent && (p.parent = partIndex(parent)) < 0) return *error = where + "no part " + parent, false;
      // A pose's turns are sized by the parts known at its frame line; a later part would have no
      // entry in earlier poses.
      if (!f.frames.empty()) return *error = where + "parts come before frames", false;
      f.parts.push_back(p);
    } else if (word == "uv") {
      std::string name;
      double v[4];
      if (!(in >> name) || !Numbers(in, v, 4)) return *error = where + "uv NAME U0 V0 U1 V1", false;
      const int i = partIndex(name);
      if (i < 0) return *error = where + "no part " + name, false;
      f.parts[i].u0 = v[0], f.parts[i].v0 = v[1], f.parts[i].u1 = v[2], f.parts[i].v1 = v[3];
    } else if (word == "frame") {
      Pose pose;
      // Every frame starts from zero turns: a part left out does not keep its turn from the frame
      // before.
      pose.pitch.assign(f.parts.size(), 0.0);
      pose.partRoll.assign(f.parts.size(), 0.0);
      for (std::string item; in >> item;) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) return *error = where + "NAME=VALUE expected, not " + item, false;
        std::vector<double> values;
        std::istringstream list(item.substr(eq + 1));
        for (std::string v; std::getline(list, v, ',');) {
          char* end = nullptr;
          values.push_back(std::strtod(v.c_str(), &end));
          // strtod stops at the first character it cannot use, so "1.5x" fails on the x; an empty
          // value, as in "1,,2", needs its own test.
          if (v.empty() || *end) return *error = where + "bad number in " + item, false;
        }
        const std::string name = item.substr(0, eq);
        if (name == "root") {
          if (values.size() != 5) return *error = where + "root=DX,DY,DZ,ROLL,YAW", false;
          pose.shift = {values[0], values[1], values[2]};
          pose.roll = values[3];
          pose.yaw = values[4];
        } else {
          const int i = partIndex(name);
          if (i < 0 || values.empty() || values.size() > 2) return *error = where + "bad turn " + item, false;
          pose.pitch[i] = values[0];
          if (values.size() == 2) pose.partRoll[i] = values[1];
        }
      }
      f.frames.push_back(pose);
    } else if (word == "repeat") {
      int n = 0;
      if (!(in >> n) || n < 0) return *error = where + "repeat N", false;
      // Copied out first, because inserting into f.frames can move its storage and invalidate
      // iterators into it.
      const std::vector<Pose> block(f.frames.begin() + static_cast<long>(repeatFrom), f.frames.end());
      for (int i = 0; i < n; ++i) f.frames.insert(f.frames.end(), block.begin(), block.end());
      // Three frames and "repeat 2" make nine; two more frames and "repeat 1" then copy only those
      // two, giving thirteen.
      repeatFrom = f.frames.size();
    } else {
      return *error = where + "unknown line " + word, false;
    }
  }
  if (f.mesh.empty() || f.parts.empty() || f.frames.empty())
    return *error = "a mesh name, parts and frames are needed", false;
  *out = f;
  return true;
}

// Writes ten header words, the triangles, the texture corners, then for each frame six floats and
// four bytes a vertex. One part and one frame take 40 + 288 + 32 + 24 + 96 = 480 bytes.
std::vector<uint8_t> Build(const Figure& figure) {
  const size_t P = figure.parts.size();
  const int32_t V = static_cast<int32_t>(P * 24), T = static_cast<int32_t>(P * 12), U = static_cast<int32_t>(P * 4);
  std::vector<uint8_t> out;
  const int32_t header[10] = {0, 0, 0, 0, figure.rate, 0, static_cast<int32_t>(figure.frames.size()), T, V, U};
  for (int32_t w : header) Put32(out, static_cast<uint32_t>(w));
  // Two triangles a face; a part's four texture corners serve each of its faces.
  for (size_t p = 0; p < P; ++p)
    for (int face = 0; face < 6; ++face) {
      // Part 1, face 2 has base 24 + 8 = 32 and uv 4, so its triangles use vertices 32, 33, 34 and
      // 32, 34, 35.
      const int32_t base = static_cast<int32_t>(p * 24 + face * 4), uv = static_cast<int32_t>(p * 4);
      const int32_t tris[2][6] = {{base, base + 1, base + 2, uv, uv + 1, uv + 2},
                                  {base, base + 2, base + 3, uv, uv + 2, uv + 3}};
      for (const auto& t : tris)
        for (int32_t w : t) Put32(out, static_cast<uint32_t>(w));
    }
  for (const Part& part : figure.parts) {
    // Listed in the corner order of kFaces, so v1 falls on the lower edge of an upright face and
    // v0 on the upper.
    const double uv[4][2] = {{part.u0, part.v1}, {part.u0, part.v0}, {part.u1, part.v0}, {part.u1, part.v1}};
    for (const auto& c : uv) {
      PutFloat(out, static_cast<float>(c[0]));
      PutFloat(out, static_cast<float>(c[1]));
    }
  }
  for (const Pose& pose : figure.frames) {
    // Each part's turn and joint in the figure's frame, parents first (they are listed first).
    std::vector<Mat> turn(P);
    std::vector<Vec> joint(P);
    // Roll is applied before yaw, so the figure leans about its own z axis and is then turned to
    // its heading.
    const Mat root = AboutY(pose.yaw) * AboutZ(pose.roll);
    for (size_t p = 0; p < P; ++p) {
      const Part& part = figure.parts[p];
      const Mat local = AboutZ(pose.partRoll[p]) * AboutX(pose.pitch[p]);
      if (part.parent < 0) {
        turn[p] = root * local;
        // The shift is added after the root's turn, so it runs along the unturned axes.
        joint[p] = Add(root * part.joint, pose.shift);
      } else {
        turn[p] = turn[part.parent] * local;
        // Uses the parent's turn, not the part's own: a part turns about its joint without moving
        // it.
        joint[p] = Add(joint[part.parent], turn[part.parent] * part.joint);
      }
    }
    std::vector<Vec> points;
    std::vector<uint8_t> normals;
    for (size_t p = 0; p < P; ++p) {
      const Part& part = figure.parts[p];
      for (const Face& face : kFaces) {
        // One normal for each of the face's four corners keeps this list in step with points. Only
        // the turn applies, as a direction has no position.
        normals.insert(normals.end(), 4, NearestNormal(turn[p] * face.normal));
        for (const Vec& c : face.corners) {
          // A corner sign picks a side of the centre: size 2 and centre 1 span 1 - 1 = 0 to 1 + 1
          // = 2.
          const Vec local{part.centre.x + c.x * part.size.x / 2, part.centre.y + c.y * part.size.y / 2,
                          part.centre.z + c.z * part.size.z / 2};
          points.push_back(Add(joint[p], turn[p] * local));
        }
      }
    }
    Vec lo = points[0], hi = points[0];
    for (const Vec& v : points) {
      lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    // Spreads each axis over the 256 byte values: from -1 to 4.1 a step is 5.1 / 255 = 0.02, and 0
    // is stored as 50. The floor of 1e-6 avoids dividing by zero when all points share a
    // coordinate.
    const Vec scale{std::max(hi.x - lo.x, 1e-6) / 255, std::max(hi.y - lo.y, 1e-6) / 255,
                    std::max(hi.z - lo.z, 1e-6) / 255};
    for (double s : {scale.x, scale.y, scale.z}) PutFloat(out, static_cast<float>(s));
    for (double o : {lo.x, lo.y, lo.z}) PutFloat(out, static_cast<float>(o));
    for (size_t i = 0; i < points.size(); ++i) {
      // lo maps to 0 and hi to 255, so the cast cannot wrap; rounding to the nearest step keeps
      // the error within half a step.
      out.push_back(static_cast<uint8_t>(std::lround((points[i].x - lo.x) / scale.x)));
      out.push_back(static_cast<uint8_t>(std::lround((points[i].y - lo.y) / scale.y)));
      out.push_back(static_cast<uint8_t>(std::lround((points[i].z - lo.z) / scale.z)));
      out.push_back(normals[i]);
    }
  }
  return out;
}

}  // namespace figure
