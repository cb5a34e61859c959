// Set-up shared by the animated figures' tests: a private installation (bam_env.h) with a small
// mesh and the definitions a test writes, a flat straight strip of road along +z (x from -8 to 8,
// slice i at z = 4i), a fake driven-car list, the two random sources fixed, and a recorder in
// place of the mesh renderer's list flush.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "render/renderlist.h"
#include "render/view.h"
#include "track/bam_env.h"
#include "track/sceneanim.h"

namespace figuretest {

// What one flush handed over: its nodes in order.
struct Flushed {
  std::vector<const tRenderNode*> nodes;
  int StateCount(int32_t id, intptr_t value) const;
  int Triangles() const;
};

class Figures : public bamtest::Installation {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A definition file "name" in BAMSource over the mesh "fig.bam" (`frames` frames at 10 a
  // second, made once per test) with these lines after TYPE, ANIMATION and SHAPE.
  tBamDef* Define(const std::string& name, const std::string& body, int frames = 4);
  AnimFigure* Place(tBamDef* def, tVector3 at, float heading = 0.0f);
  // A driven car at a point, moving with a velocity; also in the race's car table.
  Cars_tCar* AddCar(tVector3 at, tVector3 velocity);
  // One behaviour pass: the race clock on the next multiple of 4, then the figure's update.
  void Pass(AnimFigure* f);

  std::vector<std::unique_ptr<Cars_tCar>> cars_;
  Cars_tCar* driven_[kCarsMax] = {};
  int32_t drivenCount_ = 0;
  bool meshWritten_ = false;
};

// A view at a point looking along +z, zoom 1 (the main view unless told).
tRenderView ViewAt(tVector3 at, int32_t kind = 0);

extern std::vector<Flushed> gFlushed;
// What the two fixed random sources give: the platform's one value, the general one's in turn.
extern uint32_t gPlatformDraw;
extern std::vector<int> gGeneralDraws;

}  // namespace figuretest
