/*
 * Shows the attached layer list as an owner-drawn list box, one row per layer, inside a host
 * window that also carries a layer tool strip; each row is drawn in columns for nesting, colour,
 * name and the hidden, protect and source flags. The bar observes the layer list: OnRowsChanged,
 * OnRowChanged and OnSelChanged rebuild or redraw rows and re-root the page bar on the current
 * layer's property page. Mouse handling runs a small state machine over m_nMode (normal, drag,
 * rename) and m_nPressState (0 idle, 1 pressed, 2 moved beyond the slop): a press toggles a flag
 * or selects, a drag moves a row to a gap, and a long press on the name opens an edit in place.
 * FinishWork closes whatever mode is open and runs before the list or paint space is changed.
 * Commands from the strip, the context menu and the frame go to the layer list's OnCmdMsg, and
 * dropped files open a document or load an image layer.
 */
#include "LayerBar.h"

#include <algorithm>
#include <cstdlib>

#include "core/PaintSpace.h"
#include "core/ShellServices.h"
#include "core/TavrikDoc.h"
#include "frame/CmdStateRoute.h"
#include "frame/LayerThumbPopup.h"
#include "frame/ResourceIds.h"
#include "odata/GError.h"
#include "odata/OProperty.h"
#include "panels/MyListProperty.h"
#include "panels/VertBarMessages.h"
#include "platform/base/Sync.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/Menu.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/OptionToolBar.h"
#include "platform/gui/Resources.h"

namespace {

constexpr UINT kListId = 1;
// A name typed into the rename edit keeps at most this many units.
constexpr size_t kRenameTypedMax = 32;
// Fixed-height owner-drawn rows without integral height, so the list reaches the host's bottom and
// the space below the last row shows the background.
constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT;

// Colours (COLORREF).
constexpr COLORREF kRowFace = 0xE8ECEC;  // every row, and the client below the last row
// DrawItem gives a selected row these over the hot pair, and the hot pair over the plain one.
constexpr COLORREF kSelectedFace = 0x6C7070, kSelectedText = 0xFFFFFF;
constexpr COLORREF kHotFace = 0xFFFFFF, kHotText = 0x000000;
constexpr COLORREF kPlainFace = 0xF4F8F8, kPlainText = 0x444848;

// The icon strip: a column per flag, row 0 the mask ORed in, rows 1 and 2 the picture of a
// set and of a clear flag, ANDed.
constexpr int kStripColumns = 5, kStripRows = 3;
// Columns of IDB_LAYERLIST as DrawItem picks them; kIconColorLayer stands in for the colour dot on
// 32-bit colour layers.
constexpr int kIconNest = 0, kIconHidden = 1, kIconProtect = 2, kIconSource = 3, kIconColorLayer = 4;
constexpr int kIconMask = 0, kIconOn = 1, kIconOff = 2;

// The flag and the tip of each column.
constexpr uint32_t kColumnFlag[CLayerBar::COL_COUNT] = {LYR_FLAG_NEST, 0, 0, LYR_FLAG_HIDDEN, LYR_FLAG_PROTECT,
                                                        LYR_FLAG_SOURCE};
// Both tables are indexed by column in the order HitColumn returns; the colour and name columns
// carry flag 0 and are never toggled, and OnToolHitTest shows part 1 of each tip's string
// resource.
constexpr UINT kColumnTip[CLayerBar::COL_COUNT] = {IDS_LAYER_NEST,   IDS_LAYER_COLOR,   IDS_LAYER_NAME,
                                                   IDS_LAYER_HIDDEN, IDS_LAYER_PROTECT, IDS_LAYER_SOURCE};

// A press moves into a drag beyond this many pixels on either axis.
constexpr int kDragSlop = 4;
// A drag this far above or below the rows scrolls instead of dropping.
constexpr int kScrollMargin = 10;
// The name column must be wider than this for a rename in place.
constexpr int kMinRenameWidth = 9;
// Bits of m_nCapture, one per mouse button; the capture is released only once both bits are clear
// (ReleaseButton).
constexpr int kCaptureLeft = 1, kCaptureRight = 2;

// COLORREF (0x00BBGGRR) and 0x00RRGGBB, either way.
constexpr uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF); }

}  // namespace

// The row's context menu, top to bottom; an id of 0 is a separator. PopupLayerMenu asks the layer
// list for each command's state and prefers the text it gives over the text here.
const CLayerBar::MenuItem CLayerBar::kLayerMenu[9] = {
    {ID_LAYER_CONVERT, u"格式转换(&C)"}, {ID_LAYER_CLEAR_FADE, u"清空/淡化"}, {0, nullptr},
    {ID_LAYER_FLIP_H, u"水平翻转(&H)"},  {ID_LAYER_FLIP_V, u"垂直翻转(&V)"}, {ID_LAYER_ROTATE, u"旋转(&R)"},
    {ID_LAYER_SCALE, u"缩放(&Z)"},       {0, nullptr},                       {ID_LAYER_SAVE_IMAGE, u"保存图像(&S)..."},
};

