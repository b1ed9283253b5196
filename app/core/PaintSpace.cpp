/*
 * Holds one canvas: its size and background, the view transform, the list of tools, the undo and
 * redo recorders, a flush thread and a worker for redraws. Initialize must succeed before most
 * methods act, since they check for the myREADY state. A redraw request copies the view and takes
 * a reference to each layer into RefreshJob. The worker's pass then composes them through
 * ComposeAndPresent, while OnDraw and RefreshDraw compose on the UI thread. m_lockDraw is shared
 * by every compose pass, view change and undo run. The size section is written by XFileSave and
 * checked by XFileLoad::Load before End applies it. Reposition, SetBackgroundUndoable and
 * RecordLayerPatch record tagged steps that XUndoInner::Execute replays, writing each inverse into
 * the opposite recorder.
 */
#include "PaintSpace.h"

#include "FileRefusal.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "odata/GError.h"
#include "odata/GText.h"
#include "odata/LittleEndian.h"
#include "core/DataBlocks.h"
#include "core/ShellServices.h"
#include "core/ViewDC.h"
#include "panels/MyListLayer.h"
#include "tools/OperDefault.h"
#include "platform/gui/Messages.h"

namespace {

// Names the class in the error traces of GCATCH and acts as the sender tag that UndoOrRedo passes
// to the tool.
constexpr const char16_t* kClass = u"CPaintSpace";
// The longest the flush thread sleeps between rounds; the destructor's m_evStop.Set wakes it at
// once.
constexpr DWORD kFlushMs = 25;
// A refresh job past its last look at the dirty flag leaves the worker within moments; a
// request waits this many milliseconds for it before it counts the worker as busy elsewhere.
constexpr int kExitPolls = 200;
// Initialize polls the new worker at most this many times with a 1 ms sleep each, so for about two
// seconds at most, and then goes on whether or not the worker is ready.
constexpr int kStartPolls = 2000;
// The grey of the XOR corner ticks in DrawLayerFrame; drawing the same ticks a second time with
// XOR restores the pixels under them.
constexpr COLORREF kFramePen = 0x808080;
// Said when an undo or redo stops at a step whose swap file could not be read back.
constexpr const char16_t* kUndoLost = u"撤销记录的交换文件无法读回：撤销到此为止，更早的步骤已丢失";
// Shown through ShowStatus after a run whose source recorder reports lost steps.
constexpr const char16_t* kRedoLost = u"重做记录的交换文件无法读回：重做到此为止，其余的步骤已丢失";

// Truncates a client coordinate; views far out of any sensible range stay inside LONG.
LONG ToLong(float v) {
  // 2^30 keeps the result well inside a 32-bit LONG; for example 3e9 maps to 1<<30.
  constexpr float kLimit = float(1 << 30);
  // Written as a negated comparison so that NaN also fails it and maps to -(1<<30), as does
  // anything at or below -2^30.
  if (!(v > -kLimit)) return -(1 << 30);
  // LONG(v) truncates toward zero, so -2.7 becomes -2 rather than -3.
  return v < kLimit ? LONG(v) : (1 << 30);
}

// Drops an error that must not stop a closing step.
void Swallow(GErrRecord* e) {
  // Nothing is traced or reported: the record is only referenced and released, the same pair used
  // elsewhere in this file to drop an error.
  e->AddRef();
  e->Release();
}

// Clips the segment a-b to the closed rectangle [0, w] x [0, h]; false when nothing is left.
bool ClipSegment(double& ax, double& ay, double& bx, double& by, double w, double h) {
  // This is the Liang–Barsky clip: t0 and t1 bound the part of a+t*(b-a) that is kept, and the
  // four p/q pairs test the left, right, top and bottom edges in that order.
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax, w - ax, ay, h - ay};
  for (int i = 0; i < 4; ++i) {
    // p of 0 means the segment runs parallel to that edge; it is then either wholly outside that
    // edge (q<0) or the edge does not limit it.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    // p<0 marks an edge the segment enters, which raises t0; p>0 marks an edge it leaves, which
    // lowers t1. Once t0 passes t1, no part lies inside.
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // The start is saved because ax and ay are overwritten before b is computed. For a=(-10,5),
  // b=(10,5) and w=h=20, edge 0 gives t=0.5, so t0=0.5; edge 1 gives 1.5, so t1 stays 1. The
  // result is a=(0,5), b=(10,5).
  const double x0 = ax, y0 = ay;
  ax = x0 + t0 * dx;
  ay = y0 + t0 * dy;
  bx = x0 + t1 * dx;
  by = y0 + t1 * dy;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The size section

void SpaceSection::Store(BYTE out[kBytes]) const {
  // Eight 32-bit little-endian fields, 32 bytes in all, in the order check, width, height,
  // background, then the four reserved words; Parse reads the same order.
  const uint32_t fields[8] = {dwCheck, dwWidth, dwHeight, dwBackground,
                              dwReserved[0], dwReserved[1], dwReserved[2], dwReserved[3]};
  for (int i = 0; i < 8; ++i) PutLE32(out + 4 * i, fields[i]);
}

// No checks here: Load compares the check word and the size range after parsing.
SpaceSection SpaceSection::Parse(const BYTE in[kBytes]) {
  SpaceSection s{};
  s.dwCheck = GetLE32(in);
  s.dwWidth = GetLE32(in + 4);
  s.dwHeight = GetLE32(in + 8);
  s.dwBackground = GetLE32(in + 12);
  for (int i = 0; i < 4; ++i) s.dwReserved[i] = GetLE32(in + 16 + 4 * i);
  return s;
}

// Writes the current size and background with a check word computed from them. *pBytes is added
// to, not set, so a caller can total several units. Returns FALSE on a null file or a short write.
BOOL CPaintSpace::XFileSave::Save(OFileOut* file, uint64_t* pBytes, JobControl*) {
  SpaceSection s{};
  s.dwWidth = m_pSpace->m_uWidth;
  s.dwHeight = m_pSpace->m_uHeight;
  s.dwBackground = m_pSpace->m_dwBackground;
  s.dwCheck = SpaceSection::CheckOf(s.dwWidth, s.dwHeight, s.dwBackground);
  BYTE buf[SpaceSection::kBytes];
  s.Store(buf);
  if (!file || file->Write(buf, sizeof buf, 1) != 1) return FALSE;
  if (pBytes) *pBytes += sizeof buf;
  return TRUE;
}

// Clearing m_bRead here makes a load that never reached this unit's Load apply nothing in End.
BOOL CPaintSpace::XFileLoad::Begin() {
  m_bRead = FALSE;
  return TRUE;
}

// Everything is checked here, so that End, which every unit gets, cannot fail on the bytes.
BOOL CPaintSpace::XFileLoad::Load(OFileIn* file, uint64_t* pBytes, JobControl*) {
  BYTE buf[SpaceSection::kBytes];
  if (!file || file->Read(buf, sizeof buf, 1) != 1) return FALSE;
  const SpaceSection s = SpaceSection::Parse(buf);
  // A check word that does not match the three fields marks the section as damaged; nothing is
  // kept.
  if (s.dwCheck != SpaceSection::CheckOf(s.dwWidth, s.dwHeight, s.dwBackground)) {
    file_refusal::Note(file_refusal::Damaged(u"画布区"));
    return FALSE;
  }
  // This is the same range SetSpaceSize verifies, so End's call to it cannot fail on these values.
  if (s.dwWidth < 1 || s.dwWidth > LYR_MAX_WIDTH || s.dwHeight < 1 || s.dwHeight > LYR_MAX_HEIGHT) {
    file_refusal::Note(file_refusal::TooLarge(s.dwWidth, s.dwHeight));
    return FALSE;
  }
  // Nothing is applied during Load; m_section holds the values until End.
  m_section = s;
  // The background is a colour: the top byte means nothing and is ignored.
  m_section.dwBackground &= SPACE_WHITE;
  m_bRead = TRUE;
  if (pBytes) *pBytes += sizeof buf;
  return TRUE;
}

BOOL CPaintSpace::XFileLoad::End(BOOL bFailed) {
  // Applies only when the whole load succeeded and this unit was read. m_bRead is cleared either
  // way, so a second End applies nothing.
  BOOL ok = !bFailed && m_bRead;
  m_bRead = FALSE;
  if (ok) {
    try {
      // SetSpaceSize needs the myREADY state and resets the centre of both transforms to the
      // middle of the new size.
      m_pSpace->SetSpaceSize(m_section.dwWidth, m_section.dwHeight);
      m_pSpace->SetBackground(m_section.dwBackground);
      // A full compose on the next draw, since the back buffer shows the old size.
      m_pSpace->m_bCompositeValid = FALSE;
    } catch (GErrRecord* e) {
      // The other units still get their End; the error goes to the report.
      e->AddRef();
      GTrace(e, u"CPaintSpace::XFileLoad", u"::End()");
      if (m_pSpace->m_pSystem) m_pSpace->m_pSystem->ReportError(e);
      e->Release();
      ok = FALSE;
    }
  }
  // The frame is invalidated whether or not anything was applied.
  if (m_pSpace->m_pHost) m_pSpace->m_pHost->InvalidateFrame();
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Lifetime

CPaintSpace::CPaintSpace(GSystem* system, OShowDevice* device) : m_pSystem(system), m_pDevice(device) {
  // One 4096-byte argument block shared by every job launched through m_job. RefreshInWorker
  // rewinds it before each launch, and the destructor unhooks it before releasing it.
  m_cpJobArgs = GNewData(4096);
  m_job = JobRecord{m_cpJobArgs.get(), u"unknown", 6, -1, nullptr, nullptr};
  // The fallback tool that SuspendOperator switches to. The space holds its own reference,
  // released in the destructor. It is never appended to m_listOperators, so HasOperator and
  // SelectOperator never find it.
  m_pDefaultOperator = new COperDefault();
  m_pDefaultOperator->AddRef();
  m_pDefaultOperator->m_pPaintSpace = this;
  m_pCurOperator = m_pDefaultOperator;
}

CPaintSpace::~CPaintSpace() {
  // The flush thread reads m_bRunning only after its wait. Clearing it before setting the event
  // makes that wake end the loop, so Join returns.
  m_bRunning = FALSE;
  m_evStop.Set();
  m_threadFlush.Join();
  try {
    // The worker job is let end before the layers and recorders it may use are released below.
    if (m_cpWorker) m_cpWorker->Wait(TRUE);
  } catch (GErrRecord* e) {
    // Swallowed so that the rest of the teardown still runs.
    Swallow(e);
  }
  // Releases the references a redraw request took that no pass picked up.
  m_refresh.DropLayers();
  try {
    if (m_bAttached) m_pwndListLayer->DetachSpace();
  } catch (GErrRecord* e) {
    Swallow(e);
  }
  // The recorders go only after the flush thread, which calls them, has been joined.
  m_cpRedo.Release();
  m_cpUndo.Release();
  m_pCurOperator = nullptr;
  m_listOperators.RemoveAll();
  m_pDefaultOperator->Release();
  // The record is unhooked from the argument block before the block is released.
  m_job.pArgs = nullptr;
  m_cpJobArgs.Release();
  m_cpWorker.Release();
}

int CPaintSpace::Initialize(UINT nSpaceWidth, UINT nSpaceHeight, IPaintSpaceHost* host, CMyListLayer* list,
                            COperation* pFirst) {
  try {
    // Both sides must lie in 1..LYR_MAX_WIDTH and 1..LYR_MAX_HEIGHT, the range that Load and
    // SetSpaceSize also keep.
    GVERIFY(nSpaceWidth <= LYR_MAX_WIDTH, u"!nSpaceWidth <=LYR_MAX_WIDTH");
    GVERIFY(nSpaceHeight <= LYR_MAX_HEIGHT, u"!nSpaceHeight<=LYR_MAX_HEIGHT");
    GVERIFY(nSpaceWidth >= 1, u"!nSpaceWidth>=1");
    GVERIFY(nSpaceHeight >= 1, u"!nSpaceHeight>=1");
    // Once only: a space that failed half-way is destroyed, not initialised again.
    GVERIFY(m_myState == myNULL && !m_bAttached && !m_cpUndo.IsValid(), u"!m_myState==myNULL");
    GCHECK(host && list && pFirst && m_pSystem && m_pDevice);

    m_pHost = host;
    // m_bAttached is set at once, so a destructor run after a later throw still detaches the list.
    list->AttachSpace(this);
    m_pwndListLayer = list;
    m_bAttached = true;
    const SIZE client = host->GetClientSize();

    // The first tool is both current and "previous", so m_nPrevOperator holds a real ID from the
    // start.
    m_nPrevOperator = pFirst->GetID();
    m_listOperators.Append(pFirst);
    m_pCurOperator = pFirst;
    pFirst->m_pPaintSpace = this;

    // The centre uses integer halves: a width of 5 gives centreX 2.0, not 2.5. The view starts
    // unrotated at scale 1 on a white background.
    m_transform = ViewTransform{0,        nSpaceWidth, nSpaceHeight, SPACE_WHITE, client.cx, client.cy,
                                float(nSpaceWidth / 2), float(nSpaceHeight / 2), 0.0f, 1.0f};
    // The spare transform starts equal to the live one; SetSpaceSize and SetBackground keep its
    // size and colour in step.
    m_transSpare = m_transform;
    m_uWidth = nSpaceWidth;
    m_uHeight = nSpaceHeight;
    m_dwBackground = SPACE_WHITE;

    // Two separate recorders: steps move between them as they are undone and redone.
    m_cpUndo = NewInterface<OUndoRecorder>(m_pSystem, u"XUndoRecorder", u"OUndoRecorder");
    GVERIFY(m_cpUndo.IsValid(), u"!m_cpUndo.IsValid()");
    m_cpRedo = NewInterface<OUndoRecorder>(m_pSystem, u"XUndoRecorder", u"OUndoRecorder");
    GVERIFY(m_cpRedo.IsValid(), u"!m_cpRedo.IsValid()");
    m_cpUndo->SetLimits(SPACE_UNDO_DEPTH, 1);
    m_cpRedo->SetLimits(SPACE_UNDO_DEPTH, 1);

    // Started only after both recorders exist. The thread still skips its rounds until m_myState
    // becomes myREADY, which happens below.
    GVERIFY(m_threadFlush.Start([this] { RunFlushThread(); }), u"!m_hFlushThread");

    m_cpWorker = NewInterface<OWorker>(m_pSystem, u"XWorker", u"OWorker");
    GVERIFY(m_cpWorker.IsValid(), u"!m_cpWorker.IsValid()");
    // A new worker's thread takes a moment to start; the first redraw must find it ready.
    for (int i = 0; i < kStartPolls && !m_cpWorker->IsReady(); ++i) plat::Sleep(1);

    // myREADY is set only once every step above has succeeded; the result is the first tool's
    // Activate.
    m_myState = myREADY;
    return m_pCurOperator->Activate();
  }
  GCATCH(kClass, u"::Initialize()", ->AppendArg(GArgUint(nSpaceWidth))->AppendArg(GArgUint(nSpaceHeight)))
}

// Every kFlushMs, each recorder manages its swap file ("qvundo" or "qvredo"). m_bFlushBusy is TRUE
// only while the thread sits in its wait. m_bRunning is read once per round, right after the wait.
void CPaintSpace::RunFlushThread() {
  for (;;) {
    m_bFlushBusy = TRUE;
    m_evStop.Wait(int(kFlushMs));
    const BOOL running = m_bRunning;
    m_bFlushBusy = FALSE;
    if (!running) break;
    // Before Initialize has finished, or without recorders, the round does nothing but still
    // counts.
    if (m_myState != myREADY || !m_cpUndo || !m_cpRedo) continue;
    try {
      m_cpUndo->ManageMemoryFile(u"qvundo");
      m_cpRedo->ManageMemoryFile(u"qvredo");
    } catch (GErrRecord* e) {
      // Both histories are dropped, then the error is reported; an error from the clearing itself
      // is swallowed so the report still goes out.
      e->AddRef();
      try {
        m_cpUndo->Clear();
        m_cpRedo->Clear();
      } catch (GErrRecord* e2) {
        Swallow(e2);
      }
      if (m_pSystem) m_pSystem->ReportError(e);
      e->Release();
    } catch (...) {
      // Out of memory while moving a step: the history goes, the thread stays.
      try {
        m_cpUndo->Clear();
        m_cpRedo->Clear();
      } catch (GErrRecord* e2) {
        Swallow(e2);
      }
    }
    // Counts each round that got past the running check, including skipped and failed rounds.
    ++m_uFlushRounds;
  }
}

// ---------------------------------------------------------------------------------------------
// Size, background, view

IShellServices* CPaintSpace::GetShell() const {
  // Null before Initialize sets a host; the status text and option bar are then quietly absent.
  IPaintSpaceHost* host = GetHost();
  return host ? host->GetShell() : nullptr;
}

void CPaintSpace::ShowStatus(const char16_t* text) const {
  if (IShellServices* shell = GetShell()) shell->ShowStatus(text);
}

gui::GWindow* CPaintSpace::GetOptionBar() const {
  IShellServices* shell = GetShell();
  return shell ? shell->GetOptionBar() : nullptr;
}

// The top byte is masked off, as Load does, so a colour from the host compares equal to
// m_dwBackground. Returns 0 without a host.
COLORREF CPaintSpace::GetColor(int index) { return m_pHost ? m_pHost->GetColor(index) & SPACE_WHITE : 0; }

// Resets both transforms' centre to the integer middle: 101 x 50 gives (50, 25). Layers are not
// moved here; Reposition and the undo handler move them.
void CPaintSpace::SetSpaceSize(UINT uWidth, UINT uHeight) {
  try {
    GVERIFY(m_myState == myREADY, u"!m_myState==myREADY");
    GVERIFY(uWidth <= LYR_MAX_WIDTH, u"!uWidth<=LYR_MAX_WIDTH");
    GVERIFY(uHeight <= LYR_MAX_HEIGHT, u"!uHeight<=LYR_MAX_HEIGHT");
    GVERIFY(uWidth >= 1, u"!uWidth>=1");
    GVERIFY(uHeight >= 1, u"!uHeight>=1");
    for (ViewTransform* t : {&m_transform, &m_transSpare}) {
      t->spaceWidth = uWidth;
      t->spaceHeight = uHeight;
      t->centreX = float(uWidth / 2);
      t->centreY = float(uHeight / 2);
    }
    m_uWidth = uWidth;
    m_uHeight = uHeight;
  }
  GCATCH(kClass, u"::SetSpaceSize()", ->AppendArg(GArgUint(uWidth))->AppendArg(GArgUint(uHeight)))
}

void CPaintSpace::SetBackground(COLORREF colour) {
  // Keeps m_dwBackground and both transforms equal; the colour is stored as given, without
  // masking.
  m_dwBackground = colour;
  m_transform.background = colour;
  m_transSpare.background = colour;
}

void CPaintSpace::SetCentre(float x, float y) {
  // Only the live transform moves; m_transSpare keeps its centre.
  m_transform.centreX = x;
  m_transform.centreY = y;
}

void CPaintSpace::SetClientSize(int cx, int cy) {
  m_transform.clientWidth = cx;
  m_transform.clientHeight = cy;
  // The back buffer no longer matches the client size, so the next draw composes everything.
  m_bCompositeValid = FALSE;
  SyncScrollBars(nullptr);
}

void CPaintSpace::CenterOnView(OLayer* layer, RECT* rect) {
  // Clamps the centre to a pixel index in 0..side-1; negative values and NaN give 0.
  auto clampCentre = [](float c, UINT side) {
    if (!(c >= 0.0f)) return 0;  // also NaN
    const int max = int(side) - 1;
    return c >= float(max) ? max : int(c);
  };
  const int cx = clampCentre(m_transform.centreX, m_uWidth);
  const int cy = clampCentre(m_transform.centreY, m_uHeight);
  if (layer) {
    const int w = layer->GetWidth(), h = layer->GetHeight();
    // A layer as wide (or tall) as the space sits at 0 on that axis; otherwise it is centred on
    // the view centre, as in the rectangle case below.
    layer->SetPosition(w == int(m_uWidth) ? 0 : cx - w / 2, h == int(m_uHeight) ? 0 : cy - h / 2, FALSE);
  }
  if (rect) {
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w != int(m_uWidth)) {
      // The width is kept exactly: with centre 100 and width 31, left = 85 and right = 116.
      rect->left = cx - w / 2;
      rect->right = cx + w - w / 2;
    }
    if (h != int(m_uHeight)) {
      rect->top = cy - h / 2;
      rect->bottom = cy + h - h / 2;
    }
  }
}

BOOL CPaintSpace::IsModified() {
  // True only when the undo recorder's counter is nonzero and the list holds at least one layer.
  return m_cpUndo && m_cpUndo->GetCounter() != 0 && m_pwndListLayer && m_pwndListLayer->GetCount() >= 1;
}

void CPaintSpace::InvalidateView(BOOL erase) {
  if (m_pHost) m_pHost->InvalidateView(erase);
}

void GetSpaceClientRect(RECT* out, OShowDevice* device, const ViewTransform* t) {
  // Takes the client bounding box of the four rotated and scaled space corners and widens it by
  // half a client on each side, so scrolling can bring any corner to the client centre. If the
  // corners map to 0..100 in a 40x30 client, the result is (-20,-15,120,115).
  const float w = float(t->spaceWidth), h = float(t->spaceHeight);
  const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    float p[2];
    device->SpaceToClient(p, corners[i], t);
    // For i == 0, the first corner seeds all four bounds.
    if (i == 0 || p[0] < minX) minX = p[0];
    if (i == 0 || p[0] > maxX) maxX = p[0];
    if (i == 0 || p[1] < minY) minY = p[1];
    if (i == 0 || p[1] > maxY) maxY = p[1];
  }
  out->left = ToLong(minX) - t->clientWidth / 2;
  out->top = ToLong(minY) - t->clientHeight / 2;
  out->right = ToLong(maxX) + t->clientWidth / 2;
  out->bottom = ToLong(maxY) + t->clientHeight / 2;
}

void CPaintSpace::SyncScrollBars(const ViewTransform* transform) {
  // Does nothing without a host or device. A null transform means the current m_pTransform.
  if (!m_pHost || !m_pDevice) return;
  ComputeScrollBars(transform ? transform : m_pTransform);
  m_pHost->SyncScrollBars(m_sbHorz, m_sbVert);
}

void CPaintSpace::ComputeScrollBars(const ViewTransform* t) {
  RECT r;
  GetSpaceClientRect(&r, m_pDevice, t);
  // Extents are floored at 1 to avoid a division by zero. pos is how far the box lies left of (or
  // above) the client origin, in SPACE_SCROLL_RANGE units; page is the client's share of the
  // extent. For a left of -20, an extent of 140, a client of 40 and a range of 1400, pos is 200
  // and page is 400.
  const int64_t w = std::max<int64_t>(1, int64_t(r.right) - r.left);
  const int64_t h = std::max<int64_t>(1, int64_t(r.bottom) - r.top);
  auto bar = [](int64_t near, int64_t extent, int64_t client) {
    const int64_t pos = std::max<int64_t>(0, -near * SPACE_SCROLL_RANGE / extent);
    const int64_t page = std::clamp<int64_t>(client * SPACE_SCROLL_RANGE / extent, 1, SPACE_SCROLL_RANGE);
    // pos is capped at the range and page clamped to 1..range, so both fit the host's bar.
    return ScrollBarState{int(std::min<int64_t>(pos, SPACE_SCROLL_RANGE)), int(page)};
  };
  m_sbHorz = bar(r.left, w, t->clientWidth);
  m_sbVert = bar(r.top, h, t->clientHeight);
}

// ---------------------------------------------------------------------------------------------
// Redraw

OLayer* CPaintSpace::CurrentLayer() { return m_pwndListLayer ? m_pwndListLayer->GetCurLayer() : nullptr; }

// With a valid composite, the back buffer is only presented and the frame ticks drawn; otherwise
// RefreshDraw composes all layers first. RefreshDraw takes m_lockDraw again on this same thread.
void CPaintSpace::OnDraw(HDC dc) {
  try {
    if (m_myState != myREADY) return;
    GAutoLock lock(m_lockDraw);
    if (m_bCompositeValid) {
      {
        // The scope ends the DC before DrawLayerFrame, which makes its own view DC when given
        // none.
        DcScope target(m_pHost, dc);
        if (target.Get()) m_pDevice->Preset(target.Get(), nullptr);
      }
      DrawLayerFrame(nullptr, CurrentLayer());
    } else {
      RefreshDraw(dc, nullptr);
    }
  }
  GCATCH(kClass, u"::OnDraw()")
}

// Composes every layer in list order, marking the selected one with LYR_TIDY_CURRENT. A failed
// DrawBegin returns and leaves m_bCompositeValid as it was.
void CPaintSpace::RefreshDraw(HDC dc, const POINT* scroll) {
  try {
    if (m_myState != myREADY) return;
    GAutoLock lock(m_lockDraw);
    if (!m_pDevice->DrawBegin(m_pTransform, TRUE)) return;
    const int count = m_pwndListLayer->GetCount();
    const int selected = m_pwndListLayer->GetCurSel();
    for (int i = 0; i < count; ++i)
      m_pDevice->DrawLayer(m_pwndListLayer->GetLayer(i), i == selected ? LYR_TIDY_CURRENT : 0, nullptr);
    m_pDevice->DrawEnd(nullptr, scroll);
    m_bCompositeValid = TRUE;
    // The transform is moved after DrawEnd has been given the scroll. ScrollBy's valid-composite
    // path relies on this, since it does not move m_pTransform itself there.
    if (scroll) m_pDevice->ScrollView(m_pTransform, scroll->x, scroll->y);
    {
      DcScope target(m_pHost, dc);
      if (target.Get()) m_pDevice->Preset(target.Get(), nullptr);
    }
    DrawLayerFrame(nullptr, CurrentLayer());
  }
  GCATCH(kClass, u"::RefreshDraw()")
}

void CPaintSpace::RefreshJob::DropLayers() {
  // Null slots, kept for null list entries, are skipped.
  for (int i = 0; i < m_nLayerCount; ++i)
    if (m_apLayers[i]) m_apLayers[i]->Release();
  m_nLayerCount = 0;
}

void CPaintSpace::RefreshJob::TakeLayers(CMyListLayer* list, int count) {
  // Replaces the layers of an earlier request that no pass picked up. Each layer gets a reference
  // of its own, so a layer removed from the list meanwhile lives until the pass that draws it
  // ends. The caller has checked count against LYR_MAX_SUM.
  DropLayers();
  for (int i = 0; i < count; ++i) {
    OLayer* l = list->GetLayer(i);
    if (l) l->AddRef();
    m_apLayers[i] = l;
  }
  m_nLayerCount = count;
  m_nSelected = list->GetCurSel();
}

// Returns nonzero only when the tool drew the view itself or a pass was launched. While a pass
// runs, it picks up this request on its own. A pass past its last check (myEXITING) is waited for;
// if the worker stays busy, m_bDirty stays set for HasPendingRefresh.
int CPaintSpace::RefreshInWorker(const ViewTransform* transform) {
  try {
    // Undo or redo steps are running under the drawing lock; the view is redrawn after them.
    if (m_bStepsRunning) return 0;
    // A tool that draws the view itself takes precedence, and no request is recorded.
    if (BOOL drawn = m_pCurOperator ? m_pCurOperator->RefreshSpace() : 0) return drawn;
    if (m_myState != myREADY) return 0;
    const int count = m_pwndListLayer->GetCount();
    GVERIFY(count <= LYR_MAX_SUM, u"!m_nLayerCount<=LYR_MAX_SUM");
    RefreshJob& job = m_refresh;
    {
      // The running pass looks at the flag under this lock before it ends, so a request
      // made while it runs is never missed.
      GAutoLock lock(job.m_lock);
      // A copy is taken so that view changes made later do not alter a pass already under way.
      job.m_transform = transform ? *transform : *m_pTransform;
      job.m_bDirty = TRUE;
      job.TakeLayers(m_pwndListLayer, count);
      // A running pass loops back to the lock and takes this request in its next round.
      if (job.m_state == RefreshJob::myRUNNING) return 0;
    }
    // Polls only while the worker is busy and the pass says myEXITING, 1 ms per round, so for
    // about 200 ms at most. Any other state breaks at once.
    for (int i = 0; i < kExitPolls && !m_cpWorker->IsReady(); ++i) {
      {
        GAutoLock lock(job.m_lock);
        if (job.m_state != RefreshJob::myEXITING) break;
      }
      plat::Sleep(1);
    }
    GAutoLock lock(job.m_lock);
    // Reset to idle even when the worker stayed busy, so the next call starts afresh.
    job.m_state = RefreshJob::myIDLE;
    // Busy with another job: the request waits for the next call.
    if (!m_cpWorker->IsReady()) return 0;
    // RUNNING is set under the lock before the launch, so a request made meanwhile returns at the
    // RUNNING check instead of launching a second pass.
    job.m_state = RefreshJob::myRUNNING;
    m_job.object = &job;
    m_job.proc = JobThunk<RefreshJob, &RefreshJob::____Refresh>;
    m_job.kind = 6;
    m_job.name = u"unknown";
    m_job.result = 0;
    m_job.pArgs->Rewind();
    // Released before the launch, since the pass's first step takes the same lock.
    lock.Release();
    const BOOL launched = m_cpWorker->Launch(&m_job, nullptr);
    if (!launched) {
      GAutoLock again(job.m_lock);
      // The launch failed: the state goes back to idle and m_bDirty stays set, so
      // HasPendingRefresh reports the request.
      job.m_state = RefreshJob::myIDLE;
    }
    return launched;
  }
  GCATCH(kClass, u"::RefreshInWorker()")
}

BOOL CPaintSpace::HasPendingRefresh() {
  GAutoLock lock(m_refresh.m_lock);
  // True for a request that no running pass will pick up, such as one refused because the worker
  // was busy or whose launch failed.
  return m_refresh.m_bDirty && m_refresh.m_state != RefreshJob::myRUNNING;
}

// Each round takes the latest request and clears m_bDirty. The loop ends when no request came
// during the last compose, or when the job is aborted. Setting m_nLayerCount to 0 hands the
// references over to Pass, whose destructor releases them after the compose, even when it throws.
int32_t CPaintSpace::RefreshJob::____Refresh(JobRecord*, JobControl* control) {
  // The layers of one pass, each with the reference the request took.
  struct Pass {
    OLayer* layers[LYR_MAX_SUM] = {};
    int count = 0;
    ~Pass() {
      for (int i = 0; i < count; ++i)
        if (layers[i]) layers[i]->Release();
    }
  };
  for (;;) {
    Pass pass;
    ViewTransform view;
    int selected;
    {
      GAutoLock lock(m_lock);
      // This check is made under the lock that RefreshInWorker sets m_bDirty under, so a request
      // either lands before it and is drawn, or finds myEXITING.
      if (!m_bDirty || (control && (control->flags & JOB_ABORT))) {
        m_state = myEXITING;
        return 0;
      }
      m_bDirty = FALSE;
      view = m_transform;
      selected = m_nSelected;
      std::copy(m_apLayers, m_apLayers + m_nLayerCount, pass.layers);
      pass.count = m_nLayerCount;
      m_nLayerCount = 0;
    }
    try {
      m_pSpace->ComposeAndPresent(view, pass.layers, pass.count, selected);
    } catch (...) {
      // On an error the state becomes myEXITING before the rethrow, so RefreshInWorker does not
      // wait on a pass that has ended.
      GAutoLock lock(m_lock);
      m_state = myEXITING;
      throw;
    }
  }
}

// The worker's counterpart to RefreshDraw, without scrolling or the frame ticks. The composite is
// marked valid only after it has been presented, and a failed DrawBegin leaves it as it was.
void CPaintSpace::ComposeAndPresent(const ViewTransform& view, OLayer* const* layers, int count, int selected) {
  GAutoLock lock(m_lockDraw);
  if (!m_pDevice->DrawBegin(&view, TRUE)) return;
  for (int i = 0; i < count; ++i) m_pDevice->DrawLayer(layers[i], i == selected ? LYR_TIDY_CURRENT : 0, nullptr);
  m_pDevice->DrawEnd(nullptr, nullptr);
  {
    DcScope target(m_pHost, nullptr);
    if (target.Get()) m_pDevice->Preset(target.Get(), nullptr);
  }
  m_bCompositeValid = TRUE;
}

void CPaintSpace::DrawLayerFrame(gui::DeviceContext* dc, OLayer* layer) {
  if (!layer || !m_pHost || !m_pDevice) return;
  RECT r;
  layer->GetRect(&r);
  // A margin in space units that shrinks as the zoom grows: 3 at scale 1, 1.5 at scale 2.
  const float m = 3.0f / m_transform.scale;
  const float space[4][2] = {{float(r.left) - m, float(r.top) - m},
                             {float(r.right) + m, float(r.top) - m},
                             {float(r.left) - m, float(r.bottom) + m},
                             {float(r.right) + m, float(r.bottom) + m}};
  POINT c[4];
  for (int i = 0; i < 4; ++i) {
    float p[2];
    m_pDevice->SpaceToClient(p, space[i], m_pTransform);
    // Flooring before ToLong keeps huge zooms inside LONG.
    c[i] = POINT{ToLong(std::floor(p[0])), ToLong(std::floor(p[1]))};
  }
  enum { TL, TR, BL, BR };
  // Each pair is a corner and the neighbouring corner it points toward: two ticks per corner, one
  // along each side.
  static constexpr int kTicks[8][2] = {{TL, TR}, {TL, BL}, {TR, TL}, {TR, BR},
                                       {BL, TL}, {BL, BR}, {BR, TR}, {BR, BL}};
  // Ticks are clipped to the client area, so only their visible part is drawn.
  const double clipW = m_transform.clientWidth, clipH = m_transform.clientHeight;
  // A DC is made only when the caller passed none, and freed on return.
  std::optional<CViewDC> own;
  if (!dc) {
    own.emplace(m_pHost);
    dc = own->Get();
  }
  if (!dc) return;
  // The XOR pen means a second draw of the same ticks removes them; the old mode is restored at
  // the end.
  const int oldRop = dc->SetROP2(gui::R2_XORPEN);
  dc->SetPen(gui::PS_SOLID, kFramePen);
  for (const auto& tick : kTicks) {
    const POINT a = c[tick[0]], b = c[tick[1]];
    // From the inner end, a tenth of the side away, to the corner.
    double ix = double(a.x + (int64_t(b.x) - a.x) / 10), iy = double(a.y + (int64_t(b.y) - a.y) / 10);
    double cx = a.x, cy = a.y;
    if (!ClipSegment(ix, iy, cx, cy, clipW, clipH)) continue;
    const POINT from{LONG(std::lround(ix)), LONG(std::lround(iy))};
    const POINT to{LONG(std::lround(cx)), LONG(std::lround(cy))};
    // A tick that rounds to a single point is skipped.
    if (from.x == to.x && from.y == to.y) continue;
    dc->MoveTo(from.x, from.y);
    dc->LineTo(to.x, to.y);
  }
  dc->SetROP2(oldRop);
}

// ---------------------------------------------------------------------------------------------
// Tools and commands

void CPaintSpace::AddOperator(COperation* op) {
  // Null is ignored. No check is made for an ID already present, and SelectOperator takes the
  // first match.
  if (!op) return;
  m_listOperators.Append(op);
  op->m_pPaintSpace = this;
}

// Ends the list work and the current gesture, and lets the worker's job end, before switching.
// Asking for the current tool's ID finds nothing, since the current tool is skipped, and changes
// nothing.
void CPaintSpace::SelectOperator(UINT id) {
  try {
    FinishWork();
    if (m_cpWorker) m_cpWorker->Wait(FALSE);
    COperation* found = nullptr;
    m_listOperators.ForEach([&](COperation* op) {
      if (!found && op != m_pCurOperator && op->GetID() == id) found = op;
    });
    if (!found) return;
    // A drag of the old tool ends with it.
    ReleaseAllButtons();
    // Records the old tool's ID, 0 when there was none.
    m_nPrevOperator = m_pCurOperator ? m_pCurOperator->GetID() : 0;
    if (m_pCurOperator) m_pCurOperator->Deactivate();
    m_pCurOperator = found;
    found->Activate();
    m_bCompositeValid = FALSE;
    InvalidateView(FALSE);
  }
  GCATCH(kClass, u"::SelectOperator()", ->AppendArg(GArgUint(id)))
}

// Switches to the default tool without touching m_nPrevOperator; does nothing when it is already
// current.
void CPaintSpace::SuspendOperator() {
  try {
    FinishWork();
    if (!m_pDefaultOperator || m_pCurOperator == m_pDefaultOperator) return;
    ReleaseAllButtons();
    if (m_pCurOperator) m_pCurOperator->Deactivate();
    m_pCurOperator = m_pDefaultOperator;
    m_pCurOperator->Activate();
  }
  GCATCH(kClass, u"::SuspendOperator()")
}

// Records the current tool's ID (0 when none) and suspends it; the destructor selects that ID
// again. When the recorded tool is the default one, it is not in the list, so the default stays
// current.
COperatorSuspend::COperatorSuspend(CPaintSpace* space) : m_pSpace(space) {
  if (!m_pSpace) return;
  COperation* cur = m_pSpace->GetCurOperator();
  m_nID = cur ? cur->GetID() : 0;
  m_pSpace->SuspendOperator();
}

COperatorSuspend::~COperatorSuspend() {
  if (!m_pSpace) return;
  // An error of the command is already on its way out; one of the re-selection goes to the
  // error report instead of ending the program.
  try {
    // Only GErrRecord errors are caught here.
    m_pSpace->SelectOperator(m_nID);
  } catch (GErrRecord* e) {
    e->AddRef();
    if (m_pSpace->GetSystem()) m_pSpace->GetSystem()->ReportError(e);
    e->Release();
  }
}

BOOL CPaintSpace::HasOperator(UINT id) {
  BOOL found = FALSE;
  // Only listed tools count; the default tool is not in the list.
  m_listOperators.ForEach([&](COperation* op) { found = found || op->GetID() == id; });
  return found;
}

void CPaintSpace::FinishWork() {
  // The host's list work ends before the tool's gesture.
  if (m_pHost) m_pHost->FinishListWork();
  if (m_pCurOperator) m_pCurOperator->EndGesture();
}

void CPaintSpace::NotifyOperator(const char16_t* sender, DWORD code, void* param) {
  if (m_pCurOperator) m_pCurOperator->OnEnvironmentVaryNotify(sender, code, param);
}

namespace {

// The tool-selection commands: each one selects the listed tool with that ID.
constexpr UINT kToolCommands[] = {ID_OPER_MOVE,  ID_OPER_NEW,   ID_OPER_CROP,    ID_OPER_LASSO,
                                  ID_OPER_DISTORT, ID_OPER_SHAPE, ID_OPER_FLOOD, ID_OPER_PAINT,
                                  ID_OPER_POLYGON, ID_OPER_SUCKER};
// Commands other handlers carry out, shown enabled whatever the tool.
constexpr UINT kAlwaysEnabled[] = {57601, 32812, 32820, 32827, 32840, 32853, 32854};

// A linear search over these short tables.
bool IsOneOf(UINT id, const UINT* ids, size_t n) { return std::find(ids, ids + n, id) != ids + n; }

}  // namespace

// A non-null ui asks for a command's state; a null one carries the command out. The current tool
// is asked first, then the tool commands, the view range, the always-enabled commands and undo,
// redo and background in turn.
BOOL CPaintSpace::OnCmdMsg(UINT id, CmdUIState* ui) {
  try {
    if (m_pCurOperator && m_pCurOperator->OnCmdMsg(id, ui)) return TRUE;
    if (IsOneOf(id, kToolCommands, std::size(kToolCommands)) || id == ID_OPER_RESERVED) {
      // A tool not made (yet) is nobody's command: its button shows disabled.
      if (id != ID_OPER_RESERVED && !HasOperator(id)) return FALSE;
      // The current tool checks its own entry in its own handler, which ran first.
      if (ui) {
        // Every other listed tool shows unchecked and enabled.
        ui->SetCheck(FALSE);
        ui->Enable(TRUE);
        return TRUE;
      }
      // ID_OPER_RESERVED shows enabled but is never carried out here; FALSE leaves it to other
      // handlers.
      if (id == ID_OPER_RESERVED) return FALSE;
      // Choosing the current tool changes nothing, since SelectOperator skips it.
      SelectOperator(id);
      return TRUE;
    }
    // Every ID in this range counts as a view command: OnViewCommand ignores unknown ones and
    // OnViewUpdate enables them.
    if (id >= ID_VIEW_ZOOM_IN && id <= ID_VIEW_FLIP) {
      if (ui) OnViewUpdate(id, ui);
      else OnViewCommand(id);
      return TRUE;
    }
    if (IsOneOf(id, kAlwaysEnabled, std::size(kAlwaysEnabled))) {
      // Carrying these out is left to the other handlers.
      if (!ui) return FALSE;
      ui->Enable(TRUE);
      return TRUE;
    }
    switch (id) {
      case ID_EDIT_UNDO:
      case ID_EDIT_REDO: {
        OUndoRecorder* store = id == ID_EDIT_UNDO ? m_cpUndo.get() : m_cpRedo.get();
        // Undo is enabled only while the undo recorder holds steps, redo only while the redo
        // recorder does; carrying either out undoes or redoes one step.
        if (ui) ui->Enable(store && store->GetStepCount() > 0);
        else if (id == ID_EDIT_UNDO) Undo(1);
        else Redo(1);
        return TRUE;
      }
      case ID_SPACE_BACKGROUND:
        if (ui) ui->Enable(TRUE);
        else SetBackgroundUndoable();
        return TRUE;
      default:
        return FALSE;
    }
  }
  GCATCH(kClass, u"::OnCmdMsg()", ->AppendArg(GArgUint(id)))
}

BOOL CPaintSpace::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The tool sees each message first. An error from it ends its gesture before it goes on.
  // Messages the tool takes go no further.
  try {
    LRESULT ignored = 0;
    if (!result) result = &ignored;
    if (m_pCurOperator) {
      BOOL taken = FALSE;
      try {
        taken = m_pCurOperator->OnWndMsg(msg, wParam, lParam, result);
      } catch (GErrRecord*) {
        m_pCurOperator->EndGestureAfterError();
        throw;
      }
      if (taken) return TRUE;
    }
    // A drag that loses the focus, and Escape, end the gesture (see FinishWork).
    if ((msg == WM_KILLFOCUS && m_dwCaptureMask) || (msg == WM_KEYDOWN && wParam == VK_ESCAPE)) {
      FinishWork();
      InvalidateView(FALSE);
      return TRUE;
    }
    if (msg == WM_SIZE) {
      if (wParam != SIZE_MINIMIZED) {
        // For WM_SIZE, the low and high words of lParam are the new client width and height. A
        // minimised window keeps the old size, but the composite is still marked invalid.
        m_transform.clientWidth = LOWORD(lParam);
        m_transform.clientHeight = HIWORD(lParam);
        SyncScrollBars(nullptr);
      }
      m_bCompositeValid = FALSE;
    }
    // FALSE, even for WM_SIZE, so default handling goes on.
    return FALSE;
  }
  GCATCH(kClass, u"::OnWndMsg()", ->AppendArg(GArgUint(msg)))
}

