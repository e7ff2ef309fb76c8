// What the engine's tests share: a fresh working folder with a chosen code page, the dictionary as
// bytes, and the failure an action raises.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CodePage.h"
#include "Exceptions.h"
#include "ReplyEngine.h"
#include "TestSupport.h"

namespace enginetest {

inline const std::string kDictionary = "korimeltaa.dic";

// The I/O failure an action raised: its code (0 when it raised none) and its words.
struct Failure {
  int code = 0;
  std::u16string message;
};

inline Failure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::EInOutError& e) {
    return {e.ErrorCode, e.Message};
  }
  return {};
}

// Each test runs in a fresh folder of its own, with the UTF-8 code page unless it picks another.
class EngineTest : public testing::Test {
 protected:
  void SetUp() override { rtl::SetAnsiCodePage("UTF-8"); }
  void TearDown() override { rtl::SetAnsiCodePage("UTF-8"); }

  void WriteDictionary(const std::string& bytes) { testsupport::WriteBytes(kDictionary, bytes); }
  std::string Dictionary() { return testsupport::ReadBytes(kDictionary); }

  testsupport::TempWorkDir dir_;
};

}  // namespace enginetest
