// The program binary ends with exit code 0 when it is sent SIGTERM, SIGHUP or SIGINT, and saves the
// dialogue log on the way out.
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QtTest>

#include "TestSupport.h"

class SignalEndTest : public QObject {
  Q_OBJECT
 private slots:
  void endsWithExitCodeZero_data();
  void endsWithExitCodeZero();
  void aFailedSaveGoesToStandardError();
};

namespace {

// Whether the process has its own handler for the signal (the mask of caught signals in
// /proc/PID/status): from then on the signal ends it the program's way.
bool Catches(qint64 pid, int sig) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigCgt:")) {
      const quint64 mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
      return (mask >> (sig - 1)) & 1;
    }
  }
  return false;
}

}  // namespace

void SignalEndTest::endsWithExitCodeZero_data() {
  QTest::addColumn<int>("sig");
  QTest::newRow("SIGTERM") << int(SIGTERM);
  QTest::newRow("SIGHUP") << int(SIGHUP);
  QTest::newRow("SIGINT") << int(SIGINT);
}

void SignalEndTest::endsWithExitCodeZero() {
  QFETCH(int, sig);
  testsupport::TempWorkDir folder;
  const QString path = QString::fromStdString(folder.path());
  // A log with LF-only line breaks and no final one: the save writes it back with CR LF.
  QFile log(QDir(path).filePath(QStringLiteral("daialogs.log")));
  QVERIFY(log.open(QIODevice::WriteOnly));
  log.write("\xEF\xBB\xBF\xE3\x81\x82\nb");
  log.close();
  QProcess program;
  program.setWorkingDirectory(path);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QStringLiteral(KORIMELTA_BINARY), {});
  QVERIFY(program.waitForStarted(30000));
  QTRY_VERIFY_WITH_TIMEOUT(Catches(program.processId(), sig), 60000);
  QCOMPARE(::kill(static_cast<pid_t>(program.processId()), sig), 0);
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  // The log was saved on the way out, and nothing else was written.
  QCOMPARE(QDir(path).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("daialogs.log")});
  QVERIFY(log.open(QIODevice::ReadOnly));
  QCOMPARE(log.readAll(), QByteArray("\xEF\xBB\xBF\xE3\x81\x82\r\nb"));
}

// A folder named like the log: the save at the end fails, its words go to standard error, and the
// program still ends with exit code 0.
void SignalEndTest::aFailedSaveGoesToStandardError() {
  testsupport::TempWorkDir folder;
  const QString path = QString::fromStdString(folder.path());
  QVERIFY(QDir(path).mkdir(QStringLiteral("daialogs.log")));
  QProcess program;
  program.setWorkingDirectory(path);
  program.start(QStringLiteral(KORIMELTA_BINARY), {});
  QVERIFY(program.waitForStarted(30000));
  QTRY_VERIFY_WITH_TIMEOUT(Catches(program.processId(), SIGTERM), 60000);
  QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  const QString errors = QString::fromUtf8(program.readAllStandardError());
  QVERIFY2(errors.contains(QStringLiteral("ファイル \"%1/daialogs.log\" を作成できません。").arg(QDir(path).canonicalPath())),
           qPrintable(errors));
  QVERIFY(QFileInfo(QDir(path).filePath(QStringLiteral("daialogs.log"))).isDir());
}

QTEST_GUILESS_MAIN(SignalEndTest)
#include "SignalEndTest.moc"
