// The error box and the texts around it: the "." rule of the shown message, the program's title,
// and the last-chance report of a failure that escapes the start-up.
#pragma once
#include <QString>

class QWidget;

// The message as the error box shows it: an ASCII "." is appended when the text is not empty and
// its last UTF-16 unit lies above U+002E ("."), so "。", letters and digits get one, while a blank,
// "." or any other unit up to U+002E gets none.
QString ErrorBoxText(const QString& message);

// The program's title from its file's path: the name without its folder, cut at its first ".",
// every character after the first in lower case (the first keeps its case).
QString TitleFromProgramPath(const QString& path);

// The program file's full path: /proc/self/exe, or argv[0] where that cannot be read.
QString ProgramFilePath(const char* argv0);

// The text of the last-chance box: "<class> がモジュール <module> の <offset> で発生しました。" CR LF
// "<message><.>" CR LF, where "." follows a message that is not empty and does not end in ".".
QString LastChanceText(const QString& className, const QString& module, const QString& offset,
                       const QString& message);

// Shows the modal box with the stop icon and one OK button; returns when the user has closed it.
// With no owner the box is modal for the whole program.
void ShowErrorBox(QWidget* owner, const QString& title, const QString& text);

// The last-chance handler, called inside a catch block: shows the failure under the title
// "アプリケーションエラー" (on the standard error stream when no box can be shown) and returns the
// exit code 1.
int ShowLastChanceError(const char* argv0);
