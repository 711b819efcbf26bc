#pragma once

#include <QList>

class QAction;
class QMenu;

namespace berthline {

// The menu's actions as the menu itself shows them: where separators
// collapse, none at the top or the bottom and none right after another.
// Hidden actions stay, marked as such.
QList<QAction*> shownMenuActions(const QMenu& menu);

} // namespace berthline
