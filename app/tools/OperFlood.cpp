/*
 * Bucket tool that fills whatever regions a press or drag floods, writing one undo step per
 * stroke. A press runs FloodBegin, which picks the target layer (in auto-layer mode, a layer the
 * list finds by colour), readies the shared mask and clears the layer's marks. Each point of the
 * stroke then runs Flood, which floods within a radius and merges the result into the mask while
 * growing m_rcLimit and the marked blocks. On release, FloodEnd backs up those blocks, and Fill
 * traces the mask, smooths and pushes out each contour through CompleteContour and blends the
 * polygon into the layer. m_myState keeps the order ready, flooding, flooded, ready.
 */
#include "OperFlood.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/PaintSpace.h"
#include "core/ViewDC.h"
#include "odata/GError.h"
#include "panels/MyListLayer.h"
#include "platform/gui/Dc.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Slider.h"
#include "tools/BucketBlend.h"
#include "tools/FloodOutline.h"
#include "tools/OutlineFill.h"
#include "tools/SizeGesture.h"

namespace {

constexpr COLORREF kCursorPen = 0x808080;
// The polygon filler's grid: 16 x 16 sub-samples, coverage 0..256.
constexpr int kSubSamples = 16;
constexpr const char16_t* kNotTarget = u"!m_poLayer==m_pPaintSpace->m_pwndListLayer->GetLayer(m_nTarget)";

// Holds a slider's label and inclusive range. GetOption and SetOption clamp every value to it, so
// an option stays in range even before its slider exists.
struct OptionSpec {
  const char16_t* label;
  int min, max;
};
constexpr OptionSpec kOptions[COperFlood::myOPTION_COUNT] = {{u"容差", 0, 100}, {u"平滑", 1, 10}, {u"扩张", 0, 10}};

// The filler goes back to its ready state however the fill ends.
struct FillReset {
  OShape* filler;
  ~FillReset() { filler->Reset(); }
};

}  // namespace

COperFlood::COperFlood() { m_nOptionToolBar = IDR_OPT_FLOOD; }

COperFlood::~COperFlood() = default;

UINT COperFlood::GetID() { return ID_OPER_FLOOD; }

DragThresholds COperFlood::GetDragThresholds() const {
  return {{DragThreshold::myAXIS, 0}, {DragThreshold::myAXIS, 0}, {DragThreshold::myAXIS, 12}};
}

// ---------------------------------------------------------------------------------------------
// Activation and options

void COperFlood::CreateComponents() {
  // Each component is made only when missing, so a repeated activation reuses what is there;
  // Deactivate releases all three.
  if (!m_cpShape) m_cpShape = NewShapeFiller(m_pPaintSpace);
  if (!m_cpFlood)
    m_cpFlood = static_cast<OFlood*>(NewToolComponent(m_pPaintSpace, u"XFlood", u"OFlood", u"!m_cpFlood.IsValid()"));
  if (!m_cpTracer)
    m_cpTracer = static_cast<OCreateShapeFromBitmap*>(NewToolComponent(
        m_pPaintSpace, u"XCreateShapeFromBitmap", u"OCreateShapeFromBitmap", u"!m_cpTracer.IsValid()"));
}

int COperFlood::Activate() {
  try {
    CreateComponents();
    // A zero maximum means the tool was never sized. The maximum becomes half the larger client
    // side (at least 1) and the radius half of that: a 1200 x 800 view gives 600 and 300.
    if (m_fMaxRadius == 0) {
      const ViewTransform* v = m_pPaintSpace->m_pTransform;
      m_fMaxRadius = float(std::max(int(std::max(v->clientWidth, v->clientHeight)) / 2, 1));
      m_fRadius = m_fMaxRadius / 2;
    }
    return COperation::Activate();
  }
  GCATCH(GetClassName(), u"::Activate()")
}

void COperFlood::Deactivate() {
  DropFlooding();
  m_mask.Free();
  m_cpShape.Release();
  m_cpFlood.Release();
  m_cpTracer.Release();
  m_qOutline.clear();
  m_qSmooth.clear();
}