// The window the page bar holds: the layer strip at the top, the list below it.
class CLayerBar::XHost final : public gui::GWindow {
 public:
  explicit XHost(CLayerBar* list) : m_pList(list) {}
  // The host's window is destroyed in the body, before its m_strip member is destroyed.
  ~XHost() override { DestroyWindow(); }
  gui::OptionToolBar* Strip() { return &m_strip; }
  // FALSE when the strip's window or its toolbar resource fails; on success the strip's commands
  // go to the layer bar's OnCmdMsg.
  BOOL CreateStrip() {
    if (!m_strip.Create(this) || !m_strip.LoadToolBar(IDR_LAYERSTRIP)) return FALSE;
    m_strip.SetCmdTarget(m_pList);
    return TRUE;
  }
  void Layout(int width, int height) {
    // The strip takes its own height at the top, and without a strip window the list starts at 0.
    // Example: a strip 24 high in a 208 x 400 host gives the list 0,24 to 208,400; a host lower
    // than 24 gives the list zero height rather than a negative one.
    const int top = m_strip.GetSafeHwnd() ? int(m_strip.CalcSize().cy) : 0;
    if (m_strip.GetSafeHwnd()) m_strip.MoveWindow(RECT{0, 0, width, top});
    if (m_pList->GetSafeHwnd()) m_pList->MoveWindow(RECT{0, top, width, std::max(top, height)});
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      // The low and high words of lParam are the new client width and height; default processing
      // follows.
      case WM_SIZE: Layout(LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam))); break;
      // The page bar asks its root page; the list answers.
      case WM_MYVB_PAGENOTIFY: return m_pList->SendMessage(msg, wParam, lParam);
      default: break;
    }
    return GWindow::WindowProc(msg, wParam, lParam);
  }

 private:
  CLayerBar* m_pList;
  gui::OptionToolBar m_strip;
};

// The host and the thumbnail popup exist from construction; their windows come with Create and
// OnCreate.
CLayerBar::CLayerBar() : m_pHost(std::make_unique<XHost>(this)), m_pPopup(std::make_unique<CLayerThumbPopup>()) {}

// Detaching first removes the bar as the list's observer and hides the popup, so no callback
// reaches a half-destroyed bar; the list's window goes before the host that parents it, and the
// font last, once no window of the bar uses it.
CLayerBar::~CLayerBar() {
  Attach(nullptr);
  m_pPopup.reset();
  m_pPropertyPage.reset();
  DestroyWindow();
  m_pHost.reset();
  gui::DeleteObject(m_hFont);
}

BOOL CLayerBar::Create() {
  // The host has no parent widget here; the 208 x 400 size holds only until its first WM_SIZE.
  if (!m_pHost->Create(static_cast<QWidget*>(nullptr), RECT{0, 0, 208, 400}, 0)) return FALSE;
  m_pHost->SetBackgroundColor(kEmptyFace);
  // The font is set before the list's window exists; OnCreate, which runs inside
  // CMyListBox::Create, hands GetFont on to the popup.
  m_hFont = gui::CreateFont(13, gui::FW_NORMAL, u"Tahoma");
  SetFont(m_hFont);
  // The list works without the strip.
  m_pHost->CreateStrip();
  RECT rc;
  m_pHost->GetClientRect(&rc);
  // The list first fills the host's client; Layout then moves it below the strip.
  if (!CMyListBox::Create(kListStyle, rc, m_pHost.get(), kListId)) return FALSE;
  m_pHost->Layout(rc.right, rc.bottom);
  return TRUE;
}

QWidget* CLayerBar::GetHostWidget() const { return m_pHost->GetWidget(); }

HWND CLayerBar::GetHostWindow() const { return m_pHost->GetSafeHwnd(); }

// Null when CreateStrip failed, so callers get no strip without a window.
gui::OptionToolBar* CLayerBar::GetStrip() const { return m_pHost->Strip()->GetSafeHwnd() ? m_pHost->Strip() : nullptr; }

// PopupLayerMenu sends its choices to this window as WM_COMMAND; the strip is owned by it as well.
void CLayerBar::SetCommandWindow(HWND window) {
  m_hCommandWindow = window;
  m_pHost->Strip()->SetOwner(window);
}

CMyListLayer* CLayerBar::List() const { return m_pList; }

// A null document detaches the bar and leaves it with no rows.
void CLayerBar::Attach(CTavrikDoc* doc) { AttachList(doc ? doc->GetListLayer() : nullptr); }

// An open rename is dropped without being applied, since its row belongs to the old list. The
// observer moves from the old list to the new one before Rebuild, so the rows built and the
// callbacks heard are both of next.
void CLayerBar::AttachList(CMyListLayer* next) {
  if (m_nMode == myRENAME) {
    m_nMode = myNORMAL;
    m_edit.ShowWindow(SW_HIDE);
  }
  if (m_pPopup) m_pPopup->Hide();
  if (CMyListLayer* list = List()) list->SetObserver(nullptr);
  m_pList = next;
  if (CMyListLayer* list = List()) {
    list->SetObserver(this);
    // An existing property page reports its edits to the new list from now on; a page made later
    // gets the notify in GetPropertyPage.
    if (m_pPropertyPage) m_pPropertyPage->SetModifyNotify(list->GetModifyNotify());
  }
  Rebuild();
  ShowPropertyPage();
}

OLayer* CLayerBar::LayerOf(int row) const {
  // Only rows the bar shows: between a change of the list and its announcement the two may
  // differ in count.
  if (!List() || row < 0 || row >= RowCount()) return nullptr;
  return List()->GetLayer(row);
}

std::u16string CLayerBar::RowName(int row) const {
  OLayer* layer = LayerOf(row);
  // A layer without a name yields an empty string.
  return layer && layer->GetName() ? std::u16string(layer->GetName()) : std::u16string();
}

bool CLayerBar::RowVisible(int row) const {
  OLayer* layer = LayerOf(row);
  return layer && !(layer->GetFlags() & LYR_FLAG_HIDDEN);
}

// ---- the list's rows follow the layer list ----------------------------------------------------

void CLayerBar::Rebuild() {
  // Without a window nothing is built; the rows appear with the next Rebuild after the window
  // exists.
  if (!GetSafeHwnd()) return;
  m_nHotRow = -1;
  // Rows carry no text: DrawItem reads each index's layer from the list, so only the count
  // matters. The hot row is reset because its index may now hold another layer or none.
  ResetContent();
  const int count = List() ? List()->GetCount() : 0;
  for (int i = 0; i < count; ++i) AddString(u"");
  ShowSelection();
}

void CLayerBar::ShowSelection() {
  if (!GetSafeHwnd()) return;
  // Selecting scrolls the row into view, also when it was selected already.
  SetCurSel(List() ? List()->GetCurSel() : -1);
}

