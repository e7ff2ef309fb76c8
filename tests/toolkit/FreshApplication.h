// Every test function of the Qt tests runs with an application object of its own, made in init()
// and destroyed in cleanup(): the windows, hooks and the end of the loop that one test leaves (also
// when a check fails half-way) are gone before the next one starts, so the functions pass alone and
// in any order. Each test class is a program of its own (KORIMELTA_QT_TEST_MAIN).
#pragma once
#include <QtTest>
#include <memory>
#include <string>

#include "Forms.h"

class FreshApplication {
 public:
  // Makes the application object, as the program's start does; its title comes from this test
  // program's file.
  void Start() {
    argc_ = 1;
    argv_[0] = programPath_.data();
    argv_[1] = nullptr;
    app_ = std::make_unique<TApplication>(argc_, argv_);
  }
  // Destroys it with every form it owns; no handler of the program runs.
  void Stop() { app_.reset(); }

  static void SetProgramPath(const char* argv0) { programPath_ = argv0 ? argv0 : "test"; }

 private:
  static inline std::string programPath_ = "test";
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<TApplication> app_;
};

// The test program's main: no application object of its own (every test function makes one).
#define KORIMELTA_QT_TEST_MAIN(TestClass)        \
  int main(int argc, char** argv) {              \
    FreshApplication::SetProgramPath(argv[0]);   \
    TestClass test;                              \
    return QTest::qExec(&test, argc, argv);      \
  }
