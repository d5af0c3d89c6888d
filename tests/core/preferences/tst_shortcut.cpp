/*
 * Checks the Shortcut value type and the ShortcutStore that keeps one in a settings file. A
 * shortcut is a key code, a modifier mask and a key label; the tests follow it through the rule
 * for what may be registered, the names shown to the user, the portable text, the older JSON form,
 * and finally loading and saving. Most tests are table-driven: a function ending in _data fills
 * the rows, and the function of the same name runs once for each. Expected display names are
 * French, the language of the source texts, except where a test installs the English catalogue.
 */
#include "preferences/PreferencesConstants.h"
#include "preferences/Shortcut.h"
#include "preferences/ShortcutStore.h"
#include "support/SettingsFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTranslator>

using namespace Tessary;
namespace Modifier = PreferencesConstants::Modifier;

namespace {
constexpr quint32 keyA = 0, keyK = 40, keyReturn = 36, keyF5 = 96, keyF10 = 109, keyHome = 115;
// Modifiers are bits combined by OR, so the mask carries no order. The order in which names appear
// is decided by each output: title() and portableText() differ on it.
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
        // The casts matter: Qt Test checks at run time that a value has exactly the type its
        // column was declared with. Function keys are usable alone or with Shift; letters and
        // space need Control, Option or Command.
        QTest::newRow("option+space") << 49u << quint32(Modifier::option) << true;
        QTest::newRow("control+A") << keyA << quint32(Modifier::control) << true;
        QTest::newRow("command+return") << keyReturn << quint32(Modifier::command) << true;
        QTest::newRow("shift+A") << keyA << quint32(Modifier::shift) << false;
        QTest::newRow("F5 alone") << keyF5 << 0u << true;
        QTest::newRow("shift+F5") << keyF5 << quint32(Modifier::shift) << true;
        QTest::newRow("A alone") << keyA << 0u << false;
        QTest::newRow("space alone") << 49u << 0u << false;
        // The bit 0x400 is none of the four modifiers, so the key counts as unmodified. A plain
        // test for a non-zero mask would wrongly let it through.
        QTest::newRow("foreign bits only") << keyA << 0x400u << false;
    }
    void usability()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(bool, usable);
        // The extra parentheses keep the commas inside the braces from being read by the macro as
        // separators between its arguments.
        QCOMPARE((Shortcut{keyCode, modifiers, QStringLiteral("X")}.isUsable()), usable);
    }

    void keycapsAndTitle_data()
    {
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<QStringList>("keycaps");
        QTest::addColumn<QString>("title");
        // The keycap keeps the label as it is, "espace", while the title capitalises its first
        // letter.
        QTest::newRow("default") << Shortcut::ctrlAltSpace() << QStringList{"Ctrl", "Alt", "espace"}
                                 << "Ctrl+Alt+Espace";
        // The full set fixes the display order: Ctrl, Alt, Maj, Super, then the key. The next row
        // shows that gaps do not change it, however the mask was put together.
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
        // An empty label still takes its place among the keycaps, but the title leaves it out
        // together with its plus sign: "Alt", not "Alt+".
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

    // Key names follow the application's language; what is stored does not.
    void keyNamesFollowTheLanguage()
    {
        QTranslator english;
        // The catalogue is an optional part of the build, so its absence skips the test and does
        // not fail it.
        if (!english.load(QStringLiteral(":/i18n/tessary_en.qm")))
            QSKIP("built without the catalogue of texts");
        QCoreApplication::installTranslator(&english);
        // A failing QCOMPARE returns from the function at once. The guard removes the translator
        // on that path too; otherwise the tests that follow would see English names where they
        // expect French ones.
        const auto removed = qScopeGuard([&] { QCoreApplication::removeTranslator(&english); });
        QCOMPARE(Shortcut::ctrlAltSpace().keycaps(), (QStringList{"Ctrl", "Alt", "space"}));
        QCOMPARE(Shortcut::ctrlAltSpace().title(), QStringLiteral("Ctrl+Alt+Space"));
        QCOMPARE((Shortcut{keyK, allModifiers, "K"}.title()), QStringLiteral("Ctrl+Alt+Shift+Super+K"));
        // The portable text is the same with or without the translator, and the label inside the
        // value stays "espace". Only keycaps() and title() translate, so a change of language does
        // not alter what is stored.
        QCOMPARE(Shortcut::ctrlAltSpace().portableText(), QStringLiteral("Ctrl+Alt+Space"));
        QCOMPARE(Shortcut::ctrlAltSpace().keyLabel, QStringLiteral("espace"));
    }

    void label_data()
    {
        QTest::addColumn<quint32>("keyCode");
        // Two different absences: empty characters mean that the key press carried no text, an
        // empty label means that the key cannot serve in a shortcut.
        QTest::addColumn<std::optional<QString>>("characters");
        QTest::addColumn<std::optional<QString>>("label");
        const std::optional<QString> none;
        // Wraps the text so that it has the exact type of the column.
        auto text = [](const QString &value) { return std::optional<QString>(value); };
        QTest::newRow("escape with characters") << 53u << text("\x1b") << none;
        // Escape is turned down by key code before its characters are considered, so even a letter
        // does not give it a label.
        QTest::newRow("escape with a letter") << 53u << text("a") << none;
        QTest::newRow("escape without characters") << 53u << none << none;
        // Named keys are looked up before the characters, so Return is "↩" even when the press
        // delivered an "x".
        QTest::newRow("return whatever the characters") << keyReturn << text("x") << text("↩");
        QTest::newRow("space") << 49u << text(" ") << text("espace");
        QTest::newRow("backspace") << 51u << none << text("⌫");
        // The character U+F700 is refused on its own, as the Home key row below shows. It does no
        // harm here because the arrow has a name of its own.
        QTest::newRow("up arrow") << 126u << text(QString(QChar(0xF700))) << text("↑");
        QTest::newRow("F12 without characters") << 111u << none << text("F12");
        QTest::newRow("letter") << keyA << text("a") << text("A");
        // Surrounding blanks are trimmed before the characters are counted: " a\n" becomes "a",
        // then "A". A lone blank or tab is trimmed to nothing and gives no label.
        QTest::newRow("letter among blanks") << keyA << text(" a\n") << text("A");
        QTest::newRow("accented letter") << keyA << text("é") << text("É");
        // The limit of one character applies to what was typed, not to the result: "ß" passes, and
        // its capital form has two letters.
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
        // These three rows pin the refused range at both ends: U+F700 and U+F8FF are out, U+F6FF
        // just below is still a label.
        QTest::newRow("private range start, Home key") << keyHome << text(QString(QChar(0xF700))) << none;
        QTest::newRow("private range end") << keyA << text(QString(QChar(0xF8FF))) << none;
        QTest::newRow("just below the private range") << keyA << text(QString(QChar(0xF6FF))) << text(QString(QChar(0xF6FF)));
        QTest::newRow("unnamed key without characters") << keyA << none << none;
        // Two code points, four UTF-16 units, yet one character to the reader. Counting with
        // QString::size() would give 4 and refuse it.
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
        // Function key codes do not follow the numbers on the keys: F1 is 122 and F12 is 111, so
        // they have to be looked up and cannot be computed from one another.
        QCOMPARE(PreferencesConstants::functionKeys().value(122), QStringLiteral("F1"));
        QCOMPARE(PreferencesConstants::functionKeys().value(111), QStringLiteral("F12"));
    }

    // The stored text, written and read back; what is read must also be what
    // Qt's own key sequences write (the app test checks them against QKeySequence).
    void portableText_data()
    {
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << Shortcut::ctrlAltSpace() << "Ctrl+Alt+Space";
        // Here Meta comes first, whereas title() puts Super after Shift. The two orders are
        // separate and must not be merged, since stored files use this one.
        QTest::newRow("all four, Qt's order") << Shortcut{keyK, allModifiers, "K"} << "Meta+Ctrl+Alt+Shift+K";
        QTest::newRow("F5 alone") << Shortcut{keyF5, 0, "F5"} << "F5";
        QTest::newRow("Super+Return") << Shortcut{keyReturn, Modifier::command, "↩"} << "Meta+Return";
        QTest::newRow("arrow") << Shortcut{126, Modifier::control, "↑"} << "Ctrl+Up";
        QTest::newRow("backspace") << Shortcut{51, Modifier::option, "⌫"} << "Alt+Backspace";
        // The comma is also what separates chords in a key sequence, so it must be read as a key
        // when it follows a plus sign. The row "a second chord" below covers the other meaning.
        QTest::newRow("comma") << Shortcut{43, Modifier::control, ","} << "Ctrl+,";
        QTest::newRow("backslash") << Shortcut{42, Modifier::control, "\\"} << "Ctrl+\\";
        QTest::newRow("digit") << Shortcut{18, Modifier::control | Modifier::option, "1"} << "Ctrl+Alt+1";
    }
    void portableText()
    {
        QFETCH(Shortcut, shortcut);
        QFETCH(QString, text);
        QCOMPARE(shortcut.portableText(), text);
        // The comparison takes in the key code and the label, so reading has to rebuild both:
        // "Meta+Return" gives key 36 with the label "↩". No keyboard is passed, so characters
        // resolve to their ANSI positions, such as 18 for "1".
        QCOMPARE(Shortcut::fromPortableText(text), std::optional(shortcut));
    }

    void portableTextReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Shortcut>>("expected");
        const std::optional<Shortcut> none;
        // The desktop portals' trigger form and hand-edited files.
        QTest::newRow("XDG trigger form") << "CTRL+ALT+space" << std::optional(Shortcut::ctrlAltSpace());
        // Modifier names are read without regard to case, and "control" and "super" are accepted
        // beside the "Ctrl" and "Meta" that portableText() writes.
        QTest::newRow("Control and Super spelled out")
            << "control+super+k" << std::optional(Shortcut{keyK, Modifier::control | Modifier::command, "K"});
        // 0x1800 is 4096 + 2048, Control and Option. The lower-case "d" comes back with the label
        // "D".
        QTest::newRow("lower-case letter") << "Ctrl+Alt+d" << std::optional(Shortcut{2, 0x1800, "D"});
        QTest::newRow("plus key, no layout to find it") << "Ctrl++" << none;
        QTest::newRow("unknown modifier") << "Hyper+Space" << none;
        QTest::newRow("two keys") << "Ctrl+AB" << none;
        // Agrees with label(), which gives Escape no label whatever it comes with.
        QTest::newRow("Escape") << "Ctrl+Escape" << none;
        QTest::newRow("modifiers only") << "Ctrl+Alt+" << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("a second chord") << "Ctrl+A, Ctrl+B" << none;
        // Read in no time: once, ten megabytes of it held the event loop.
        QTest::newRow("ten megabytes of modifiers") << QString(QStringLiteral("Ctrl+").repeated(2'000'000) + "A") << none;
    }
    void portableTextReading()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Shortcut>, expected);
        // Called without a keyboard lookup, so the expected codes are those of the ANSI positions.
        QCOMPARE(Shortcut::fromPortableText(text), expected);
    }

    // A character is looked for on the keyboard in use first: AZERTY types A
    // at the key where ANSI has Q, and É has no ANSI key at all.
    void portableTextFindsCharactersOnTheKeyboard()
    {
        // The return type is spelled out because the branches return an int and std::nullopt, from
        // which no common type can be deduced. Only capitals are answered, so the "é" test below
        // passes only if the label is capitalised before the lookup.
        const Shortcut::CharacterKey azerty = [](const QString &label) -> std::optional<quint32> {
            if (label == "A")
                return 12;
            if (label == "É")
                return 19;
            return std::nullopt;
        };
        // The keyboard's answer, 12, wins over the ANSI position of A, which is 0.
        QCOMPARE(Shortcut::fromPortableText("Ctrl+A", azerty), std::optional(Shortcut{12, Modifier::control, "A"}));
        QCOMPARE(Shortcut::fromPortableText("Ctrl+é", azerty), std::optional(Shortcut{19, Modifier::control, "É"}));
        // Without a lookup there is no position to fall back on for É, so the same text cannot be
        // read.
        QVERIFY(!Shortcut::fromPortableText("Ctrl+É"));
        // Not on this keyboard: where an ANSI keyboard has it.
        QCOMPARE(Shortcut::fromPortableText("Ctrl+Z", azerty), std::optional(Shortcut{6, Modifier::control, "Z"}));
        // Writing needs no keyboard: the text is made from the label, whatever key code goes with
        // it.
        QCOMPARE((Shortcut{19, Modifier::control, "É"}.portableText()), QStringLiteral("Ctrl+É"));
    }

    void jsonDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<Shortcut>>("expected");
        const std::optional<Shortcut> none;
        QTest::newRow("keys in any order, extras ignored")
            << QByteArray(R"({"keyLabel":"K","extra":[1],"modifiers":4096,"keyCode":40})")
            << std::optional(Shortcut{40, 4096, "K"});
        // 4294967295 is the last value that fits in 32 bits and must come through intact. The row
        // with 4294967296 is one past it and must be refused, since a plain conversion could wrap
        // it round to 0, which is the key A.
        QTest::newRow("largest 32-bit values")
            << QByteArray(R"({"keyCode":4294967295,"modifiers":4294967295,"keyLabel":""})")
            << std::optional(Shortcut{0xFFFFFFFFu, 0xFFFFFFFFu, ""});
        QTest::newRow("label missing") << QByteArray(R"({"keyCode":49,"modifiers":2048})") << none;
        QTest::newRow("code above 32 bits") << QByteArray(R"({"keyCode":4294967296,"modifiers":2048,"keyLabel":"x"})")
                                            << none;
        QTest::newRow("huge code") << QByteArray(R"({"keyCode":1e30,"modifiers":2048,"keyLabel":"x"})") << none;
        QTest::newRow("negative mask") << QByteArray(R"({"keyCode":49,"modifiers":-1,"keyLabel":"x"})") << none;
        // A fraction is refused, not cut down to 49, which would turn a damaged entry into the
        // space key.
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
        const QJsonObject json = Shortcut::ctrlAltSpace().toJson();
        // 6144 is 4096 + 2048, Control and Option. The label is written as the untranslated
        // "espace".
        QCOMPARE(json, (QJsonObject{{"keyCode", 49}, {"modifiers", 6144}, {"keyLabel", "espace"}}));
        QCOMPARE(Shortcut::fromJson(Shortcut{0xFFFFFFFFu, allModifiers, "é"}.toJson()),
                 std::optional(Shortcut{0xFFFFFFFFu, allModifiers, "é"}));
    }

    // Whatever sits under the key, load() falls back to Ctrl+Alt+Space
    // without touching what is stored; the older bytes still load.
    void storeFallbacks_data()
    {
        QTest::addColumn<QByteArray>("fileContent");
        QTest::addColumn<Shortcut>("expected");
        // Places an entry under the storage key as raw JSON. The helper below wraps older data the
        // way the file holds bytes: an object whose "data" member is Base64 text.
        auto file = [](const QByteArray &entry) { return "{\"dictationShortcut\": " + entry + "}"; };
        auto bytes = [&](const QByteArray &data) { return file("{\"data\": \"" + data.toBase64() + "\"}"); };
        QTest::newRow("nothing stored") << QByteArray("{}") << Shortcut::ctrlAltSpace();
        // A default-constructed QByteArray is null, which the test takes to mean that no file is
        // created. The "{}" row above is a file that exists but lacks the key.
        QTest::newRow("no file at all") << QByteArray() << Shortcut::ctrlAltSpace();
        QTest::newRow("non-JSON bytes") << bytes("not json at all") << Shortcut::ctrlAltSpace();
        QTest::newRow("label missing") << bytes(R"({"keyCode": 49, "modifiers": 2048})") << Shortcut::ctrlAltSpace();
        // Well-formed and decodable, yet still replaced by the default: load() also demands that
        // the shortcut be usable. "Shift+A" as text meets the same rule further down.
        QTest::newRow("stored shift+A") << bytes(R"({"keyCode":0,"modifiers":512,"keyLabel":"A"})")
                                        << Shortcut::ctrlAltSpace();
        QTest::newRow("number above 32 bits")
            << bytes(R"({"keyCode":4294967296,"modifiers":2048,"keyLabel":"A"})") << Shortcut::ctrlAltSpace();
        QTest::newRow("JSON array") << bytes("[49, 2048]") << Shortcut::ctrlAltSpace();
        // A stored string is read as portable text only. JSON inside it is not decoded, although
        // the same characters stored as bytes would load as Control+K.
        QTest::newRow("JSON stored as a string")
            << file("\"{\\\"keyCode\\\":40,\\\"modifiers\\\":4096,\\\"keyLabel\\\":\\\"K\\\"}\"") << Shortcut::ctrlAltSpace();
        QTest::newRow("text Ctrl+K") << file("\"Ctrl+K\"") << Shortcut{40, 4096, "K"};
        QTest::newRow("text shift+A") << file("\"Shift+A\"") << Shortcut::ctrlAltSpace();
        QTest::newRow("text nonsense") << file("\"Ctrl+Banana\"") << Shortcut::ctrlAltSpace();
        QTest::newRow("a number") << file("49") << Shortcut::ctrlAltSpace();
        // An earlier default that was saved is a choice like any other: it loads as Alt+Space and
        // is not moved to the present default.
        QTest::newRow("older default Alt+Space") << bytes(R"({"keyCode":49,"modifiers":2048,"keyLabel":"espace"})")
                                                 << Shortcut{49, 2048, "espace"};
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
        // The inner scope closes the file, and so flushes it, before the store reads the same
        // path.
        if (!fileContent.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fileContent);
        }
        const ShortcutStore store(SettingsFile{path});
        // Pins the name under which the shortcut is kept. Changing it would make shortcuts saved
        // so far unreachable.
        QCOMPARE(store.key, QString::fromLatin1(storageKey));
        QCOMPARE(store.load(), expected);
        QFile file(path);
        // Loading must not create a file as a side effect, nor rewrite one that it could not make
        // sense of; the bytes have to match exactly.
        if (fileContent.isNull()) {
            QVERIFY(!file.exists());
        } else {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), fileContent);
        }
    }

    // Saved as text a person can read; an older value is rewritten at the next save.
    void storeSavesThePortableText()
    {
        QTemporaryDir dir;
        const SettingsFile defaults(dir.filePath("defaults.json"));
        // Puts the older byte form in place first, so that the save below has to replace it with
        // text.
        defaults.setData(storageKey, R"({"keyCode":40,"modifiers":4096,"keyLabel":"K"})");
        const ShortcutStore store(defaults);
        QCOMPARE(store.load(), (Shortcut{keyK, Modifier::control, "K"}));

        const Shortcut shortcut{keyK, Modifier::control | Modifier::shift, "K"};
        store.save(shortcut);
        // Read through a new SettingsFile, which shows that the value reached the disk.
        QCOMPARE(ShortcutStore(SettingsFile(dir.filePath("defaults.json"))).load(), shortcut);
        QCOMPARE(defaults.value(storageKey), QVariant(QStringLiteral("Ctrl+Shift+K")));
        QFile file(dir.filePath("defaults.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Looks at the raw file for a plain JSON string, since this form is meant to be read and
        // edited by hand.
        QVERIFY(file.readAll().contains(R"("dictationShortcut": "Ctrl+Shift+K")"));

        // A later save replaces the value.
        store.save(Shortcut::ctrlAltSpace());
        QCOMPARE(store.load(), Shortcut::ctrlAltSpace());
        QCOMPARE(defaults.value(storageKey), QVariant(QStringLiteral("Ctrl+Alt+Space")));
    }
};

// Creates the QCoreApplication on which the translator test installs its catalogue; no display is
// needed.
QTEST_GUILESS_MAIN(TestShortcut)
#include "tst_shortcut.moc"
