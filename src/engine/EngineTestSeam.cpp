/*
 * Keeps the test step in a function-local static made on first use; each set replaces the step
 * before.
 */
#include "EngineTestSeam.h"

namespace korimelta::testseam {

namespace {
std::function<void()>& AfterExistenceTest() {
  static std::function<void()> step;
  return step;
}
}  // namespace

void SetAfterExistenceTest(std::function<void()> step) { AfterExistenceTest() = std::move(step); }

void RunAfterExistenceTest() {
  if (AfterExistenceTest()) AfterExistenceTest()();
}

}  // namespace korimelta::testseam
