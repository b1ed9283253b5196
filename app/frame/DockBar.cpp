/*
 * Keeps the vertical stack of bars docked on one side of a frame in step with the frame's layout,
 * and serves the bars' requests to move the edge between two neighbours, expand one bar, or expand
 * the next. Each request reads the stack fresh through Stack(), works out new heights in this
 * window's client pixels, and applies them through Resize, which records them in m_told, hands
 * them to the site and then sends WM_MYVB_SETEXTENT to the bars that changed. OnLayoutChanged
 * compares the docked bars with m_told, tells bars their new widths and heights, and calls
 * KeepCollapsed when the stack's total height has really changed. Static registries let a bar's
 * window find its site and its dock bar.
 */
#include "frame/DockBar.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The UI thread's living sites and dock bars, so that a bar finds its own.
std::vector<IDockSite*>& Sites() {
  static std::vector<IDockSite*> sites;
  return sites;
}
std::vector<CMyDockBar*>& DockBars() {
  static std::vector<CMyDockBar*> bars;
  return bars;
}

template <typename T>
void Forget(std::vector<T*>& list, T* item) {
  // The erase-remove idiom drops every copy of item; an item not in the list leaves it unchanged.
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// The frame lays its docks out in its own pixels: a stack's height may come back a pixel or
// two off from what it was without the window having changed size.
constexpr int kRounding = 2;

// How much a bar of that height can give before it is collapsed.
int Spare(int height) { return std::max(0, height - VB_COLLAPSED_CY); }

}  // namespace

// ---- IDockSite ----------------------------------------------------------------------------------

IDockSite::IDockSite() { Sites().push_back(this); }

IDockSite::~IDockSite() { Forget(Sites(), this); }

// Returns the first registered site whose HasBar accepts the window, or null for a null handle or
// no match.
IDockSite* IDockSite::ForBar(HWND bar) {
  if (!bar) return nullptr;
  for (IDockSite* site : Sites())
    if (site->HasBar(bar)) return site;
  return nullptr;
}

// ---- CMyDockBar ---------------------------------------------------------------------------------

CMyDockBar::CMyDockBar(IDockSite* site, int side) : m_pSite(site), m_nSide(side) { DockBars().push_back(this); }

CMyDockBar::~CMyDockBar() {
  Forget(DockBars(), this);
  DestroyWindow();
}

// Searches each registered dock bar's current docked list for its own side; the first dock bar
// listing the window wins, and dock bars without a site are skipped.
CMyDockBar* CMyDockBar::FromBar(HWND bar) {
  if (!bar) return nullptr;
  for (CMyDockBar* dock : DockBars()) {
    if (!dock->m_pSite) continue;
    for (const IDockSite::DockedBar& d : dock->m_pSite->GetDockedBars(dock->m_nSide))
      if (d.hwnd == bar) return dock;
  }
  return nullptr;
}

// Docked rectangles come in screen coordinates; subtracting the client origin puts tops and
// bottoms in this window's client pixels. The stable sort keeps the site's order for equal tops.
// If any bar starts above the previous one's bottom, for example 0–100 followed by 90–200, the
// result is empty, so every request built on it fails.
std::vector<CMyDockBar::Bar> CMyDockBar::Stack() {
  std::vector<Bar> bars;
  if (!m_pSite) return bars;
  POINT origin{0, 0};
  ClientToScreen(&origin);
  for (const IDockSite::DockedBar& d : m_pSite->GetDockedBars(m_nSide))
    bars.push_back(Bar{d.hwnd, int(d.rc.top - origin.y), int(d.rc.bottom - origin.y)});
  std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.top < b.top; });
  for (size_t i = 1; i < bars.size(); ++i)
    if (bars[i].top < bars[i - 1].bottom) return {};
  return bars;
}

int CMyDockBar::IndexOf(const std::vector<Bar>& bars, HWND bar) {
  for (size_t i = 0; i < bars.size(); ++i)
    if (bars[i].hwnd == bar) return int(i);
  return -1;
}

