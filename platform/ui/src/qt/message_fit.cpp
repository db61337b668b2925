// A message box's text in a scrolling pane when the box would not fit the
// screen.
#include "message_fit.h"

#include <algorithm>

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace ui::qtfit {

// Moves the message label into a scroll area placed in the label's own grid cell, only when its
// preferred height exceeds the screen's available height less a fixed reserve; otherwise the box
// stays as it is.
void FitMessageToScreen(QMessageBox& box) {
  QScreen* screen = box.parentWidget() ? box.parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const int available = screen->availableGeometry().height();
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!grid || !label) return;
  // Polished first so the label's size hint reflects the style's fonts before it is compared with
  // the room.
  box.ensurePolished();
  // Room for the title bar, the buttons and the margins around the text.
  const int reserve = 160;
  // Never below 80 pixels: a screen 200 pixels tall still gives the pane 80.
  const int room = std::max(80, available - reserve);
  if (label->sizeHint().height() <= room) return;
  const int index = grid->indexOf(label);
  if (index < 0) return;
  int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
  grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
  grid->removeWidget(label);
  auto* pane = new QScrollArea(&box);
  pane->setObjectName(QStringLiteral("messageScroll"));
  pane->setFrameShape(QFrame::NoFrame);
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane->setWidgetResizable(true);
  // The pane takes the label as its scrolled widget.
  pane->setWidget(label);
  const int scrollWidth = pane->verticalScrollBar()->sizeHint().width();
  // The text's width plus the always-shown scroll bar and 4 pixels, capped at two thirds of the
  // screen's width; wider text scrolls sideways.
  pane->setMinimumWidth(std::min(label->sizeHint().width() + scrollWidth + 4,
                                 screen->availableGeometry().width() * 2 / 3));
  pane->setFixedHeight(room);
  grid->addWidget(pane, row, column, rowSpan, columnSpan);
}

}  // namespace ui::qtfit