// ---------------------------------------------------------------------------------------------
// Capture

DWORD CPaintSpace::CaptureButton(DWORD bit) {
  // A bit mask of held buttons. Capture is taken only for the first bit, and a bit already held
  // changes nothing. Pressing 1 then 2 takes capture once, giving a mask of 3; releasing 1 leaves
  // 2 and keeps capture; releasing 2 releases it.
  if (!(m_dwCaptureMask & bit)) {
    const bool first = m_dwCaptureMask == 0;
    m_dwCaptureMask |= bit;
    if (first && m_pHost) m_pHost->SetCapture();
  }
  return m_dwCaptureMask;
}

// The mask is cleared before the capture goes, so the capture-lost message that follows
// finds no drag to end.
DWORD CPaintSpace::ReleaseButton(DWORD bit) {
  if (m_dwCaptureMask & bit) {
    m_dwCaptureMask &= ~bit;
    if (!m_dwCaptureMask && m_pHost) m_pHost->ReleaseCapture();
  }
  return m_dwCaptureMask;
}

void CPaintSpace::ReleaseAllButtons() {
  // The mask is cleared before the capture goes, as in ReleaseButton.
  if (!m_dwCaptureMask) return;
  m_dwCaptureMask = 0;
  if (m_pHost) m_pHost->ReleaseCapture();
}

