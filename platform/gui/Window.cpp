/*
 * Emulates Win32-style windows on Qt widgets. Each GWindow gets a numeric handle from a registry
 * under a mutex, so handles can be looked up and posted to from any thread; capture, cursor,
 * activation, keys, painting, geometry, scroll bars and timers run on the UI thread. Posted
 * messages wait in a queue under its own mutex, and a dispatcher drains it when woken by a single
 * pending Qt event. Painting collects an invalid rectangle, sends WM_PAINT to draw into a
 * ScreenImage, then copies the image to the widget for the region Qt asks for. The program's
 * coordinates are device pixels, converted to Qt's logical ones with the widget's pixel ratio.
 */
#include "Window.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimerEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "ErrorHook.h"
#include "Internal.h"
#include "platform/base/Messages.h"
#include "platform/base/ThreadHandOff.h"

namespace gui {

namespace {

// A rectangle without width or height is empty, and inverted ones (left past right) count as empty
// too.
bool IsEmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Empty rectangles are ignored, so a cleared m_invalid {0,0,0,0} united with {10,10,20,20} gives
// {10,10,20,20}, not {0,0,20,20}.
RECT UnionRect(const RECT& a, const RECT& b) {
  if (IsEmptyRect(a)) return b;
  if (IsEmptyRect(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Rectangles that do not overlap give the all-zero one: {0,0,5,5} and {10,10,20,20} give
// {10,10,5,5}, which is empty and becomes {0,0,0,0}.
RECT IntersectRect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return IsEmptyRect(r) ? RECT{0, 0, 0, 0} : r;
}

// Without a widget the ratio is 1, so conversions leave coordinates unchanged.
double Dpr(const QWidget* w) { return w ? w->devicePixelRatioF() : 1.0; }

using detail::ToLogical;

// ---- the handle registry ------------------------------------------------------------------

std::mutex g_regMutex;
// Maps each handle value to its window. Guarded by g_regMutex, since IsWindow and PostToQueue may
// run on other threads.
std::unordered_map<uintptr_t, GWindow*> g_windows;
// Each Register takes this value and moves it 0x10 on, so a new window's handle differs from every
// one given out before it.
uintptr_t g_nextHandle = 0x10000;

// UI-thread state.
HWND g_capture = nullptr;
// The window under the pointer. SetCursor applies the cursor there when no window has the capture.
HWND g_cursorWindow = nullptr;
HWND g_activeTop = nullptr;  // the top-level window of ours that was activated last
HCURSOR g_cursor = nullptr;
// Virtual keys reported down through SetKeyDown, without duplicates. GetKeyState reads them for
// keys other than the modifiers and mouse buttons.
std::vector<UINT> g_keysDown;

bool IsRegistered(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  return g_windows.count(reinterpret_cast<uintptr_t>(hwnd)) != 0;
}

// The window whose widget (or border frame) is exactly widget.
HWND HandleOfExactWidget(const QWidget* widget) {
  if (!widget) return nullptr;
  std::lock_guard<std::mutex> lock(g_regMutex);
  // A linear scan over all windows, because the registry is keyed by handle, not by widget.
  for (const auto& [id, window] : g_windows)
    if (window->GetWidget() == widget || detail::WindowAccess::Frame(window) == widget)
      return reinterpret_cast<HWND>(id);
  return nullptr;
}

// The window of widget or of its nearest ancestor that belongs to a window.
HWND HandleOfWidget(const QWidget* widget) {
  // Walks up the parents, so a child widget such as a scroll bar maps to its window.
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (HWND hwnd = HandleOfExactWidget(w)) return hwnd;
  return nullptr;
}

// ---- the posted-message queue -------------------------------------------------------------

struct Posted {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Declared ahead because PostDispatcher calls it.
int DrainPosted(size_t limit);

class PostDispatcher final : public QObject {
 public:
  // Registered once on first use, so every wake event shares one type.
  static QEvent::Type WakeType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
  }
  bool event(QEvent* e) override {
    if (e->type() != WakeType()) return QObject::event(e);
    // Limit 0 delivers what is queued at this moment, not what is posted meanwhile.
    DrainPosted(0);
    return true;
  }
};

std::mutex g_queueMutex;
std::deque<Posted> g_queue;
// True while a wake event is on its way. Further posts only add to the queue, so one Qt event
// drains many messages.
bool g_wakePending = false;
// Null before InstallPoster and after UninstallPoster; posts are refused then.
PostDispatcher* g_dispatcher = nullptr;

// Called with g_queueMutex held.
void WakeLocked() {
  // Only one wake is in flight at a time, and none is posted without a dispatcher to take it.
  if (g_wakePending || !g_dispatcher) return;
  g_wakePending = true;
  auto* wake = new QEvent(PostDispatcher::WakeType());
  // Made on whatever thread posts; Application::notify reads it on the UI thread.
  plat::HandOver(wake);
  QCoreApplication::postEvent(g_dispatcher, wake);
}

BOOL PostToQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Posts to unregistered handles are refused at once. A window destroyed after this check has its
  // message dropped by Deliver, which looks it up again.
  if (!IsRegistered(hwnd)) return FALSE;
  std::lock_guard<std::mutex> lock(g_queueMutex);
  if (!g_dispatcher) return FALSE;
  g_queue.push_back(Posted{hwnd, msg, wParam, lParam});
  WakeLocked();
  return TRUE;
}

void Deliver(const Posted& p) {
  // Looked up again at delivery, because the window may have been destroyed since the post.
  GWindow* w = GWindow::FromHandle(p.hwnd);
  if (p.msg == WM_GUI_DROPFILES) {  // freed also when the window is gone
    GuardedCall([&] { detail::DeliverDrop(w, reinterpret_cast<HDROP>(p.wParam)); });
    return;
  }
  if (!w) return;
  GuardedCall([&] {
    if (p.msg == WM_GUI_FLUSHIMAGE) {
      detail::WindowAccess::FlushImage(w);
    } else {
      w->WindowProc(p.msg, p.wParam, p.lParam);
    }
  });
}

// Delivers what was queued when it started (limit 0), or at most limit messages, so that a
// handler that posts again does not starve the event loop.
int DrainPosted(size_t limit) {
  size_t count;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // Cleared before counting, so any post from here on sends a new wake, and nothing queued after
    // this count is left without one.
    g_wakePending = false;
    count = g_queue.size();
  }
  // With limit 3 and 10 queued, 3 are delivered and the other 7 get a new wake at the end.
  if (limit && limit < count) count = limit;
  int delivered = 0;
  for (size_t i = 0; i < count; ++i) {
    Posted p;
    {
      // Messages are taken one at a time under the lock and delivered outside it, so a handler may
      // post without a deadlock. UninstallPoster may clear the queue meanwhile, hence the empty
      // check.
      std::lock_guard<std::mutex> lock(g_queueMutex);
      if (g_queue.empty()) break;
      p = g_queue.front();
      g_queue.pop_front();
    }
    Deliver(p);
    ++delivered;
  }
  std::lock_guard<std::mutex> lock(g_queueMutex);
  // Messages left over, beyond the limit or posted during delivery, get a wake unless one is
  // already pending.
  if (!g_queue.empty()) WakeLocked();
  return delivered;
}

}  // namespace

// ---- detail ---------------------------------------------------------------------------------

namespace detail {

void InstallPoster() {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // A QObject belongs to the thread that creates it, so the wake events are handled on the
    // thread that calls this.
    if (!g_dispatcher) g_dispatcher = new PostDispatcher;
  }
  plat::SetMessagePoster(&PostToQueue);
}

void UninstallPoster() {
  // The poster goes first, so nothing new comes through it while the dispatcher is torn down;
  // PostToQueue also refuses once g_dispatcher is null.
  plat::SetMessagePoster(nullptr);
  PostDispatcher* dispatcher;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    dispatcher = g_dispatcher;
    g_dispatcher = nullptr;
    // Queued messages are dropped undelivered.
    g_queue.clear();
    g_wakePending = false;
  }
  // Deleting a QObject also discards the events still posted to it, so a pending wake never
  // reaches a deleted dispatcher.
  delete dispatcher;
}

