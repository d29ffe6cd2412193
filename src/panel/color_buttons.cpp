#include "panel/color_buttons.h"

namespace hp::panel {

int InitColorButtons(platform::Toolkit&) { return 0; }
int FreeColorButtons(platform::Toolkit&) { return 0; }

}  // namespace hp::panel
