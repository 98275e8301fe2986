// Where the program's settings file lies, for every window that keeps a
// section in it.
#pragma once

#include <QString>

namespace tessellor {

// Beside the program, named like it with ".ini", when that folder is
// writable; else in the user's config folder.
QString DefaultSettingsPath();

}  // namespace tessellor
