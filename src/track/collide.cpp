#include "track/collide.h"

#include "physics/newton.h"

void Collide_ForceAtPoint(const Newton_tObject* object, const tVector3* force, const tVector3* r, const tVector3* n,
                          tVector3* linear, tVector3* angular) {
  const float push = -VEC3_dot(force, n);
  if (push > 0.0f) {
    tVector3 direction;
    VEC3_normalize(force, &direction);
    const float k = object->inverseMass * push;
    *linear = {direction.x * k, direction.y * k, direction.z * k};
  } else {
    *linear = {0.0f, 0.0f, 0.0f};
  }
  tVector3 torque, body;
  VEC3_cross(r, force, &torque);
  VEC3_mulmatrix(&torque, &object->inverseOrientation, &body);
  body = {body.x * object->inverseInertia.x, body.y * object->inverseInertia.y, body.z * object->inverseInertia.z};
  VEC3_mulmatrix(&body, &object->orientation, angular);
}
