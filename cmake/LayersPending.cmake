# While the layers are put in order: the calls that still run up, which go as hooks take their place.
function(caldrevo_pending from to)
  set_property(GLOBAL APPEND PROPERTY CALDREVO_UPWARD_${from} ${to})
  string(JOIN " " _names ${ARGN})
  set_property(GLOBAL APPEND PROPERTY CALDREVO_UPWARD_LINES "upward ${from} ${to} ${_names}")
endfunction()

caldrevo_pending(audio race gRaceRules gReplayPlayback)
caldrevo_pending(cars race Packet_IsHost Replay_IsPlaying SimGUI_IsChatShown gRaceRules)
caldrevo_pending(physics race Cockpit_Sway Race_CarHasFinished Race_CarHasStarted Race_GetCarCountdownTime
  Race_GetCarReadyTime Race_GetPreStartTime Replay_IsPlaying Replay_IsRecording gRaceGripFlag gRaceNoReverse
  gRaceRules)
caldrevo_pending(render race Cockpit_GetEyePoint Hud_DrawCockpit Hud_DrawDebugOverlay Hud_DrawMirrorFrame
  Hud_GetMirrorRect Hud_IsMirrorShown Hud_LoadRace Race_GetCarStartTime Replay_GetPlayState gRaceRules)
caldrevo_pending(track race gRaceRules)
