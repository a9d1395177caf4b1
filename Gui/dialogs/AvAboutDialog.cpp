/*
 * Builds the about box from its designer form and fills its two read-only fields from the version
 * constants as Latin-1 text.
 */
#include "dialogs/AvAboutDialog.h"

#include "ui_AboutDialog_Mac.h"

#include "util/AvVersion.h"

AvAboutDialog::AvAboutDialog()
    : m_form(std::make_unique<Ui::AboutDialog_Mac>())
{
    m_form->setupUi(this);
    setWindowFlags(Qt::WindowCloseButtonHint);
    m_form->version_ledit->setText(QString::fromLatin1(AvVersion::kText));
    m_form->date_ledit->setText(QString::fromLatin1(AvVersion::kDate));
}

AvAboutDialog::~AvAboutDialog() = default;