// Releasing also sends WM_CAPTURECHANGED to the window that had the capture.
void CancelCapture() { ReleaseCapture(); }

void SetCursorWindow(HWND hwnd) { g_cursorWindow = hwnd; }

// A repeated key-down is not added twice, and a key-up for a key that is not down does nothing.
void SetKeyDown(UINT vk, bool down) {
  auto it = std::find(g_keysDown.begin(), g_keysDown.end(), vk);
  if (down && it == g_keysDown.end()) g_keysDown.push_back(vk);
  if (!down && it != g_keysDown.end()) g_keysDown.erase(it);
}

void ClearKeysDown() { g_keysDown.clear(); }

void TimerHost::Set(UINT_PTR id, UINT elapseMs) {
  // Setting an id that already runs restarts it with the new interval.
  Kill(id);
  // Qt takes an int interval, so values above 0x7FFFFFFF are clamped. A zero from startTimer means
  // no timer was started, and nothing is recorded.
  int qtId = startTimer(int(std::min<UINT>(elapseMs, 0x7FFFFFFF)));
  if (qtId) m_ids[qtId] = id;
}

// A linear search by the program's id, because m_ids is keyed by Qt's timer id.
bool TimerHost::Kill(UINT_PTR id) {
  for (auto it = m_ids.begin(); it != m_ids.end(); ++it) {
    if (it->second != id) continue;
    killTimer(it->first);
    m_ids.erase(it);
    return true;
  }
  return false;
}

// The window is done with its timers: they stop, and the host goes (later when a WM_TIMER is
// being handled on it right now).
void TimerHost::Disown() {
  for (const auto& [qtId, id] : m_ids) killTimer(qtId);
  m_ids.clear();
  m_owner = nullptr;
  // m_depth counts timerEvent calls in progress, so a window destroyed from its own WM_TIMER does
  // not delete the host under that call.
  if (m_depth) deleteLater();
  else delete this;
}

void TimerHost::timerEvent(QTimerEvent* e) {
  auto it = m_ids.find(e->timerId());
  // m_owner is null after Disown, so a timer event that is already queued does nothing.
  if (it == m_ids.end() || !m_owner) return;
  UINT_PTR id = it->second;
  ++m_depth;
  // wParam carries the program's id, not Qt's.
  GuardedCall([&] { m_owner->SendMessage(WM_TIMER, id, 0); });
  --m_depth;
}

void WindowAccess::MouseLeft(GWindow* w) {
  w->m_bMouseInside = false;
  // A leave notice is posted only when TrackMouseEvent asked for one, and only once, because the
  // request is cleared.
  if (w->m_bTrackLeave) {
    w->m_bTrackLeave = false;
    w->PostMessage(WM_MOUSELEAVE, 0, 0);
  }
}

void WindowAccess::Activated(GWindow* w, bool active) {
  const HWND self = w->m_hWnd;
  HWND other = nullptr;
  if (active) {
    // The lParam of WM_ACTIVATE names the other window. On activation it is the previous top-level
    // window, if it is still alive and not this one. On deactivation it is the window taking the
    // activation, when that window is ours.
    if (g_activeTop != self && IsWindow(g_activeTop)) other = g_activeTop;
    g_activeTop = self;
  } else {
    other = HandleOfExactWidget(QApplication::activeWindow());
    if (g_activeTop == self) g_activeTop = nullptr;
  }
  w->SendMessage(WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, LPARAM(other));
  // The handle is looked up again because the WM_ACTIVATE handler may have destroyed the window.
  if (!active && GWindow::FromHandle(self) == w && (w->m_dwExStyle & WS_EX_GUI_CLOSEONDEACTIVATE)) w->ClosePopup();
}

AttachWatch::AttachWatch(GWindow* owner, QWidget* widget) : m_owner(owner), m_widget(widget) {
  // If Qt deletes the widget, for example with its parent, the window loses it and is destroyed.
  connect(widget, &QObject::destroyed, this, [this] { WindowAccess::LoseWidget(m_owner); });
  widget->installEventFilter(this);
}

bool AttachWatch::eventFilter(QObject* watched, QEvent* e) {
  // The lambda uses locals, not members: a handler that destroys the window also deletes this
  // watch, because ReleaseWidget resets m_pAttachGuard.
  if (watched != m_widget) return false;
  bool handled = false;
  GWindow* owner = m_owner;
  QWidget* widget = m_widget;
  GuardedCall([&] {
    switch (e->type()) {
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        if (widget->isWindow()) WindowAccess::Activated(owner, e->type() == QEvent::WindowActivate);
        break;
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        if (WindowAccess::AcceptsFiles(owner)) handled = HandleDragEvent(owner, widget, e);
        break;
      case QEvent::ToolTip:
        handled = ShowToolTip(owner, widget, static_cast<QHelpEvent*>(e));
        break;
      default:
        break;
    }
  });
  // True stops Qt's own handling of a drag or tooltip; activation events always go on to the
  // widget.
  return handled;
}

}  // namespace detail

