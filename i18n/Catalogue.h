#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <string_view>

namespace Tessary {

// The product's texts are written in French in the code (tr(), qsTr(),
// QT_TRANSLATE_NOOP); tessary_en.ts next to this file holds their English
// translation, compiled into the programs at build time. This is the one home
// of the rule that picks the language, for the application, its command line
// and pictures, and the reference server's pages.
namespace Catalogue {

enum class Language { french, english };

// The desktop's language, as gettext reads it: the first entry of LANGUAGE
// (a colon-separated list), else the locale of LC_ALL, LC_MESSAGES or LANG
// (the first one set and not empty). LANGUAGE is passed over when that locale
// is C or POSIX (C.UTF-8 too), as gettext does: a program run with LC_ALL=C
// speaks its source language. English when the first preferred language is
// English, French otherwise (C, POSIX, nothing set, or any other language).
Language fromEnvironment(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// A browser's preference (an Accept-Language header): English when its most
// preferred language (highest weight, earliest first) is English, French
// otherwise (none, "*", or any other language).
Language fromAcceptLanguage(std::string_view header);

// The code of `language` ("fr", "en"), for an HTML page's lang attribute.
QString code(Language language);

// Installs the catalogue of `language` in the running application, so that
// tr() and qsTr() answer in it (French, the source language, needs none).
// Call once the QCoreApplication exists.
void install(Language language);

// `source` of `context` in `language`, without touching the application's
// translators (the server answers each browser in its own language).
QString translate(Language language, const char *context, const char *source,
                  const char *disambiguation = nullptr);

} // namespace Catalogue

} // namespace Tessary
