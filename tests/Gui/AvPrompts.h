#pragma once

// AvPrompts: answers, in order, every prompt that code under test shows
// (anything modal but a progress dialog) and records each prompt's title and,
// for a message box, its text. A prompt beyond the answers given fails the
// test and is closed. Unlike AvNextDialog it keeps watching for as long as it
// lives, so one object serves a chain of prompts.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

class AvPrompts : public QObject
{
public:
    using Answer = std::function<void(QWidget*)>;

    explicit AvPrompts(std::vector<Answer> answers = {});

    QStringList titles;
    QStringList texts; // a message box's text, else empty

    // Answers that click a message box's standard button, or the button with
    // the given object name or text (checking every check box first when
    // `checkAll`, as "remember the decision" does).
    static Answer pressBox(int standardButton);
    static Answer pressButton(const QString& nameOrText, bool checkAll = false);

private:
    void poll();

    std::vector<Answer> m_answers;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};
