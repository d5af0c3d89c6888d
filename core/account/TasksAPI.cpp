#include "account/TasksAPI.h"

#include "account/TasksAPIError.h"
#include "account/UrlPath.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace Tessary {

namespace {

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// The string value of `key` in a JSON object body, or a decoding error.
QString decodeString(const QByteArray &body, const QString &key)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw TasksAPIDecodingError("response body is not a JSON object");
    const QJsonValue value = document.object().value(key);
    if (!value.isString())
        throw TasksAPIDecodingError("response body lacks the expected string");
    return value.toString();
}

} // namespace

std::shared_ptr<QNetworkAccessManager> TasksAPI::ephemeralSession()
{
    auto session = std::make_shared<QNetworkAccessManager>();
    // QNetworkCookieJar keeps cookies in memory for the session's life only;
    // with no cache set nothing is written to disk; credentials would only be
    // kept if someone answered authenticationRequired, which nothing does.
    session->setCookieJar(new QNetworkCookieJar(session.get()));
    session->setCache(nullptr);
    return session;
}

QCoro::Task<TasksAPI::Response> TasksAPI::send(TasksAPI api, QByteArray method, QString path,
                                               std::optional<QByteArray> body, bool authenticated)
{
    QNetworkRequest request(appendingPath(api.appBaseURL, path));
    request.setTransferTimeout(timeoutMilliseconds);
    // Nothing is ever answered from or kept in a cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt would repeat the authorization header to wherever a redirect leads;
    // only redirects within the backend's own origin are followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (body)
        request.setRawHeader("content-type", "application/json");
    if (authenticated) {
        const std::optional<QString> token = api.tokens->load();
        if (!token)
            throw TasksAPIError::unauthenticated();
        request.setRawHeader("authorization", "Bearer " + token->toUtf8());
    }

    std::unique_ptr<QNetworkReply, LaterDeleter> reply;
    if (body) {
        reply.reset(api.session->sendCustomRequest(request, method, *body));
    } else {
        reply.reset(api.session->sendCustomRequest(request, method));
    }
    co_await reply.get();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Qt reports HTTP error statuses as errors too (content, protocol and
    // server ranges); only a transport failure, or no answer at all, means
    // the backend was not reached.
    const bool transportFailure = error != QNetworkReply::NoError
                                  && (error < QNetworkReply::ContentAccessDenied || !statusAttribute.isValid());
    if (transportFailure)
        throw TasksAPIError::unreachable(reply->errorString());
    co_return Response{statusAttribute.isValid() ? statusAttribute.toInt() : 0, reply->readAll()};
}

QCoro::Task<void> TasksAPI::completeLogin(DeviceLogin login, QString code) const
{
    const TasksAPI api = *this;
    const QJsonObject request{{QStringLiteral("code"), code}, {QStringLiteral("verifier"), login.verifier}};
    const Response response = co_await send(api, "POST", QStringLiteral("api/device-tokens"),
                                            QJsonDocument(request).toJson(QJsonDocument::Compact), false);
    if (response.status == 400 || response.status == 422)
        throw TasksAPIError::invalidCode();
    if (response.status != 201)
        throw TasksAPIError::http(response.status);
    api.tokens->save(decodeString(response.body, QStringLiteral("token")));
}

QCoro::Task<bool> TasksAPI::isSignedIn() const
{
    const TasksAPI api = *this;
    if (!api.tokens->load())
        co_return false;
    try {
        const Response response = co_await send(api, "GET", QStringLiteral("api/tasks"), std::nullopt, true);
        co_return response.status == 200;
    } catch (const TasksAPIError &) {
        co_return false;
    }
}

void TasksAPI::signOut() const
{
    tokens->deleteToken();
}

QCoro::Task<bool> TasksAPI::isReachable() const
{
    const TasksAPI api = *this;
    try {
        co_await send(api, "GET", QString(), std::nullopt, false);
        co_return true;
    } catch (const TasksAPIError &) {
        co_return false;
    }
}

QCoro::Task<AccountController::Revocation> TasksAPI::revokeToken() const
{
    using Revocation = AccountController::Revocation;
    const TasksAPI api = *this;
    if (!api.tokens->load())
        co_return Revocation::failed;
    try {
        const Response response =
            co_await send(api, "DELETE", QStringLiteral("api/device-tokens/current"), std::nullopt, true);
        switch (response.status) {
        case 200:
        case 204:
        case 401:
            co_return Revocation::revoked;
        case 404:
        case 405:
            co_return Revocation::notSupported;
        default:
            co_return Revocation::failed;
        }
    } catch (const TasksAPIError &) {
        co_return Revocation::failed;
    }
}

QCoro::Task<QString> TasksAPI::createTask(TaskDraft draft, QString transcript) const
{
    const TasksAPI api = *this;
    const QByteArray body = createBody(draft, transcript);
    const Response response = co_await send(api, "POST", QStringLiteral("api/tasks"), body, true);
    if (response.status == 401)
        throw TasksAPIError::unauthenticated();
    if (response.status != 201)
        throw TasksAPIError::http(response.status);
    co_return decodeString(response.body, QStringLiteral("id"));
}

QByteArray TasksAPI::createBody(const TaskDraft &draft, const QString &transcript)
{
    // QJsonObject keeps its keys sorted, so the compact form lists them in
    // ascending order: clientName, dueDate, rawTranscript, status, title.
    QJsonObject object{
        {QStringLiteral("title"), draft.title},
        {QStringLiteral("status"), rawValue(draft.status)},
        {QStringLiteral("rawTranscript"), transcript},
    };
    if (draft.client && !draft.client->isEmpty())
        object.insert(QStringLiteral("clientName"), *draft.client);
    if (draft.dueDate && !draft.dueDate->isEmpty())
        object.insert(QStringLiteral("dueDate"), *draft.dueDate);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace Tessary