// Rows come and go by commands and by undo: the page shown may be of a layer gone, and the
// current layer's name may be another.
void CLayerBar::OnRowsChanged() {
  Rebuild();
  ShowPropertyPage();
}

// A differing count means rows came or went without OnRowsChanged having run yet; the rebuild
// covers the changed row too.
void CLayerBar::OnRowChanged(int index) {
  if (!List() || RowCount() != List()->GetCount()) {
    Rebuild();
    return;
  }
  RedrawRow(index);
}

void CLayerBar::OnSelChanged(int, int now) {
  CMyListLayer* list = List();
  // The current tool works on the current layer, which may be a new one under the same
  // index (a new document, a load).
  if (list && list->GetSpace())
    list->GetSpace()->NotifyOperator(CMyListLayer::GetClassName(), myNOTIFY_SELECT, list->GetCurLayer());
  ShowPropertyPage();
  // Rows may have come or gone with the selection (a document was loaded).
  if (list && RowCount() != list->GetCount()) {
    Rebuild();
    return;
  }
  ShowSelection();
  // The row may hold another layer than before under the same index.
  RedrawRow(now);
}

// The layer list's refusals (memory, rows, a rotation too large) tell; nothing waits on an answer.
void CLayerBar::OnMessage(const char16_t* text) { gui::ShowNotice(u"失败", text); }

// ---- the property page -----------------------------------------------------------------------

CMyListProperty* CLayerBar::GetPropertyPage() {
  // Made lazily, once a page bar with a window exists; otherwise the existing page or null is
  // returned. A failed Create leaves m_pPropertyPage empty, so the next call tries again.
  if (m_pPropertyPage || !m_pPageBar || !m_pPageBar->GetSafeHwnd()) return m_pPropertyPage.get();
  auto page = std::make_unique<CMyListProperty>();
  page->SetFont(GetFont());
  page->SetPageBar(m_pPageBar);
  if (List()) page->SetModifyNotify(List()->GetModifyNotify());
  // Created without WS_VISIBLE and at a small size under the page bar.
  if (!page->Create(m_pPageBar, RECT{0, 0, 8, 8}, kPropertyPageId, WS_CHILD)) return nullptr;
  m_pPropertyPage = std::move(page);
  return m_pPropertyPage.get();
}

// The page goes home, and the current layer's page waits behind the forward tab.
void CLayerBar::ShowPropertyPage() {
  if (!m_pPageBar || !m_pPageBar->GetSafeHwnd()) return;
  // Going home first leaves any page still showing the old layer's values before the root changes.
  m_pPageBar->SendMessage(WM_MYVB_NAVIGATE, VB_NAV_HOME, 0);
  OLayer* layer = List() ? List()->GetCurLayer() : nullptr;
  CMyListProperty* page = layer ? GetPropertyPage() : nullptr;
  if (!page) {
    // With no current layer, or no page, the page bar's root is cleared.
    m_pPageBar->SendMessage(WM_MYVB_SETROOT, 0, 0);
    return;
  }
  const std::u16string name = layer->GetName() ? layer->GetName() : u"";
  // The name's pointer is used only during SendMessage, which returns before name goes out of
  // scope.
  m_pPageBar->SendMessage(WM_MYVB_SETROOT, WPARAM(page->GetSafeHwnd()), LPARAM(name.c_str()));
}

// May the bar go forward to the page: only with a current layer, whose values fill it.
LRESULT CLayerBar::OnPageNotify(WPARAM code) {
  // Every other notification is allowed with 1.
  if (code != VB_PAGE_MAYFORWARD) return 1;
  OLayer* layer = List() ? List()->GetCurLayer() : nullptr;
  CMyListProperty* page = layer ? GetPropertyPage() : nullptr;
  if (!page) return 0;
  auto* set = static_cast<OProperty*>(layer->GetInterface(u"OProperty"));
  if (!set) return 0;
  // The page is filled only on the way forward, from the layer's OProperty interface and the
  // appendix menu of its format; without that interface, forward is refused with 0.
  page->NewProperty(0, set, List()->GetAppendixMenu(layer->GetFormat()));
  return 1;
}

// ---- what the clicks do -----------------------------------------------------------------------

void CLayerBar::ToggleVisibility(int row) {
  CMyListLayer* list = List();
  if (!list || !list->GetLayer(row) || !list->GetSpace()) return;
  // The paint space's work in progress ends before the flag changes under it.
  list->GetSpace()->FinishWork();
  list->ToggleFlag(row, LYR_FLAG_HIDDEN);
}

void CLayerBar::SelectRow(int row) {
  CMyListLayer* list = List();
  // Out-of-range rows and the row already current do nothing, so clicking the current row leaves
  // the paint space untouched.
  if (!list || row < 0 || row >= list->GetCount() || row == list->GetCurSel()) return;
  CPaintSpace* space = list->GetSpace();
  if (space) space->FinishWork();
  list->SetCurSelect(row);  // the tool hears of it through OnSelChanged
  if (space) {
    // The composite and the view are invalidated because the current layer changed.
    space->InvalidateComposite();
    space->InvalidateView(FALSE);
  }
}

void CLayerBar::OpenColorWheel(OLayer* layer, POINT pt) {
  if (!m_pShell) return;
  ClientToScreen(&pt);
  // The layer's colour is a COLORREF with its high byte masked off; SwapRedBlue turns it into
  // 0x00RRGGBB for RgbToHsv. Example: 0x000000FF becomes 0x00FF0000.
  const HSVCOLOR colour = RgbToHsv(SwapRedBlue(layer->GetColor(nullptr, nullptr) & 0xFFFFFF));
  m_pShell->PopupColorWheel(pt.x, pt.y, colour, GetSafeHwnd(), COLORWHEEL_DRAG);
}

void CLayerBar::OnColorPicked(HSVCOLOR colour) {
  // The picked colour is swapped back into a COLORREF and goes to the current layer, which is why
  // OnLButtonDown selects the row before opening the wheel; the whole list is invalidated.
  if (CMyListLayer* list = List()) list->SetCurLayerColor(SwapRedBlue(HsvToRgb(colour)));
  Invalidate();
}

