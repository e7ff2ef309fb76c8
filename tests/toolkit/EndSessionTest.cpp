// The end of the session, asked for in one of the ways named on the command line (SIGTERM, SIGHUP,
// SIGINT, or the quit request the session manager's end of session makes): the end-of-session hook
// runs, the close handler does not, and the loop ends.
#include <signal.h>

#include <QtTest>

#include "Exceptions.h"
#include "Forms.h"

namespace {

QString way;
// Like the program's Form2, the reference lives as long as the application, which clears it.
TForm* form = nullptr;

class EndSessionTest : public QObject {
  Q_OBJECT
 private slots:
  void endsWithoutCloseHandler() {
    Application->CreateForm(form);
    QStringList order;
    form->OnClose = [&order](TObject*, TCloseAction&) { order << "close"; };
    Application->OnEndSession = [&order] {
      order << "end of session";
      throw rtl::EFCreateError(u"not shown");  // nothing is shown at the end
    };
    QTimer::singleShot(0, [] {
      if (way == "SIGTERM") raise(SIGTERM);
      if (way == "SIGHUP") raise(SIGHUP);
      if (way == "SIGINT") raise(SIGINT);
      if (way == "quit") QCoreApplication::quit();
    });
    Application->Run();
    QCOMPARE(order, QStringList{"end of session"});
    QVERIFY(Application->Terminated());
    QVERIFY(QApplication::topLevelWidgets().count() >= 1);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  way = QString::fromLatin1(argv[1]);
  argv[1] = argv[0];
  int qtArgc = argc - 1;
  TApplication application(qtArgc, argv + 1);
  EndSessionTest test;
  return QTest::qExec(&test, qtArgc, argv + 1);
}

#include "EndSessionTest.moc"