// Drains what is queued now, without waiting for the wake event, and returns how many messages
// were delivered.
int RunPostedMessages() { return DrainPosted(0); }

// ---- GWindow --------------------------------------------------------------------------------

GWindow::GWindow() = default;

GWindow::~GWindow() {
  // Same order as DestroyWindow: the widget first, then the handle. Unlike DestroyWindow, no
  // WM_DESTROY is sent here.
  ReleaseWidget();
  Unregister();
}

void GWindow::Register() {
  // A window that is already registered keeps its handle.
  if (m_hWnd) return;
  std::lock_guard<std::mutex> lock(g_regMutex);
  uintptr_t id = g_nextHandle;
  g_nextHandle += 0x10;
  g_windows[id] = this;
  m_hWnd = reinterpret_cast<HWND>(id);
  // An image made before the handle existed learns its owner now.
  if (m_pImage) m_pImage->SetOwner(m_hWnd);
}

void GWindow::Unregister() {
  if (!m_hWnd) return;
  // The UI-thread globals are cleared before the handle goes, so none of them names a dead window;
  // no WM_CAPTURECHANGED is sent.
  if (g_capture == m_hWnd) g_capture = nullptr;
  if (g_cursorWindow == m_hWnd) g_cursorWindow = nullptr;
  if (g_activeTop == m_hWnd) g_activeTop = nullptr;
  if (m_pImage) m_pImage->SetOwner(nullptr);
  std::lock_guard<std::mutex> lock(g_regMutex);
  g_windows.erase(reinterpret_cast<uintptr_t>(m_hWnd));
  m_hWnd = nullptr;
}

GWindow* GWindow::FromHandle(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  auto it = g_windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == g_windows.end() ? nullptr : it->second;
}

BOOL GWindow::Create(GWindow* parent, const RECT& rc, DWORD style) { return CreateEx(0, parent, rc, style); }

BOOL GWindow::CreateEx(DWORD exStyle, GWindow* parent, const RECT& rc, DWORD style) {
  // A parent that has no widget yet gives a top-level widget.
  return CreateIn(parent ? parent->m_pWidget : static_cast<QWidget*>(nullptr), rc, style, exStyle);
}

BOOL GWindow::Create(QWidget* parent, const RECT& rc, DWORD style) { return CreateIn(parent, rc, style, 0); }

BOOL GWindow::CreateIn(QWidget* parent, const RECT& rc, DWORD style, DWORD exStyle) {
  // A window has one widget, so a second Create on it fails.
  if (m_pWidget) return FALSE;
  const bool popup = style & WS_POPUP;
  Qt::WindowFlags flags;
  if (popup) {
    // A window that never activates is a tooltip-type window: the window manager leaves it
    // alone and (also offscreen) showing it does not take the activation.
    const bool noActivate = exStyle & WS_EX_NOACTIVATE;
    flags = (noActivate ? Qt::ToolTip : Qt::Tool) | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    if (noActivate) flags |= Qt::WindowDoesNotAcceptFocus;
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  }
  detail::GWidget* widget;
  // With a border, the GWidget is the client inside a BorderFrame. Frame() then returns the frame
  // for placing and showing, and GetWidget returns the client for painting and input.
  if (style & WS_BORDER) {
    auto* border = new detail::BorderFrame(parent, flags);
    widget = new detail::GWidget(this, border);
    border->SetClient(widget);
    m_pBorder = border;
  } else {
    widget = new detail::GWidget(this, parent, flags);
  }
  m_pWidget = widget;
  m_bOwnWidget = true;
  m_dwStyle = style;
  m_dwExStyle = exStyle;
  // A popup remembers the window of its parent widget as its owner; ClosePopup sends that owner
  // WM_GUI_POPUPCLOSED.
  m_hOwner = popup ? HandleOfWidget(parent) : nullptr;
  if (popup && (exStyle & WS_EX_NOACTIVATE)) Frame()->setAttribute(Qt::WA_ShowWithoutActivating);
  // Translucency is set only on a top-level frame; a layered child window stays opaque.
  if ((exStyle & WS_EX_LAYERED) && Frame()->isWindow()) {
    Frame()->setAttribute(Qt::WA_TranslucentBackground);
    widget->setAttribute(Qt::WA_TranslucentBackground);
  }
  // Registered before the bars and WM_CREATE, so the handle is valid inside WM_CREATE and in the
  // bars' signal handlers.
  Register();
  for (int bar = 0; bar < 2; ++bar) {
    if (!(style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL))) continue;
    auto* sb = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, widget);
    sb->setFocusPolicy(Qt::NoFocus);
    m_bars[bar].widget = sb;
    // OnBarAction puts the slider back at once; the program moves it in reply through
    // SetScrollInfo.
    QObject::connect(sb, &QAbstractSlider::actionTriggered, sb,
                     [this, bar](int action) { GuardedCall([&] { OnBarAction(bar, action); }); });
    QObject::connect(sb, &QAbstractSlider::sliderReleased, sb, [this, bar] {
      GuardedCall([&] {
        // On release the final position goes out as SB_THUMBPOSITION, cut to 16 bits by WORD,
        // followed by SB_ENDSCROLL.
        int pos = m_bars[bar].widget->sliderPosition();
        m_bars[bar].widget->setSliderPosition(m_bars[bar].info.nPos);
        SendMessage(bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, WORD(pos)), 0);
        SendMessage(bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
      });
    });
    SyncBar(bar);
  }
  // Placed before WM_CREATE, so the handler sees the real client size.
  MoveWindow(rc, FALSE);
  if (style & WS_DISABLED) widget->setEnabled(false);
  // The whole client area starts invalid, so the first paint event sends WM_PAINT.
  GetClientRect(&m_invalid);
  // A WM_CREATE answer of -1 undoes the creation: the widget goes and the handle is released, with
  // no WM_DESTROY.
  if (SendMessage(WM_CREATE, 0, 0) == -1) {
    ReleaseWidget();
    Unregister();
    return FALSE;
  }
  // A no-activate window is shown without taking the activation.
  if (style & WS_VISIBLE) Show(!(exStyle & WS_EX_NOACTIVATE));
  return TRUE;
}