// ---- columns ---------------------------------------------------------------------------------

int CLayerBar::GetColumnLeft(int column) const { return column >= 0 && column < COL_COUNT ? m_anLeft[column] : 0; }

// A column outside 0..COL_COUNT-1 gives width 0, as GetColumnLeft gives left 0.
int CLayerBar::GetColumnWidth(int column) const { return column >= 0 && column < COL_COUNT ? m_anWidth[column] : 0; }

// The unsigned compare folds x < left and x >= left + width into one test, and a zero-width column
// never hits. Example: left 24, width 12: x 30 gives 6 < 12, a hit; x 20 wraps to a huge value, a
// miss. -1 when no column holds x.
int CLayerBar::HitColumn(int x) const {
  for (int k = 0; k < COL_COUNT; ++k)
    if (unsigned(x - m_anLeft[k]) < unsigned(m_anWidth[k])) return k;
  return -1;
}

// The flag columns drop out one by one as the client narrows; the name takes what is left.
void CLayerBar::OnSize(int width) {
  // Example: width 70 keeps nest 12, colour 12 and hidden 16 and drops protect and source, so the
  // name gets 70 - 40 = 30; at width 20 every flag column is 0 and the name takes all 20.
  m_anWidth[COL_NEST] = width >= 48 ? 12 : 0;
  m_anWidth[COL_COLOR] = width >= 32 ? 12 : 0;
  m_anWidth[COL_HIDDEN] = width >= 64 ? 16 : 0;
  m_anWidth[COL_PROTECT] = width >= 80 ? 16 : 0;
  m_anWidth[COL_SOURCE] = width >= 96 ? 16 : 0;
  int others = 0;
  for (int k = 0; k < COL_COUNT; ++k)
    if (k != COL_NAME) others += m_anWidth[k];
  m_anWidth[COL_NAME] = std::max(0, width - others);
  // Lefts are running sums in column order, so a dropped column shares its left with the next
  // column and has width 0.
  int left = 0;
  for (int k = 0; k < COL_COUNT; ++k) {
    m_anLeft[k] = left;
    left += m_anWidth[k];
  }
}

BOOL CLayerBar::OnToolHitTest(POINT pt, std::u16string* text, RECT* area) {
  // No tips while renaming or dragging, with a button pressed, or on an empty list.
  if (m_nMode != myNORMAL || m_nPressState != 0 || GetCount() <= 0) return FALSE;
  BOOL outside = TRUE;
  const int row = int(ItemFromPoint(pt, outside));
  const int column = HitColumn(pt.x);
  RECT rc;
  // A point below the last row sets outside; a point in no column has no tip either.
  if (outside || column < 0 || GetItemRect(row, &rc) == gui::LB_ERR) return FALSE;
  if (text) *text = gui::StringResourcePart(kColumnTip[column], 1);
  // The tip's area is the hit cell: the column's span over the row's height.
  if (area) *area = RECT{m_anLeft[column], rc.top, m_anLeft[column] + m_anWidth[column], rc.bottom};
  return TRUE;
}

// ---- drawing ---------------------------------------------------------------------------------

BOOL CLayerBar::OnCreate() {
  // Any failure here fails the list's creation, since WindowProc turns FALSE into -1 for
  // WM_CREATE.
  GCompRef<gui::CIconStrip> icons = new gui::CIconStrip;
  if (!icons->LoadFromResource(IDB_LAYERLIST, kStripColumns, kStripRows)) return FALSE;
  m_cpIcons = icons;
  if (!m_pPopup->Create(this, GetFont())) return FALSE;
  if (!m_edit.Create(this, RECT{0, 0, 100, 10}, kRenameEditId, WS_CHILD, 13)) return FALSE;
  // Lets files dropped on the list arrive as WM_DROPFILES.
  gui::DragAcceptFiles(GetSafeHwnd(), TRUE);
  SetBackgroundColor(kRowFace);
  RECT client;
  GetClientRect(&client);
  // Columns are laid out from the client width now, before the first WM_SIZE arrives.
  OnSize(client.right);
  return TRUE;
}

