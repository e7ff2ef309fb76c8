// The form and the application object: the borderless top-level window with its close protocol and
// hit test, and the application's start, message loop, default exception handler and end.
#pragma once
#include <QApplication>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"

class QCloseEvent;
class QMouseEvent;
class QShowEvent;
class QSocketNotifier;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Answers of the hit test.
constexpr std::int64_t HTCLIENT = 1;
constexpr std::int64_t HTCAPTION = 2;

// The hit-test message (0x84): the point in screen coordinates, and the answer.
struct TWMNCHitTest {
  int XPos = 0;
  int YPos = 0;
  std::int64_t Result = HTCLIENT;
};

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TNCHitTestEvent = std::function<void(TWMNCHitTest& Message)>;

// Where a form stands at its first show: centred on the virtual screen (the bounding rectangle of
// all screens). left := X + W div 2 - width div 2, top := Y + H div 2 - height div 2, but never left
// of X or above Y.
QPoint DesktopCenter(const QRect& virtualScreen, const QSize& size);

// A borderless top-level window with a taskbar entry of its own.
class TForm : public TControl<QWidget> {
  Q_OBJECT
 public:
  enum TPosition { poDesigned, poDesktopCenter };

  explicit TForm(QWidget* parent = nullptr);

  void setCaption(const QString& caption) { setWindowTitle(caption); }
  void setPosition(TPosition position) { position_ = position; }
  TPosition Position() const { return position_; }

  // The close request: asks CloseQuery, runs OnClose with caHide, then ends the application when
  // this is its main window (the window stays on screen until the application has ended) or acts
  // on the close action otherwise. Catches nothing: when OnClose fails, the failure goes on to the
  // caller and nothing is closed.
  void Close();
  virtual bool CloseQuery() { return true; }

  // Shows the form; at the first show it is placed first, by its Position, and the first tab stop
  // in tab order takes the focus.
  void Show();

  // Runs OnCreate through the application's default handler; called once the form is built.
  void DoCreate();

  TNotifyEvent OnCreate;
  TCloseEvent OnClose;
  // The window's own hit test: runs for a press on the window's surface (the parts that no control
  // with a window of its own covers). HTCAPTION makes the press move the window.
  TNCHitTestEvent OnNCHitTest;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TPosition position_ = poDesigned;
  bool shownOnce_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;  // the pressed point relative to the window's top-left corner
};

// Why the window has no display to open on, asked before the application object exists (Qt would
// abort in its constructor): the X platform is chosen (the default, or "xcb" named by -platform or
// QT_QPA_PLATFORM) and no display is named (-display or DISPLAY; for the default, WAYLAND_DISPLAY
// neither). Empty when a display is named or another platform is chosen: whether that one can
// start is left to Qt.
std::string NoDisplayReason(int argc, char** argv);

// The application object: one per process, created first. It owns every form created through
// CreateForm and destroys them at the end.
class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // The platform's start-up hook: nothing to do here.
  void Initialize() {}
  // Every form is a top-level window with its own taskbar entry; kept for the start-up block.
  bool MainFormOnTaskBar = false;

  // Creates a form; the first one created becomes the main window. Once the form is built, its
  // OnCreate runs; a failure there is shown in the error box and the creation goes on. Any other
  // failure of the construction leaves Reference empty and goes on to the caller.
  template <class T>
  void CreateForm(T*& Reference) {
    Reference = nullptr;
    auto form = std::make_unique<T>();
    Reference = form.get();
    T** ref = &Reference;
    forms_.push_back({std::move(form), [ref] { *ref = nullptr; }});
    if (!mainForm_) mainForm_ = Reference;
    Reference->DoCreate();
  }

  // Shows the main window and runs the message loop until Terminate.
  void Run();
  // Ends the message loop; the windows stay until the application object is destroyed.
  void Terminate();
  bool Terminated() const { return terminated_; }

  TForm* MainForm() const { return mainForm_; }

  // The default handler, to be called inside a catch block: EAbort shows nothing; any other
  // failure is shown in the error box. The program then goes on.
  void HandleException(TObject* Sender);
  void ShowException(const QString& message);

  // The program file's name cut at its first dot, lower case after the first character.
  QString Title;

  // Runs first when the session ends (log-off, shut-down) or the process is asked to end by
  // SIGTERM, SIGHUP or SIGINT; the program then ends with exit code 0 without the close handler.
  // A failure in it is not shown.
  std::function<void()> OnEndSession;

 protected:
  bool event(QEvent* event) override;

 private:
  struct OwnedForm {
    std::unique_ptr<TForm> form;
    std::function<void()> clearReference;
  };
  void EndSession();
  void InstallSignalHandlers();
  void RemoveSignalHandlers();

  std::vector<OwnedForm> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool endingSession_ = false;
  QSocketNotifier* signalNotifier_ = nullptr;
};

extern TApplication* Application;
