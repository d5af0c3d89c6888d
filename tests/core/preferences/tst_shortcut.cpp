#include "preferences/PreferencesConstants.h"
#include "preferences/Shortcut.h"
#include "preferences/ShortcutStore.h"
#include "support/UserDefaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;
namespace Modifier = PreferencesConstants::Modifier;

namespace {
constexpr quint32 keyA = 0, keyK = 40, keyReturn = 36, keyF5 = 96, keyF10 = 109, keyHome = 115;
const quint32 allModifiers = Modifier::control | Modifier::option | Modifier::shift | Modifier::command;
const QByteArray storageKey = "dictationShortcut";
} // namespace

class TestShortcut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void usability_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<bool>("usable");
        QTest::newRow("option+space") << 49u << quint32(Modifier::option) << true;
        QTest::newRow("control+A") << keyA << quint32(Modifier::control) << true;
        QTest::newRow("command+return") << keyReturn << quint32(Modifier::command) << true;
        QTest::newRow("shift+A") << keyA << quint32(Modifier::shift) << false;
        QTest::newRow("F5 alone") << keyF5 << 0u << true;
        QTest::newRow("shift+F5") << keyF5 << quint32(Modifier::shift) << true;
        QTest::newRow("A alone") << keyA << 0u << false;
        QTest::newRow("space alone") << 49u << 0u << false;
        QTest::newRow("foreign bits only") << keyA << 0x400u << false;
    }
    void usability()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(bool, usable);
        QCOMPARE((Shortcut{keyCode, modifiers, QStringLiteral("X")}.isUsable()), usable);
    }

    void keycapsAndTitle_data()
    {
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<QStringList>("keycaps");
        QTest::addColumn<QString>("title");
        QTest::newRow("default") << Shortcut::optionSpace() << QStringList{"Alt", "espace"} << "Alt+Espace";
        QTest::newRow("all four, fixed order")
            << Shortcut{keyK, allModifiers, "K"} << QStringList{"Ctrl", "Alt", "Maj", "Super", "K"}
            << "Ctrl+Alt+Maj+Super+K";
        QTest::newRow("command shift control")
            << Shortcut{keyK, Modifier::command | Modifier::shift | Modifier::control, "K"}
            << QStringList{"Ctrl", "Maj", "Super", "K"} << "Ctrl+Maj+Super+K";
        QTest::newRow("control option F10")
            << Shortcut{keyF10, Modifier::control | Modifier::option, "F10"} << QStringList{"Ctrl", "Alt", "F10"}
            << "Ctrl+Alt+F10";
        QTest::newRow("command return") << Shortcut{keyReturn, Modifier::command, "↩"} << QStringList{"Super", "↩"}
                                        << "Super+↩";
        QTest::newRow("no modifier") << Shortcut{keyF5, 0, "F5"} << QStringList{"F5"} << "F5";
        QTest::newRow("empty label") << Shortcut{keyA, Modifier::option, ""} << QStringList{"Alt", ""} << "Alt";
        QTest::newRow("empty label, two modifiers")
            << Shortcut{keyA, Modifier::control | Modifier::option, ""} << QStringList{"Ctrl", "Alt", ""} << "Ctrl+Alt";
        QTest::newRow("accented label") << Shortcut{keyA, Modifier::option, "élan"} << QStringList{"Alt", "élan"}
                                        << "Alt+Élan";
        // A decomposed é is one character: its accent stays with it.
        QTest::newRow("decomposed first character")
            << Shortcut{keyA, Modifier::option, "e\u0301t"} << QStringList{"Alt", "e\u0301t"} << "Alt+E\u0301t";
    }
    void keycapsAndTitle()
    {
        QFETCH(Shortcut, shortcut);
        QFETCH(QStringList, keycaps);
        QFETCH(QString, title);
        QCOMPARE(shortcut.keycaps(), keycaps);
        QCOMPARE(shortcut.title(), title);
    }

    void label_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<std::optional<QString>>("characters");
        QTest::addColumn<std::optional<QString>>("label");
        const std::optional<QString> none;
        auto text = [](const QString &value) { return std::optional<QString>(value); };
        QTest::newRow("escape with characters") << 53u << text("\x1b") << none;
        QTest::newRow("escape with a letter") << 53u << text("a") << none;
        QTest::newRow("escape without characters") << 53u << none << none;
        QTest::newRow("return whatever the characters") << keyReturn << text("x") << text("↩");
        QTest::newRow("space") << 49u << text(" ") << text("espace");
        QTest::newRow("backspace") << 51u << none << text("⌫");
        QTest::newRow("up arrow") << 126u << text(QString(QChar(0xF700))) << text("↑");
        QTest::newRow("F12 without characters") << 111u << none << text("F12");
        QTest::newRow("letter") << keyA << text("a") << text("A");
        QTest::newRow("letter among blanks") << keyA << text(" a\n") << text("A");
        QTest::newRow("accented letter") << keyA << text("é") << text("É");
        QTest::newRow("full upper-case mapping") << keyA << text("ß") << text("SS");
        QTest::newRow("digit") << 18u << text("1") << text("1");
        QTest::newRow("punctuation") << 43u << text(",") << text(",");
        QTest::newRow("exclamation mark, first allowed") << 18u << text("!") << text("!");
        QTest::newRow("two characters") << keyA << text("ab") << none;
        QTest::newRow("tab alone") << keyA << text("\t") << none;
        QTest::newRow("blank alone") << keyA << text(" ") << none;
        QTest::newRow("empty") << keyA << text("") << none;
        QTest::newRow("delete control") << keyA << text("\x7f") << none;
        QTest::newRow("C1 control") << keyA << text(QString(QChar(0x85))) << none;
        QTest::newRow("private range start, Home key") << keyHome << text(QString(QChar(0xF700))) << none;
        QTest::newRow("private range end") << keyA << text(QString(QChar(0xF8FF))) << none;
        QTest::newRow("just below the private range") << keyA << text(QString(QChar(0xF6FF))) << text(QString(QChar(0xF6FF)));
        QTest::newRow("unnamed key without characters") << keyA << none << none;
        QTest::newRow("emoji with modifier, one character")
            << keyA << text(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"))
            << text(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"));
    }
    void label()
    {
        QFETCH(quint32, keyCode);
        QFETCH(std::optional<QString>, characters);
        QFETCH(std::optional<QString>, label);
        QCOMPARE(Shortcut::label(keyCode, characters), label);
    }

    void constantsTables()
    {
        QCOMPARE(PreferencesConstants::namedKeys().size(), 8);
        QCOMPARE(PreferencesConstants::functionKeys().size(), 12);
        QCOMPARE(PreferencesConstants::functionKeys().value(122), QStringLiteral("F1"));
        QCOMPARE(PreferencesConstants::functionKeys().value(111), QStringLiteral("F12"));
    }

    void jsonDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<Shortcut>>("expected");
        const std::optional<Shortcut> none;
        QTest::newRow("keys in any order, extras ignored")
            << QByteArray(R"({"keyLabel":"K","extra":[1],"modifiers":4096,"keyCode":40})")
            << std::optional(Shortcut{40, 4096, "K"});
        QTest::newRow("largest 32-bit values")
            << QByteArray(R"({"keyCode":4294967295,"modifiers":4294967295,"keyLabel":""})")
            << std::optional(Shortcut{0xFFFFFFFFu, 0xFFFFFFFFu, ""});
        QTest::newRow("label missing") << QByteArray(R"({"keyCode":49,"modifiers":2048})") << none;
        QTest::newRow("code above 32 bits") << QByteArray(R"({"keyCode":4294967296,"modifiers":2048,"keyLabel":"x"})")
                                            << none;
        QTest::newRow("huge code") << QByteArray(R"({"keyCode":1e30,"modifiers":2048,"keyLabel":"x"})") << none;
        QTest::newRow("negative mask") << QByteArray(R"({"keyCode":49,"modifiers":-1,"keyLabel":"x"})") << none;
        QTest::newRow("fractional code") << QByteArray(R"({"keyCode":49.5,"modifiers":2048,"keyLabel":"x"})")
                                         << none;
        QTest::newRow("code as text") << QByteArray(R"({"keyCode":"49","modifiers":2048,"keyLabel":"x"})") << none;
        QTest::newRow("label as number") << QByteArray(R"({"keyCode":49,"modifiers":2048,"keyLabel":5})") << none;
        QTest::newRow("null mask") << QByteArray(R"({"keyCode":49,"modifiers":null,"keyLabel":"x"})") << none;
    }
    void jsonDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<Shortcut>, expected);
        QCOMPARE(Shortcut::fromJson(QJsonDocument::fromJson(json).object()), expected);
    }

    void jsonEncodingKeepsTheThreeFields()
    {
        const QJsonObject json = Shortcut::optionSpace().toJson();
        QCOMPARE(json, (QJsonObject{{"keyCode", 49}, {"modifiers", 2048}, {"keyLabel", "espace"}}));
        QCOMPARE(Shortcut::fromJson(Shortcut{0xFFFFFFFFu, allModifiers, "é"}.toJson()),
                 std::optional(Shortcut{0xFFFFFFFFu, allModifiers, "é"}));
    }

    // Whatever sits under the key, load() falls back to Alt+Space without
    // touching the stored bytes.
    void storeFallbacks_data()
    {
        QTest::addColumn<QByteArray>("fileContent");
        QTest::addColumn<Shortcut>("expected");
        auto file = [](const QByteArray &entry) { return "{\"dictationShortcut\": " + entry + "}"; };
        auto bytes = [&](const QByteArray &data) { return file("{\"data\": \"" + data.toBase64() + "\"}"); };
        QTest::newRow("nothing stored") << QByteArray("{}") << Shortcut::optionSpace();
        QTest::newRow("no file at all") << QByteArray() << Shortcut::optionSpace();
        QTest::newRow("non-JSON bytes") << bytes("not json at all") << Shortcut::optionSpace();
        QTest::newRow("label missing") << bytes(R"({"keyCode": 49, "modifiers": 2048})") << Shortcut::optionSpace();
        QTest::newRow("stored shift+A") << bytes(R"({"keyCode":0,"modifiers":512,"keyLabel":"A"})")
                                        << Shortcut::optionSpace();
        QTest::newRow("number above 32 bits")
            << bytes(R"({"keyCode":4294967296,"modifiers":2048,"keyLabel":"A"})") << Shortcut::optionSpace();
        QTest::newRow("JSON array") << bytes("[49, 2048]") << Shortcut::optionSpace();
        QTest::newRow("stored as a string, not bytes")
            << file("\"{\\\"keyCode\\\":40,\\\"modifiers\\\":4096,\\\"keyLabel\\\":\\\"K\\\"}\"") << Shortcut::optionSpace();
        QTest::newRow("usable control+K") << bytes(R"({"keyCode":40,"modifiers":4096,"keyLabel":"K"})")
                                          << Shortcut{40, 4096, "K"};
        QTest::newRow("F5 alone") << bytes(R"({"keyCode":96,"modifiers":0,"keyLabel":"F5"})")
                                  << Shortcut{96, 0, "F5"};
    }
    void storeFallbacks()
    {
        QFETCH(QByteArray, fileContent);
        QFETCH(Shortcut, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        if (!fileContent.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fileContent);
        }
        const ShortcutStore store(UserDefaults{path});
        QCOMPARE(store.key, QString::fromLatin1(storageKey));
        QCOMPARE(store.load(), expected);
        QFile file(path);
        if (fileContent.isNull()) {
            QVERIFY(!file.exists());
        } else {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), fileContent);
        }
    }

    void storeSavesBytesOfTheJsonObject()
    {
        QTemporaryDir dir;
        const UserDefaults defaults(dir.filePath("defaults.json"));
        const ShortcutStore store(defaults);
        const Shortcut shortcut{keyK, Modifier::control | Modifier::shift, "K"};
        store.save(shortcut);
        QCOMPARE(ShortcutStore(UserDefaults(dir.filePath("defaults.json"))).load(), shortcut);

        const std::optional<QByteArray> stored = defaults.data(storageKey);
        QVERIFY(stored);
        QCOMPARE(QJsonDocument::fromJson(*stored).object(),
                 (QJsonObject{{"keyCode", 40}, {"modifiers", 4608}, {"keyLabel", "K"}}));

        // A later save replaces the value.
        store.save(Shortcut::optionSpace());
        QCOMPARE(store.load(), Shortcut::optionSpace());
        QCOMPARE(QJsonDocument::fromJson(*defaults.data(storageKey)).object(), Shortcut::optionSpace().toJson());
    }
};

QTEST_GUILESS_MAIN(TestShortcut)
#include "tst_shortcut.moc"
