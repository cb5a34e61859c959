// The image widgets: the box's shadow, body, one frame by priority and diagonals; the shape
// image's blend modes, tiling, flips, quarter turns and free rotation; sizes taken from the
// shape; the inherited colour; events 47 and 48; and what description files hold.
#include <string>
#include <vector>

#include "gui/gimage.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// Each test hangs its widgets under one root, paints or lays them out, and compares the recorded
// drawing calls with expected text, so the order of calls counts as well as their coordinates and
// colours. PaintAt drives Paint directly at a fixed place on the screen, while the inheritance
// test goes through GUI::Render because there the parent matters.
class ImageTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    root = NewRoot();
  }
  // Runs in the reverse order of SetUp: the root goes first, while what the base fixture set up is
  // still there.
  void TearDown() override {
    delete root;
    Test::TearDown();
  }
  // Paints the image over the screen rectangle {left 10, top 20, 100 x 50}.
  std::vector<std::string> PaintAt(GUI* image, const GRect& r = GRect(20, 10, 100, 50)) {
    // The clip covers far more than the box, so a shadow or a turned corner outside the box's own
    // rectangle is not cut away. The origin and clip are popped in the reverse of the order they
    // were pushed.
    system_->PushClip(GRect(0, 0, 800, 600));
    system_->PushOrigin(r);
    // The result is dropped on purpose: this empties the record, so that the Log() at the end
    // holds only what Paint drew.
    Log();
    image->Paint(system_);
    system_->PopOrigin();
    system_->PopClip();
    return Log();
  }
  TestWidget* root = nullptr;
};

TEST_F(ImageTest, ABoxDrawsShadowBodyOneFrameAndDiagonals) {
  // GRect takes top before left, so GRect(20, 10, 100, 50) appears in the log as 10,20 100x50.
  const std::string body = "fill 10,20 100x50 FF123456", outline = "frame 10,20 100x50 FF123456";
  // Frame lines end on the last pixel inside the box: 10 + 100 - 1 = 109 across and 20 + 50 - 1 =
  // 69 down. The digit in each name is the last digit of the line's colour; raised and sunken
  // frames use the same four lines with the two colours exchanged.
  const std::string right6 = "line 109,20 109,69 FF0000C6", bottom6 = "line 109,69 10,69 FF0000C6",
                    top7 = "line 10,20 109,20 FF0000C7", left7 = "line 10,69 10,20 FF0000C7";
  const std::string right7 = "line 109,20 109,69 FF0000C7", bottom7 = "line 109,69 10,69 FF0000C7",
                    top6 = "line 10,20 109,20 FF0000C6", left6 = "line 10,69 10,20 FF0000C6";
  struct Case {
    const char* what;
    uint32_t style;
    std::vector<std::string> log;
  };
  // The body is filled when IBS_FILL or one of the frame styles is set, and is otherwise only
  // outlined; the diagonals alone do not fill it. The shadow lies 2 pixels right and down, at
  // 12,22, and is drawn before the body so that the body covers it. Diagonals come last, over any
  // frame.
  const Case cases[] = {
      {"nothing but the outline", 0, {outline}},
      {"a filled box with its shadow", IBS_FILL | IBS_SHADOW, {"fill 12,22 100x50 FF0000C8", body}},
      {"an unfilled shadow and body", IBS_SHADOW, {"frame 12,22 100x50 FF0000C8", outline}},
      {"raised", IBS_BUTTON, {body, right7, bottom7, top6, left6}},
      {"raised wins over sunken", IBS_BUTTON | IBS_ETCHED, {body, right7, bottom7, top6, left6}},
      {"sunken", IBS_ETCHED, {body, right6, bottom6, top7, left7}},
      {"the thin frame wins over the others",
       IBS_THINFRAME | IBS_BUTTON | IBS_ETCHED,
       {body, "line 109,20 109,69 FF0000C5", "line 10,20 109,20 FF0000C5", "line 10,69 10,20 FF0000C5",
        "line 109,69 10,69 FF0000C5"}},
      {"diagonals without a frame", IBS_X, {outline, "line 10,20 109,69 FF0000C5", "line 109,20 10,69 FF0000C5"}},
      {"diagonals over a frame",
       IBS_X | IBS_ETCHED,
       {body, right6, bottom6, top7, left7, "line 10,20 109,69 FF0000C5", "line 109,20 10,69 FF0000C5"}},
      {"a gradient in the corners clockwise", IBS_GOURAUD | IBS_FILL,
       {"gradient 10,20 100x50 FF000001 FF000002 FF000004 FF000003"}},
  };
  auto* box = new GImageBox(root);
  box->mColor = 0xFF123456u;
  // Four different values make a mixed-up corner visible: the gradient lists upper left, upper
  // right, lower right, lower left, hence 1, 2, 4, 3.
  box->mColorUL = 0xFF000001u;
  box->mColorUR = 0xFF000002u;
  box->mColorBL = 0xFF000003u;
  box->mColorBR = 0xFF000004u;
  for (const Case& c : cases) {
    box->mBoxStyle = c.style;
    EXPECT_EQ(PaintAt(box), c.log) << c.what;
  }
  box->mBoxStyle = IBS_BUTTON | IBS_X;
  EXPECT_EQ(PaintAt(box, GRect(20, 10, 0, 50)), (std::vector<std::string>{"fill 10,20 0x50 FF123456"}))
      << "a box of no width is filled but gets no frame";
}

