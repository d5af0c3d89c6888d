/*
 * Lists the speech models and installs one of them from the command line. Both commands build a
 * UserModels of their own from `info` and work through its controller. Results go to standard
 * output, while the progress and messages of a download go to standard error, so a caller can
 * capture the installed path alone. download() runs the application's event loop itself, so the
 * QCoreApplication must exist before the call.
 */
#include "shell/ModelCommands.h"

#include "shell/SpeechModels.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QNetworkAccessManager>

#include <cstdio>

namespace Tessary::ModelCommands {

namespace {

// The texts of the model commands, under one context of the catalogue.
class CommandTexts
{
    Q_DECLARE_TR_FUNCTIONS(ModelCommands)
};

void say(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // A redirected standard output is buffered in blocks, so without the flush a reader would get
    // the lines late.
    std::fflush(stream);
}

QString modelNames(const ModelStore &store)
{
    QStringList names;
    for (const SpeechModel &model : store.catalogue())
        names << model.name;
    return names.join(QStringLiteral(", "));
}

} // namespace

int list(const QVariantMap &info)
{
    SpeechModels::UserModels models(info);
    QAbstractListModel &rows = *models.controller.models();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QModelIndex index = rows.index(row, 0);
        const auto value = [&index](ModelListModel::Role role) { return index.data(role); };
        QStringList fields{value(ModelListModel::NameRole).toString(), value(ModelListModel::SizeTextRole).toString(),
                           value(ModelListModel::LanguagesTextRole).toString()};
        if (!value(ModelListModel::InstalledRole).toBool())
            fields << CommandTexts::tr("non installé");
        else if (value(ModelListModel::ActiveRole).toBool())
            //: An installed speech model the engine uses.
            fields << CommandTexts::tr("installé, utilisé");
        else
            fields << CommandTexts::tr("installé");
        if (value(ModelListModel::RecommendedRole).toBool())
            fields << CommandTexts::tr("recommandé");
        say(stdout, fields.join(u'\t'));
    }
    return 0;
}

int download(const QString &name, const QVariantMap &info)
{
    SpeechModels::UserModels models(info);
    ModelsController &controller = models.controller;
    const QString wanted = name.isEmpty() ? controller.recommendedModel() : name;
    if (!controller.store().catalogueModel(wanted)) {
        say(stderr, CommandTexts::tr("Modèle inconnu : %1 (les modèles : %2).")
                        .arg(wanted, modelNames(controller.store())));
        return 1;
    }
    if (const std::optional<InstalledModel> installed = controller.installedModel(wanted)) {
        say(stderr, CommandTexts::tr("Le modèle %1 est déjà installé.").arg(wanted));
        say(stdout, installed->path);
        return 0;
    }
    // One line each time the percentage or the stage changes.
    QString shown;
    QObject::connect(&controller, &ModelsController::progressChanged, &controller, [&] {
        const QString line = controller.progressText();
        // Only the text before the first separator is compared: "42 % · 3 Mo" followed by "42 % ·
        // 4 Mo" prints one line, not two.
        const QString key = line.section(QStringLiteral(" · "), 0, 0);
        if (line.isEmpty() || key == shown)
            return;
        shown = key;
        say(stderr, CommandTexts::tr("%1 : %2").arg(wanted, line));
    });
    bool installed = false;
    bool done = false;
    // `wanted` is copied into the coroutine, but the references point at locals of download(),
    // which must therefore not return before the coroutine has finished.
    auto job = [](ModelsController &controller, QString wanted, bool &installed, bool &done) -> QCoro::Task<void> {
        installed = co_await controller.install(wanted);
        done = true;
        QCoreApplication::exit(0);
    };
    auto task = job(controller, wanted, installed, done);
    // The coroutine runs at once up to its first suspension, so an install that ends straight away
    // has already called exit(). Without a running loop that call has no effect, and exec() would
    // then wait for an exit that never comes.
    if (!done)
        QCoreApplication::exec();
    if (!installed) {
        say(stderr, controller.failure());
        return 1;
    }
    say(stdout, controller.installedModel(wanted)->path);
    return 0;
}

} // namespace Tessary::ModelCommands
