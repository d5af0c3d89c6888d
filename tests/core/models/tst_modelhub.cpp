/*
 * Compares the catalogue's sizes and checksums with what a live server answers, one request after
 * another, and stops at the first difference. A single probe of the hub's address decides between
 * running and skipping; once it has answered, a file that cannot be reached is a failure, because
 * its status stays 0. The weights are judged by their headers alone, so the large bodies are not
 * downloaded, while the small files are fetched and hashed here.
 */
#include "models/ModelCatalogue.h"

#include "CoroutineTest.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace Tessary;
using TessaryTest::runCoroutine;

namespace {

struct HubAnswer {
    bool reached = false;
    int status = 0;
    qint64 size = -1;
    QByteArray sha256;
};

// HEAD for a large file (the hub states its SHA-256 as its ETag), GET for the others.
QCoro::Task<HubAnswer> ask(QNetworkAccessManager *network, QUrl url, bool headOnly)
{
    QNetworkRequest request(url);
    // A silent transfer is aborted after 60 seconds, inside the 90 given to runCoroutine, so it
    // comes back as an answer without a status.
    request.setTransferTimeout(60000);
    std::unique_ptr<QNetworkReply> reply(headOnly ? network->head(request) : network->get(request));
    co_await reply.get();
    HubAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP response the attribute is empty and converts to 0. A 404 still counts as
    // reached.
    answer.reached = answer.status != 0;
    if (headOnly) {
        const QByteArray linked = reply->rawHeader("X-Linked-ETag");
        QByteArray etag = linked.isEmpty() ? reply->rawHeader("ETag") : linked;
        // An ETag value stands in quotes; "AB12" becomes ab12, the lower-case form that toHex()
        // gives in the other branch.
        answer.sha256 = etag.replace('"', "").toLower();
        const QByteArray linkedSize = reply->rawHeader("X-Linked-Size");
        answer.size = linkedSize.isEmpty() ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                                           : linkedSize.toLongLong();
    } else {
        const QByteArray body = reply->readAll();
        answer.size = body.size();
        answer.sha256 = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    }
    co_return answer;
}

} // namespace

// The catalogue's pinned files as the model hub serves them: their sizes
// and SHA-256 at the pinned commits. Needs the network; skipped without.
class TestModelHub : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void catalogueMatchesTheHub()
    {
        QNetworkAccessManager network;
        const QUrl hub = ModelCatalogue::hubAddress();
        const HubAnswer probe = runCoroutine(ask(&network, hub, true), std::chrono::seconds(90));
        if (!probe.reached)
            QSKIP(qPrintable(QStringLiteral("%1 cannot be reached: the catalogue was not checked against the hub")
                                 .arg(hub.toString())));
        for (const SpeechModel &model : ModelCatalogue::models()) {
            for (const HubFile &file : model.files) {
                const bool large = file.name == QLatin1String("model.safetensors");
                const HubAnswer answer =
                    runCoroutine(ask(&network, model.address(hub, file), large), std::chrono::seconds(90));
                const QByteArray where = (model.name + u' ' + file.name).toUtf8();
                // The status goes first: an error page would otherwise be reported as a wrong
                // size.
                QVERIFY2(answer.status == 200, where + " answered " + QByteArray::number(answer.status));
                QVERIFY2(answer.size == file.size, where + " is " + QByteArray::number(answer.size) + " bytes");
                QVERIFY2(answer.sha256 == file.sha256, where + " has SHA-256 " + answer.sha256);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestModelHub)
#include "tst_modelhub.moc"