BOOL COperFlood::CreateOptionWindows(gui::GWindow* optionBar) {
  // The base windows fill slot 0 and are made once, and sliders take the slots after it. A slider
  // that fails to create is deleted and the call fails; sliders already made stay and are skipped
  // next time.
  if (!m_apOptionWnd[0] && !COperation::CreateOptionWindows(optionBar)) return FALSE;
  for (int i = 0; i < myOPTION_COUNT; ++i) {
    if (m_apSlider[i]) continue;
    auto* slider = new CMySlider();
    if (!slider->Create(optionBar, 64, 21)) {
      delete slider;
      return FALSE;
    }
    slider->SetLabel(kOptions[i].label);
    slider->SetRange(kOptions[i].min, kOptions[i].max);
    slider->SetValue(m_anOption[i]);
    m_apSlider[i] = slider;
    m_apOptionWnd[1 + i] = slider;
  }
  return TRUE;
}

int COperFlood::GetOption(int option) const {
  const int v = m_apSlider[option] ? m_apSlider[option]->GetValue() : m_anOption[option];
  return std::clamp(v, kOptions[option].min, kOptions[option].max);
}

void COperFlood::SetOption(int option, int value) {
  m_anOption[option] = std::clamp(value, kOptions[option].min, kOptions[option].max);
  if (m_apSlider[option]) m_apSlider[option]->SetValue(m_anOption[option]);
}

// From 35 the toggle goes to 100 and remembers 35, and the next switch returns to 35. A remembered
// value above 99 returns 10 instead.
void COperFlood::SwitchTolerance() {
  const int now = GetOption(myTOLERANCE);
  if (now < 100) {
    m_nSavedTolerance = now;
    SetOption(myTOLERANCE, 100);
  } else {
    SetOption(myTOLERANCE, m_nSavedTolerance > 99 ? 10 : m_nSavedTolerance);
  }
}

BOOL COperFlood::OnCmdMsg(UINT id, CmdUIState* ui) {
  // With ui the command is only described: enabled for a mask (A16) layer, checked when that layer
  // is flagged as the source. Without ui it makes the current layer the source.
  if (id != ID_FLOOD_AUTOLAYER) return COperation::OnCmdMsg(id, ui);
  CMyListLayer* list = m_pPaintSpace->m_pwndListLayer;
  OLayer* layer = list ? list->GetCurLayer() : nullptr;
  if (ui) {
    const BOOL mask = layer && layer->GetFormat() == OLayer::myFORMAT_A16;
    ui->Enable(mask);
    ui->SetCheck(mask && (layer->GetFlags() & LYR_FLAG_SOURCE));
  } else if (list) {
    list->SetCurLayerAsSource();
  }
  return TRUE;
}

void COperFlood::OnEnvironmentVaryNotify(const char16_t*, DWORD, void*) {
  // A change of the layers ends a flooding. (The layer the list makes for the auto-layer
  // mode announces itself while FloodBegin runs, before the flooding starts.)
  try {
    FinishWork();
  }
  GCATCH(GetClassName(), u"::OnEnvironmentVaryNotify()")
}

// ---------------------------------------------------------------------------------------------
// Radii

int COperFlood::FloodRadius() const {
  const float scale = m_pPaintSpace->m_pTransform->scale;
  // The screen radius is divided by the zoom scale, the expansion is taken off, and the result is
  // kept within 10..kMaxReach. Radius 300 at scale 2 with expand 3 floods within 147.
  const float r = std::clamp(m_fRadius / scale - float(GetOption(myEXPAND)), 10.0f, float(CFloodMask::kMaxReach));
  return int(std::floor(r));
}

int COperFlood::CursorRadius() const {
  const float scale = m_pPaintSpace->m_pTransform->scale;
  // Uses the same clamp without the expansion, scaled back to the screen. 150 space pixels at
  // scale 2 draw 300, matching the flood's 147 plus the expansion of 3.
  return int(std::floor(std::clamp(m_fRadius / scale, 10.0f, float(CFloodMask::kMaxReach)) * scale));
}

// ---------------------------------------------------------------------------------------------
// Flooding

void COperFlood::Status(const char16_t* text) {
  m_pPaintSpace->ShowStatus(text);
}

void COperFlood::DropFlooding() {
  m_myState = myREADY;
  m_nFloods = 0;
  m_cpLayer = nullptr;
  m_cpSource = nullptr;
}