void CLayerBar::DrawItem(gui::DRAWITEMSTRUCT* dis) {
  // LayerOf refuses indexes beyond RowCount, so a row left over from before a list change draws
  // nothing.
  OLayer* layer = LayerOf(int(dis->itemID));
  if (!layer) return;
  // The row is drawn into RowDC's context and PresentRow puts it out; its width is capped at
  // RowBitmapWidth.
  gui::DeviceContext& dc = RowDC();
  const int width = std::min(int(dis->rcItem.right - dis->rcItem.left), RowBitmapWidth());
  const uint32_t flags = layer->GetFlags();
  const bool selected = dis->itemState & ODS_SELECTED;
  const bool hot = int(dis->itemID) == m_nHotRow;
  const COLORREF face = selected ? kSelectedFace : hot ? kHotFace : kPlainFace;
  const COLORREF text = selected ? kSelectedText : hot ? kHotText : kPlainText;
  auto icon = [&](int column, int stripColumn, bool on) {
    if (m_anWidth[column])
      m_cpIcons->DrawIcon(dc, m_anLeft[column], 0, stripColumn, kIconMask, on ? kIconOn : kIconOff);
  };
  auto columnRect = [&](int column) {
    return RECT{m_anLeft[column], 0, m_anLeft[column] + m_anWidth[column], kRowHeight - 1};
  };

  // The whole row first gets the row face; the last pixel row is left for the separator drawn at
  // the end.
  dc.FillSolidRect(RECT{0, 0, width, kRowHeight - 1}, kRowFace);
  if (m_anWidth[COL_NEST]) {
    icon(COL_NEST, kIconNest, flags & LYR_FLAG_NEST);
    // A line on the nest column's right edge.
    dc.MoveTo(m_anWidth[COL_NEST] - 1, 0);
    dc.LineTo(m_anWidth[COL_NEST] - 1, kRowHeight);
  }
  if (m_anWidth[COL_COLOR]) {
    dc.FillSolidRect(columnRect(COL_COLOR), face);
    const int x = m_anLeft[COL_COLOR];
    // A 32-bit colour layer shows the colour-layer icon; every other format shows its colour as a
    // dot.
    if (layer->GetFormat() == OLayer::myFORMAT_C32) {
      icon(COL_COLOR, kIconColorLayer, true);
    } else {
      // A mask layer's colour as a round dot.
      const COLORREF colour = layer->GetColor(nullptr, nullptr) & 0xFFFFFF;
      // A 6 x 6 square with an 8-pixel vertical and an 8-pixel horizontal bar through its middle,
      // rounding the square's corners off.
      dc.FillSolidRect(RECT{x + 3, 6, x + 9, 12}, colour);
      dc.FillSolidRect(RECT{x + 5, 5, x + 7, 13}, colour);
      dc.FillSolidRect(RECT{x + 2, 8, x + 10, 10}, colour);
    }
  }
  if (m_anWidth[COL_NAME]) {
    RECT rc = columnRect(COL_NAME);
    dc.FillSolidRect(rc, face);
    // The text is inset one pixel from the left and two from the top.
    rc.left += 1;
    rc.top = 2;
    dc.SetBkMode(gui::TRANSPARENT);
    dc.SetTextColor(text);
    const char16_t* name = layer->GetName();
    // DT_NOPREFIX shows an ampersand in a name as written instead of underlining the next
    // character.
    if (name) dc.DrawText(name, -1, &rc, gui::DT_SINGLELINE | gui::DT_NOPREFIX);
  }
  // The icon helper draws nothing for a column that OnSize dropped to width 0.
  icon(COL_SOURCE, kIconSource, flags & LYR_FLAG_SOURCE);
  icon(COL_PROTECT, kIconProtect, flags & LYR_FLAG_PROTECT);
  if (m_anWidth[COL_HIDDEN]) {
    icon(COL_HIDDEN, kIconHidden, flags & LYR_FLAG_HIDDEN);
    // A line on the hidden column's left edge.
    dc.MoveTo(m_anLeft[COL_HIDDEN], 0);
    dc.LineTo(m_anLeft[COL_HIDDEN], kRowHeight);
  }
  // The separator along the bottom pixel row.
  dc.MoveTo(0, kRowHeight - 1);
  dc.LineTo(width, kRowHeight - 1);
  PresentRow(dis, width);
}

// ---- mouse -----------------------------------------------------------------------------------

void CLayerBar::OnLButtonDown(POINT pt) {
  CMyListLayer* list = List();
  // With no rows or no list the press is ignored: no capture, no press state.
  if (!GetCount() || !list) return;
  // Closes a rename or drag still open or, in normal mode, ends the property page's edit.
  FinishWork();
  m_bTracking = FALSE;
  m_ptPress = pt;
  m_bNameClick = FALSE;
  SetHotRow(-1);
  m_nPressState = 1;
  m_nPressRow = -1;
  m_nPressColumn = -1;
  // The capture is taken once for both buttons; the bit records that the left button holds it.
  if (!m_nCapture && gui::GetCapture() != GetSafeHwnd()) SetCapture();
  m_nCapture |= kCaptureLeft;
  // The tick is taken here for the early return and again at the end of the method.
  m_dwPressTick = plat::GetTickCount();
  BOOL outside = FALSE;
  const int row = int(ItemFromPoint(pt, outside));
  // A press outside the rows keeps the capture and press state 1 but leaves the press row at -1,
  // so neither a drag nor a rename can follow.
  if (outside || row < 0 || row >= list->GetCount()) return;
  if (CPaintSpace* space = list->GetSpace()) space->FinishWork();
  m_nPressRow = row;
  m_nPressColumn = HitColumn(pt.x);
  OLayer* layer = list->GetLayer(row);
  switch (m_nPressColumn) {
    // An A16 layer opens the colour wheel; every colour click then falls through to the name's
    // handling and counts as a name click, and the second SelectRow returns early on the row now
    // current.
    case COL_COLOR:
      if (layer->GetFormat() == OLayer::myFORMAT_A16) {
        // The wheel answers the current layer: the row is selected first.
        SelectRow(row);
        OpenColorWheel(layer, pt);
      }
      [[fallthrough]];
    case COL_NAME:
      m_bNameClick = TRUE;
      SelectRow(row);
      break;
    case COL_NEST:
    case COL_HIDDEN:
    case COL_PROTECT:
    // Flag columns toggle at once on the press and leave the selection as it is.
    case COL_SOURCE: list->ToggleFlag(row, kColumnFlag[m_nPressColumn]); break;
    default: break;
  }
  // Taken again after the click's work, so a slow selection or toggle does not count toward the
  // hold OnLButtonUp measures for a rename.
  m_dwPressTick = plat::GetTickCount();
}

