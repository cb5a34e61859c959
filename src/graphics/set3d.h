// The 3D driver layer: a driver is a shared library of ours, loaded at run time and resolved by
// name against a fixed entry table. Every caller draws through the global slots below, filled
// while a driver is open. The table keeps the entries' historic decorated names as its keys
// (name, argument bytes), so the required/optional and rectangle-pair rules stay as they were;
// the library exports the plain symbol names, since '@' cannot stand in an ELF symbol name.
#pragma once
#include <cstdint>

#include "graphics/peltro.h"

// Driver state numbers this layer's callers set.
constexpr int32_t kDriverStateIndexWidth = kStateIndexWidth;

// State values may carry addresses, so they are as wide as a pointer here.
using PELTRO_about_t = const tDriverInfo* (*)();
using PELTRO_void_t = int32_t (*)();
using PELTRO_int_t = int32_t (*)(int32_t);
using PELTRO_setvideomode_t = int32_t (*)(int32_t mode, int32_t buffers, int32_t depthKind);
using PELTRO_lockwindow_t = tDriverLock* (*)();
using PELTRO_unlockwindow_t = int32_t (*)(tDriverLock* lock);
using PELTRO_clip_t = int32_t (*)(int32_t left, int32_t top, int32_t right, int32_t bottom);
using PELTRO_setstate_t = int32_t (*)(int32_t state, intptr_t value);
using PELTRO_getstate_t = intptr_t (*)(int32_t state);
using PELTRO_talloc_t = void* (*)(int32_t width, int32_t height, int32_t format, int32_t paletteKind, int32_t mips);
using PELTRO_tupdate_t = int32_t (*)(void* texture, const void* pixels, const void* palette);
using PELTRO_tupdaterect_t = int32_t (*)(void* texture, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                         intptr_t, intptr_t);
using PELTRO_texture_t = int32_t (*)(void* texture);
using PELTRO_readrect_t = int32_t (*)(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer, int32_t stride);
using PELTRO_writerect_t = int32_t (*)(int32_t x, int32_t y, int32_t width, int32_t height, const void* buffer,
                                       int32_t stride);
using PELTRO_readrect20_t = int32_t (*)(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer);
using PELTRO_writerect20_t = int32_t (*)(int32_t x, int32_t y, int32_t width, int32_t height, const void* buffer);
using PELTRO_drawpoint_t = int32_t (*)(const void* a);
using PELTRO_drawline_t = int32_t (*)(const void* a, const void* b);
using PELTRO_drawtri_t = int32_t (*)(const void* a, const void* b, const void* c);
using PELTRO_drawquad_t = int32_t (*)(const void* a, const void* b, const void* c, const void* d);
using PELTRO_drawmesh_t = int32_t (*)(int32_t count, const void* vertices, const void* indices);
using PELTRO_word2_t = intptr_t (*)(intptr_t, intptr_t);
using PELTRO_word3_t = intptr_t (*)(intptr_t, intptr_t, intptr_t);
using PELTRO_word4_t = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t);
using PELTRO_word1_t = intptr_t (*)(intptr_t);

