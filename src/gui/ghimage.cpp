#include "gui/ghimage.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/loadshp.h"
#include "gui/ganimimage.h"
#include "gui/ghcontent.h"
#include "gui/ghtrust.h"
#include "gui/gini.h"
#include "gui/gscript.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "imagelib/fshwrite.h"
#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "platform/file.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"

namespace {

// The extensions a picture URL must hold, in the order they are looked for.
const char* const kPictureExtensions[] = {".GIF", ".JPG", ".BMP", ".PNG"};
// The loaded shape file's memory, as the toolkit's shapes take it.
constexpr uint32_t kShapeMemoryFlags = kMemHigh;

// The URL's extension, upper-cased with its dot, when it is one of the four; else empty. Taken
// from the path alone: a query or fragment after it does not hide it.
std::string PictureExtension(const GString& url) {
  const std::string text = url.GetText() ? url.GetText() : "";
  const std::string path = text.substr(0, text.find_first_of("?#"));
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::string();
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* known : kPictureExtensions)
    if (extension == known) return extension;
  return std::string();
}

// The pixel block of one picture: its bytes and row step, or false when the record's sizes are
// out of bounds (a header can claim anything).
bool PixelBlockSize(const IMAGEINFO& info, int64_t& bytes, int64_t& rowStep) {
  if (info.width <= 0 || info.height <= 0 || info.width > kGHMaxPictureSide || info.height > kGHMaxPictureSide)
    return false;
  if (info.bits <= 0 || info.bits > 32) return false;
  rowStep = static_cast<int64_t>(info.width) * info.bits / 8;
  bytes = static_cast<int64_t>(info.height) * rowStep;
  return rowStep > 0 && bytes > 0;
}

// Writes every readable picture of the reader into the shape writer; the count written. The
// writer keeps every picture until it closes, so the pictures of one file share one budget: a small
// GIF can hold thousands of large frames.
int WritePictures(const IMAGEHANDLER& handler, IMAGEREADER* reader, int count, FSHWRITER* writer) {
  constexpr int64_t kBudget = int64_t{kGHMaxPictureSide} * kGHMaxPictureSide * 4;
  int64_t spent = 0;
  int written = 0;
  for (int i = 0; i < count; ++i) {
    IMAGEINFO* info = handler.info(reader, i);
    if (!info) continue;
    int64_t bytes = 0, rowStep = 0;
    const bool fits = PixelBlockSize(*info, bytes, rowStep) && spent + bytes <= kBudget;
    void* block = fits ? MEM_liballoc(static_cast<size_t>(bytes)) : nullptr;
    if (block) spent += bytes;
    if (block && handler.read(reader, info, block, static_cast<ptrdiff_t>(rowStep))) {
      // The rate the animation loader reads back from each picture.
      std::snprintf(info->comment, sizeof info->comment, "FPS: %0.2f", static_cast<double>(info->fps));
      // A reader's option word means something of its own (the BMP header's variant, a GIF's
      // interlacing) that the shape writer would take for its flags: "no image", "no palette".
      info->options = 0;
      if (FSH_write(writer, info, block, static_cast<ptrdiff_t>(rowStep))) ++written;
    }
    if (block) MEM_libfree(block);
    MEM_libfree(info);
  }
  return written;
}

}  // namespace

int GHConvertPicture(const char* input, const char* output) {
  STREAM* out = STREAM_openwrite(output);
  if (!out) return 0;
  STREAM* in = STREAM_openread(input);
  if (!in) {
    STREAM_close(out);
    return 0;
  }
  int written = 0;
  if (const IMAGEHANDLER* handler = IMAGE_handlerof(in)) {
    IMAGEREADER* reader = nullptr;
    const int count = handler->open(&reader, in, input, 1);
    if (reader && count > 0) {
      FSHWRITER* writer = nullptr;
      if (FSH_openwrite(&writer, out, output, count)) {
        written = WritePictures(*handler, reader, count, writer);
        if (!FSH_closewrite(writer)) written = 0;
      }
    }
    if (reader) handler->close(reader);
  }
  STREAM_close(in);
  STREAM_close(out);
  return written;
}

// --- GHImage ---

GHImage::GHImage(GUI* parent) : GHDocument(parent) {
  mStyle &= ~GS_TAB;
  mStyle |= GS_DISABLE;
}

GHImage::~GHImage() { ReleasePicture(); }

int GHImage::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHImage") == 0) return 1;
  return GHDocument::IsA(name);
}

