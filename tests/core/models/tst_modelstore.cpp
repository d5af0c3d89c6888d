/*
 * Exercises ModelStore on temporary folders with tiny files that have a valid whisper header and
 * filler instead of weights. The folder is the shared state: several tests build the store first
 * and write files into it afterwards, so a listing has to reflect the disk at the time of the
 * call. Imports are checked by their result or exception, and then by what the folder holds.
 */
#include "models/ModelStore.h"

#include "ModelFixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;
using namespace TessaryTest;
using Kind = ModelImportError::Kind;

// Lets the optional refusal travel through the test table; an empty one means the import must
// succeed.
Q_DECLARE_METATYPE(std::optional<Tessary::ModelImportError::Kind>)

// The models folder: what it lists, and the import of a file the user has.
class TestModelStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void importChecksTheHeader_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<Kind>>("refusal");
        QTest::addColumn<QString>("sizeName");
        // The size name follows from the audio layers: 12 is small, 6 base and 32 large. The three
        // vocabularies 51864, 51865 and 51866 are accepted.
        QTest::newRow("multilingual small") << whisperFile(51865, 12) << std::optional<Kind>() << "small";
        QTest::newRow("English-only base") << whisperFile(51864, 6) << std::optional<Kind>() << "base";
        QTest::newRow("large-v3 vocabulary") << whisperFile(51866, 32) << std::optional<Kind>() << "large";
        QTest::newRow("other vocabulary") << whisperFile(50000, 12) << std::optional(Kind::notWhisperModel) << "";
        QByteArray otherMagic = whisperFile(51865, 12);
        // The magic is stored in little-endian order, so byte 0 is its last letter, 'l'. Changing
        // that one byte is enough to spoil it.
        otherMagic[0] = 'G';
        QTest::newRow("not ggml") << otherMagic << std::optional(Kind::notWhisperModel) << "";
        // 30 of the 48 header bytes still hold the magic, the vocabulary and the audio layers
        // (bytes 20 to 23), so the refusal must come from the missing rest.
        QTest::newRow("cut in its header") << whisperFile(51865, 12).left(30) << std::optional(Kind::notWhisperModel)
                                           << "";
    }

    void importChecksTheHeader()
    {
        QFETCH(QByteArray, content);
        QFETCH(std::optional<Kind>, refusal);
        QFETCH(QString, sizeName);
        QTemporaryDir home;
        // The accents and the space check that the name survives the copy unchanged.
        const QString source = home.filePath("Téléchargements/mon modèle.bin");
        writeFile(source, content);
        const ModelStore store(home.filePath("models"));
        try {
            const InstalledModel imported = store.import(source);
            // Reaching this line with a refusal expected means that a bad file was let in. The
            // catch below covers the reverse, as an empty refusal equals no error kind.
            QVERIFY(!refusal);
            QCOMPARE(imported.fileName, QStringLiteral("mon modèle.bin"));
            QCOMPARE(imported.name(), QStringLiteral("mon modèle.bin"));
            QCOMPARE(imported.header.sizeName(), sizeName);
            QCOMPARE(readFile(imported.path), content);
            QCOMPARE(store.installed().size(), 1);
        } catch (const ModelImportError &error) {
            QCOMPARE(std::optional(error.kind), refusal);
            QVERIFY(store.installed().isEmpty());
            // A refused file must leave nothing behind, not even a file that the listing would
            // pass over.
            QVERIFY(!QFile::exists(home.filePath("models/mon modèle.bin")));
        }
    }

    void importRefusesWhatCannotBeRead()
    {
        QTemporaryDir home;
        const ModelStore store(home.filePath("models"));
        // A missing file and a folder: neither can be read as a file, and both give the same kind
        // of error.
        for (const QString &source : {home.filePath("missing.bin"), home.path()}) {
            try {
                store.import(source);
                QFAIL("imported");
            } catch (const ModelImportError &error) {
                QCOMPARE(error.kind, Kind::unreadable);
            }
        }
    }

    // A file under a catalogue model's name must have that model's shape: an
    // installed model is never replaced by another one's file.
    void catalogueNamesKeepTheirShape()
    {
        QTemporaryDir home;
        const ModelStore store(home.filePath("models"));
        writeFile(home.filePath("models/ggml-small-q8_0.bin"), whisperFile(51865, 12));
        writeFile(home.filePath("ggml-small-q8_0.bin"), whisperFile(51865, 6));
        QVERIFY_THROWS_EXCEPTION(ModelImportError, store.import(home.filePath("ggml-small-q8_0.bin")));
        // The exception alone would not show that the installed file was left untouched, so its
        // bytes are compared too.
        QCOMPARE(readFile(home.filePath("models/ggml-small-q8_0.bin")), whisperFile(51865, 12));
        QCOMPARE(store.find("small")->model->name, QStringLiteral("small"));
    }

    // Listings show whole models only: no work in progress, no other file, no
    // catalogue file of the wrong shape; catalogue models first.
    void listsWholeModelsOnly()
    {
        QTemporaryDir home;
        const ModelStore store(home.filePath("models"));
        writeFile(home.filePath("models/ggml-base-q8_0.bin"), whisperFile(51865, 6));
        writeFile(home.filePath("models/ggml-tiny-q8_0.bin"), whisperFile(51865, 12)); // not tiny's shape
        // This name is not in the catalogue, so its shape is free. It sorts before "base", which
        // makes the expected order prove that catalogue models come first.
        writeFile(home.filePath("models/a-mine.bin"), whisperFile(51864, 4));
        writeFile(home.filePath("models/notes.txt"), "not a model");
        writeFile(home.filePath("models/.partial/small/model.safetensors.part"), "…");
        // The header is valid, so only the leading dot can keep this file out.
        writeFile(home.filePath("models/.hidden.bin"), whisperFile(51865, 4));
        QStringList names;
        for (const InstalledModel &model : store.installed())
            names << model.name();
        QCOMPARE(names, (QStringList{"base", "a-mine.bin"}));
        QVERIFY(store.remove("base"));
        // The second removal finds nothing and reports false instead of throwing.
        QVERIFY(!store.remove("base"));
        QVERIFY(!store.find("base"));
    }
};

QTEST_GUILESS_MAIN(TestModelStore)
#include "tst_modelstore.moc"
