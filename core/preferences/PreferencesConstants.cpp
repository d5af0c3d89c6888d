/*
 * Holds lookup tables from virtual key codes to texts. Each is built on the first call of its
 * function and returned by reference afterwards, so one table can draw on another whatever the
 * order of calls.
 */
#include "preferences/PreferencesConstants.h"

namespace Tessary::PreferencesConstants {

const QMap<std::uint32_t, QString> &namedKeys()
{
    // QT_TRANSLATE_NOOP only marks the word for translation: the map holds the source text, and
    // whoever shows it has to translate it. The same eight codes have their portable names in
    // portableKeyNames(), so a key added here needs one there.
    static const QMap<std::uint32_t, QString> keys{
        //: The space bar, as a key cap and in a shortcut's title ("Ctrl+Alt+Espace").
        {49, QString::fromUtf8(QT_TRANSLATE_NOOP("Shortcut", "espace"))}, {36, QStringLiteral("↩")}, {48, QStringLiteral("⇥")},
        {51, QStringLiteral("⌫")},      {123, QStringLiteral("←")}, {124, QStringLiteral("→")},
        {125, QStringLiteral("↓")},     {126, QStringLiteral("↑")},
    };
    return keys;
}

const QMap<std::uint32_t, QString> &functionKeys()
{
    static const QMap<std::uint32_t, QString> keys{
        {122, QStringLiteral("F1")}, {120, QStringLiteral("F2")}, {99, QStringLiteral("F3")},
        {118, QStringLiteral("F4")}, {96, QStringLiteral("F5")},  {97, QStringLiteral("F6")},
        {98, QStringLiteral("F7")},  {100, QStringLiteral("F8")}, {101, QStringLiteral("F9")},
        {109, QStringLiteral("F10")}, {103, QStringLiteral("F11")}, {111, QStringLiteral("F12")},
    };
    return keys;
}

const QMap<std::uint32_t, QString> &portableKeyNames()
{
    static const QMap<std::uint32_t, QString> names = [] {
        QMap<std::uint32_t, QString> keys{
            {49, QStringLiteral("Space")},     {36, QStringLiteral("Return")}, {48, QStringLiteral("Tab")},
            {51, QStringLiteral("Backspace")}, {123, QStringLiteral("Left")},  {124, QStringLiteral("Right")},
            {125, QStringLiteral("Down")},     {126, QStringLiteral("Up")},
        };
        // Function keys have the same name in both uses, so they are copied instead of being
        // listed twice.
        for (auto it = functionKeys().cbegin(); it != functionKeys().cend(); ++it)
            keys.insert(it.key(), it.value());
        return keys;
    }();
    return names;
}

const QMap<std::uint32_t, QString> &ansiCharacters()
{
    // The two lists run in parallel, 47 items each, the escaped backslash being one character. A
    // is paired with 0, B with 11 and the final slash with 44. The codes follow no numeric order:
    // 5 has 23 and 6 has 22. The loop is bounded by the characters alone, so a character added
    // without its code would read past the array.
    static const QMap<std::uint32_t, QString> keys = [] {
        // Key codes in the order of the characters below.
        const std::uint32_t codes[] = {0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46, 45, 31, 35,
                                       12, 15, 1,  17, 32, 9,  13, 7,  16, 6,  18, 19, 20, 21, 23, 22,
                                       26, 28, 25, 29, 27, 24, 33, 30, 41, 39, 50, 42, 43, 47, 44};
        const QString characters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-=[];'`\\,./");
        QMap<std::uint32_t, QString> map;
        for (qsizetype i = 0; i < characters.size(); ++i)
            map.insert(codes[i], characters.at(i));
        return map;
    }();
    return keys;
}

} // namespace Tessary::PreferencesConstants
