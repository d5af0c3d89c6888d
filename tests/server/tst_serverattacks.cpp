#include "ServerHarness.h"

#include "server/BackendServer.h"
#include "server/Crypto.h"
#include "server/SqliteStorage.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Tessary::Server;
using namespace TessaryServerTest;
using nlohmann::json;

namespace {

// initTestCase stores just the hash of this text; the slots that sign in to the shared server type
// the text itself.
const std::string password = "le bon mot de passe";

// One connect attempt as the application would prepare it. Members are initialised in declaration
// order, so `verifier` must stay above `challenge`, which is computed from it.
struct Attempt {
    std::string verifier = Crypto::randomToken();
    std::string challenge = Crypto::challengeOf(verifier);
    std::string state = Crypto::randomToken();

    // The values go in as they are, without escaping, so they must hold only characters a query
    // accepts. The device name is already escaped and reads "Poste de test" once decoded.
    std::string connectTarget(const std::string &app = "tessary") const
    {
        return "/connect?challenge=" + challenge + "&state=" + state + "&device=Poste%20de%20test&app=" + app;
    }
};

// Finds the first "name=" in the text and returns what follows up to the next "&", without
// percent-decoding; empty when missing. In "app:/?code=abc&state=xyz", "code" is found at 6, so
// the value starts at 6 + 4 + 1 = 11 and ends before the "&" at 14: "abc".
std::string queryValue(const std::string &url, const std::string &name)
{
    const size_t at = url.find(name + "=");
    if (at == std::string::npos)
        return {};
    const size_t start = at + name.size() + 1;
    // For the last item find returns npos; npos - start is still longer than what is left, and
    // substr stops at the end of the text.
    return url.substr(start, url.find('&', start) - start);
}

} // namespace

// Attacks on the connect flow, the token exchange, the task endpoint and
// the account page, each refused. The server runs in this process on a
// loopback port with a clock the test moves.
class ServerAttacksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot before the others and cleanupTestCase after them. A slot with a
    // _data twin runs once per row of that twin, which may already use m_token.
    void initTestCase();
    void cleanupTestCase();
    void codeExchange_data();
    void codeExchange();
    void connectRefusals_data();
    void connectRefusals();
    void accountFormsNeedTheirToken();
    void tokensRefused_data();
    void tokensRefused();
    void fieldsStoredVerbatimOrRefused_data();
    void fieldsStoredVerbatimOrRefused();
    void badBodies_data();
    void badBodies();
    // Expects no failed password on record when it starts, so a slot placed before it must not
    // leave wrong guesses behind.
    void wrongPasswordsAreSlowedDown();
    void firstRunOnlyFromThisMachine();
    void signedInBrowserKeepsItsOwnBudget();

private:
    // A code from the connect page for `attempt`.
    std::string codeFor(const Attempt &attempt);
    // Trades a code and its verifier for a device token; status 0 when the server gave no answer.
    Reply exchange(const std::string &code, const std::string &verifier);
    std::string linkDevice();
    // "GET" lists the tasks, any other method posts `body`. A `token` with a space in it is sent
    // as the whole Authorization value.
    Reply api(const std::string &method, const std::string &token, const std::string &body = {},
              const std::string &contentType = "application/json");

    // Members are destroyed in reverse order: the server goes before the storage it was built on,
    // and the folder is removed after both.
    QTemporaryDir m_data;
    std::unique_ptr<SqliteStorage> m_storage;
    std::unique_ptr<BackendServer> m_server;
    // Must be joined before this object is destroyed, since destroying a running std::thread ends
    // the program.
    std::thread m_serving;
    // Atomic because the server reads it through its clock function while the test thread moves
    // it. Time stands still between moves, so the waits and expiries are exact.
    std::atomic<UnixTime> m_now{1'800'000'000};
    int m_port = 0;
    std::string m_token;
    std::unique_ptr<WebClient> m_owner; // signed in on the account page
};