void GWindow::Attach(QWidget* widget) {
  // Attach takes a widget that its caller keeps owning. A window that already has a widget ignores
  // the call.
  if (m_pWidget || !widget) return;
  m_pWidget = widget;
  m_bOwnWidget = false;
  Register();
  m_pAttachGuard = std::make_unique<detail::AttachWatch>(this, widget);
}

QWidget* GWindow::Frame() const { return m_pBorder ? m_pBorder : m_pWidget; }

void GWindow::DestroyWindow() {
  // A second DestroyWindow does nothing. WM_DESTROY is sent only while the handle is registered.
  if (!m_pWidget && !m_hWnd) return;
  if (m_hWnd) GuardedCall([&] { SendMessage(WM_DESTROY, 0, 0); });
  ReleaseWidget();
  Unregister();
}

// Lets go of the widget: timers stop, an own widget is deleted (later, when it is in the
// middle of one of its own events), an attached one is left to its maker.
void GWindow::ReleaseWidget() {
  if (m_pTimers) {
    m_pTimers->Disown();
    m_pTimers = nullptr;
  }
  if (!m_pWidget) return;
  QWidget* widget = m_pWidget;
  QWidget* outer = Frame();
  // Members are cleared before anything is deleted, so code run by the deletion finds no widget.
  m_pWidget = m_pBorder = nullptr;
  m_bars[0].widget = m_bars[1].widget = nullptr;
  if (g_capture == m_hWnd) {
    g_capture = nullptr;
    // Qt's grab is released only when this widget holds it.
    if (QWidget::mouseGrabber() == widget) widget->releaseMouse();
  }
  if (!m_bOwnWidget) {
    m_pAttachGuard.reset();
    return;
  }
  auto* own = static_cast<detail::GWidget*>(widget);
  own->Disown();
  if (own->InEvent()) {
    // Hidden at once, so the window disappears even though its deletion waits.
    outer->hide();
    outer->deleteLater();
  } else {
    // Deleting the outer widget (the border frame, or the widget itself) also deletes the client
    // and the bars, which are its children.
    delete outer;
  }
}

// The widget went away under us (its parent was deleted): the window is destroyed.
void GWindow::LoseWidget() {
  if (!m_pWidget) return;
  m_pWidget = m_pBorder = nullptr;  // Qt deletes the bars with it
  if (m_pTimers) {
    m_pTimers->Disown();
    m_pTimers = nullptr;
  }
  m_bars[0].widget = m_bars[1].widget = nullptr;
  if (g_capture == m_hWnd) g_capture = nullptr;
  // WM_DESTROY still goes out, with the handle still registered but no widget left.
  if (m_hWnd) GuardedCall([&] { SendMessage(WM_DESTROY, 0, 0); });
  Unregister();
}

LRESULT GWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(msg, wParam, lParam);
}

LRESULT GWindow::DefWindowProc(UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
  switch (msg) {
    case WM_ACTIVATE:
      // Qt gives the focus back to what had it in the window; a popup has nothing else.
      if (LOWORD(wParam) != WA_INACTIVE && m_bOwnWidget && m_pWidget && !m_pWidget->window()->focusWidget())
        m_pWidget->setFocus(Qt::ActiveWindowFocusReason);
      return 0;
    case WM_SETCURSOR:
      // A window without a class cursor shows the arrow. TRUE tells the caller that the cursor was
      // set.
      gui::SetCursor(m_hClassCursor ? m_hClassCursor : LoadCursor(IDC_ARROW));
      return TRUE;
    case WM_SETREDRAW:
      if (m_pWidget) m_pWidget->setUpdatesEnabled(wParam != 0);
      return 0;
    case WM_CLOSE:
      // By default closing destroys the window; a WindowProc that handles WM_CLOSE itself can keep
      // it.
      DestroyWindow();
      return 0;
    default:
      // Every other message is answered with 0.
      return 0;
  }
}

LRESULT GWindow::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Handled here rather than in WindowProc, so no override of WindowProc can swallow it.
  if (msg == WM_GUI_FLUSHIMAGE) {
    FlushImage();
    return 0;
  }
  return WindowProc(msg, wParam, lParam);
}

BOOL GWindow::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Goes through plat::PostMessage to the installed poster, so the message arrives later through
  // the queue.
  return plat::PostMessage(m_hWnd, msg, wParam, lParam);
}

// ---- painting -------------------------------------------------------------------------------

void GWindow::Invalidate(BOOL /*erase*/) { InvalidateRect(nullptr); }

void GWindow::InvalidateRect(const RECT* rc, BOOL /*erase*/) {
  if (!m_pWidget) return;
  RECT client;
  GetClientRect(&client);
  // Clipped to the client area: {-5,-5,10,10} on a 100×50 client becomes {0,0,10,10}. A rectangle
  // wholly outside the client area returns without asking for an update.
  RECT r = rc ? IntersectRect(*rc, client) : client;
  if (IsEmptyRect(r)) return;
  // m_invalid collects device pixels until the next paint, while Qt is asked for the logical area.
  m_invalid = UnionRect(m_invalid, r);
  m_pWidget->update(ToLogical(r, Dpr(m_pWidget)));
}

void GWindow::UpdateWindow() {
  // repaint paints at once, unlike update; nothing happens when nothing is invalid.
  if (m_pWidget && !IsEmptyRect(m_invalid)) m_pWidget->repaint();
}

BOOL GWindow::GetUpdateRect(RECT* rc) const {
  // Outside WM_PAINT this gives the pending invalid area. Inside, it gives the area this paint
  // covers, because m_invalid is already cleared by then.
  if (!m_bInPaint) {
    if (rc) *rc = m_invalid;
    return !IsEmptyRect(m_invalid);
  }
  if (rc) *rc = m_paintRect;
  return TRUE;
}

ScreenImage* GWindow::GetScreenImage() {
  if (!m_pImage) {
    // Created on first use with the client size and the window's background, under the drawing
    // lock set by SetDrawingLock.
    m_pImage = std::make_unique<ScreenImage>(m_pDrawLock);
    m_pImage->SetOwner(m_hWnd);
    // Only a translucent widget keeps alpha, so that only its paint copies alpha too.
    m_pImage->SetKeepAlpha(m_pWidget && m_pWidget->testAttribute(Qt::WA_TranslucentBackground));
    RECT client;
    GetClientRect(&client);
    m_pImage->Resize(client.right, client.bottom, m_background);
  }
  return m_pImage.get();
}

void GWindow::SetDrawingLock(GLock* lock) {
  m_pDrawLock = lock;
  if (m_pImage) m_pImage->SetLock(lock);
}