// ---------------------------------------------------------------------------------------------
// View commands and navigation

void CPaintSpace::ViewChanged(BOOL erase) {
  // Bars first, then the composite is marked stale, then the window is invalidated.
  SyncScrollBars(nullptr);
  m_bCompositeValid = FALSE;
  InvalidateView(erase);
}

void CPaintSpace::OnViewCommand(UINT id) {
  // Zoom steps double or halve the scale within VIEW_SCALE_MIN..MAX. Reset rounds the centre to
  // the nearest integer: 12.5 gives 13 and -0.5 gives 0. In a mirrored view the rotation steps are
  // reversed, so the picture still turns the way the command says on screen.
  if (m_myState != myREADY) return;
  ViewTransform& t = m_transform;
  const bool mirrored = (t.flags & VIEW_FLAG_FLIP) != 0;
  auto turn = [&](float step) {
    float a = t.angle + step;
    // One wrap into 0..VIEW_TURN: from angle 0, a step of -s gives VIEW_TURN - s.
    if (a < 0.0f) a += VIEW_TURN;
    else if (a > VIEW_TURN) a -= VIEW_TURN;
    t.angle = a;
  };
  switch (id) {
    case ID_VIEW_ZOOM_IN: t.scale = std::min(t.scale * 2.0f, VIEW_SCALE_MAX); break;
    case ID_VIEW_ZOOM_OUT: t.scale = std::max(t.scale * 0.5f, VIEW_SCALE_MIN); break;
    case ID_VIEW_ZOOM_ONE: t.scale = 1.0f; break;
    case ID_VIEW_RESET:
      t.angle = 0.0f;
      t.scale = 1.0f;
      t.centreX = std::floor(t.centreX + 0.5f);
      t.centreY = std::floor(t.centreY + 0.5f);
      break;
    case ID_VIEW_ANGLE_ZERO: t.angle = 0.0f; break;
    case ID_VIEW_ROTATE_LEFT: turn(mirrored ? VIEW_ANGLE_STEP : -VIEW_ANGLE_STEP); break;
    case ID_VIEW_ROTATE_RIGHT: turn(mirrored ? -VIEW_ANGLE_STEP : VIEW_ANGLE_STEP); break;
    // Toggles the flip bit and clears every other flag bit.
    case ID_VIEW_FLIP: t.flags = (t.flags ^ VIEW_FLAG_FLIP) & VIEW_FLAG_FLIP; break;
    default: return;
  }
  ViewChanged(TRUE);
}

