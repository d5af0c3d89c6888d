/*
 * Calls three static functions of TranscriptionModel with fixed inputs and compares the results
 * exactly, so no model object, engine or window is built. Qt Test pairs each test slot with the
 * slot of the same name ending in _data and runs it once per row. Rows share no state, so their
 * order is free. QFETCH finds a column by its name and type, so a renamed column has to change in
 * both slots.
 */
#include "windows/TranscriptionModel.h"

#include <QTest>

using namespace Tessary;
using Offer = TranscriptionModel::Offer;

// What the transcription step and card decide, as plain functions: the
// offer of the recommended model, what Tessary understands, the download's
// title in the language spoken.
class TranscriptionModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows with several flags set fix the precedence: installed wins over everything, a
    // running download over an earlier failure, and a failure over a partial file. So false,
    // false, true, true gives Failed, not Resumable.
    void offer_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<bool>("resumable");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<Offer>("offer");
        QTest::newRow("nothing yet") << false << false << false << false << Offer::Available;
        QTest::newRow("under way") << false << true << false << false << Offer::Downloading;
        QTest::newRow("retried after a failure") << false << true << false << true << Offer::Downloading;
        QTest::newRow("cancelled part-way") << false << false << true << false << Offer::Resumable;
        QTest::newRow("cut, then failed") << false << false << true << true << Offer::Failed;
        QTest::newRow("failed") << false << false << false << true << Offer::Failed;
        QTest::newRow("installed") << true << false << false << false << Offer::Installed;
        QTest::newRow("installed by hand meanwhile") << true << false << true << true << Offer::Installed;
    }

    void offer()
    {
        QFETCH(bool, installed);
        QFETCH(bool, downloading);
        QFETCH(bool, resumable);
        QFETCH(bool, failed);
        QFETCH(Offer, offer);
        // The four flags are passed by position and are all bool, so a swapped pair would still
        // compile.
        QCOMPARE(TranscriptionModel::offerFor({installed, downloading, resumable, failed}), offer);
    }

    void understanding_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("whisper");
        QTest::addColumn<QString>("said");
        // An empty language gives the same sentence as English without whisper.
        QTest::newRow("engine not heard yet") << "" << false << "Tessary comprend l’anglais pour l’instant.";
        QTest::newRow("built-in recogniser") << "en" << false << "Tessary comprend l’anglais pour l’instant.";
        QTest::newRow("regional code") << "en-US" << false << "Tessary comprend l’anglais pour l’instant.";
        // Only the flag differs from the built-in recogniser's row: with whisper, English loses «
        // pour l’instant ».
        QTest::newRow("model in English") << "en" << true << "Tessary comprend l’anglais.";
        QTest::newRow("model in French") << "fr" << true << "Tessary comprend le français.";
        // The region is ignored after an underscore here, as after the hyphen in en-US.
        QTest::newRow("own recogniser in French") << "fr_FR" << false << "Tessary comprend le français.";
        QTest::newRow("detection") << "auto" << true << "Tessary reconnaît la langue que tu parles.";
        QTest::newRow("several languages") << "multi" << false << "Tessary reconnaît la langue que tu parles.";
        QTest::newRow("another language") << "de" << false << "Tessary comprend : allemand.";
    }

    void understanding()
    {
        QFETCH(QString, language);
        QFETCH(bool, whisper);
        QFETCH(QString, said);
        QCOMPARE(TranscriptionModel::understandingFor(language, whisper), said);
    }

    void downloadTitle_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("French") << "fr" << "Télécharger le modèle français (≈ 970 Mo)";
        QTest::newRow("English") << "en" << "Télécharger le modèle anglais (≈ 970 Mo)";
        QTest::newRow("detection") << "auto" << "Télécharger le modèle multilingue (≈ 970 Mo)";
    }

    void downloadTitle()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        // The size arrives already formatted; the function adds the ≈ and the parentheses.
        QCOMPARE(TranscriptionModel::downloadTitle(language, QStringLiteral("970 Mo")), title);
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TranscriptionModelTest)
#include "tst_transcriptionmodel.moc"