BOOL COperFlood::FloodBegin() {
  try {
    GVERIFY(m_myState == myREADY, u"!m_myState==myREADY");
    CMyListLayer* list = m_pPaintSpace->m_pwndListLayer;
    if (!list) return FALSE;
    m_nFloods = 0;
    // The current selection is the step's target unless auto-layer mode picks another layer below.
    m_nTarget = list->GetCurSel();
    OLayer* current = list->GetCurLayer();
    if (!current) {
      Status(u"没有图层可填充");
      return FALSE;
    }
    m_cpSource = list->GetSourceLayer();
    // Auto-layer mode needs the source to be the current layer itself and a mask layer. The fill
    // then goes to the layer the list finds for the foreground colour, and a failed lookup ends
    // the press without a message.
    m_bAutoLayer = m_cpSource.get() == current && current->GetFormat() == OLayer::myFORMAT_A16;
    OLayer* target = current;
    if (m_bAutoLayer) {
      // The list keeps colours as 0x00BBGGRR.
      const uint32_t rgb = m_pPaintSpace->GetColor(0);
      const COLORREF bgr = ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
      target = list->GetDestLayerByColor(bgr, &m_nTarget);
      if (!target) return FALSE;
    }
    const uint32_t flags = target->GetFlags();
    if (flags & LYR_FLAG_HIDDEN) {
      Status(u"图层不可见，未填充");
      return FALSE;
    }
    if (flags & LYR_FLAG_PROTECT) {
      Status(u"图层有写保护");
      return FALSE;
    }
    RECT rc;
    target->GetRect(&rc);
    if (m_cpSource) {
      RECT s;
      m_cpSource->GetRect(&s);
      rc = RECT{std::max(rc.left, s.left), std::max(rc.top, s.top), std::min(rc.right, s.right),
                std::min(rc.bottom, s.bottom)};
    }
    if (!m_mask.Prepare(rc)) return FALSE;
    m_cpLayer = target;
    // Starts inverted so that the first flood's rectangle replaces it through the min and max in
    // Flood.
    m_rcLimit = RECT{20000, 20000, -20000, -20000};
    // Each flood then marks the blocks it changed, and FloodEnd backs up and locks only marked
    // blocks.
    m_cpLayer->PAT_MarkClear();
    m_myState = myFLOODING;
    return TRUE;
  }
  GCATCH(GetClassName(), u"::FloodBegin()")
}

BOOL COperFlood::Flood(POINT client) {
  try {
    GVERIFY(m_myState == myFLOODING, u"!m_myState==myFLOODING");
    // The client pixel's centre is mapped into space and floored, so the seed is the space pixel
    // under it.
    const float c[2] = {float(client.x) + 0.5f, float(client.y) + 0.5f};
    float s[2];
    m_pPaintSpace->GetShowDevice()->ClientToSpace(s, c, m_pPaintSpace->m_pTransform);
    const POINT seed{LONG(std::floor(s[0])), LONG(std::floor(s[1]))};
    const int r = FloodRadius();
    // The box spans the flood radius plus the expansion around the seed; if PrepareBox refuses,
    // this point floods nothing.
    if (!m_mask.PrepareBox(seed, GetOption(myEXPAND) + r)) return FALSE;
    DWORD* box = m_mask.Box();
    const RECT& rcBox = m_mask.BoxRect();
    // The box starts from the mask (every other bit cleared): a press inside an earlier
    // region floods nothing.
    if (!m_cpFlood->CopyBitmapToBitbox(box, &rcBox, m_mask.Mask(), &m_mask.MaskRect())) return FALSE;
    // Colours are compared on the source when there is one, otherwise on the target.
    OLayer* compared = m_cpSource ? m_cpSource.get() : m_cpLayer.get();
    RECT out;
    if (!m_cpFlood->Flood(box, &rcBox, &m_mask.End(), &seed, unsigned(GetOption(myTOLERANCE)), compared, &out))
      return FALSE;
    m_cpLayer->PAT_MarkSet(&out, nullptr);
    ++m_nFloods;
    // The box is merged into the mask, within radius r of the seed, only after a successful flood,
    // so a later point in this region floods nothing.
    m_cpFlood->MergeBitboxToBitmap(m_mask.Mask(), &m_mask.MaskRect(), box, &rcBox, &seed, r);
    // Union of every flood's rectangle; FloodEnd marks and backs up all of it, and Fill draws
    // inside it.
    m_rcLimit = RECT{std::min(m_rcLimit.left, out.left), std::min(m_rcLimit.top, out.top),
                     std::max(m_rcLimit.right, out.right), std::max(m_rcLimit.bottom, out.bottom)};
    return TRUE;
  }
  GCATCH(GetClassName(), u"::Flood()", ->AppendArg(GArgInt(client.x))->AppendArg(GArgInt(client.y)))
}