void CPaintSpace::OnViewUpdate(UINT id, CmdUIState* ui) {
  const ViewTransform& t = m_transform;
  switch (id) {
    case ID_VIEW_ZOOM_IN: ui->Enable(t.scale < VIEW_SCALE_MAX); break;
    case ID_VIEW_ZOOM_OUT: ui->Enable(t.scale > VIEW_SCALE_MIN); break;
    // Disabled only at a scale of exactly 1.
    case ID_VIEW_ZOOM_ONE: ui->Enable(t.scale != 1.0f); break;
    case ID_VIEW_FLIP:
      ui->Enable(TRUE);
      ui->SetCheck((t.flags & VIEW_FLAG_FLIP) != 0);
      break;
    default: ui->Enable(TRUE); break;
  }
}

// The bars are recomputed from the current view first, since the stored state can lag behind it.
// Line and page steps move from there, and the thumb's position comes from the high word.
// ScrollBarTo clamps the result.
void CPaintSpace::OnHScroll(WPARAM wParam, LPARAM) {
  try {
    if (m_myState != myREADY) return;
    // From where the view is now.
    ComputeScrollBars(m_pTransform);
    int pos = m_sbHorz.nPos;
    switch (LOWORD(wParam)) {
      case SB_LINELEFT: pos -= VIEW_SCROLL_LINE; break;
      case SB_LINERIGHT: pos += VIEW_SCROLL_LINE; break;
      case SB_PAGELEFT: pos -= m_sbHorz.nPage; break;
      case SB_PAGERIGHT: pos += m_sbHorz.nPage; break;
      case SB_THUMBPOSITION:
      case SB_THUMBTRACK: pos = HIWORD(wParam); break;
      case SB_LEFT: pos = 0; break;
      case SB_RIGHT: pos = SPACE_SCROLL_RANGE; break;
      default: return;
    }
    ScrollBarTo(SB_HORZ, pos);
  }
  GCATCH(kClass, u"::OnHScroll()", ->AppendArg(GArgUint(UINT(wParam))))
}

