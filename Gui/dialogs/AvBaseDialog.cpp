/*
 * Implements the base dialog's show-time behaviour. Every showEvent lets QDialog run first, then
 * clears the window icon and recentres the dialog on the primary screen, through virtual hooks
 * that a subclass may replace.
 */
#include "dialogs/AvBaseDialog.h"

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QShowEvent>

AvBaseDialog::AvBaseDialog()
    : QDialog(nullptr)
{
    setWindowIcon(QIcon());
}

void AvBaseDialog::resetWindowIcon()
{
    setWindowIcon(QIcon());
}

void AvBaseDialog::centerOnScreen()
{
    centerWidgetOnScreen(this);
}

void AvBaseDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    resetWindowIcon();
    centerOnScreen();
}

QPoint centeredTopLeft(const QRect& screen, const QRect& widget)
{
    // Example: a screen spanning 0..1919 and a widget spanning 100..499 give 959 - 199 = 760.
    const int left = (screen.left() + screen.right()) / 2 - (widget.right() - widget.left()) / 2;
    const int top = (screen.top() + screen.bottom()) / 2 - (widget.bottom() - widget.top()) / 2;
    return QPoint(left, top);
}

void centerWidgetOnScreen(QWidget* widget)
{
    if (!widget)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    widget->move(centeredTopLeft(screen->geometry(), widget->geometry()));
}