void GWindow::SetBackgroundColor(COLORREF color) {
  // COLORREF keeps red in the low byte, while the image wants 0xRRGGBB, so RGB(0x12,0x34,0x56)
  // gives 0x123456.
  m_background = (uint32_t(GetRValue(color)) << 16) | (uint32_t(GetGValue(color)) << 8) | GetBValue(color);
}

void GWindow::FlushImage() {
  if (!m_pImage) return;
  // Drawing done outside WM_PAINT is shown by asking Qt to repaint the image's dirty rectangle.
  RECT r = m_pImage->TakeDirty();
  if (m_pWidget && !IsEmptyRect(r)) m_pWidget->update(ToLogical(r, Dpr(m_pWidget)));
}

void GWindow::PaintWidget(QEvent* event) {
  auto* pe = static_cast<QPaintEvent*>(event);
  ScreenImage* image = GetScreenImage();
  // WM_PAINT is sent only when something is invalid; otherwise the image is just copied to the
  // widget again.
  if (!IsEmptyRect(m_invalid)) {
    RECT client;
    GetClientRect(&client);
    m_paintRect = IntersectRect(m_invalid, client);
    // Cleared before WM_PAINT, so an InvalidateRect called from the handler starts a new area for
    // the next paint.
    m_invalid = RECT{0, 0, 0, 0};
    m_bInPaint = true;
    GuardedCall([&] { SendMessage(WM_PAINT, 0, 0); });
    m_bInPaint = false;
  }
  if (!m_pWidget) return;  // destroyed while painting
  double dpr = Dpr(m_pWidget);
  QPainter painter(m_pWidget);
  // Source mode writes the image's pixels as they are, alpha included, instead of blending them.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // The image is read under its drawing lock, so anything drawing under the same lock waits.
  GAutoLock lock(image->GetLock());
  int w = image->Width(), h = image->Height();
  if (w <= 0 || h <= 0) return;
  // A translucent window shows the image's straight alpha; the backing store then holds it.
  QImage q(reinterpret_cast<const uchar*>(image->Bits()), w, h, qsizetype(image->Pitch()) * 4,
           image->KeepsAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  QRect deviceAll(0, 0, w, h);
  for (const QRect& r : pe->region()) {
    // Converts the logical rectangle to device pixels, rounding outward. At ratio 1.5, x 3 with
    // width 3 becomes device columns 4 to 8 (floor of 4.5, then ceil of 9 minus 1).
    QRect src(int(std::floor(r.x() * dpr)), int(std::floor(r.y() * dpr)), 0, 0);
    src.setRight(int(std::ceil((r.x() + r.width()) * dpr)) - 1);
    src.setBottom(int(std::ceil((r.y() + r.height()) * dpr)) - 1);
    // Clipped to the image; any part beyond it is not drawn.
    src &= deviceAll;
    if (src.isEmpty()) continue;
    painter.drawImage(QRectF(src.x() / dpr, src.y() / dpr, src.width() / dpr, src.height() / dpr), q, src);
  }
  // What was drawn during WM_PAINT inside the painted area is on the screen now.
  if (pe->region().rectCount() == 1) {
    QRect b = pe->region().boundingRect();
    image->DropDirtyWithin(RECT{LONG(std::floor(b.x() * dpr)), LONG(std::floor(b.y() * dpr)),
                                LONG(std::ceil((b.x() + b.width()) * dpr)),
                                LONG(std::ceil((b.y() + b.height()) * dpr))});
  }
}

void GWindow::ResizeClient() {
  if (!m_pWidget) return;
  LayoutBars();
  RECT client;
  GetClientRect(&client);
  if (m_pImage) m_pImage->Resize(client.right, client.bottom, m_background);
  // The image is resized and the whole client invalidated before WM_SIZE, so the handler can draw
  // at the new size.
  m_invalid = client;
  WPARAM type = SIZE_RESTORED;
  if (m_pWidget->isWindow()) {
    if (m_pWidget->isMinimized()) type = SIZE_MINIMIZED;
    else if (m_pWidget->isMaximized()) type = SIZE_MAXIMIZED;
  }
  // WM_SIZE packs the width and height as 16-bit words in lParam.
  SendMessage(WM_SIZE, type, MAKELPARAM(WORD(client.right), WORD(client.bottom)));
}

// ---- geometry -------------------------------------------------------------------------------

void GWindow::GetClientRect(RECT* rc) const {
  if (!rc) return;
  *rc = RECT{0, 0, 0, 0};
  if (!m_pWidget) return;
  double dpr = Dpr(m_pWidget);
  int w = m_pWidget->width(), h = m_pWidget->height();
  // Visible bars are subtracted from the widget's size, and the result is in device pixels: 200
  // logical at ratio 1.5 with a 16-wide bar gives (200-16)*1.5 = 276.
  if (m_bars[SB_VERT].widget && m_bars[SB_VERT].widget->isVisibleTo(m_pWidget))
    w -= m_bars[SB_VERT].widget->width();
  if (m_bars[SB_HORZ].widget && m_bars[SB_HORZ].widget->isVisibleTo(m_pWidget))
    h -= m_bars[SB_HORZ].widget->height();
  rc->right = std::max(0, int(std::lround(w * dpr)));
  rc->bottom = std::max(0, int(std::lround(h * dpr)));
}

void GWindow::GetWindowRect(RECT* rc) const {
  if (!rc) return;
  *rc = RECT{0, 0, 0, 0};
  QWidget* f = Frame();
  if (!f) return;
  double dpr = Dpr(f);
  // The window rectangle is the frame, border included, in screen device pixels.
  QPoint g = f->mapToGlobal(QPoint(0, 0));
  *rc = RECT{LONG(std::lround(g.x() * dpr)), LONG(std::lround(g.y() * dpr)),
             LONG(std::lround((g.x() + f->width()) * dpr)), LONG(std::lround((g.y() + f->height()) * dpr))};
}

void GWindow::MoveWindow(const RECT& rc, BOOL /*repaint*/) { SetFrameRect(rc); }

namespace {

// The pixel ratio of the coordinates a window is placed in.
double PlacementDpr(const QWidget* frame) { return Dpr(frame->parentWidget() ? frame->parentWidget() : frame); }

}  // namespace

void GWindow::SetFrameRect(const RECT& rc) {
  QWidget* f = Frame();
  if (!f) return;
  // rc is in device pixels of the parent, or of the frame itself when it is top-level:
  // {0,0,300,150} at ratio 1.5 gives a logical geometry of 200×100.
  double dpr = PlacementDpr(f);
  f->setGeometry(int(std::lround(rc.left / dpr)), int(std::lround(rc.top / dpr)),
                 std::max(0, int(std::lround((rc.right - rc.left) / dpr))),
                 std::max(0, int(std::lround((rc.bottom - rc.top) / dpr))));
  // At once: a hidden frame gets its resize event only when shown.
  if (m_pBorder) static_cast<detail::BorderFrame*>(m_pBorder)->LayOut();
}

BOOL GWindow::SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
  QWidget* f = Frame();
  if (!f) return FALSE;
  // With both SWP_NOMOVE and SWP_NOSIZE the geometry stays. Otherwise the half that is not given
  // comes from the current geometry, converted to device pixels.
  if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
    double dpr = PlacementDpr(f);
    QRect g = f->geometry();
    LONG left = std::lround(g.x() * dpr), top = std::lround(g.y() * dpr);
    LONG width = std::lround(g.width() * dpr), height = std::lround(g.height() * dpr);
    if (!(flags & SWP_NOMOVE)) left = x, top = y;
    if (!(flags & SWP_NOSIZE)) width = cx, height = cy;
    SetFrameRect(RECT{left, top, left + width, top + height});
  }
  if (!(flags & SWP_NOZORDER)) {
    // An unknown handle raises the frame, as HWND_TOP does. A known one is stacked under only when
    // both frames are child widgets of the same parent; otherwise the order stays.
    GWindow* below = after != HWND_TOP && after != HWND_BOTTOM ? FromHandle(after) : nullptr;
    if (after == HWND_BOTTOM) f->lower();
    else if (!below) f->raise();
    else if (below->Frame() && below->Frame()->parentWidget() == f->parentWidget() && !f->isWindow())
      f->stackUnder(below->Frame());
  }
  if (flags & SWP_HIDEWINDOW) f->hide();
  else if (flags & SWP_SHOWWINDOW) Show(!(flags & SWP_NOACTIVATE));
  else if (!(flags & SWP_NOACTIVATE)) Activate();
  return TRUE;
}

