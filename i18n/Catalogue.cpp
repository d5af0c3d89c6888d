/*
 * Chooses between French and English from the environment or a browser header, and looks texts up
 * in the one English catalogue. French has no catalogue: it is the source text itself, so it is
 * also the answer whenever a lookup finds nothing.
 */
#include "Catalogue.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

#include <algorithm>
#include <vector>

namespace Tessary::Catalogue {

namespace {

// "en_GB.UTF-8@euro" and "en-US" name English; "C", "POSIX", "C.UTF-8" name none.
bool namesEnglish(QStringView locale)
{
    // The character after "en" must not be a letter: "en-US" passes with '-', while "eng" fails on
    // 'g'.
    const QStringView language = locale.trimmed().left(2);
    return language.compare(u"en", Qt::CaseInsensitive) == 0
        && (locale.trimmed().size() == 2 || !locale.trimmed().at(2).isLetter());
}

bool isPlainLocale(const QString &locale)
{
    return locale == u"C" || locale == u"POSIX" || locale.startsWith(u"C.");
}

// The compiled English catalogue, loaded once (its resource is built in).
const QTranslator *english()
{
    // A local static is initialised once even when several threads arrive together; the translator
    // is kept until the process ends.
    static const QTranslator *const catalogue = [] {
        auto *translator = new QTranslator;
        if (!translator->load(QStringLiteral(":/i18n/tessary_en.qm")))
            qWarning("The English catalogue is missing from this build.");
        return translator;
    }();
    return catalogue;
}

} // namespace

Language fromEnvironment(const QProcessEnvironment &environment)
{
    QString locale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment.value(QLatin1String(name));
        if (!locale.isEmpty())
            break;
    }
    const QString preferred = environment.value(QStringLiteral("LANGUAGE")).section(u':', 0, 0);
    // With LANG=fr_FR.UTF-8 and LANGUAGE=en:fr the first entry "en" decides and gives English;
    // with LC_ALL=C the test fails, and "C" gives French below.
    if (!preferred.isEmpty() && !isPlainLocale(locale))
        return namesEnglish(preferred) ? Language::english : Language::french;
    return namesEnglish(locale) ? Language::english : Language::french;
}

Language fromAcceptLanguage(std::string_view header)
{
    struct Choice {
        QString range;
        double weight;
    };
    std::vector<Choice> choices;
    for (const QString &item : QString::fromUtf8(header.data(), qsizetype(header.size())).split(u',')) {
        const QStringList parts = item.split(u';');
        Choice choice{parts.first().trimmed(), 1.0};
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString parameter = parts.at(i).trimmed();
            if (parameter.startsWith(u"q=", Qt::CaseInsensitive)) {
                bool ok = false;
                // An unreadable weight becomes 0, and the test below drops weight 0, which in this
                // header means "not wanted".
                choice.weight = parameter.mid(2).toDouble(&ok);
                if (!ok)
                    choice.weight = 0;
            }
        }
        if (!choice.range.isEmpty() && choice.weight > 0)
            choices.push_back(choice);
    }
    // The stable sort keeps equal weights in header order. "fr;q=0.8, en-GB" gives fr 0.8 and
    // en-GB 1.0, so en-GB comes first and the answer is English.
    std::stable_sort(choices.begin(), choices.end(),
                     [](const Choice &a, const Choice &b) { return a.weight > b.weight; });
    return !choices.empty() && namesEnglish(choices.front().range) ? Language::english : Language::french;
}

QString code(Language language)
{
    return language == Language::english ? QStringLiteral("en") : QStringLiteral("fr");
}

void install(Language language)
{
    if (language == Language::english)
        QCoreApplication::installTranslator(const_cast<QTranslator *>(english()));
}

QString translate(Language language, const char *context, const char *source, const char *disambiguation)
{
    if (language == Language::english) {
        // The translator is asked directly, so nothing installed in the application changes the
        // result; an empty result means the text has no translation.
        const QString text = english()->translate(context, source, disambiguation);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(source);
}

} // namespace Tessary::Catalogue
