#pragma once

#include <QCoreApplication>
#include <QString>

namespace Tessary {

// A text of the catalogue kept in a constants header: its context and its
// French source, marked for lupdate where it is written
// (`{"Dictation", QT_TRANSLATE_NOOP("Dictation", "…")}`); toString() gives it
// in the application's language.
struct CatalogueText {
    const char *context = nullptr;
    const char *source = nullptr;

    QString toString() const { return QCoreApplication::translate(context, source); }
};

} // namespace Tessary
