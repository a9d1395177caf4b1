#pragma once

// QWizardPageExt: the common base of the setup wizard's pages. All pages
// share the wizard's one form object, so a page reaches the widgets of the
// others (the verification page reads the address and password typed on the
// account page). initializePage() fetches that form; every page calls it
// first. getPageId() is the page's fixed id in the wizard's page graph.

#include <QWizardPage>

#include <memory>

namespace Ui {
class SetupWizard2;
}

class QWizardPageExt : public QWizardPage
{
public:
    explicit QWizardPageExt(QWidget* parent = nullptr);

    void initializePage() override;
    virtual int getPageId() const = 0;

protected:
    // The first initializePage() of a page connects its slots; a second
    // (after the wizard was restarted) must not connect them again.
    bool firstInitialization();

    std::shared_ptr<Ui::SetupWizard2> ui;

private:
    bool m_initialized = false;
};
