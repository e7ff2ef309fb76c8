// The test classes of the toolkit layer; main() runs them in this order with one application object.
#pragma once
#include <QObject>

// The same classes as the single-class programs, declared for main.cpp. That file runs them one
// after another under a single TApplication it makes itself.
class TextRulesTest : public QObject {
  Q_OBJECT
 private slots:
  void errorBoxText_data();
  void errorBoxText();
  void title_data();
  void title();
  void titleOfThisProgram();
  void lastChanceText_data();
  void lastChanceText();
  void desktopCenter_data();
  void desktopCenter();
};

class JpegTest : public QObject {
  Q_OBJECT
 private slots:
  void decodesTheBanner();
  void refusesBrokenData_data();
  void refusesBrokenData();
  void imageDrawsItStretched();
  void imageWithoutResource();
};

// Only EditTest declares init and cleanup here. The functions of the other classes run back to
// back with no setup between them.
class EditTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void keyReachesHook_data();
  void keyReachesHook();
  void inputMethodCommit_data();
  void inputMethodCommit();
  void hookSwallowsCharacter();
  void swallowedEnterDoesNothing();
  void failingHookShowsBoxAndSwallows();
  void hookReplacesCharacter();
  void noLengthLimit();
  void autoSelect_data();
  void autoSelect();
};

class MemoTest : public QObject {
  Q_OBJECT
 private slots:
  void addLine_data();
  void addLine();
  void addIsNotUndoableAndScrollsToEnd();
  void setTextStopsAtNul();
  void click_data();
  void click();
};

class ButtonTest : public QObject {
  Q_OBJECT
 private slots:
  void clickRoutes_data();
  void clickRoutes();
  void failingClickShowsBox();
};

class FormTest : public QObject {
  Q_OBJECT
 private slots:
  void createFailureShowsBoxBeforeShow();
  void abortInCreateShowsNothing();
  void constructionFailureLeavesReferenceEmpty();
  void closeFailureKeepsWindowOpen();
  void closeWithActionNoneKeepsRunning();
  void dragBySurface_data();
  void dragBySurface();
  void errorBoxShowsTextAsWritten_data();
  void errorBoxShowsTextAsWritten();
  void lastChanceBox_data();
  void lastChanceBox();
  // Declared last, and QtTest runs slots in declaration order, so ending the loop is the final
  // step of the final class.
  void goodCloseEndsTheLoop();
};