void GWindow::ClientToScreen(POINT* pt) const {
  if (!pt || !m_pWidget) return;
  double dpr = Dpr(m_pWidget);
  // Converted to logical pixels, through Qt's mapping and back, so the parents' offsets are taken
  // into account.
  QPointF g = m_pWidget->mapToGlobal(QPointF(pt->x / dpr, pt->y / dpr));
  *pt = POINT{LONG(std::lround(g.x() * dpr)), LONG(std::lround(g.y() * dpr))};
}

void GWindow::ScreenToClient(POINT* pt) const {
  if (!pt || !m_pWidget) return;
  double dpr = Dpr(m_pWidget);
  QPointF l = m_pWidget->mapFromGlobal(QPointF(pt->x / dpr, pt->y / dpr));
  *pt = POINT{LONG(std::lround(l.x() * dpr)), LONG(std::lround(l.y() * dpr))};
}

// ---- mouse ----------------------------------------------------------------------------------

HWND GWindow::SetCapture() { return gui::SetCapture(m_hWnd); }

BOOL GWindow::TrackMouseEvent(DWORD flags) {
  if (!m_hWnd) return FALSE;
  // Only TME_LEAVE has an effect; other flags succeed and do nothing.
  if (!(flags & TME_LEAVE)) return TRUE;
  if (m_bMouseInside) {
    m_bTrackLeave = true;
  } else {
    m_bTrackLeave = false;
    // The mouse is already outside, so the leave notice is posted at once.
    PostMessage(WM_MOUSELEAVE, 0, 0);
  }
  return TRUE;
}

// Defaults for subclasses: tablet samples are ignored and no tooltip is offered.
void GWindow::OnTabletSample(float, float, float, float) {}

BOOL GWindow::OnToolHitTest(POINT, std::u16string*, RECT*) { return FALSE; }

// ---- timers ---------------------------------------------------------------------------------

UINT_PTR GWindow::SetTimer(UINT_PTR id, UINT elapseMs) {
  // Id 0, or a window without a handle, gets no timer; the 0 returned tells the caller so.
  if (!m_hWnd || id == 0) return 0;
  // The host is created on first use and lives until ReleaseWidget or LoseWidget disowns it.
  if (!m_pTimers) m_pTimers = new detail::TimerHost(this);
  m_pTimers->Set(id, elapseMs);
  return id;
}

BOOL GWindow::KillTimer(UINT_PTR id) { return m_pTimers && m_pTimers->Kill(id); }

// ---- state ----------------------------------------------------------------------------------

BOOL GWindow::ShowWindow(int cmd) {
  QWidget* f = Frame();
  if (!f) return FALSE;
  // Returns whether the frame was visible before, not whether the command succeeded.
  BOOL was = f->isVisible();
  switch (cmd) {
    case SW_HIDE: f->hide(); break;
    case SW_SHOWMAXIMIZED:
      f->showMaximized();
      Show(true);
      break;
    case SW_SHOWMINIMIZED: f->showMinimized(); break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: Show(false); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      // Only a top-level frame has a normal state to return to.
      if (f->isWindow()) f->showNormal();
      Show(true);
      break;
    default: Show(true); break;
  }
  return was;
}

void GWindow::Show(bool activate) {
  QWidget* f = Frame();
  if (!f) return;
  // A child widget, or a show that activates, is a plain show. A top-level window shown without
  // activation gets WA_ShowWithoutActivating for this show only, and the old attribute is put
  // back.
  if (activate || !f->isWindow()) {
    f->show();
    if (activate) Activate();
    return;
  }
  const bool was = f->testAttribute(Qt::WA_ShowWithoutActivating);
  f->setAttribute(Qt::WA_ShowWithoutActivating);
  f->show();
  f->setAttribute(Qt::WA_ShowWithoutActivating, was);
}

void GWindow::Activate() {
  QWidget* f = Frame();
  // Qt can activate only a visible top-level window, and a no-activate window is never activated.
  if (f && f->isWindow() && f->isVisible() && !(m_dwExStyle & WS_EX_NOACTIVATE)) f->activateWindow();
}

void GWindow::ClosePopup() {
  QWidget* f = Frame();
  if (!f || !f->isVisible()) return;
  const HWND self = m_hWnd;
  // Releasing the capture sends WM_CAPTURECHANGED, whose handler may destroy this window, so the
  // handle is checked again before the window is touched.
  if (g_capture == self) ReleaseCapture();
  if (FromHandle(self) != this || !m_pWidget) return;  // the window went with the capture
  Frame()->hide();
  // The owner hears of the close with the popup's handle in wParam.
  if (GWindow* owner = FromHandle(m_hOwner)) owner->SendMessage(WM_GUI_POPUPCLOSED, WPARAM(self), 0);
}

