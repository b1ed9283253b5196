/*
 * Drives a randomised test of the painting program from one seed. The dice first build a document
 * with random layers, blocks of colour and flags. Then they pick weighted gestures and commands
 * that act through the program's own tools, menus, layer bar and dialogs. `SetUp` installs a
 * dialog handler that answers every dialog from the same dice, so each step's note records what
 * was chosen. After each action `RunAction` compares layer content and undo counters with the
 * action's `Expect` value. `Play` ends by undoing and redoing all history, then saving and
 * reopening, and `Transcript` turns the recorded steps into a replay line.
 */
#include "RandomPainter.h"

#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "Dorvil/OBrush.h"
#include "core/ColorBar.h"
#include "frame/DlgCrop.h"
#include "frame/DlgLayerFormat.h"
#include "odata/OUndo.h"
#include "panels/AppendixMenu.h"
#include "panels/LayerAsk.h"
#include "panels/MyListBrush.h"
#include "tools/OperFlood.h"
#include "tools/OperPolygon.h"

namespace {

// The counter value that `RunAction` refuses to subtract. When either reading equals it, the
// number of added steps comes from the step counts instead, or stays unknown.
constexpr int32_t kCounterLost = int32_t(0x80000000u);

// Truncates toward zero, so (3.7, -1.2) prints as " (3,-1)". Every step note uses this form.
std::string Pt(POINTF p) {
  std::ostringstream s;
  s << " (" << int(p.x) << "," << int(p.y) << ")";
  return s.str();
}

}  // namespace

// Returns before installing the dialog handler if the base setup failed fatally, so no later step
// runs against a half-built harness.
void RandomPainter::SetUp() {
  PainterTest::SetUp();
  if (HasFatalFailure()) return;
  // Every dialog gets an answer drawn from the dice, noted in the step's line.
  onDialog = [this](QDialog* d) -> int {
    // Each branch tests the dialog's type in turn; the first match answers it. Notes read values
    // back through the dialog's getters, so the transcript shows what the dialog holds rather than
    // what was drawn.
    if (auto* create = dynamic_cast<CDlgNewLayer*>(d)) {
      // Each number drawn in a statement of its own: the order of a call's arguments is the
      // compiler's, and a seed must replay alike in the g++ and the clang tree.
      const int w = dice.Int(1, 120), h = dice.Int(1, 120);
      create->SetSize(w, h);
      // Kind 2 is noted as a mask and any other kind as colour.
      create->SetKind(dice.Int(1, 2));
      Note(" new layer " + std::to_string(create->GetWidth()) + "x" + std::to_string(create->GetHeight()) +
           (create->GetKind() == 2 ? " mask" : " colour"));
      return QDialog::Accepted;
    }
    if (auto* size = dynamic_cast<CDlgSpaceSize*>(d)) {
      const int w = dice.Int(20, 220), h = dice.Int(20, 160);
      size->SetValues(w, h);
      Note(" to " + std::to_string(size->GetWidth()) + "x" + std::to_string(size->GetHeight()));
      return QDialog::Accepted;
    }
    if (auto* scale = dynamic_cast<CDlgScale*>(d)) {
      const int w = dice.Int(1, 200), h = dice.Int(1, 200);
      scale->SetValues(w, h);
      Note(" to " + std::to_string(scale->GetWidth()) + "x" + std::to_string(scale->GetHeight()));
      return QDialog::Accepted;
    }
    if (auto* filter = dynamic_cast<CDlgFilter*>(d)) {
      // Both items are drawn from -60..60 before anything is noted, keeping the draw order fixed
      // for replay.
      for (int item = 0; item < 2; ++item) filter->SetValue(item, dice.Int(-60, 60));
      Note(" values " + std::to_string(filter->Value(0)) + "," + std::to_string(filter->Value(1)));
      // Waits up to 20000 for the filter to go idle, then answers with `m_filterAnswer`, which
      // `DoFilter` sets around its command.
      EXPECT_TRUE(filter->WaitIdle(20000));
      return m_filterAnswer;
    }
    if (auto* convert = dynamic_cast<CDlgConvert*>(d)) {
      // Draws from -1..4. Only -1 rejects, so roughly one convert in six is cancelled.
      const int mode = dice.Int(-1, 4);
      Note(" mode " + std::to_string(mode));
      convert->Choose(mode);
      return mode >= 0 ? QDialog::Accepted : QDialog::Rejected;
    }
    if (auto* rotate = dynamic_cast<CDlgRotate*>(d)) {
      rotate->SetDegrees(dice.Int(0, 360));
      // The degrees are drawn before the choice, and that order matters for replay. A choice of 0
      // rejects; 1..4 accept.
      const int choice = dice.Int(0, 4);
      Note(" choice " + std::to_string(choice) + " degrees " + std::to_string(rotate->GetDegrees()));
      rotate->Choose(choice);
      return choice ? QDialog::Accepted : QDialog::Rejected;
    }
    if (auto* merge = dynamic_cast<CDlgMerge*>(d)) {
      // One of three merge kinds. The dialog is accepted even when `SetChoice` reports the kind is
      // not offered; the note only records that.
      const int merges[] = {LYR_MERGE_PLAIN, LYR_MERGE_MASK, LYR_MERGE_NEST};
      const int want = merges[dice.Int(0, 2)];
      Note(" merge " + std::to_string(want) + (merge->SetChoice(want) ? "" : " (not offered)"));
      return QDialog::Accepted;
    }
    if (auto* crop = dynamic_cast<CDlgCrop*>(d)) {
      // In 30% of cases the crop size is changed before an action is drawn from the inclusive
      // range between the two constants.
      if (dice.Chance(30)) {
        const int w = dice.Int(1, 220), h = dice.Int(1, 160);
        crop->SetSize(w, h);
      }
      const int action = dice.Int(myCROP_CANCEL, myCROP_MIRROR);
      Note(" crop " + std::to_string(crop->GetWidth()) + "x" + std::to_string(crop->GetHeight()) + " action " +
           std::to_string(action));
      QPushButton* button = crop->GetButton(action);
      // A disabled button is never clicked; the dialog is rejected instead.
      if (!button->isEnabled()) return QDialog::Rejected;
      button->click();
      return action == myCROP_CANCEL ? QDialog::Rejected : QDialog::Accepted;
    }
    // Any dialog not matched above is refused, and its title goes into the note so the transcript
    // shows which one appeared.
    Note(" dialog \"" + U8(reinterpret_cast<const char16_t*>(d->windowTitle().utf16())) + "\" refused");
    return QDialog::Rejected;
  };
}