void CPaintSpace::OnVScroll(WPARAM wParam, LPARAM) {
  try {
    if (m_myState != myREADY) return;
    // As in OnHScroll, for the vertical bar.
    ComputeScrollBars(m_pTransform);
    int pos = m_sbVert.nPos;
    switch (LOWORD(wParam)) {
      case SB_LINEUP: pos -= VIEW_SCROLL_LINE; break;
      case SB_LINEDOWN: pos += VIEW_SCROLL_LINE; break;
      case SB_PAGEUP: pos -= m_sbVert.nPage; break;
      case SB_PAGEDOWN: pos += m_sbVert.nPage; break;
      case SB_THUMBPOSITION:
      case SB_THUMBTRACK: pos = HIWORD(wParam); break;
      case SB_TOP: pos = 0; break;
      case SB_BOTTOM: pos = SPACE_SCROLL_RANGE; break;
      default: return;
    }
    ScrollBarTo(SB_VERT, pos);
  }
  GCATCH(kClass, u"::OnVScroll()", ->AppendArg(GArgUint(UINT(wParam))))
}

// The bar's position is a point of the scroll extent: that point, half a client in, becomes
// the view centre. Products of positions and extents reach beyond 32 bits at zoom 16.
void CPaintSpace::ScrollBarTo(int bar, int pos) {
  ScrollBarState& b = bar == SB_HORZ ? m_sbHorz : m_sbVert;
  // The last position that still shows a full page: with a range of 1400 and a page of 400, that
  // is 1001.
  const int maxPos = SPACE_SCROLL_RANGE - std::max(b.nPage - 1, 0);
  pos = std::clamp(pos, 0, std::max(maxPos, 0));
  RECT r;
  GetSpaceClientRect(&r, m_pDevice, m_pTransform);
  const int cw = m_transform.clientWidth, ch = m_transform.clientHeight;
  double client[2];
  if (bar == SB_HORZ) {
    // Inverts ComputeScrollBars. For a left of -20, an extent of 140, a range of 1400 and pos 200,
    // x is -20 + 20 + 20 = 20, the centre of a 40-wide client, so the centre stays where it was.
    // The other axis stays at the client centre, so only this direction moves.
    client[0] = double(r.left) + double(int64_t(pos) * (int64_t(r.right) - r.left) / SPACE_SCROLL_RANGE) + cw / 2;
    client[1] = ch / 2;
  } else {
    client[0] = cw / 2;
    client[1] = double(r.top) + double(int64_t(pos) * (int64_t(r.bottom) - r.top) / SPACE_SCROLL_RANGE) + ch / 2;
  }
  const float in[2] = {float(client[0]), float(client[1])};
  float s[2];
  m_pDevice->ClientToSpace(s, in, m_pTransform);
  {
    // Under the drawing lock, which every compose pass and view change holds.
    GAutoLock lock(m_lockDraw);
    SetCentre(s[0], s[1]);
  }
  b.nPos = pos;
  if (m_pHost) m_pHost->SyncScrollBars(m_sbHorz, m_sbVert);
  m_bCompositeValid = FALSE;
  InvalidateView(FALSE);
}

