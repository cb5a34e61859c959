// The game's tool tip box, its graph in each of the three modes and its progress bar drawn by the
// front-end system on the software driver, against a reference picture.
#include <string>
#include <vector>

#include "frontend/vdisplay.h"
#include "frontend/vtooltip.h"
#include "frontend/vwidgets.h"
#include "gui/gstatictext.h"
#include "gui_fesystem/fe_fixture.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

using GameWidgetPixels = fetest::SoftTest;

// A graph of two series, the first with labelled points (which get markers in the line mode).
VGraph* NewGraph(GUI* parent, uint32_t mode, int32_t top) {
  auto* graph = new VGraph(parent);
  graph->mGraphMode = mode;
  graph->mBounds = GRect(top, 40, 300, 150);
  const float first[] = {0.1f, 0.6f, 0.35f, 0.9f, 0.75f, 0.5f};
  const float second[] = {0.05f, 0.2f, 0.45f, 0.3f, 0.55f, 0.7f};
  for (int i = 0; i < 6; ++i) {
    const float x = static_cast<float>(i) / 5.0f;
    graph->AddPoint(0, x, first[i], 0xFFFFC040u, GString(i % 2 ? "" : "point"));
    graph->AddPoint(1, x, second[i], 0xFF40A0FFu, GString(""));
  }
  return graph;
}

TEST_F(GameWidgetPixels, ToolTipGraphsAndProgressBarsMatchTheirReference) {
  GInterface root(nullptr);
  StartScreen(root, 0xFF303840u);

  NewGraph(&root, VGM_LINEGRAPH, 20);
  NewGraph(&root, VGM_BARGRAPH, 210);
  NewGraph(&root, VGM_SCATTERGRAPH, 400);

  // Bars at 0.6, over-full (drawn and kept as full) and negative (nothing).
  const float fractions[] = {0.6f, 1.7f, -0.5f};
  std::vector<VProgressBar*> bars;
  for (int i = 0; i < 3; ++i) {
    auto* bar = new VProgressBar(&root);
    bar->mBounds = GRect(40 + 60 * i, 420, 300, 40);
    ASSERT_EQ(bar->mShape.Load("[Demo] norm"), 0);
    bar->mFraction = fractions[i];
    bars.push_back(bar);
  }

  // The tool tip box as the toolkit draws it once shown: its text part shrunk around the text,
  // the box around that.
  auto* tip = new VToolTip(&root);
  tip->mColor = 0xFFFFF0C0u;
  tip->mShadowColor = 0x80000000u;
  tip->mBorderColor = 0xFF806020u;
  tip->mOutlineColor = 0xFF000000u;
  tip->mMargin = 3;

  root.BroadcastBegin();
  tip->mBounds = GRect(260, 440, 200, 40);
  GUI* text = tip->FindChildById(tip->FindChildId("<TEXT>"));
  ASSERT_NE(text, nullptr);
  text->SetText(GString("Best lap 1:23.45"));
  tip->Show(1);

  GSetCursorPos(GPoint(790, 590));
  system_->DrawWidgetTree(&root);
  const std::vector<uint32_t> frame = softgfx::ReadPage(2);
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend/ref/game_widgets.png", frame, 800, 600);

  EXPECT_FLOAT_EQ(bars[1]->mFraction, 1.0f);
  EXPECT_FLOAT_EQ(bars[2]->mFraction, 0.0f);
}

}  // namespace
