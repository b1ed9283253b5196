// A call run later on the UI thread, posted from any thread: it waits behind the events
// already queued and is dropped when its context object is gone before it runs, as a queued
// QMetaObject::invokeMethod would be; anything it throws goes to the error hook.
//
// Unlike invokeMethod, the call is made whole before Qt sees it: Qt's event queue orders the
// posting thread's writes before the UI thread's reads under a lock the thread sanitizer does
// not watch (Qt is built without it), and invokeMethod would copy the call into Qt's slot
// object after any mark of the hand-over. The posted call is told to the sanitizer as handed
// over as it is posted and taken over as it runs.
#pragma once
#include <functional>

class QObject;

namespace gui {

void PostCall(QObject* context, std::function<void()> call);

}  // namespace gui