void COperFlood::FloodEnd() {
  if (m_myState != myFLOODING) return;
  // However the fill ends, the tool is ready for the next press and holds no layer.
  struct Ready {
    COperFlood* tool;
    ~Ready() { tool->DropFlooding(); }
  } ready{this};
  // A stroke in which no flood succeeded writes no step, and the guard still resets the tool.
  if (m_nFloods == 0) return;
  try {
    // Fill sets myREADY first thing, and the guard does the same on every exit.
    m_myState = myFLOODED;
    OLayer* layer = m_cpLayer;
    CMyListLayer* list = m_pPaintSpace->m_pwndListLayer;
    // The step holds the marked blocks as they were; it is written only when the fill wrote
    // into them, as the other fill tools do: a step that changes nothing would lie in the history.
    CToolUndoWriter step(m_pPaintSpace, m_nTarget, layer, kNotTarget, 64);
    step.WriteInt(list->GetCurSel());
    // The pushed-out, smoothed edge may pass a flood's own blocks anywhere in the floods'
    // bounding box, where Fill writes: the step holds all of it, so undo takes all of it back.
    layer->PAT_MarkSet(&m_rcLimit, nullptr);
    GCompRef<OData> old = layer->PAT_Backup(FALSE);
    step.AddData(old);
    // The colour is forced opaque and the smoothing option is doubled into a window size, so
    // option 3 smooths over 6 points. When Fill fails, the call returns before Commit, so no step
    // is committed.
    if (!Fill(m_pPaintSpace->GetColor(0) | 0xFF000000u, 2 * GetOption(mySMOOTH), float(GetOption(myEXPAND))))
      return;
    step.Commit(&m_parts.m_xUndoInner, OUTLINE_FILL_TAG, u"油漆桶填充");
    layer->MipRefresh(&m_rcLimit);
  }
  GCATCH(GetClassName(), u"::OnLButtonUp()")
}

BOOL COperFlood::Fill(uint32_t colour, int smooth, float expand) {
  try {
    m_myState = myREADY;
    FillReset reset{m_cpShape};
    // Three points or fewer enclose no area, so the tracer is closed and nothing is filled.
    const int n = m_cpTracer->Begin(m_mask.Mask(), &m_mask.MaskRect(), &m_rcLimit);
    if (n <= 3) {
      m_cpTracer->End();
      return FALSE;
    }
    RECT rc = m_rcLimit;
    m_qOutline.clear();
    m_qSmooth.clear();
    m_cpShape->CollectBegin(kSubSamples);
    POINT p;
    int fresh = 0;
    // fresh marks the first point of a new contour, so the contour before it is completed first;
    // the last contour is completed after the loop.
    while (m_cpTracer->GetPoint(&p, &fresh)) {
      if (fresh) CompleteContour(smooth, expand);
      flood_outline::AddPoint(&m_qOutline, POINTF{float(p.x), float(p.y)});
    }
    CompleteContour(smooth, expand);
    const BOOL ok = m_cpShape->CollectEnd();
    m_cpTracer->End();
    if (!ok || rc.right <= rc.left || rc.bottom <= rc.top) return FALSE;

    RECT layerRc;
    m_cpLayer->GetRect(&layerRc);
    rc = RECT{std::max(rc.left, layerRc.left), std::max(rc.top, layerRc.top), std::min(rc.right, layerRc.right),
              std::min(rc.bottom, layerRc.bottom)};
    if (rc.right <= rc.left || rc.bottom <= rc.top) return FALSE;
    // rc lies in the floods' bounding box, marked before the step's backup (FloodEnd).
    LayerLock lock;
    // Only marked blocks are locked. rc stays inside them because FloodEnd marked the whole
    // bounding box.
    GCHECK(lock.Lock(m_cpLayer, LYR_LOCK_MARKED));
    // A four-byte layer blends the opaque colour by coverage, and a two-byte mask layer is blended
    // without a colour.
    const bool colourLayer = lock.nPixelSize == 4;
    ScanIntoLayer(m_cpShape, rc, layerRc, lock, [&](BYTE* line, const uint16_t* k, int n) {
      if (colourLayer) bucket::BlendRowC32(reinterpret_cast<uint32_t*>(line), k, n, colour);
      else bucket::BlendRowA16(reinterpret_cast<uint16_t*>(line), k, n);
    });
    return TRUE;
  }
  GCATCH(GetClassName(), u"::Fill()",
         ->AppendArg(GArgInt(m_rcLimit.left))
             ->AppendArg(GArgInt(m_rcLimit.top))
             ->AppendArg(GArgInt(m_rcLimit.right))
             ->AppendArg(GArgInt(m_rcLimit.bottom)))
}

