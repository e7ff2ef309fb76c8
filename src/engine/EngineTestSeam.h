// A seam for the tests: a step that runs between the dictionary's existence test and its opening, in
// FindReply and LearnInput, so that a test can change the file at exactly that moment (delete it, as
// another program might). Nothing runs there unless a test sets it.
#pragma once
#include <functional>

namespace korimelta::testseam {

// Sets the step (an empty function removes it).
void SetAfterExistenceTest(std::function<void()> step);
// Runs the step, if one is set.
void RunAfterExistenceTest();

}  // namespace korimelta::testseam