void CLayerBar::OnMouseMove(POINT pt, WPARAM keys) {
  // Drag scrolling is cleared on every move; UpdateDropMarker sets it again while the point stays
  // beyond the scroll margin.
  SetDragScroll(kScrollNone);
  const bool moved = std::abs(pt.x - m_ptPress.x) > kDragSlop || std::abs(pt.y - m_ptPress.y) > kDragSlop;
  // Only the first move beyond kDragSlop turns state 1 into 2, after which the press can no longer
  // become a rename; only a press on a row's name starts a drag. Example: a press at 10,10 and a
  // move to 15,10 is 5 > 4, a move.
  if (moved && m_nPressState == 1) {
    m_nPressState = 2;
    if (m_nMode == myNORMAL && m_nPressColumn == COL_NAME && m_nPressRow >= 0) {
      m_pPopup->Hide();
      StartDragScroll();
      m_nMode = myDRAG;
    }
  }
  if (m_nMode == myDRAG) {
    UpdateDropMarker(pt);
    return;
  }
  if (m_nMode != myNORMAL) return;
  BOOL outside = TRUE;
  // An empty list gives row -1 without asking for an item.
  const int row = GetCount() ? int(ItemFromPoint(pt, outside)) : -1;
  if (row < 0 || outside) {
    SetHotRow(-1);
    m_pPopup->Hide();
    m_bTracking = FALSE;
    return;
  }
  SetHotRow(row);
  OLayer* layer = LayerOf(row);
  // The thumbnail popup shows only over the name column with no mouse button, Shift or Ctrl down;
  // the paint space's background goes with it, 0xFFFFFF without a space.
  if (layer && HitColumn(pt.x) == COL_NAME && (keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL)) == 0)
    m_pPopup->ShowLayer(layer, row + 1, List()->GetSpace() ? List()->GetSpace()->GetBackground() : 0xFFFFFF);
  else
    m_pPopup->Hide();
  // A TME_LEAVE request yields one WM_MOUSELEAVE; m_bTracking is cleared there and on every exit,
  // so the next move asks again.
  if (!m_bTracking) m_bTracking = TrackMouseEvent(TME_LEAVE);
}

int CLayerBar::GetDropGap(POINT pt) const {
  // -1 means no drop. Gap k lies above row k, so the row count is the gap below the last row. The
  // point must lie across the rows' width and within kScrollMargin above or below them, on a row
  // and in a column; a point below a row's middle gives the gap under it. Example: a row spanning
  // 54..72 has middle 63: y 65 gives row + 1, y 60 gives row.
  if (!GetCount()) return -1;
  RECT area;
  if (!GetItemsRect(&area, TRUE)) return -1;
  if (pt.x < area.left || pt.x >= area.right || pt.y < area.top - kScrollMargin ||
      pt.y >= area.bottom + kScrollMargin)
    return -1;
  BOOL outside = TRUE;
  const int row = int(ItemFromPoint(pt, outside));
  RECT rc;
  if (outside || HitColumn(pt.x) < 0 || GetItemRect(row, &rc) == gui::LB_ERR) return -1;
  return (rc.top + rc.bottom) / 2 < pt.y ? row + 1 : row;
}

void CLayerBar::UpdateDropMarker(POINT pt) {
  const int gap = GetDropGap(pt);
  RECT area;
  // The rows' area is taken even without a gap, for the scroll zones.
  GetItemsRect(&area, TRUE);
  if (gap < 0) {
    gui::SetCursor(gui::LoadCursor(gui::IDC_NO));
    // Only beyond kScrollMargin does the list scroll; between the rows and that margin the cursor
    // shows no-drop without scrolling.
    if (pt.y < area.top - kScrollMargin) SetDragScroll(kScrollUp);
    else if (pt.y >= area.bottom + kScrollMargin) SetDragScroll(kScrollDown);
    ShowDropMarker(nullptr);
    return;
  }
  gui::SetCursor(gui::LoadCursorResource(IDC_MOVEITEM));
  // A band above the first visible row is not drawn.
  if (gap != m_nPressRow && gap != m_nPressRow + 1 && gap <= GetTopIndex()) {
    ShowDropMarker(nullptr);
    return;
  }
  // The marker's rectangle depends on both the dragged row and the gap.
  const RECT rc = DropMarkerRect(m_nPressRow, gap, area);
  ShowDropMarker(&rc);
}

void CLayerBar::EndDrag() {
  // The marker goes first, then the scrolling, then the cursor; the mode returns to normal last.
  ShowDropMarker(nullptr);
  StopDragScroll();
  gui::SetCursor(gui::LoadCursor(gui::IDC_ARROW));
  m_nMode = myNORMAL;
}

void CLayerBar::OnLButtonUp(POINT pt) {
  CMyListLayer* list = List();
  if (m_nMode == myNORMAL) {
    BOOL outside = TRUE;
    const int row = GetCount() ? int(ItemFromPoint(pt, outside)) : -1;
    // DWORD subtraction wraps modulo 2^32, so the hold is right across a tick counter rollover.
    const DWORD held = plat::GetTickCount() - m_dwPressTick;
    // A rename starts on the release of a press that never passed the slop, on the same row's
    // name, held longer than m_nClickInterval, with the name column wider than kMinRenameWidth.
    // Example: with m_nClickInterval 500, a press held 600 ms renames; a quick click only selects.
    if (m_nPressState == 1 && m_nPressColumn == COL_NAME && m_nPressRow >= 0 && held > DWORD(m_nClickInterval) &&
        m_anWidth[COL_NAME] > kMinRenameWidth && !outside && row == m_nPressRow)
      StartRename();
  } else if (m_nMode == myDRAG) {
    // The gap is read before EndDrag, which clears the mode and marker; the row moves only when
    // the release hit a gap.
    const int gap = GetDropGap(pt);
    EndDrag();
    if (list && gap >= 0 && m_nPressRow >= 0) list->MoveRowToGap(m_nPressRow, gap);
  }
  // Whatever the mode, the press ends and the left button's share of the capture goes.
  m_nPressState = 0;
  ReleaseButton(kCaptureLeft);
  SetHotRow(-1);
  m_bTracking = FALSE;
  Invalidate();
}

void CLayerBar::ReleaseButton(int flag) {
  m_nCapture &= ~flag;
  // The capture is released only when neither button holds it and this window still has it.
  if (!m_nCapture && gui::GetCapture() == GetSafeHwnd()) gui::ReleaseCapture();
}