BOOL COperFlood::CompleteContour(int smooth, float expand) {
  try {
    BOOL ok = FALSE;
    // A contour longer than four times the window (more than 24 points for window 6) is closed by
    // repeating its first point. It is then smoothed into m_qSmooth and pushed out by expand; if
    // Expand refuses, the contour is dropped.
    if (m_qOutline.size() > size_t(4 * smooth)) {
      flood_outline::AddPoint(&m_qOutline, m_qOutline.front());
      flood_outline::Smooth(m_qOutline, smooth, &m_qSmooth);
      ok = flood_outline::Expand(&m_qSmooth, expand);
    } else if (m_qOutline.size() >= 3 && flood_outline::Turning(m_qOutline) > 0) {
      // A region shorter round than the smoothing window (up to a few pixels) would vanish
      // under it, and the click that flooded it would fill nothing: it is filled as traced,
      // whole pixels (the push outwards, made for smoothed edges, would skew its corners). A
      // hole that small still vanishes, so a speck inside a region is filled over.
      m_qSmooth = m_qOutline;
      ok = TRUE;
    }
    // m_qSmooth is collected only for an accepted contour, so a dropped contour adds nothing to
    // the filler. The outline is cleared either way, ready for the next contour.
    if (ok) {
      bool first = true;
      for (const POINTF& q : m_qSmooth) {
        const float xy[2] = {q.x, q.y};
        m_cpShape->Collect(xy, first ? TRUE : FALSE);
        first = false;
      }
    }
    m_qOutline.clear();
    return ok;
  }
  GCATCH(GetClassName(), u"::CompleteCircle()")
}

// The fill's step has the outline tools' form; another tag makes the replay throw
// "Should not get here!".
BOOL COperFlood::ApplyUndoStep(CToolUndoReplay& step) { return ReplayOutlineFill(step); }

// ---------------------------------------------------------------------------------------------
// Messages

