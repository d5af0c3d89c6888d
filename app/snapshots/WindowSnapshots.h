#pragma once

#include <QCoroTask>
#include <QString>

namespace Tessary {

class PreferencesController;
class RenderHarness;

namespace WindowSnapshots {

// The windows' part of `tessary --snapshot DIR`, written into `directory` in
// this order: onboarding-1, onboarding-2, onboarding-3 (the three steps, not
// linked, engine loading), reglages (settings at rest), onboarding-attente
// (waiting for the browser) and onboarding-connecte (linked, engine ready).
// The views run on canned controllers: the preferences stored on this machine
// with a registration that accepts everything and grabs nothing, accounts
// whose closures open no browser and touch no keychain, engines that start
// nothing (only the real search for `claude` shows through). Views are drawn
// at scale 2 in their light colours; every failure is silent. The folder must
// exist (the caller makes it).
QCoro::Task<void> renderWindowSeries(RenderHarness &harness, QString directory);
// The same on preferences shared with the rest of the run (their shortcut is
// the one shown; they must register nothing).
QCoro::Task<void> renderWindowSeries(RenderHarness &harness, QString directory,
                                     PreferencesController &preferences);

} // namespace WindowSnapshots

} // namespace Tessary
