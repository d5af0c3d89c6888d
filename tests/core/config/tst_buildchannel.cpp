/*
 * Checks how BuildChannel::current turns a map of build information into a backend URL, a callback
 * scheme, an application identifier and two flags. The tests write the map as JSON, which info()
 * parses so that wrong types reach the code as they would from a real file, and then compare the
 * resulting fields. A value that cannot be used falls back on its own to the one of a local
 * development build and leaves the other keys alone.
 */
#include "config/AppConstants.h"
#include "config/BuildChannel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Tessary;

namespace {

// The build information as Info.json gives it, JSON types kept. The
// JSON is written with ' for " to keep the tables readable.
QVariantMap info(const char *json)
{
    // Every single quote is replaced, so no value in these tables can hold an apostrophe.
    // Malformed JSON parses to an empty object, hence an empty map, which looks just like the
    // local development build: a typo in a row that expects the defaults would go unnoticed.
    return QJsonDocument::fromJson(QByteArray(json).replace('\'', '"')).object().toVariantMap();
}

} // namespace

class TestBuildChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyDictionaryIsALocalDevelopmentBuild()
    {
        // The empty map sets the baseline for the fallback rows below. The URL is compared with a
        // literal and with the constant, so changing the constant alone makes this test fail.
        const BuildChannel channel = BuildChannel::current({});
        QCOMPARE(channel.backendURL, QUrl(QStringLiteral("http://localhost:3000")));
        QCOMPARE(channel.backendURL, AppConstants::defaultBackendURL());
        QCOMPARE(channel.callbackScheme, QStringLiteral("tessary-dev"));
        QCOMPARE(channel.applicationId, QStringLiteral("ai.zarvik.tessary.dev"));
        QCOMPARE(channel.isDevelopment, true);
        QCOMPARE(channel.updatesEnabled, false);
    }

    void everyKeyAsAString()
    {
        // The identifier keeps its outer spaces and inner capitals, and the URL its path and final
        // slash: strings are taken as they stand, not trimmed or normalised.
        const BuildChannel channel = BuildChannel::current(info("{ 'TessaryAppBaseURL': 'https://tasks.example.test/base/', 'TessaryCallbackScheme': 'tessary', 'TessaryApplicationId': ' Some.Bundle id ', 'TessaryChannel': 'prod', 'TessaryUpdateFeedURL': 'https://tasks.example.test/feed.xml' }"));
        QCOMPARE(channel.backendURL, QUrl(QStringLiteral("https://tasks.example.test/base/")));
        QCOMPARE(channel.callbackScheme, QStringLiteral("tessary"));
        QCOMPARE(channel.applicationId, QStringLiteral(" Some.Bundle id "));
        QCOMPARE(channel.isDevelopment, false);
        QCOMPARE(channel.updatesEnabled, true);
    }

    // The match is exact in case, spacing and type, and whatever does not match counts as
    // development. A misspelt channel therefore never passes for a production build.
    void channelIsProdOnlyWhenExactlyProd_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("development");
        QTest::newRow("prod") << QByteArray("{'TessaryChannel':'prod'}") << false;
        QTest::newRow("Prod") << QByteArray("{'TessaryChannel':'Prod'}") << true;
        QTest::newRow("PROD") << QByteArray("{'TessaryChannel':'PROD'}") << true;
        QTest::newRow("padded") << QByteArray("{'TessaryChannel':' prod'}") << true;
        QTest::newRow("production") << QByteArray("{'TessaryChannel':'production'}") << true;
        QTest::newRow("staging") << QByteArray("{'TessaryChannel':'staging'}") << true;
        QTest::newRow("empty") << QByteArray("{'TessaryChannel':''}") << true;
        QTest::newRow("not a string") << QByteArray("{'TessaryChannel':['prod']}") << true;
        QTest::newRow("absent") << QByteArray("{}") << true;
    }
    void channelIsProdOnlyWhenExactlyProd()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, development);
        QCOMPARE(BuildChannel::current(info(json.constData())).isDevelopment, development);
    }

    void mistypedOrUnusableValuesFallBack_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("updates");
        // The base URL is the one string that may not be empty; the row of accepted empty strings
        // below shows the other keys keeping theirs.
        QTest::newRow("empty base URL") << QByteArray("{'TessaryAppBaseURL':''}") << "http://localhost:3000"
                                        << "tessary-dev" << "ai.zarvik.tessary.dev" << false;
        QTest::newRow("numeric base URL") << QByteArray("{'TessaryAppBaseURL':3000}") << "http://localhost:3000"
                                          << "tessary-dev" << "ai.zarvik.tessary.dev" << false;
        // The space inside the host makes the URL invalid, so a string of the right type is still
        // refused.
        QTest::newRow("unparsable base URL") << QByteArray("{'TessaryAppBaseURL':'http://exa mple.test'}")
                                             << "http://localhost:3000" << "tessary-dev" << "ai.zarvik.tessary.dev"
                                             << false;
        QTest::newRow("non-string scheme and identifier")
            << QByteArray("{'TessaryCallbackScheme':true,'TessaryApplicationId':{'id':'x'}}") << "http://localhost:3000"
            << "tessary-dev" << "ai.zarvik.tessary.dev" << false;
        QTest::newRow("null values") << QByteArray("{'TessaryCallbackScheme':null,'TessaryUpdateFeedURL':null}")
                                     << "http://localhost:3000" << "tessary-dev" << "ai.zarvik.tessary.dev" << false;
        // An empty string is still a string, so it replaces the default. For the feed this means
        // that updates depend on the key holding a string, not on what the string says: '' turns
        // them on, while 1 or null leaves them off.
        QTest::newRow("empty strings accepted")
            << QByteArray("{'TessaryCallbackScheme':'','TessaryApplicationId':'','TessaryUpdateFeedURL':''}")
            << "http://localhost:3000" << "" << "" << true;
        QTest::newRow("numeric feed key") << QByteArray("{'TessaryUpdateFeedURL':1}") << "http://localhost:3000"
                                          << "tessary-dev" << "ai.zarvik.tessary.dev" << false;
    }
    void mistypedOrUnusableValuesFallBack()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, backend);
        QFETCH(QString, scheme);
        QFETCH(QString, service);
        QFETCH(bool, updates);
        const BuildChannel channel = BuildChannel::current(info(json.constData()));
        QCOMPARE(channel.backendURL, QUrl(backend));
        QCOMPARE(channel.callbackScheme, scheme);
        QCOMPARE(channel.applicationId, service);
        QCOMPARE(channel.updatesEnabled, updates);
    }

    void equality()
    {
        const char *json = "{'TessaryAppBaseURL':'http://10.0.0.1:8080','TessaryApplicationId':'a.b'}";
        QVERIFY(BuildChannel::current(info(json)) == BuildChannel::current(info(json)));
        // Only the updates flag differs between the two values here, so an equality that forgot
        // this field would fail.
        BuildChannel withUpdates = BuildChannel::current(info(json));
        withUpdates.updatesEnabled = true;
        QVERIFY(!(withUpdates == BuildChannel::current(info(json))));
        // The final slash is the only difference from the default URL. QUrl compares an empty path
        // and "/" as different, and the channels follow it.
        const char *slashed = "{'TessaryAppBaseURL':'http://localhost:3000/'}";
        QVERIFY(!(BuildChannel::current(info(slashed)) == BuildChannel::current({})));
    }
};

QTEST_GUILESS_MAIN(TestBuildChannel)
#include "tst_buildchannel.moc"