// x and y are unused. A step is dropped when the space already lies wholly beyond the client on
// the side it would move toward. With applied, only the bars are moved and the step is reported;
// the transform and the picture stay unchanged.
void CPaintSpace::ScrollBy(int /*x*/, int /*y*/, int dx, int dy, POINT* applied) {
  try {
    if (m_myState != myREADY) return;
    GAutoLock lock(m_lockDraw);
    RECT r;
    GetSpaceClientRect(&r, m_pDevice, m_pTransform);
    const ViewTransform& t = m_transform;
    if ((dx > 0 && t.clientWidth < r.left) || (dx < 0 && r.right < 0)) dx = 0;
    if ((dy > 0 && t.clientHeight < r.top) || (dy < 0 && r.bottom < 0)) dy = 0;
    // The bars show where the view goes.
    ViewTransform moved = t;
    m_pDevice->ScrollView(&moved, dx, dy);
    SyncScrollBars(&moved);
    if (applied) {
      *applied = POINT{dx, dy};
      return;
    }
    const POINT delta{dx, dy};
    // A valid back buffer is shifted, and RefreshDraw moves the transform after composing.
    // Otherwise the transform is moved first (below) and everything is composed.
    if (m_bCompositeValid) {
      RefreshDraw(nullptr, &delta);
    } else {
      // The back buffer holds no current view to move: compose the whole moved view.
      m_pDevice->ScrollView(m_pTransform, dx, dy);
      RefreshDraw(nullptr, nullptr);
    }
  }
  GCATCH(kClass, u"::ScrollBy()", ->AppendArg(GArgInt(dx))->AppendArg(GArgInt(dy)))
}

void CPaintSpace::BeginGesture() {
  // RotateZoomBy works from these values, not step by step, so rounding does not add up over a
  // drag.
  m_fGestureAngle = m_transform.angle;
  m_fGestureScale = m_transform.scale;
}

// Turns by the angle between the vectors from the client centre to the press point (m_ptMButton)
// and to (x,y), and scales by the ratio of their lengths. Press at (hw+100, hh) and drag to (hw,
// hh+50): the turn is π/2 and the factor 0.5. The press length is floored at 1 to avoid a division
// by zero.
void CPaintSpace::RotateZoomBy(int x, int y, int /*dx*/, int /*dy*/, BOOL bNoRedraw) {
  try {
    if (m_myState != myREADY) return;
    constexpr double kPi = 3.14159265358979323846;
    constexpr float kTurn = 6.2832f;
    GAutoLock lock(m_lockDraw);
    ViewTransform& t = m_transform;
    const int hw = t.clientWidth / 2, hh = t.clientHeight / 2;
    const POINT start = m_pCurOperator ? m_pCurOperator->m_ptMButton : POINT{hw, hh};
    double vx = x - hw, vy = y - hh;
    double ux = start.x - hw, uy = start.y - hh;
    // In a mirrored view x is negated, so the turn follows the pointer on screen.
    if (t.flags & VIEW_FLAG_FLIP) {
      vx = -vx;
      ux = -ux;
    }
    double turn = std::atan2(vy, vx) - std::atan2(uy, ux);
    // The turn is brought into -π..π, so crossing the negative x-axis does not jump by a full
    // turn.
    if (turn > kPi) turn -= 2 * kPi;
    else if (turn < -kPi) turn += 2 * kPi;
    const double factor = std::hypot(vx, vy) / std::max(std::hypot(ux, uy), 1.0);
    t.scale = float(std::clamp(double(m_fGestureScale) * factor, double(VIEW_SCALE_MIN), double(VIEW_SCALE_MAX)));
    float angle = float(turn) + m_fGestureAngle;
    // kTurn, close to 2π, wraps the angle once into 0..kTurn.
    if (angle > kTurn) angle -= kTurn;
    else if (angle < 0.0f) angle += kTurn;
    t.angle = angle;
    m_bCompositeValid = FALSE;
    SyncScrollBars(nullptr);
    if (!bNoRedraw) RefreshDraw(nullptr, nullptr);
  }
  GCATCH(kClass, u"::RotateZoomBy()", ->AppendArg(GArgInt(x))->AppendArg(GArgInt(y)))
}