TEST_F(ImageTest, AnImageIsDrawnInItsParentsColourWhenItInheritsIt) {
  auto* box = new GImageBox(root);
  box->mBounds = GRect(0, 0, 10, 10);
  box->mImageStyle = IS_INHERITCOLOR;
  box->mColor = 0xFF00FF00u;
  // The box has a different colour of its own, so the expected FFABCDEF can only have come from
  // the root.
  root->mColor = 0xFFABCDEFu;
  Log();
  GUI::Render(root, system_, 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"frame 0,0 10x10 FFABCDEF"}));
  EXPECT_EQ(box->mStyle & (GS_DISABLE | GS_HIDE | GS_TAB), GS_DISABLE) << "shown, no input, no tab stop";
  EXPECT_EQ(box->OnSetCursor(system_), 0);
}

TEST_F(ImageTest, AShapeImageBlendsTilesFlipsAndTurns) {
  auto* image = new GStaticImage(root);
  EXPECT_EQ(PaintAt(image), std::vector<std::string>{}) << "no shape, nothing drawn";
  ASSERT_EQ(image->mShape.Load("pic"), 0);
  const std::string h = std::to_string(image->mShape.GetHandle());
  image->mColor = 0xFF808080u;
  struct Case {
    const char* what;
    uint32_t style;
    std::string log;
  };
  // Corners are listed as the places where the picture's top left, top right, bottom right and
  // bottom left land. They use the box's outer edges, 10 + 100 = 110 and 20 + 50 = 70, not the
  // last pixels. Tiling gives repeat counts instead: 100 / 30 = 3.33 across and 50 / 40 = 1.25
  // down. With a flip and a quarter turn together, the picture's top left ends at the top left,
  // 10,20, and its top right at 10,70.
  const Case cases[] = {
      {"stretched", 0, "shape " + h + " 10,20 100x50 FF808080 mode 0"},
      {"additive wins over modulating", SIS_BLEND_ADD | SIS_BLEND_MODUALTE, "shape " + h + " 10,20 100x50 FF808080 mode 1"},
      {"attenuating", SIS_BLEND_ATTENUTATE | SIS_BLEND_MODUALTE, "shape " + h + " 10,20 100x50 FF808080 mode 2"},
      {"modulating", SIS_BLEND_MODUALTE, "shape " + h + " 10,20 100x50 FF808080 mode 3"},
      {"the shape's own width and height", SIS_NOXSCALE | SIS_NOYSCALE, "shape " + h + " 10,20 30x40 FF808080 mode 0"},
      {"tiled at the shape's size, turns ignored", SIS_TILE | SIS_ROTATE90 | SIS_FLIPV,
       "tile " + h + " 10,20 100x50 0.00,0.00-3.33,1.25 mode 0"},
      {"flipped top to bottom", SIS_FLIPV, "shapeex " + h + " 10,70 110,70 110,20 10,20 mode 0"},
      {"flipped left to right", SIS_FLIPH, "shapeex " + h + " 110,20 10,20 10,70 110,70 mode 0"},
      {"a quarter turn clockwise", SIS_ROTATE90, "shapeex " + h + " 110,20 110,70 10,70 10,20 mode 0"},
      {"270 with 90 turns as 90", SIS_ROTATE90 | SIS_ROTATE270, "shapeex " + h + " 110,20 110,70 10,70 10,20 mode 0"},
      {"a half turn", SIS_ROTATE180, "shapeex " + h + " 110,70 10,70 10,20 110,20 mode 0"},
      {"three quarters", SIS_ROTATE270, "shapeex " + h + " 10,70 10,20 110,20 110,70 mode 0"},
      {"flipped first, then turned", SIS_FLIPH | SIS_ROTATE90, "shapeex " + h + " 10,20 10,70 110,70 110,20 mode 0"},
  };
  for (const Case& c : cases) {
    image->mSIStyle = c.style;
    EXPECT_EQ(PaintAt(image), std::vector<std::string>{c.log}) << c.what;
  }
  image->mSIStyle = SIS_TILE;
  // mTileX multiplies the repeats across, 2 x 100 / 30 = 6.67, and leaves the 1.25 down alone.
  image->mTileX = 2.0f;
  EXPECT_EQ(PaintAt(image), std::vector<std::string>{"tile " + h + " 10,20 100x50 0.00,0.00-6.67,1.25 mode 0"});
  // Set before Load so that the new shape is measured with no width; the repeat count would
  // otherwise need 100 / 0.
  measuring_->shapeRect = GRect(0, 0, 0, 40);
  image->mShape.Load("flat");
  EXPECT_EQ(PaintAt(image), std::vector<std::string>{}) << "a tiled shape of no width draws nothing";
}