// Runs the harness wait with a predicate that is met at once, then the posted messages, then waits
// on the worker if the space has one. Actions call it before their results are read.
void RandomPainter::Settle() {
  WaitFor([] { return true; });
  gui::RunPostedMessages();
  if (OWorker* worker = Space()->GetWorker()) worker->Wait(FALSE);
}

// Starts from the eyedropper tool, then a colour document of 40..200 by 30..150. It ends with
// empty undo and redo stores, so all history comes from the later steps.
void RandomPainter::MakeDocument() {
  Run(ID_OPER_SUCKER);
  const int w = dice.Int(40, 200), h = dice.Int(30, 150);
  NewDocument(CTavrikDoc::myNEW_COLOR, w, h);
  std::ostringstream line;
  line << "document " << w << "x" << h << ":";
  const int extra = dice.Int(1, 4);
  for (int i = 0; i < extra; ++i) {
    // A layer's rectangle may start up to 20 pixels before the space's top-left and reach past its
    // far edge. For w=100 the left edge runs from -20 to 90.
    const int left = dice.Int(-20, w - 10), top = dice.Int(-20, h - 10);
    const RECT rc{left, top, left + dice.Int(8, w), top + dice.Int(8, h)};
    const int format = dice.Chance(50) ? OLayer::myFORMAT_A16 : OLayer::myFORMAT_C32;
    // The current row is drawn before each `CreateLayer`, so the new layers land at varying places
    // in the list.
    List()->SetCurSelect(dice.Int(0, List()->GetCount() - 1));
    ASSERT_NE(List()->CreateLayer(u"层", &rc, format, 0, FALSE), nullptr);
  }
  for (int i = 0; i < List()->GetCount(); ++i) {
    OLayer* layer = List()->GetLayer(i);
    RECT r;
    layer->GetRect(&r);
    {
      LayerLock lock;
      ASSERT_TRUE(lock.Lock(layer, 0));
      // A few blocks of colour (or coverage) over a ground.
      struct Block {
        int x0, y0, x1, y1;
        uint32_t v;
      };
      std::vector<Block> blocks;
      // Zero to four blocks. Each starts inside the locked area, but its far corner may overrun;
      // the pixel loop below only covers the lock, so the overrun is clipped.
      for (int b = dice.Int(0, 4); b > 0; --b) {
        const int x0 = dice.Int(0, lock.nWidth - 1), y0 = dice.Int(0, lock.nHeight - 1);
        blocks.push_back({x0, y0, x0 + dice.Int(1, lock.nWidth), y0 + dice.Int(1, lock.nHeight), uint32_t(dice.Next())});
      }
      const uint32_t ground = dice.Chance(50) ? 0xFFFFFFFFu : uint32_t(dice.Next());
      for (int y = 0; y < lock.nHeight; ++y)
        for (int x = 0; x < lock.nWidth; ++x) {
          uint32_t v = ground;
          for (const Block& b : blocks)
            if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) v = b.v;
          // Four-byte pixels get a full top byte. Two-byte pixels keep only bits 8..15, so
          // 0x12345678 is stored as 0x5600.
          if (lock.nPixelSize == 4) reinterpret_cast<uint32_t*>(lock.Row(y))[x] = v | 0xFF000000u;
          else reinterpret_cast<uint16_t*>(lock.Row(y))[x] = uint16_t(v & 0xFF00u);
        }
    }
    // The braces above end the lock before the mip levels are rebuilt from the new pixels.
    layer->MipRefresh(nullptr);
    uint32_t flags = 0;
    if (dice.Chance(15)) flags |= LYR_FLAG_HIDDEN;
    if (dice.Chance(15)) flags |= LYR_FLAG_PROTECT;
    // The nest flag is only set where `GetNestBaseRow` gives a row for this layer.
    if (dice.Chance(30) && List()->GetNestBaseRow(i) >= 0) flags |= LYR_FLAG_NEST;
    layer->SetFlags(flags);
    line << " [" << (layer->GetFormat() == OLayer::myFORMAT_A16 ? "mask" : "colour") << " " << r.left << ","
         << r.top << " " << r.right - r.left << "x" << r.bottom - r.top << (flags & LYR_FLAG_HIDDEN ? " hidden" : "")
         << (flags & LYR_FLAG_PROTECT ? " protected" : "") << (flags & LYR_FLAG_NEST ? " nested" : "") << "]";
  }
  // Selects a random row, repaints, and clears both histories. Undoing every step later therefore
  // returns to this document.
  List()->SetCurSelect(dice.Int(0, List()->GetCount() - 1));
  List()->InvalidateSpace();
  Space()->GetUndoStore()->Clear();
  Space()->GetRedoStore()->Clear();
  line << " current " << List()->GetCurSel();
  // The document line is always the first entry in `steps`.
  steps.push_back(line.str());
}

// Reaches up to 8 pixels outside the space on every side. For a width of 100, x runs from -8 to
// 108, so some gestures start or end off the picture.
POINTF RandomPainter::AnyPoint() {
  return POINTF{float(dice.Int(-8, int(Space()->GetWidth()) + 8)), float(dice.Int(-8, int(Space()->GetHeight()) + 8))};
}

// Maps the centre of a client pixel into space and floors it. This is the space pixel a press on
// that client pixel lands on.
POINTF RandomPainter::SpaceOf(POINT client) {
  const float in[2] = {float(client.x) + 0.5f, float(client.y) + 0.5f};
  float out[2];
  app->GetShowDevice()->ClientToSpace(out, in, Space()->m_pTransform);
  return POINTF{std::floor(out[0]), std::floor(out[1])};
}

