#include "preferences/PreferencesConstants.h"

namespace Tessary::PreferencesConstants {

const QMap<std::uint32_t, QString> &namedKeys()
{
    static const QMap<std::uint32_t, QString> keys{
        {49, QStringLiteral("espace")}, {36, QStringLiteral("↩")}, {48, QStringLiteral("⇥")},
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

} // namespace Tessary::PreferencesConstants
