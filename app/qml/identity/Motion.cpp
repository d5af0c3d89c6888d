/*
 * Decides whether motion should be reduced by asking several sources in turn and stopping at the
 * first that answers. Each reader returns an empty optional when it has no answer, which is
 * distinct from answering false, so the search moves on only past a silent source. The desktop
 * sources say whether animations are enabled, the opposite question, so their answers are
 * inverted. The constructor stores the result, and nothing here refreshes it.
 */
#include "Motion.h"

#include <QGuiApplication>
#include <QtEndian>

#include <gio/gio.h>
#include <xcb/xcb.h>

namespace Tessary {

namespace {

const char *const environmentName = "TESSARY_REDUCE_MOTION";

std::optional<bool> fromEnvironment()
{
    const QByteArray value = qgetenv(environmentName).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    // Any other text counts as yes, while a blank value was treated above as unset.
    return value != "0" && value.toLower() != "false";
}

// The settings blob that the XSETTINGS manager of screen 0 keeps on its window.
std::optional<QByteArray> readXSettings()
{
    // Null when no application object exists yet or when Qt runs on another platform than X11,
    // such as Wayland.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const QByteArray selectionName = "_XSETTINGS_S0";
    // The 0 lets the server create a missing atom, so a session without a settings manager shows
    // up as a missing selection owner below, not as a missing atom.
    const auto internAtom = [&](const QByteArray &name) -> xcb_atom_t {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    };
    const xcb_atom_t selection = internAtom(selectionName);
    const xcb_atom_t property = internAtom("_XSETTINGS_SETTINGS");
    if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const xcb_window_t window = owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
    free(owner);
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    // The limit counts 32-bit units: 1 << 16 of them are 262,144 bytes. The property's atom is
    // also the type demanded; on a mismatch the server returns no data, and the parser rejects the
    // empty blob.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, property, 0, 1 << 16), nullptr);
    if (!reply)
        return std::nullopt;
    // The value lives inside the reply, so it is copied before the reply is freed.
    QByteArray bytes(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return bytes;
}

std::optional<bool> fromGnome()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    // GSettings aborts the whole process on an unknown schema or key, so both are looked up before
    // they are used. TRUE extends the search to the parent sources.
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return std::nullopt;
    std::optional<bool> enabled;
    if (g_settings_schema_has_key(schema, "enable-animations")) {
        GSettings *settings = g_settings_new("org.gnome.desktop.interface");
        enabled = g_settings_get_boolean(settings, "enable-animations");
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return enabled;
}

} // namespace

Motion::Motion(QObject *parent) : QObject(parent), m_reduced(readReduced()) {}

bool Motion::readReduced()
{
    if (const auto forced = fromEnvironment())
        return *forced;
    if (const auto blob = readXSettings()) {
        // A readable blob without the setting decides nothing; GNOME is asked next.
        if (const auto animations = enableAnimationsFromXSettings(*blob))
            return !*animations;
    }
    if (const auto animations = fromGnome())
        return !*animations;
    return false;
}

std::optional<bool> Motion::enableAnimationsFromXSettings(const QByteArray &settings)
{
    // Byte order (1), 3 unused, serial (4), count (4), then each setting:
    // type (1), unused (1), name length (2), name padded to 4, serial (4),
    // then an integer (4), a string (length 4 + padded bytes) or a colour (8).
    if (settings.size() < 12)
        return std::nullopt;
    const bool bigEndian = settings.at(0) == 1;
    const auto u16 = [&](qsizetype at) {
        return bigEndian ? qFromBigEndian<quint16>(settings.constData() + at)
                         : qFromLittleEndian<quint16>(settings.constData() + at);
    };
    const auto u32 = [&](qsizetype at) {
        return bigEndian ? qFromBigEndian<quint32>(settings.constData() + at)
                         : qFromLittleEndian<quint32>(settings.constData() + at);
    };
    // Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
    const auto padded = [](qsizetype n) { return (n + 3) & ~qsizetype(3); };
    const quint32 count = u32(8);
    qsizetype at = 12;
    for (quint32 i = 0; i < count; ++i) {
        if (at + 4 > settings.size())
            return std::nullopt;
        const quint8 type = quint8(settings.at(at));
        const qsizetype nameLength = u16(at + 2);
        const qsizetype nameAt = at + 4;
        // For "Gtk/EnableAnimations" (20 bytes) as first entry, the name starts at 16 and the
        // value at 16 + 20 + 4 = 40. The check that follows covers name, padding and serial
        // together.
        at = nameAt + padded(nameLength) + 4; // skip the serial
        if (at > settings.size())
            return std::nullopt;
        const QByteArray name = settings.mid(nameAt, nameLength);
        switch (type) {
        case 0: // integer
            if (at + 4 > settings.size())
                return std::nullopt;
            if (name == "Gtk/EnableAnimations")
                return u32(at) != 0;
            at += 4;
            break;
        case 1: // string
            if (at + 4 > settings.size())
                return std::nullopt;
            at += 4 + padded(u32(at));
            break;
        case 2: // colour
            // Nothing is read here, so no bounds check: the next turn tests the position before
            // reading.
            at += 8;
            break;
        default:
            // The length of an unknown type is unknown too, so the next setting cannot be located.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace Tessary
