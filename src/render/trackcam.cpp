#include "render/trackcam.h"

Camera_tTrackCam gCameraTable[kTrackCamMax];
int32_t gCameraTableCount = 0;
