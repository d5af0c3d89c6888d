/*
 * Holds the fixed table of speech models and turns its entries into what callers need: file names,
 * download totals, hub addresses and readable sizes. models() builds the table once through
 * whisper(), which joins a model's own config and weights with the two files shared by all four.
 * find() and recommendedFor() hand out entries of that same table, not copies. address() puts the
 * repository, the pinned commit and the file name under a hub root such as the one hubAddress()
 * gives.
 */
#include "models/ModelCatalogue.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

namespace Tessary {

namespace {

// Decimal, not 1024 * 1024. whisper() multiplies by it and sizeText() divides by it, so an entry
// of 44 becomes 44000000 bytes and is shown as 44 again.
constexpr qint64 megabyte = 1000 * 1000;

// The vocabulary and the feature extractor's settings (its mel filter bank,
// which the converter writes into the model file) are the same files in
// every multilingual repository of 80 mel bands.
HubFile vocabulary()
{
    return {QStringLiteral("vocab.json"), 835550, "8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"};
}
HubFile featureExtractor()
{
    return {QStringLiteral("preprocessor_config.json"), 184990,
            "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"};
}

SpeechModel whisper(const char *name, const char *commit, HubFile config, HubFile weights, qint64 installedMB,
                    qint64 memoryMB, int audioLayers, CatalogueText summary)
{
    SpeechModel model;
    model.name = QString::fromLatin1(name);
    model.repository = QStringLiteral("openai/whisper-") + model.name;
    model.commit = QString::fromLatin1(commit);
    // The weights come last, and ModelDownloader::install() fetches in list order, so the small
    // files are in before the long download starts.
    model.files = {std::move(config), vocabulary(), featureExtractor(), std::move(weights)};
    model.installedBytes = installedMB * megabyte;
    model.memoryBytes = memoryMB * megabyte;
    model.audioLayers = audioLayers;
    model.summary = summary;
    return model;
}

HubFile config(qint64 size, const char *sha256) { return {QStringLiteral("config.json"), size, sha256}; }
HubFile weights(qint64 size, const char *sha256) { return {QStringLiteral("model.safetensors"), size, sha256}; }

} // namespace

QString SpeechModel::fileName() const
{
    return QStringLiteral("ggml-%1-%2.bin").arg(name, ModelCatalogue::quantisation);
}

// Sums the pinned sizes, not what a server announces. For tiny: 1983 + 835550 + 184990 + 151061672
// = 152084195 bytes.
qint64 SpeechModel::downloadBytes() const
{
    qint64 total = 0;
    for (const HubFile &file : files)
        total += file.size;
    return total;
}

QUrl SpeechModel::address(const QUrl &hub, const HubFile &file) const
{
    QUrl url = hub;
    QString path = url.path();
    // The hub's own path is kept, so a mirror may live below its host's root: "/hub" becomes
    // "/hub/", then "/hub/openai/whisper-tiny/resolve/..." follows. Without the added slash the
    // two names would run together.
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("%1/resolve/%2/%3").arg(repository, commit, file.name));
    return url;
}

