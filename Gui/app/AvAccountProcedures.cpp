/*
 * Each procedure calls its test replacement when one is set and the real sign-in or setup wizard
 * otherwise.
 */
#include "app/AvAccountProcedures.h"

#include "app/AvAccountState.h"
#include "signin/SignIn.h"
#include "wizards/SetupWizard2.h"

namespace {

AvAccountProcedures::SignInProcedure& signInReplacement()
{
    // A function-local static starts empty, so the real procedure runs until replaceForTests()
    // sets one.
    static AvAccountProcedures::SignInProcedure procedure;
    return procedure;
}

AvAccountProcedures::SetupWizardProcedure& setupWizardReplacement()
{
    static AvAccountProcedures::SetupWizardProcedure procedure;
    return procedure;
}

} // namespace

bool AvAccountProcedures::signIn()
{
    if (signInReplacement())
        return signInReplacement()();
    return SignIn();
}

bool AvAccountProcedures::signInForFile(const QString& file)
{
    // The replacement takes no file, so a file passed here does not reach it.
    if (signInReplacement())
        return signInReplacement()();
    return SignIn(file);
}

void AvAccountProcedures::runSetupWizard()
{
    if (setupWizardReplacement()) {
        setupWizardReplacement()();
        return;
    }
    SetupWizard2 wizard;
    wizard.runSetup();
}

void AvAccountProcedures::replaceForTests(SignInProcedure signIn, SetupWizardProcedure setupWizard)
{
    signInReplacement() = std::move(signIn);
    setupWizardReplacement() = std::move(setupWizard);
}
