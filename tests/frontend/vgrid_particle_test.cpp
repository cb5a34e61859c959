// The grid view built from its description (columns, default rows, cells from templates, their
// replacement, rows added on demand, scrolling a row into view) and the particle emitter (its
// spawn clock, motion, colour and size over life, the cap on live particles and its drawing).
#include <cmath>
#include <string>
#include <vector>

#include "frontend/vgridview.h"
#include "frontend/vparticle.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gview.h"
#include "gui_widgets/widgets_fixture.h"

namespace {

using widgets::NewRoot;

// --- VGridView ---

class GridTest : public widgets::Test {
 protected:
  void SetUp() override {
    widgets::Test::SetUp();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    // The two cell templates. The number in <ITEM0> and <ITEM1> is the one a column entry names,
    // and each template's left and top (5, 2 and 3, 4) become the offset of its copies inside
    // their cell.
    WriteFile("Screens/GridCells.gui",
              "[<ITEM0>.GText]\nGUI.mBounds=[5, 2] 100, 40\n\n[<ITEM1>.GWidget]\nGUI.mBounds=[3, 4] 60, 40\n");
  }
  void TearDown() override {
    delete page;
    widgets::Test::TearDown();
  }
  // Writes a page description holding the grid, with the test's keys added to the grid's section,
  // and builds the page from it. The files name each other through CHILDREN, so they must be
  // written before GCreateInterface reads them. The page is kept for TearDown, and a test that
  // loads again has to delete the earlier one itself.
  VGridView* Load(const std::string& keys) {
    WriteFile("Screens/GridPage.gui", "[Grid.VGridView]\nCHILDREN=Screens\\GridCells.gui\nGUI.mBounds=[0, 0] 300, 100\n" +
                                          keys + "\n");
    WriteFile("System/GInterface.gui", "[Page.GInterface]\nCHILDREN=Screens\\GridPage.gui\nGUI.mBounds=[0, 0] 800, 600\n");
    page = GCreateInterface(GString("Page"), GString("GInterface"));
    return page ? static_cast<VGridView*>(page->FindChild("Grid")) : nullptr;
  }
  // Collects the cell widgets row by row and leaves out empty cells, so the size of the result
  // tells how many cells were really made.
  static std::vector<GUI*> Cells(VGridView* grid) {
    std::vector<GUI*> out;
    for (int32_t r = 0; r < grid->GetRowCount(); ++r)
      for (int32_t c = 0; c < grid->GetColumnCount(); ++c)
        if (GUI* w = grid->GetCellWidget(r, c)) out.push_back(w);
    return out;
  }
  GUI* page = nullptr;
};

TEST_F(GridTest, ColumnsAndDefaultRowsComeFromTheDescription) {
  // A column entry is a template number followed by the column's width in brackets.
  VGridView* grid = Load("VGridView.mRowHeight=50\nVGridView.mColumns=0 [120], 1 [80]\nVGridView.mDefaultRows=3\n");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->GetColumnCount(), 2);
  EXPECT_EQ(grid->GetColumnWidth(0), 120);
  EXPECT_EQ(grid->GetColumnWidth(1), 80);
  ASSERT_EQ(grid->GetRowCount(), 3);
  ASSERT_EQ(Cells(grid).size(), 6u);
  // A cell sits at its template's offset plus the widths of the columns before it and 50 for each
  // row above. Row 2, column 1 is therefore at left 3 + 120 = 123 and top 4 + 100 = 104.
  for (int32_t r = 0; r < 3; ++r) {
    GUI* a = grid->GetCellWidget(r, 0);
    GUI* b = grid->GetCellWidget(r, 1);
    EXPECT_STREQ(a->GetClassName(), "GText");
    EXPECT_STREQ(b->GetClassName(), "GWidget");
    EXPECT_EQ(a->mBounds.left, 5);
    EXPECT_EQ(b->mBounds.left, 3 + 120) << "the second column's cells shifted by the first's width";
    EXPECT_EQ(a->mBounds.top, 2 + 50 * r);
    EXPECT_EQ(b->mBounds.top, 4 + 50 * r);
    // The templates themselves are hidden and disabled, as checked below, so a copy must drop both
    // flags to be usable. It also loses the name, which leaves <ITEM0> to the template when
    // FindChild looks for it.
    EXPECT_FALSE(a->mStyle & (GS_HIDE | GS_DISABLE));
    EXPECT_EQ(a->mName.GetLength(), 0);
    EXPECT_FALSE(static_cast<GWidget*>(b)->mWidgetStyle & WS_STDTOOLTIP);
  }
  GUI* item = grid->FindChild("<ITEM0>");
  ASSERT_NE(item, nullptr) << "the templates are children too";
  EXPECT_TRUE(item->mStyle & GS_HIDE);
  EXPECT_TRUE(item->mStyle & GS_DISABLE);
}

