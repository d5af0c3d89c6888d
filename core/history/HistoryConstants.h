#pragma once

#include "support/CatalogueText.h"

#include <QStringView>

#include <chrono>

namespace Tessary::HistoryConstants {

// The store keeps at most this many entries, none older than maximumAge;
// the oldest go first.
inline constexpr int maximumEntries = 500;
inline constexpr std::chrono::hours maximumAge{24 * 90};

// A recording left by a session that the engine never got to transcribe is
// tried again at each launch for this long, then set aside.
inline constexpr std::chrono::hours unrecoveredRecordingAge{24 * 7};

// File and folder names inside the state folder.
inline constexpr QStringView storeFile = u"historique.sqlite3";
inline constexpr QStringView recordingsFolder = u"recordings";

// The user-defaults key of the « Garder l’historique » switch.
inline constexpr QStringView keepHistoryKey = u"keepHistory";

// What the tray says after recordings were recovered at launch.
inline constexpr CatalogueText recoveredNotice{
    "History", QT_TRANSLATE_NOOP("History", "Une dictée interrompue a été retrouvée : elle est dans Dernières dictées.")};

// What « Effacer l’historique » asks before it removes `count` entries.
inline QString clearQuestion(int count)
{
    if (count <= 1) {
        //: Asked before the history, holding one entry, is cleared.
        return QCoreApplication::translate("History", "Effacer la dictée ? Les tâches non envoyées seront perdues.");
    }
    //: Asked before the history is cleared; %1 is the number of entries kept, 2 or more.
    return QCoreApplication::translate("History", "Effacer les %1 dictées ? Les tâches non envoyées seront perdues.")
        .arg(count);
}

// What the tray says, once, when the history could not keep an entry for want of room.
inline constexpr CatalogueText noRoomNotice{
    "History", QT_TRANSLATE_NOOP("History", "Plus de place sur le disque pour enregistrer l’historique.")};

} // namespace Tessary::HistoryConstants
