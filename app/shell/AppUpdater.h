#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QVersionNumber>

#include <functional>
#include <memory>
#include <optional>

namespace Tessary {

// The update feed: a small JSON document published with each release,
//   {"version": "1.2.0", "downloadPage": "https://…", "notes": "…"}
// `notes` is optional plain text.
struct UpdateFeed {
    QVersionNumber version;
    QUrl downloadPage;
    QString notes;

    // Nothing when the document is not such an object, the version does not
    // parse, or the page is not an https address (http only on loopback).
    static std::optional<UpdateFeed> parse(const QByteArray &document);
};

struct UpdateCheck {
    enum class Outcome { UpToDate, Available, Failed };
    Outcome outcome = Outcome::Failed;
    UpdateFeed feed;     // Available
    QString message;     // French, for the dialog
};

// Checks the feed once a day and on request, and says what it found in a
// small dialog whose button opens the download page. Nothing is downloaded
// or installed by the application.
class UpdateController : public QObject {
    Q_OBJECT
public:
    UpdateController(QUrl feedURL, QVersionNumber currentVersion, QObject *parent = nullptr);

    // The daily check, starting now.
    void start();
    // One check of the feed (https, or http on loopback only).
    QCoro::Task<UpdateCheck> check();
    // A check asked for by the user: the dialog always shows its result.
    void checkForUpdates();


    // Where dialogs go; a test replaces it. By default a QMessageBox.
    std::function<void(const UpdateCheck &)> present;

    static QString dialogText(const UpdateCheck &check, const QVersionNumber &current);

Q_SIGNALS:
    void checked(const UpdateCheck &check);

private:
    QCoro::Task<void> runCheck(bool userInitiated);
    void showDialog(const UpdateCheck &check);

    QUrl m_feed;
    QVersionNumber m_current;
    QNetworkAccessManager m_network;
    QTimer m_daily;
    QVersionNumber m_announced;
};

// Holder of the update controller, which exists only when the build names an
// update feed (TessaryUpdateFeedURL in Info.json).
class AppUpdater {
public:
    AppUpdater(bool updatesEnabled, const QVariantMap &info, QVersionNumber currentVersion);

    UpdateController *controller() const { return m_controller.get(); }

private:
    std::unique_ptr<UpdateController> m_controller;
};

} // namespace Tessary
