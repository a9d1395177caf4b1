/*
 * Polls the event loop through a zero-interval timer for modal windows, ignoring progress dialogs
 * and the window it handled last. Each new prompt is recorded and gets the next queued answer.
 * Answers run from a single-shot call, so poll returns before an answer can start a nested event
 * loop.
 */
#include "AvPrompts.h"

#include "AvGuiTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include <gtest/gtest.h>

AvPrompts::AvPrompts(std::vector<Answer> answers)
    : m_answers(std::move(answers))
{
    connect(&m_timer, &QTimer::timeout, this, &AvPrompts::poll);
    m_timer.start(0);
}

AvPrompts::Answer AvPrompts::pressBox(int standardButton)
{
    return [standardButton](QWidget* box) { clickStandardButton(box, standardButton); };
}

AvPrompts::Answer AvPrompts::pressButton(const QString& nameOrText, bool checkAll)
{
    return [nameOrText, checkAll](QWidget* dialog) {
        if (checkAll) {
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
                box->setChecked(true);
        }
        clickButton(dialog, nameOrText);
    };
}

void AvPrompts::poll()
{
    QWidget* window = QApplication::activeModalWidget();
    // m_last is a QPointer, so it becomes null once that prompt is deleted; a prompt that stays
    // open is answered only once.
    if (!window || !window->isVisible() || qobject_cast<QProgressDialog*>(window) || window == m_last)
        return;
    m_last = window;
    titles.append(window->windowTitle());
    auto* box = qobject_cast<QMessageBox*>(window);
    texts.append(box ? box->text() : QString());
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected prompt " << window->windowTitle().toStdString();
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        return;
    }
    Answer answer = std::move(m_answers.front());
    m_answers.erase(m_answers.begin());
    // With the window as context, the answer is dropped if the window is destroyed before the call
    // fires.
    QTimer::singleShot(0, window, [answer, window] { answer(window); });
}
