/*
 * A tree widget that asks for custom context menus, remembers the last left-button press point,
 * and bypasses the tree's own mouse-move handling.
 */
#include "browser/MyFileTreeWidget.h"

#include <QMouseEvent>

MyFileTreeWidget::MyFileTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void MyFileTreeWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_lastPress = event->position().toPoint();
    QTreeWidget::mousePressEvent(event);
}

void MyFileTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The base class is never called, so the tree's drag handling does not run.
    event->ignore();
}
