#include "Forms.h"

#include "CodePage.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QMouseEvent>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <xcb/xcb.h>

#include "ErrorBox.h"
#include "Exceptions.h"
#include "SessionBus.h"

TApplication* Application = nullptr;

bool CallHandler(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (...) {
    if (Application) Application->HandleException(nullptr);
    return false;
  }
}

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

std::string NoDisplayReason(int argc, char** argv) {
  // Qt's own options, with one dash or two; each takes the next argument.
  std::string platform;
  bool displayOption = false;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) == 0) arg.erase(0, 1);
    if (arg == "-platform") {
      platform = argv[++i];
    } else if (arg == "-display") {
      displayOption = true;
      ++i;
    }
  }
  if (platform.empty() && IsSet("QT_QPA_PLATFORM")) platform = std::getenv("QT_QPA_PLATFORM");
  if (displayOption || IsSet("DISPLAY")) return {};
  // A platform may come with options after a colon ("xcb:...").
  if (platform.substr(0, platform.find(':')) == "xcb") return "DISPLAY is not set";
  if (platform.empty() && !IsSet("WAYLAND_DISPLAY")) return "neither DISPLAY nor WAYLAND_DISPLAY is set";
  return {};
}

QPoint DesktopCenter(const QRect& virtualScreen, const QSize& size) {
  int left = virtualScreen.x() + virtualScreen.width() / 2 - size.width() / 2;
  int top = virtualScreen.y() + virtualScreen.height() / 2 - size.height() / 2;
  if (left < virtualScreen.x()) left = virtualScreen.x();
  if (top < virtualScreen.y()) top = virtualScreen.y();
  return {left, top};
}

// ---- TForm ------------------------------------------------------------------------------------

TForm::TForm(QWidget* parent) : TControl<QWidget>(parent) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setAutoFillBackground(true);  // the surface is filled with the form's Color
}

void TForm::DoCreate() {
  if (OnCreate) CallHandler([this] { OnCreate(this); });
}

void TForm::Show() {
  if (!shownOnce_) {
    shownOnce_ = true;
    if (position_ == poDesktopCenter) {
      const QScreen* screen = QGuiApplication::primaryScreen();
      // Placed before it is shown, so that the window manager takes it as the program's own place.
      if (screen) move(DesktopCenter(screen->virtualGeometry(), size()));
    }
  }
  show();
  raise();
  activateWindow();
  if (!focusWidget()) {
    // The first tab stop in tab order that can take the focus becomes the active control.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
        w->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }
}

void TForm::Close() {
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case caMinimize:
      showMinimized();
      break;
    case caFree:
      hide();
      deleteLater();
      break;
    default:
      hide();
      break;
  }
}

void TForm::closeEvent(QCloseEvent* event) {
  // A close request from outside (the window manager's close, Alt+F4): the one close path. The
  // event itself is always refused; Close ends the application when it should.
  event->ignore();
  CallHandler([this] { Close(); });
}

namespace {

// Whether a press is still going on now, as the X server sees it: the left button held, and the
// pointer where it was pressed. The window manager's move starts from where the pointer is when it
// is asked and ends only when it sees the button released: a press that the program takes late,
// after the pointer has moved on or the button has come up, would leave the window behind the
// pointer, or following it with no button held. Without an X server the press is taken as it came.
bool PressStillHeld(QWindow* window, const QPoint& global) {
  if (QCursor::pos() != global) return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return true;
  const xcb_query_pointer_cookie_t cookie =
      xcb_query_pointer(connection, static_cast<xcb_window_t>(window->winId()));
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(connection, cookie, nullptr);
  const bool held = reply && (reply->mask & XCB_BUTTON_MASK_1);
  std::free(reply);
  return held;
}

}  // namespace

