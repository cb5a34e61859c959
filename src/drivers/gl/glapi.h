// The OpenGL entry points the hardware driver calls, looked up by name through the host once a
// context is current; a context that lacks one of them is not used.
#pragma once
#include <GL/glcorearb.h>

namespace gldrv {

// One list of pointer type and name pairs drives both the members of Api and the lookups in Load,
// so the two cannot drift apart. Each use passes its own macro as X, which is applied to the
// entries in the order written here. A default-constructed Api holds only null pointers, and Load
// must return true before its members are called. To add an entry point, add one X line whose name
// is the GL name without its "gl" prefix, and keep a backslash on every line but the last, because
// the list is a single macro definition.
#define GLDRV_FUNCTIONS(X)                                                                                  \
  X(PFNGLGETERRORPROC, GetError)                                                                             \
  X(PFNGLGETSTRINGPROC, GetString)                                                                          \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                      \
  X(PFNGLENABLEPROC, Enable)                                                                                \
  X(PFNGLDISABLEPROC, Disable)                                                                              \
  X(PFNGLVIEWPORTPROC, Viewport)                                                                            \
  X(PFNGLSCISSORPROC, Scissor)                                                                              \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                                                          \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                                          \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                          \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                                                          \
  X(PFNGLCOLORMASKPROC, ColorMask)                                                                          \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                                                        \
  X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                        \
  X(PFNGLCLEARPROC, Clear)                                                                                  \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                        \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                                                        \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                      \
  X(PFNGLFLUSHPROC, Flush)                                                                                  \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                                                      \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                                \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                      \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                  \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                        \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                                  \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                  \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                              \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                        \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                              \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                    \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                              \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                                \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                            \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                      \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                            \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                      \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                        \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                  \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                        \
  X(PFNGLBUFFERDATAPROC, BufferData)                                                                        \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                                                  \
  X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                                                                \
  X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                                                                      \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                              \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                        \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                              \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                      \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                              \
  X(PFNGLCREATESHADERPROC, CreateShader)                                                                    \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                    \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                  \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                      \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                            \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                                                    \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                  \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                                                    \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                      \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                    \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                          \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                  \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                        \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                        \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                          \
  X(PFNGLUNIFORM2IPROC, Uniform2i)                                                                          \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                          \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                                                          \
  X(PFNGLUNIFORM3IPROC, Uniform3i)

// A plain table of function pointers with no link back to the context it was loaded for, so the
// caller has to keep the two matched. Copying an Api copies the pointers and loads nothing again.
// Calls go through the members, as in api.Clear(mask) where C code would write glClear(mask).
struct Api {
// Turns one list entry into a field: X(PFNGLCLEARPROC, Clear) becomes "PFNGLCLEARPROC Clear =
// nullptr;". The null initializer gives every pointer a defined value before Load runs, and also
// those that a failed Load never reaches.
#define GLDRV_MEMBER(type, name) type name = nullptr;
  // The expansion supplies its own semicolons, so none follows here. Fields are laid out in list
  // order, which means that reordering or inserting entries changes the struct's layout, and all
  // code sharing an Api must be built from the same list.
  GLDRV_FUNCTIONS(GLDRV_MEMBER)
#undef GLDRV_MEMBER
  // Looks every entry up; false with the first missing name in *missing.
  bool Load(void* (*proc)(const char*), const char** missing) {
// Handles one entry inside Load. For Clear, #name yields "Clear", the adjacent literals join into
// "glClear", and the pointer that proc returns is cast to PFNGLCLEARPROC before it is stored in
// Clear. The cast goes unchecked, so the type and the name in a list entry must belong to the same
// function. The text put in *missing is a string literal, so it stays valid after Load returns and
// must not be freed. The return leaves Load itself, which is why this macro works only where proc
// and missing are in scope and the function returns bool.
#define GLDRV_LOAD(type, name)                                             \
  name = reinterpret_cast<type>(proc("gl" #name));                         \
  if (!name) {                                                             \
    *missing = "gl" #name;                                                 \
    return false;                                                          \
  }
    // Runs the lookups in list order and stops at the first null. If glMapBufferRange and
    // glUniform3i were both absent, *missing would be "glMapBufferRange" and glUniform3i would
    // never be asked for. After a failure the entries before the missing one are already set, the
    // missing one is null and the later ones keep their earlier values, so a single non-null
    // member does not show that the table is complete; only the return value does. On success
    // *missing is left unwritten, so the caller should read it only after false. Basic calls such
    // as glGetError go through proc as well, so it has to resolve those along with the newer ones.
    GLDRV_FUNCTIONS(GLDRV_LOAD)
#undef GLDRV_LOAD
    return true;
  }
};

}  // namespace gldrv
