#include "InputMethod.h"

void SwitchInputMethodOn(QWidget* /*field*/)
{
}
