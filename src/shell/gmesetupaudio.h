// The audio's part of the settings defaults: the stations' tune selection and the dealers'
// history are set with the rest of the options (GmeSetup_ResetOptions), by a reset the audio
// installs when the game starts. Without it the options alone are reset.
#pragma once

// Null takes it away again.
void GmeSetup_SetAudioDefaults(void (*reset)());