TEST_F(ImageTest, EventFortySevenTurnsThePictureAboutTheIntegerCentre) {
  auto* image = new GStaticImage(root);
  image->mShape.Load("pic");
  const std::string h = std::to_string(image->mShape.GetHandle());
  // The angle travels as degrees times 65536, so fractions survive in a whole number: -45 * 65536
  // / 2 below arrives as -22.5. Each event replaces the angle; adding would have left 67.5.
  EXPECT_EQ(image->DispatchEvent(SIEVENT_ROTATE, 90 * 65536, 0), 1);
  EXPECT_EQ(image->mAngle, 90.0f);
  // Unlike SIS_ROTATE90, a free turn keeps the picture's size and may leave the box. The top left
  // corner lies (-50, -25) from the centre; a quarter turn clockwise makes that (25, -50), which
  // is 85,-5.
  EXPECT_EQ(PaintAt(image), std::vector<std::string>{"shapeex " + h + " 85,-5 85,95 35,95 35,-5 mode 0"})
      << "a positive angle turns clockwise about (60, 45)";
  image->DispatchEvent(SIEVENT_ROTATE, -45 * 65536 / 2, 0);
  EXPECT_EQ(image->mAngle, -22.5f);
  // An odd-sized box: its centre rounds toward zero.
  GPoint corners[4];
  // The centre is 3 / 2 = 1 in whole numbers, so the corner 0,0 goes to 2,2; about 1.5 it would go
  // to 3,3.
  ASSERT_TRUE(GStaticImage::MapCorners(GRect(0, 0, 3, 3), 0, 180.0f, corners));
  EXPECT_EQ(Point(corners[0]), "2,2") << "the centre is (1, 1), not (1.5, 1.5)";
  EXPECT_FALSE(GStaticImage::MapCorners(GRect(0, 0, 3, 3), SIS_TILE, 0.0f, corners));
}

TEST_F(ImageTest, EventFortyEightCopiesOrLetsGoOfTheShape) {
  auto* image = new GStaticImage(root);
  GShape other;
  other.Load("other");
  const int32_t handle = other.GetHandle();
  // The parameter carries the address of a GShape, and zero means no shape. The image's share is
  // counted apart from the one held by the local variable, which is why letting go brings the
  // count from 2 back to 1.
  EXPECT_EQ(image->DispatchEvent(SIEVENT_SETSHAPE, reinterpret_cast<GEventParam>(&other), 0), 1);
  EXPECT_EQ(image->mShape.GetHandle(), handle);
  EXPECT_EQ(system_->shapes[handle].refs, 2) << "a reference of its own";
  EXPECT_EQ(image->DispatchEvent(SIEVENT_SETSHAPE, 0, 0), 1);
  EXPECT_EQ(image->mShape.GetHandle(), 0);
  EXPECT_EQ(system_->shapes[handle].refs, 1);
}