// Visibility and enabled state are read from the client widget, while ShowWindow and EnableWindow
// act on the frame.
BOOL GWindow::IsWindowVisible() const { return m_pWidget && m_pWidget->isVisible(); }

BOOL GWindow::EnableWindow(BOOL enable) {
  QWidget* f = Frame();
  if (!f) return FALSE;
  // Returns TRUE when the window was disabled before.
  BOOL wasDisabled = !f->isEnabled();
  f->setEnabled(enable != 0);
  return wasDisabled;
}

BOOL GWindow::IsWindowEnabled() const { return m_pWidget && m_pWidget->isEnabled(); }

void GWindow::SetWindowText(const char16_t* text) {
  if (QWidget* f = Frame()) f->setWindowTitle(detail::ToQString(text));
}

std::u16string GWindow::GetWindowText() const {
  QWidget* f = Frame();
  return f ? detail::FromQString(f->windowTitle()) : std::u16string();
}

HWND GWindow::SetFocus() { return gui::SetFocus(m_hWnd); }

// ---- scroll bars ----------------------------------------------------------------------------

// A bar whose page covers its range cannot scroll: hidden, or disabled with
// SIF_DISABLENOSCROLL.
void GWindow::SyncBar(int bar) {
  Bar& b = m_bars[bar];
  if (!b.widget) return;
  const SCROLLINFO& si = b.info;
  // The largest position leaves the last page in view: range 0..99 with page 10 gives 90.
  int maxPos = std::max(si.nMin, si.nMax - std::max(int(si.nPage) - 1, 0));
  // Range 0..99 can scroll with page 99 (positions 0 and 1) but not with page 100; page 0 means no
  // page.
  bool scrollable = si.nMax > si.nMin && (si.nPage == 0 || int(si.nPage) <= si.nMax - si.nMin);
  // Signals are blocked, so setting the value does not come back as a user action.
  QSignalBlocker block(b.widget);
  b.widget->setRange(si.nMin, maxPos);
  b.widget->setPageStep(std::max(1, int(si.nPage)));
  b.widget->setSingleStep(1);
  b.widget->setValue(si.nPos);
  b.widget->setEnabled(scrollable);
  bool visible = scrollable || (si.fMask & SIF_DISABLENOSCROLL);
  if (visible != b.widget->isVisibleTo(m_pWidget)) {
    b.widget->setVisible(visible);
    // Showing or hiding a bar changes the client size, so ResizeClient runs and sends WM_SIZE.
    ResizeClient();
  }
}

void GWindow::LayoutBars() {
  if (!m_pWidget) return;
  QScrollBar* h = m_bars[SB_HORZ].widget;
  QScrollBar* v = m_bars[SB_VERT].widget;
  // Bars get the style's scroll-bar thickness along the bottom and right edges; with both shown,
  // each stops short of the corner.
  int ext = m_pWidget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pWidget);
  bool hv = h && h->isVisibleTo(m_pWidget), vv = v && v->isVisibleTo(m_pWidget);
  int w = m_pWidget->width(), hgt = m_pWidget->height();
  if (hv) h->setGeometry(0, hgt - ext, w - (vv ? ext : 0), ext);
  if (vv) v->setGeometry(w - ext, 0, ext, hgt - (hv ? ext : 0));
}

int GWindow::SetScrollInfo(int bar, const SCROLLINFO* info, BOOL /*redraw*/) {
  if ((bar != SB_HORZ && bar != SB_VERT) || !info) return 0;
  SCROLLINFO& si = m_bars[bar].info;
  if (info->fMask & SIF_RANGE) {
    si.nMin = info->nMin;
    si.nMax = info->nMax;
  }
  if (info->fMask & SIF_PAGE) si.nPage = info->nPage;
  if (info->fMask & SIF_POS) si.nPos = info->nPos;
  // SIF_DISABLENOSCROLL is taken from each call, set or not; no other mask bit is kept.
  si.fMask = (si.fMask & ~SIF_DISABLENOSCROLL) | (info->fMask & SIF_DISABLENOSCROLL);
  int maxPos = std::max(si.nMin, si.nMax - std::max(int(si.nPage) - 1, 0));
  // The position is clamped to the new range: pos 95 with range 0..99 and page 10 becomes 90, and
  // 90 is returned.
  si.nPos = std::clamp(si.nPos, si.nMin, maxPos);
  si.nTrackPos = si.nPos;
  SyncBar(bar);
  return si.nPos;
}

BOOL GWindow::GetScrollInfo(int bar, SCROLLINFO* info) const {
  if ((bar != SB_HORZ && bar != SB_VERT) || !info) return FALSE;
  const SCROLLINFO& si = m_bars[bar].info;
  // Only the fields named in info's mask are filled.
  if (info->fMask & SIF_RANGE) {
    info->nMin = si.nMin;
    info->nMax = si.nMax;
  }
  if (info->fMask & SIF_PAGE) info->nPage = si.nPage;
  if (info->fMask & SIF_POS) info->nPos = si.nPos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = si.nTrackPos;
  return TRUE;
}

int GWindow::SetScrollPos(int bar, int pos, BOOL redraw) {
  if (bar != SB_HORZ && bar != SB_VERT) return 0;
  int old = m_bars[bar].info.nPos;
  // Keeps the bar's SIF_DISABLENOSCROLL choice, because SetScrollInfo takes that bit from each
  // call's mask.
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS | (m_bars[bar].info.fMask & SIF_DISABLENOSCROLL), 0, 0, 0, pos, 0};
  SetScrollInfo(bar, &si, redraw);
  return old;
}

int GWindow::GetScrollPos(int bar) const {
  return bar == SB_HORZ || bar == SB_VERT ? m_bars[bar].info.nPos : 0;
}

// The bar moved its slider for a user action: put it back (the program decides the
// position) and tell the program.
void GWindow::OnBarAction(int bar, int action) {
  QScrollBar* sb = m_bars[bar].widget;
  if (!sb) return;
  // Qt has already moved the slider; that position is kept as the track position.
  int wanted = sb->sliderPosition();
  WORD code;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
    default: return;
  }
  m_bars[bar].info.nTrackPos = wanted;
  // The slider goes back to the program's position before the message, whose handler may set a new
  // one.
  sb->setSliderPosition(m_bars[bar].info.nPos);
  // Only SB_THUMBTRACK carries a position, the wanted one, in the high word.
  SendMessage(bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL,
              MAKEWPARAM(code, code == SB_THUMBTRACK ? WORD(wanted) : 0), 0);
}

