#pragma once

#include "account/AccountController.h"
#include "account/DeviceLogin.h"
#include "account/TokenStore.h"
#include "task/TaskDraft.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <memory>
#include <stdexcept>

class QNetworkAccessManager;

namespace Tessary {

// A success answer of the backend whose body is not what the operation
// expects (not JSON, or without its "token"/"id" string).
struct TasksAPIDecodingError : std::runtime_error {
    explicit TasksAPIDecodingError(const char *what) : std::runtime_error(what) {}
};

// The backend client: JSON over HTTP relative to one base URL, the device
// token as bearer token. A plain value; copies share the token store and the
// network session. Must be used on the thread of its session (the main one).
struct TasksAPI {
    QUrl appBaseURL;
    std::shared_ptr<TokenStore> tokens;
    std::shared_ptr<QNetworkAccessManager> session;

    // A request that makes no progress for this long is abandoned (unreachable).
    static constexpr int timeoutMilliseconds = 10'000;

    // A session that keeps nothing between runs: cookies in memory only, no
    // disk cache, no stored credentials.
    static std::shared_ptr<QNetworkAccessManager> ephemeralSession();

    // Exchanges a browser login's code (with its verifier) for a device token
    // and stores it. Throws TasksAPIError (invalidCode for 400/422) or
    // TasksAPIDecodingError.
    QCoro::Task<void> completeLogin(DeviceLogin login, QString code) const;
    // Whether the stored token is accepted (GET api/tasks answers 200). Never throws.
    QCoro::Task<bool> isSignedIn() const;
    // Forgets the stored token; nothing is sent.
    void signOut() const;
    // Whether the backend answers at all (any HTTP status to GET on the base
    // address). Never throws.
    QCoro::Task<bool> isReachable() const;
    // Asks the backend to revoke the stored token (DELETE
    // api/device-tokens/current): revoked on 204 or 200, and on 401 (the
    // token already counts for nothing there); notSupported on 404 or 405;
    // failed otherwise, or without a stored token. The token stays stored
    // (signOut() forgets it). Never throws.
    QCoro::Task<AccountController::Revocation> revokeToken() const;
    // Creates a task from a confirmed draft; returns the new task's id.
    // Throws TasksAPIError (unauthenticated without token or on 401) or TasksAPIDecodingError.
    QCoro::Task<QString> createTask(TaskDraft draft, QString transcript) const;

    // The compact JSON body of task creation, keys in ascending order.
    static QByteArray createBody(const TaskDraft &draft, const QString &transcript);

private:
    struct Response {
        int status = 0;
        QByteArray body;
    };
    static QCoro::Task<Response> send(TasksAPI api, QByteArray method, QString path, std::optional<QByteArray> body,
                                      bool authenticated);
};

} // namespace Tessary