// The order matters: the password is stored before the server runs, the port is known after bind,
// and linking and signing in need the server to be listening.
void ServerAttacksTest::initTestCase()
{
    QVERIFY(Crypto::initialise());
    m_storage = std::make_unique<SqliteStorage>(m_data.filePath("db.sqlite3").toStdString());
    m_storage->setPasswordHash(Crypto::hashPassword(password));
    // Port 0 lets the system choose a free one. "tessary" is the one application scheme this
    // server is given, which the scheme rows of connectRefusals rely on.
    m_server = std::make_unique<BackendServer>(*m_storage, BackendServer::Settings{"127.0.0.1", 0, {"tessary"}, {}},
                                               [this] { return m_now.load(); });
    std::string error;
    // Binding on this thread reports a failure before the serving thread exists, and lets port()
    // be read without waiting for that thread.
    QVERIFY2(m_server->bind(error), error.c_str());
    m_port = m_server->port();
    m_serving = std::thread([this] { m_server->listen(); });
    m_token = linkDevice();
    // linkDevice returns an empty string on failure, so the length check also catches a link that
    // did not work.
    QCOMPARE(m_token.size(), size_t(43));
    m_owner = std::make_unique<WebClient>("127.0.0.1", m_port);
    QVERIFY(signIn(*m_owner, password));
}

void ServerAttacksTest::cleanupTestCase()
{
    // stop comes first: listen keeps the serving thread busy until then, and join would wait for
    // ever.
    m_server->stop();
    m_serving.join();
}

std::string ServerAttacksTest::codeFor(const Attempt &attempt)
{
    WebClient browser("127.0.0.1", m_port);
    const Reply answer = approveConnect(browser, attempt.connectTarget(), password);
    const std::string location = callbackOf(answer);
    if (location.empty())
        return {};
    if (queryValue(location, "state") != attempt.state)
        return {};
    return queryValue(location, "code");
}

Reply ServerAttacksTest::exchange(const std::string &code, const std::string &verifier)
{
    httplib::Client client("127.0.0.1", m_port);
    const auto result =
        client.Post("/api/device-tokens", json{{"code", code}, {"verifier", verifier}}.dump(), "application/json");
    return result ? Reply{result->status, result->body, result->headers} : Reply{};
}

std::string ServerAttacksTest::linkDevice()
{
    // The member hides the free function of the same name, hence the full qualification.
    return TessaryServerTest::linkDevice(m_port, password);
}

Reply ServerAttacksTest::api(const std::string &method, const std::string &token, const std::string &body,
                             const std::string &contentType)
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(30, 0);
    httplib::Headers headers;
    // "abc" becomes "Bearer abc", while "Basic abc" goes out unchanged. An empty token sends no
    // Authorization header at all.
    if (!token.empty())
        headers.emplace("Authorization", token.find(' ') == std::string::npos ? "Bearer " + token : token);
    const auto result = method == "GET" ? client.Get("/api/tasks", headers)
                                        : client.Post("/api/tasks", headers, body, contentType.c_str());
    return result ? Reply{result->status, result->body, result->headers} : Reply{};
}

// codeExchange chooses its case by the row name. A row renamed here but not there would run as the
// genuine exchange.
void ServerAttacksTest::codeExchange_data()
{
    QTest::addColumn<int>("expected");
    // Shows that the untouched sequence works, so the refusals below come from the one thing each
    // row changes.
    QTest::newRow("genuine exchange (control)") << 201;
    QTest::newRow("wrong verifier") << 422;
    QTest::newRow("replayed code") << 422;
    QTest::newRow("expired code") << 422;
    QTest::newRow("code for another challenge") << 422;
    QTest::newRow("wrong verifier first, then the right one") << 422;
    QTest::newRow("made-up code") << 422;
    // PKCE asks for at least 43 characters. A shorter verifier is refused for its form with 400,
    // not as a mismatch with 422.
    QTest::newRow("verifier too short") << 400;
}

