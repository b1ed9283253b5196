/*
 * Runs a std::function later on the application's thread by posting it as a custom event to one
 * shared receiver object. The event holds a guarded pointer to its context, so a call whose
 * context was destroyed before delivery is skipped. HandOver before posting and TakeOver on
 * receipt bracket the event for the thread sanitizer.
 */
#include "PostedCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <utility>

#include "ErrorHook.h"
#include "platform/base/ThreadHandOff.h"

namespace gui {
namespace {

QEvent::Type CallType() {
  // Registered once, on first use, so every CallEvent shares one event type.
  static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
  return type;
}

class CallEvent final : public QEvent {
 public:
  CallEvent(QObject* context, std::function<void()> call)
      : QEvent(CallType()), m_context(context), m_call(std::move(call)) {}
  void Run() {
    if (m_context) GuardedCall(m_call);
  }

 private:
  QPointer<QObject> m_context;
  std::function<void()> m_call;
};

// Receives the calls on the application's thread.
class CallTarget final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != CallType()) return QObject::event(e);
    plat::TakeOver(e);
    static_cast<CallEvent*>(e)->Run();
    return true;
  }
};

QObject* Target() {
  // Made on whichever thread posts first and moved to the application's thread.
  static CallTarget* const target = [] {
    auto* t = new CallTarget;
    // moveToThread makes Qt deliver the posted events on the application's thread, whichever
    // thread created the target.
    t->moveToThread(QCoreApplication::instance()->thread());
    return t;
  }();
  return target;
}

}  // namespace

void PostCall(QObject* context, std::function<void()> call) {
  auto* event = new CallEvent(context, std::move(call));
  plat::HandOver(event);
  QCoreApplication::postEvent(Target(), event);
}

}  // namespace gui