// Falls back to `AnyPoint` without a layer. If the layer is narrower than 2*margin+1, its centre
// is used without a draw. With left 10, right 15 and margin 3, x0=13 exceeds x1=11, so x is 12.
POINTF RandomPainter::PointInLayer(OLayer* layer, int margin) {
  if (!layer) return AnyPoint();
  RECT r;
  layer->GetRect(&r);
  const int x0 = r.left + margin, x1 = r.right - 1 - margin, y0 = r.top + margin, y1 = r.bottom - 1 - margin;
  return POINTF{float(x1 >= x0 ? dice.Int(x0, x1) : (r.left + r.right) / 2),
                float(y1 >= y0 ? dice.Int(y0, y1) : (r.top + r.bottom) / 2)};
}

// Returns 0 for points outside the layer's rectangle. A two-byte pixel is returned widened,
// without conversion.
uint32_t RandomPainter::PixelAt(OLayer* layer, POINTF p) {
  RECT r;
  layer->GetRect(&r);
  const int x = int(std::floor(p.x)) - r.left, y = int(std::floor(p.y)) - r.top;
  if (x < 0 || y < 0 || x >= r.right - r.left || y >= r.bottom - r.top) return 0;
  LayerLock lock;
  EXPECT_TRUE(lock.Lock(layer, LYR_LOCK_READ));
  return lock.nPixelSize == 4 ? reinterpret_cast<const uint32_t*>(lock.Row(y))[x]
                              : reinterpret_cast<const uint16_t*>(lock.Row(y))[x];
}

// Reads the current layer under p (0 without a layer) and pushes a colour that differs from it in
// every low byte.
void RandomPainter::FreshColourAt(POINTF p) {
  OLayer* layer = List()->GetCurLayer();
  const uint32_t v = layer ? PixelAt(layer, p) : 0;
  // Half a turn from the pixel in every channel: unlike it whichever way the bytes run.
  const uint32_t c = (v ^ 0x808080u) & 0xFFFFFFu;
  Doc()->GetColorBar()->PushRgb(c);
}

// False on a hidden or protected layer. Otherwise p must lie at least `margin` inside both the
// space and the layer's rectangle.
bool RandomPainter::PaintableAt(POINTF p, int margin) {
  OLayer* layer = List()->GetCurLayer();
  if (!layer || (layer->GetFlags() & (LYR_FLAG_HIDDEN | LYR_FLAG_PROTECT))) return false;
  RECT r;
  layer->GetRect(&r);
  // The fills keep to the space.
  if (p.x < float(margin) || p.y < float(margin) || p.x >= float(int(Space()->GetWidth()) - margin) ||
      p.y >= float(int(Space()->GetHeight()) - margin))
    return false;
  return p.x >= float(r.left + margin) && p.x < float(r.right - margin) && p.y >= float(r.top + margin) &&
         p.y < float(r.bottom - margin);
}

// True only while the current operator is the lasso and it is in its lift state.
bool RandomPainter::Lifted() {
  auto* lasso = dynamic_cast<COperLasso*>(Space()->GetCurOperator());
  return lasso && lasso->m_myState == COperLasso::myLIFT;
}

// Presses at the first point, drags through the rest and releases at the last. A one-point path is
// a press and release in place.
void RandomPainter::DragPath(const std::vector<POINTF>& points) {
  Press(ClientOf(points.front()));
  for (size_t i = 1; i < points.size(); ++i) DragTo(ClientOf(points[i]));
  Release(ClientOf(points.back()));
}

void RandomPainter::DragStraight(POINTF a, POINTF b) {
  Note(Pt(a) + " to" + Pt(b));
  // The midpoint is added so every straight drag has at least one move between press and release.
  DragPath({a, POINTF{(a.x + b.x) / 2, (a.y + b.y) / 2}, b});
}

// ---- the gestures ----------------------------------------------------------------------------

RandomPainter::Expect RandomPainter::DoStroke() {
  Run(ID_OPER_PAINT);
  SetArcMode(false);
  OLayer* layer = List()->GetCurLayer();
  // The start lies inside the current layer (3-pixel margin) in 80% of strokes. The remaining 0..5
  // points may be anywhere around the space.
  std::vector<POINTF> path{dice.Chance(80) ? PointInLayer(layer, 3) : AnyPoint()};
  for (int n = dice.Int(0, 5); n > 0; --n) path.push_back(AnyPoint());
  for (const POINTF& p : path) Note(Pt(p));
  // The colour is chosen before dragging, against the pixel at the start, so paint at that point
  // always differs from what is there.
  FreshColourAt(path[0]);
  // Paint must land where a colour layer's pixel is unlike the colour, or on empty coverage.
  const bool must = PaintableAt(path[0], 3) &&
                    (layer->GetFormat() == OLayer::myFORMAT_C32 || PixelAt(layer, path[0]) == 0);
  DragPath(path);
  return must ? kChange : kAny;
}

// A segment of an arc: its start when none is pending (a chain goes on from the last end),
// then the end pressed and dragged to bend it. The brush keeps its arc option for the steps
// after.
RandomPainter::Expect RandomPainter::DoArc() {
  Run(ID_OPER_PAINT);
  SetArcMode(true);
  // Returns `kAny` if the paint tool did not become the current operator.
  auto* paint = dynamic_cast<COperPaint*>(Space()->GetCurOperator());
  if (!paint) return kAny;
  // Only with no arc pending is a fresh start clicked and coloured; otherwise the segment
  // continues from the pending end.
  if (paint->m_nArcStep == COperPaint::myARC_NONE) {
    const POINTF a = PointInLayer(List()->GetCurLayer(), 3);
    Note(Pt(a));
    FreshColourAt(a);
    Click(ClientOf(a));
  } else {
    Note(" on");
  }
  const POINTF b = AnyPoint(), bend = AnyPoint();
  Note(Pt(b) + " bent to" + Pt(bend));
  Press(ClientOf(b));
  DragTo(ClientOf(bend));
  Release(ClientOf(bend));
  return kAny;
}