// Gets a valid code, spoils one thing according to the row, then makes the final exchange, whose
// status is compared.
void ServerAttacksTest::codeExchange()
{
    QFETCH(int, expected);
    const std::string row = QTest::currentDataTag();
    const Attempt attempt, other;
    std::string code = codeFor(attempt);
    QCOMPARE(code.size(), size_t(43));
    std::string verifier = attempt.verifier;

    if (row == "wrong verifier") {
        verifier = Crypto::randomToken();
    } else if (row == "replayed code") {
        QCOMPARE(exchange(code, verifier).status, 201);
    } else if (row == "expired code") {
        // 600 seconds on, the code must have expired. The clock is not set back, so later slots
        // start from the new time.
        m_now += 10 * 60;
    } else if (row == "code for another challenge") {
        // The other attempt gets a live code too, so its verifier is one the server could accept,
        // but not with the first code.
        QVERIFY(!codeFor(other).empty());
        verifier = other.verifier;
    } else if (row == "wrong verifier first, then the right one") {
        // A failed exchange uses the code up: the right verifier sent afterwards is refused as
        // well, which leaves a stolen code a single try.
        QCOMPARE(exchange(code, other.verifier).status, 422);
    } else if (row == "made-up code") {
        code = Crypto::randomToken();
    } else if (row == "verifier too short") {
        verifier = verifier.substr(0, 42);
    }
    const Reply answer = exchange(code, verifier);
    QCOMPARE(answer.status, expected);
    // A plain text search, so the body of a refusal may not contain the word "token" even in a
    // message.
    QCOMPARE(answer.body.find("token") != std::string::npos, expected == 201);
}

// Rows expecting 400 have a bad query, refused when the page is opened and again when the form is
// posted. Rows expecting 403 have a good query and differ in the form token.
void ServerAttacksTest::connectRefusals_data()
{
    QTest::addColumn<std::string>("query");
    QTest::addColumn<bool>("withFormToken");
    QTest::addColumn<int>("expected");
    const Attempt a;
    // Leaves `app` out so that each row can add its own.
    const std::string good = "challenge=" + a.challenge + "&state=" + a.state + "&device=Poste";
    QTest::newRow("unknown app scheme") << good + "&app=https" << true << 400;
    QTest::newRow("script scheme") << good + "&app=javascript" << true << 400;
    QTest::newRow("scheme in another case") << good + "&app=Tessary" << true << 400;
    QTest::newRow("scheme with a host") << good + "&app=tessary%3A%2F%2Fevil.example%2F" << true << 400;
    // Guards against checking one of the two values and then using the other.
    QTest::newRow("two app items") << good + "&app=tessary&app=https" << true << 400;
    QTest::newRow("no challenge") << "state=" + a.state + "&device=Poste&app=tessary" << true << 400;
    QTest::newRow("challenge not S256") << std::string("challenge=plain&state=s&device=Poste&app=tessary") << true << 400;
    QTest::newRow("no state") << "challenge=" + a.challenge + "&device=Poste&app=tessary" << true << 400;
    QTest::newRow("missing CSRF token") << good + "&app=tessary" << false << 403;
    // The word "planted" in this name selects the branch in connectRefusals.
    QTest::newRow("CSRF token matching a cookie planted by another site") << good + "&app=tessary" << false << 403;
}

void ServerAttacksTest::connectRefusals()
{
    QFETCH(std::string, query);
    QFETCH(bool, withFormToken);
    QFETCH(int, expected);
    WebClient browser("127.0.0.1", m_port);
    const Reply page = browser.get("/connect?" + query);
    QCOMPARE(page.status, expected == 403 ? 200 : expected);

    // The form posted directly, with everything the page would have carried.
    httplib::Params fields;
    httplib::detail::parse_query_text(query, fields);
    fields.emplace("password", password);
    if (withFormToken) {
        fields.emplace("form", hiddenField(page.body, "form"));
    } else if (std::string(QTest::currentDataTag()).find("planted") != std::string::npos) {
        // Cookies are not kept apart by port: a page of any local server can
        // set this one. The token that matched a copied cookie does not pass.
        const std::string planted = Crypto::randomToken();
        browser.cookies["tessary_form"] = planted;
        fields.emplace("form", planted);
    } else {
        browser.cookies.erase("tessary_form");
    }
    const Reply answer = browser.postForm("/connect", fields);
    QCOMPARE(answer.status, expected);
    QVERIFY(callbackOf(answer).empty());

    // A form token of another browser does not pass either.
    if (!withFormToken) {
        WebClient other("127.0.0.1", m_port);
        fields.erase("form");
        fields.emplace("form", hiddenField(other.get("/connect?" + query).body, "form"));
        QCOMPARE(browser.postForm("/connect", fields).status, 403);
    }
}

