pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessary.Core
import Tessary.Identity
import Tessary.Windows

// The settings window's content, 1072 × 830, in two columns: on the left the
// dictation shortcut (shown, recorded again, or reset to the default), the
// dictation sounds, the paste into the active window, the start with the
// desktop session and the private history; on the right the transcription:
// the language spoken, the speech models and the user's words. In a
// shorter window (a small screen) it scrolls, and the control that takes
// the keyboard focus comes into view.
// `recorder` is the ShortcutRecorder that runs the recording flow and says
// how it went; `preferences` the PreferencesController behind the switches;
// `transcription` the TranscriptionModel of the language, the models and the
// words; `microphone` the MicrophoneModel of the « Microphone » choice and
// its level; `history` the History that « Effacer l’historique » clears
// (absent in pictures).
Rectangle {
    id: root

    required property ShortcutRecorder recorder
    required property PreferencesController preferences
    required property TranscriptionModel transcription
    required property MicrophoneModel microphone
    property History history: null
    // The history was cleared from this window (until the window is closed).
    property bool historyCleared: false
    // « Effacer l’historique » waits for the user to confirm.
    property bool confirmingClear: false

    // The texts shown, typed (bindings read them as strings).
    component Texts: QtObject {
        readonly property string title: qsTr("Réglages")
        readonly property string shortcutTitle: qsTr("Raccourci de dictée")
        readonly property string shortcutText: qsTr("Il démarre l’écoute, puis la termine. Il fonctionne depuis toutes les apps.")
        //: On a dot-matrix display while the new shortcut is awaited, in capitals.
        readonly property string yourTurn: qsTr("À TOI")
        readonly property string change: qsTr("Changer le raccourci")
        readonly property string cancel: qsTr("Annuler")
        readonly property string soundsTitle: qsTr("Sons de dictée")
        readonly property string soundsText: qsTr("Deux notes quand le micro s’ouvre, deux quand il se ferme.")
        readonly property string historyTitle: qsTr("Garder l’historique")
        readonly property string historyText: qsTr("Les dernières dictées et tâches restent sur cet ordinateur (500 au plus, 90 jours), dans le menu « Dernières dictées ». Désactivé, rien de nouveau n’est gardé.")
        readonly property string clearHistory: qsTr("Effacer l’historique")
        readonly property string historyClearedText: qsTr("Historique effacé.")
        //: The button that confirms clearing the history.
        readonly property string confirmClear: qsTr("Effacer")
        readonly property string microphoneTitle: qsTr("Microphone")
        //: The settings card of the speech recogniser.
        readonly property string transcriptionTitle: qsTr("Transcription")
        readonly property string languageTitle: qsTr("Langue parlée")
        readonly property string french: qsTr("Français")
        //: The name of the English language, as English speakers write it.
        readonly property string english: qsTr("English")
        //: The recogniser finds the language spoken by itself.
        readonly property string automatic: qsTr("Automatique")
        readonly property string automaticNote: qsTr("La détection automatique est plus lente : le modèle cherche d’abord la langue de chaque dictée.")
        readonly property string modelTitle: qsTr("Modèle")
        readonly property string chooseFile: qsTr("Choisir un fichier…")
        readonly property string vocabularyTitle: qsTr("Mots à reconnaître")
        readonly property string vocabularyText: qsTr("Noms de clients, de collègues, mots de ton métier : un par ligne. Ils accompagnent chaque dictée.")
        readonly property string autostartTitle: qsTr("Lancer Tessary à l’ouverture de session")
        readonly property string autostartText: qsTr("Tessary démarre avec ton bureau, prêt à dicter.")
        readonly property string pasteTitle: qsTr("Coller dans la fenêtre active")
        readonly property string pasteText: qsTr("Après une dictée, le texte reste dans le presse-papiers et se colle aussi là où tu écrivais "
                        + "(Ctrl+V, ou Ctrl+Maj+V dans un terminal). Sous Wayland, le bureau te demande une fois ton accord.")
    }
    readonly property Texts texts: Texts {}

    width: 1072
    height: 830
    color: Zarvik.grisClair

    // Our own light colours whatever the desktop's theme.
    palette.window: Zarvik.grisClair
    palette.windowText: Zarvik.encre
    palette.base: "white"
    palette.text: Zarvik.encre
    palette.button: "white"
    palette.buttonText: Zarvik.encre

    component CardTitle: Text {
        color: Zarvik.encre
        font.family: Zarvik.textFamily
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }

    // A heading inside a card.
    component SectionTitle: Text {
        color: Zarvik.encre
        font.family: Zarvik.textFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    component CardText: Text {
        color: Zarvik.encre
        opacity: 0.7
        font.family: Zarvik.textFamily
        font.pixelSize: 13
        wrapMode: Text.WordWrap
    }

    // A switch tinted with the application's blue.
    component BlueSwitch: Item {
        id: blueSwitch
        property bool on: false
        property string name
        signal toggled()

        implicitWidth: 42
        implicitHeight: 24
        activeFocusOnTab: true

        Accessible.role: Accessible.CheckBox
        Accessible.name: name
        Accessible.checkable: true
        Accessible.checked: on
        Accessible.onPressAction: toggled()
        Keys.onSpacePressed: toggled()

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: blueSwitch.on ? Zarvik.bleu : Qt.rgba(Zarvik.encre.r, Zarvik.encre.g, Zarvik.encre.b, 0.15)
            Behavior on color { ColorAnimation { duration: 120 } }
        }
        Rectangle {
            width: 20
            height: 20
            radius: 10
            y: 2
            x: blueSwitch.on ? parent.width - width - 2 : 2
            color: "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: blueSwitch.toggled()
        }
    }

    // A white card: a title and a text beside a blue switch.
    component SwitchCard: ContinuousRectangle {
        id: card
        property string title
        property string text
        property bool checked
        signal toggled()

        Layout.fillWidth: true
        implicitHeight: cardRow.implicitHeight + 40
        radius: 16
        color: "white"

        RowLayout {
            id: cardRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 20
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                CardTitle { text: card.title }
                CardText {
                    Layout.fillWidth: true
                    text: card.text
                }
            }

            BlueSwitch {
                objectName: "switch"
                name: card.title
                on: card.checked
                onToggled: card.toggled()
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "scroller"

        // The window's focused item: brought into view when it lies in the content.
        readonly property Item focusedItem: root.Window.activeFocusItem

        // Scrolls just enough for `item` to be seen whole, with a margin.
        function reveal(item: Item) {
            let inside = item
            while (inside && inside !== contentItem)
                inside = inside.parent
            if (!inside || !interactive)
                return
            const box = item.mapToItem(contentItem, 0, 0, item.width, item.height)
            const gap = 16
            if (box.y - gap < contentY)
                contentY = Math.max(0, box.y - gap)
            else if (box.y + box.height + gap > contentY + height)
                contentY = Math.min(contentHeight - height, box.y + box.height + gap - height)
        }

        // The margin under the content gives way before the view scrolls;
        // once it scrolls, the content ends with it.
        readonly property int margin: 32
        readonly property bool overflows: settingsColumn.implicitHeight + margin > height

        anchors.fill: parent
        contentWidth: width
        contentHeight: overflows ? settingsColumn.implicitHeight + 2 * margin : height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: overflows
        onFocusedItemChanged: if (focusedItem) reveal(focusedItem)

        // A thin bar at the right edge, shown while the content scrolls.
        ScrollIndicator.vertical: ScrollIndicator {
            id: indicator
            objectName: "scrollIndicator"
            visible: scroller.interactive
            padding: 4
            contentItem: Rectangle {
                implicitWidth: 4
                implicitHeight: 4
                radius: 2
                color: Zarvik.encre
                opacity: indicator.active ? 0.45 : 0
                Behavior on opacity { NumberAnimation { duration: 300 } }
            }
        }

        // The background moves the window.
        WindowDragArea {
            objectName: "background"
            width: scroller.contentWidth
            height: scroller.contentHeight
        }

        ColumnLayout {
            id: settingsColumn
            anchors.fill: parent
            anchors.margins: scroller.margin
            spacing: 16

            Text {
                text: root.texts.title
                color: Zarvik.encre
                font.family: Zarvik.displayFamily
                font.pixelSize: 24
                font.weight: Font.Bold
                font.letterSpacing: -1
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 16

                // The dictation itself.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 16

                    // The dictation shortcut.
                    ContinuousRectangle {
                        Layout.fillWidth: true
                        implicitHeight: shortcutColumn.implicitHeight + 40
                        radius: 16
                        color: "white"

                        ColumnLayout {
                            id: shortcutColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 20
                            spacing: 14

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 16
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 4
                                    CardTitle { text: root.texts.shortcutTitle }
                                    CardText {
                                        Layout.fillWidth: true
                                        text: root.texts.shortcutText
                                    }
                                }
                                ShortcutKeycaps {
                                    visible: !root.recorder.recording && root.recorder.shortcutRegistered
                                    keycaps: root.recorder.shortcut.keycaps
                                    title: root.recorder.shortcut.title
                                    darkBackground: false
                                }
                                DotMatrixText {
                                    visible: root.recorder.recording
                                    text: root.texts.yourTurn
                                    dot: 2.2
                                    color: Zarvik.bleu
                                }
                            }

                            Text {
                                objectName: "hint"
                                Layout.fillWidth: true
                                visible: root.recorder.recording
                                text: root.recorder.recordingHint
                                color: Zarvik.bleu
                                font.family: Zarvik.textFamily
                                font.pixelSize: 13
                                wrapMode: Text.WordWrap
                            }
                            Text {
                                objectName: "message"
                                Layout.fillWidth: true
                                visible: !root.recorder.recording && root.recorder.hasMessage
                                text: root.recorder.message
                                color: Zarvik.bleu
                                font.family: Zarvik.textFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                wrapMode: Text.WordWrap
                            }

                            Row {
                                spacing: 10
                                ZarvikButton {
                                    objectName: "changeButton"
                                    text: root.recorder.recording ? root.texts.cancel : root.texts.change
                                    prominent: !root.recorder.recording
                                    darkBackground: false
                                    onClicked: root.recorder.recording ? root.recorder.stopRecording()
                                                                       : root.recorder.startRecording()
                                }
                                ZarvikButton {
                                    objectName: "resetButton"
                                    visible: root.recorder.resetVisible
                                    text: root.recorder.resetTitle
                                    prominent: false
                                    darkBackground: false
                                    onClicked: root.recorder.resetToDefault()
                                }
                            }
                        }
                    }

                    // The dictation sounds.
                    SwitchCard {
                        objectName: "soundsCard"
                        title: root.texts.soundsTitle
                        text: root.texts.soundsText
                        checked: root.preferences.soundsEnabled
                        onToggled: root.preferences.soundsEnabled = !root.preferences.soundsEnabled
                    }

                    // The dictated text pasted where the user was typing.
                    SwitchCard {
                        objectName: "pasteCard"
                        title: root.texts.pasteTitle
                        text: root.texts.pasteText
                        checked: root.preferences.pasteIntoActiveWindow
                        onToggled: root.preferences.pasteIntoActiveWindow = !root.preferences.pasteIntoActiveWindow
                    }

                    // Started by the desktop session (its XDG autostart entry).
                    SwitchCard {
                        objectName: "autostartCard"
                        title: root.texts.autostartTitle
                        text: root.texts.autostartText
                        checked: root.preferences.launchAtLogin
                        onToggled: root.preferences.launchAtLogin = !root.preferences.launchAtLogin
                    }

                    // The private history.
                    ContinuousRectangle {
                        Layout.fillWidth: true
                        implicitHeight: historyColumn.implicitHeight + 40
                        radius: 16
                        color: "white"

                        ColumnLayout {
                            id: historyColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 20
                            spacing: 14

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 16
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 4
                                    CardTitle { text: root.texts.historyTitle }
                                    CardText {
                                        Layout.fillWidth: true
                                        text: root.texts.historyText
                                    }
                                }
                                BlueSwitch {
                                    objectName: "historySwitch"
                                    name: root.texts.historyTitle
                                    on: root.preferences.keepHistory
                                    onToggled: root.preferences.keepHistory = !root.preferences.keepHistory
                                }
                            }
                            RowLayout {
                                visible: !root.confirmingClear
                                spacing: 10
                                ZarvikButton {
                                    objectName: "clearHistoryButton"
                                    text: root.texts.clearHistory
                                    prominent: false
                                    darkBackground: false
                                    // Asked first, unless there is nothing to lose.
                                    onClicked: {
                                        if (root.history && root.history.count > 0) {
                                            root.confirmingClear = true
                                        } else {
                                            if (root.history)
                                                root.history.clear()
                                            root.historyCleared = true
                                        }
                                    }
                                }
                                Text {
                                    objectName: "historyMessage"
                                    visible: root.historyCleared
                                    text: root.texts.historyClearedText
                                    color: Zarvik.bleu
                                    font.family: Zarvik.textFamily
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                }
                            }
                            // The entries, unsent tasks included, go for good: said before.
                            ColumnLayout {
                                objectName: "clearConfirmation"
                                Layout.fillWidth: true
                                visible: root.confirmingClear
                                spacing: 10
                                Text {
                                    objectName: "clearQuestion"
                                    Layout.fillWidth: true
                                    text: root.history ? root.history.clearQuestion : ""
                                    color: Zarvik.bleu
                                    font.family: Zarvik.textFamily
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.WordWrap
                                }
                                Row {
                                    spacing: 10
                                    ZarvikButton {
                                        objectName: "confirmClearButton"
                                        text: root.texts.confirmClear
                                        prominent: true
                                        darkBackground: false
                                        onClicked: {
                                            if (root.history)
                                                root.history.clear()
                                            root.confirmingClear = false
                                            root.historyCleared = true
                                        }
                                    }
                                    ZarvikButton {
                                        objectName: "cancelClearButton"
                                        text: root.texts.cancel
                                        prominent: false
                                        darkBackground: false
                                        isCancel: root.confirmingClear
                                        onClicked: root.confirmingClear = false
                                    }
                                }
                            }
                        }
                    }
                }

                // What is heard and what is understood.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 16

                    // The source dictations are captured from, and how loud it is.
                    ContinuousRectangle {
                        objectName: "microphoneCard"
                        Layout.fillWidth: true
                        implicitHeight: microphoneRow.implicitHeight + 40
                        radius: 16
                        color: "white"

                        RowLayout {
                            id: microphoneRow
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 20
                            spacing: 16
                            CardTitle { text: root.texts.microphoneTitle }
                            ComboBox {
                                id: microphoneChoice
                                objectName: "microphoneChoice"
                                Layout.fillWidth: true
                                implicitHeight: 36
                                model: root.microphone.choices
                                currentIndex: root.microphone.chosenIndex
                                font.family: Zarvik.textFamily
                                font.pixelSize: 13
                                Accessible.name: root.texts.microphoneTitle
                                onActivated: index => root.microphone.choose(index)
                                background: ContinuousRectangle {
                                    radius: 10
                                    color: Zarvik.grisClair
                                    borderWidth: microphoneChoice.activeFocus ? 1.5 : 0
                                    borderColor: Zarvik.bleu
                                }
                                contentItem: Text {
                                    leftPadding: 12
                                    rightPadding: microphoneChoice.indicator.width + 8
                                    text: microphoneChoice.displayText
                                    font: microphoneChoice.font
                                    color: Zarvik.encre
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                            }
                            LevelBar {
                                objectName: "settingsLevel"
                                Layout.preferredWidth: 100
                                microphone: root.microphone
                            }
                        }
                    }

                    // What the recogniser understands: the language spoken, the
                    // speech models, the user's words.
                    ContinuousRectangle {
                        objectName: "transcriptionCard"
                        Layout.fillWidth: true
                        implicitHeight: transcriptionColumn.implicitHeight + 40
                        radius: 16
                        color: "white"

                        ColumnLayout {
                            id: transcriptionColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 20
                            spacing: 14

                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                CardTitle { text: root.texts.transcriptionTitle }
                                CardText {
                                    objectName: "understanding"
                                    Layout.fillWidth: true
                                    text: root.transcription.understanding
                                }
                            }

                            // The language spoken: one of three.
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                SectionTitle { text: root.texts.languageTitle }
                                Row {
                                    spacing: 10
                                    Repeater {
                                        model: ["fr", "en", "auto"]
                                        ZarvikButton {
                                            required property string modelData
                                            objectName: "language-" + modelData
                                            text: modelData === "fr" ? root.texts.french
                                                : modelData === "en" ? root.texts.english : root.texts.automatic
                                            prominent: root.transcription.language === modelData
                                            darkBackground: false
                                            Accessible.role: Accessible.RadioButton
                                            Accessible.checkable: true
                                            Accessible.checked: prominent
                                            onClicked: root.transcription.setLanguage(modelData)
                                        }
                                    }
                                }
                                CardText {
                                    objectName: "automaticNote"
                                    Layout.fillWidth: true
                                    font.pixelSize: 12
                                    text: root.texts.automaticNote
                                }
                            }

                            // The models: the catalogue's, then the files imported.
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 10
                                SectionTitle { text: root.texts.modelTitle }
                                Repeater {
                                    model: root.transcription.models
                                    ModelRow {
                                        Layout.fillWidth: true
                                        transcription: root.transcription
                                    }
                                }
                                Text {
                                    objectName: "modelFailure"
                                    Layout.fillWidth: true
                                    visible: root.transcription.failure !== ""
                                    text: root.transcription.failure
                                    color: Zarvik.bleu
                                    font.family: Zarvik.textFamily
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.WordWrap
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 10
                                    ZarvikButton {
                                        objectName: "chooseFileButton"
                                        text: root.texts.chooseFile
                                        prominent: false
                                        darkBackground: false
                                        onClicked: root.transcription.chooseFile()
                                    }
                                    Text {
                                        objectName: "importFailure"
                                        Layout.fillWidth: true
                                        visible: root.transcription.importFailure !== ""
                                        text: root.transcription.importFailure
                                        color: Zarvik.bleu
                                        font.family: Zarvik.textFamily
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        wrapMode: Text.WordWrap
                                    }
                                }
                            }

                            // The user's words, one a line, stored as typed.
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                SectionTitle { text: root.texts.vocabularyTitle }
                                CardText {
                                    Layout.fillWidth: true
                                    font.pixelSize: 12
                                    text: root.texts.vocabularyText
                                }
                                TextArea {
                                    id: vocabulary
                                    objectName: "vocabulary"
                                    // Filled once from the stored words, then the user's own text.
                                    property bool loaded: false
                                    Layout.fillWidth: true
                                    Layout.topMargin: 6
                                    Layout.preferredHeight: 80
                                    wrapMode: TextEdit.Wrap
                                    color: Zarvik.encre
                                    selectionColor: Zarvik.bleu
                                    selectedTextColor: "white"
                                    font.family: Zarvik.textFamily
                                    font.pixelSize: 13
                                    leftPadding: 12
                                    rightPadding: 12
                                    topPadding: 10
                                    bottomPadding: 10
                                    Accessible.name: root.texts.vocabularyTitle
                                    background: ContinuousRectangle {
                                        radius: 10
                                        color: Zarvik.grisClair
                                        borderWidth: vocabulary.activeFocus ? 1.5 : 0
                                        borderColor: Zarvik.bleu
                                    }
                                    Component.onCompleted: {
                                        text = root.transcription.vocabularyText
                                        loaded = true
                                    }
                                    onTextChanged: if (loaded) root.transcription.setVocabularyText(text)
                                }
                            }
                        }
                    }
                }
            }

            Item { Layout.fillHeight: true }
        }
    }
}
