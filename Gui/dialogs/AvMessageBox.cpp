/*
 * Builds a QMessageBox without an icon and, after the standard show handling, centres it on the
 * primary screen only when it has no parent widget.
 */
#include "dialogs/AvMessageBox.h"

#include "dialogs/AvBaseDialog.h"

#include <QShowEvent>

AvMessageBox::AvMessageBox(const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
    QWidget* parent, Qt::WindowFlags flags)
    : QMessageBox(QMessageBox::NoIcon, title, text, buttons, parent, flags)
{
}

void AvMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    if (!parentWidget())
        centerWidgetOnScreen(this);
}