// Gives the index of the bar just below the chosen edge: the bar itself for its top edge, the next
// bar for its bottom edge. With three bars, the bottom edge of bar 2 gives 3, and the top edge of
// bar 0 gives 0; both are returned as -1 because they have a bar on one side only.
int CMyDockBar::EdgeIndex(const std::vector<Bar>& bars, int index, BOOL topEdge) {
  if (index < 0) return -1;
  const int below = topEdge ? index : index + 1;
  return below > 0 && below < int(bars.size()) ? below : -1;
}

// The edge can rise by the spare height of every bar above it and sink by that of every bar below,
// because Split collapses bars further on once the nearest is. The range comes back packed as
// lowest y in the low word and highest in the high word; 0 means the edge cannot move.
LRESULT CMyDockBar::QuerySplit(HWND bar, BOOL topEdge) {
  const std::vector<Bar> bars = Stack();
  const int k = EdgeIndex(bars, IndexOf(bars, bar), topEdge);
  if (k < 0) return 0;
  const int edge = topEdge ? bars[size_t(k)].top : bars[size_t(k) - 1].bottom;
  int above = 0, below = 0;
  for (size_t j = 0; j < bars.size(); ++j)
    (int(j) < k ? above : below) += Spare(bars[j].bottom - bars[j].top);
  if (above + below == 0) return 0;
  const int low = std::clamp(edge - above, 0, 0xFFFF), high = std::clamp(edge + below, 0, 0xFFFF);
  return LRESULT(MAKELPARAM(WORD(low), WORD(high)));
}

BOOL CMyDockBar::Split(HWND bar, int y, BOOL topEdge) {
  const std::vector<Bar> bars = Stack();
  const int k = EdgeIndex(bars, IndexOf(bars, bar), topEdge);
  if (k < 0) return FALSE;
  const size_t n = bars.size(), edgeBelow = size_t(k);
  std::vector<int> heights(n);
  int above = 0, below = 0;
  for (size_t j = 0; j < n; ++j) {
    heights[j] = bars[j].bottom - bars[j].top;
    (j < edgeBelow ? above : below) += Spare(heights[j]);
  }
  const int edge = topEdge ? bars[edgeBelow].top : bars[edgeBelow - 1].bottom;
  // The move is clamped to what the bars on that side can give, so the loop below always uses up
  // all of rest.
  const int delta = std::clamp(y - edge, -above, below);
  if (delta == 0) return FALSE;
  // The bar beside the edge on the side it moves to gives way first; once it is collapsed,
  // the next one further on.
  int rest = std::abs(delta);
  if (delta < 0) {
    for (size_t j = edgeBelow; j-- > 0 && rest > 0;) {
      const int take = std::min(rest, Spare(heights[j]));
      heights[j] -= take;
      rest -= take;
    }
    // delta is negative here: with 30 to move and spares of 20 and then 50 above the edge, the
    // first gives 20 and the next 10, and the bar below the edge grows by 30, keeping the total
    // unchanged.
    heights[edgeBelow] -= delta;
  } else {
    for (size_t j = edgeBelow; j < n && rest > 0; ++j) {
      const int take = std::min(rest, Spare(heights[j]));
      heights[j] -= take;
      rest -= take;
    }
    // The mirror case: bars from the edge downward shrink and the bar just above the edge grows by
    // delta.
    heights[edgeBelow - 1] += delta;
  }
  std::vector<bool> tell(n);
  for (size_t j = 0; j < n; ++j) tell[j] = heights[j] != bars[j].bottom - bars[j].top;
  Resize(bars, heights, tell);
  return TRUE;
}

