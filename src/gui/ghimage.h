// Pictures of a page. Only URLs of GIF, JPEG, BMP or PNG pictures are fetched; the data are
// written to the data folder as "url" plus the extension and converted there into "url.fsh", the
// toolkit's shape format, which gives a still shape (one picture) or an animation (several).
// A picture URL holding "KESTRIX:" runs a script instead, on trusted pages only (gui/ghtrust.h).
#pragma once
#include "gui/ghdocument.h"

// The largest picture converted, in pixels a side: anything larger is refused, the placeholder stays.
constexpr int32_t kGHMaxPictureSide = 4096;

// A picture: until its shape arrives the widget fills its rectangle with its colour.
class GHImage : public GHDocument {
 public:
  explicit GHImage(GUI* parent);
  ~GHImage() override;
  const char* GetClassName() const override { return "GHImage"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* /*system*/) override { return 0; }
  void Paint(GSystem* system) override;
  // One frame at most per tick; the gathered time is dropped at each change.
  void OnTick(int32_t elapsed) override;
  // A script URL runs its script (once per picture, on a trusted page only) and fetches nothing;
  // any other URL is fetched when it names one of the four picture kinds. 0 when nothing was asked.
  int32_t Navigate(const GString& url) override;
  void OnDocumentLoaded(const GInetResult& result) override;
  void OnDocumentFailed(const GInetResult& /*result*/, int32_t /*error*/) override {}

  // The still shape is the animation's frame shape.
  const GShape& GetFrameShape() const { return mAnim.GetFrameShape(); }

  GAnim mAnim;
  int32_t mBorder = 0;
  int32_t mTickCount = 0;
  float mFrameRate = 0.0f;

 private:
  void ReleasePicture();
};

// Converts the picture file at input (GIF, JPEG, PNG or BMP, probed in this order) into a shape
// file at output, each picture with the comment "FPS: <rate>"; the number of pictures written
// (0 when none could be: an unknown format, a file that cannot be read or written, or pictures
// larger than kGHMaxPictureSide a side). The pictures of one file share a budget of one such
// picture's 32-bit pixels; those past it are left out.
int GHConvertPicture(const char* input, const char* output);