void CLayerBar::OnRButtonUp(POINT pt) {
  // A right release during a drag ends it without dropping.
  ReleaseButton(kCaptureRight);
  if (m_nMode == myDRAG) {
    EndDrag();
    Invalidate();
    return;
  }
  // An open rename is applied before the row changes.
  if (m_nMode == myRENAME) FinishWork();
  CMyListLayer* list = List();
  BOOL outside = TRUE;
  const int row = list && GetCount() ? int(ItemFromPoint(pt, outside)) : -1;
  // Without a list row stays -1, so the list is not touched past this return.
  if (outside || row < 0 || row >= list->GetCount()) return;
  if (CPaintSpace* space = list->GetSpace()) space->FinishWork();
  // The right click counts as a press on the name, so a double click that follows goes forward.
  m_nPressRow = row;
  m_nPressColumn = COL_NAME;
  m_bNameClick = TRUE;
  SelectRow(row);
  PopupLayerMenu(pt);
}

void CLayerBar::PopupLayerMenu(POINT pt) {
  gui::Menu menu;
  for (const MenuItem& item : kLayerMenu) {
    if (!item.id) {
      menu.AppendMenu(MF_SEPARATOR);
      continue;
    }
    CmdUIState state;
    // A command the list does not handle, or disables, is grayed; the state's text, when given,
    // replaces the table's.
    const BOOL handled = List() && List()->OnCmdMsg(item.id, &state);
    menu.AppendMenu(handled && state.bEnabled ? MF_STRING : MF_GRAYED, item.id,
                    state.pszText ? state.pszText : item.text);
  }
  ClientToScreen(&pt);
  // TPM_RETURNCMD returns the chosen id instead of posting it; 0 when the menu was dismissed.
  const UINT id = menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, pt.x, pt.y, GetSafeHwnd());
  if (!id) return;
  // The frame runs the choice along its route, as from the main menu.
  if (m_hCommandWindow) {
    // Without a command window the list runs the choice itself, after FinishWork.
    gui::SendMessage(m_hCommandWindow, WM_COMMAND, MAKEWPARAM(WORD(id), 0), 0);
  } else if (List()) {
    FinishWork();
    List()->OnCmdMsg(id, nullptr);
  }
}

void CLayerBar::OnDoubleClick() {
  // Only a double click whose press was a name click navigates forward.
  if (m_bNameClick && m_pPageBar && m_pPageBar->GetSafeHwnd())
    m_pPageBar->SendMessage(WM_MYVB_NAVIGATE, VB_NAV_FORWARD, 1);
}

void CLayerBar::OnCaptureChanged(HWND holder) {
  // The capture moving to this window itself changes nothing; to any other, drag and press are
  // abandoned.
  if (holder == GetSafeHwnd()) return;
  if (m_nMode == myDRAG) EndDrag();
  m_nCapture = 0;
  m_nPressState = 0;
  Invalidate();
}

void CLayerBar::SetHotRow(int row) {
  // Each change redraws both the old and the new hot row.
  if (row == m_nHotRow) return;
  const int old = m_nHotRow;
  m_nHotRow = row;
  RedrawRow(old);
  RedrawRow(row);
}

// ---- rename in place -------------------------------------------------------------------------

void CLayerBar::StartRename() {
  OLayer* layer = LayerOf(m_nPressRow);
  RECT rc;
  if (!layer || GetItemRect(m_nPressRow, &rc) == gui::LB_ERR) return;
  m_pPopup->Hide();
  // The ID is kept so that FinishWork finds the layer even if its row moved.
  m_uRenameID = layer->GetID();
  const std::u16string name = layer->GetName() ? layer->GetName() : u"";
  // A longer name (a document keeps up to LYR_NAME_MAX units, the new-layer dialog takes
  // more) opens whole: the edit would otherwise cut it before the user typed a key.
  m_edit.LimitText(int(std::max(kRenameTypedMax, name.size())));
  m_edit.SetWindowText(name.c_str());
  // The edit spans the colour and name columns at the row's top. Example: nest 12, colour 12 and
  // name 30 place it from x 12 to 54.
  m_edit.MoveWindow(RECT{m_anLeft[COL_COLOR], rc.top, m_anLeft[COL_COLOR] + m_anWidth[COL_COLOR] + m_anWidth[COL_NAME],
                         rc.top + kRowHeight - 1});
  m_nMode = myRENAME;
  m_edit.ShowWindow(SW_SHOW);
  // All text is selected for replacement; the edit's focus loss comes back as EN_KILLFOCUS, which
  // WindowProc turns into FinishWork.
  m_edit.SetSel(0, -1);
  m_edit.SetFocus();
}

void CLayerBar::FinishWork() {
  // The mode is cleared before any work, so a nested call while this one runs, as by the edit's
  // focus loss when it hides, takes the normal path.
  const int mode = m_nMode;
  m_nMode = myNORMAL;
  if (mode == myNORMAL) {
    if (m_pPropertyPage) m_pPropertyPage->FinishWork();
    return;
  }
  if (mode == myDRAG) {
    EndDrag();
    return;
  }
  if (mode != myRENAME) return;
  try {
    CMyListLayer* list = List();
    int row = m_nPressRow;
    // Rows may have moved meanwhile (an undo): the layer is found by its ID.
    if (list && (!list->GetLayer(row) || list->GetLayer(row)->GetID() != m_uRenameID)) {
      row = -1;
      for (int i = 0; i < list->GetCount() && row < 0; ++i)
        if (list->GetLayer(i)->GetID() == m_uRenameID) row = i;
    }
    const std::u16string text = m_edit.GetWindowText();
    m_edit.ShowWindow(SW_HIDE);
    GVERIFY(list && row >= 0, u"!-1!=(INT)poLayer");
    // A refused rename changes nothing more.
    if (!list->RenameLayer(row, text)) return;
    const char16_t* name = list->GetLayer(row)->GetName();
    // The page bar's title follows the new name only when the renamed layer is current.
    if (m_pPageBar && m_pPageBar->GetSafeHwnd() && m_pPropertyPage && row == list->GetCurSel())
      m_pPageBar->SendMessage(WM_MYVB_SETROOT, WPARAM(m_pPropertyPage->GetSafeHwnd()), LPARAM(name));
  }
  GCATCH(u"CMyListLayer", u"::FinishWork()")
}

