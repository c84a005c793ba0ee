#pragma once

#include <QMenu>

// The drop-down of the tray menu's first row. Its width is fixed by the
// design, but Qt places a menu by the width its texts ask for: a long name
// (elided or not, the item margins come on top) moved it left at the right
// edge of the screen, away from the row it belongs to.
class SoftwareMenu : public QMenu
{
    Q_OBJECT

public:
    using QMenu::QMenu;

    QSize sizeHint() const override;
};