BOOL CMyDockBar::Expand(HWND bar) {
  const std::vector<Bar> bars = Stack();
  const int i = IndexOf(bars, bar);
  if (i < 0) return FALSE;
  const int n = int(bars.size());
  int total = 0;
  for (const Bar& b : bars) total += b.bottom - b.top;
  std::vector<int> heights(size_t(n), VB_COLLAPSED_CY);
  // The chosen bar takes whatever is left once every other bar is at collapsed height: three bars
  // totalling 300 give it 300 minus twice VB_COLLAPSED_CY, though never less than VB_COLLAPSED_CY.
  heights[size_t(i)] = std::max(VB_COLLAPSED_CY, total - VB_COLLAPSED_CY * (n - 1));
  // Every bar is told, the collapsed ones too: they ask for no more than their title row now.
  Resize(bars, heights, std::vector<bool>(size_t(n), true));
  return TRUE;
}

BOOL CMyDockBar::ExpandNext(HWND bar) {
  const std::vector<Bar> bars = Stack();
  const int i = IndexOf(bars, bar);
  if (i < 0 || bars.size() < 2) return FALSE;
  // After the last bar the search wraps to the first; a next bar already at VB_EXPANDED_MIN or
  // taller is left alone.
  const Bar& next = bars[(size_t(i) + 1) % bars.size()];
  if (next.bottom - next.top >= VB_EXPANDED_MIN) return FALSE;
  return Expand(next.hwnd);
}

// bars, heights and tell are parallel, index for index. Every caller reaches this only with a
// non-empty stack, which Stack() gives only when m_pSite is set.
void CMyDockBar::Resize(const std::vector<Bar>& bars, const std::vector<int>& heights, const std::vector<bool>& tell,
                        WPARAM extentFlags) {
  std::vector<HWND> windows;
  for (const Bar& b : bars) windows.push_back(b.hwnd);
  // Recorded first, so that the layout the frame makes of it does not tell the bars again.
  for (size_t j = 0; j < bars.size(); ++j) {
    if (Told* told = FindTold(bars[j].hwnd)) {
      told->cy = heights[j];
      // With VB_EXTENT_LAYOUT the collapsed flags stay as they were, so KeepCollapsed's own resize
      // does not change which bars count as collapsed.
      if (!(extentFlags & VB_EXTENT_LAYOUT)) told->collapsed = heights[j] < VB_EXPANDED_MIN;
    }
  }
  m_pSite->SetBarHeights(m_nSide, windows, heights);
  for (size_t j = 0; j < bars.size(); ++j)
    if (tell[j]) gui::SendMessage(bars[j].hwnd, WM_MYVB_SETEXTENT, extentFlags, LPARAM(heights[j]));
}

// Bars marked collapsed that the frame opened to VB_EXPANDED_MIN or more go back to
// VB_COLLAPSED_CY. The room freed goes to the bars not marked collapsed in proportion to their
// heights, so 90 freed over heights of 100 and 200 gives 30 and 60. The last bar takes the
// remainder, so rounding loses nothing.
void CMyDockBar::KeepCollapsed() {
  const std::vector<Bar> bars = Stack();
  const size_t n = bars.size();
  std::vector<int> heights(n);
  std::vector<bool> changed(n, false);
  std::vector<size_t> open;
  int64_t freed = 0, openTotal = 0;
  for (size_t j = 0; j < n; ++j) {
    heights[j] = bars[j].bottom - bars[j].top;
    const Told* told = FindTold(bars[j].hwnd);
    if (told && told->collapsed) {
      if (heights[j] < VB_EXPANDED_MIN) continue;
      freed += heights[j] - VB_COLLAPSED_CY;
      heights[j] = VB_COLLAPSED_CY;
      changed[j] = true;
    } else {
      open.push_back(j);
      openTotal += heights[j];
    }
  }
  if (freed == 0) return;
  if (open.empty()) {
    // Nothing to hand the room to: the bars are as open as the frame made them.
    for (const Bar& b : bars)
      if (Told* told = FindTold(b.hwnd)) told->collapsed = b.bottom - b.top < VB_EXPANDED_MIN;
    return;
  }
  int64_t given = 0;
  for (size_t k = 0; k < open.size(); ++k) {
    const size_t j = open[k];
    const int64_t share = k + 1 == open.size() ? freed - given
                          : openTotal > 0      ? freed * heights[j] / openTotal
                                               : freed / int64_t(open.size());
    heights[j] += int(share);
    given += share;
    changed[j] = true;
  }
  Resize(bars, heights, changed, VB_EXTENT_LAYOUT);
}

