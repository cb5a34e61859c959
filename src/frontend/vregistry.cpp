// The game's widget classes that pages create by name, registered together in this order. The
// entries are static objects, so they leave the registry again at exit.
#include "frontend/feinterface.h"
#include "frontend/fehelp.h"
#include "frontend/vanim.h"
#include "frontend/vcamera.h"
#include "frontend/vcar.h"
#include "frontend/vdeadzone.h"
#include "frontend/vplateimage.h"
#include "frontend/vdisplay.h"
#include "frontend/vgridview.h"
#include "frontend/vparticle.h"
#include "frontend/vpartview.h"
#include "frontend/vtooltip.h"
#include "frontend/vtrackspline.h"
#include "frontend/vwidgets.h"
#include "gui/gclass.h"

// Static objects of one source file are constructed from top to bottom and destroyed in reverse,
// so the order of these lines fixes the order of registration. A class registered elsewhere, as
// VTicker is beside its own code, has no fixed place before or after them.
GREGISTER_CLASS(VToolTip, "VToolTip", "GToolTip");
GREGISTER_CLASS(VProgressBar, "VProgressBar", "GStaticImage");
GREGISTER_CLASS(FEInterface, "FEInterface", "GInterface");
GREGISTER_CLASS(VLFrame, "VLFrame", "GWidget");
GREGISTER_CLASS(VCombo, "VCombo", "GComboBox");
GREGISTER_CLASS(VGridView, "VGridView", "GScrollView");
GREGISTER_CLASS(VHyperText, "VHyperText", "GText");
GREGISTER_CLASS(VCashRegister, "VCashRegister", "GWidget");
GREGISTER_CLASS(VGraph, "VGraph", "GWidget");
GREGISTER_CLASS(VButton, "VButton", "GButton");
// The base name is null: VParticle is the one entry here registered without a base class.
GREGISTER_CLASS(VParticle, "VParticle", nullptr);
GREGISTER_CLASS(VDeadZone, "VDeadZone", "GWidget");
GREGISTER_CLASS(VPlateImage, "VPlateImage", "GStaticImage");
GREGISTER_CLASS(VTrackSpline, "VTrackSpline", "GWidget");
GREGISTER_CLASS(VCamera, "VCamera", "GWidget");
GREGISTER_CLASS(VAnim, "VAnim", "GWidget");
// The one entry whose base, VAnim, is also in this list, and it comes after that base.
GREGISTER_CLASS(VAvatar, "VAvatar", "VAnim");
GREGISTER_CLASS(VCar, "VCar", "GWidget");
GREGISTER_CLASS(VPartView, "VPartView", "GWidget");