void GHImage::ReleasePicture() {
  mAnim.Release();
  // A still picture is the frame shape without an animation: not released with it.
  mAnim.GetFrameShape().Release();
}

int GHImage::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case AIEVENT_SETANIM:
      if (a) mAnim = *reinterpret_cast<const GAnim*>(a);
      return 1;
    case SIEVENT_SETSHAPE:
      if (a) {
        ReleasePicture();
        mAnim.GetFrameShape() = *reinterpret_cast<const GShape*>(a);
      }
      return 1;
    case AIEVENT_SETFPS: mFrameRate = static_cast<float>(static_cast<int32_t>(a)) / 65536.0f; return 1;
    case AIEVENT_SETFRAME: return mAnim.GetHandle() ? mAnim.SetFrame(static_cast<int32_t>(a)) : 0;
    case AIEVENT_GETFRAMECOUNT: return mAnim.GetFrameCount();
    default: return GHDocument::HandleEvent(type, a, b);
  }
}

int32_t GHImage::Navigate(const GString& url) {
  const GString program = GHScriptProgram(url);
  if (program.GetLength() != 0) {
    GUI* existing = FindChild(program.GetText());
    if (existing && existing->IsA("GScript")) return 0;  // a page shown again runs it once
    GScript* script = GHMakePageScript(this, program, "picture script not run");
    if (!script) return 0;
    script->SetName(program);
    script->Start(0);
    return 0;
  }
  const GString upper = url.ToUpperCopy();
  bool picture = false;
  for (const char* extension : kPictureExtensions) picture = picture || upper.Find(extension) >= 0;
  return picture ? GHDocument::Navigate(url) : 0;
}

void GHImage::OnDocumentLoaded(const GInetResult& result) {
  if (!GGetSystem()) return;
  ReleasePicture();
  mTickCount = 0;
  if (!result.mData || result.mLength <= 0) return;
  const std::string extension = PictureExtension(result.mURL);
  if (extension.empty()) return;

  const std::string folder = GGetDataPath() ? GGetDataPath() : "";
  const std::string shapeFile = folder + "url.fsh";
  const std::string pictureFile = folder + "url" + extension;
  std::remove(FILE_hostpath(shapeFile.c_str()).c_str());
  std::remove(FILE_hostpath(pictureFile.c_str()).c_str());
  // A data folder that cannot be written leaves the placeholder; it is no reason to stop the client.
  if (!FILE_savequiet(pictureFile.c_str(), result.mData, result.mLength)) {
    GHLog(("picture not shown: " + pictureFile + " cannot be written").c_str());
    return;
  }
  const int count = GHConvertPicture(pictureFile.c_str(), shapeFile.c_str());
  if (count <= 0) return;

  uint8_t* file = SHAPE_loadfilequiet(shapeFile.c_str(), kShapeMemoryFlags);
  if (!file) return;
  uint8_t* first = SHAPE_at(file, 0);
  if (first && SHAPE_bpp(first) != 0) {
    if (count == 1) {
      mAnim.GetFrameShape().LoadFromFile(first, result.mURL.GetText());
    } else {
      mAnim.Create(file, static_cast<uint32_t>(MEM_size(file)), 0, result.mURL.GetText());
      mAnim.SetFrame(0);
    }
  }
  mTickCount = 0;
  MEM_free(file);
}

void GHImage::Paint(GSystem* system) {
  if (!system) return;
  const GRect r = system->GetOrigin();
  const GShape& shape = mAnim.GetFrameShape();
  if (shape.GetHandle() == 0) {
    const GColor fill(mColor);
    system->FillRect(r, &fill, 1);
    return;
  }
  GRect inner = r;
  inner.Inflate(-mBorder);
  if (mBorder != 0) {
    const GColor black(0xff000000u);
    system->FillRect(r, &black, 1);
  }
  const GColor white(0xffffffffu);
  system->DrawShape(shape.GetHandle(), inner, &white, 0);
}

void GHImage::OnTick(int32_t elapsed) {
  if (!GGetSystem() || mAnim.GetHandle() == 0 || mAnim.GetFrameCount() < 2) return;
  mTickCount += elapsed;
  float fps = mAnim.GetFPS(mAnim.GetFrame());
  if (fps == 0.0f) fps = mFrameRate;
  if (fps <= 0.0f) return;
  if (mTickCount > GSecondsToTicks(1.0f / fps)) {
    mTickCount = 0;
    mAnim.SetFrame((mAnim.GetFrame() + 1) % mAnim.GetFrameCount());
  }
}
