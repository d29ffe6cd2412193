#pragma once

#include "platform/toolkit.h"

namespace hp::panel {

int InitColorButtons(platform::Toolkit& toolkit);
int FreeColorButtons(platform::Toolkit& toolkit);

}  // namespace hp::panel
