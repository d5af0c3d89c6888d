/*
 * Turns a login state into diagnostic text: the enum key alone, or for a failure the key and
 * message, as in failed(timeout).
 */
#include "account/LoginState.h"

#include <QMetaEnum>

namespace Tessary {

QString describe(const LoginState &state)
{
    const QString kind = QString::fromLatin1(QMetaEnum::fromType<LoginState::Kind>().valueToKey(int(state.kind())));
    return state.kind() == LoginState::Kind::failed ? kind + QStringLiteral("(") + state.message() + QStringLiteral(")")
                                                     : kind;
}

} // namespace Tessary
