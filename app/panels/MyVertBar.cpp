/*
 * A dockable vertical panel window that shows one page window at a time from a small stack: a root
 * page in slot 0, pages pushed above it, and a registered but hidden next page that a forward tab
 * reaches. RefreshTitlePath works out the quadrilateral of the back or forward tab in the title
 * row from the page stack and the client width; Paint draws the title, tab and close button from
 * it, and clicks on the tab call Navigate. A press on the top or bottom edge starts a splitter
 * drag: the dock bar is asked for the allowed range, a topmost tracker line follows the mouse, and
 * on release the new y is sent back. The mouse handlers keep one press state in m_nState from
 * button down until release or capture loss, and the dock bar sets the docked and working sizes
 * through WM_MYVB_* messages.
 */
#include "panels/MyVertBar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/DockBar.h"
#include "frame/DockContext.h"
#include "frame/ResourceIds.h"
#include "odata/GError.h"
#include "platform/gui/Resources.h"

namespace {

// Colours (COLORREF).
constexpr COLORREF kText = 0x202424;
// Colours of the back and forward tab: its text, outline, top edge line and fill.
constexpr COLORREF kTabText = 0xFFFFFF;
constexpr COLORREF kTabOutline = 0x5A5C5C;
constexpr COLORREF kTabTop = 0xB8BCBC;
constexpr COLORREF kTabFace = 0x989C9C;
// The panel's face and the light and dark lines of its raised and sunken edges.
constexpr COLORREF kFace = 0xE4E8E8;
constexpr COLORREF kHighlight = 0xFFFFFF;
constexpr COLORREF kShadow = 0x9CA0A0;
constexpr COLORREF kGlyph = 0x303434;
constexpr COLORREF kTracker = 0x505458;

// Titles stay on one line, show '&' as it is, and end in an ellipsis when cut.
constexpr UINT kTextFormat = gui::DT_SINGLELINE | gui::DT_NOPREFIX | gui::DT_END_ELLIPSIS;

// The close button: 14 pixels square, 21 in from the right, 4 down.
constexpr int kCloseLeftIn = 21, kCloseTop = 4, kCloseRightIn = 7, kCloseBottom = 18;

// Draws a one-pixel frame inside rc, the top and left lines in topLeft and the right and bottom
// lines in bottomRight; swapping the colours turns a raised edge into a sunken one.
void Draw3dRect(gui::DeviceContext& dc, const RECT& rc, COLORREF topLeft, COLORREF bottomRight) {
  dc.FillSolidRect(RECT{rc.left, rc.top, rc.right - 1, rc.top + 1}, topLeft);
  dc.FillSolidRect(RECT{rc.left, rc.top, rc.left + 1, rc.bottom - 1}, topLeft);
  dc.FillSolidRect(RECT{rc.right - 1, rc.top, rc.right, rc.bottom}, bottomRight);
  dc.FillSolidRect(RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}, bottomRight);
}

}  // namespace

