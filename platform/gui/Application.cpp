/*
 * Runs the program's Qt application object. The constructor installs the posted-message queue and
 * the font engine, and the destructor removes them and frees the cursors. notify sees every event
 * before Qt delivers it: it cancels the capture when the application loses activation, marks the
 * tablet available when a pen comes near, and turns any exception thrown by a handler into a
 * report. MessageBox maps the Win32-style type bits onto a QMessageBox and its result back onto
 * IDOK and the other answers, unless an answer function has been set. That function is read under
 * a mutex, so any thread may set it.
 */
#include "Application.h"

#include <QDesktopServices>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <mutex>

#include "Font.h"
#include "Internal.h"
#include "Tablet.h"
#include "platform/base/ThreadHandOff.h"

namespace gui {

namespace {

// Guards g_answer: SetMessageBoxAnswer may run on any thread while MessageBox reads it.
std::mutex g_answerMutex;
MessageBoxAnswer g_answer;

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  detail::InstallPoster();
  detail::InstallQtFontEngine();
}

// Undoes the constructor in reverse order, then frees the cursors.
Application::~Application() {
  detail::RemoveQtFontEngine();
  detail::UninstallPoster();
  detail::FreeCursors();
}

// Loads Qt's own translations for locale, e.g. "zh_CN" gives qtbase_zh_CN, from Qt's translations
// folder. The translator is parented to the application, so only a failed load deletes it here.
BOOL Application::LoadStockTranslations(const char* locale) {
  auto* translator = new QTranslator(this);
  const QString name = QStringLiteral("qtbase_") + QString::fromLatin1(locale);
  if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return FALSE;
  }
  installTranslator(translator);
  return TRUE;
}

bool Application::notify(QObject* receiver, QEvent* event) {
  // Posted events may come from other threads (the posted-message queue's wake-up).
  plat::TakeOver(event);
  switch (event->type()) {
    case QEvent::ApplicationDeactivate:
      detail::CancelCapture();
      break;
    case QEvent::TabletEnterProximity:
      if (g_pTabletContext) g_pTabletContext->m_bAvailable = TRUE;
      break;
    default:
      break;
  }
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportCurrentException();
    // An exception counts as an event not handled.
    return false;
  }
}

int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT type) {
  MessageBoxAnswer answer;
  {
    std::lock_guard<std::mutex> lock(g_answerMutex);
    // Copied under the lock and called outside it, so an answer function may itself call
    // SetMessageBoxAnswer without a deadlock.
    answer = g_answer;
  }
  if (answer) return answer(text ? text : u"", caption ? caption : u"", type);

  QWidget* parent = nullptr;
  if (GWindow* w = GWindow::FromHandle(owner)) parent = w->GetWidget();
  if (!parent) parent = QApplication::activeWindow();
  QMessageBox box(parent);
  box.setWindowTitle(detail::ToQString(caption));
  box.setText(detail::ToQString(text));
  // The low nibble picks the buttons and the next one the icon: MB_YESNO | MB_ICONQUESTION (0x24)
  // gives Yes and No with a question mark.
  switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (type & 0xF) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MB_YESNOCANCEL:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  // The capture does not survive a modal box.
  detail::CancelCapture();
  switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // Any other result, Cancel included, is IDCANCEL.
    default: return IDCANCEL;
  }
}

BOOL ShowMessage(const char16_t* caption, const char16_t* text) {
  return MessageBox(nullptr, text, caption, MB_OKCANCEL) == IDOK;
}

void ShowNotice(const char16_t* caption, const char16_t* text) { MessageBox(nullptr, text, caption, MB_OK); }

void SetMessageBoxAnswer(MessageBoxAnswer answer) {
  std::lock_guard<std::mutex> lock(g_answerMutex);
  g_answer = std::move(answer);
}

BOOL OpenWithDesktop(const char16_t* path) {
  if (!path || !*path) return FALSE;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(detail::ToQString(path))) ? TRUE : FALSE;
}

}  // namespace gui