TEST_F(GridTest, MalformedColumnEntriesAddNoColumn) {
  struct Case {
    std::string columns;
    std::vector<int32_t> widths;
  };
  // Each entry of the second list fails in its own way: no width, a negative template, a width of
  // 0, a template that is no number, an unfinished bracket, a negative width. In the third list
  // the good entries around the bad ones survive in their order.
  const Case cases[] = {
      {"0 [120], 1 [80]", {120, 80}},
      {"2, -1 [30], 1 [0], x [10], 3 [, 4 [-5]", {}},
      {"1 [50],,garbage, 0 [20]", {50, 20}},
  };
  for (const Case& c : cases) {
    VGridView* grid = Load("VGridView.mColumns=" + c.columns + "\nVGridView.mDefaultRows=1\n");
    ASSERT_NE(grid, nullptr);
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < grid->GetColumnCount(); ++i) widths.push_back(grid->GetColumnWidth(i));
    EXPECT_EQ(widths, c.widths) << c.columns.substr(0, 40) << " gave " << widths.size();
    // Without columns there is nothing to put in a row, so the requested default row is not made
    // either.
    EXPECT_EQ(grid->GetRowCount(), c.widths.empty() ? 0 : 1);
    // The next round overwrites page, and TearDown deletes whatever it holds, so it must be
    // cleared after the delete.
    delete page;
    page = nullptr;
  }
}

TEST_F(GridTest, AnOverlongColumnListIsReadUpTo1023Characters) {
  // The grid is built by hand, without a page, so BuildColumns has to be called directly. Reading
  // the whole list would give 200 columns.
  VGridView grid(nullptr);
  std::string overlong;
  for (int i = 0; i < 200; ++i) overlong += "0 [10],";  // 1400 characters
  grid.mColumns = GString(overlong.c_str());
  grid.BuildColumns();
  // 146 whole entries fill 1022 characters; the 1023rd starts an entry cut to "0".
  EXPECT_EQ(grid.GetColumnCount(), 146);
}