void TForm::mousePressEvent(QMouseEvent* event) {
  TWMNCHitTest message;
  const QPoint global = event->globalPosition().toPoint();
  message.XPos = global.x();
  message.YPos = global.y();
  if (OnNCHitTest) CallHandler([this, &message] { OnNCHitTest(message); });
  if (message.Result != HTCAPTION || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  activateWindow();
  raise();
  QWindow* window = windowHandle();
  if (window && PressStillHeld(window, global) && window->startSystemMove()) return;
  // No window manager to move it, or a press taken late: the window follows the mouse itself, from
  // the pressed point, until the button is released.
  dragging_ = true;
  dragOffset_ = global - frameGeometry().topLeft();
}

void TForm::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void TForm::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    dragging_ = false;
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// ---- TApplication -----------------------------------------------------------------------------

namespace {

// The write end of the self-pipe through which the signal handler reports an end request; all that
// runs inside the handler is one write().
int signalPipe[2] = {-1, -1};
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void OnEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (signalPipe[1] >= 0) {
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  Application = this;
  NeverAutoLaunchSessionBus();
  // The code page of the dictionary and the log: chosen once, from the user's locale.
  rtl::InitAnsiCodePage();
  Title = TitleFromProgramPath(ProgramFilePath(argc > 0 ? argv[0] : nullptr));
  // Closing a window never ends the program by itself: only Terminate does.
  setQuitOnLastWindowClosed(false);
  // The session manager's question before a log-off: the program never refuses, and leaves its
  // state alone; the end itself comes as the quit request (see event()).
  connect(this, &QGuiApplication::commitDataRequest, this, [](QSessionManager&) {}, Qt::DirectConnection);
  InstallSignalHandlers();
}

TApplication::~TApplication() {
  RemoveSignalHandlers();
  // The exit clean-up: every form goes, the last created first. No handler of the program runs.
  while (!forms_.empty()) {
    OwnedForm owned = std::move(forms_.back());
    forms_.pop_back();
    owned.clearReference();
    owned.form.reset();
  }
  mainForm_ = nullptr;
  if (Application == this) Application = nullptr;
}

void TApplication::InstallSignalHandlers() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signalNotifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
    char buffer[64];
    while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    EndSession();
  });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kEndSignals) sigaction(sig, &action, nullptr);
}

void TApplication::RemoveSignalHandlers() {
  if (signalPipe[0] < 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig : kEndSignals) sigaction(sig, &action, nullptr);
  delete signalNotifier_;
  signalNotifier_ = nullptr;
  close(signalPipe[0]);
  close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}

bool TApplication::event(QEvent* event) {
  // The session manager ends the session (and anything else asks the program to quit): the end of
  // session, not a close request, so the windows are not asked to close.
  if (event->type() == QEvent::Quit) {
    EndSession();
    return true;
  }
  return QApplication::event(event);
}

void TApplication::EndSession() {
  if (endingSession_) return;
  endingSession_ = true;
  if (OnEndSession) {
    try {
      OnEndSession();
    } catch (const std::exception& e) {
      // The program is ending: nothing is shown, the words (the runtime's exceptions give them in
      // UTF-8) go to standard error.
      std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
    }
  }
  Terminate();
}

void TApplication::Run() {
  if (!terminated_ && mainForm_) mainForm_->Show();
  if (!terminated_) exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

void TApplication::HandleException(TObject*) {
  // A press or drag in progress ends.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  try {
    throw;
  } catch (const rtl::EAbort&) {
    return;
  } catch (const rtl::Exception& e) {
    ShowException(QString::fromStdU16String(e.Message));
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowException(QString());
  }
}

void TApplication::ShowException(const QString& message) {
  // The active window owns the box, else the main window; a window not on screen yet (a failure
  // while it is being created) owns none, and the box stands in the middle of the screen.
  QWidget* owner = activeWindow();
  if (!owner && mainForm_ && mainForm_->isVisible()) owner = mainForm_;
  ShowErrorBox(owner, Title, ErrorBoxText(message));
}