void ServerAttacksTest::accountFormsNeedTheirToken()
{
    const std::string token = linkDevice();
    WebClient browser("127.0.0.1", m_port);
    // Signing in without the form's token, or with the form's cookie as token.
    const std::string form = hiddenField(browser.get("/").body, "form");
    QCOMPARE(browser.postForm("/login", {{"password", password}}).status, 403);
    QCOMPARE(browser.postForm("/login", {{"form", browser.cookies["tessary_form"]}, {"password", password}}).status,
             403);
    QVERIFY(!browser.cookies.count("tessary_session"));

    // The session cookie is out of reach of scripts and of other sites.
    const Reply signedIn = browser.postForm("/login", {{"form", form}, {"password", password}});
    QCOMPARE(signedIn.status, 303);
    const auto cookies = signedIn.headers.equal_range("Set-Cookie");
    QCOMPARE(std::distance(cookies.first, cookies.second), 2); // the session and the device cookie
    for (auto it = cookies.first; it != cookies.second; ++it)
        QVERIFY(it->second.find("; HttpOnly; SameSite=Strict") != std::string::npos);
    QVERIFY(browser.cookies.count("tessary_session"));
    const Reply page = browser.get("/");
    QVERIFY(page.header("Content-Security-Policy").find("default-src 'none'") != std::string::npos);
    const auto [action, csrf] = formFor(page.body, "/unlink");
    QVERIFY(!action.empty());
    QCOMPARE(browser.postForm(action, {}).status, 403);
    // A token one character off (a random token may well start with "x").
    const std::string forged = (csrf.front() == 'x' ? "y" : "x") + csrf.substr(1);
    QCOMPARE(browser.postForm(action, {{"csrf", forged}}).status, 403);
    QCOMPARE(api("GET", token).status, 200);
    // Without the session, the form's token alone does nothing.
    WebClient stranger("127.0.0.1", m_port);
    QCOMPARE(stranger.postForm(action, {{"csrf", csrf}}).status, 303);
    QCOMPARE(api("GET", token).status, 200);

    // Signing out without the page's token changes nothing: the browser
    // stays signed in. With it, the session ends on the server too, so a
    // copy of its cookie opens nothing.
    const std::string sessionCookie = browser.cookies["tessary_session"];
    QCOMPARE(browser.postForm("/logout", {}).status, 403);
    QCOMPARE(browser.cookies["tessary_session"], sessionCookie);
    QVERIFY(browser.get("/").body.find("action=\"/logout\"") != std::string::npos);
    QCOMPARE(browser.postForm("/logout", {{"csrf", formFor(browser.get("/").body, "/logout").second}}).status, 303);
    WebClient copy("127.0.0.1", m_port);
    copy.cookies["tessary_session"] = sessionCookie;
    QCOMPARE(copy.get("/").body.find("action=\"/logout\""), std::string::npos);
}

void ServerAttacksTest::tokensRefused_data()
{
    QTest::addColumn<std::string>("authorization");
    QTest::newRow("no token") << std::string();
    QTest::newRow("never issued") << Crypto::randomToken();
    // A valid token under the wrong scheme. The space makes api send the text as it stands.
    QTest::newRow("basic scheme") << "Basic " + m_token;
    QTest::newRow("token with a suffix") << m_token + "A";
    // A marker, not a token: tokensRefused replaces it with that of a device it links and then
    // unlinks.
    QTest::newRow("token of a deleted device") << std::string("unlinked");
}

void ServerAttacksTest::tokensRefused()
{
    QFETCH(std::string, authorization);
    if (authorization == "unlinked") {
        authorization = linkDevice();
        // Shows the token worked before the unlink, so the 401 below is due to the deletion.
        QCOMPARE(api("GET", authorization).status, 200);
        const Reply page = m_owner->get("/");
        const std::string device = m_storage->devices().front().id; // newest first
        QCOMPARE(m_owner->postForm("/devices/" + device + "/unlink", {{"csrf", formFor(page.body, "/unlink").second}})
                     .status,
                 303);
    }
    // A valid task, so that a refused POST can be blamed on the token alone.
    const std::string body = R"({"title":"t","status":"todo","rawTranscript":"r"})";
    for (const char *method : {"GET", "POST"}) {
        const Reply answer = api(method, authorization, body);
        QCOMPARE(answer.status, 401);
        QCOMPARE(answer.header("WWW-Authenticate"), std::string("Bearer"));
    }
}

