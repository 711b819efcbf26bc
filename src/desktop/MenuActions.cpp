/*
 * Filters a menu's actions in one pass, keeping a separator only after a visible item and dropping
 * a dangling last one after the loop.
 */
#include "desktop/MenuActions.h"

#include <QAction>
#include <QMenu>

namespace berthline {

QList<QAction*> shownMenuActions(const QMenu& menu) {
    QList<QAction*> shown;
    if (!menu.separatorsCollapsible()) {
        return menu.actions();
    }
    qsizetype trailingSeparator = -1;
    bool itemSinceSeparator = false;
    for (QAction* action : menu.actions()) {
        if (!action->isVisible()) {
            shown.append(action);
        } else if (action->isSeparator()) {
            if (itemSinceSeparator) {
                itemSinceSeparator = false;
                // Remembered by index, since hidden actions may still be appended after it; a
                // visible item resets it to -1.
                trailingSeparator = shown.size();
                shown.append(action);
            }
        } else {
            itemSinceSeparator = true;
            trailingSeparator = -1;
            shown.append(action);
        }
    }
    if (trailingSeparator >= 0) {
        shown.removeAt(trailingSeparator);
    }
    return shown;
}

} // namespace berthline
