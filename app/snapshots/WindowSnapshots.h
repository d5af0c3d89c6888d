#pragma once

#include "models/ModelsController.h"
#include "preferences/SpeechPreferences.h"
#include "windows/TranscriptionModel.h"

#include <QCoroTask>
#include <QString>
#include <QTemporaryDir>

namespace Tessary {

class EngineController;
class PreferencesController;
class RenderHarness;

namespace WindowSnapshots {

// The speech models of a picture: a models folder of its own holding the
// catalogue models named (their headers only: nothing can be downloaded),
// speech preferences of its own in `language`, and the transcription view
// model over them and `engine`.
struct PictureModels {
    PictureModels(EngineController &engine, const QString &language, const QStringList &installed = {});
    QTemporaryDir folder;
    SpeechPreferences speech;
    ModelsController models;
    TranscriptionModel transcription;
};

// The windows' part of `tessary --snapshot DIR`, written into `directory` in
// this order: onboarding-1 to onboarding-4 (the four steps, not linked,
// engine loading, no speech model), reglages (settings at rest, the base
// model installed), onboarding-attente (waiting for the browser),
// onboarding-connecte (linked, engine ready) and onboarding-modele (the
// recommended model installed, the engine running it in French).
// The views run on canned controllers: the preferences stored on this machine
// with a registration that accepts everything and grabs nothing, accounts
// whose closures open no browser and touch no keychain, engines that start
// nothing (only the real search for `claude` shows through). Views are drawn
// at scale 2 in their light colours; a picture that cannot be made is
// skipped and kept in the harness's unwrittenPictures(). The folder must
// exist (the caller makes it).
QCoro::Task<void> renderWindowSeries(RenderHarness &harness, QString directory);
// The same on preferences shared with the rest of the run (their shortcut is
// the one shown; they must register nothing).
QCoro::Task<void> renderWindowSeries(RenderHarness &harness, QString directory,
                                     PreferencesController &preferences);

} // namespace WindowSnapshots

} // namespace Tessary