void ServerAttacksTest::fieldsStoredVerbatimOrRefused_data()
{
    QTest::addColumn<std::string>("field");
    QTest::addColumn<std::string>("value");
    // The NUL followed by "fin" shows whether a value is cut short at a zero byte somewhere
    // between the request, the database and the answer.
    const std::string sql = std::string("Robert'); DROP TABLE tasks; -- \" OR 1=1; <script>alert(1)</script> %s \\")
                            + '\0' + "fin";
    std::string megabyte;
    // Each piece is 6 bytes in UTF-8, so the loop stops after 166,667 pieces, at 1,000,002 bytes.
    // JSON escapes the double quote, which makes 7 bytes a piece and a body of more than 1,166,000
    // bytes for a single field.
    while (megabyte.size() < 1'000'000)
        megabyte += "é'\"; ";
    for (const char *field : {"title", "clientName", "dueDate", "rawTranscript", "intent", "text"}) {
        QTest::addRow("%s: SQL and HTML metacharacters", field) << std::string(field) << sql;
        QTest::addRow("%s: 1 MB", field) << std::string(field) << megabyte;
    }
    // "*" makes the slot fill all six fields.
    QTest::addRow("every field 1 MB") << std::string("*") << megabyte;
}

void ServerAttacksTest::fieldsStoredVerbatimOrRefused()
{
    QFETCH(std::string, field);
    QFETCH(std::string, value);
    json body{{"title", "Titre"}, {"status", "todo"}, {"rawTranscript", "Transcription"}};
    for (const char *key : {"title", "clientName", "dueDate", "rawTranscript", "intent", "text"})
        if (field == key || field == "*")
            body[key] = value;
    const Reply created = api("POST", m_token, body.dump());
    // Over a field's own limit (422) or the body's (413).
    QVERIFY2(created.status == 201 || created.status == 422 || created.status == 413,
             std::to_string(created.status).c_str());
    // A due date must be a calendar date, whatever its length.
    QCOMPARE(created.status == 201, value.size() < 500 && field != "dueDate");

    const Reply listed = api("GET", m_token);
    QCOMPARE(listed.status, 200);
    if (created.status == 201) {
        const std::string id = json::parse(created.body).at("id");
        bool found = false;
        for (const json &task : json::parse(listed.body))
            if (task.at("id") == id) {
                QVERIFY(task.at(field) == value);
                found = true;
            }
        QVERIFY(found);
    }
    // The page shows the values as text, never as markup.
    const Reply page = m_owner->get("/");
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.find("<script>") == std::string::npos);
}