extern PELTRO_about_t PELTRO_about;
extern PELTRO_void_t PELTRO_is;
extern PELTRO_void_t PELTRO_init;
extern PELTRO_void_t PELTRO_restore;
extern PELTRO_int_t PELTRO_selectdisplay;
extern PELTRO_setvideomode_t PELTRO_setvideomode;
extern PELTRO_int_t PELTRO_window;
extern PELTRO_lockwindow_t PELTRO_lockwindow;
extern PELTRO_unlockwindow_t PELTRO_unlockwindow;
extern PELTRO_void_t PELTRO_clearwindow;
extern PELTRO_void_t PELTRO_flushwindow;
extern PELTRO_void_t PELTRO_pageflip;
extern PELTRO_int_t PELTRO_sync;
extern PELTRO_clip_t PELTRO_clip;
extern PELTRO_setstate_t PELTRO_setstate;
extern PELTRO_getstate_t PELTRO_getstate;
extern PELTRO_talloc_t PELTRO_talloc;
extern PELTRO_tupdate_t PELTRO_tupdate;
extern PELTRO_tupdaterect_t PELTRO_tupdaterect;
extern PELTRO_texture_t PELTRO_tfree;
extern PELTRO_void_t PELTRO_treset;
extern PELTRO_texture_t PELTRO_settexture;
extern PELTRO_readrect_t PELTRO_readrect;
extern PELTRO_writerect_t PELTRO_writerect;
extern PELTRO_readrect20_t PELTRO_readrect20;
extern PELTRO_writerect20_t PELTRO_writerect20;
extern PELTRO_drawpoint_t PELTRO_drawpoint;
extern PELTRO_drawline_t PELTRO_drawline;
extern PELTRO_drawtri_t PELTRO_drawtri;
extern PELTRO_drawquad_t PELTRO_drawquad;
extern PELTRO_drawmesh_t PELTRO_drawpointmesh;
extern PELTRO_drawmesh_t PELTRO_drawlinemesh;
extern PELTRO_drawmesh_t PELTRO_drawtrimesh;
extern PELTRO_drawmesh_t PELTRO_drawquadmesh;
extern PELTRO_drawmesh_t PELTRO_drawlinestrip;
extern PELTRO_drawmesh_t PELTRO_drawtristrip;
extern PELTRO_drawmesh_t PELTRO_drawtrifan;
extern PELTRO_word2_t PELTRO_drawsprite;
extern PELTRO_word3_t PELTRO_drawspritemesh;
extern PELTRO_word4_t PELTRO_createwindow;
extern PELTRO_word1_t PELTRO_destroywindow;
extern PELTRO_word1_t PELTRO_getwindowtexture;

// One row of the entry table.
using PeltroAnyFn = void (*)();
struct tPeltroEntry {
  const char* decorated;  // the entry's key: "_PELTRO_<name>@<argument bytes>"
  const char* symbol;     // the name the library exports
  int32_t argumentBytes;  // four per argument word
  bool required;          // the rectangle pair has its own rule (see PELTRO_opendll)
  bool inContext;         // copied by the driver contexts
  PeltroAnyFn* slot;
};
constexpr int kPeltroEntryCount = 42;
const tPeltroEntry* PELTRO_entries();
// The row of a decorated name, or null.
const tPeltroEntry* PELTRO_findentry(const char* decorated);

// Loading and contexts.
int PELTRO_opendll(const char* path);
int PELTRO_loaddriver(const char* path);
void PELTRO_closedll();
void PELTRO_savecontext(int n);
void PELTRO_selectcontext(int n);
int PELTRO_getcontext();
float PELTRO_dxversion();
// The path of the last driver loaded, as given.
const char* PELTRO_driverpath();
// The file the last load took, as found in the driver folder.
const char* PELTRO_loadedfile();

// The folder drivers are loaded from: by default "drivers" beside the program. Only files in
// it are ever loaded.
void PELTRO_setdriverfolder(const char* folder);
const char* PELTRO_driverfolder();
// The file a driver name stands for in the driver folder ("" when the name leads outside it).
// A name without extension takes ".so"; `z` adds the generic "z" form before it.
int PELTRO_resolvename(const char* name, bool z, char* out, int size);

// Where the layer's reports and log lines go. The report routine stands for the platform's
// fatal report (it returns only when the report was cancelled); the log takes one line.
using PeltroReportRoutine = int (*)(const char* text);
void PELTRO_setreport(PeltroReportRoutine report);
void PELTRO_setlog(void (*log)(const char* line));
int PELTRO_report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PELTRO_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The platform's services handed to a driver as state 19.
const tPlatformCallbacks* PELTRO_callbacks();
// The main window's display-change hook (callback entry 7, code 2); null: none.
void PELTRO_setdisplayhook(void (*hook)());