TEST_F(GridTest, CellsAreReplacedAddedOnDemandAndNeedTheirTemplate) {
  VGridView* grid = Load("VGridView.mRowHeight=50\nVGridView.mColumns=0 [120], 1 [80]\nVGridView.mDefaultRows=1\n");
  ASSERT_NE(grid, nullptr);
  GUI* old = grid->GetCellWidget(0, 0);
  // The id is saved because the old pointer is dead once the cell is replaced, while an id can
  // still be looked up.
  const uint32_t oldId = old->mID;
  // The arguments are template, row and column, so this puts a copy of <ITEM1> where the column's
  // own template was <ITEM0>.
  GUI* fresh = grid->CreateCell(1, 0, 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(GIsLiveWidget(oldId)) << "the replaced cell's widget is destroyed";
  EXPECT_EQ(grid->GetCellWidget(0, 0), fresh);
  EXPECT_STREQ(fresh->GetClassName(), "GWidget");

  // Row 3 of a grid with one row: rows 1 and 2 are made on the way and filled from the columns'
  // own templates. The new cell takes its offset from <ITEM0> but its place from column 1 and row
  // 3.
  GUI* far = grid->CreateCell(0, 3, 1);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(grid->GetRowCount(), 4);
  for (int32_t r = 1; r < 3; ++r)
    for (int32_t c = 0; c < 2; ++c) EXPECT_NE(grid->GetCellWidget(r, c), nullptr) << "row " << r << " filled";
  EXPECT_EQ(far->mBounds.left, 5 + 120);
  EXPECT_EQ(far->mBounds.top, 2 + 150);

  const uint32_t before = static_cast<uint32_t>(GGetWidgetCount());
  // The call fails, yet the old cell is gone: it is removed before the missing template is
  // noticed. The count below therefore drops by one, and the other failing calls change nothing
  // more.
  EXPECT_EQ(grid->CreateCell(7, 0, 0), nullptr) << "no <ITEM7> section";
  EXPECT_EQ(grid->CreateCell(0, 0, 5), nullptr) << "no such column";
  EXPECT_EQ(grid->CreateCell(-1, 0, 0), nullptr);
  EXPECT_EQ(grid->GetCellWidget(-1, 0), nullptr);
  EXPECT_EQ(static_cast<uint32_t>(GGetWidgetCount()), before - 1) << "only the replaced cell at (0, 0) went";

  // Removing the rows keeps the columns, so a full row can be added at once. AddFullRow returns
  // the new row's index, here 0.
  grid->RemoveAllRows();
  EXPECT_EQ(grid->GetRowCount(), 0);
  EXPECT_EQ(grid->GetColumnCount(), 2);
  EXPECT_EQ(grid->AddFullRow(), 0);
  EXPECT_EQ(Cells(grid).size(), 2u);
}

TEST_F(GridTest, ARowScrollsIntoViewAndAnExactFitCountsOneRowLess) {
  VGridView* grid = Load("VGridView.mRowHeight=50\nVGridView.mColumns=0 [120]\nVGridView.mDefaultRows=2\n");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetVisibleRowCount(), 1) << "2 rows of 50 in 100 pixels";
  // The scroll position is minus the row times the row height, so row 1 gives -50. Both rows would
  // fit into the 100 pixels, but with a visible count of 1 the grid scrolls all the same.
  grid->ScrollRowIntoView(1);
  EXPECT_EQ(grid->mScrollPos.y, -50);
  EXPECT_EQ(grid->GetFirstVisibleRow(), 1);
  grid->ScrollRowIntoView(0);
  EXPECT_EQ(grid->mScrollPos.y, 0);
  grid->ScrollRowIntoView(9);  // limited to the last row
  EXPECT_EQ(grid->mScrollPos.y, -50);
  EXPECT_EQ(grid->mScrollPos.x, 0);

  GUI* cell = grid->GetCellWidget(0, 0);
  // The grid finds the row and column from the widget that gained the focus. The scroll position
  // was -50 before this call, so the 0 checked below comes from it.
  grid->OnChildFocusGained(cell);
  EXPECT_EQ(grid->mSelRow, 0);
  EXPECT_EQ(grid->mSelColumn, 0);
  EXPECT_EQ(grid->mScrollPos.y, 0) << "the focused cell's row came into view";
}

// --- VParticle ---

class ParticleTest : public widgets::Test {
 protected:
  // Fixture for an emitter whose particles start at 210,120: its left of 200 and top of 100 plus
  // mPos. The timer rate set here is global and is put back to 0 in TearDown.
  void SetUp() override {
    widgets::Test::SetUp();
    gplat::TIMER_setrate(128);
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    emitter = new VParticle(root);
    emitter->mBounds = GRect(100, 200, 50, 50);  // left 200, top 100
    emitter->mPos = GPoint(10, 20);
  }
  void TearDown() override {
    delete root;
    gplat::TIMER_setrate(0);
    widgets::Test::TearDown();
  }
  TestWidget* root = nullptr;
  VParticle* emitter = nullptr;
};

TEST_F(ParticleTest, HalfAParticleASecondSpawnsOnTheStepReachingTwoSeconds) {
  // Half a particle a second means one each 2 seconds. 1/64 is exact in binary, so 128 steps add
  // up to exactly 2 with no rounding that could move the spawn by a step. The life span of 100
  // seconds keeps the first particle alive while the second is awaited.
  emitter->mSpawnRate = 0.5f;
  emitter->mLifeSpan = 100.0f;
  for (int i = 0; i < 127; ++i) emitter->Step(1.0f / 64.0f);
  EXPECT_EQ(emitter->GetCount(), 0u);
  emitter->Step(1.0f / 64.0f);
  EXPECT_EQ(emitter->GetCount(), 1u) << "the 128th step reaches 2 s";
  for (int i = 0; i < 127; ++i) emitter->Step(1.0f / 64.0f);
  EXPECT_EQ(emitter->GetCount(), 1u) << "the clock started again from 0";
  emitter->Step(1.0f / 64.0f);
  EXPECT_EQ(emitter->GetCount(), 2u);

  VParticle dead(nullptr);
  // At this rate a particle would be due on each step, so the count of 0 is owed to the life span
  // alone.
  dead.mSpawnRate = 64.0f;
  dead.mLifeSpan = 0.0f;
  for (int i = 0; i < 10; ++i) dead.Step(1.0f / 64.0f);
  EXPECT_EQ(dead.GetCount(), 0u) << "no life span, no particle";
}