void ServerAttacksTest::badBodies_data()
{
    QTest::addColumn<std::string>("contentType");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<int>("expected");
    const auto row = [](const char *name, const std::string &type, const std::string &body, int expected) {
        QTest::newRow(name) << type << body << expected;
    };
    row("form instead of JSON", "application/x-www-form-urlencoded", "title=t", 415);
    row("plain text", "text/plain", R"({"title":"t","status":"todo","rawTranscript":"r"})", 415);
    row("not JSON", "application/json", "{title: t", 400);
    row("empty", "application/json", "", 400);
    row("an array", "application/json", R"([{"title":"t"}])", 400);
    row("invalid UTF-8", "application/json", "{\"title\":\"\xC3\x28\",\"status\":\"todo\",\"rawTranscript\":\"r\"}", 400);
    row("no title", "application/json", R"({"status":"todo","rawTranscript":"r"})", 422);
    row("title a number", "application/json", R"({"title":5,"status":"todo","rawTranscript":"r"})", 422);
    row("unknown status", "application/json", R"({"title":"t","status":"urgent","rawTranscript":"r"})", 422);
    row("client an object", "application/json",
        R"({"title":"t","status":"todo","rawTranscript":"r","clientName":{}})", 422);
    row("deeply nested", "application/json", std::string(100000, '['), 400);
    row("over 1 MiB", "application/json", std::string(1100000, ' '), 413);
    row("JSON with charset (accepted)", "application/json; charset=utf-8",
        R"({"title":"t","status":"done","rawTranscript":"r"})", 201);

    // Field limits: 500 characters for the short fields, 100 kB for the
    // transcript; a title needs more than blanks.
    const auto task = [](const std::string &title, const std::string &transcript, const std::string &client = {}) {
        json body{{"title", title}, {"status", "todo"}, {"rawTranscript", transcript}};
        if (!client.empty())
            body["clientName"] = client;
        return body.dump();
    };
    std::string accents;
    for (int i = 0; i < 500; ++i)
        accents += "é";
    row("title of 500 characters, 1,000 bytes (accepted)", "application/json", task(accents, "r"), 201);
    row("title of 501 characters", "application/json", task(accents + "e", "r"), 422);
    row("client name of 501 characters", "application/json", task("t", "r", accents + "e"), 422);
    row("empty title", "application/json", task("", "r"), 422);
    row("blank title", "application/json", task(" \t\n ", "r"), 422);
    row("title of no-break and ideographic spaces", "application/json", task("\u00a0\u3000\u2009", "r"), 422);
    row("title of characters that show nothing", "application/json", task("\u2800\u3164\u200d\u2060", "r"), 422);
    row("transcript of 100 kB (accepted)", "application/json", task("t", std::string(100'000, 'a')), 201);
    row("transcript over 100 kB", "application/json", task("t", std::string(100'001, 'a')), 422);
}

void ServerAttacksTest::badBodies()
{
    QFETCH(std::string, contentType);
    QFETCH(std::string, body);
    QFETCH(int, expected);
    const Reply answer = api("POST", m_token, body, contentType);
    QCOMPARE(answer.status, expected);
    // A field over its limit or a blank title is explained in a sentence, besides the error code.
    if (expected == 422) {
        const json refusal = json::parse(answer.body);
        const std::string error = refusal.value("error", "");
        // Other 422 answers, such as the one for an unknown status, need no message here.
        if (error == "blank_title" || error == "field_too_long")
            QVERIFY2(!refusal.value("message", "").empty(), answer.body.c_str());
    }
}

void ServerAttacksTest::wrongPasswordsAreSlowedDown()
{
    WebClient attacker("127.0.0.1", m_port);
    const std::string form = hiddenField(attacker.get("/").body, "form");
    // One form token serves all the guesses, so a used token stays valid and the refusals come
    // from the password or the wait.
    const auto attempt = [&](const std::string &guess) {
        return attacker.postForm("/login", {{"form", form}, {"password", guess}});
    };

    // A thousand wrong passwords at full speed: only the first few are even
    // checked; the others are answered at once with the time left to wait.
    int checked = 0, turnedAway = 0;
    for (int i = 0; i < 1000; ++i) {
        const Reply answer = attempt("devinette-" + std::to_string(i));
        QVERIFY(answer.status == 401 || answer.status == 429);
        (answer.status == 401 ? checked : turnedAway)++;
        if (answer.status == 429)
            QCOMPARE(answer.header("Retry-After"), std::string("1"));
        // Meanwhile the server serves everyone else.
        if (i % 100 == 0)
            QCOMPARE(api("GET", m_token).status, 200);
    }
    // The clock does not move during the loop. The third wrong password starts a wait of one
    // second, and the other 997 guesses fall inside it.
    QCOMPARE(checked, 3);
    QCOMPARE(turnedAway, 997);
    // Even the right password waits its turn.
    QCOMPARE(attempt(password).status, 429);

    // Each further wrong password doubles the wait, up to a quarter of an hour.
    std::vector<std::string> waits;
    for (int i = 0; i < 12; ++i) {
        // Waits out exactly the time announced. In the first turn that is 1 second; the next guess
        // is checked and fails, and the one after it reads "2". Guesses turned away do not
        // lengthen the wait, or the series below would grow faster.
        m_now += std::stoll(attempt("encore").header("Retry-After"));
        const Reply answer = attempt("encore");
        QCOMPARE(answer.status, 401);
        waits.push_back(attempt("encore").header("Retry-After"));
    }
    // Nine values double from 2 to 512; the next would be 1024 and is held at 900.
    QCOMPARE(waits, (std::vector<std::string>{"2", "4", "8", "16", "32", "64", "128", "256", "512", "900", "900",
                                              "900"}));
    // Requests with a device token are never slowed down by it.
    QCOMPARE(api("GET", m_token).status, 200);

    // Once the wait is over, the right password opens a session and the
    // count starts afresh.
    m_now += 900;
    QCOMPARE(attempt(password).status, 303);
    // Checked at once rather than turned away, so the success cleared the count. It also leaves
    // one failure on record for the parallel part.
    QCOMPARE(attempt("faux").status, 401);

    // Guesses sent all at once get no more checks than one after the other.
    std::atomic<int> parallelChecked = 0, parallelTurnedAway = 0;
    std::vector<std::thread> guessers;
    for (int i = 0; i < 40; ++i)
        guessers.emplace_back([&, i] {
            WebClient guesser("127.0.0.1", m_port);
            // The form token goes with the form cookie, so each thread needs a copy of the cookies
            // for its post to get as far as the password.
            guesser.cookies = attacker.cookies;
            const int status = guesser.postForm("/login", {{"form", form}, {"password", "x" + std::to_string(i)}}).status;
            (status == 401 ? parallelChecked : parallelTurnedAway)++;
        });
    // The threads use `form`, `attacker` and the counters by reference, so they must end before
    // the counters are read and the slot returns.
    for (std::thread &guesser : guessers)
        guesser.join();
    // One of the three free guesses went to "faux", which leaves 2 of the 40. A server that
    // counted a failure only after the slow hash check would let more through.
    QCOMPARE(parallelChecked.load(), 2);
    QCOMPARE(parallelTurnedAway.load(), 38);
}

void ServerAttacksTest::firstRunOnlyFromThisMachine()
{
    // A server without an account yet.
    QTemporaryDir data;
    SqliteStorage storage(data.filePath("fresh.sqlite3").toStdString());
    BackendServer fresh(storage, {"127.0.0.1", 0, {"tessary"}, {}});
    std::string error;
    QVERIFY2(fresh.bind(error), error.c_str());
    std::thread serving([&] { fresh.listen(); });
    const int port = fresh.port();
    const Attempt attempt;

    // A page of another site that made its own name point at this machine
    // reaches the port, but under its own name: no account can be created.
    httplib::Client rebound("127.0.0.1", port);
    const httplib::Headers foreign{{"Host", "evil.example:" + std::to_string(port)}};
    const auto page = rebound.Get(attempt.connectTarget(), foreign);
    QVERIFY(page && page->status == 403);
    QVERIFY(page->body.find("type=\"password\"") == std::string::npos);
    const auto home = rebound.Get("/", foreign);
    QVERIFY(home && home->status == 403);
    const auto forced = rebound.Post("/setup", foreign, "password=12345678&confirmation=12345678",
                                     "application/x-www-form-urlencoded");
    QVERIFY(forced && forced->status == 403);
    QVERIFY(!storage.passwordHash());
    // Nor under a name that only begins like this machine's address.
    for (const std::string &name : {std::string("127.0.0.1.nip.io"), std::string("127.evil.example")}) {
        const auto named = rebound.Get("/", {{"Host", name + ":" + std::to_string(port)}});
        QVERIFY2(named && named->status == 403, name.c_str());
    }

    // A password too long for the form's size is refused in the form's words.
    {
        WebClient local("127.0.0.1", port);
        const std::string form = hiddenField(local.get("/").body, "form");
        const std::string longest(5000, 'a');
        const Reply refused = local.postForm(
            "/setup", {{"form", form}, {"setup", fresh.setupCode()}, {"password", longest}, {"confirmation", longest}});
        QCOMPARE(refused.status, 422);
        QVERIFY2(refused.body.find("Ce mot de passe est trop long.") != std::string::npos, refused.body.c_str());
        QVERIFY(!storage.passwordHash());
    }

    // On this machine the connect page creates the account, then links, but
    // only for whoever has the code the server showed at its start.
    WebClient browser("127.0.0.1", port);
    // The code is a one-time code to the browser, never a user name it offers to save.
    QVERIFY(browser.get(attempt.connectTarget()).body.find(
                "id=\"setup\" name=\"setup\" autocomplete=\"one-time-code\"") != std::string::npos);
    QCOMPARE(approveConnect(browser, attempt.connectTarget(), "mot de passe volé", true).status, 403);
    QCOMPARE(approveConnect(browser, attempt.connectTarget(), "mot de passe volé", true, "2345-6789-abcd").status,
             403);
    QVERIFY(!storage.passwordHash());
    QCOMPARE(fresh.setupCode().size(), size_t(14));
    const Reply created =
        approveConnect(browser, attempt.connectTarget(), "premier mot de passe", true, fresh.setupCode());
    QVERIFY(!callbackOf(created).empty());
    QVERIFY(storage.passwordHash());
    // From then on it asks for that password, once.
    const Reply second =
        approveConnect(browser, attempt.connectTarget(), "un autre mot de passe", true, fresh.setupCode());
    QCOMPARE(second.status, 401);
    QVERIFY(Crypto::verifyPassword(*storage.passwordHash(), "premier mot de passe"));

    fresh.stop();
    serving.join();
}

void ServerAttacksTest::signedInBrowserKeepsItsOwnBudget()
{
    // A quiet hour later, the owner signs in: the browser gets its device cookie.
    m_now += 3600;
    WebClient owner("127.0.0.1", m_port);
    QVERIFY(signIn(owner, password));
    QVERIFY(owner.cookies.count("tessary_device"));
    // Drops the session but keeps the device cookie. signIn must then open a new session rather
    // than find the old one.
    owner.cookies.erase("tessary_session");

    // Someone else on this machine guesses until turned away.
    WebClient attacker("127.0.0.1", m_port);
    const std::string form = hiddenField(attacker.get("/").body, "form");
    const auto guess = [&](WebClient &browser, const std::string &form, const std::string &typed) {
        return browser.postForm("/login", {{"form", form}, {"password", typed}}).status;
    };
    int turnedAway = 0;
    // Three guesses are checked and six turned away, which uses up the budget of browsers without
    // a device cookie at this address.
    for (int i = 0; i < 9; ++i)
        turnedAway += guess(attacker, form, "devinette-" + std::to_string(i)) == 429;
    QCOMPARE(turnedAway, 6);
    // A device cookie made up, or the owner's id under another signature, is no pass.
    const std::string ownerDevice = owner.cookies["tessary_device"];
    // The second value keeps the first 44 characters, a 43-character id and its dot, and replaces
    // the signature after them.
    for (const std::string &forged : {Crypto::randomToken() + "." + Crypto::randomToken(),
                                      ownerDevice.substr(0, 44) + Crypto::randomToken()}) {
        attacker.cookies["tessary_device"] = forged;
        // The password is right, so 429 shows that the forged cookie gave the browser no budget of
        // its own.
        QCOMPARE(guess(attacker, form, password), 429);
    }
    attacker.cookies.erase("tessary_device");

    // The owner's browser has its own budget: its password still opens a session.
    QVERIFY(signIn(owner, password));
    owner.cookies.erase("tessary_session");

    // Guesses from many addresses at once: besides each address's own count,
    // those of all browsers without a device cookie are capped together.
    m_now += 3600;
    // Writes the request by hand because RawConnection, which can choose its source address, takes
    // raw bytes. Content-Length counts the encoded body, and Host names this machine, since a
    // foreign name would be refused before the password.
    auto formRequest = [&](const std::string &typed, const std::string &device) {
        const std::string body = "form=" + httplib::detail::encode_query_param(form)
                                 + "&password=" + httplib::detail::encode_query_param(typed);
        return "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\nCookie: tessary_form="
               + attacker.cookies["tessary_form"] + (device.empty() ? "" : "; tessary_device=" + device)
               + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
               + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    std::vector<int> statuses;
    // Twelve addresses guess once each, well below the three allowed to one address. The two 429
    // at the end therefore come from the shared cap, reached after ten failures.
    for (int host = 2; host <= 13; ++host)
        statuses.push_back(rawRequest(m_port, "127.0.0." + std::to_string(host), formRequest("faux", {})));
    QCOMPARE(statuses, (std::vector<int>{401, 401, 401, 401, 401, 401, 401, 401, 401, 401, 429, 429}));
    // Even a right password from a new address waits; the owner's browser does not.
    QCOMPARE(rawRequest(m_port, "127.0.0.14", formRequest(password, {})), 429);
    // The device cookie is accepted from an address it was never used on: the budget follows the
    // cookie, not the address.
    QCOMPARE(rawRequest(m_port, "127.0.0.15", formRequest(password, ownerDevice)), 303);
    QVERIFY(signIn(owner, password));

    // A minute later, new addresses are heard again.
    m_now += 61;
    // Uses an address not seen before, so the shared cap was the one limit left to expire.
    QCOMPARE(rawRequest(m_port, "127.0.0.16", formRequest(password, {})), 303);
}

QTEST_GUILESS_MAIN(ServerAttacksTest)

#include "tst_serverattacks.moc"
