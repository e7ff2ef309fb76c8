/*
 * Builds the error-box texts and shows the box. ShowLastChanceError rethrows the exception being
 * handled to get its class name and message. It takes the module name from ProgramFilePath, puts
 * the report together with LastChanceText, and passes it to ShowErrorBox, or to stderr when no
 * widget application exists.
 */
#include "ErrorBox.h"

#include <cxxabi.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "Exceptions.h"

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + QLatin1Char('.');
  return message;
}

QString TitleFromProgramPath(const QString& path) {
  // When there is no '/', lastIndexOf gives -1 and the whole path is kept. For example,
  // "/opt/app/MyTool.x86" becomes "MyTool" here and "Mytool" on return.
  QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  // A name that starts with "." is cut to empty and returned as it is.
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  // The first character may be a surrogate pair: it keeps its case whole.
  const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(first) + name.mid(first).toLower();
}

QString ProgramFilePath(const char* argv0) {
  char buffer[4096];
  // readlink writes no terminator, so only the returned length n is used.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    QString path = QString::fromLocal8Bit(buffer, static_cast<qsizetype>(n));
    // A program file replaced while it runs reads back with this mark.
    const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted)) path.chop(deleted.size());
    return path;
  }
  return argv0 ? QString::fromLocal8Bit(argv0) : QString();
}

QString LastChanceText(const QString& className, const QString& module, const QString& offset,
                       const QString& message) {
  // This period rule differs from ErrorBoxText: here only a final "." prevents the period.
  const QString period = !message.isEmpty() && !message.endsWith(QLatin1Char('.')) ? QStringLiteral(".")
                                                                                    : QString();
  return QStringLiteral("%1 がモジュール %2 の %3 で発生しました。\r\n%4%5\r\n")
      .arg(className, module, offset, message, period);
}

void ShowErrorBox(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, QString(), QMessageBox::Ok, owner);
  // The text is shown as written: a message that holds a file name such as "<b>.log" is no markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.exec();
}

namespace {

QString DemangledName(const std::type_info& type) {
  int status = 0;
  // The demangled buffer is allocated by malloc and freed by std::free through the unique_ptr. On
  // failure, status is nonzero and the raw name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

}  // namespace

int ShowLastChanceError(const char* argv0) {
  QString className = QStringLiteral("Exception");
  QString message;
  try {
    // This rethrows the exception currently being handled. Called outside a catch block, it would
    // end the process through std::terminate.
    throw;
  } catch (const rtl::Exception& e) {
    // Handlers are tried in order, so an rtl::Exception reports its own ClassName and UTF-16
    // Message.
    className = QString::fromLatin1(e.ClassName());
    message = QString::fromStdU16String(e.Message);
  } catch (const std::exception& e) {
    className = DemangledName(typeid(e));
    message = QString::fromUtf8(e.what());
  } catch (...) {
  }
  // No address of the failure is known here: the offset stays empty.
  const QString module = QFileInfo(ProgramFilePath(argv0)).fileName();
  const QString text = LastChanceText(className, module, QString(), message);
  // The box needs a widget application. Under a bare QCoreApplication, or before any application
  // object exists, the text goes to stderr.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    ShowErrorBox(nullptr, QStringLiteral("アプリケーションエラー"), text);
  } else {
    std::fputs(text.toLocal8Bit().constData(), stderr);
  }
  return 1;
}