void CPaintSpace::ZoomAt(int x, int y, float factor) {
  // Keeps the space point under pixel (x,y) fixed: it is mapped before and after the scale change,
  // and the centre is shifted by the difference. A clamped scale equal to the current one does
  // nothing.
  if (m_myState != myREADY) return;
  ViewTransform& t = m_transform;
  const float scale = std::clamp(t.scale * factor, VIEW_SCALE_MIN, VIEW_SCALE_MAX);
  if (scale == t.scale) return;
  const float at[2] = {float(x) + 0.5f, float(y) + 0.5f};
  float before[2], after[2];
  m_pDevice->ClientToSpace(before, at, m_pTransform);
  {
    GAutoLock lock(m_lockDraw);
    t.scale = scale;
    m_pDevice->ClientToSpace(after, at, m_pTransform);
    SetCentre(t.centreX - (after[0] - before[0]), t.centreY - (after[1] - before[1]));
  }
  ViewChanged(TRUE);
}

void CPaintSpace::FlipViewAt(int x, int y) {
  // The same fixed-point rule as ZoomAt, for the flip: the point under the pointer stays under it.
  if (m_myState != myREADY) return;
  ViewTransform& t = m_transform;
  const float at[2] = {float(x) + 0.5f, float(y) + 0.5f};
  float before[2], after[2];
  m_pDevice->ClientToSpace(before, at, m_pTransform);
  {
    GAutoLock lock(m_lockDraw);
    t.flags = (t.flags ^ VIEW_FLAG_FLIP) & VIEW_FLAG_FLIP;
    m_pDevice->ClientToSpace(after, at, m_pTransform);
    SetCentre(t.centreX - (after[0] - before[0]), t.centreY - (after[1] - before[1]));
  }
  ViewChanged(FALSE);
}

void CPaintSpace::OnMouseWheel(UINT msg, WPARAM wParam, POINT at) {
  // Deltas are counted in whole WHEEL_DELTA notches; a delta under one notch truncates to 0 and is
  // ignored.
  const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
  if (!notches || m_myState != myREADY) return;
  const WORD keys = GET_KEYSTATE_WPARAM(wParam);
  if (msg == WM_MOUSEWHEEL && (keys & MK_CONTROL)) {
    // Away from the user zooms in, one zoom step a notch.
    ZoomAt(at.x, at.y, std::ldexp(1.0f, std::clamp(notches, -8, 8)));
    return;
  }
  // Otherwise the wheel scrolls by pixels. The horizontal wheel is negated, and Shift turns the
  // vertical wheel into a horizontal scroll.
  const int pixels = std::clamp(notches, -100, 100) * VIEW_WHEEL_PIXELS;
  if (msg == WM_MOUSEHWHEEL) ScrollBy(at.x, at.y, -pixels, 0, nullptr);
  else if (keys & MK_SHIFT) ScrollBy(at.x, at.y, pixels, 0, nullptr);
  else ScrollBy(at.x, at.y, 0, pixels, nullptr);
}

