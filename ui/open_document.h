#pragma once
// Opening a document with the desktop's own application for its kind.
#include <QString>

namespace ui {

// False when no desktop application was there to open it.
bool OpenWithDesktop(const QString& path);

} // namespace ui