TEST_F(ParticleTest, ParticlesStartAtTheEmissionPointAndNinetyDegreesGoesUp) {
  emitter->mLifeSpan = 10.0f;
  emitter->mVelocity = 64.0f;
  emitter->mDirection = 90.0f;
  emitter->Spawn();
  ASSERT_EQ(emitter->GetCount(), 1u);
  // A copy, so it has to be read again after each Step to see the new values.
  VParticle::Particle p = emitter->GetParticles()[0];
  EXPECT_FLOAT_EQ(p.x, 210.0f);
  EXPECT_FLOAT_EQ(p.y, 120.0f);
  emitter->Step(0.5f);
  p = emitter->GetParticles()[0];
  EXPECT_NEAR(p.x, 210.0f, 1e-3f);
  EXPECT_NEAR(p.y, 120.0f - 32.0f, 1e-3f) << "straight up the screen";

  emitter->Clear();
  emitter->mDirection = 0.0f;
  emitter->mGravity = 10.0f;
  emitter->Spawn();
  // Gravity is added to the speed before the speed moves the particle: vy becomes 10, and y goes
  // from 120 to 130. With the order reversed y would stay at 120.
  emitter->Step(1.0f);
  p = emitter->GetParticles()[0];
  EXPECT_NEAR(p.x, 274.0f, 1e-3f);
  EXPECT_NEAR(p.vy, 10.0f, 1e-4f) << "gravity pulls down the screen";
  EXPECT_NEAR(p.y, 130.0f, 1e-3f) << "the new speed moves it";
}

TEST_F(ParticleTest, ColourAndSizeReachTheirEndValuesAtTheLifeSpanAndTheParticleGoesAfter) {
  emitter->mLifeSpan = 1.0f;
  emitter->mColor = 0xFF204080u;
  emitter->mDestColor = 0x00A0C000u;
  emitter->mSize = 1.0f;
  emitter->mGrowTo = 3.0f;
  emitter->mRotation = 180.0f;
  emitter->Spawn();
  // Half the life span. Alpha goes from FF to 00 and rounds up from 127.5 to 80, red lies between
  // 20 and A0 at 60, green between 40 and C0 at 80, blue between 80 and 00 at 40. Rotation is kept
  // in turns: 180 degrees a second for half a second is 0.25.
  for (int i = 0; i < 32; ++i) emitter->Step(1.0f / 64.0f);
  VParticle::Particle p = emitter->GetParticles()[0];
  EXPECT_FLOAT_EQ(p.size, 2.0f);
  EXPECT_EQ(p.color, 0x80608040u) << "half way in every channel";
  EXPECT_FLOAT_EQ(p.rotation, 0.25f);
  for (int i = 0; i < 32; ++i) emitter->Step(1.0f / 64.0f);
  ASSERT_EQ(emitter->GetCount(), 1u) << "alive at exactly its life span";
  p = emitter->GetParticles()[0];
  EXPECT_FLOAT_EQ(p.size, 3.0f);
  EXPECT_EQ(p.color, 0x00A0C000u);
  // The age must exceed the life span for the particle to go; being equal is not enough, as the
  // step before showed.
  emitter->Step(1.0f / 64.0f);
  EXPECT_EQ(emitter->GetCount(), 0u) << "gone on the step after";
}

