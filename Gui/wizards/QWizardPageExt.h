#pragma once

// QWizardPageExt: the common base of the setup wizard's pages. All pages
// share the wizard's one form object, so a page reaches the widgets of the
// others (the verification page reads the address and password typed on the
// account page). initializePage() fetches that form; every page calls it
// first. getPageId() is the page's fixed id in the wizard's page graph.
// The static helpers serve the pages of the recovery wizard as well: every
// page that talks to the key server shows its outcome in a status label
// below its fields.

#include <QString>
#include <QWizardPage>

#include <memory>
#include <string>

namespace Ui {
class SetupWizard2;
}

class QBoxLayout;
class QLabel;

class QWizardPageExt : public QWizardPage
{
public:
    explicit QWizardPageExt(QWidget* parent = nullptr);

    void initializePage() override;
    virtual int getPageId() const = 0;

    // Adds the status label ("statusLabel", word-wrapped) to the end of
    // `layout`, with the stretch that keeps the page's fields at the top.
    static QLabel* addStatusLabel(QBoxLayout* layout);
    // Shows a key server's `result` in `status`: "OK" clears it and gives
    // true; "Denied" shows `deniedText` in red when there is one; anything
    // else, and "Denied" without a text of its own, shows `failureText`.
    // A "Denied" for an expired code or a throttled request (as the last
    // request of this thread tells) and keys that could not be stored get
    // their own message. Called on the thread that made the request.
    static bool showResult(
        QLabel* status, const std::string& result, const QString& deniedText, const QString& failureText);

protected:
    // The first initializePage() of a page connects its slots; a second
    // (after the wizard was restarted) must not connect them again.
    bool firstInitialization();

    std::shared_ptr<Ui::SetupWizard2> ui;

private:
    bool m_initialized = false;
};