// The splitter drag's tracker line: a thin window above everything, since the line crosses
// the neighbouring bar.
class CMyVertBar::Tracker final : public gui::GWindow {
 public:
  ~Tracker() override { DestroyWindow(); }
  BOOL Place(const RECT& rc) {
    // The window is created on the first placement only; as a tool window that never activates,
    // showing or moving it does not take activation from the application's windows.
    if (!GetSafeHwnd() &&
        !CreateEx(WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, nullptr, rc, WS_POPUP))
      return FALSE;
    SetBackgroundColor(kTracker);
    return SetWindowPos(nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                        SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Paints its whole client in the tracker colour itself instead of leaving the paint to the
    // base window.
    if (msg == WM_PAINT) {
      RECT rc;
      GetClientRect(&rc);
      gui::DeviceContext(GetScreenImage()).FillSolidRect(rc, kTracker);
      return 0;
    }
    return GWindow::WindowProc(msg, wParam, lParam);
  }
};

CMyVertBar::CMyVertBar() = default;

CMyVertBar::~CMyVertBar() {
  m_pTracker.reset();
  DestroyWindow();
}

// The window starts with an empty rectangle; the title given becomes the root title.
BOOL CMyVertBar::Create(gui::GWindow* parent, UINT id, const char16_t* title) {
  if (!GWindow::Create(parent, RECT{0, 0, 0, 0}, WS_CHILD | WS_VISIBLE)) return FALSE;
  SetDlgCtrlID(id);
  return OnCreate(title);
}

// The same for a Qt widget parent.
BOOL CMyVertBar::Create(QWidget* parent, UINT id, const char16_t* title) {
  if (!GWindow::Create(parent, RECT{0, 0, 0, 0}, WS_CHILD | WS_VISIBLE)) return FALSE;
  SetDlgCtrlID(id);
  return OnCreate(title);
}

// Shared by both Create overloads; the dock context and font are made only when missing, so a
// second call keeps them. A null title becomes an empty one.
BOOL CMyVertBar::OnCreate(const char16_t* title) {
  m_nState = myIDLE;
  m_astrTitle[0] = title ? title : u"";
  SetClassCursor(gui::LoadCursor(gui::IDC_ARROW));
  SetBackgroundColor(kFace);
  if (!m_pDockContext) m_pDockContext = std::make_unique<CMyDockContext>(GetSafeHwnd());
  if (!m_hFont) m_hFont = gui::GetStockFont();
  return TRUE;
}

// ---- pages --------------------------------------------------------------------------------------

void CMyVertBar::SetToolStrip(HWND window, const char16_t* title) {
  // Replaces the root page and, when given, its title; the window is placed and shown only while
  // the root is the current page, and the window it replaces is neither hidden nor notified.
  m_ahPage[0] = window;
  if (title) m_astrTitle[0] = title;
  m_nState = myIDLE;
  if (window && m_uPagePos == 0) {
    PlacePage(window);
    ShowPage(window, true);
  }
  RefreshTitlePath();
  Redraw();
}

BOOL CMyVertBar::SetRootPage(HWND page, const char16_t* title) {
  // Only while a slot above the current page exists: with myPAGECOUNTMAX at N, the current
  // position may be at most N - 2.
  if (m_uPagePos > myPAGECOUNTMAX - 2) return FALSE;
  if (m_ahPage[0]) {
    // Registered, not shown: the forward tab leads to it.
    m_ahPage[m_uPagePos + 1] = page;
    m_astrTitle[m_uPagePos + 1] = title ? title : u"";
  } else {
    // Without a root yet the page becomes the root and is shown at once.
    m_ahPage[0] = page;
    m_astrTitle[0] = title ? title : u"";
    PlacePage(page);
    ShowPage(page, true);
  }
  RefreshTitlePath();
  Redraw();
  return TRUE;
}

BOOL CMyVertBar::PushPage(HWND page, const char16_t* title) {
  // The new page takes the slot above the current one, replacing whatever was registered there,
  // such as a forward target, without notice.
  if (m_uPagePos + 1 > myPAGECOUNTMAX - 1) return FALSE;
  m_ahPage[m_uPagePos + 1] = page;
  m_astrTitle[m_uPagePos + 1] = title ? title : u"";
  // The old current page is hidden, not closed, so Back can show it again.
  ShowPage(m_ahPage[m_uPagePos], false);
  PlacePage(page);
  ShowPage(page, true);
  ++m_uPagePos;
  RefreshTitlePath();
  Redraw();
  return TRUE;
}

// Returns TRUE only when the current page changed; the tab is recomputed and the bar redrawn in
// every case.
BOOL CMyVertBar::Navigate(WPARAM kind) {
  BOOL changed = FALSE;
  if (kind == VB_NAV_HOME && m_uPagePos > 0) {
    ShowPage(m_ahPage[m_uPagePos], false);
    PlacePage(m_ahPage[0]);
    ShowPage(m_ahPage[0], true);
    // Home closes every stacked page from the top down to slot 1, so a forward target in slot 1 is
    // dropped too; the unsigned counter stops after slot 1 because m_uPagePos is above 0 here.
    for (UINT i = m_uPagePos; i >= 1; --i) {
      if (m_ahPage[i]) gui::SendMessage(m_ahPage[i], WM_MYVB_PAGENOTIFY, VB_PAGE_CLOSING, 0);
      m_ahPage[i] = nullptr;
      m_astrTitle[i].clear();
    }
    m_uPagePos = 0;
    changed = TRUE;
  } else if (kind == VB_NAV_BACK && m_uPagePos > 0) {
    const HWND left = m_ahPage[m_uPagePos];
    ShowPage(left, false);
    // VB_PAGE_CLOSING is sent even when the page stays behind as the forward target.
    if (left) gui::SendMessage(left, WM_MYVB_PAGENOTIFY, VB_PAGE_CLOSING, 0);
    PlacePage(m_ahPage[m_uPagePos - 1]);
    ShowPage(m_ahPage[m_uPagePos - 1], true);
    // Back from the first stacked page it stays the forward target.
    if (m_uPagePos >= 2) {
      m_ahPage[m_uPagePos] = nullptr;
      m_astrTitle[m_uPagePos].clear();
    }
    --m_uPagePos;
    changed = TRUE;
  } else if (kind == VB_NAV_FORWARD && m_uPagePos + 1 < myPAGECOUNTMAX && m_ahPage[m_uPagePos + 1]) {
    const HWND current = m_ahPage[m_uPagePos];
    // The current page may refuse the move by answering zero to VB_PAGE_MAYFORWARD; with no
    // current page there is no forward move.
    if (current && gui::SendMessage(current, WM_MYVB_PAGENOTIFY, VB_PAGE_MAYFORWARD, 0) != 0) {
      ShowPage(current, false);
      PlacePage(m_ahPage[m_uPagePos + 1]);
      ShowPage(m_ahPage[m_uPagePos + 1], true);
      ++m_uPagePos;
      changed = TRUE;
    }
  }
  RefreshTitlePath();
  Redraw();
  return changed;
}

void CMyVertBar::ShowPage(HWND page, bool show) {
  // Handles that belong to no GWindow are skipped; SW_SHOWNA shows the page without activating it.
  if (gui::GWindow* w = gui::GWindow::FromHandle(page)) w->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
}

void CMyVertBar::PlacePage(HWND page) {
  if (gui::GWindow* w = gui::GWindow::FromHandle(page)) w->MoveWindow(GetPageRect());
}

// ---- geometry -----------------------------------------------------------------------------------

RECT CMyVertBar::GetPageRect() const {
  // The page fills the client inside kBand on the left, right and bottom and below the kTitleCy
  // title row; a client smaller than that gives an empty rectangle instead of a negative one.
  RECT rc{0, 0, 0, 0};
  if (GetSafeHwnd()) GetClientRect(&rc);
  RECT page{kBand, kTitleCy, rc.right - kBand, rc.bottom - kBand};
  page.right = std::max(page.right, page.left);
  page.bottom = std::max(page.bottom, page.top);
  return page;
}

BOOL CMyVertBar::GetCloseRect(RECT* rc) const {
  RECT client{0, 0, 0, 0};
  if (GetSafeHwnd()) GetClientRect(&client);
  // Example: a client 200 wide gives {179, 4, 193, 18}. With a stacked or forward page the button
  // needs a tab whose right end lies left of it; otherwise the client must be wider than 53.
  const int left = client.right - kCloseLeftIn;
  const bool fits = m_ahPage[1] ? (m_bTab && m_aptTab[3].x < left) : left > 32;
  if (!fits) return FALSE;
  *rc = RECT{left, kCloseTop, client.right - kCloseRightIn, kCloseBottom};
  return TRUE;
}

int CMyVertBar::TextWidth(const std::u16string& text) const {
  // Measured on a fresh context with the bar's font, so it works outside painting.
  gui::DeviceContext dc;
  dc.SelectFont(m_hFont ? m_hFont : gui::GetStockFont());
  return dc.GetTextExtent(text.c_str(), int(text.size())).cx;
}

BOOL CMyVertBar::RefreshTitlePath() {
  try {
    GVERIFY(m_uPagePos < myPAGECOUNTMAX, u"!m_uPagePos<myPAGECOUNTMAX");
    m_bTab = false;
    // No current page leaves no tab (m_bTab false) and returns FALSE.
    if (!m_ahPage[m_uPagePos]) return FALSE;
    // At the root this is the root title's width, which the forward tab follows; on a stacked page
    // it is the previous page's title, which the back tab shows.
    const int cx = TextWidth(m_astrTitle[m_uPagePos > 0 ? m_uPagePos - 1 : 0]);
    RECT client{0, 0, 0, 0};
    GetClientRect(&client);
    // The corners run top-left, bottom-left, bottom-right, top-right, the order PointInQuad and
    // Polygon take them.
    m_aptTab[0].y = 0;
    m_aptTab[1].y = kTabCy;
    m_aptTab[2].y = kTabCy;
    m_aptTab[3].y = 0;
    if (m_uPagePos > 0) {
      // The back tab, slanted at its right end.
      m_aptTab[0].x = kBand;
      m_aptTab[1].x = kBand;
      m_aptTab[2].x = cx + 10;
    } else {
      if (!m_ahPage[1]) return FALSE;
      // The forward tab, slanted at both ends.
      m_aptTab[0].x = cx + 10;
      m_aptTab[1].x = cx + 10 + kSlant;
      m_aptTab[2].x = std::max<LONG>(cx + 10 + kSlant, client.right - 42);
    }
    m_aptTab[3].x = m_aptTab[2].x + kSlant;
    m_bTab = true;
    return TRUE;
  }
  GCATCH(u"CMyVertBar", u"::RefreshTitlePath()")
}

// A point is inside when the angles to the four corners, taken in turn, wind once round it: the
// wrapped differences add up to about 2π inside and about 0 outside. Example: from a square's
// centre each step turns by π/2, four of them 2π.
bool CMyVertBar::PointInQuad(const POINT* quad, POINT pt) {
  auto angle = [&](const POINT& p) { return std::atan2(double(p.y - pt.y), double(p.x - pt.x)); };
  double total = 0, last = angle(quad[3]);
  for (int i = 0; i < 4; ++i) {
    const double a = angle(quad[i]);
    double d = a - last;
    // Each step is brought into -π..π so the jump across the atan2 seam counts as a small turn.
    if (d > 3.141593) d -= 6.283185;
    if (d < -3.141593) d += 6.283185;
    total += d;
    last = a;
  }
  return std::fabs(total) > 6.28;
}

SIZE CMyVertBar::CalcDynamicLayout(int length, DWORD mode) {
  // The mode chooses the remembered floating size, a committed floating width, a floating height
  // limited to the work area, or the docked size.
  if (mode & LM_MRUWIDTH) return m_szFloat;
  if (mode & LM_COMMIT) {
    // Example: a committed length of 5000 is stored as kMaxCx.
    m_szFloat.cx = std::clamp(length, kMinCx, kMaxCx);
    return m_szFloat;
  }
  if (mode & LM_LENGTHY) {
    const RECT screen = gui::GetWorkArea(POINT{0, 0});
    // The upper limit never drops below kMinCy, even on a work area lower than that.
    m_szFloat.cy = std::clamp(length, kMinCy, std::max<int>(kMinCy, screen.bottom - screen.top));
    return m_szFloat;
  }
  if (mode & LM_VERTDOCK) {
    // The docked width and the working height the dock bar set through messages.
    if (mode & LM_WORKINGSIZE) return SIZE{m_cxDocked2, m_cyWorking};
    return CalcFixedLayout();
  }
  // A floating width asked for without commit: clamped, while the stored size stays as it was.
  return SIZE{std::clamp(length, kMinCx, kMaxCx), m_szFloat.cy};
}

// ---- the splitter edges -------------------------------------------------------------------------

HWND CMyVertBar::DockBar() const {
  // Null while the bar is not in a dock bar, as when it floats.
  CMyDockBar* dock = CMyDockBar::FromBar(GetSafeHwnd());
  return dock ? dock->GetSafeHwnd() : nullptr;
}

int CMyVertBar::ClientHeight() const {
  RECT rc;
  GetClientRect(&rc);
  return int(rc.bottom);
}

int CMyVertBar::SplitEdgeAt(POINT pt, LRESULT* range) const {
  const int cy = ClientHeight();
  // Only the kTopEdge rows at the top and the kBottomEdge rows at the bottom can split.
  const int edge = pt.y < kTopEdge ? int(VB_EDGE_TOP) : pt.y >= cy - kBottomEdge ? int(VB_EDGE_BOTTOM) : -1;
  if (edge < 0) return -1;
  const HWND dock = DockBar();  // none while floating
  if (!dock) return -1;
  *range = gui::SendMessage(dock, WM_MYVB_QUERYSPLIT, WPARAM(GetSafeHwnd()), LPARAM(edge));
  return *range ? edge : -1;
}

int CMyVertBar::ToDockY(int y) const {
  // Converted through screen coordinates into the dock bar's client; without a dock window the
  // screen y is returned.
  POINT pt{0, y};
  ClientToScreen(&pt);
  if (gui::GWindow* dock = gui::GWindow::FromHandle(m_hDockBar)) dock->ScreenToClient(&pt);
  return int(pt.y);
}

void CMyVertBar::PlaceTracker() {
  gui::GWindow* dock = gui::GWindow::FromHandle(m_hDockBar);
  if (!dock) return;
  RECT bar;
  GetWindowRect(&bar);
  POINT origin{0, 0};
  dock->ClientToScreen(&origin);
  if (!m_pTracker) m_pTracker = std::make_unique<Tracker>();
  // A line three pixels high centred on the track y, across the bar's full screen width; m_nTrackY
  // is in dock coordinates, so the dock's screen origin is added.
  m_pTracker->Place(RECT{bar.left, origin.y + m_nTrackY - 1, bar.right, origin.y + m_nTrackY + 2});
}

void CMyVertBar::EndSplit(bool apply) {
  m_nState = myIDLE;
  if (m_pTracker) m_pTracker->ShowWindow(SW_HIDE);
  // The y goes in the high word as a 16-bit value and the edge in the low bits: y 240 becomes
  // 0x00F00000 plus the edge.
  if (apply && gui::IsWindow(m_hDockBar))
    gui::SendMessage(m_hDockBar, WM_MYVB_SPLIT, WPARAM(GetSafeHwnd()),
                     LPARAM((uintptr_t(uint16_t(int16_t(m_nTrackY))) << 16) | uintptr_t(m_nEdge)));
  m_hDockBar = nullptr;
}

// ---- the mouse ----------------------------------------------------------------------------------

void CMyVertBar::OnLButtonDown(POINT pt) {
  // No presses before the window is set up or while a split holds the capture.
  if (m_nState == myNOTCREATED || m_nState == mySPLITTING) return;
  SetFocus();
  RECT close;
  // Tested in order: close button, splitter edges, tab, then a drag of the whole bar; the hit test
  // leaves out the button's border pixels.
  if (GetCloseRect(&close) && pt.x > close.left && pt.x < close.right && pt.y > close.top && pt.y < close.bottom) {
    m_nState = myCLOSEPRESSED;
    SetCapture();
    gui::DeviceContext dc(GetScreenImage());
    DrawCloseButton(dc, true);
    return;
  }
  LRESULT range = 0;
  const int edge = SplitEdgeAt(pt, &range);
  if (edge >= 0) {
    m_hDockBar = DockBar();
    m_nEdge = LPARAM(edge);
    m_nTrackLow = LOWORD(uintptr_t(range));
    m_nTrackHigh = HIWORD(uintptr_t(range));
    // The track starts at the pressed edge's current place, pulled into the allowed range.
    m_nTrackY = std::clamp(ToDockY(edge == int(VB_EDGE_TOP) ? 0 : ClientHeight()), m_nTrackLow, m_nTrackHigh);
    m_nState = mySPLITTING;
    PlaceTracker();
    SetCapture();
    return;
  }
  // Only a bar taller than kCollapsedMax has a usable title; a click on a shorter one asks the
  // dock bar to expand it.
  if (ClientHeight() > kCollapsedMax) {
    if (m_bTab && PointInQuad(m_aptTab.data(), pt)) {
      m_nState = myTABPRESSED;
      SetCapture();
      // Paint(true) redraws only the tab, its text a pixel lower.
      Paint(true);
      return;
    }
    POINT screen = pt;
    ClientToScreen(&screen);
    if (m_pDockContext) m_pDockContext->StartDrag(screen);
    return;
  }
  if (const HWND dock = DockBar()) gui::SendMessage(dock, WM_MYVB_EXPAND, WPARAM(GetSafeHwnd()), 0);
}

void CMyVertBar::OnMouseMove(POINT pt) {
  switch (m_nState) {
    case myCLOSEPRESSED: {
      RECT close;
      // While pressed the button looks pushed only with the pointer over it, so moving off before
      // the release cancels.
      if (!GetCloseRect(&close)) break;
      const bool on = pt.x > close.left && pt.x < close.right && pt.y > close.top && pt.y < close.bottom;
      gui::DeviceContext dc(GetScreenImage());
      DrawCloseButton(dc, on);
      break;
    }
    case mySPLITTING:
      m_nTrackY = std::clamp(ToDockY(pt.y), m_nTrackLow, m_nTrackHigh);
      PlaceTracker();
      break;
    case myIDLE: {
      LRESULT range = 0;
      HCURSOR cursor = nullptr;
      if (SplitEdgeAt(pt, &range) >= 0) {
        // The split cursor from resources, or the system's up-down cursor when that is missing;
        // elsewhere the arrow.
        cursor = gui::LoadCursorResource(IDC_SPLITBAR);
        if (!cursor) cursor = gui::LoadCursor(gui::IDC_SIZENS);
      }
      gui::SetCursor(cursor ? cursor : gui::LoadCursor(gui::IDC_ARROW));
      break;
    }
    default: break;
  }
}

void CMyVertBar::OnLButtonUp(POINT pt) {
  switch (m_nState) {
    case myCLOSEPRESSED: {
      m_nState = myIDLE;
      gui::ReleaseCapture();
      RECT close;
      // The close runs only when released over the button; m_onClose, when set, replaces the
      // default of hiding the bar.
      const bool on = GetCloseRect(&close) && pt.x > close.left && pt.x < close.right && pt.y > close.top &&
                      pt.y < close.bottom;
      Redraw();
      if (on) {
        if (m_onClose) m_onClose();
        else ShowWindow(SW_HIDE);
      }
      break;
    }
    case mySPLITTING:
      // Released first: the split relays the bars out.
      m_nState = myIDLE;
      gui::ReleaseCapture();
      // Idle during ReleaseCapture, so the capture-lost handler that WM_CAPTURECHANGED reaches
      // does not cancel with EndSplit(false) and forget the dock bar before the split is sent.
      m_nState = mySPLITTING;
      EndSplit(true);
      break;
    case myTABPRESSED: {
      m_nState = myIDLE;
      gui::ReleaseCapture();
      // Released on the tab it goes forward at the root and back on a stacked page; elsewhere the
      // pressed look is repainted away.
      if (m_bTab && PointInQuad(m_aptTab.data(), pt)) Navigate(m_uPagePos == 0 ? VB_NAV_FORWARD : VB_NAV_BACK);
      else Redraw();
      break;
    }
    default: break;
  }
}

void CMyVertBar::OnRButtonUp(POINT pt) {
  // Right clicks count only on an idle, expanded bar within its top 26 rows; there they go back a
  // page, or at the root ask the dock bar to expand the next bar.
  if (m_nState != myIDLE || ClientHeight() <= VB_COLLAPSED_CY || pt.y >= 26) return;
  if (Navigate(VB_NAV_BACK)) return;
  if (const HWND dock = DockBar()) gui::SendMessage(dock, WM_MYVB_EXPANDNEXT, WPARAM(GetSafeHwnd()), 0);
}

void CMyVertBar::OnCaptureLost() {
  // Capture taken away drops a press; a split in progress is cancelled without telling the dock
  // bar.
  switch (m_nState) {
    case myCLOSEPRESSED:
    case myTABPRESSED:
      m_nState = myIDLE;
      Redraw();
      break;
    case mySPLITTING: EndSplit(false); break;
    default: break;
  }
}

// ---- painting -----------------------------------------------------------------------------------

void CMyVertBar::Redraw() {
  // Invalidated without erasing the background; Paint fills the face itself.
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CMyVertBar::DrawCloseButton(gui::DeviceContext& dc, bool pushed) {
  RECT rc;
  if (!GetCloseRect(&rc)) return;
  dc.FillSolidRect(rc, kFace);
  // A pushed button gets a sunken edge, dark at the top and left, light at the bottom and right.
  if (pushed) Draw3dRect(dc, rc, kShadow, kHighlight);
  // The cross: 8 pixels across, two thick, one pixel further down and right while pushed.
  constexpr int n = 8;
  const int d = pushed ? 1 : 0;
  const int x0 = rc.left + 2 + d, y0 = rc.top + 3 + d;
  dc.SetROP2(gui::R2_COPYPEN);
  dc.SetPen(gui::PS_SOLID, kGlyph);
  // Two passes one pixel apart give each arm of the cross its thickness of two.
  for (int k = 0; k < 2; ++k) {
    dc.MoveTo(x0 + k, y0);
    dc.LineTo(x0 + k + n, y0 + n);
    dc.MoveTo(x0 + k + n - 1, y0);
    dc.LineTo(x0 + k - 1, y0 + n);
  }
  if (!pushed) {
    // A flat button: its edge in the face colour.
    dc.SetPen(gui::PS_SOLID, kFace);
    dc.SetBrush(gui::BS_NULL, 0);
    dc.Rectangle(rc.left, rc.top, rc.right, rc.bottom);
  }
}

// With tabPressed only the tab is repainted: bands, title text and close button stay as they were,
// the tab's text moves a pixel down and its top line keeps the outline colour.
void CMyVertBar::Paint(bool tabPressed) {
  RECT client;
  GetClientRect(&client);
  gui::DeviceContext dc(GetScreenImage());
  dc.SetBkMode(gui::TRANSPARENT);
  dc.SetTextColor(kText);
  dc.SelectFont(m_hFont ? m_hFont : gui::GetStockFont());
  const LONG r = client.right, b = client.bottom;

  // A bar with no current page is a plain raised face without a title.
  if (!m_ahPage[m_uPagePos]) {
    dc.FillSolidRect(client, kFace);
    Draw3dRect(dc, client, kHighlight, kShadow);
    return;
  }
  // The four bands round the page.
  const RECT bands[4] = {{0, kTitleCy, kBand, b - kBand},
                         {r - kBand, kTitleCy, r, b - kBand},
                         {0, 0, r, kTitleCy},
                         {0, b - kBand, r, b}};
  RECT close{0, 0, 0, 0};
  const bool hasClose = GetCloseRect(&close) != FALSE;
  // Title text stops at the close button when there is one.
  const LONG textRight = hasClose ? close.left : r;
  if (!tabPressed) {
    for (const RECT& band : bands) dc.FillSolidRect(band, kFace);
    Draw3dRect(dc, client, kHighlight, kShadow);
  }
  // Without a tab only the root title is drawn.
  if (!m_bTab) {
    RECT text{8, 2, textRight, b};
    dc.DrawText(m_astrTitle[0].c_str(), int(m_astrTitle[0].size()), &text, kTextFormat | gui::DT_LEFT);
    if (hasClose) DrawCloseButton(dc, false);
    return;
  }
  const POINT* p = m_aptTab.data();
  const bool stacked = m_uPagePos > 0;
  if (!tabPressed) {
    if (stacked) {
      // Right of the back tab's slant, so that a long title is cut before it reaches the tab.
      const std::u16string& title = m_astrTitle[m_uPagePos];
      RECT text{p[3].x, 2, textRight, b};
      dc.DrawText(title.c_str(), int(title.size()), &text, kTextFormat | gui::DT_CENTER);
    } else {
      // At the root the title ends at the forward tab's bottom-left corner.
      RECT text{8, 2, p[1].x, b};
      dc.DrawText(m_astrTitle[0].c_str(), int(m_astrTitle[0].size()), &text, kTextFormat | gui::DT_LEFT);
    }
    if (hasClose) DrawCloseButton(dc, false);
  }
  // The tab over the title row.
  dc.SetROP2(gui::R2_COPYPEN);
  // The tab is filled without an outline, then outlined edge by edge so its top can take another
  // colour.
  dc.SetPen(gui::PS_NULL, 0);
  dc.SetBrush(gui::BS_SOLID, kTabFace);
  dc.Polygon(p, 4);
  dc.SetBrush(gui::BS_NULL, 0);
  // The tab's text is clipped to the tab's bounding box.
  const RECT tabBox{std::min(p[0].x, p[1].x), 0, std::max(p[2].x, p[3].x), kTabCy};
  dc.SetClipRect(&tabBox);
  dc.SetTextColor(kTabText);
  // A tab's text keeps to the part of the tab that is full height, between its slants (the
  // forward tab's is centred there, which is the centre of the whole tab): a long name (a
  // layer's, say) is cut with an ellipsis inside the tab instead of running over the slant
  // beside the root title.
  const int textTop = tabPressed ? 2 : 1;
  if (stacked) {
    const std::u16string& back = m_astrTitle[m_uPagePos - 1];
    RECT text{p[0].x + 2, textTop, p[2].x, kTitleCy};
    dc.DrawText(back.c_str(), int(back.size()), &text, kTextFormat | gui::DT_LEFT);
  } else {
    const std::u16string& forward = m_astrTitle[1];
    RECT text{p[1].x, textTop, p[2].x, kTitleCy};
    dc.DrawText(forward.c_str(), int(forward.size()), &text, kTextFormat | gui::DT_CENTER);
  }
  dc.SetClipRect(nullptr);
  dc.SetPen(gui::PS_SOLID, kTabOutline);
  dc.MoveTo(p[0].x, p[0].y);
  dc.LineTo(stacked ? p[1].x : p[1].x - 1, kTabCy - 1);
  dc.LineTo(p[2].x, kTabCy - 1);
  dc.LineTo(p[3].x, -1);
  // A pressed tab keeps the outline pen for its top line, so it looks lowered.
  if (!tabPressed) dc.SetPen(gui::PS_SOLID, kTabTop);
  dc.MoveTo(p[0].x + 1, 0);
  dc.LineTo(p[3].x - 1, 0);
}

// ---- messages -----------------------------------------------------------------------------------

LRESULT CMyVertBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_MYVB_SETSIZE:
      // Both docked widths take the size in lParam.
      m_cxDocked = m_cxDocked2 = int(lParam);
      return 0;
    case WM_MYVB_SETEXTENT:
      m_cyDocked = int(lParam);
      // Unless the layout flag is set, the working height follows, a collapsed extent
      // (VB_COLLAPSED_CY or less) being stored as 1.
      if (!(wParam & VB_EXTENT_LAYOUT)) m_cyWorking = lParam > VB_COLLAPSED_CY ? int(lParam) : 1;
      return 0;
    case WM_MYVB_RESTOREEXTENT: m_cyWorking = m_cyDocked; return 0;
    // Page stack requests from other windows: the page's handle in wParam, its title in lParam.
    case WM_MYVB_SETROOT: return SetRootPage(reinterpret_cast<HWND>(wParam), reinterpret_cast<const char16_t*>(lParam));
    case WM_MYVB_PUSHPAGE: return PushPage(reinterpret_cast<HWND>(wParam), reinterpret_cast<const char16_t*>(lParam));
    case WM_MYVB_NAVIGATE: return Navigate(wParam);
    case WM_LBUTTONDOWN:
    // A double click counts as another press.
    case WM_LBUTTONDBLCLK: OnLButtonDown(pt); return 0;
    case WM_MOUSEMOVE: OnMouseMove(pt); return 0;
    case WM_LBUTTONUP: OnLButtonUp(pt); return 0;
    case WM_RBUTTONUP: OnRButtonUp(pt); return 0;
    case WM_CAPTURECHANGED:
      // lParam names the window that takes the capture; any other window than this bar means its
      // press or split ends.
      if (reinterpret_cast<HWND>(lParam) != GetSafeHwnd()) OnCaptureLost();
      return 0;
    // FALSE keeps the default handling from replacing the cursor OnMouseMove set.
    case WM_SETCURSOR: return FALSE;  // the mouse moves set it
    case WM_SIZE:
      // The forward tab depends on the client width and the page on the client size, so both are
      // recomputed on a resize.
      RefreshTitlePath();
      PlacePage(m_ahPage[m_uPagePos]);
      Redraw();
      return 0;
    case WM_PAINT: Paint(m_nState == myTABPRESSED); return 0;
    default: return GWindow::WindowProc(msg, wParam, lParam);
  }
}