namespace ModelCatalogue {

// Built on the first call and constant from then on, so the pointers from find() and the
// references from recommendedFor() stay valid while the program runs. Callers must not delete
// them.
const QList<SpeechModel> &models()
{
    // Hub sizes and checksums as the hub states them at the pinned commits
    // (tst_modelhub checks them). The converted sizes are those of the
    // engine's converter's q8_0 files, rounded up to the megabyte; the
    // memory what whisper.cpp needs with them.
    static const QList<SpeechModel> all{
        whisper("tiny", "169d4a4341b33bc18d8881c4b69c2e104e1cc0af",
                config(1983, "ffdccec4f3211f4c63310f2b7098f309fe70f3952cedc5e4d11e43f5b2379b98"),
                weights(151061672, "7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395"), 44, 240, 4,
                //: A speech model's speed and accuracy, in the list of models.
                {"Models", QT_TRANSLATE_NOOP("Models", "Très rapide, peu précis en français")}),
        whisper("base", "e37978b90ca9030d5170a5c07aadb050351a65bb",
                config(1983, "a153c53883a6799b6f056b4a8d1a515c9926d03994682ba88a7616618d7da0c1"),
                weights(290403936, "07cadb9f25677c8d50df603e66a98fbd842cce45047139baeb16e6219a1e807b"), 82, 330, 6,
                {"Models", QT_TRANSLATE_NOOP("Models", "Rapide, sert aux aperçus des dictées en anglais")}),
        whisper("small", "973afd24965f72e36ca33b3055d56a652f456b4d",
                config(1967, "e6a2b489da1b5aed65a8eb8d1e7466fa867ad5643a8bc138ba708bd56b2875c4"),
                weights(966995080, "1d7734884874f1a1513ed9aa760a4f8e97aaa02fd6d93a3a85d27b2ae9ca596b"), 264, 650, 12,
                {"Models", QT_TRANSLATE_NOOP("Models", "Précis en français et en anglais")}),
        whisper("medium", "abdf7c39ab9d0397620ccaea8974cc764cd0953e",
                config(1991, "18706810eb740d1dc54d1db181358d5f8578600d0f449e51dfd4798c0223a1f5"),
                weights(3055544304, "62f73550fa6db24b0c6f6c5962bd0dae80fa644e93cde9cd9c3792971b47fd28"), 823, 1420, 24,
                {"Models", QT_TRANSLATE_NOOP("Models", "Le plus précis, lent sur un ordinateur portable")}),
    };
    return all;
}

const SpeechModel *find(const QString &name)
{
    for (const SpeechModel &model : models()) {
        if (model.name == name)
            return &model;
    }
    return nullptr;
}

// The result of find() is dereferenced unchecked: recommendedModel must name an entry of models(),
// so rename or remove the two together.
const SpeechModel &recommendedFor(const QString &language)
{
    Q_UNUSED(language) // one model serves French, English and detection alike for now
    return *find(recommendedModel);
}

const QStringList &languages()
{
    // Each piece of the literal but the last ends with a space, or the codes at the joint would
    // merge ("lt" and "la" into "ltla"). A doubled space would add an empty code, since split()
    // keeps empty parts.
    static const QStringList codes = QStringLiteral(
        "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr bg lt "
        "la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc "
        "ka be tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su")
                                         .split(u' ');
    return codes;
}

QUrl hubAddress()
{
    // A variable that is set but empty counts as unset. It is read again at each call.
    const QString mirror = qEnvironmentVariable("HF_ENDPOINT");
    return QUrl(mirror.isEmpty() ? QStringLiteral("https://huggingface.co") : mirror);
}

QString sizeText(qint64 bytes, bool roundUp)
{
    // Rounding is applied after scaling to the digits shown, so 264 MB gives 26.4, hence 260, or
    // 270 with roundUp.
    const auto rounded = [roundUp](double value) { return roundUp ? std::ceil(value) : std::round(value); };
    const QLocale locale;
    const double megabytes = double(bytes) / megabyte;
    if (megabytes < 100)
        return QCoreApplication::translate("Models", "%1 Mo").arg(qint64(rounded(megabytes)));
    if (megabytes < 1000)
        return QCoreApplication::translate("Models", "%1 Mo").arg(qint64(rounded(megabytes / 10) * 10));
    // Dividing by 100, rounding, then dividing by 10 leaves one decimal: 1420 MB gives 14.2, then
    // 14, then 1.4. The locale chooses the decimal separator.
    const double gigabytes = rounded(megabytes / 100) / 10;
    return QCoreApplication::translate("Models", "%1 Go").arg(locale.toString(gigabytes, 'f', 1));
}

} // namespace ModelCatalogue

} // namespace Tessary
