/*
 * Builds the program's Qt dialogs: new document, size, brush name, configuration, about, the job
 * progress window and the live filter dialog. It also provides shell helpers for file choosers,
 * translation and font, and the help viewer. SetDialogAnswer and SetPathAnswer install
 * process-wide answers, guarded by one mutex, that RunModal and the path queries use instead of
 * showing anything. CDlgProgress launches a worker job and shows ProgressWindow only if the job
 * outlasts a delay. CDlgFilter keeps a backup of one layer and reruns the filter on the worker,
 * driven by a timer, as the values change. Finish then either records the result as an undo patch
 * or restores the backup.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "core/Application.h"
#include "core/JobEndWatch.h"
#include "core/PaintSpace.h"
#include "frame/Icons.h"
#include "frame/LastFolder.h"
#include "frame/MainFrame.h"
#include "frame/Shell.h"
#include "odata/GError.h"
#include "odata/GText.h"
#include "panels/MyListLayer.h"
#include "platform/base/Memory.h"
#include "platform/base/Sync.h"
#include "platform/gui/ErrorHook.h"
#include "platform/gui/PostedCall.h"
#include "platform/gui/Settings.h"

namespace {

// Q and U copy UTF-16 code units as they are, with no conversion, so each is the other's inverse.
QString Q(const std::u16string& s) { return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size())); }
QString Q(const char16_t* s) { return s ? Q(std::u16string(s)) : QString(); }
std::u16string U(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }

// One mutex guards both answer hooks.
std::mutex g_answerMutex;
DialogAnswer g_dialogAnswer;
shell::PathAnswer g_pathAnswer;

QWidget* FrameWidget(CMainFrame* frame) { return frame ? frame->GetMainWindow() : nullptr; }

const char16_t* const kDocumentFilter = u"Tavrik 文档 (*.kelv);;所有文件 (*)";

}  // namespace

QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  // Connecting to the virtual accept and reject means overrides such as CDlgFilter's receive the
  // button presses.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

void SetDialogAnswer(DialogAnswer answer) {
  std::lock_guard<std::mutex> lock(g_answerMutex);
  g_dialogAnswer = std::move(answer);
}

int RunModal(QDialog* dialog) {
  DialogAnswer answer;
  {
    std::lock_guard<std::mutex> lock(g_answerMutex);
    // The hook is copied under the lock and called outside it, so a hook may itself call
    // SetDialogAnswer.
    answer = g_dialogAnswer;
  }
  if (answer) {
    // With a hook the dialog is never shown. Any answer other than Accepted rejects it, and the
    // value returned is whatever result the dialog's own accept or reject left.
    const int result = answer(dialog);
    if (result == QDialog::Accepted) dialog->accept();
    else dialog->reject();
    return dialog->result();
  }
  return dialog->exec();
}

// ---------------------------------------------------------------------------------------------

CNumberField::CNumberField(QWidget* parent, int min, int max, int value, bool slider) {
  // Both widgets are parented to the given widget, which owns them. Without a slider only the spin
  // box exists.
  m_pSpin = new QSpinBox(parent);
  m_pSpin->setRange(min, max);
  m_pSpin->setValue(value);
  m_pSpin->setMinimumWidth(72);
  if (!slider) return;
  m_pSlider = new QSlider(Qt::Horizontal, parent);
  m_pSlider->setRange(min, max);
  m_pSlider->setValue(value);
  m_pSlider->setMinimumWidth(160);
  // Each widget sets the other, and the echo stops because Qt emits valueChanged only when the
  // value actually changes.
  QObject::connect(m_pSlider, &QSlider::valueChanged, m_pSpin, [spin = m_pSpin](int v) { spin->setValue(v); });
  QObject::connect(m_pSpin, &QSpinBox::valueChanged, m_pSlider, [s = m_pSlider](int v) { s->setValue(v); });
}

int CNumberField::Value() const { return m_pSpin->value(); }

void CNumberField::SetValue(int value) { m_pSpin->setValue(value); }

// ---------------------------------------------------------------------------------------------

CDlgNew::CDlgNew(QWidget* parent, int kind, int width, int height)
    : QDialog(parent),
      m_pKind(new QComboBox(this)),
      m_width(this, 1, int(LYR_MAX_WIDTH), width, false),
      m_height(this, 1, int(LYR_MAX_HEIGHT), height, false) {
  setWindowTitle(QStringLiteral("新建"));
  m_pKind->addItems({QStringLiteral("空白（无图层）"), QStringLiteral("单色图层"), QStringLiteral("彩色图层")});
  // Clamped to the three items of the list.
  m_pKind->setCurrentIndex(std::clamp(kind, 0, 2));
  m_width.Spin()->setSuffix(QStringLiteral(" 像素"));
  m_height.Spin()->setSuffix(QStringLiteral(" 像素"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("图层:"), m_pKind);
  form->addRow(QStringLiteral("宽度:"), m_width.Spin());
  form->addRow(QStringLiteral("高度:"), m_height.Spin());
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
}

int CDlgNew::GetKind() const { return m_pKind->currentIndex(); }

void CDlgNew::SetValues(int kind, int width, int height) {
  m_pKind->setCurrentIndex(std::clamp(kind, 0, 2));
  m_width.SetValue(width);
  m_height.SetValue(height);
}

// ---------------------------------------------------------------------------------------------

CDlgSize::CDlgSize(QWidget* parent, const char16_t* title, int width, int height, const char16_t* note)
    : QDialog(parent), m_width(this, 1, int(LYR_MAX_WIDTH), width, false), m_height(this, 1, int(LYR_MAX_HEIGHT), height, false) {
  setWindowTitle(QString::fromUtf16(title));
  m_width.Spin()->setSuffix(QStringLiteral(" 像素"));
  m_height.Spin()->setSuffix(QStringLiteral(" 像素"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("宽度:"), m_width.Spin());
  form->addRow(QStringLiteral("高度:"), m_height.Spin());
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  if (note) {
    auto* label = new QLabel(QString::fromUtf16(note), this);
    label->setEnabled(false);
    layout->addWidget(label);
  }
  layout->addWidget(OkCancel(this));
}

void CDlgSize::SetValues(int width, int height) {
  m_width.SetValue(width);
  m_height.SetValue(height);
}

// ---------------------------------------------------------------------------------------------

CDlgAddBrush::CDlgAddBrush(QWidget* parent, const std::u16string& name, const std::u16string& description)
    : QDialog(parent), m_pName(new QLineEdit(this)), m_pDescription(new QLineEdit(this)) {
  setWindowTitle(QStringLiteral("新建画笔"));
  // The presets file keeps at most 255 characters of each text.
  m_pName->setMaxLength(63);
  m_pDescription->setMaxLength(255);
  SetValues(name, description);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("名称:"), m_pName);
  form->addRow(QStringLiteral("说明:"), m_pDescription);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
}

void CDlgAddBrush::SetValues(const std::u16string& name, const std::u16string& description) {
  m_pName->setText(QString::fromUtf16(name.data(), qsizetype(name.size())));
  m_pDescription->setText(QString::fromUtf16(description.data(), qsizetype(description.size())));
}

std::u16string CDlgAddBrush::GetName() const {
  const QString t = m_pName->text();
  return std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), size_t(t.size()));
}

std::u16string CDlgAddBrush::GetDescription() const {
  const QString t = m_pDescription->text();
  return std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), size_t(t.size()));
}

// ---------------------------------------------------------------------------------------------

CDlgConfigure::CDlgConfigure(QWidget* parent, const ConfigureValues& v)
    : QDialog(parent),
      m_pressure(this, 0, 100, v.nTabletPressure, true),
      m_interval(this, 50, 2000, v.nMouseClickInterval, false),
      m_tolerance(this, 0, 20, v.nMouseTolerance, false),
      m_pStartup(new QComboBox(this)),
      m_pFlowerAlpha(new QCheckBox(QStringLiteral("环形菜单半透明"), this)) {
  setWindowTitle(QStringLiteral("配置"));
  m_pressure.Spin()->setSuffix(QStringLiteral(" %"));
  m_interval.Spin()->setSuffix(QStringLiteral(" 毫秒"));
  m_interval.Spin()->setSingleStep(50);
  m_tolerance.Spin()->setSuffix(QStringLiteral(" 像素"));
  m_pStartup->addItems({QStringLiteral("不创建图层"), QStringLiteral("单色图层"), QStringLiteral("彩色图层")});

  auto* pen = new QGroupBox(QStringLiteral("输入"), this);
  auto* penForm = new QFormLayout(pen);
  auto* pressureRow = new QHBoxLayout;
  pressureRow->addWidget(m_pressure.Slider());
  pressureRow->addWidget(m_pressure.Spin());
  penForm->addRow(QStringLiteral("压感力度:"), pressureRow);
  penForm->addRow(QStringLiteral("长按时间:"), m_interval.Spin());
  penForm->addRow(QStringLiteral("鼠标容差:"), m_tolerance.Spin());

  auto* start = new QGroupBox(QStringLiteral("启动"), this);
  auto* startForm = new QFormLayout(start);
  startForm->addRow(QStringLiteral("新文档:"), m_pStartup);
  startForm->addRow(m_pFlowerAlpha);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pen);
  layout->addWidget(start);
  layout->addWidget(OkCancel(this));
  // Runs after the widgets exist. The number fields already hold v, but the startup list is only
  // set here, clamped to its three items.
  SetValues(v);
}

ConfigureValues CDlgConfigure::GetValues() const {
  // The checkbox is stored as 1 or 0.
  return ConfigureValues{m_pressure.Value(), m_interval.Value(), m_tolerance.Value(), m_pStartup->currentIndex(),
                         m_pFlowerAlpha->isChecked() ? 1 : 0};
}

void CDlgConfigure::SetValues(const ConfigureValues& v) {
  m_pressure.SetValue(v.nTabletPressure);
  m_interval.SetValue(v.nMouseClickInterval);
  m_tolerance.SetValue(v.nMouseTolerance);
  m_pStartup->setCurrentIndex(std::clamp(v.nStartupCreateLayer, 0, 2));
  m_pFlowerAlpha->setChecked(v.nFlowerAlphaEnable != 0);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The progress dialog proper: the caption, a bar and the cancel button.
class ProgressWindow final : public QDialog {
 public:
  ProgressWindow(QWidget* parent, const QString& caption, JobControl* control, OWorker* worker, CJobEndWatch* watch)
      : QDialog(parent), m_pControl(control), m_pWorker(worker), m_pWatch(watch) {
    setWindowTitle(QStringLiteral("请稍候..."));
    setWindowModality(Qt::ApplicationModal);
    m_pLabel = new QLabel(caption, this);
    m_pLabel->setMinimumWidth(280);
    m_pBar = new QProgressBar(this);
    m_pCancel = new QPushButton(QStringLiteral("取消"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pLabel);
    layout->addWidget(m_pBar);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_pCancel);
    layout->addLayout(row);
    // The Cancel button goes through the overridden reject below, not straight to QDialog.
    connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
    auto* timer = new QTimer(this);
    // Every 40 ms the bar and caption are refreshed, and the dialog closes once the worker is
    // ready.
    connect(timer, &QTimer::timeout, this, [this] { gui::GuardedCall([&] { Poll(); }); });
    // The bar moves on the timer; the dialog closes as soon as the job returns.
    timer->start(40);
    // The end callback may come on another thread, so Close is posted to run on the dialog's own
    // thread.
    watch->OnEnd([this] { gui::PostCall(this, [this] { Close(); }); });
    Poll();
  }
  // The end call must not reach a dialog that is gone.
  ~ProgressWindow() override { m_pWatch->OnEnd(nullptr); }
  bool Cancelled() const { return m_bCancelled; }

  // Cancelling asks the job to stop; the dialog stays until the worker is free again.
  void reject() override {
    // Once the worker is free, cancelling closes at once. Before that, the first request sets
    // JOB_ABORT and later ones are ignored.
    if (m_pWorker->IsReady()) {
      QDialog::reject();
      return;
    }
    if (m_bCancelled) return;
    m_bCancelled = true;
    m_pControl->flags |= JOB_ABORT;
    m_pCancel->setEnabled(false);
    m_pLabel->setText(QStringLiteral("正在取消..."));
  }

 private:
  // The job has returned: the worker is free a moment later.
  void Close() {
    // Completes the watch before polling, so Poll normally finds the worker ready and ends the
    // dialog.
    m_pWatch->Finish();
    Poll();
  }
  void Poll() {
    if (m_pWorker->IsReady()) {
      // A job that ran to its end still reports Rejected if a cancel was asked for.
      done(m_bCancelled ? QDialog::Rejected : QDialog::Accepted);
      return;
    }
    // A job without a total to report leaves the bar busy (an empty range).
    const int total = std::max(0, int(m_pControl->total.load()));
    m_pBar->setRange(0, total);
    if (total > 0) m_pBar->setValue(std::clamp(int(m_pControl->progress.load()), 0, total));
    // After a cancel the caption stays "正在取消..." instead of the job's own text.
    if (!m_bCancelled && m_pControl->pObj)
      m_pLabel->setText(Q(static_cast<GText*>(m_pControl->pObj)->GetText()));
  }

  JobControl* m_pControl;
  OWorker* m_pWorker;
  CJobEndWatch* m_pWatch;
  QLabel* m_pLabel;
  QProgressBar* m_pBar;
  QPushButton* m_pCancel;
  bool m_bCancelled = false;
};

}  // namespace

int32_t CDlgProgress::Run(OWorker* worker, JobRecord* job, const char16_t* caption, int total, uint32_t* flags) {
  m_bCancelled = false;
  JobControl control;
  // A total of 0 or less becomes 1.
  control.total = total > 0 ? total : 1;
  int32_t result = 0;
  CJobEndWatch watch;
  // If the worker is busy or the launch fails, no job runs and the result stays 0.
  if (worker->IsReady() && watch.Launch(worker, job, &control)) {
    // A short job finishes before anyone would see the dialog.
    if (!watch.WaitFor(m_nShowDelay)) {
      ProgressWindow window(m_fnParent ? m_fnParent() : nullptr, Q(caption), &control, worker, &watch);
      CJobWait waiting;
      window.exec();
      m_bCancelled = window.Cancelled();
    }
    // Waits for the job's end even after the window has closed, so job->result is final when read.
    watch.Finish();
    result = job->result;
  }
  // Any text object the job left is released whether or not the job ran.
  if (control.pObj) control.pObj->Release();
  // The worker reported the job's error; what the program keeps for pasting may be stale.
  if ((control.flags & JOB_FAILED) && g_pTavrikApp) g_pTavrikApp->ClearClipboard();
  // The caller gets the job's flags, such as JOB_ABORT or JOB_FAILED.
  if (flags) *flags = control.flags;
  return result;
}

// ---------------------------------------------------------------------------------------------

CDlgFilter::CDlgFilter(QWidget* parent, CPaintSpace* space, int index, OLayerFilter* filter,
                       const char16_t* caption, const char16_t* key)
    : QDialog(parent), m_pSpace(space), m_nIndex(index), m_cpFilter(filter), m_strCaption(caption), m_strKey(key) {
  try {
    // The layer and an OProperty with at least two items are required. Either check failing throws
    // to GCATCH, which reports the failure with the layer index.
    m_cpLayer = space->m_pwndListLayer->GetLayer(index);
    GVERIFY(m_cpLayer, u"!poLayer");
    m_pProperty = static_cast<OProperty*>(filter->GetInterface(u"OProperty"));
    GVERIFY(m_pProperty && m_pProperty->GetCount() >= 2, u"!poProperty");
    // A 4096-byte argument buffer is kept alive by the dialog for every run of m_job.
    m_cpArgs = GNewData(4096);
    m_job.pArgs = m_cpArgs;

    setWindowTitle(Q(caption));
    auto* form = new QFormLayout;
    // Only the property's first two items get fields, each a slider and a spin box within the
    // item's own range.
    for (int i = 0; i < 2; ++i) {
      const PropertyItem* item = m_pProperty->GetItem(UINT(i));
      m_apFields[i] = std::make_unique<CNumberField>(this, item->minimum, item->maximum, item->value, true);
      auto* row = new QHBoxLayout;
      row->addWidget(m_apFields[i]->Slider(), 1);
      row->addWidget(m_apFields[i]->Spin());
      auto* label = new QLabel(Q(item->label ? item->label : item->key) + QStringLiteral(":"), this);
      if (item->help) {
        label->setToolTip(Q(item->help));
        m_apFields[i]->Slider()->setToolTip(Q(item->help));
      }
      form->addRow(label, row);
    }
    m_pProgress = new QProgressBar(this);
    m_pProgress->setTextVisible(false);
    m_pProgress->setMaximumHeight(6);
    auto* buttons = OkCancel(this);
    m_pOk = buttons->button(QDialogButtonBox::Ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_pProgress);
    layout->addWidget(buttons);
    setMinimumWidth(360);

    // Saved values are loaded before valueChanged is connected, so loading does not itself mark a
    // run as pending.
    LoadValues();
    for (auto& field : m_apFields)
      connect(field->Spin(), &QSpinBox::valueChanged, this, [this](int) { gui::GuardedCall([&] { Changed(); }); });
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, [this] {
      // A Poll that throws cancels the dialog and restores the layer.
      if (!gui::GuardedCall([&] { Poll(); })) Finish(false);
    });

    // The transaction: the backup is the picture every run starts from, and what Cancel
    // brings back.
    m_pSpace->FinishWork();
    // The worker must be idle before the backup is taken, so that no run or drawing changes the
    // layer in between.
    m_pSpace->GetWorker()->Wait(FALSE);
    {
      GAutoLock lock(m_pSpace->GetDrawLock());
      m_cpLayer->PAT_PrepareActivate(PAT_F_BACKUP, nullptr);
      m_cpLayer->PAT_MarkClear();
      m_cpLayer->PAT_MarkSet(nullptr, nullptr);
    }
    m_bOpen = true;
    // Pending with the loaded values, so the first timer tick launches a preview.
    m_bPending = true;
    m_pTimer->start(15);
  }
  GCATCH(GetClassName(), u"::CDlgFilter()", ->AppendArg(GArgInt(index)))
}

CDlgFilter::~CDlgFilter() {
  // Closed without an answer (the frame went away): the layer goes back as it was.
  if (m_bOpen) gui::GuardedCall([&] { Finish(false); });
}

void CDlgFilter::LoadValues() {
  std::vector<uint8_t> saved;
  // Only a value of exactly 8 bytes is used: two little-endian 32-bit numbers. The bytes 10 00 00
  // 00 FF FF FF FF give 16 and -1. Each field shows the value the property reports back after
  // SetValue.
  if (gui::Settings::ReadBinary(u"XFilter", m_strKey.c_str(), &saved) && saved.size() == 8) {
    for (int i = 0; i < 2; ++i) {
      const int32_t v = int32_t(uint32_t(saved[4 * i]) | uint32_t(saved[4 * i + 1]) << 8 |
                                uint32_t(saved[4 * i + 2]) << 16 | uint32_t(saved[4 * i + 3]) << 24);
      const PropertyItem* item = m_pProperty->SetValue(UINT(i), v);
      m_apFields[i]->SetValue(item->value);
    }
  }
}

void CDlgFilter::SaveValues() {
  uint8_t bytes[8];
  for (int i = 0; i < 2; ++i) {
    // Stored little-endian through uint32_t, so -1 becomes FF FF FF FF. LoadValues reads this
    // layout back.
    const uint32_t v = uint32_t(m_apFields[i]->Value());
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(v >> (8 * b));
  }
  gui::Settings::WriteBinary(u"XFilter", m_strKey.c_str(), bytes, sizeof bytes);
}

void CDlgFilter::SetValue(int item, int value) { m_apFields[item]->SetValue(value); }

bool CDlgFilter::IsIdle() const { return !m_bRunning && !m_bPending; }

// Without a running event loop, polls every 2 ms until no run is active or pending or the time
// runs out. A Poll that throws cancels the dialog and returns false.
bool CDlgFilter::WaitIdle(int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!IsIdle() && clock.elapsed() < timeoutMs) {
    if (!gui::GuardedCall([&] { Poll(); })) {
      Finish(false);
      return false;
    }
    if (!IsIdle()) plat::Sleep(2);
  }
  return IsIdle();
}

void CDlgFilter::Changed() {
  // Clearing m_bDone means an earlier finished run cannot be kept once the values differ.
  m_bPending = true;
  m_bDone = false;
  // A run with old values is of no further use.
  if (m_bRunning) m_control.flags |= JOB_ABORT;
}

// Runs on the worker: the filter itself, under the drawing lock so that no pass composes the
// layer while its pixels change.
int32_t CDlgFilter::Job(JobRecord* job, JobControl* control) {
  // Holds the draw lock for the whole filter run, so the UI's own drawing waits until the run
  // ends.
  GAutoLock lock(m_pSpace->GetDrawLock());
  return m_filterProc(m_filterObject, job, control);
}

void CDlgFilter::Launch() {
  OWorker* worker = m_pSpace->GetWorker();
  // The worker may be drawing; the next tick tries again.
  if (!worker->IsReady()) return;
  for (int i = 0; i < 2; ++i) m_pProperty->SetValue(UINT(i), m_apFields[i]->Value());
  // The filter fills m_job with its own object and proc. These are saved and replaced with this
  // dialog and a thunk, so the worker calls Job, which calls the saved proc under the lock.
  m_cpFilter->Filter(m_cpLayer, 0, &m_job);
  m_filterObject = m_job.object;
  m_filterProc = m_job.proc;
  m_job.object = this;
  m_job.proc = JobThunk<CDlgFilter, &CDlgFilter::Job>;
  // -1 means a run that never sets its result never counts as done.
  m_job.result = -1;
  m_control.flags = 0;
  m_control.progress = 0;
  m_control.total = m_cpLayer->GetHeight();
  // Cleared before launching and set again if the launch fails, so a change made during the run
  // still triggers another one.
  m_bPending = false;
  if (!worker->Launch(&m_job, &m_control)) {
    m_bPending = true;
    return;
  }
  m_bRunning = true;
  ++m_nRuns;
  // The range has at least 1, so a zero-height layer does not leave the bar busy.
  m_pProgress->setRange(0, std::max(1, int(m_control.total.load())));
  m_pProgress->setValue(0);
}

void CDlgFilter::Poll() {
  OWorker* worker = m_pSpace->GetWorker();
  if (m_bRunning) {
    m_pProgress->setValue(std::clamp(int(m_control.progress.load()), 0, m_pProgress->maximum()));
    // Nothing more happens until the worker is ready. Wait then collects the finished run.
    if (!worker->IsReady()) return;
    worker->Wait(FALSE);
    m_bRunning = false;
    if (m_control.flags & JOB_FAILED) {
      // The worker has reported the error: give the layer back and close.
      Finish(false);
      return;
    }
    {
      GAutoLock lock(m_pSpace->GetDrawLock());
      // Even a partial or aborted run changed pixels, so the layer is marked changed either way.
      m_cpLayer->PAT_MarkMipRefresh();
      m_cpLayer->AddChangeFlags(LYR_CHANGE_PIXELS);
    }
    // A run counts as done only if it returned 1 and no change came in meanwhile. Only then is the
    // composite redrawn.
    if (m_job.result == 1 && !m_bPending) {
      m_bDone = true;
      m_pProgress->setValue(m_pProgress->maximum());
      m_pSpace->InvalidateComposite();
      m_pSpace->InvalidateView(FALSE);
    }
  }
  if (m_bPending) Launch();
  // After OK, the dialog closes only when no run is active or pending, keeping the result only if
  // the last run finished.
  if (m_bClosing && IsIdle()) Finish(m_bDone);
}

void CDlgFilter::Finish(bool keep) {
  // The timer stops first so that no tick polls while the layer is being put back.
  if (m_pTimer) m_pTimer->stop();
  const bool wasOpen = m_bOpen;
  m_bOpen = false;
  // Only the first call with the transaction open touches the layer. Later calls just close the
  // dialog.
  if (wasOpen) {
    OWorker* worker = m_pSpace->GetWorker();
    if (m_bRunning) m_control.flags |= JOB_ABORT;
    worker->Wait(FALSE);
    m_bRunning = m_bPending = false;
    GCompRef<OData> patch;
    {
      GAutoLock lock(m_pSpace->GetDrawLock());
      if (keep) {
        // The layer as it was: the undo data (count 0), the backup itself rather than a copy.
        patch = m_cpLayer->PAT_DeactivateToBackup();
      } else {
        // Cancelling restores the backup and marks the pixels changed so the composite and mip
        // levels are rebuilt.
        m_cpLayer->PAT_Cancel();
        m_cpLayer->PAT_MarkMipRefresh();
        m_cpLayer->AddChangeFlags(LYR_CHANGE_PIXELS);
        m_cpLayer->PAT_Deactivate();
      }
      m_cpLayer->PAT_MarkClear();
    }
    if (keep) {
      // Records the undo patch under the dialog's caption, and the values are saved only when
      // kept.
      m_pSpace->RecordLayerPatch(m_nIndex, m_cpLayer, patch, m_strCaption.c_str());
      SaveValues();
    }
    m_pSpace->m_pwndListLayer->RedrawItem(m_nIndex);
    m_pSpace->InvalidateComposite();
    m_pSpace->InvalidateView(FALSE);
  }
  // The dialog always closes, whether the layer was kept or restored.
  if (keep) QDialog::accept();
  else QDialog::reject();
}

void CDlgFilter::accept() {
  if (!m_bOpen) {
    QDialog::accept();
    return;
  }
  // The last change may still be running: keep it once it has been applied.
  m_bClosing = true;
  for (auto& field : m_apFields) {
    field->Spin()->setEnabled(false);
    field->Slider()->setEnabled(false);
  }
  m_pOk->setEnabled(false);
  // Answered without being shown, nobody waits on the timer: finish the run here.
  if (!isVisible()) WaitIdle(60000);
  // Closes now if idle; otherwise a timer tick calls Finish later through m_bClosing.
  if (!gui::GuardedCall([&] { Poll(); })) Finish(false);
}

void CDlgFilter::reject() {
  if (!m_bOpen) {
    QDialog::reject();
    return;
  }
  // If restoring throws, the dialog still closes.
  if (!gui::GuardedCall([&] { Finish(false); })) QDialog::reject();
}

// ---------------------------------------------------------------------------------------------

namespace {

// Shifts by 20 and truncates, so 1572864 bytes shows as "1MB".
QString MegaBytes(uint64_t bytes) { return QString::number(uint32_t(bytes >> 20)) + QStringLiteral("MB"); }

}  // namespace

CDlgAbout::CDlgAbout(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("关于 Tavrik"));
  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(64, 64));
  auto* title = new QLabel(QStringLiteral("<b style='font-size:16pt'>Tavrik</b><br>分层光栅绘画程序"), this);
  plat::ProcessMemory process{};
  plat::MemoryStatus memory{};
  const bool haveProcess = plat::GetProcessMemory(&process);
  const bool haveMemory = plat::GetMemoryStatus(&memory);
  // A figure the platform could not supply shows as "0MB".
  m_pProcess = new QLabel(MegaBytes(haveProcess ? process.workingSet : 0), this);
  m_pAvailable = new QLabel(MegaBytes(haveMemory ? memory.availablePhysical : 0), this);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("程序占用内存:"), m_pProcess);
  form->addRow(QStringLiteral("可用物理内存:"), m_pAvailable);
  auto* head = new QHBoxLayout;
  head->addWidget(icon);
  head->addWidget(title, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

QString CDlgAbout::ProcessText() const { return m_pProcess->text(); }

QString CDlgAbout::AvailableText() const { return m_pAvailable->text(); }

// ---------------------------------------------------------------------------------------------

namespace shell {

BOOL HasDisplay() { return QGuiApplication::primaryScreen() != nullptr; }

void SetupInterface() {
  // The buttons of message boxes and the file and colour choosers.
  static QTranslator* translator = nullptr;
  if (!translator) {
    translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(translator);
  }
  // Chinese menus and dialogs need a font that has the characters; the first one of these
  // that the system knows.
  const QStringList families = QFontDatabase::families();
  // The first family present wins and is set at 13 pixels. If none is present, the default font
  // stays.
  for (const char* name : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Zen Hei",
                           "Droid Sans Fallback"}) {
    const QString family = QString::fromUtf8(name);
    if (!families.contains(family)) continue;
    QFont font(family);
    font.setPixelSize(13);
    QApplication::setFont(font);
    return;
  }
}

void SetPathAnswer(PathAnswer answer) {
  std::lock_guard<std::mutex> lock(g_answerMutex);
  g_pathAnswer = std::move(answer);
}

std::u16string AskOpenPath(CMainFrame* frame) {
  {
    std::lock_guard<std::mutex> lock(g_answerMutex);
    // The hook answers in place of the chooser, and it runs under the answer mutex, so it must not
    // call SetPathAnswer or SetDialogAnswer. The path it gives is not passed to Remember.
    if (g_pathAnswer) return g_pathAnswer(false, u"");
  }
  const std::u16string path = U(QFileDialog::getOpenFileName(FrameWidget(frame), QStringLiteral("打开"),
                                                              Q(lastfolder::StartPath(u"")), Q(kDocumentFilter)));
  lastfolder::Remember(path);
  return path;
}

std::u16string AskSavePath(CMainFrame* frame, const std::u16string& suggestion) {
  {
    std::lock_guard<std::mutex> lock(g_answerMutex);
    if (g_pathAnswer) return g_pathAnswer(true, suggestion);
  }
  QString path = QFileDialog::getSaveFileName(FrameWidget(frame), QStringLiteral("另存为"),
                                              Q(lastfolder::StartPath(suggestion.empty() ? u"无标题.kelv" : suggestion)),
                                              Q(kDocumentFilter));
  // Adds ".kelv" only when the chosen name has no suffix: "pic" becomes "pic.kelv", and "pic.png"
  // stays as it is.
  if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".kelv");
  lastfolder::Remember(U(path));
  return U(path);
}

BOOL AskNewDocument(CMainFrame* frame, int* kind, int* width, int* height) {
  // The three values go in as defaults and come back out only when the dialog is accepted; on
  // cancel they are left as they were.
  CDlgNew dialog(FrameWidget(frame), *kind, *width, *height);
  if (RunModal(&dialog) != QDialog::Accepted) return FALSE;
  *kind = dialog.GetKind();
  *width = dialog.GetWidth();
  *height = dialog.GetHeight();
  return TRUE;
}

void ShowAbout(CMainFrame* frame) {
  CDlgAbout about(FrameWidget(frame));
  RunModal(&about);
}

std::u16string ProgramFileName() { return U(QFileInfo(QCoreApplication::applicationFilePath()).fileName()); }

std::u16string FindHelpViewer() {
  // The first viewer found on the search path wins, in this order. An empty string means none was
  // found.
  for (const char* name : {"xchm", "kchmviewer", "chmsee", "okular"}) {
    const QString path = QStandardPaths::findExecutable(QString::fromUtf8(name));
    if (!path.isEmpty()) return U(path);
  }
  return u"";
}

BOOL StartHelpViewer(const std::u16string& viewer, const std::u16string& path) {
  // The viewer runs on its own, and only a failure to start it shows up in the result.
  return QProcess::startDetached(Q(viewer), {Q(path)}) ? TRUE : FALSE;
}

}  // namespace shell
