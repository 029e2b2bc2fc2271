// The pictures of the windows, drawn at run time so the program ships no
// image files: the action icons, the program icon and the dialogs' pictures.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace orv::gui {

// The image list of the main window: 0 options, 1 change password, 2 about,
// 3 exit. Any other index gives a null icon.
QIcon ActionIcon(int index);
// A key card in front of a door, for the title bar and the task bar.
QIcon ProgramIcon();
// A key on a transparent background, size × size pixels (password dialogs).
QPixmap KeyPicture(int size);
// The About window's picture, 132 × 238 pixels.
QPixmap AboutPicture();

}  // namespace orv::gui
