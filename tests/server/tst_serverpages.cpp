/*
 * Starts one ServerProcess with a password set, then requests the same series of pages under
 * different Accept-Language values and checks each status and wording. The data function supplies
 * the header, the expected lang attribute and a list of texts whose positions follow the order of
 * the requests, so the two functions must change together. The server is shared by the rows, while
 * each row has its own client.
 */
#include "ServerHarness.h"

#include "server/Crypto.h"

#include <QTemporaryDir>
#include <QTest>

using namespace TessaryServerTest;
namespace Crypto = Tessary::Server::Crypto;

namespace {

const std::string password = "le bon mot de passe";

// Searches bytes: toStdString() gives UTF-8, so accented letters and guillemets match only in a
// page sent in that encoding.
bool holds(const std::string &page, const QString &text)
{
    return page.find(text.toStdString()) != std::string::npos;
}

} // namespace

// The server's pages speak the browser's preferred language: English when
// Accept-Language puts English first, French otherwise.
class ServerPagesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pagesFollowTheBrowser_data();
    void pagesFollowTheBrowser();

private:
    QTemporaryDir m_home;
    // Declared after m_home, so it is destroyed first and the server object is gone before its
    // directory is removed.
    std::unique_ptr<ServerProcess> m_server;
};

void ServerPagesTest::initTestCase()
{
    QVERIFY(Crypto::initialise());
    m_server = std::make_unique<ServerProcess>(m_home.filePath("server"));
    QCOMPARE(m_server->setPassword(password), 0);
    QVERIFY(m_server->start());
}

void ServerPagesTest::cleanupTestCase()
{
    // Still null when initTestCase() failed before creating it; Qt Test runs this function even
    // then.
    if (m_server)
        QCOMPARE(m_server->terminate(), 0);
}

void ServerPagesTest::pagesFollowTheBrowser_data()
{
    QTest::addColumn<QString>("acceptLanguage");
    QTest::addColumn<QString>("lang");
    // Sign-in page, wrong password, unknown page, connect page, account page with a task.
    QTest::addColumn<QStringList>("texts");
    const QStringList french{"Connecte-toi", "Mot de passe incorrect.", "Page introuvable",
                             "Relier « Poste de test » à ton compte", "Tes tâches", "Échéance", ">À faire</option>"};
    const QStringList english{"Sign in", "Wrong password.", "Page not found", "Link “Poste de test” to your account",
                              "Your tasks", "Due date", ">To do</option>"};
    QTest::newRow("no preference") << QString() << "fr" << french;
    QTest::newRow("French") << "fr-FR,fr;q=0.9,en;q=0.8" << "fr" << french;
    QTest::newRow("English") << "en-GB,en;q=0.9,fr;q=0.8" << "en" << english;
    // en-US has no q, which means weight 1, so it beats de at 0.2 although it is listed second.
    QTest::newRow("English by weight") << "de;q=0.2,en-US" << "en" << english;
    // English at 0.8 comes behind German at 1; the page is expected in French, not in the next
    // language of the list.
    QTest::newRow("German") << "de-DE,de;q=0.9,en;q=0.8" << "fr" << french;
}

void ServerPagesTest::pagesFollowTheBrowser()
{
    QFETCH(QString, acceptLanguage);
    QFETCH(QString, lang);
    QFETCH(QStringList, texts);
    WebClient browser("127.0.0.1", m_server->port());
    browser.acceptLanguage = acceptLanguage.toStdString();

    const Reply signInPage = browser.get("/");
    QCOMPARE(signInPage.status, 200);
    QVERIFY(holds(signInPage.body, "<html lang=\"" + lang + "\">"));
    QVERIFY2(holds(signInPage.body, texts.at(0)), signInPage.body.c_str());
    QCOMPARE(signInPage.header("Vary"), std::string("Accept-Language"));

    // The hidden form value is taken from the page just fetched and posted back by the same
    // client.
    const Reply refused =
        browser.postForm("/login", {{"form", hiddenField(signInPage.body, "form")}, {"password", "pas le bon"}});
    QCOMPARE(refused.status, 401);
    QVERIFY2(holds(refused.body, texts.at(1)), refused.body.c_str());

    const Reply missing = browser.get("/nulle-part");
    QCOMPARE(missing.status, 404);
    QVERIFY2(holds(missing.body, texts.at(2)), missing.body.c_str());

    // The token behind the challenge is dropped: only the page is examined, the link is not
    // completed.
    const std::string challenge = Crypto::challengeOf(Crypto::randomToken());
    const Reply connect =
        browser.get("/connect?challenge=" + challenge + "&state=s&device=Poste%20de%20test&app=tessary");
    QCOMPARE(connect.status, 200);
    QVERIFY2(holds(connect.body, texts.at(3)), connect.body.c_str());

    // The account page is checked for a task's fields, so a task is created first, through the API
    // with a bearer token and not through the browser.
    const std::string token = linkDevice(m_server->port(), password);
    QVERIFY(!token.empty());
    httplib::Client api("127.0.0.1", m_server->port());
    const auto created = api.Post("/api/tasks", {{"Authorization", "Bearer " + token}},
                                  R"({"title":"Relancer Acme","status":"todo","rawTranscript":"relancer acme"})",
                                  "application/json");
    // Without a response the result converts to false, so it is tested before its status is read.
    QVERIFY(created && created->status == 201);
    QVERIFY(signIn(browser, password));
    const Reply account = browser.get("/");
    QCOMPARE(account.status, 200);
    // Texts 0 to 3 were checked one per page above; 4 to 6 all belong to this page.
    for (const QString &text : texts.mid(4))
        QVERIFY2(holds(account.body, text), qPrintable(text));
}

QTEST_GUILESS_MAIN(ServerPagesTest)

#include "tst_serverpages.moc"
