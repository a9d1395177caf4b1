#pragma once

// MyFileTreeWidget: the main window's list of a folder's entries. It keeps
// where the last left-button press happened and ignores mouse moves, so rows
// are never rubber-band selected or dragged out of the list.

#include <QPoint>
#include <QTreeWidget>

class MyFileTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit MyFileTreeWidget(QWidget* parent = nullptr);

    QPoint lastPressPosition() const { return m_lastPress; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_lastPress;
};
