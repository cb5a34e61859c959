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
caldrevo_pending(shell audio Tunes_SaveConfig)
caldrevo_pending(shell cars AiDrivers_Pick Parts_ChooseAiCar Plates_DesignCount)
caldrevo_pending(shell db DbSendReport)
caldrevo_pending(shell frontend FeCache_SponsoredCar FeCache_TrafficCar Quelm_GetRandomSkin)
caldrevo_pending(shell online gINet)
caldrevo_pending(shell race Packet_RoomPlayer Packet_WaitStage Replay_LoadPlayback Ring_GetCurrent Ring_Push
  cSimStartWait::cSimStartWait gConnQ)
caldrevo_pending(shell render Screen_GetViewRect Screen_IsWindowed)
caldrevo_pending(shell screens Pit_IsHost)
caldrevo_pending(shell track Track_IdAt)
caldrevo_pending(track race gRaceRules)
