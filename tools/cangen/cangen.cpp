// Writes the demo's seven .can key tracks into a folder: tr00a.can and tr01.can .. tr06.can, the
// race cameras' paths and the falls of knocked track objects (tracks 2 and 3). A .can file holds
// its positions at 1.3 times the world's scale; the player shrinks them as it loads them.
#include <cstdio>
#include <fstream>
#include <string>

#include "cangen/keys.h"

namespace {

constexpr float kCanScale = 1.3f;

struct CanTrack {
  const char* name;
  uint16_t ticksPerKey;
  std::vector<tAnimKey> keys;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cangen <game-art folder>\n");
    return 2;
  }
  using namespace cankeys;
  const CanTrack tracks[] = {
      {"tr00a.can", 16, Circle(33, {0.0f, 8.0f, 0.0f}, 30.0f, kCanScale)},
      {"tr01.can", 12, Straight(11, {0.0f, 5.0f, 0.0f}, {0.0f, 5.0f, 100.0f}, 0.0f, kCanScale)},
      // A knocked object's falls: a short topple, and a longer tumble for a hard blow.
      {"tr02.can", 6, Straight(5, {0.0f, 0.0f, 0.0f}, {0.0f, -0.5f, 2.0f}, 0.25f, kCanScale)},
      {"tr03.can", 6, Straight(9, {0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 6.0f}, 1.0f, kCanScale)},
      // The start cameras (forward and reversed races): once round the player's car on the grid,
      // and a pass across in front of it, looking at it all the way.
      {"tr04.can", 20, CircleLookingAt(17, {0.0f, 5.0f, 0.0f}, 15.0f, {0.0f, 0.0f, 0.0f}, kCanScale)},
      {"tr05.can", 10, StraightLookingAt(21, {-50.0f, 3.0f, 12.0f}, {50.0f, 3.0f, 12.0f}, {0.0f, 0.0f, 0.0f}, kCanScale)},
      {"tr06.can", 8, Circle(25, {0.0f, 2.5f, 0.0f}, 15.0f, kCanScale)},
  };
  const std::string folder = std::string(argv[1]) + "/";
  for (const CanTrack& t : tracks) {
    const std::vector<uint8_t> bytes = Anim_WriteTrack(0, t.ticksPerKey, t.keys);
    std::ofstream out(folder + t.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cangen: cannot write %s%s\n", folder.c_str(), t.name);
      return 1;
    }
  }
  return 0;
}
