#pragma once
// Message boxes that fit the screen. A box whose text is longer than the
// screen can show (a list of hundreds of names) shows its text in a
// scrolling pane instead, so the box and its buttons stay on the screen.
#include <QMessageBox>

namespace ui::qtfit {

// Puts the text of `box` (already set) into a scrolling pane when the box
// would be taller than the available height of the screen it opens on.
void FitMessageToScreen(QMessageBox& box);

}  // namespace ui::qtfit
