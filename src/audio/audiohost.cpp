/*
 * Binds the audio table to the sound library's functions and the window's focus test, and holds
 * the pointer through which callers reach whichever table is in use.
 */
#include "audio/audiohost.h"

#include "host/window.h"
#include "platform/graph.h"

namespace {

int Foreground() {
  host::WindowThread* window = GRAPH_host();
  return !window || window->Focused() ? 1 : 0;
}

// Filled by position, so the entries must follow the field order of tAudioHost. Neighbours with
// the same signature, such as SND_stop and SND_isdone, could change places without a compile
// error.
const tAudioHost kMachine{
    SND_getconfig,    SND_setconfig,     SND_init,           SND_shutdown,      SND_isstarted,
    SND_lock,         SND_unlock,        SND_usetimerservice, SND_nullhook,     SND_initparams,
    SND_playsample,   SND_stop,          SND_isdone,         SND_fade,          SND_setlevel,
    SND_setbend,      SND_setdirection,  SND_setmastervolume, SND_setfx,        SND_setfxmix,
    SND_bankadd,      SND_bankremove,    SND_streamsize,     SND_streamopen,    SND_streamclose,
    SND_streamstop,   SND_streamqueuefile, SND_streamsetlevel, SND_streamfade,  SND_streamgetlevel,
    SND_streaminfo,   SND_streamiteminfo, Foreground,        SND_setfreq,       SND_bankhassample,
    SND_streamchannelsize, SND_streamopenchannel, SND_streamqueuechannel, SND_getlatency, SND_service,
};

}  // namespace

const tAudioHost* gAudioHost = &kMachine;
void Audio_SetHost(const tAudioHost* host) { gAudioHost = host ? host : &kMachine; }
const tAudioHost& Audio_MachineHost() { return kMachine; }