TEST_F(ImageTest, TheShapeSizesTheImage) {
  // Shapes are 30 x 40 at left 2, top 1.
  struct Case {
    const char* what;
    uint32_t style, layout;
    const char* bounds;
  };
  // Bounds start at left 5, top 7, 60 x 20. With both aspect flags the width is kept and the
  // height becomes 60 x 40 / 30 = 80; with SIS_PRESERVE_XASPECT alone the height is kept and the
  // width becomes 20 x 30 / 40 = 15. The offset case moves the box but keeps its size.
  const Case cases[] = {
      {"shrink to the shape", SIS_PRESERVE_YASPECT | SIS_PRESERVE_XASPECT, LAYOUT_SHRINKTOFIT, "5,7 30x40"},
      {"shrink to a quarter-turned shape", SIS_ROTATE270, LAYOUT_SHRINKTOFIT, "5,7 40x30"},
      {"height from the width", SIS_PRESERVE_YASPECT | SIS_PRESERVE_XASPECT, 0, "5,7 60x80"},
      {"width from the height", SIS_PRESERVE_XASPECT, 0, "5,7 15x20"},
      {"placed at the shape's offset", SIS_SHAPE_OFFSET, 0, "2,1 60x20"},
  };
  auto* image = new GStaticImage(root);
  image->mShape.Load("pic");
  for (const Case& c : cases) {
    // Set afresh for each case, since ApplyLayout overwrites the bounds it starts from.
    image->mBounds = GRect(7, 5, 60, 20);
    image->mSIStyle = c.style;
    image->ApplyLayout(c.layout);
    EXPECT_EQ(Rect(image->mBounds), c.bounds) << c.what;
  }
}

TEST_F(ImageTest, DescriptionFilesHoldOnlyWhatDiffersAndTheMisspeltNames) {
  auto* box = new GImageBox(root);
  box->mBoxStyle = IBS_FILL | IBS_X;
  // Set without IBS_GOURAUD, so this colour is not saved and the loaded box ends with 0.
  box->mColorUL = 0xFF010203u;
  auto* image = new GStaticImage(root);
  image->mShape.Load("pic");
  image->mSIStyle = SIS_BLEND_ATTENUTATE | SIS_BLEND_MODUALTE | SIS_FLIPV;
  image->mTileX = 2.5f;
  image->mAngle = 30.0f;
  {
    // No write is called, so the values have to reach images.gui by the time this object leaves
    // its scope; the second block then reads them through a new one.
    GPropertyFile f("images.gui");
    f.SelectSection("Box.GImageBox");
    box->Save(f);
    EXPECT_EQ(std::string(f.GetValue("GImageBox.mBoxStyle").GetText()), "IBS_FILL|IBS_X");
    EXPECT_TRUE(f.GetValue("GImageBox.mColorUL").IsEmpty()) << "no corner colours without a gradient";
    f.SelectSection("Pic.GStaticImage");
    image->Save(f);
    // Flag names are stored as text in a fixed order, not the order they were combined in above,
    // and the spelling is part of the file format.
    EXPECT_EQ(std::string(f.GetValue("GStaticImage.mSIStyle").GetText()),
              "SIS_FLIPV|SIS_BLEND_ATTENUTATE|SIS_BLEND_MODUALTE");
    EXPECT_EQ(std::string(f.GetValue("GStaticImage.mTileX").GetText()), "2.50");
    // mTileY was left at 1, so no key is written, and the loaded image must come back to 1 without
    // one.
    EXPECT_TRUE(f.GetValue("GStaticImage.mTileY").IsEmpty());
    EXPECT_EQ(std::string(f.GetValue("GStaticImage.mShape").GetText()), "pic");
    for (int32_t i = 0; i < f.GetKeyCount(); ++i)
      EXPECT_EQ(std::string(f.GetKeyName(i).GetText()).find("Angle"), std::string::npos) << "never stored";
  }
  auto* loaded = new GStaticImage(root);
  auto* loadedBox = new GImageBox(root);
  {
    GPropertyFile f("images.gui");
    f.SelectSection("Pic.GStaticImage");
    loaded->Load(f);
    f.SelectSection("Box.GImageBox");
    loadedBox->Load(f);
  }
  EXPECT_EQ(loaded->mSIStyle, image->mSIStyle);
  EXPECT_EQ(loaded->mTileX, 2.5f);
  EXPECT_EQ(loaded->mTileY, 1.0f);
  EXPECT_NE(loaded->mShape.GetHandle(), 0);
  EXPECT_EQ(loadedBox->mBoxStyle, IBS_FILL | IBS_X);
  EXPECT_EQ(loadedBox->mColorUL, 0u);
}

}  // namespace
}  // namespace widgets
