/*
 * Reports a fixed width as the size hint, keeping Qt's height.
 */
#include "ui/SoftwareMenu.h"

QSize SoftwareMenu::sizeHint() const
{
    QSize hint = QMenu::sizeHint();
    if (minimumWidth() == maximumWidth())
        hint.setWidth(maximumWidth());
    return hint;
}