// ---- by handle ------------------------------------------------------------------------------

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  GWindow* w = GWindow::FromHandle(hwnd);
  return w ? w->SendMessage(msg, wParam, lParam) : 0;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return plat::PostMessage(hwnd, msg, wParam, lParam);
}

BOOL IsWindow(HWND hwnd) { return hwnd && IsRegistered(hwnd); }

HWND GetCapture() { return g_capture; }

namespace {

// Headless platforms have no pointer to grab (and say so on every try); the capture then
// lives in our own routing only.
bool CanGrab() {
  // Tested once, on first use.
  static const bool can = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                          QGuiApplication::platformName() != QLatin1String("minimal");
  return can;
}

}  // namespace

HWND SetCapture(HWND hwnd) {
  GWindow* w = GWindow::FromHandle(hwnd);
  HWND old = g_capture;
  // Capturing an unknown handle, or the one that already has the capture, changes nothing.
  if (!w || old == hwnd) return old;
  g_capture = hwnd;
  // The Qt grab is taken only on a visible widget, and only where grabbing works.
  if (QWidget* widget = w->GetWidget(); widget && widget->isVisible() && CanGrab()) widget->grabMouse();
  if (GWindow* loser = old ? GWindow::FromHandle(old) : nullptr) {
    if (QWidget* lw = loser->GetWidget(); lw && QWidget::mouseGrabber() == lw) lw->releaseMouse();
    // The window losing the capture is told after the switch, with the new capture's handle in
    // lParam.
    loser->SendMessage(WM_CAPTURECHANGED, 0, LPARAM(hwnd));
  }
  return old;
}

BOOL ReleaseCapture() {
  HWND old = g_capture;
  if (!old) return TRUE;
  g_capture = nullptr;
  if (GWindow* loser = GWindow::FromHandle(old)) {
    if (QWidget* lw = loser->GetWidget(); lw && QWidget::mouseGrabber() == lw) lw->releaseMouse();
    // lParam 0 means that no window has the capture now.
    loser->SendMessage(WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

// The focused widget's window, or that of its nearest ancestor that belongs to a window.
HWND GetFocus() { return HandleOfWidget(QApplication::focusWidget()); }

HWND SetFocus(HWND hwnd) {
  HWND old = GetFocus();
  if (GWindow* w = GWindow::FromHandle(hwnd); w && w->GetWidget()) w->GetWidget()->setFocus(Qt::OtherFocusReason);
  return old;
}

HWND GetActiveWindow() { return HandleOfExactWidget(QApplication::activeWindow()); }

BOOL IsInActiveWindow(HWND hwnd) {
  GWindow* window = GWindow::FromHandle(hwnd);
  QWidget* widget = window ? window->GetWidget() : nullptr;
  QWidget* active = QApplication::activeWindow();
  // TRUE when the window's widget lies inside the active top-level window.
  return widget && active && widget->window() == active ? TRUE : FALSE;
}

RECT GetWorkArea(POINT pt) {
  // The application's ratio converts the point to find its screen; that screen's own ratio
  // converts the work area back.
  double dpr = qApp ? qApp->devicePixelRatio() : 1.0;
  QScreen* screen = QGuiApplication::screenAt(QPoint(int(std::lround(pt.x / dpr)), int(std::lround(pt.y / dpr))));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return RECT{0, 0, 0, 0};
  dpr = screen->devicePixelRatio();
  QRect a = screen->availableGeometry();
  return RECT{LONG(std::lround(a.x() * dpr)), LONG(std::lround(a.y() * dpr)),
              LONG(std::lround((a.x() + a.width()) * dpr)), LONG(std::lround((a.y() + a.height()) * dpr))};
}

HWND WindowFromPoint(POINT pt) {
  QWidget* any = QApplication::activeWindow();
  // Without an active window, the application's ratio is used.
  double dpr = any ? any->devicePixelRatioF() : qApp->devicePixelRatio();
  return HandleOfWidget(QApplication::widgetAt(QPoint(int(std::lround(pt.x / dpr)), int(std::lround(pt.y / dpr)))));
}

int16_t GetKeyState(int vk) {
  bool down = false;
  Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
  Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
  switch (vk) {
    case int(VK_SHIFT): down = mods & Qt::ShiftModifier; break;
    case int(VK_CONTROL): down = mods & Qt::ControlModifier; break;
    case int(VK_MENU): down = mods & Qt::AltModifier; break;
    case int(VK_LBUTTON): down = buttons & Qt::LeftButton; break;
    case int(VK_RBUTTON): down = buttons & Qt::RightButton; break;
    case int(VK_MBUTTON): down = buttons & Qt::MiddleButton; break;
    // Keys other than the modifiers and the mouse buttons come from SetKeyDown's list.
    default: down = std::find(g_keysDown.begin(), g_keysDown.end(), UINT(vk)) != g_keysDown.end();
  }
  // The high bit marks a key that is down; no toggle state is reported.
  return down ? int16_t(-32768) : int16_t(0);
}

BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase) {
  GWindow* w = GWindow::FromHandle(hwnd);
  if (!w) return FALSE;
  w->InvalidateRect(rc, erase);
  return TRUE;
}

// ---- cursors --------------------------------------------------------------------------------

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_cursor;
  g_cursor = cursor;
  // The cursor goes to the capturing window, or else to the window under the pointer. It is
  // remembered even when neither is a window.
  HWND target = g_capture ? g_capture : g_cursorWindow;
  if (GWindow* w = GWindow::FromHandle(target); w && w->GetWidget())
    w->GetWidget()->setCursor(detail::CursorFor(cursor));
  return old;
}

HCURSOR GetCursor() { return g_cursor; }

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  QPoint p = QCursor::pos();
  // Screen positions are converted with the application's ratio, not the screen's.
  double dpr = qApp ? qApp->devicePixelRatio() : 1.0;
  *pt = POINT{LONG(std::lround(p.x() * dpr)), LONG(std::lround(p.y() * dpr))};
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  double dpr = qApp ? qApp->devicePixelRatio() : 1.0;
  QCursor::setPos(int(std::lround(x / dpr)), int(std::lround(y / dpr)));
  return TRUE;
}

}  // namespace gui
