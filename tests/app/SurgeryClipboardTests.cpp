// The surgery tool's cut in the program as a painter uses it: a piece lifted, turned and
// scaled, then Ctrl+X, goes to the clipboard as it showed; the layer list's Ctrl+V makes a
// layer of that size and those pixels; the stroke after the cut paints one step of its own, and
// every step undoes and redoes.
#include <cmath>

#include "PainterSession.h"
#include "core/Application.h"
#include "tools/LassoLift.h"

namespace {

class SurgeryInProgram : public PainterTest {
 public:
  // The client point of a space point (no half-pixel shift: a frame corner is a point).
  POINT ClientOf(const POINTF& p) {
    const float in[2] = {p.x, p.y};
    float out[2];
    app->GetShowDevice()->SpaceToClient(out, in, Space()->m_pTransform);
    return POINT{LONG(std::lround(out[0])), LONG(std::lround(out[1]))};
  }
  // The colour pixel at space (x, y) of a layer's state.
  static uint32_t PixelAt(const LayerState& s, int x, int y) {
    const size_t w = size_t(s.rect.right - s.rect.left);
    uint32_t p;
    std::memcpy(&p, s.pixels.data() + (size_t(y - s.rect.top) * w + size_t(x - s.rect.left)) * 4, 4);
    return p;
  }
};

TEST_F(SurgeryInProgram, ACutOfATurnedScaledPieceIsPastedAsItShowedAndTheNextStrokeIsOneStep) {
  Prepare();
  const int row = List()->GetCurSel();
  ASSERT_EQ(List()->GetCurLayer()->GetFormat(), OLayer::myFORMAT_C32);
  const std::vector<LayerState> before = Layers();
  const UINT steps = Steps();
  ASSERT_TRUE(Run(ID_OPER_LASSO));
  auto* lasso = dynamic_cast<COperLasso*>(Space()->GetCurOperator());
  ASSERT_NE(lasso, nullptr);

  // The lasso across the coloured blocks.
  const POINT outline[] = {Client(30, 30), Client(110, 35), Client(100, 95), Client(35, 90)};
  Press(outline[0]);
  for (const POINT& c : outline) DragTo(c);
  DragTo(outline[0]);
  Send(WM_LBUTTONUP, 0, outline[0]);
  ASSERT_EQ(lasso->m_myState, COperLasso::myLIFT);
  const int liftW = lasso->m_imgLift.nWidth, liftH = lasso->m_imgLift.nHeight;
  const float frameW = lasso->m_rrFrame.width;

  // Corner 3 grabbed just outside the frame and pulled out and sideways: the frame turns and
  // grows about corner 0.
  POINTF corners[4];
  lasso->m_rrFrame.GetCorners(corners);
  const POINT grab = ClientOf(corners[3]);
  Press(POINT{grab.x + 4, grab.y + 4});
  DragTo(POINT{grab.x + 8, grab.y + 4});
  DragTo(POINT{grab.x + 40, grab.y - 6});
  Send(WM_LBUTTONUP, 0, POINT{grab.x + 40, grab.y - 6});
  ASSERT_TRUE(lasso->m_bRotate);
  const double factor = lasso->m_rrFrame.width / frameW, angle = lasso->m_rrFrame.angle;
  ASSERT_GT(factor, 1.1) << "scaled";
  ASSERT_GT(std::fabs(std::sin(angle)), 0.05) << "turned";
  const std::vector<LayerState> shown = Layers();

  // Ctrl+X is the tool's: the piece as it shows, the hole left as one step.
  ASSERT_TRUE(Update(ID_EDIT_CUT).m_bEnabled);
  ASSERT_TRUE(Run(ID_EDIT_CUT));
  ASSERT_EQ(lasso->m_myState, COperLasso::myREADY);
  ASSERT_EQ(Steps(), steps + 1);
  EXPECT_EQ(NewestStep(), u"手术>剪切");
  const std::vector<LayerState> hole = Layers();
  LayerClipboard& clip = app->m_clipboard;
  const BYTE* pixels = ClipboardPixels(&clip);
  ASSERT_NE(pixels, nullptr);
  const LayerInfo info = clip.info;
  // The size the turned and scaled piece covers: its box, to a pixel either way.
  const double w = liftW * factor, h = liftH * factor;
  EXPECT_NEAR(info.nWidth, w * std::fabs(std::cos(angle)) + h * std::fabs(std::sin(angle)), 1.5);
  EXPECT_NEAR(info.nHeight, w * std::fabs(std::sin(angle)) + h * std::fabs(std::cos(angle)), 1.5);
  // Where the piece is opaque the layer showed it; where it is empty the layer showed the hole.
  int opaque = 0;
  for (int j = 0; j < info.nHeight; ++j)
    for (int i = 0; i < info.nWidth; ++i) {
      uint32_t p;
      std::memcpy(&p, pixels + (size_t(j) * size_t(info.nPitch) + size_t(i)) * 4, 4);
      const int x = info.x + i, y = info.y + j;
      if (p >> 24 == 255) {
        ++opaque;
        ASSERT_EQ(p, PixelAt(shown[size_t(row)], x, y)) << x << "," << y;
      } else if (p >> 24 == 0) {
        ASSERT_EQ(PixelAt(hole[size_t(row)], x, y), PixelAt(shown[size_t(row)], x, y)) << x << "," << y;
      }
    }
  EXPECT_GT(opaque, info.nWidth * info.nHeight / 3);
  const std::vector<uint8_t> piece(pixels, pixels + size_t(info.nPitch) * size_t(info.nHeight) * 4);

  // The next gesture: a stroke on the layer the cut left, one step, undone to the cut's layer.
  ASSERT_TRUE(Run(ID_OPER_PAINT));
  SetArcMode(false);
  Stroke();
  Send(WM_LBUTTONUP, 0, Client(90, 50));
  ASSERT_EQ(Steps(), steps + 2);
  EXPECT_EQ(NewestStep(), u"绘画");
  const std::vector<LayerState> stroked = Layers();
  EXPECT_FALSE(stroked == hole) << "the stroke painted";
  Space()->Undo(1);
  EXPECT_TRUE(Layers() == hole);
  Space()->Redo(1);
  EXPECT_TRUE(Layers() == stroked);

  // Ctrl+V with the paint tool is the layer list's: a layer of the piece's size and pixels.
  ASSERT_TRUE(Run(ID_EDIT_PASTE));
  ASSERT_EQ(List()->GetCount(), int(before.size()) + 1);
  OLayer* pasted = List()->GetCurLayer();
  ASSERT_EQ(pasted->GetWidth(), info.nWidth);
  ASSERT_EQ(pasted->GetHeight(), info.nHeight);
  {
    LayerLock lock;
    ASSERT_TRUE(lock.Lock(pasted, LYR_LOCK_READ));
    for (int j = 0; j < info.nHeight; ++j)
      ASSERT_EQ(std::memcmp(lock.Row(j), piece.data() + size_t(j) * size_t(info.nPitch) * 4, size_t(info.nWidth) * 4), 0)
          << "row " << j;
  }
  ASSERT_EQ(Steps(), steps + 3);
  const std::vector<LayerState> after = Layers();

  Space()->Undo(3);
  EXPECT_TRUE(Layers() == before) << "the cut, the stroke and the paste undone";
  Space()->Redo(3);
  EXPECT_TRUE(Layers() == after);
  EXPECT_EQ(app->GetSystem()->GetErrorCount(), 0u) << "no error reached the report";
}

}  // namespace