BOOL COperFlood::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  try {
    switch (msg) {
      case WM_PAINT: OnDraw(); return TRUE;
      case WM_SETCURSOR: return SetToolCursor(lParam, result, IDC_FLOOD);
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: OnLButtonDown(MsgPoint(lParam)); return TRUE;
      case WM_LBUTTONUP:
        // On release the button bit is freed, the stroke is filled and its step written, and then
        // the composite and the view are redrawn.
        ReleaseButtonBit(myLEFT);
        FloodEnd();
        m_nLButton = myUP;
        m_pPaintSpace->InvalidateComposite();
        m_pPaintSpace->InvalidateView(TRUE);
        return TRUE;
      case WM_MOUSEMOVE: OnMouseMove(wParam, MsgPoint(lParam)); return TRUE;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONDBLCLK:
        EndGesture();
        return NavigationMsg(msg, wParam, lParam, result);
      case WM_RBUTTONUP:
        RightButtonUp(lParam);
        return TRUE;
      case WM_MOUSEWHEEL:
        EndGesture();
        if (OnMouseWheel(wParam)) {
          if (result) *result = TRUE;
          return TRUE;
        }
        return NavigationMsg(msg, wParam, lParam, result);
      case WM_KEYDOWN:
        // Only the space key is handled here, and the gesture begins only when no flooding is
        // under way.
        if (wParam != VK_SPACE) return FALSE;
        if (SpaceDown(lParam) && m_myState == myREADY) BeginGesture(m_ptMouse);
        return TRUE;
      case WM_KEYUP:
        if (wParam != VK_SPACE) return FALSE;
        EndGesture();
        if (SpaceUp()) {
          // A tap: the radius as it was at the key press, then the ring menu.
          m_fRadius = m_fMaxRadius * std::clamp(m_fGestureRatio, 0.0f, 1.0f);
          m_ptRButton = m_ptMouse;
          OnRButtonUp_Function(m_ptMouse);
        }
        return TRUE;
      case WM_SIZE:
        m_fMaxRadius = float(std::max(std::max(int(LOWORD(lParam)), int(HIWORD(lParam))) / 2, 1));
        m_fRadius = std::min(m_fRadius, m_fMaxRadius);
        return FALSE;  // the space sizes its view too
      case WM_HSCROLL:
      case WM_VSCROLL:
        EndGesture();
        return NavigationMsg(msg, wParam, lParam, result);
      case WM_TIMER: return TRUE;
      case WM_CAPTURECHANGED:
        // An interrupted flooding is dropped without a fill.
        if (DropButtons(FALSE)) DropFlooding();
        return TRUE;
      case WM_MOUSELEAVE:
        EndGesture();
        DrawCursorCircle(nullptr, nullptr, FALSE);
        return TRUE;
      default: return NavigationMsg(msg, wParam, lParam, result);
    }
  }
  GCATCH(GetClassName(), u"::OnWndMsg()", ->AppendArg(GArgUint(msg)))
}

void COperFlood::OnLButtonDown(POINT pt) {
  try {
    // A press ends any gesture. A stroke starts only from the ready state, and a refused
    // FloodBegin leaves the tool ready with nothing flooded.
    EndGesture();
    ButtonDown(myLEFT, pt);
    if (m_myState == myREADY && FloodBegin()) Flood(pt);
  }
  GCATCH(GetClassName(), u"::OnLButtonDown()", ->AppendArg(GArgInt(pt.x))->AppendArg(GArgInt(pt.y)))
}