RandomPainter::Expect RandomPainter::DoBucket() {
  Run(ID_OPER_FLOOD);
  OLayer* layer = List()->GetCurLayer();
  // 80% of fills start inside the layer with a 1-pixel margin; extra path points only add drag
  // moves after the press.
  const POINTF a = dice.Chance(80) ? PointInLayer(layer, 1) : AnyPoint();
  std::vector<POINTF> path{a};
  for (int n = dice.Int(0, 3); n > 0; --n) path.push_back(AnyPoint());
  for (const POINTF& p : path) Note(Pt(p));
  // Zoomed out, the press lands on the pixel its client pixel shows, not always a's.
  const POINTF hit = SpaceOf(ClientOf(a));
  if (hit.x != a.x || hit.y != a.y) Note(" lands on" + Pt(hit));
  FreshColourAt(hit);
  // A layer 3 pixels wide or high or less is left alone.
  RECT r{};
  if (layer) layer->GetRect(&r);
  // No change is required while a source layer is marked, on mask layers, or on layers of width or
  // height 3 or less.
  const bool must = PaintableAt(hit, 0) && layer->GetFormat() == OLayer::myFORMAT_C32 && !List()->GetSourceLayer() &&
                    r.right - r.left > 3 && r.bottom - r.top > 3;
  // On the marked mask the colour's own mask layer may be made first, a step of its own.
  if (layer && layer == List()->GetSourceLayer() && layer->GetFormat() == OLayer::myFORMAT_A16) m_extraSteps = 1;
  DragPath(path);
  return must ? kChange : kAny;
}

RandomPainter::Expect RandomPainter::DoOutline() {
  Run(ID_OPER_POLYGON);
  auto* outline = dynamic_cast<COperPolygon*>(Space()->GetCurOperator());
  if (!outline) return kAny;
  const bool erase = dice.Chance(25);
  // Fill mode 0 erases and 1 fills; a quarter of outlines erase.
  outline->m_options.SetFillMode(erase ? 0 : 1);
  // A rectangle of straight sides, or a few points with bends.
  std::vector<POINTF> corners;
  bool rectangle = dice.Chance(60);
  if (rectangle) {
    const POINTF c = PointInLayer(List()->GetCurLayer(), 2);
    const float rx = float(dice.Int(4, 40)), ry = float(dice.Int(4, 40));
    // Corners run clockwise from top-left, with half-sides rx and ry of 4..40 around a point
    // inside the layer.
    corners = {{c.x - rx, c.y - ry}, {c.x + rx, c.y - ry}, {c.x + rx, c.y + ry}, {c.x - rx, c.y + ry}};
  } else {
    for (int n = dice.Int(2, 5); n > 0; --n) corners.push_back(AnyPoint());
  }
  Note(erase ? " erase" : " fill");
  for (const POINTF& p : corners) Note(Pt(p));
  // For a rectangle, corners 0 and 2 are opposite, giving the true centre. With only two points, 2
  // % 2 picks corner 0 itself, so the centre is that point.
  const POINTF centre{(corners[0].x + corners[2 % corners.size()].x) / 2,
                      (corners[0].y + corners[2 % corners.size()].y) / 2};
  FreshColourAt(centre);
  OLayer* layer = List()->GetCurLayer();
  // Sides shorter than the snap to the first point close the outline early.
  const float side =
      rectangle ? float(std::min(std::fabs(corners[1].x - corners[0].x), std::fabs(corners[3].y - corners[0].y))) : 0;
  // A change is only required for a filled rectangle at full opacity whose centre is paintable on
  // a colour layer.
  const bool must = rectangle && side * Space()->m_pTransform->scale > 2 * COperPolygon::kSnapPixels && !erase &&
                    PaintableAt(centre, 0) && layer->GetFormat() == OLayer::myFORMAT_C32 &&
                    outline->m_options.GetOpacity() == 100;
  for (size_t i = 0; i < corners.size(); ++i) {
    // Rectangle corners and the first point are plain clicks. Other points are pressed and dragged
    // to a random bend.
    if (rectangle || i == 0) {
      Click(ClientOf(corners[i]));
    } else {
      Press(ClientOf(corners[i]));
      const POINTF bend = AnyPoint();
      DragTo(ClientOf(bend));
      Release(ClientOf(bend));
    }
  }
  // Closed on the first point.
  Click(ClientOf(corners[0]));
  return must ? kChange : kAny;
}

RandomPainter::Expect RandomPainter::DoShapeFill() {
  Run(ID_OPER_SHAPE);
  auto* shape = dynamic_cast<COperShape*>(Space()->GetCurOperator());
  if (!shape) return kAny;
  const ViewTransform* t = Space()->m_pTransform;
  // The shape sits at the client centre; `m_ptHandle` is the handle's offset from there.
  const POINT centre{LONG(t->clientWidth / 2), LONG(t->clientHeight / 2)};
  // In 40% of cases the handle is first dragged by up to 30 pixels each way.
  if (dice.Chance(40)) {
    const POINT handle{centre.x + shape->m_ptHandle.x, centre.y + shape->m_ptHandle.y};
    const POINT to{handle.x + dice.Int(-30, 30), handle.y + dice.Int(-30, 30)};
    Note(" handle by " + std::to_string(to.x - handle.x) + "," + std::to_string(to.y - handle.y));
    Press(handle);
    DragTo(to);
    Release(to);
  }
  const bool erase = dice.Chance(25);
  shape->m_options.SetFillMode(erase ? 0 : 1);
  Note(erase ? " erase" : " fill");
  // Maps the centre of the client centre pixel to space, unfloored, to read and recolour the pixel
  // the click will fill.
  const float in[2] = {float(centre.x) + 0.5f, float(centre.y) + 0.5f};
  float out[2];
  app->GetShowDevice()->ClientToSpace(out, in, t);
  const POINTF at{out[0], out[1]};
  FreshColourAt(at);
  OLayer* layer = List()->GetCurLayer();
  // A handle dragged over the centre takes the click there: it grabs the handle, filling nothing.
  const bool onHandle = shape->HitHandle(centre.x, centre.y);
  if (onHandle) Note(" on the handle");
  // Also needs full opacity and at least 4 shape points before a change is required.
  const bool must = !erase && !onHandle && PaintableAt(at, 0) && layer->GetFormat() == OLayer::myFORMAT_C32 &&
                    shape->m_options.GetOpacity() == 100 && shape->m_nPoints >= 4;
  Click(centre);
  return must ? kChange : kAny;
}