void CLayerBar::OnEditDone(BOOL enter) {
  // Only wParam 1 applies the text; any other end drops it.
  if (enter && m_nMode == myRENAME) FinishWork();
  m_nPressRow = -1;
  // The mode is cleared before the edit hides, so the focus loss that hiding may cause does not
  // apply the text through FinishWork.
  m_nMode = myNORMAL;
  m_edit.ShowWindow(SW_HIDE);
}

// ---- dropped files ---------------------------------------------------------------------------

void CLayerBar::OnDropFiles(HDROP drop) {
  // Index 0xFFFFFFFF asks for the number of files. For each file a null buffer gives its length,
  // one more unit holds the terminator, and the string is then cut to the length copied.
  const UINT count = gui::DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::u16string> paths;
  for (UINT i = 0; i < count; ++i) {
    std::u16string path(gui::DragQueryFile(drop, i, nullptr, 0) + 1, u'\0');
    path.resize(gui::DragQueryFile(drop, i, path.data(), UINT(path.size())));
    paths.push_back(path);
  }
  // The paths are copied first, so the drop handle is released before any file is opened.
  gui::DragFinish(drop);
  for (const std::u16string& path : paths) {
    try {
      OfferDroppedFile(path);
    } catch (GError* e) {
      // One file that fails does not keep the others out.
      gui::ReportError(e);
    }
  }
}

void CLayerBar::OfferDroppedFile(const std::u16string& path) {
  // The last five units are compared in ASCII lower case, so "Pic.KELV" matches; a path shorter
  // than the extension gets an empty tail and goes the image way.
  static const std::u16string kDocument = u".kelv";
  std::u16string tail = path.size() >= kDocument.size() ? path.substr(path.size() - kDocument.size()) : u"";
  for (char16_t& c : tail)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  if (tail == kDocument) {
    // Without an open-document callback a document drop does nothing.
    if (m_openDocument) m_openDocument(path);
    return;
  }
  // An image becomes a new top layer; a file no codec reads is refused without a word.
  if (CMyListLayer* list = List()) list->LoadImage(path.c_str());
}

// ---- commands and messages -------------------------------------------------------------------

BOOL CLayerBar::OnCmdMsg(UINT id, int code, void* extra, gui::CmdHandlerInfo* info) {
  // The handler's state is null for running a command and set for querying its state; both reach
  // the list's OnCmdMsg.
  CMyListLayer* list = List();
  if (list && OfferToStateHandler(
                  [this, list](UINT cmd, CmdUIState* state) {
                    if (!state) {
                      FinishWork();
                      // A Layer menu operation may replace the layer the page shows: the bar
                      // goes back from the page first.
                      if (cmd >= ID_LAYER_CONVERT && cmd <= ID_LAYER_CLEAR_FADE && m_pPageBar)
                        m_pPageBar->SendMessage(WM_MYVB_NAVIGATE, VB_NAV_BACK, 0);
                    }
                    return list->OnCmdMsg(cmd, state);
                  },
                  this, id, code, extra, info, false))
    return TRUE;
  // Commands the layer list does not take go to the base target.
  return CmdTarget::OnCmdMsg(id, code, extra, info);
}

LRESULT CLayerBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    // The point is decoded for every message but read only by the mouse handlers.
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The popup sees every message before the bar handles it.
    if (m_pPopup) m_pPopup->FilterMessage(msg);
    switch (msg) {
      case WM_CREATE:
        // Default creation runs first; -1 from either step aborts the window's creation.
        if (CMyListBox::WindowProc(msg, wParam, lParam) == -1) return -1;
        return OnCreate() ? 0 : -1;
      case WM_DESTROY:
        if (m_pPopup) m_pPopup->Hide();
        break;
      case WM_SIZE:
        // A minimized size is skipped, so the columns keep their widths.
        if (wParam != SIZE_MINIMIZED) OnSize(LOWORD(uintptr_t(lParam)));
        break;
      case WM_LBUTTONDOWN: OnLButtonDown(pt); return 0;
      case WM_LBUTTONUP: OnLButtonUp(pt); return 0;
      case WM_LBUTTONDBLCLK: OnDoubleClick(); return 0;
      case WM_RBUTTONDOWN:
        // A right press only takes the capture; all its work happens on release.
        if (!m_nCapture && gui::GetCapture() != GetSafeHwnd()) SetCapture();
        m_nCapture |= kCaptureRight;
        return 0;
      case WM_RBUTTONUP: OnRButtonUp(pt); return 0;
      case WM_MOUSEMOVE: OnMouseMove(pt, wParam); return 0;
      case WM_MOUSELEAVE:
        SetHotRow(-1);
        m_bTracking = FALSE;
        m_pPopup->Hide();
        return 0;
      case WM_MOUSEWHEEL:
        // The wheel is swallowed while dragging or renaming, so rows do not scroll under the
        // marker or the edit.
        if (m_nMode != myNORMAL) return 0;
        break;
      case WM_CAPTURECHANGED: OnCaptureChanged(reinterpret_cast<HWND>(lParam)); break;
      case WM_MYEDITDONE: OnEditDone(wParam == 1); return 0;
      case WM_COMMAND:
        // The rename edit losing focus applies the rename.
        if (LOWORD(wParam) == kRenameEditId && HIWORD(wParam) == EN_KILLFOCUS) {
          FinishWork();
          return 0;
        }
        break;
      case WM_MYVB_PAGENOTIFY: return OnPageNotify(wParam);
      case WM_MYCOLORPICKED: OnColorPicked(HSVCOLOR(wParam)); return 0;
      case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(wParam)); return 0;
      default: break;
    }
    return CMyListBox::WindowProc(msg, wParam, lParam);
  }
  // Exceptions from any handler are caught here, with the message number appended.
  GCATCH(u"CMyListLayer", u"::WindowProc()", ->AppendArg(GArgUint(msg)))
}
