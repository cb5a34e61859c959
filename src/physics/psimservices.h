// The least form of the frontal-area measure, which the car constants need before its module
// exists. It says what it lacks; the module that owns it replaces it in place.
#pragma once

struct Cars_tCar;

// ---- Frontal area ----
// The frontal area measured from the car's model (m^2). Not measured yet: 0, which makes the
// constants take their box estimate.
float FrontalArea_Measure(const Cars_tCar* car);
