#include "InputMethod.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "SessionBus.h"

namespace {

// fcitx5's controller on the session bus.
const char* const kService = "org.fcitx.Fcitx5";
const char* const kPath = "/controller";
const char* const kInterface = "org.fcitx.Fcitx.Controller1";

// The framework creates the field's input context only after the window has been mapped and
// focused, so the first requests of a run may find none. The request is repeated this often, this
// far apart (about one second in all), until the controller reports the input method as active.
constexpr int kTries = 5;
constexpr int kRetryMs = 250;
// A framework that does not answer must not pile up calls.
constexpr int kCallTimeoutMs = 500;
// The controller's State: 0 no input context, 1 inactive, 2 active.
constexpr int kStateActive = 2;

// Each focus starts a new round of requests; a round left behind by an earlier focus stops.
unsigned g_round = 0;

QDBusPendingCall CallController(const char* method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    // Ask only a framework that is running: never have the bus start one.
    message.setAutoStartService(false);
    return QDBusConnection::sessionBus().asyncCall(message, kCallTimeoutMs);
}

// Runs whenDone(watcher) on the GUI thread when the call has finished, unless the field is gone.
template <typename Fn>
void OnFinished(const QDBusPendingCall& call, QWidget* field, Fn whenDone)
{
    auto* watcher = new QDBusPendingCallWatcher(call, field);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, field,
                     [whenDone](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         whenDone(*w);
                     });
}

bool RoundStillWanted(const QPointer<QWidget>& field, unsigned round)
{
    return field && round == g_round && field->hasFocus();
}

void Attempt(QPointer<QWidget> field, unsigned round, int tryIndex)
{
    OnFinished(CallController("Activate"), field, [field, round, tryIndex](QDBusPendingCallWatcher& activated) {
        // No framework on the bus, or it refused: nothing more to do, and nothing to say.
        if (activated.isError() || !field)
            return;
        OnFinished(CallController("State"), field, [field, round, tryIndex](QDBusPendingCallWatcher& asked) {
            QDBusPendingReply<int> state = asked;
            if (state.isError() || state.value() == kStateActive)
                return;
            if (tryIndex + 1 >= kTries)
                return;
            QTimer::singleShot(kRetryMs, field, [field, round, tryIndex]() {
                if (RoundStillWanted(field, round))
                    Attempt(field, round, tryIndex + 1);
            });
        });
    });
}

}  // namespace

void SwitchInputMethodOn(QWidget* field)
{
    if (!field)
        return;
    // Never the session connection where no bus is there: it would start one.
    if (!SessionBusIsThere() || !QDBusConnection::sessionBus().isConnected())
        return;
    Attempt(QPointer<QWidget>(field), ++g_round, 0);
}
