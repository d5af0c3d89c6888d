/*
 * Reads a small JSON feed over the network, compares its version with the running one and reports
 * the outcome in a dialog that can open the download page. The timer, start() and
 * checkForUpdates() all lead to runCheck(), which waits for check(), emits the result and decides
 * whether present is called. check() turns a refused address, a bad reply or an unreadable feed
 * into a Failed result with a message, so runCheck() handles a single type.
 */
#include "shell/AppUpdater.h"

#include <QCoroNetworkReply>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPushButton>

#include <chrono>

namespace Tessary {

namespace {

constexpr qint64 maximumFeedSize = 64 * 1024;
constexpr int maximumNotesLength = 2000;

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// https everywhere; plain http only to this machine.
bool isSafeAddress(const QUrl &url)
{
    // A relative address such as page.html is valid for QUrl but has no host, so both tests are
    // needed.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url));
}

UpdateCheck failed(const QString &message)
{
    return {UpdateCheck::Outcome::Failed, {}, message};
}

} // namespace

std::optional<UpdateFeed> UpdateFeed::parse(const QByteArray &document)
{
    const QJsonDocument json = QJsonDocument::fromJson(document);
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue page = object.value(QStringLiteral("downloadPage"));
    if (!version.isString() || !page.isString())
        return std::nullopt;
    qsizetype suffix = 0;
    const QString versionText = version.toString().trimmed();
    UpdateFeed feed;
    feed.version = QVersionNumber::fromString(versionText, &suffix);
    // fromString() stops at the first character that is not part of a version: 1.2.0-beta gives
    // suffix 5 against a length of 10 and is refused. Empty text has equal numbers, 0 and 0, and
    // is caught by isNull().
    if (feed.version.isNull() || suffix != versionText.size())
        return std::nullopt;
    feed.downloadPage = QUrl(page.toString(), QUrl::StrictMode);
    if (!isSafeAddress(feed.downloadPage))
        return std::nullopt;
    feed.notes = object.value(QStringLiteral("notes")).toString().left(maximumNotesLength);
    return feed;
}

UpdateController::UpdateController(QUrl feedURL, QVersionNumber currentVersion, QObject *parent)
    : QObject(parent)
    , m_feed(std::move(feedURL))
    , m_current(std::move(currentVersion))
{
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_daily.setInterval(std::chrono::hours(24));
    connect(&m_daily, &QTimer::timeout, this, [this] { runCheck(false); });
    present = [this](const UpdateCheck &check) { showDialog(check); };
}

void UpdateController::start()
{
    m_daily.start();
    runCheck(false);
}

QCoro::Task<UpdateCheck> UpdateController::check()
{
    if (!isSafeAddress(m_feed))
        co_return failed(tr("L’adresse du flux de mises à jour n’est pas une adresse HTTPS."));
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(15000);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_network.get(request);
    // An oversized answer is aborted while it arrives. The abort finishes the reply with an error,
    // which wakes the wait below and ends in the Failed result.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumFeedSize)
            reply->abort();
    });
    co_await reply;
    // Placed before the returns below so that each of them frees the reply; the deletion waits for
    // the event loop, so the reads that follow still work.
    reply->deleteLater();
    // Without an HTTP answer the attribute is empty and gives 0, and a reply such as 204 carries
    // no error, hence the separate test for 200.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200)
        co_return failed(tr("Le serveur des mises à jour n’a pas répondu. Réessaie plus tard."));
    const auto feed = UpdateFeed::parse(reply->read(maximumFeedSize));
    if (!feed)
        co_return failed(tr("La réponse du serveur des mises à jour est illisible."));
    if (feed->version > m_current)
        co_return UpdateCheck{UpdateCheck::Outcome::Available, *feed, {}};
    co_return UpdateCheck{UpdateCheck::Outcome::UpToDate, *feed, {}};
}

void UpdateController::checkForUpdates()
{
    runCheck(true);
}

QCoro::Task<void> UpdateController::runCheck(bool userInitiated)
{
    QPointer<UpdateController> self(this);
    const UpdateCheck result = co_await check();
    if (!self)
        co_return;
    Q_EMIT checked(result);
    // The daily check opens the dialog once per version: 1.3.0 shows on the first day, then equals
    // m_announced and only the signal follows. A failed daily check stays silent, while a request
    // from the user shows any outcome.
    const bool news = result.outcome == UpdateCheck::Outcome::Available && result.feed.version != m_announced;
    if (userInitiated || news) {
        if (result.outcome == UpdateCheck::Outcome::Available)
            m_announced = result.feed.version;
        if (present)
            present(result);
    }
}

QString UpdateController::dialogText(const UpdateCheck &check, const QVersionNumber &current)
{
    switch (check.outcome) {
    case UpdateCheck::Outcome::Available:
        return tr("Tessary %1 est disponible. Tu as la version %2.")
            .arg(check.feed.version.toString(), current.toString());
    case UpdateCheck::Outcome::UpToDate:
        return tr("Tessary est à jour (version %1).").arg(current.toString());
    case UpdateCheck::Outcome::Failed:
        break;
    }
    return tr("Impossible de rechercher les mises à jour.");
}

// Text from the feed is shown as text, never interpreted as markup.
static QString asParagraph(const QString &plain)
{
    if (plain.trimmed().isEmpty())
        return {};
    // Escaping comes first; done last, it would turn the inserted tags into visible text.
    return QStringLiteral("<p>") + plain.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</p>");
}

void UpdateController::showDialog(const UpdateCheck &check)
{
    // The box has no parent and frees itself on close. show() does not block, so check may be gone
    // by the time a button is clicked, hence the copy of page below.
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("Mises à jour de Tessary"));
    box->setTextFormat(Qt::PlainText);
    box->setText(dialogText(check, m_current));
    if (check.outcome == UpdateCheck::Outcome::Available) {
        box->setInformativeText(asParagraph(check.feed.notes));
        QPushButton *open = box->addButton(tr("Ouvrir la page de téléchargement"), QMessageBox::AcceptRole);
        box->addButton(tr("Plus tard"), QMessageBox::RejectRole);
        const QUrl page = check.feed.downloadPage;
        connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
    } else {
        box->setInformativeText(asParagraph(check.message));
        box->addButton(tr("OK"), QMessageBox::AcceptRole);
    }
    box->show();
    box->raise();
    box->activateWindow();
}

AppUpdater::AppUpdater(bool updatesEnabled, const QVariantMap &info, QVersionNumber currentVersion)
{
    // Without updates no controller exists and controller() returns null, so callers must test it.
    if (!updatesEnabled)
        return;
    const QUrl feed(info.value(QStringLiteral("TessaryUpdateFeedURL")).toString());
    m_controller = std::make_unique<UpdateController>(feed, std::move(currentVersion));
    m_controller->start();
}

} // namespace Tessary