// Uses PickLayerAt's hit first. Without one, the current layer keeps the selection when its
// rectangle holds the point. Otherwise the first visible, unselected layer in list order whose
// rectangle holds it is chosen. TRUE only when the selection changed.
BOOL CPaintSpace::OnFlowerSelectLayer(int x, int y) {
  try {
    if (m_myState != myREADY || !m_pwndListLayer) return FALSE;
    CMyListLayer* list = m_pwndListLayer;
    const int count = list->GetCount();
    if (count < 1) return FALSE;
    POINT p;
    int found = PickLayerAt(x, y, &p);
    // A half-open test: right and bottom edges fall outside.
    auto holds = [&p](const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
    const int selected = list->GetCurSel();
    RECT current{0, 0, 0, 0};
    if (OLayer* l = CurrentLayer()) l->GetRect(&current);
    if (found < 0) {
      if (holds(current)) return FALSE;
      for (int i = 0; i < count && found < 0; ++i) {
        OLayer* l = list->GetLayer(i);
        if (i == selected || !l || (l->GetFlags() & LYR_FLAG_HIDDEN)) continue;
        RECT r;
        l->GetRect(&r);
        if (holds(r)) found = i;
      }
      if (found < 0) return FALSE;
    }
    if (found == selected) return FALSE;
    list->SetCurSelect(found);
    InvalidateView(FALSE);
    return TRUE;
  }
  GCATCH(kClass, u"::OnFlowerSelectLayer()", ->AppendArg(GArgInt(x))->AppendArg(GArgInt(y)))
}

// Maps the pixel centre to space and floors it. The space point is reported even when no layer is
// picked. The hit comes from a pass that does not draw, ended by DrawEnd(&p); a negative result
// means no hit.
int CPaintSpace::PickLayerAt(int x, int y, POINT* spacePoint) {
  try {
    const float at[2] = {float(x) + 0.5f, float(y) + 0.5f};
    float s[2];
    m_pDevice->ClientToSpace(s, at, m_pTransform);
    const POINT p{LONG(std::floor(s[0])), LONG(std::floor(s[1]))};
    if (spacePoint) *spacePoint = p;
    if (m_myState != myREADY || !m_pwndListLayer) return -1;
    CMyListLayer* list = m_pwndListLayer;
    const int count = list->GetCount();
    if (count < 1) return -1;
    const int selected = list->GetCurSel();
    // The pass uses the device's pass state, which the view's passes share.
    GAutoLock lock(m_lockDraw);
    if (!m_pDevice->DrawBegin(m_pTransform, FALSE)) return -1;
    for (int i = 0; i < count; ++i)
      m_pDevice->DrawLayer(list->GetLayer(i), i == selected ? LYR_TIDY_CURRENT : 0, nullptr);
    return m_pDevice->DrawEnd(&p);
  }
  GCATCH(kClass, u"::PickLayerAt()", ->AppendArg(GArgInt(x))->AppendArg(GArgInt(y)))
}

void CPaintSpace::AddSpaceEdges(FloatList* xList, FloatList* yList) {
  // Adds the two edges of each axis, 0 and the space's size.
  if (xList) {
    xList->Add(0.0f);
    xList->Add(float(m_uWidth));
  }
  if (yList) {
    yList->Add(0.0f);
    yList->Add(float(m_uHeight));
  }
}

// ---------------------------------------------------------------------------------------------
// Undo and redo

void CPaintSpace::Undo(int steps) { UndoOrRedo(steps, false); }

void CPaintSpace::Redo(int steps) { UndoOrRedo(steps, true); }

// Clears this side's handler flags, so AfterUndo resyncs the bars only after a resize in this run.
// Nothing happens without recorders, with steps < 1, with an empty source, during another run, or
// while the tool is not ready.
void CPaintSpace::UndoOrRedo(int steps, bool redo) {
  try {
    (redo ? m_xRedoInner : m_xUndoInner).m_dwFlags = 0;
    FinishWork();
    OUndoRecorder* from = redo ? m_cpRedo.get() : m_cpUndo.get();
    OUndoRecorder* to = redo ? m_cpUndo.get() : m_cpRedo.get();
    if (!from || !to || steps < 1 || from->GetStepCount() == 0 || m_bStepsRunning) return;
    // A tool that could not end its gesture keeps its layers: nothing is undone under it.
    if (m_pCurOperator && !m_pCurOperator->IsReady()) return;
    // Every step, of whatever owner, changes layers the worker's pass reads: the pass running
    // now ends first, and the whole run holds the drawing lock, so that no pass starts in the
    // middle of it; a redraw asked for meanwhile waits for the end (RefreshInWorker).
    if (m_cpWorker) m_cpWorker->Wait(FALSE);
    // The UI thread holds this lock for the whole run, so no pass starts in the middle of it.
    GAutoLock runLock(m_lockDraw);
    m_bStepsRunning = TRUE;
    // Declared after runLock, so the flag is cleared, even on a throw, before the lock is
    // released.
    struct RunEnd {
      BOOL& running;
      ~RunEnd() { running = FALSE; }
    } runEnd{m_bStepsRunning};
    CMyListLayer* list = m_pwndListLayer;
    // List redraw is off for the whole run; close turns it back on.
    list->SetRedraw(FALSE);
    {
      // The list resets and refreshes the layers' marks and mip levels, which a pass reads.
      GAutoLock lock(m_lockDraw);
      list->BeginSpaceUndo();
    }
    // The closing steps run however the run ends; an error of the run goes before one of
    // the list's closing check.
    auto close = [&](bool rethrowList) {
      // The first error of the closing steps is kept and later ones are swallowed.
      GErrRecord* listError = nullptr;
      try {
        GAutoLock lock(m_lockDraw);
        list->EndSpaceUndo();
      } catch (GErrRecord* e) {
        listError = e;
      }
      try {
        NotifyOperator(kClass, redo ? myNOTIFY_REDO : myNOTIFY_UNDO, nullptr);
      } catch (GErrRecord* e) {
        if (!listError) listError = e;
        else Swallow(e);
      }
      m_bCompositeValid = FALSE;
      InvalidateView(FALSE);
      list->SetRedraw(TRUE);
      if (listError) {
        // Only the normal path rethrows it; on the failing path the run's own error is rethrown
        // instead.
        if (rethrowList) throw listError;
        Swallow(listError);
      }
    };
    try {
      // to is passed so that each replayed step records its inverse there (see
      // XUndoInner::Execute).
      from->Undo(UINT(steps), to);
    } catch (...) {
      close(false);
      throw;
    }
    close(true);
    // Lost steps are told after the closing steps, on the status line.
    if (from->GetLostSteps()) ShowStatus(redo ? kRedoLost : kUndoLost);
  }
  GCATCH(kClass, redo ? u"::Redo()" : u"::Undo()", ->AppendArg(GArgInt(steps)))
}

// Recorded moves refresh the mip levels; undo replays only flag the position change.
void CPaintSpace::MoveLayers(int dx, int dy, bool mipRefresh) {
  // The worker's pass reads the positions.
  GAutoLock lock(m_lockDraw);
  const int count = m_pwndListLayer->GetCount();
  for (int i = 0; i < count; ++i) {
    OLayer* l = m_pwndListLayer->GetLayer(i);
    if (!l) continue;
    POINT pt;
    l->GetPosition(&pt, FALSE);
    l->SetPosition(pt.x + dx, pt.y + dy, FALSE);
    if (mipRefresh) l->MipRefresh(nullptr);
    else l->AddChangeFlags(LYR_CHANGE_POSITION);
  }
}

// delta.left and top are the new origin within the old space; right and bottom are the new size,
// clamped to 1..max. Cropping 100x80 at (10,20) to 50x40 moves the layers by (-10,-20). The centre
// (50,40) becomes (40,20), since SetCentre overrides the reset SetSpaceSize makes. A new step
// empties the redo history first.
void CPaintSpace::Reposition(const RECT& delta, const char16_t* label) {
  try {
    GVERIFY(m_myState == myREADY, u"!m_myState==myREADY");
    const int dx = delta.left, dy = delta.top;
    const UINT width = UINT(std::clamp<LONG>(delta.right, 1, LONG(LYR_MAX_WIDTH)));
    const UINT height = UINT(std::clamp<LONG>(delta.bottom, 1, LONG(LYR_MAX_HEIGHT)));
    if (m_pNewSize) {
      m_pNewSize->nSpaceWidth = int(width);
      m_pNewSize->nSpaceHeight = int(height);
    }
    m_cpRedo->Clear();
    // dx and dy go in as uint32 bit patterns and are read back as int32 in Execute.
    GCompRef<OData> block = NewBlock(128, {m_uWidth, m_uHeight, uint32_t(dx), uint32_t(dy), width, height});
    GCompRef<GText> text = GNewText(label ? label : u"");
    m_cpUndo->Begin(&m_xUndoInner, SPACE_UNDO_RESIZE, text);
    m_cpUndo->SetData(block);
    m_cpUndo->End(TRUE);
    const float cx = m_transform.centreX, cy = m_transform.centreY;
    SetSpaceSize(width, height);
    SetCentre(cx - float(dx), cy - float(dy));
    MoveLayers(-dx, -dy, true);
    m_bCompositeValid = FALSE;
    SyncScrollBars(nullptr);
  }
  GCATCH(kClass, u"::Reposition()", ->AppendMemory({sizeof delta, &delta}))
}

void CPaintSpace::SetBackgroundUndoable() {
  try {
    GVERIFY(m_myState == myREADY, u"!m_myState==myREADY");
    COLORREF colour = GetColor(0);
    // Choosing the current colour again sets white instead, so the command always changes
    // something.
    if (colour == m_dwBackground) colour = SPACE_WHITE;
    m_cpRedo->Clear();
    GCompRef<OData> block = NewBlock(64, {m_dwBackground, colour});
    GCompRef<GText> text = GNewText(u"空间>颜色");
    m_cpUndo->Begin(&m_xUndoInner, SPACE_UNDO_BACKGROUND, text);
    m_cpUndo->SetData(block);
    m_cpUndo->End(TRUE);
    SetBackground(colour);
    m_bCompositeValid = FALSE;
    InvalidateView(FALSE);
  }
  GCATCH(kClass, u"::SetBackgroundUndoable()")
}

// The patch goes in as a data block, not an object, so that the flush thread can swap a large
// one out to a file like every other large step.
void CPaintSpace::RecordLayerPatch(int index, OLayer* layer, OData* patch, const char16_t* label) {
  // Checks that the layer sits at index, then records the index and the layer's ID followed by the
  // patch; Execute refuses the step if the ID no longer matches.
  try {
    GVERIFY(m_myState == myREADY, u"!m_myState==myREADY");
    GVERIFY(layer && layer == m_pwndListLayer->GetLayer(index), u"!poLayer==m_pwndListLayer->GetLayer(nIndex)");
    GVERIFY(patch, u"!poData");
    m_cpRedo->Clear();
    GCompRef<OData> block = NewBlock(64, {uint32_t(index), layer->GetID()});
    GCompRef<GText> text = GNewText(label ? label : u"");
    m_cpUndo->Begin(&m_xUndoInner, SPACE_UNDO_LAYER, text);
    m_cpUndo->SetData(block);
    m_cpUndo->SetData(patch);
    m_cpUndo->End(TRUE);
  }
  GCATCH(kClass, u"::RecordLayerPatch()", ->AppendArg(GArgInt(index)))
}

// Applies the recorded step in this handler's direction and records the same step for the other
// handler into opposite, so undo and redo can alternate. For a layer patch, the inverse returned
// by PAT_Undo or PAT_Redo is stored instead of the original.
int32_t CPaintSpace::XUndoInner::Execute(OUndoRestore* record, OUndoStore* opposite) {
  try {
    CPaintSpace* s = m_pSpace;
    OUndoHandler* other = m_bRedo ? static_cast<OUndoHandler*>(&s->m_xUndoInner) : &s->m_xRedoInner;
    const uint32_t tag = record->Begin();
    switch (tag) {
      case SPACE_UNDO_RESIZE: {
        GCompRef<OData> block = Adopt(record->GetData());
        uint32_t f[6];
        ReadFields(block, f, 6);
        const int dx = int32_t(f[2]), dy = int32_t(f[3]);
        // The delta applies to the centre as it was before the size changed, so that undoing
        // and redoing bring back exactly the centre the user had.
        const float cx = s->m_transform.centreX, cy = s->m_transform.centreY;
        // Undo restores the old size f[0],f[1] and moves the layers back by +d; redo sets the new
        // size f[4],f[5] and applies -d, as Reposition did. Undoing the crop above gives 100x80,
        // centre (50,40), and layers moved by (10,20).
        const int sign = m_bRedo ? -1 : 1;
        s->SetSpaceSize(m_bRedo ? f[4] : f[0], m_bRedo ? f[5] : f[1]);
        s->SetCentre(cx + float(sign * dx), cy + float(sign * dy));
        s->MoveLayers(sign * dx, sign * dy, false);
        opposite->Begin(other, tag, record->GetStepObject());
        opposite->SetData(block);
        opposite->End(FALSE);
        // Bit 1 marks a resize, so AfterUndo resyncs the scroll bars.
        m_dwFlags |= 1;
        break;
      }
      case SPACE_UNDO_BACKGROUND: {
        GCompRef<OData> block = Adopt(record->GetData());
        uint32_t f[2];
        ReadFields(block, f, 2);
        // Undo takes the old colour f[0], redo the new one f[1]; the block is recorded unchanged
        // for the other direction.
        s->SetBackground(m_bRedo ? f[1] : f[0]);
        opposite->Begin(other, tag, record->GetStepObject());
        opposite->SetData(block);
        opposite->End(FALSE);
        break;
      }
      case SPACE_UNDO_LAYER: {
        GCompRef<OData> block = Adopt(record->GetData());
        uint32_t f[2];
        ReadFields(block, f, 2);
        const int index = int32_t(f[0]);
        const UINT nID = f[1];
        OLayer* poLayer = s->m_pwndListLayer->GetLayer(index);
        // The list must hold the same layer at that index as when the step was recorded; otherwise
        // the run stops with an error.
        GVERIFY(poLayer && nID == poLayer->GetID(), u"!(UINT)nID==poLayer->GetID()");
        GCompRef<OData> patch = Adopt(record->GetData());
        GVERIFY(patch, u"!poData");
        // Flagged as changed before the patch is applied.
        poLayer->AddChangeFlags(LYR_CHANGE_PIXELS);
        // The run holds the drawing lock (UndoOrRedo).
        GCompRef<OData> inverse = m_bRedo ? poLayer->PAT_Redo(patch) : poLayer->PAT_Undo(patch);
        s->m_pwndListLayer->MarkChanged(index);
        opposite->Begin(other, tag, record->GetStepObject());
        opposite->SetData(block);
        opposite->SetData(inverse);
        opposite->End(FALSE);
        break;
      }
      default:
        // An unknown tag stops the run with an error.
        GTHROW(u"Should not get here!");
    }
    record->End();
    return 0;
  }
  GCATCH(GetClassName(), u"::Execute()")
}

void CPaintSpace::XUndoInner::AfterUndo() {
  // Only when this run included a resize, since UndoOrRedo cleared the flags at its start.
  if (m_dwFlags & 1) m_pSpace->SyncScrollBars(nullptr);
}