RandomPainter::Expect RandomPainter::DoLift() {
  // A lift while already lifted puts the piece down instead.
  if (Lifted()) return DoPutDown();
  Run(ID_OPER_LASSO);
  const POINTF c = PointInLayer(List()->GetCurLayer(), 0);
  std::vector<POINTF> outline;
  const int n = dice.Int(3, 7);
  // The outline has 3..7 points on a circle of radius 3..50. Each radius is scaled by 0.50..1.00
  // and rounded, and the first point is repeated to close the loop.
  const float r = float(dice.Int(3, 50));
  for (int i = 0; i < n; ++i) {
    const float angle = 6.2831853f * float(i) / float(n);
    const float k = float(dice.Int(50, 100)) / 100.0f;
    outline.push_back(POINTF{std::round(c.x + r * k * std::cos(angle)), std::round(c.y + r * k * std::sin(angle))});
  }
  outline.push_back(outline.front());
  Note(" around" + Pt(c) + " radius " + std::to_string(int(r)));
  DragPath(outline);
  Note(Lifted() ? " lifted" : " nothing lifted");
  return kAny;
}

namespace {
// The lifted frame's corners on the view.
void FrameCorners(COperLasso* lasso, OShowDevice* device, const ViewTransform* t, POINTF client[4]) {
  // Takes the lifted frame's four space corners and maps each to client coordinates.
  POINTF corners[4];
  lasso->m_rrFrame.GetCorners(corners);
  for (int k = 0; k < 4; ++k) {
    const float in[2] = {corners[k].x, corners[k].y};
    float out[2];
    device->SpaceToClient(out, in, t);
    client[k] = POINTF{out[0], out[1]};
  }
}
}  // namespace

RandomPainter::Expect RandomPainter::DoLiftedMove() {
  // Without a lifted piece, the move becomes a lift.
  if (!Lifted()) return DoLift();
  auto* lasso = dynamic_cast<COperLasso*>(Space()->GetCurOperator());
  POINTF c[4];
  FrameCorners(lasso, app->GetShowDevice(), Space()->m_pTransform, c);
  // Presses at the mean of the four client corners, inside the frame, then drags through the
  // midpoint to a target up to 40 pixels away.
  const POINT at{LONG((c[0].x + c[1].x + c[2].x + c[3].x) / 4), LONG((c[0].y + c[1].y + c[2].y + c[3].y) / 4)};
  const POINT to{at.x + dice.Int(-40, 40), at.y + dice.Int(-40, 40)};
  Note(" by " + std::to_string(to.x - at.x) + "," + std::to_string(to.y - at.y));
  Press(at);
  DragTo(POINT{(at.x + to.x) / 2, (at.y + to.y) / 2});
  DragTo(to);
  Release(to);
  return kAny;
}

namespace {
// A press near corner k of the frame, a little inside (a resize) or outside (a turn).
POINT NearCorner(const POINTF c[4], int k, bool inside) {
  // The step is taken along the line from corner k toward the frame's mean point. `d` is at least
  // 1, so a degenerate frame does not divide by zero.
  const float mx = (c[0].x + c[1].x + c[2].x + c[3].x) / 4, my = (c[0].y + c[1].y + c[2].y + c[3].y) / 4;
  const float dx = mx - c[k].x, dy = my - c[k].y, d = std::max(1.0f, std::hypot(dx, dy));
  // For corner (0,0) and centre (30,40), d=50. Inside gives (2.4,3.2), rounded to (2,3). Outside
  // steps 6 away, to (-3.6,-4.8), rounded to (-4,-5).
  const float step = inside ? std::min(4.0f, d / 3) : -6.0f;
  return POINT{LONG(std::lround(c[k].x + dx / d * step)), LONG(std::lround(c[k].y + dy / d * step))};
}
}  // namespace

