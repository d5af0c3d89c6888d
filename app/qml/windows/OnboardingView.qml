pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tessary.Identity
import Tessary.Windows

// The first-run window's content, 720 × 500: welcome, the three gestures,
// what Tessary understands (with the speech model it offers), and linking
// this computer to the account, with a footer holding "Retour" and the
// primary button (Return). `model` is the OnboardingModel that decides the
// step, the buttons and the chips, `transcription` the TranscriptionModel of
// the model's offer, `microphone` the MicrophoneModel whose level the
// gestures step shows; this file only lays them out.
Rectangle {
    id: root

    required property OnboardingModel model
    required property TranscriptionModel transcription
    required property MicrophoneModel microphone

    // The texts shown, typed (bindings read them as strings).
    component Texts: QtObject {
        //: On a dot-matrix display, in capitals.
        readonly property string hello: qsTr("BONJOUR")
        readonly property string welcomeTitle: qsTr("Dis-le, c’est noté.")
        readonly property string welcomeText: qsTr("Tessary transforme ta voix en tâche claire quand tu en dictes une, et en texte prêt à coller le reste du temps.")
        readonly property string gesturesTitle: qsTr("Trois gestes")
        readonly property string shortcutTitle: qsTr("Le raccourci")
        readonly property string shortcutText: qsTr("Depuis n’importe quelle app. Le même raccourci termine la dictée.")
        readonly property string noShortcut: qsTr("À choisir dans les Réglages")
        readonly property string sentenceTitle: qsTr("Ta phrase")
        readonly property string sentenceText: qsTr("« Un proto pour Acme avant jeudi prochain. » L’audio reste sur cet ordinateur.")
        readonly property string sentenceTextEnglish: qsTr("« Un proto pour Acme avant jeudi prochain. » Pour l’instant en anglais : « A prototype for Acme by next Thursday. » L’audio reste sur cet ordinateur.")
        readonly property string understandingTitle: qsTr("Ce que Tessary comprend")
        //: Beside the live level of the microphone; %1 is its name.
        readonly property string microphoneLine: qsTr("Micro : %1")
        //: The Return key, the third gesture.
        readonly property string returnTitle: qsTr("Entrée")
        readonly property string returnText: qsTr("Une tâche ? Tu relis, tu valides. Sinon, le texte est déjà copié.")
        readonly property string waiting: qsTr("EN ATTENTE")
        readonly property string waitingTitle: qsTr("Termine dans ton navigateur")
        readonly property string waitingText: qsTr("Connecte-toi ou crée ton compte, puis clique sur « Connecter cet ordinateur ».")
        readonly property string linked: qsTr("CONNECTÉ")
        readonly property string linkedTitle: qsTr("Cet ordinateur est relié à ton compte.")
        readonly property string linkTitle: qsTr("Relie cet ordinateur à ton compte")
        readonly property string linkText: qsTr("Ton navigateur s’ouvre pour te connecter ou créer un compte. Aucun mot de passe n’est saisi dans l’app.")
        //: The button that goes back one step.
        readonly property string back: qsTr("Retour")
    }
    readonly property Texts texts: Texts {}

    width: 720
    height: 500
    color: Zarvik.grisClair

    // Our own light colours whatever the desktop's theme.
    palette.window: Zarvik.grisClair
    palette.windowText: Zarvik.encre
    palette.base: "white"
    palette.text: Zarvik.encre
    palette.button: "white"
    palette.buttonText: Zarvik.encre

    // The background moves the window.
    WindowDragArea {
        anchors.fill: parent
    }

    component Title: Text {
        color: Zarvik.encre
        font.family: Zarvik.displayFamily
        font.weight: Font.Bold
        font.letterSpacing: -1
        horizontalAlignment: Text.AlignHCenter
    }

    component Body: Text {
        color: Zarvik.encre
        opacity: 0.7
        font.family: Zarvik.textFamily
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    component Gesture: ContinuousRectangle {
        id: card
        property string number
        property string title
        property string text
        default property alias icon: iconSlot.data

        radius: 16
        color: "white"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        // The three cards share the tallest one's height.
        Layout.fillHeight: true
        Layout.minimumHeight: 170
        implicitHeight: Math.max(170, cardColumn.implicitHeight + 36)

        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 18
            spacing: 12

            // The number, and the icon on its right; an icon too wide to sit
            // beside the number (three key caps) takes the line below it.
            Item {
                id: cardHeader
                Layout.fillWidth: true
                readonly property real rowHeight: 34
                readonly property bool iconBelow: numberText.width + 12 + iconSlot.width > width
                implicitHeight: iconBelow ? rowHeight + 8 + iconSlot.height : rowHeight
                DotMatrixText {
                    id: numberText
                    anchors.left: parent.left
                    y: (cardHeader.rowHeight - height) / 2
                    text: card.number
                    dot: 3.2
                    color: Zarvik.bleu
                }
                Item {
                    id: iconSlot
                    x: cardHeader.iconBelow ? 0 : cardHeader.width - width
                    y: cardHeader.iconBelow ? cardHeader.rowHeight + 8 : (cardHeader.rowHeight - height) / 2
                    width: childrenRect.width
                    height: childrenRect.height
                }
            }
            Text {
                Layout.fillWidth: true
                text: card.title
                color: Zarvik.encre
                font.family: Zarvik.textFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: card.text
                color: Zarvik.encre
                opacity: 0.7
                font.family: Zarvik.textFamily
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
            Item { Layout.fillHeight: true }
        }
    }

    component Chip: ContinuousRectangle {
        id: chip
        property readinessChip chipData
        radius: height / 2
        color: "white"
        height: 30
        width: chipRow.implicitWidth + 24

        Accessible.role: Accessible.StaticText
        Accessible.name: chipData.accessibleName

        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: chip.chipData.ready ? Zarvik.bleu : Qt.rgba(Zarvik.encre.r, Zarvik.encre.g, Zarvik.encre.b, 0.2)
            }
            Text {
                objectName: "chipLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.chipData.label
                color: Zarvik.encre
                font.family: Zarvik.textFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
        }
    }

    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        anchors.leftMargin: 48
        anchors.rightMargin: 48

        // Step 0: welcome.
        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width
            spacing: 20
            visible: root.model.step === 0

            Spark {
                Layout.alignment: Qt.AlignHCenter
                size: 120
                color: Zarvik.bleu
                lively: false
            }
            DotMatrixText {
                Layout.alignment: Qt.AlignHCenter
                text: root.texts.hello
                dot: 2.6
                color: Zarvik.bleu
            }
            Title {
                Layout.alignment: Qt.AlignHCenter
                text: root.texts.welcomeTitle
                font.pixelSize: 34
            }
            Body {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 440
                Layout.preferredWidth: Math.min(440, implicitWidth)
                text: root.texts.welcomeText
                font.pixelSize: 16
            }
        }

        // Step 1: the three gestures.
        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width
            spacing: 28
            visible: root.model.step === 1

            Title {
                Layout.alignment: Qt.AlignHCenter
                text: root.texts.gesturesTitle
                font.pixelSize: 28
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16

                Gesture {
                    number: "1"
                    title: root.texts.shortcutTitle
                    text: root.texts.shortcutText
                    // The keys that dictate, or where to choose them.
                    Row {
                        ShortcutKeycaps {
                            visible: root.model.shortcutRegistered
                            keycaps: root.model.shortcut.keycaps
                            title: root.model.shortcut.title
                            darkBackground: false
                        }
                        Text {
                            visible: !root.model.shortcutRegistered
                            text: root.texts.noShortcut
                            color: Zarvik.bleu
                            font.family: Zarvik.textFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                }
                Gesture {
                    number: "2"
                    title: root.texts.sentenceTitle
                    text: root.model.understandsFrench ? root.texts.sentenceText : root.texts.sentenceTextEnglish
                    Spark {
                        size: 30
                        color: Zarvik.bleu
                        lively: root.model.step === 1 && root.visible
                    }
                }
                Gesture {
                    number: "3"
                    title: root.texts.returnTitle
                    text: root.texts.returnText
                    Keycap {
                        label: "↩"
                        darkBackground: false
                    }
                }
            }

            // Whether the microphone hears: its name and its live level.
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12
                Text {
                    objectName: "microphoneLine"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.texts.microphoneLine.arg(root.microphone.chosenTitle)
                    color: Zarvik.encre
                    opacity: 0.7
                    font.family: Zarvik.textFamily
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, 360)
                }
                LevelBar {
                    objectName: "onboardingLevel"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 160
                    microphone: root.microphone
                    trackColor: "white"
                }
            }
        }

        // Step 2: what Tessary understands, and the model it offers.
        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width
            spacing: 20
            visible: root.model.step === 2

            Title {
                Layout.alignment: Qt.AlignHCenter
                text: root.texts.understandingTitle
                font.pixelSize: 28
            }
            Body {
                objectName: "understanding"
                Layout.alignment: Qt.AlignHCenter
                text: root.transcription.understanding
                font.pixelSize: 16
            }
            ModelOffer {
                Layout.fillWidth: true
                Layout.maximumWidth: 520
                Layout.alignment: Qt.AlignHCenter
                transcription: root.transcription
            }
            Chip {
                objectName: "transcriptionChip"
                Layout.alignment: Qt.AlignHCenter
                chipData: root.model.checklist[0]
            }
        }

        // Step 3 (and above): link this computer.
        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width
            spacing: 22
            visible: root.model.step >= 3

            Spark {
                Layout.alignment: Qt.AlignHCenter
                size: 72
                color: Zarvik.bleu
                lively: root.model.login === "waitingForBrowser" && root.visible
            }
            DotMatrixText {
                Layout.alignment: Qt.AlignHCenter
                visible: root.model.login === "waitingForBrowser" || root.model.login === "signedIn"
                text: root.model.login === "signedIn" ? root.texts.linked : root.texts.waiting
                dot: 2.6
                color: Zarvik.bleu
            }
            Title {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: parent.width
                wrapMode: Text.WordWrap
                font.pixelSize: 24
                text: root.model.login === "signedIn" ? root.texts.linkedTitle
                    : root.model.login === "waitingForBrowser" ? root.texts.waitingTitle
                    : root.texts.linkTitle
            }
            Body {
                Layout.alignment: Qt.AlignHCenter
                visible: root.model.login !== "signedIn"
                readonly property bool waiting: root.model.login === "waitingForBrowser"
                Layout.maximumWidth: waiting ? parent.width : 460
                Layout.preferredWidth: Math.min(Layout.maximumWidth, implicitWidth)
                text: waiting ? root.texts.waitingText : root.texts.linkText
                font.pixelSize: 15
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: parent.width
                visible: root.model.login === "failed"
                text: root.model.failureMessage
                color: Zarvik.bleu
                font.family: Zarvik.textFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                Repeater {
                    model: root.model.checklist
                    Chip {
                        required property readinessChip modelData
                        chipData: modelData
                    }
                }
            }
        }
    }

    Item {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 72

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 28
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            ZarvikButton {
                objectName: "backButton"
                visible: root.model.backVisible
                text: root.texts.back
                prominent: false
                darkBackground: false
                onClicked: root.model.back()
            }
            ZarvikButton {
                objectName: "primaryButton"
                text: root.model.primaryTitle
                prominent: true
                darkBackground: false
                isDefault: true
                onClicked: root.model.primary()
            }
        }
    }
}
