// Pictures of a page: ImageMagick makes a PNG, a JPEG, a BMP and a two-frame GIF at 10 frames a
// second, a loopback server sends them, and each arrives as "url.fsh" in the data folder holding
// pictures of the sizes ImageMagick's identify reports; one picture gives a still shape, the GIF
// an animation that wraps. Also: which URLs are fetched, a query after the extension, pictures
// refused for their size, and the border drawn around the picture.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/loadshp.h"
#include "gui/ganimimage.h"
#include "gui/ghimage.h"
#include "gui/gini.h"
#include "gui/gplatform.h"
#include "gui/gview.h"
#include "html_fixture.h"
#include "platform/mem.h"
#include "support/httpserver.h"
#include "support/paths.h"

namespace html {
namespace {

// ImageMagick's own programs, not any stand-in earlier on the path.
std::string Magick(const char* program) {
  const std::string own = std::string("/usr/bin/") + program;
  return std::filesystem::exists(own) ? own : program;
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The test pictures, made by ImageMagick once for the build folder (the GIF alone takes seconds
// on a busy machine): made in a folder of their own and moved into place whole, so that tests
// running side by side find either all of them or none.
struct Picture {
  const char* name;
  const char* arguments;
};
const Picture kPictures[] = {
    {"a.png", "-size 30x20 gradient:red-blue"},
    {"b.jpg", "-size 24x16 gradient:green-yellow"},
    {"c.bmp", "-size 13x7 xc:orange"},
    {"d.gif", "-delay 10 -size 12x10 xc:red xc:blue -loop 0"},
    {"v.png", "-size 5x3 xc:white"},
    {"wide.png", "-size 4097x1 xc:white"},
    {"small.png", "-size 2x2 xc:white"},
    {"g.png", "-size 8x8 xc:green"},
};

const std::string& PictureFolder() {
  static const std::string folder = [] {
    const std::string done = testsupport::BuildDir() + "/tests/gui_html/pictures";
    if (std::filesystem::exists(done + "/sizes.txt")) return done;
    const std::string making = done + ".making." + std::to_string(::getpid());
    std::filesystem::create_directories(making);
    std::string script;
    for (const Picture& p : kPictures)
      script += Magick("convert") + " " + p.arguments + " '" + making + "/" + p.name + "' && ";
    // identify's own report of every picture in each file, one "name WxH" a line.
    script += Magick("identify") + " -format '%f %wx%h\\n' '" + making + "'/* > '" + making + "/sizes.txt'";
    Shell(script + " 2>&1");
    std::error_code error;
    std::filesystem::rename(making, done, error);
    if (error) std::filesystem::remove_all(making, error);  // another test was quicker
    return done;
  }();
  return folder;
}

// The "width x height" of each picture of the file, as identify reported them.
std::vector<std::string> Identify(const std::string& name) {
  std::istringstream lines(ReadBytes(PictureFolder() + "/sizes.txt"));
  std::vector<std::string> out;
  for (std::string file, size; lines >> file >> size;)
    if (file == name) out.push_back(size);
  return out;
}

// The same of the shapes of a .fsh file.
std::vector<std::string> ShapeSizes(const std::string& path) {
  std::vector<std::string> out;
  uint8_t* file = SHAPE_loadfilequiet(path.c_str(), kMemHigh);
  if (!file) return out;
  for (int i = 0; i < SHAPE_count(file); ++i) {
    const tShapeView shape{SHAPE_at(file, i)};
    out.push_back(std::to_string(shape.width()) + "x" + std::to_string(shape.height()));
  }
  MEM_free(file);
  return out;
}

// A system interface whose animations have the frames and rate of the shape file they are made from.
class PictureSystem : public widgets::MeasuringSystem {
 public:
  int32_t CreateAnim(const void* image, uint32_t size, const char* name) override {
    const int32_t handle = MeasuringSystem::CreateAnim(image, size, name);
    std::string copy(static_cast<const char*>(image), size);
    auto* file = reinterpret_cast<uint8_t*>(copy.data());
    anims[handle].frames = SHAPE_count(file);
    float rate = 0.0f;
    const char* comment = SHAPE_comment(SHAPE_at(file, 0));
    if (comment) std::sscanf(comment, "FPS: %f", &rate);
    rates[handle] = rate;
    return handle;
  }
  float GetAnimFPS(int32_t anim, int32_t) override { return rates.count(anim) ? rates[anim] : 0.0f; }
  std::map<int, float> rates;
};

class PictureTest : public FetchTest {
 protected:
  void SetUp() override {
    FetchTest::SetUp();
    delete system_;
    measuring_ = pictures = new PictureSystem;
    system_ = measuring_;
    system_->MakeCurrent();
    std::filesystem::create_directories(Path("data"));
    GSetDataPath((Path("data") + "/").c_str());
    gplat::TIMER_setrate(128);
    frame = NewFrame(root, "f");
  }
  void TearDown() override {
    GSetDataPath("");
    gplat::TIMER_setrate(0);
    FetchTest::TearDown();
  }
  // Serves the test picture of that name at path; its file.
  std::string Serve(const std::string& path, const std::string& name) {
    const std::string file = PictureFolder() + "/" + name;
    server.SetPage(path, ReadBytes(file));
    return file;
  }
  GHImage* Fetch(const std::string& url) {
    auto* picture = new GHImage(frame->GetPage());
    picture->mBounds = GRect(0, 0, 20, 10);
    EXPECT_NE(picture->Navigate(GString(url.c_str())), 0) << url;
    EXPECT_TRUE(DeliverAll());
    return picture;
  }
  std::string ShapeFile() const { return Path("data/url.fsh"); }

  testsupport::HttpTestServer server;
  PictureSystem* pictures = nullptr;
  NotingFrame* frame = nullptr;
};

TEST_F(PictureTest, EachPictureArrivesAsShapesOfItsSize) {
  struct Case {
    const char* path;
    const char* name;
    int frames;
  };
  const std::vector<Case> cases = {
      {"/pics/a.png", "a.png", 1},
      {"/pics/b.JPG", "b.jpg", 1},
      {"/pics/c.bmp", "c.bmp", 1},  // a version 5 header, as ImageMagick writes them
      {"/pics/d.gif", "d.gif", 2},
  };
  for (const Case& c : cases) {
    const std::string file = Serve(c.path, c.name);
    const std::vector<std::string> sizes = Identify(c.name);
    ASSERT_EQ(sizes.size(), static_cast<size_t>(c.frames)) << c.name << ": ImageMagick made no such picture";
    GHImage* picture = Fetch(server.Url(c.path));
    EXPECT_EQ(ShapeSizes(ShapeFile()), sizes) << c.name;
    EXPECT_NE(picture->GetFrameShape().GetHandle(), 0) << c.name;
    EXPECT_EQ(picture->mAnim.GetHandle() != 0, c.frames > 1) << c.name;
    EXPECT_EQ(picture->HandleEvent(AIEVENT_GETFRAMECOUNT, 0, 0), c.frames > 1 ? c.frames : 0) << c.name;
    // The picture file keeps its extension from the URL, upper-cased.
    std::string extension = std::string(c.path).substr(std::string(c.path).rfind('.'));
    for (char& ch : extension) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ReadBytes(Path("data/url" + extension)), ReadBytes(file)) << c.name;
    GDestroyWidget(picture);
  }
}

TEST_F(PictureTest, TheGifAnimatesAtItsOwnRateAndWraps) {
  Serve("/anim.gif", "d.gif");
  GHImage* picture = Fetch(server.Url("/anim.gif"));
  ASSERT_EQ(picture->mAnim.GetFrameCount(), 2);
  EXPECT_FLOAT_EQ(pictures->GetAnimFPS(picture->mAnim.GetHandle(), 0), 10.0f) << "\"FPS: 10.00\" in the shape file";
  const int32_t frameTime = GSecondsToTicks(0.1f);
  EXPECT_EQ(picture->mAnim.GetFrame(), 0);
  picture->OnTick(frameTime);
  EXPECT_EQ(picture->mAnim.GetFrame(), 0) << "only past one frame time";
  picture->OnTick(1);
  EXPECT_EQ(picture->mAnim.GetFrame(), 1);
  // Ten frame times in one tick still move on one frame, and the rest is dropped.
  picture->OnTick(10 * frameTime);
  EXPECT_EQ(picture->mAnim.GetFrame(), 0) << "wraps to the first frame";
  EXPECT_EQ(picture->mTickCount, 0);
  picture->OnTick(frameTime);
  EXPECT_EQ(picture->mAnim.GetFrame(), 0);
  // The events of the animated image.
  EXPECT_EQ(picture->HandleEvent(AIEVENT_SETFRAME, 1, 0), 1);
  EXPECT_EQ(picture->mAnim.GetFrame(), 1);
  EXPECT_EQ(picture->HandleEvent(AIEVENT_SETFPS, 5 << 16, 0), 1);
  EXPECT_FLOAT_EQ(picture->mFrameRate, 5.0f);
  GShape still;
  ASSERT_EQ(still.Load("[pics] still"), 0);
  EXPECT_EQ(picture->HandleEvent(SIEVENT_SETSHAPE, reinterpret_cast<GEventParam>(&still), 0), 1);
  EXPECT_EQ(picture->mAnim.GetHandle(), 0) << "a still shape in place of the animation";
  EXPECT_EQ(picture->GetFrameShape().GetHandle(), still.GetHandle());
  EXPECT_EQ(picture->HandleEvent(AIEVENT_SETFRAME, 0, 0), 0) << "no animation to step";
  EXPECT_EQ(picture->HandleEvent(AIEVENT_GETFRAMECOUNT, 0, 0), 0);
  picture->OnTick(10 * frameTime);  // a still picture has nothing to advance
}

TEST_F(PictureTest, OnlyPictureUrlsAreFetchedAndAQueryDoesNotHideTheExtension) {
  auto* picture = new GHImage(frame->GetPage());
  EXPECT_EQ(picture->Navigate(GString((server.Url("/page.htm")).c_str())), 0);
  EXPECT_EQ(picture->Navigate(GString((server.Url("/picture.tiff")).c_str())), 0);
  EXPECT_TRUE(server.Requests().empty());
  Serve("/versioned.png?v=2", "v.png");
  GHImage* versioned = Fetch(server.Url("/versioned.png?v=2#top"));
  EXPECT_NE(versioned->GetFrameShape().GetHandle(), 0);
  EXPECT_EQ(ShapeSizes(ShapeFile()), std::vector<std::string>{"5x3"});
}

TEST_F(PictureTest, APictureTooLargeOrUnreadableKeepsThePlaceholder) {
  // 4097 pixels wide: more than the converter takes, though the file is small.
  Serve("/wide.png", "wide.png");
  GHImage* wide = Fetch(server.Url("/wide.png"));
  EXPECT_EQ(wide->GetFrameShape().GetHandle(), 0);
  EXPECT_TRUE(ShapeSizes(ShapeFile()).empty());
  // A PNG whose header claims 65535 x 65535 and whose data stop there.
  const std::string png = ReadBytes(Serve("/small.png", "small.png"));
  std::string huge = png.substr(0, 33);
  huge[16] = huge[17] = huge[20] = huge[21] = 0;
  huge[18] = huge[19] = huge[22] = huge[23] = static_cast<char>(0xff);
  server.SetPage("/huge.png", huge);
  GHImage* lying = Fetch(server.Url("/huge.png"));
  EXPECT_EQ(lying->GetFrameShape().GetHandle(), 0);
  // Not a picture at all.
  server.SetPage("/text.gif", "this is no picture");
  GHImage* text = Fetch(server.Url("/text.gif"));
  EXPECT_EQ(text->GetFrameShape().GetHandle(), 0);
  Log();
  text->mColor = 0xff336699u;
  GUI::Render(text, system_, GRENDER_ALONE);
  EXPECT_EQ(Log(), std::vector<std::string>{"fill 0,0 20x10 FF336699"});
  EXPECT_EQ(GHConvertPicture(Path("missing.png").c_str(), Path("out.fsh").c_str()), 0);
}

TEST_F(PictureTest, ABorderFramesThePictureInBlack) {
  Serve("/b.png", "g.png");
  GHImage* picture = Fetch(server.Url("/b.png"));
  ASSERT_NE(picture->GetFrameShape().GetHandle(), 0);
  const std::string shape = std::to_string(picture->GetFrameShape().GetHandle());
  picture->mBorder = 2;
  Log();
  GUI::Render(picture, system_, GRENDER_ALONE);
  EXPECT_EQ(Log(), (std::vector<std::string>{"fill 0,0 20x10 FF000000", "shape " + shape + " 2,2 16x6 FFFFFFFF mode 0"}));
  picture->mBorder = 0;
  GUI::Render(picture, system_, GRENDER_ALONE);
  EXPECT_EQ(Log(), (std::vector<std::string>{"shape " + shape + " 0,0 20x10 FFFFFFFF mode 0"}));
}

}  // namespace
}  // namespace html
