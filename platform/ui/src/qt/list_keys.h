#pragma once
// A row chosen with the keyboard in a list goes into the model as a new
// selection carrying the key that chose it, as a click carries its button.
#include <QTreeWidgetItem>

class QTreeWidget;

namespace ui {

void WatchListKeys(QTreeWidget* list, long handle, int control);

// A list's item knows its row number by its type (an item type above
// Qt's own): no item data is stored for it.
inline QTreeWidgetItem* NewListItem(long row) {
  return new QTreeWidgetItem(QTreeWidgetItem::UserType + static_cast<int>(row));
}
// The row number of a list's item; 0 for none.
inline long ListRowOf(const QTreeWidgetItem* item) {
  return item && item->type() > QTreeWidgetItem::UserType ? item->type() - QTreeWidgetItem::UserType : 0;
}

}  // namespace ui