CMyDockBar::Told* CMyDockBar::FindTold(HWND bar) {
  for (Told& t : m_told)
    if (t.hwnd == bar) return &t;
  return nullptr;
}

void CMyDockBar::OnLayoutChanged() {
  if (!m_pSite) return;
  // A bar that answers by changing the layout again is told in the next round, not inside
  // this one.
  if (m_bSyncing) {
    m_bSyncAgain = true;
    return;
  }
  m_bSyncing = true;
  // Done clears m_bSyncing on every way out, exceptions included, so later layout changes are not
  // queued forever.
  struct Done {
    bool& syncing;
    ~Done() { syncing = false; }
  } done{m_bSyncing};
  do {
    m_bSyncAgain = false;
    const std::vector<IDockSite::DockedBar> docked = m_pSite->GetDockedBars(m_nSide);
    std::erase_if(m_told, [&](const Told& t) {
      return std::none_of(docked.begin(), docked.end(),
                          [&](const IDockSite::DockedBar& d) { return d.hwnd == t.hwnd; });
    });
    bool joined = false;
    int before = 0, after = 0;
    for (const IDockSite::DockedBar& d : docked) {
      const int cx = int(d.rc.right - d.rc.left), cy = int(d.rc.bottom - d.rc.top);
      Told* told = FindTold(d.hwnd);
      if (!told) {
        joined = true;
        m_told.push_back(Told{d.hwnd, cx, cy, cy < VB_EXPANDED_MIN});
        gui::SendMessage(d.hwnd, WM_MYVB_SETSIZE, 0, LPARAM(cx));
        gui::SendMessage(d.hwnd, WM_MYVB_SETEXTENT, VB_EXTENT_LAYOUT, LPARAM(cy));
        gui::SendMessage(d.hwnd, WM_MYVB_RESTOREEXTENT, 0, 0);
        continue;
      }
      // Only bars known from earlier rounds are summed, so a bar joining or leaving does not look
      // like the stack changing size.
      before += told->cy;
      after += cy;
      const bool wider = told->cx != cx, higher = told->cy != cy;
      told->cx = cx;
      told->cy = cy;
      if (wider) gui::SendMessage(d.hwnd, WM_MYVB_SETSIZE, 0, LPARAM(cx));
      if (higher) gui::SendMessage(d.hwnd, WM_MYVB_SETEXTENT, VB_EXTENT_LAYOUT, LPARAM(cy));
    }
    // In a do-while, continue jumps to the loop condition, so a round in which a bar joined skips
    // the collapse handling and repeats only if a layout change came in meanwhile.
    if (joined) continue;
    if (std::abs(after - before) > kRounding) {
      // KeepCollapsed's resize can lay out the frame again; that call only sets m_bSyncAgain, and
      // the loop runs another round.
      KeepCollapsed();
    } else {
      for (Told& t : m_told) t.collapsed = t.cy < VB_EXPANDED_MIN;
    }
  } while (m_bSyncAgain);
}

LRESULT CMyDockBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // For a split, the high word of lParam carries the target y as a signed 16-bit value.
  const HWND bar = reinterpret_cast<HWND>(wParam);
  switch (msg) {
    case WM_MYVB_QUERYSPLIT: return QuerySplit(bar, (lParam & VB_EDGE_TOP) != 0);
    case WM_MYVB_SPLIT:
      return Split(bar, int(int16_t(HIWORD(uintptr_t(lParam)))), (lParam & VB_EDGE_TOP) != 0);
    case WM_MYVB_EXPAND: return Expand(bar);
    case WM_MYVB_EXPANDNEXT: return ExpandNext(bar);
    default: return GWindow::WindowProc(msg, wParam, lParam);
  }
}