// A corner of the frame dragged: grabbed from inside it resizes, from outside it turns.
RandomPainter::Expect RandomPainter::DragLiftedCorner(bool inside) {
  // Both corner drags fall back to a lift when nothing is lifted.
  if (!Lifted()) return DoLift();
  auto* lasso = dynamic_cast<COperLasso*>(Space()->GetCurOperator());
  POINTF c[4];
  FrameCorners(lasso, app->GetShowDevice(), Space()->m_pTransform, c);
  const int k = dice.Int(0, 3);
  const POINT at = NearCorner(c, k, inside);
  const POINT to{at.x + dice.Int(-40, 40), at.y + dice.Int(-40, 40)};
  Note(" corner " + std::to_string(k) + " by " + std::to_string(to.x - at.x) + "," + std::to_string(to.y - at.y));
  Press(at);
  DragTo(to);
  Release(to);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoLiftedRotate() { return DragLiftedCorner(false); }

RandomPainter::Expect RandomPainter::DoLiftedScale() { return DragLiftedCorner(true); }

RandomPainter::Expect RandomPainter::DoPutDown() {
  // Without a lifted piece there is nothing to put down, so a lift is made instead.
  if (!Lifted()) return DoLift();
  Run(ID_LASSO_DOWN);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoFreeMapping() {
  const int rows = List()->GetCount();
  // Free mapping needs two rows; with fewer, a layer is created instead.
  if (rows < 2) return DoCreateLayer();
  // The source: another row, marked through its flag column.
  const int dest = List()->GetCurSel();
  // Draws from rows-1 values and skips past the destination, so the source is never `dest`. With 4
  // rows and dest 1, the draws 0,1,2 give 0,2,3.
  int source = dice.Int(0, rows - 2);
  if (source >= dest) ++source;
  Run(ID_OPER_DISTORT);
  if (!(List()->GetLayer(source)->GetFlags() & LYR_FLAG_SOURCE)) {
    // The mark is a step of its own.
    BarClick(source, CLayerBar::COL_SOURCE);
    m_extraSteps = 1;
  }
  // Reselects the destination after any click on the source's flag column.
  List()->SetCurSelect(dest);
  Settle();
  Note(" source " + std::to_string(source) + " onto " + std::to_string(dest));
  auto* distort = dynamic_cast<COperDistort*>(Space()->GetCurOperator());
  if (!distort) return kAny;
  // Grid points are dragged only once the distort has a source. Each of the 3x3 points sits at the
  // client centre plus its offset.
  if (distort->m_cpLayerSrc) {
    const ViewTransform* t = Space()->m_pTransform;
    for (int n = dice.Int(1, 3); n > 0; --n) {
      const int i = dice.Int(0, 2), j = dice.Int(0, 2);
      const DistortPoint& p = distort->m_args.Point(i, j);
      const POINT at{LONG(t->clientWidth / 2 + p.x), LONG(t->clientHeight / 2 + p.y)};
      const POINT to{at.x + dice.Int(-30, 30), at.y + dice.Int(-30, 30)};
      Note(" point " + std::to_string(i) + "," + std::to_string(j) + " by " + std::to_string(to.x - at.x) + "," +
           std::to_string(to.y - at.y));
      Press(at);
      DragTo(to);
      Release(to);
    }
  }
  // In 70% of cases the mapping is rendered down; otherwise it is left pending.
  if (dice.Chance(70)) {
    Note(" rendered");
    Run(ID_DISTORT_DOWN);
  }
  return kAny;
}

RandomPainter::Expect RandomPainter::DoMove() {
  Run(ID_OPER_MOVE);
  // 80% of moves start inside the current layer, and all move by up to 30 in each direction.
  const POINTF a = dice.Chance(80) ? PointInLayer(List()->GetCurLayer(), 0) : AnyPoint();
  const POINTF b{a.x + float(dice.Int(-30, 30)), a.y + float(dice.Int(-30, 30))};
  DragStraight(a, b);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoTrim() {
  Run(ID_OPER_CROP);
  const POINTF a = AnyPoint(), b = AnyPoint();
  DragStraight(a, b);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoCreateLayer() {
  Run(ID_OPER_NEW);
  const POINTF a = AnyPoint(), b = AnyPoint();
  DragStraight(a, b);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoEyedropper() {
  Run(ID_OPER_SUCKER);
  const POINTF a = AnyPoint();
  Note(Pt(a));
  Click(ClientOf(a));
  // Picking a colour must not touch the layers or the history.
  return kKeep;
}

// ---- the commands ----------------------------------------------------------------------------

RandomPainter::Expect RandomPainter::DoUndo() {
  Run(ID_EDIT_UNDO);
  // `kHistory` makes `RunAction` skip its step-count and content checks.
  return kHistory;
}

RandomPainter::Expect RandomPainter::DoRedo() {
  Run(ID_EDIT_REDO);
  return kHistory;
}

RandomPainter::Expect RandomPainter::DoHistory() {
  // Undoes or redoes 1..6 steps straight through the space, not through the menu.
  const int n = dice.Int(1, 6);
  const bool undo = dice.Chance(50);
  Note(std::string(undo ? " undo " : " redo ") + std::to_string(n));
  // The history list finishes the work in progress as the menu's undo does.
  Space()->FinishWork();
  if (undo) Space()->Undo(n);
  else Space()->Redo(n);
  return kHistory;
}

RandomPainter::Expect RandomPainter::DoCut() {
  Run(ID_EDIT_CUT);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoCopy() {
  Run(ID_EDIT_COPY);
  // Copying only counts as a possible change while a piece is lifted.
  return Lifted() ? kAny : kKeep;
}

RandomPainter::Expect RandomPainter::DoPaste() {
  Run(ID_EDIT_PASTE);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoNewLayer() {
  Run(ID_LAYER_ADD);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoDelete() {
  Run(ID_LAYER_DELETE);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoMerge() {
  Run(ID_LAYER_MERGE);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoFilter() {
  const UINT filters[] = {ID_LAYER_BLUR, ID_LAYER_BRIGHT, ID_LAYER_HUE};
  const int which = dice.Int(0, 2);
  const bool ok = dice.Chance(60);
  // Set before the command so the dialog handler answers with it, then reset to accept. A
  // cancelled filter must leave everything as it was.
  m_filterAnswer = ok ? QDialog::Accepted : QDialog::Rejected;
  Note(std::string(which == 0 ? " blur" : which == 1 ? " brightness" : " hue") + (ok ? " OK" : " cancel"));
  Run(filters[which]);
  m_filterAnswer = QDialog::Accepted;
  return ok ? kAny : kKeep;
}

RandomPainter::Expect RandomPainter::DoLayerMenu() {
  // The two arrays are parallel, indexed by the same draw 0..5.
  const UINT commands[] = {ID_LAYER_CONVERT, ID_LAYER_CLEAR_FADE, ID_LAYER_FLIP_H,
                           ID_LAYER_FLIP_V,  ID_LAYER_ROTATE,     ID_LAYER_SCALE};
  const char* names[] = {"convert", "clear/fade", "flip h", "flip v", "rotate", "scale"};
  const int which = dice.Int(0, 5);
  Note(std::string(" ") + names[which]);
  Run(commands[which]);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoAppendix() {
  OLayer* layer = List()->GetCurLayer();
  if (!layer) return kAny;
  // The menu depends on the current layer's format, and the row is drawn from that menu's own
  // count.
  OAppendixMenu* menu = List()->GetAppendixMenu(layer->GetFormat());
  const int row = dice.Int(0, menu->GetCount() - 1);
  Note(" row " + std::to_string(row) + " " + U8(menu->GetLabel(row)));
  menu->OnHit(row);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoPaintClear() {
  Run(ID_OPER_PAINT);
  const UINT commands[] = {ID_PAINT_CLEAR, ID_PAINT_FADE, ID_PAINT_FADE75};
  const int which = dice.Int(0, 2);
  Note(which == 0 ? " clear" : which == 1 ? " fade" : " fade 75");
  Run(commands[which]);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoFlagClick() {
  // The four columns and names are parallel, indexed by one draw.
  const int columns[] = {CLayerBar::COL_HIDDEN, CLayerBar::COL_NEST, CLayerBar::COL_PROTECT, CLayerBar::COL_SOURCE};
  const char* names[] = {"hidden", "nest", "protect", "source"};
  const int row = dice.Int(0, List()->GetCount() - 1), which = dice.Int(0, 3);
  Note(" row " + std::to_string(row) + " " + names[which]);
  BarClick(row, columns[which]);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoReorder() {
  const int rows = List()->GetCount();
  // Reordering needs two rows; with fewer, a layer is added instead.
  if (rows < 2) return DoNewLayer();
  const int from = dice.Int(0, rows - 1), to = dice.Int(0, rows - 1);
  const int dy = dice.Int(-8, 8);
  Note(" row " + std::to_string(from) + " to " + std::to_string(to) + " dy " + std::to_string(dy));
  CLayerBar* bar = Frame()->GetLayerBar();
  // Mouse messages go straight to the layer bar: down on one row's name, then move and up on the
  // target row, offset by -8..8 vertically.
  bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, BarPoint(from, CLayerBar::COL_NAME, 0));
  bar->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, BarPoint(to, CLayerBar::COL_NAME, dy));
  bar->SendMessage(WM_LBUTTONUP, 0, BarPoint(to, CLayerBar::COL_NAME, dy));
  return kAny;
}

RandomPainter::Expect RandomPainter::DoSelect() {
  const int row = dice.Int(0, List()->GetCount() - 1);
  Note(" row " + std::to_string(row));
  BarClick(row, CLayerBar::COL_NAME);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoSpaceSize() {
  Run(ID_SPACE_RESIZE);
  return kAny;
}

RandomPainter::Expect RandomPainter::DoView() {
  // Eight view commands with parallel names. All of them only change the view, hence `kKeep`.
  const UINT commands[] = {ID_VIEW_ZOOM_IN,      ID_VIEW_ZOOM_OUT,    ID_VIEW_ZOOM_ONE, ID_VIEW_RESET,
                           ID_VIEW_ROTATE_LEFT, ID_VIEW_ROTATE_RIGHT, ID_VIEW_ANGLE_ZERO, ID_VIEW_FLIP};
  const char* names[] = {"zoom in", "zoom out", "1:1", "reset", "rotate left", "rotate right", "angle 0", "flip"};
  const int which = dice.Int(0, 7);
  Note(std::string(" ") + names[which]);
  Run(commands[which]);
  return kKeep;
}

RandomPainter::Expect RandomPainter::DoSaveReopen() {
  // Finishes pending work first so the save holds it. Content is snapshotted after the save, so
  // the reopened layers must match what was written.
  Space()->FinishWork();
  Run(ID_FILE_SAVE);
  Settle();
  // What is saved is what comes back.
  const std::vector<LayerState> saved = Content();
  const int sel = List()->GetCurSel();
  Run(ID_FILE_OPEN);
  Settle();
  EXPECT_TRUE(Content() == saved) << "the reopened document holds the layers saved";
  EXPECT_EQ(List()->GetCurSel(), sel);
  // Reopening may reset the history, so the undo counts are not checked.
  return kHistory;
}

const std::vector<RandomPainter::Action>& RandomPainter::Actions() {
  // Built once. Weights sum to 118, so a stroke is picked with probability 14/118. The order here
  // fixes which action each draw picks, so reordering the list changes every replay.
  static const std::vector<Action> actions = {
      {"stroke", 14, &RandomPainter::DoStroke},
      {"arc", 4, &RandomPainter::DoArc},
      {"bucket", 6, &RandomPainter::DoBucket},
      {"outline", 5, &RandomPainter::DoOutline},
      {"shape fill", 4, &RandomPainter::DoShapeFill},
      {"surgery lift", 4, &RandomPainter::DoLift},
      {"surgery move", 3, &RandomPainter::DoLiftedMove},
      {"surgery rotate", 3, &RandomPainter::DoLiftedRotate},
      {"surgery scale", 3, &RandomPainter::DoLiftedScale},
      {"surgery put down", 3, &RandomPainter::DoPutDown},
      {"free mapping", 3, &RandomPainter::DoFreeMapping},
      {"move", 4, &RandomPainter::DoMove},
      {"trim", 2, &RandomPainter::DoTrim},
      {"create layer", 3, &RandomPainter::DoCreateLayer},
      {"eyedropper", 2, &RandomPainter::DoEyedropper},
      {"undo", 6, &RandomPainter::DoUndo},
      {"redo", 4, &RandomPainter::DoRedo},
      {"history", 3, &RandomPainter::DoHistory},
      {"cut", 2, &RandomPainter::DoCut},
      {"copy", 2, &RandomPainter::DoCopy},
      {"paste", 3, &RandomPainter::DoPaste},
      {"new layer", 2, &RandomPainter::DoNewLayer},
      {"delete", 2, &RandomPainter::DoDelete},
      {"merge", 2, &RandomPainter::DoMerge},
      {"filter", 4, &RandomPainter::DoFilter},
      {"layer menu", 4, &RandomPainter::DoLayerMenu},
      {"format menu", 3, &RandomPainter::DoAppendix},
      {"paint clear", 2, &RandomPainter::DoPaintClear},
      {"flag click", 5, &RandomPainter::DoFlagClick},
      {"reorder", 3, &RandomPainter::DoReorder},
      {"select", 4, &RandomPainter::DoSelect},
      {"space size", 1, &RandomPainter::DoSpaceSize},
      {"view", 2, &RandomPainter::DoView},
      {"save and reopen", 1, &RandomPainter::DoSaveReopen},
  };
  return actions;
}

// Looks up an action by name for a scripted step. An unknown name fails the test.
bool RandomPainter::Step(const char* name) {
  for (const Action& a : Actions())
    if (std::string(a.name) == name) return RunAction(a);
  ADD_FAILURE() << "no action " << name;
  return false;
}

// Snapshots content, step count, counter and lift state before the action. The step is recorded
// even when the action fails, so the transcript ends with it.
bool RandomPainter::RunAction(const Action& action) {
  OUndoRecorder* undo = Space()->GetUndoStore();
  const std::vector<LayerState> before = Content();
  const UINT countBefore = undo->GetStepCount();
  const int32_t counterBefore = undo->GetCounter();
  const bool liftedBefore = Lifted();
  m_note.clear();
  m_extraSteps = 0;
  const Expect expect = (this->*action.run)();
  Settle();
  steps.push_back(std::string(action.name) + m_note);
  if (HasFailure()) return false;

  EXPECT_EQ(app->GetSystem()->GetErrorCount(), 0u) << "no error reached the report:\n" << Errors();
  EXPECT_EQ(Space()->GetCaptureMask(), 0u) << "no button is held";
  EXPECT_TRUE(Space()->GetCurOperator()->IsReady() || Lifted()) << "the tool is between gestures";
  if (expect != kHistory) {
    // The store is fetched again rather than reusing the pointer taken before the action.
    undo = Space()->GetUndoStore();
    const UINT countAfter = undo->GetStepCount();
    const int32_t counterAfter = undo->GetCounter();
    int added = -1;  // unknown: a full history that lost its saved state
    // Counters 5 and 7 give two added steps. If a counter is unusable, the step counts are used
    // while the history was below `SPACE_UNDO_DEPTH` before the action; otherwise the count is
    // unknown and the count checks pass.
    if (counterBefore != kCounterLost && counterAfter != kCounterLost) added = counterAfter - counterBefore;
    else if (countBefore < SPACE_UNDO_DEPTH) added = int(countAfter) - int(countBefore);
    const bool changed = !(Content() == before);
    const bool known = added >= 0;
    std::string labels;
    const char16_t* newest[4] = {};
    // Lists up to four newest step labels in the trace of any failure below.
    for (UINT i = 0, n = undo->CopyStepList(newest, 4); i < n; ++i) labels += " \"" + U8(newest[i]) + "\"";
    SCOPED_TRACE("newest steps:" + labels);
    if (liftedBefore || Lifted()) {
      // A lifted piece is mapped into its layer at every drag and recorded at its put-down.
      EXPECT_TRUE(!known || added <= 2 + m_extraSteps) << added << " steps: at most the put-down and the step itself";
    } else {
      EXPECT_TRUE(!known || added <= 1 + m_extraSteps) << added << " steps: one at most";
      // Any change to the layers must have added at least one step when the count is known.
      EXPECT_TRUE(!changed || !known || added >= 1) << "a change of the layers is one undo step";
      if (expect == kChange) {
        EXPECT_TRUE(changed) << "the gesture changed the layer";
        EXPECT_TRUE(!known || added == 1 + m_extraSteps) << added << " steps: the change is one";
      }
      if (expect == kKeep) {
        EXPECT_FALSE(changed) << "nothing changed";
        EXPECT_TRUE(!known || added == 0) << added << " steps: none";
      }
    }
  }
  return !HasFailure();
}

bool RandomPainter::Play(uint64_t playSeed, int count) {
  // Reseeding and clearing `steps` make each call replay from its seed alone.
  seed = playSeed;
  dice = PainterDice(playSeed);
  steps.clear();
  MakeDocument();
  if (HasFailure()) return false;
  const std::vector<Action>& actions = Actions();
  int total = 0;
  for (const Action& a : actions) total += a.weight;
  for (int i = 0; i < count; ++i) {
    // Walks the table, subtracting weights until the draw falls inside one. Draw 20 passes stroke
    // (14) and arc (4), leaving 2, which picks bucket.
    int pick = dice.Int(0, total - 1);
    const Action* chosen = &actions.front();
    for (const Action& a : actions) {
      if (pick < a.weight) {
        chosen = &a;
        break;
      }
      pick -= a.weight;
    }
    if (!RunAction(*chosen)) return false;
  }
  // Finishes pending work before the final check so it enters the history.
  Space()->FinishWork();
  Settle();
  CheckHistoryAndFile();
  return !HasFailure();
}

void RandomPainter::CheckHistoryAndFile() {
  steps.push_back("undo everything, redo everything, save and reopen");
  const std::vector<LayerState> now = Content();
  const UINT count = Space()->GetUndoStore()->GetStepCount();
  // Undoes exactly as many steps as the store holds, then redoes the same number. The store must
  // empty and refill, and the layers must match the state before.
  Space()->Undo(int(count));
  Settle();
  EXPECT_EQ(Space()->GetUndoStore()->GetStepCount(), 0u);
  Space()->Redo(int(count));
  Settle();
  EXPECT_EQ(Space()->GetUndoStore()->GetStepCount(), count);
  EXPECT_TRUE(Content() == now) << "undoing everything and redoing it gives the same layers";
  DoSaveReopen();
  EXPECT_EQ(app->GetSystem()->GetErrorCount(), 0u) << "no error reached the report";
}

std::vector<LayerState> RandomPainter::Content() {
  // Bytes at even offsets of mask layers are zeroed, so only the odd byte of each two-byte mask
  // pixel takes part in comparisons.
  std::vector<LayerState> layers = Layers();
  for (LayerState& l : layers)
    if (l.format == OLayer::myFORMAT_A16)
      for (size_t i = 0; i < l.pixels.size(); i += 2) l.pixels[i] = 0;
  return layers;
}

std::string RandomPainter::Errors() {
  std::string out;
  CSystem* system = app->GetSystem();
  for (uint32_t i = 0; i < system->GetErrorCount(); ++i) {
    // The buffer holds 4096 units but only 4095 are copied, so the zero filled in here always ends
    // the text.
    char16_t text[4096] = {};
    system->GetError(i)->CopyText(text, 4095);
    out += U8(text) + "\n";
  }
  return out;
}

std::string RandomPainter::Transcript() const {
  std::ostringstream out;
  // Prints the seed and step count as the environment settings for a replay, then every recorded
  // step numbered from 0.
  out << "seed " << seed << " (replay: TAVRIK_RANDOM_SEED=" << seed << " TAVRIK_RANDOM_STEPS=" << steps.size() - 1
      << ")\n";
  for (size_t i = 0; i < steps.size(); ++i) out << "  " << i << ". " << steps[i] << "\n";
  return out.str();
}
