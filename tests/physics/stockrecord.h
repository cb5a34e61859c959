// The demo catalogue's stock car as a race-car record: its physics parameters, constants, wheels
// and brakes, standing level at the origin on a dry day at the default track's 500 m and 15 C.
// The record stays out of the race's car table unless a test puts it there.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cars/cars.h"
#include "democar.h"
#include "physics/newton.h"
#include "physics/psimbrke.h"
#include "physics/psimcalc.h"
#include "physics/psimpart.h"
#include "physics/psimsuspension.h"
#include "shell/gmesetup.h"

namespace physicstest {

class StockRecordSuite : public StockCarSuite {
 protected:
  void SetUp() override {
    StockCarSuite::SetUp();
    MATH_initsse();
    GmeSetup_Set32(kRsAltitude, 500);
    GmeSetup_Set32(kRsAirTemperature, 15);
    GmeSetup_Set32(kRsNight, 0);
    chain_ = *stock_;
    DemoCatalog::Link(chain_);
    ASSERT_EQ(PSimPart_BuildCarParams(&params_, chain_.data()), 1);
    car_ = MakeCar(&params_);
    ASSERT_TRUE(car_);
  }
  void TearDown() override {
    gRaceCars = {};
    GmeSetup_Set32(kRsNight, 0);
    GmeSetup_Set32(kRsAirTemperature, 15);
    GmeSetup_Set32(kRsAltitude, 500);
  }

  // A fresh record of the car, as the car loading leaves it.
  static std::unique_ptr<Cars_tCar> MakeCar(tCarParams* params) {
    auto car = std::make_unique<Cars_tCar>();
    car->params = params;
    Newton_InitObjectShape(&car->body, 0, params->totalMass, 0.9f, 0.65f, 2.3f, kShapeBox, 0);
    if (PSimCalc_Compute(car.get(), 0) != 1) return nullptr;
    PSimCalc_SetupWheels(car.get());
    PSimBrake_Init(car.get());
    PSimSuspension_Reset(car.get());
    for (tSimWheel& w : car->wheel) w.onGround = 1;
    car->wheelsOnGround = 4;
    return car;
  }

  // Moving straight ahead at v m/s, every wheel rolling and bearing a quarter of the weight.
  void Roll(float v) {
    Cars_tCar& c = *car_;
    c.speed = v;
    c.localVel = {0.0f, 0.0f, v};
    c.body.velocity = {0.0f, 0.0f, v};
    for (tSimWheel& w : c.wheel) {
      w.groundSpeed = v;
      w.spin = v / w.radius;
      w.load = params_.totalMass * 9.81f * 0.25f;
    }
  }

  std::vector<tPartInfo> chain_;
  tCarParams params_{};
  std::unique_ptr<Cars_tCar> car_;
};

}  // namespace physicstest