TEST_F(ParticleTest, AtMost101LiveAndThe102ndRequestIsIgnored) {
  emitter->mLifeSpan = 5.0f;
  for (int i = 0; i < 101; ++i) emitter->Spawn();
  EXPECT_EQ(emitter->GetCount(), 101u);
  emitter->Spawn();
  EXPECT_EQ(emitter->GetCount(), 101u);
  // A tenth of a second at this rate would ask for about 100 more. None of the old ones has
  // reached 5 seconds, so no place comes free.
  emitter->mSpawnRate = 1000.0f;
  emitter->Step(0.1f);
  EXPECT_EQ(emitter->GetCount(), 101u);
}

TEST_F(ParticleTest, EachParticleIsATurnedTintedQuadAndClipsOnRequest) {
  emitter->mShape.Load("spark");  // 30 x 40 on the recording system
  emitter->mLifeSpan = 5.0f;
  // Size 2 makes the 30 by 40 shape 60 by 80, centred on 210,120: x from 180 to 240 and y from 80
  // to 160.
  emitter->mSize = 2.0f;
  emitter->mGrowTo = 2.0f;
  emitter->mBlendMode = 1;
  emitter->Spawn();
  Log();
  GUI::Render(root, system_, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"shapeex " + std::to_string(emitter->mShape.GetHandle()) +
                                            " 180,80 240,80 240,160 180,160 mode 1"});

  emitter->Clear();
  emitter->mSize = emitter->mGrowTo = 1.0f;
  emitter->mRotation = 90.0f;
  emitter->Spawn();
  // The corners keep their order while turning clockwise on the screen: the top left one, 15 left
  // and 20 above the centre, moves to 20 right and 15 above, which is 230,105.
  emitter->Step(1.0f);  // a quarter turn
  emitter->mParticleStyle = VPS_CLIP;
  Log();
  GUI::Render(root, system_, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"shapeex " + std::to_string(emitter->mShape.GetHandle()) +
                                            " 230,105 230,135 190,135 190,105 mode 1"});
  EXPECT_EQ(system_->GetClipDepth(), 0u);

  emitter->mShape.Release();
  Log();
  GUI::Render(root, system_, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{}) << "no shape, nothing drawn";
}

TEST_F(ParticleTest, ADescriptionWithBadNamesOrAMissingShapeLoadsWithDefaults) {
  WriteFile("p.gui",
            "[P.VParticle]\nVParticle.mShape=missingShape\nVParticle.mBlendMode=GDC_BLEND_SPARKLE\n"
            "VParticle.mSpawnRate=4\nVParticle.mLifeSpan=1\nVParticle.mParticleStyle=VPS_CLIP|VPS_NOPE\n"
            "VParticle.mDirection=90\nVParticle.mPos=[3, 4]\n");
  GPropertyFile file("p.gui");
  file.SelectSection("P.VParticle");
  // The root owns this emitter and frees it in TearDown.
  VParticle* p = new VParticle(root);
  p->Load(file);
  // An unknown blend name gives mode 0 and a missing shape gives handle 0, while the good keys of
  // the same section are still read.
  EXPECT_EQ(p->mBlendMode, 0u);
  EXPECT_EQ(p->mShape.GetHandle(), 0);
  EXPECT_FLOAT_EQ(p->mSpawnRate, 4.0f);
  EXPECT_FLOAT_EQ(p->mDirection, 90.0f);
  EXPECT_EQ(p->mPos.x, 3);
  EXPECT_FLOAT_EQ(p->mSize, 0.0f) << "a description without a size starts at 0";
  // 64 calls of 2 ticks make 128 ticks, the number given to TIMER_setrate in SetUp. The size of 0
  // does not keep particles from being spawned.
  for (int i = 0; i < 64; ++i) p->OnTick(2);
  EXPECT_GT(p->GetCount(), 0u);
  GUI::Render(root, system_, 0);  // nothing to draw, and no crash

  file.SelectSection("Q.VParticle");
  // Saving goes into the section selected just before. Numbers are written with two decimals, so 4
  // comes back as 4.00.
  p->Save(file);
  EXPECT_STREQ(file.GetValue("VParticle.mSpawnRate").GetText(), "4.00");
  EXPECT_EQ(file.GetValue("VParticle.mVelocity").GetLength(), 0) << "defaults are left out";
  EXPECT_TRUE(p->mStyle & GS_DISABLE) << "never takes input";
  EXPECT_TRUE(p->IsA("GUI"));
  EXPECT_FALSE(p->IsA("GWidget"));
}

}  // namespace