void COperFlood::OnMouseMove(WPARAM wParam, POINT pt) {
  try {
    const DWORD moved = MouseMove(wParam, pt);
    if (moved & myMOVE_DROPPED) {
      DropFlooding();
      return;
    }
    if (m_nMButton == myDRAGGING || m_nRButton == myDRAGGING) return;
    // While the left button drags, each move floods from its own point into the same mask, so a
    // drag gathers regions into one fill.
    if (m_nLButton == myDRAGGING) {
      DrawCursorCircle(nullptr, &pt, TRUE);
      if (m_myState == myFLOODING) Flood(pt);
      return;
    }
    // Hovering in the ready state with no button down sizes the radius during a gesture, moves the
    // circle and takes focus for the keys.
    if (m_myState == myREADY && !(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) {
      if (m_bGesture) TrackGesture(pt);
      DrawCursorCircle(nullptr, &pt, TRUE);
      if (IPaintSpaceHost* host = m_pPaintSpace->GetHost()) host->TakeFocus();
    }
  }
  GCATCH(GetClassName(), u"::OnMouseMove()", ->AppendArg(GArgInt(pt.x))->AppendArg(GArgInt(pt.y)))
}

void COperFlood::OnRButtonUp_Function(POINT pt) {
  try {
    if (m_myState != myREADY) {
      // A right click while flooding drops the flooding: no fill, no step.
      DropFlooding();
      return;
    }
    if (m_pPaintSpace->GetCaptureMask() == 0) ShowRingMenu(pt);
  }
  GCATCH(GetClassName(), u"::OnRButtonUp_Function()")
}

BOOL COperFlood::OnMouseWheel(WPARAM wParam) {
  // Ctrl and Shift keep their view meaning (zoom, sideways scroll).
  if ((wParam & (MK_CONTROL | MK_SHIFT)) || m_nLButton || m_nMButton || m_nRButton || m_myState != myREADY)
    return FALSE;
  if (!IsCursorOverView()) return FALSE;
  // A positive delta shrinks the radius by a fifth and a negative one grows it by a fifth: 300
  // becomes 240 or 360, then is held within 1..maximum.
  const int delta = int16_t(HIWORD(wParam));
  m_fRadius = delta > 0 ? m_fRadius - m_fRadius * 0.2f : m_fRadius * 1.2f;
  m_fRadius = std::max(std::min(m_fRadius, m_fMaxRadius), 1.0f);
  DrawCursorCircle(nullptr, &m_ptMouse, TRUE);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Drawing and the SPACE gesture

void COperFlood::OnDraw() {
  try {
    m_pPaintSpace->OnDraw(nullptr);
    // The repaint has erased every overlay.
    m_bCursorShown = FALSE;
    if (m_bGesture) {
      CViewDC dc(m_pPaintSpace->GetHost());
      DrawSizeGesture(dc.Get(), m_ptGesture, kCursorPen);
    }
  }
  GCATCH(GetClassName(), u"::OnDraw()")
}

void COperFlood::DrawCursorCircle(gui::DeviceContext* dc, const POINT* pt, BOOL show) {
  std::optional<CViewDC> own;
  if (!dc) {
    own.emplace(m_pPaintSpace->GetHost());
    dc = own->Get();
  }
  if (!dc) return;
  const auto circle = [&] { DrawSizeCircle(dc, m_ptCursor, m_nCursorShown, kCursorPen); };
  // The shown circle is taken off by drawing it again at its recorded place and radius, so those
  // values must still be the last ones drawn.
  if (m_bCursorShown) {
    circle();
    m_bCursorShown = FALSE;
  }
  if (!show) return;
  // The radius is recorded when the circle is drawn, so a zoom between showing and hiding still
  // erases the circle that was drawn.
  m_nCursorShown = CursorRadius();
  if (pt) m_ptCursor = *pt;
  circle();
  m_bCursorShown = TRUE;
}

void COperFlood::BeginGesture(POINT pt) {
  if (m_bGesture) return;
  m_bGesture = TRUE;
  // -1 lies below every value in 0..1. The starting ratio is kept for the space tap and for
  // flicks.
  m_fGestureMax = -1.0f;
  m_ptGesture = pt;
  m_fGestureRatio = m_fRadius / m_fMaxRadius;
  m_pPaintSpace->InvalidateView(FALSE);
}

void COperFlood::EndGesture() {
  if (!m_bGesture) return;
  m_bGesture = FALSE;
  m_pPaintSpace->InvalidateView(TRUE);
}

void COperFlood::TrackGesture(POINT pt) {
  const float v = SizeGestureValue(int(pt.x - m_ptGesture.x), int(pt.y - m_ptGesture.y), m_fGestureRatio);
  m_fGestureMax = std::max(m_fGestureMax, v);
  // Values 0..1 set the radius in proportion. 10 and 20 set it through SizeGestureFlick from the
  // starting ratio and end the gesture, and 30 ends it with the radius as it stands. Any other
  // value changes nothing.
  if (v >= 0.0f && v <= 1.0f) {
    m_fRadius = m_fMaxRadius * v;
  } else if (v == 10.0f || v == 20.0f) {
    m_fRadius = m_fMaxRadius * SizeGestureFlick(v, m_fGestureRatio);
    EndGesture();
  } else if (v == 30.0f) {
    EndGesture();
  }
}

// ---------------------------------------------------------------------------------------------
// Ring menu

const char16_t* COperFlood::XMenu::GetLabel(UINT item, int state) {
  // The bottom-left sector is the tolerance switch and is labelled only when state is positive;
  // other sectors come from the fill tools' menu.
  if (item == FLOWER_SECTOR_BOTTOMLEFT) return state > 0 ? u"容差切换" : u"";
  return CFillToolMenu::GetLabel(item, state);
}

void COperFlood::XMenu::Run(int x, int y, UINT item, DWORD popupTick) {
  if (item == FLOWER_SECTOR_BOTTOMLEFT) m_pFlood->SwitchTolerance();
  else CFillToolMenu::Run(x, y, item, popupTick);
}
