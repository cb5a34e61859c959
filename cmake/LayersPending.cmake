# While the layers are put in order: the calls that still run up, which go as hooks take their place.
function(caldrevo_pending from to)
  set_property(GLOBAL APPEND PROPERTY CALDREVO_UPWARD_${from} ${to})
  string(JOIN " " _names ${ARGN})
  set_property(GLOBAL APPEND PROPERTY CALDREVO_UPWARD_LINES "upward ${from} ${to} ${_names}")
endfunction()

caldrevo_pending(audio frontend FeMessageBox)
caldrevo_pending(audio gui GString::GString GString::~GString)
caldrevo_pending(cars audio AudioCmn_PlaySound)
caldrevo_pending(cars frontend FeCache_VehicleCategory Quelm_GetRandomSkin gDriverModels)
caldrevo_pending(cars render Draw_DestroyTexture)
caldrevo_pending(catalog frontend Quelm_TunablesFactor Quelm_TunablesResaleFactor)
caldrevo_pending(db catalog DbAptGetCount DbAptGetRowAt DbClearCatalogCaches DbFillCatalogFields
  DbFillPartInstances DbFreeAptSubtree DbFreeAptTree DbFreeRetiredTireAux DbFreeTireAux DbLoadAptTree
  DbLoadTireAux DbOnAttachPart DbOnAttachReply DbOnCarDamageReply DbOnCarReply DbOnCheckPhysicsDefault
  DbOnClearCarDamage DbOnDestroyPart DbOnDetachPart DbOnDetachReply DbOnFetchPart DbOnFetchPartReply
  DbOnGetCar DbOnGetCarDamage DbOnGetCarSkins DbOnGetPartPhysics DbOnGetPhysicsByOrdinal DbOnGetPhysicsList
  DbOnGetSkinNames DbOnGetVehicleSkins DbOnInstallPart DbOnLoadLocalCar DbOnLooseParts DbOnLoosePartsReply
  DbOnPartCost DbOnPartCostReply DbOnPartInfoList DbOnPartStatus DbOnPhysicsCheck DbOnPhysicsCheckReply
  DbOnPurchase DbOnPurchaseReply DbOnPurgePersonaParts DbOnReadTireAux DbOnRefreshCar DbOnRemoveDestroyPart
  DbOnRepairPart DbOnRepairReply DbOnSaveCarDamage DbOnSavePartWear DbPartStore::DbPartStore
  DbPartStore::Write DbPartStore::~DbPartStore DbStockVehicleClass DbStockVehicleClass2 PartRecord::PartRecord
  PersonaRecord::Clear)
caldrevo_pending(db frontend FePostChatNotice FePostToInterface)
caldrevo_pending(frontend screens Chat_LeaveChannel Garage_EnsureActiveCar Lobby_EnsureEntered Lobby_Enter
  Lobby_FindIdByName Lobby_GetLobbyRoomName Lobby_GetPageName Lobby_InLobbyRoom Lobby_Leave Lobby_Resume
  Options_OpenDialog Pit_InRaceRoom Pit_LeaveRoom Pit_UpdateRoom Trade_ResetState Tutor_AttachToPage
  VTutor::SendEvent)
caldrevo_pending(graphics audio Audio_Pause Audio_Resume)
caldrevo_pending(graphics frontend FePostToInterface)
caldrevo_pending(graphics render Draw_SetWindowed Screen_CanWindow Screen_IsWindowed)
caldrevo_pending(imagelib shell LzDecompressn)
caldrevo_pending(mesh render Render_ExecuteAndEmpty)
caldrevo_pending(mesh track Anim_SetMirror)
caldrevo_pending(physics audio AudioClc_PlayCarEvent AudioCmn_PlayEvent)
caldrevo_pending(physics cars AiDriver_IsHolding AiDriver_PhysicsOverride AiDriver_TakeNetState
  BodyModel_FindPart Cars_IsAutoDriven gRaceCars tVehicleStatus::AddWear tVehicleStatus::Damage)
caldrevo_pending(physics render Weather_GetLevel)
caldrevo_pending(platform graphics CLIP_outcode CLIP_settype CLIP_setviewport FONT_initdefault
  PELTRO_choosedriver PELTRO_loaddriver PELTRO_log PELTRO_setdisplayhook PELTRO_setreport REAL_abortgraphics
  REAL_initgraphics)
caldrevo_pending(race screens Options_BindingText)
caldrevo_pending(render audio AudioLock::Acquire AudioLock::Release)
caldrevo_pending(render gui GInetIO::Lock GInetIO::Unlock GObject::operatordelete GSetViewScale)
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
caldrevo_pending(track audio AudioClc_SourceGeometry AudioCmn_PlaySoundScaled AudioCmn_StopChannel)
caldrevo_pending(track cars gLightSources gRaceCars)
caldrevo_pending(track render Camera_GetSliceGroup Draw_DestroyTexture Hrz_FogOff Hrz_LoadTrackEnvironment
  LightFx_DrawObjectLights LightFx_DrawSectionLights Render_GetTm Render_LoadForRace SkidMark_Add
  Texture_CreateFromShape Texture_PowerOfTwoBelow gCameraTable gCameraTableCount gDrawFrameCount gHrzAmbient
  gRenderArena)
