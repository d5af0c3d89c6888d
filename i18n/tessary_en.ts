<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="fr">
<context>
    <name>Analysis</name>
    <message>
        <source>Claude Code est introuvable (cherché dans %1 et les dossiers du PATH). Installe-le, lance « claude » une fois dans un terminal et connecte-toi avec « /login ».</source>
        <translation>Claude Code cannot be found (looked in %1 and the folders of PATH). Install it, run “claude” once in a terminal and sign in with “/login”.</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Option inconnue : %1</source>
        <translation>Unknown option: %1</translation>
    </message>
    <message>
        <source>L’option --transcribe attend le chemin d’un fichier WAV.</source>
        <translation>The --transcribe option expects the path of a WAV file.</translation>
    </message>
    <message>
        <source>L’option --analyse ne s’emploie qu’avec --transcribe.</source>
        <translation>The --analyse option only works with --transcribe.</translation>
    </message>
    <message>
        <source>Argument inattendu : %1</source>
        <translation>Unexpected argument: %1</translation>
    </message>
    <message>
        <source>L’option --language attend fr, en ou auto.</source>
        <translation>The --language option takes fr, en or auto.</translation>
    </message>
    <message>
        <source>L’option --model attend le nom d’un modèle.</source>
        <translation>The --model option takes the name of a model.</translation>
    </message>
    <message>
        <source>Les options --toggle, --cancel, --quit, --transcribe, --history, --models et --download-model s’excluent.</source>
        <translation>The options --toggle, --cancel, --quit, --transcribe, --history, --models and --download-model cannot be combined.</translation>
    </message>
    <message>
        <source>Les options --language et --model ne s’emploient qu’avec --transcribe.</source>
        <translation>The --language and --model options go with --transcribe only.</translation>
    </message>
    <message>
        <source>Utilisation :
  tessary                         lance Tessary dans la zone de notification
  tessary URL…                    transmet des adresses de retour de connexion à Tessary
  tessary --toggle                démarre ou arrête une dictée dans Tessary lancé
  tessary --cancel                annule la dictée en cours dans Tessary lancé
  tessary --quit                  quitte Tessary lancé (et son moteur)
  tessary --transcribe FICHIER.wav… [--analyse] [--language fr|en|auto] [--model NOM]
                                  transcrit des fichiers WAV (et les analyse) puis écrit
                                  un résultat JSON par fichier sur la sortie standard
  tessary --models                liste les modèles de transcription (taille, langues,
                                  installé ou non, recommandé)
  tessary --download-model [NOM]  installe un modèle de transcription (sans nom : celui
                                  recommandé pour la langue du bureau)
  tessary --history               écrit l’historique des dictées en JSON, la plus récente d’abord
  tessary --icon FICHIER.png      dessine l’icône de l’application (1024 × 1024) puis quitte
  tessary --tray-icon DOSSIER     écrit l’icône de la zone de notification (tray-16.png…
                                  tray-48.png, et tray-busy-… pendant une dictée) puis quitte
  tessary --snapshot DOSSIER      dessine les fenêtres et les états du bandeau puis quitte
  tessary --help | --version
</source>
        <translation>Usage:
  tessary                         starts Tessary in the notification area
  tessary URL…                    hands sign-in callback addresses to Tessary
  tessary --toggle                starts or stops a dictation in the running Tessary
  tessary --cancel                cancels the dictation under way in the running Tessary
  tessary --quit                  quits the running Tessary (and its engine)
  tessary --transcribe FILE.wav… [--analyse] [--language fr|en|auto] [--model NAME]
                                  transcribes WAV files (and analyses them), then writes
                                  one JSON result per file to standard output
  tessary --models                lists the transcription models (size, languages,
                                  installed or not, recommended)
  tessary --download-model [NAME] installs a transcription model (without a name: the
                                  one recommended for the desktop’s language)
  tessary --history               writes the dictation history as JSON, newest first
  tessary --icon FILE.png         draws the application icon (1024 × 1024), then quits
  tessary --tray-icon FOLDER      writes the notification area icon (tray-16.png…
                                  tray-48.png, and tray-busy-… during a dictation), then quits
  tessary --snapshot FOLDER       draws the windows and the banner’s states, then quits
  tessary --help | --version
</translation>
    </message>
</context>
<context>
    <name>DesktopEntry</name>
    <message>
        <source>Dictée vocale : du texte ou des tâches</source>
        <translation>Voice dictation: text or tasks</translation>
    </message>
</context>
<context>
    <name>Dictation</name>
    <message>
        <source>Le micro est refusé. Vérifie que Tessary a accès au micro dans les réglages de ton bureau.</source>
        <translation>The microphone is blocked. Check that Tessary may use the microphone in your desktop’s settings.</translation>
    </message>
    <message>
        <source>L&apos;enregistrement n&apos;a pas démarré.</source>
        <translation>Recording did not start.</translation>
    </message>
    <message>
        <source>Le micro « %1 » ne répond pas.</source>
        <translation>The microphone “%1” is not responding.</translation>
    </message>
    <message>
        <source>Je n&apos;ai rien entendu. Réessaie.</source>
        <translation>I didn’t hear anything. Try again.</translation>
    </message>
    <message>
        <source>L&apos;analyse a échoué.</source>
        <translation>The analysis failed.</translation>
    </message>
    <message>
        <source>Cet ordinateur n&apos;est pas relié à ton compte. Ouvre « Se connecter » dans le menu Tessary.</source>
        <translation>This computer is not linked to your account. Open “Sign In” in the Tessary menu.</translation>
    </message>
    <message>
        <source>La tâche n&apos;a pas pu être enregistrée. Le serveur est-il lancé ?</source>
        <translation>The task could not be saved. Is the server running?</translation>
    </message>
    <message>
        <source>Claude Code n’a pas répondu à temps.</source>
        <translation>Claude Code did not answer in time.</translation>
    </message>
    <message>
        <source>Plus de place sur le disque pour enregistrer la dictée.</source>
        <translation>No space left on the disk to record the dictation.</translation>
    </message>
</context>
<context>
    <name>HeadlessTranscription</name>
    <message>
        <source>Le dossier temporaire des enregistrements n’a pas pu être créé.</source>
        <translation>The temporary recordings folder could not be created.</translation>
    </message>
    <message>
        <source>Le moteur de transcription n’a pas démarré.</source>
        <translation>The transcription engine did not start.</translation>
    </message>
    <message>
        <source>Fichier introuvable : %1</source>
        <translation>File not found: %1</translation>
    </message>
    <message>
        <source>Le fichier %1 ne peut pas être lu.</source>
        <translation>The file %1 cannot be read.</translation>
    </message>
    <message>
        <source>Le fichier %1 n’est pas un fichier WAV lisible.</source>
        <translation>The file %1 is not a readable WAV file.</translation>
    </message>
    <message>
        <source>Le fichier %1 ne contient aucun son.</source>
        <translation>The file %1 contains no sound.</translation>
    </message>
    <message>
        <source>Le fichier audio temporaire n’a pas pu être écrit.</source>
        <translation>The temporary audio file could not be written.</translation>
    </message>
    <message>
        <source>Le modèle %1 n’est pas installé (tessary --download-model %1 l’installe).</source>
        <translation>The model %1 is not installed (tessary --download-model %1 installs it).</translation>
    </message>
    <message>
        <source>La configuration du moteur n’a pas pu être écrite.</source>
        <translation>The engine configuration could not be written.</translation>
    </message>
</context>
<context>
    <name>History</name>
    <message>
        <source>Une dictée interrompue a été retrouvée : elle est dans Dernières dictées.</source>
        <translation>An interrupted dictation was recovered: it is in Recent Dictations.</translation>
    </message>
    <message>
        <source>Effacer la dictée ? Les tâches non envoyées seront perdues.</source>
        <extracomment>Asked before the history, holding one entry, is cleared.</extracomment>
        <translation>Clear the dictation? Unsent tasks will be lost.</translation>
    </message>
    <message>
        <source>Effacer les %1 dictées ? Les tâches non envoyées seront perdues.</source>
        <extracomment>Asked before the history is cleared; %1 is the number of entries kept, 2 or more.</extracomment>
        <translation>Clear the %1 dictations? Unsent tasks will be lost.</translation>
    </message>
    <message>
        <source>Plus de place sur le disque pour enregistrer l’historique.</source>
        <translation>No space left on the disk to save the history.</translation>
    </message>
</context>
<context>
    <name>Launcher</name>
    <message>
        <source>Tessary a refusé « tessary --%1 » : %2</source>
        <translation>Tessary refused “tessary --%1”: %2</translation>
    </message>
    <message>
        <source>Tessary n’est pas lancé : il n’y a rien à quitter.</source>
        <translation>Tessary is not running: there is nothing to quit.</translation>
    </message>
    <message>
        <source>Tessary n’est pas lancé : lance d’abord l’application, puis réessaie « tessary --%1 ».</source>
        <translation>Tessary is not running: start the application first, then try “tessary --%1” again.</translation>
    </message>
    <message>
        <source>Tessary est lancé mais ne répond pas.</source>
        <translation>Tessary is running but not responding.</translation>
    </message>
    <message>
        <source>L’historique %1 ne peut pas être lu.</source>
        <translation>The history %1 cannot be read.</translation>
    </message>
    <message>
        <source>Tessary est déjà lancé.</source>
        <translation>Tessary is already running.</translation>
    </message>
    <message>
        <source>Tessary est déjà lancé mais ne répond pas.</source>
        <translation>Tessary is already running but not responding.</translation>
    </message>
    <message>
        <source>Tessary a refusé ces adresses : %1</source>
        <translation>Tessary refused these addresses: %1</translation>
    </message>
    <message>
        <source>Aucun écran : le dessin a besoin d’un serveur graphique (X11 ou Wayland). Sur une machine sans écran, lance « xvfb-run -a tessary %1 ».</source>
        <translation>No display: drawing needs a graphical server (X11 or Wayland). On a machine without a display, run “xvfb-run -a tessary %1”.</translation>
    </message>
    <message>
        <source>--icon FICHIER.png</source>
        <translation>--icon FILE.png</translation>
    </message>
    <message>
        <source>--tray-icon DOSSIER</source>
        <translation>--tray-icon FOLDER</translation>
    </message>
    <message>
        <source>--snapshot DOSSIER</source>
        <translation>--snapshot FOLDER</translation>
    </message>
    <message>
        <source>Ces images n’ont pas pu être dessinées : %1. La raison est écrite dans %2.</source>
        <translation>These pictures could not be drawn: %1. The reason is written to %2.</translation>
    </message>
</context>
<context>
    <name>LevelBar</name>
    <message>
        <source>Niveau du micro</source>
        <translation>Microphone level</translation>
    </message>
</context>
<context>
    <name>Microphone</name>
    <message>
        <source>Par défaut</source>
        <extracomment>The microphone choice that follows the sound server&apos;s default source.</extracomment>
        <translation>Default</translation>
    </message>
    <message>
        <source>%1 (débranché)</source>
        <extracomment>A chosen microphone the sound server no longer has; %1 is its name.</extracomment>
        <translation>%1 (unplugged)</translation>
    </message>
</context>
<context>
    <name>ModelCommands</name>
    <message>
        <source>non installé</source>
        <translation>not installed</translation>
    </message>
    <message>
        <source>installé, utilisé</source>
        <extracomment>An installed speech model the engine uses.</extracomment>
        <translation>installed, in use</translation>
    </message>
    <message>
        <source>installé</source>
        <translation>installed</translation>
    </message>
    <message>
        <source>recommandé</source>
        <translation>recommended</translation>
    </message>
    <message>
        <source>Modèle inconnu : %1 (les modèles : %2).</source>
        <translation>Unknown model: %1 (the models: %2).</translation>
    </message>
    <message>
        <source>Le modèle %1 est déjà installé.</source>
        <translation>The model %1 is already installed.</translation>
    </message>
    <message>
        <source>%1 : %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>ModelRow</name>
    <message>
        <source>utilisé</source>
        <extracomment>A speech model the engine uses.</extracomment>
        <translation>in use</translation>
    </message>
    <message>
        <source>recommandé</source>
        <extracomment>The speech model recommended for the language spoken.</extracomment>
        <translation>recommended</translation>
    </message>
    <message>
        <source>Télécharger (%1)</source>
        <extracomment>%1 is what a download brings over the network (&quot;970 Mo&quot;).</extracomment>
        <translation>Download (%1)</translation>
    </message>
    <message>
        <source>Reprendre</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Réessayer</source>
        <translation>Try Again</translation>
    </message>
    <message>
        <source>Annuler</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Utiliser</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>Supprimer</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>Models</name>
    <message>
        <source>Très rapide, peu précis en français</source>
        <extracomment>A speech model&apos;s speed and accuracy, in the list of models.</extracomment>
        <translation>Very fast, inaccurate in French</translation>
    </message>
    <message>
        <source>Rapide, sert aux aperçus des dictées en anglais</source>
        <translation>Fast, serves the previews of English dictation</translation>
    </message>
    <message>
        <source>Précis en français et en anglais</source>
        <translation>Accurate in French and English</translation>
    </message>
    <message>
        <source>Le plus précis, lent sur un ordinateur portable</source>
        <translation>The most accurate, slow on a laptop</translation>
    </message>
    <message>
        <source>%1 Mo</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 Go</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 s restantes</source>
        <extracomment>Time left of a download, under a minute.</extracomment>
        <translation>%1 s left</translation>
    </message>
    <message>
        <source>%1 min restantes</source>
        <translation>%1 min left</translation>
    </message>
    <message>
        <source>%1 langues</source>
        <extracomment>How many languages a speech model understands.</extracomment>
        <translation>%1 languages</translation>
    </message>
    <message>
        <source>Préparation du modèle… %1 %</source>
        <extracomment>A downloaded model being converted to the engine&apos;s format.</extracomment>
        <translation>Preparing the model… %1%</translation>
    </message>
    <message>
        <source>%1 % · %2 sur %3</source>
        <translation>%1% · %2 of %3</translation>
    </message>
    <message>
        <source>Pas de connexion au serveur des modèles.</source>
        <translation>No connection to the model server.</translation>
    </message>
    <message>
        <source>Le serveur des modèles ne propose pas ce modèle.</source>
        <translation>The model server does not offer this model.</translation>
    </message>
    <message>
        <source>Le serveur des modèles a refusé le téléchargement (erreur %1).</source>
        <translation>The model server refused the download (error %1).</translation>
    </message>
    <message>
        <source>Le téléchargement ne progresse plus : le serveur des modèles ne répond pas.</source>
        <translation>The download is stuck: the model server does not answer.</translation>
    </message>
    <message>
        <source>Espace disque insuffisant (il faut %1).</source>
        <extracomment>%1 is a size (&quot;1,3 Go&quot;).</extracomment>
        <translation>Not enough disk space (%1 needed).</translation>
    </message>
    <message>
        <source>Fichier corrompu : le téléchargement a été annulé.</source>
        <translation>Corrupt file: the download was cancelled.</translation>
    </message>
    <message>
        <source>Le modèle téléchargé n’a pas pu être préparé pour le moteur.</source>
        <translation>The downloaded model could not be prepared for the engine.</translation>
    </message>
    <message>
        <source>Téléchargement annulé.</source>
        <translation>Download cancelled.</translation>
    </message>
    <message>
        <source>Ce fichier ne peut pas être lu.</source>
        <translation>This file cannot be read.</translation>
    </message>
    <message>
        <source>Ce fichier n’est pas un modèle de transcription que Tessary connaît.</source>
        <translation>This file is not a transcription model Tessary knows.</translation>
    </message>
    <message>
        <source>Le modèle n’a pas pu être copié dans le dossier des modèles.</source>
        <translation>The model could not be copied into the models folder.</translation>
    </message>
</context>
<context>
    <name>Onboarding</name>
    <message>
        <source>Continuer</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>Retour</source>
        <extracomment>The button that goes back one step.</extracomment>
        <translation>Back</translation>
    </message>
    <message>
        <source>Commencer</source>
        <translation>Get Started</translation>
    </message>
    <message>
        <source>Rouvrir le navigateur</source>
        <translation>Reopen the Browser</translation>
    </message>
    <message>
        <source>Se connecter</source>
        <translation>Sign In</translation>
    </message>
    <message>
        <source>Réessayer</source>
        <translation>Try Again</translation>
    </message>
    <message>
        <source>Transcription</source>
        <extracomment>A chip&apos;s title: the speech-to-text engine.</extracomment>
        <translation>Transcription</translation>
    </message>
    <message>
        <source>arrêtée</source>
        <extracomment>The state of the transcription engine (feminine in French: la transcription).</extracomment>
        <translation>stopped</translation>
    </message>
    <message>
        <source>chargement</source>
        <extracomment>The state of the transcription engine while its model loads.</extracomment>
        <translation>loading</translation>
    </message>
    <message>
        <source>introuvable</source>
        <extracomment>The state of Claude Code when it is not installed.</extracomment>
        <translation>not found</translation>
    </message>
    <message>
        <source>Compte</source>
        <extracomment>A chip&apos;s title: the user&apos;s account.</extracomment>
        <translation>Account</translation>
    </message>
    <message>
        <source>à relier</source>
        <extracomment>The state of the account while this computer is not linked to it.</extracomment>
        <translation>not linked</translation>
    </message>
    <message>
        <source>prêt</source>
        <extracomment>The state of a chip that is ready.</extracomment>
        <translation>ready</translation>
    </message>
    <message>
        <source>%1 : %2</source>
        <extracomment>A chip&apos;s label: its title (%1), then its state (%2).</extracomment>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>OnboardingView</name>
    <message>
        <source>BONJOUR</source>
        <extracomment>On a dot-matrix display, in capitals.</extracomment>
        <translation>HELLO</translation>
    </message>
    <message>
        <source>Dis-le, c’est noté.</source>
        <translation>Say it, it’s noted.</translation>
    </message>
    <message>
        <source>Tessary transforme ta voix en tâche claire quand tu en dictes une, et en texte prêt à coller le reste du temps.</source>
        <translation>Tessary turns your voice into a clear task when you dictate one, and into text ready to paste the rest of the time.</translation>
    </message>
    <message>
        <source>Trois gestes</source>
        <translation>Three gestures</translation>
    </message>
    <message>
        <source>Le raccourci</source>
        <translation>The shortcut</translation>
    </message>
    <message>
        <source>Depuis n’importe quelle app. Le même raccourci termine la dictée.</source>
        <translation>From any app. The same shortcut ends the dictation.</translation>
    </message>
    <message>
        <source>À choisir dans les Réglages</source>
        <translation>Choose one in Settings</translation>
    </message>
    <message>
        <source>Ta phrase</source>
        <translation>Your sentence</translation>
    </message>
    <message>
        <source>« Un proto pour Acme avant jeudi prochain. » L’audio reste sur cet ordinateur.</source>
        <translation>“A prototype for Acme by next Thursday.” The audio stays on this computer.</translation>
    </message>
    <message>
        <source>« Un proto pour Acme avant jeudi prochain. » Pour l’instant en anglais : « A prototype for Acme by next Thursday. » L’audio reste sur cet ordinateur.</source>
        <translation>“A prototype for Acme by next Thursday.” The audio stays on this computer.</translation>
    </message>
    <message>
        <source>Entrée</source>
        <extracomment>The Return key, the third gesture.</extracomment>
        <translation>Return</translation>
    </message>
    <message>
        <source>Une tâche ? Tu relis, tu valides. Sinon, le texte est déjà copié.</source>
        <translation>A task? Check it, confirm it. Otherwise the text is already copied.</translation>
    </message>
    <message>
        <source>EN ATTENTE</source>
        <translation>WAITING</translation>
    </message>
    <message>
        <source>Termine dans ton navigateur</source>
        <translation>Finish in your browser</translation>
    </message>
    <message>
        <source>Connecte-toi ou crée ton compte, puis clique sur « Connecter cet ordinateur ».</source>
        <translation>Sign in or create your account, then click “Connect this computer”.</translation>
    </message>
    <message>
        <source>CONNECTÉ</source>
        <translation>CONNECTED</translation>
    </message>
    <message>
        <source>Cet ordinateur est relié à ton compte.</source>
        <translation>This computer is linked to your account.</translation>
    </message>
    <message>
        <source>Relie cet ordinateur à ton compte</source>
        <translation>Link this computer to your account</translation>
    </message>
    <message>
        <source>Ton navigateur s’ouvre pour te connecter ou créer un compte. Aucun mot de passe n’est saisi dans l’app.</source>
        <translation>Your browser opens so you can sign in or create an account. No password is ever typed into the app.</translation>
    </message>
    <message>
        <source>Retour</source>
        <extracomment>The button that goes back one step.</extracomment>
        <translation>Back</translation>
    </message>
    <message>
        <source>Ce que Tessary comprend</source>
        <translation>What Tessary understands</translation>
    </message>
    <message>
        <source>Micro : %1</source>
        <extracomment>Beside the live level of the microphone; %1 is its name.</extracomment>
        <translation>Microphone: %1</translation>
    </message>
</context>
<context>
    <name>Overlay</name>
    <message>
        <source>UN INSTANT</source>
        <extracomment>Status: the microphone is being opened.</extracomment>
        <translation>ONE MOMENT</translation>
    </message>
    <message>
        <source>MICRO OUVERT</source>
        <extracomment>Status: the microphone is open, listening.</extracomment>
        <translation>MIC ON</translation>
    </message>
    <message>
        <source>TRANSCRIPTION</source>
        <extracomment>Status: the speech is being turned into text.</extracomment>
        <translation>TRANSCRIBING</translation>
    </message>
    <message>
        <source>ANALYSE</source>
        <extracomment>Status: the text is being analysed (task or plain dictation?), not &quot;the analysis&quot;.</extracomment>
        <translation>ANALYSING</translation>
    </message>
    <message>
        <source>ENVOI</source>
        <extracomment>Status: the task is being sent to the account.</extracomment>
        <translation>SENDING</translation>
    </message>
    <message>
        <source>VALIDATION</source>
        <extracomment>Status: the task waits for the user to check and confirm it.</extracomment>
        <translation>REVIEW</translation>
    </message>
    <message>
        <source>COPIÉ</source>
        <extracomment>Status: the text was copied to the clipboard.</extracomment>
        <translation>COPIED</translation>
    </message>
    <message>
        <source>C&apos;EST FAIT</source>
        <extracomment>Status: the task was created.</extracomment>
        <translation>DONE</translation>
    </message>
    <message>
        <source>OUPS</source>
        <extracomment>Status: something went wrong.</extracomment>
        <translation>OOPS</translation>
    </message>
</context>
<context>
    <name>OverlayView</name>
    <message>
        <source>Texte entendu : %1</source>
        <extracomment>What a screen reader says of the text heard so far (%1).</extracomment>
        <translation>Heard: %1</translation>
    </message>
    <message>
        <source>Parle, puis refais le raccourci. Échap pour annuler.</source>
        <translation>Speak, then press the shortcut again. Escape to cancel.</translation>
    </message>
    <message>
        <source>Collé dans la fenêtre active.</source>
        <translation>Pasted into the active window.</translation>
    </message>
    <message>
        <source>Dans le presse-papiers, prêt à coller.</source>
        <translation>On the clipboard, ready to paste.</translation>
    </message>
    <message>
        <source>En faire une tâche</source>
        <extracomment>The button that turns the copied text into a task to review.</extracomment>
        <translation>Make it a task</translation>
    </message>
    <message>
        <source>Copier le texte</source>
        <translation>Copy the text</translation>
    </message>
    <message>
        <source>Fermer</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ReviewForm</name>
    <message>
        <source>Titre de la tâche</source>
        <translation>Task title</translation>
    </message>
    <message>
        <source>Échéance</source>
        <translation>Due date</translation>
    </message>
    <message>
        <source>AAAA-MM-JJ</source>
        <extracomment>The date format of the due date field (year-month-day, as typed).</extracomment>
        <translation>YYYY-MM-DD</translation>
    </message>
    <message>
        <source>Statut</source>
        <extracomment>The label above the task&apos;s status (to do, in progress…).</extracomment>
        <translation>Status</translation>
    </message>
    <message>
        <source>Cette phrase ressemble à une mise à jour. Pour l&apos;instant, je ne sais que créer une tâche.</source>
        <translation>This sentence looks like an update. For now, I can only create a task.</translation>
    </message>
    <message>
        <source>Copier le texte</source>
        <translation>Copy the text</translation>
    </message>
    <message>
        <source>Annuler</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Créer la tâche</source>
        <translation>Create the task</translation>
    </message>
    <message>
        <source>Client</source>
        <extracomment>The review form&apos;s field of the task&apos;s client (a company or a person).</extracomment>
        <translation>Client</translation>
    </message>
    <message>
        <source>Aucun client</source>
        <translation>No client</translation>
    </message>
</context>
<context>
    <name>ServerPages</name>
    <message>
        <source>%d/%m/%Y %H:%M</source>
        <extracomment>A strftime() format (the program runs in the C locale: English month names).</extracomment>
        <translation>%d %b %Y, %H:%M</translation>
    </message>
    <message>
        <source>À faire</source>
        <translation>To do</translation>
    </message>
    <message>
        <source>En cours</source>
        <translation>In progress</translation>
    </message>
    <message>
        <source>En attente</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>Terminé</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Connecter cet ordinateur</source>
        <translation>Connect this computer</translation>
    </message>
    <message>
        <source>Relier un ordinateur</source>
        <translation>Link a computer</translation>
    </message>
    <message>
        <source>Relier « %s » à ton compte</source>
        <translation>Link “%s” to your account</translation>
    </message>
    <message>
        <source>Entre le mot de passe de ton compte Tessary. Cet ordinateur pourra ensuite y enregistrer tes tâches.</source>
        <translation>Enter the password of your Tessary account. This computer will then be able to save your tasks to it.</translation>
    </message>
    <message>
        <source>Ce serveur n’a pas encore de compte. Entre le code d’installation que tessary-server a affiché à son démarrage, puis choisis son mot de passe : cet ordinateur sera relié au nouveau compte.</source>
        <translation>This server has no account yet. Enter the setup code that tessary-server printed when it started, then choose its password: this computer will be linked to the new account.</translation>
    </message>
    <message>
        <source>Crée ton compte</source>
        <translation>Create your account</translation>
    </message>
    <message>
        <source>Entre le code d’installation que tessary-server a affiché à son démarrage (dans son terminal ou son journal), puis choisis le mot de passe du compte de ce serveur Tessary.</source>
        <translation>Enter the setup code that tessary-server printed when it started (in its terminal or its log), then choose the password of this Tessary server’s account.</translation>
    </message>
    <message>
        <source>Code d’installation</source>
        <translation>Setup code</translation>
    </message>
    <message>
        <source>Code d’installation incorrect. Il est affiché par tessary-server à son démarrage.</source>
        <translation>Wrong setup code. tessary-server prints it when it starts.</translation>
    </message>
    <message>
        <source>Créer le compte</source>
        <translation>Create the account</translation>
    </message>
    <message>
        <source>Ce serveur n’a pas encore de compte. Crée-le depuis l’ordinateur du serveur (adresse localhost) ou avec « tessary-server --set-password ».</source>
        <translation>This server has no account yet. Create it from the server’s own computer (address localhost) or with “tessary-server --set-password”.</translation>
    </message>
    <message>
        <source>Connecte-toi</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>Se connecter</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>Se déconnecter</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>Mot de passe</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Confirme le mot de passe</source>
        <translation>Confirm the password</translation>
    </message>
    <message>
        <source>Mot de passe incorrect.</source>
        <translation>Wrong password.</translation>
    </message>
    <message>
        <source>Trop de tentatives. Réessaie dans %s secondes.</source>
        <translation>Too many attempts. Try again in %s seconds.</translation>
    </message>
    <message>
        <source>Les deux mots de passe ne sont pas identiques.</source>
        <translation>The two passwords do not match.</translation>
    </message>
    <message>
        <source>Le mot de passe doit compter au moins 8 caractères.</source>
        <translation>The password must be at least 8 characters long.</translation>
    </message>
    <message>
        <source>Ce mot de passe est trop long.</source>
        <translation>This password is too long.</translation>
    </message>
    <message>
        <source>Ce formulaire a expiré. Recharge la page et réessaie.</source>
        <translation>This form has expired. Reload the page and try again.</translation>
    </message>
    <message>
        <source>Ce lien de connexion n’est pas valide. Relance la connexion depuis Tessary.</source>
        <translation>This sign-in link is not valid. Start signing in again from Tessary.</translation>
    </message>
    <message>
        <source>Lien non valide</source>
        <translation>Invalid link</translation>
    </message>
    <message>
        <source>Ton compte Tessary</source>
        <translation>Your Tessary account</translation>
    </message>
    <message>
        <source>Tes tâches</source>
        <translation>Your tasks</translation>
    </message>
    <message>
        <source>Aucune tâche pour l’instant.</source>
        <translation>No tasks yet.</translation>
    </message>
    <message>
        <source>Ordinateurs reliés</source>
        <translation>Linked computers</translation>
    </message>
    <message>
        <source>Aucun ordinateur relié.</source>
        <translation>No linked computers.</translation>
    </message>
    <message>
        <source>Titre</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Client</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>Échéance</source>
        <translation>Due date</translation>
    </message>
    <message>
        <source>Statut</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Transcription</source>
        <extracomment>The column of what was said, as transcribed.</extracomment>
        <translation>Transcription</translation>
    </message>
    <message>
        <source>Créée le</source>
        <extracomment>Column of the date a task was created.</extracomment>
        <translation>Created</translation>
    </message>
    <message>
        <source>Ordinateur</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>Relié le</source>
        <extracomment>Column of the date a computer was linked.</extracomment>
        <translation>Linked</translation>
    </message>
    <message>
        <source>Changer</source>
        <extracomment>The button that applies the status chosen for a task.</extracomment>
        <translation>Change</translation>
    </message>
    <message>
        <source>Supprimer</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Délier</source>
        <extracomment>Removes a computer&apos;s link to the account.</extracomment>
        <translation>Unlink</translation>
    </message>
    <message>
        <source>Supprimer cette tâche pour de bon ?</source>
        <translation>Delete this task for good?</translation>
    </message>
    <message>
        <source>Oui, supprimer</source>
        <translation>Yes, delete</translation>
    </message>
    <message>
        <source>Délier cet ordinateur ? Il ne pourra plus enregistrer de tâches.</source>
        <translation>Unlink this computer? It will no longer be able to save tasks.</translation>
    </message>
    <message>
        <source>Oui, délier</source>
        <translation>Yes, unlink</translation>
    </message>
    <message>
        <source>Ordinateur relié</source>
        <translation>Computer linked</translation>
    </message>
    <message>
        <source>Cet ordinateur est relié. Tu peux fermer cet onglet.</source>
        <translation>This computer is linked. You can close this tab.</translation>
    </message>
    <message>
        <source>Tessary ne s’est pas ouvert ?</source>
        <translation>Tessary didn’t open?</translation>
    </message>
    <message>
        <source>Termine la connexion dans Tessary</source>
        <translation>Finish signing in to Tessary</translation>
    </message>
    <message>
        <source>Cette page n’existe pas.</source>
        <translation>This page does not exist.</translation>
    </message>
    <message>
        <source>Page introuvable</source>
        <translation>Page not found</translation>
    </message>
    <message>
        <source>Le titre de la tâche est vide.</source>
        <translation>The task’s title is empty.</translation>
    </message>
    <message>
        <source>L’échéance doit être une date écrite AAAA-MM-JJ.</source>
        <translation>The due date must be a date written YYYY-MM-DD.</translation>
    </message>
    <message>
        <source>Le champ « %s » est trop long.</source>
        <translation>The field “%s” is too long.</translation>
    </message>
    <message>
        <source>cet ordinateur</source>
        <translation>this computer</translation>
    </message>
    <message>
        <source>Tâches plus anciennes</source>
        <extracomment>Link to the next page of the task list.</extracomment>
        <translation>Older tasks</translation>
    </message>
    <message>
        <source>Tâches les plus récentes</source>
        <extracomment>Link back to the first page of the task list.</extracomment>
        <translation>Newest tasks</translation>
    </message>
    <message>
        <source>Ouverture de Tessary</source>
        <extracomment>The connect page once the password was right, until Tessary has taken the link.</extracomment>
        <translation>Opening Tessary</translation>
    </message>
    <message>
        <source>Accepte d’ouvrir Tessary si le navigateur te le demande : cette page dira quand cet ordinateur sera relié.</source>
        <translation>Allow the browser to open Tessary if it asks: this page will say when this computer is linked.</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Appuie sur le nouveau raccourci, avec au moins Ctrl, Alt ou Super. Échap pour annuler.</source>
        <translation>Press the new shortcut, with at least Ctrl, Alt or Super. Escape to cancel.</translation>
    </message>
    <message>
        <source>Ajoute Ctrl, Alt ou Super : une touche seule se déclencherait pendant que tu écris.</source>
        <translation>Add Ctrl, Alt or Super: a key on its own would fire while you type.</translation>
    </message>
    <message>
        <source>Nouveau raccourci : %1.</source>
        <translation>New shortcut: %1.</translation>
    </message>
    <message>
        <source>%1 est déjà pris par le système ou une autre app. L’ancien raccourci est conservé.</source>
        <translation>%1 is already taken by the system or another app. The previous shortcut is kept.</translation>
    </message>
    <message>
        <source>Rétablir %1</source>
        <extracomment>The button that goes back to the default shortcut (%1).</extracomment>
        <translation>Restore %1</translation>
    </message>
    <message>
        <source>%1 est déjà pris par une autre application.</source>
        <translation>%1 is already taken by another application.</translation>
    </message>
    <message>
        <source>%1 le remplace pour l’instant.</source>
        <translation>%1 stands in for it for now.</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Réglages</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Raccourci de dictée</source>
        <translation>Dictation shortcut</translation>
    </message>
    <message>
        <source>Il démarre l’écoute, puis la termine. Il fonctionne depuis toutes les apps.</source>
        <translation>It starts listening, then stops. It works from every app.</translation>
    </message>
    <message>
        <source>À TOI</source>
        <extracomment>On a dot-matrix display while the new shortcut is awaited, in capitals.</extracomment>
        <translation>YOUR TURN</translation>
    </message>
    <message>
        <source>Changer le raccourci</source>
        <translation>Change shortcut</translation>
    </message>
    <message>
        <source>Annuler</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Sons de dictée</source>
        <translation>Dictation sounds</translation>
    </message>
    <message>
        <source>Deux notes quand le micro s’ouvre, deux quand il se ferme.</source>
        <translation>Two notes when the mic turns on, two when it turns off.</translation>
    </message>
    <message>
        <source>Garder l’historique</source>
        <translation>Keep history</translation>
    </message>
    <message>
        <source>Les dernières dictées et tâches restent sur cet ordinateur (500 au plus, 90 jours), dans le menu « Dernières dictées ». Désactivé, rien de nouveau n’est gardé.</source>
        <translation>Recent dictations and tasks stay on this computer (500 at most, 90 days), in the “Recent Dictations” menu. When off, nothing new is kept.</translation>
    </message>
    <message>
        <source>Effacer l’historique</source>
        <translation>Clear history</translation>
    </message>
    <message>
        <source>Historique effacé.</source>
        <translation>History cleared.</translation>
    </message>
    <message>
        <source>Coller dans la fenêtre active</source>
        <translation>Paste into the active window</translation>
    </message>
    <message>
        <source>Après une dictée, le texte reste dans le presse-papiers et se colle aussi là où tu écrivais (Ctrl+V, ou Ctrl+Maj+V dans un terminal). Sous Wayland, le bureau te demande une fois ton accord.</source>
        <translation>After a dictation, the text stays on the clipboard and is also pasted where you were typing (Ctrl+V, or Ctrl+Shift+V in a terminal). On Wayland, the desktop asks for your permission once.</translation>
    </message>
    <message>
        <source>Lancer Tessary à l’ouverture de session</source>
        <translation>Start Tessary when you log in</translation>
    </message>
    <message>
        <source>Tessary démarre avec ton bureau, prêt à dicter.</source>
        <translation>Tessary starts with your desktop, ready to dictate.</translation>
    </message>
    <message>
        <source>Transcription</source>
        <extracomment>The settings card of the speech recogniser.</extracomment>
        <translation>Transcription</translation>
    </message>
    <message>
        <source>Langue parlée</source>
        <translation>Language spoken</translation>
    </message>
    <message>
        <source>Français</source>
        <translation>Français</translation>
    </message>
    <message>
        <source>English</source>
        <extracomment>The name of the English language, as English speakers write it.</extracomment>
        <translation>English</translation>
    </message>
    <message>
        <source>Automatique</source>
        <extracomment>The recogniser finds the language spoken by itself.</extracomment>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>La détection automatique est plus lente : le modèle cherche d’abord la langue de chaque dictée.</source>
        <translation>Automatic detection is slower: the model first works out the language of each dictation.</translation>
    </message>
    <message>
        <source>Modèle</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Choisir un fichier…</source>
        <translation>Choose a File…</translation>
    </message>
    <message>
        <source>Mots à reconnaître</source>
        <translation>Words to recognise</translation>
    </message>
    <message>
        <source>Noms de clients, de collègues, mots de ton métier : un par ligne. Ils accompagnent chaque dictée.</source>
        <translation>Names of clients and colleagues, words of your trade: one per line. They go with every dictation.</translation>
    </message>
    <message>
        <source>Effacer</source>
        <extracomment>The button that confirms clearing the history.</extracomment>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation>Microphone</translation>
    </message>
</context>
<context>
    <name>Shortcut</name>
    <message>
        <source>espace</source>
        <extracomment>The space bar, as a key cap and in a shortcut&apos;s title (&quot;Ctrl+Alt+Espace&quot;).</extracomment>
        <translation>space</translation>
    </message>
    <message>
        <source>Maj</source>
        <extracomment>The Shift key, as a key cap and in a shortcut&apos;s title (&quot;Ctrl+Maj+V&quot;).</extracomment>
        <translation>Shift</translation>
    </message>
</context>
<context>
    <name>ShortcutKeycaps</name>
    <message>
        <source>Raccourci %1</source>
        <translation>Shortcut %1</translation>
    </message>
</context>
<context>
    <name>Snapshots</name>
    <message>
        <source>Réaliser un prototype</source>
        <extracomment>A sample task&apos;s title in the pictures of the overlay.</extracomment>
        <translation>Build a prototype</translation>
    </message>
    <message>
        <source>Mets-moi un proto à faire pour le client Dupont deadline vendredi.</source>
        <extracomment>A sample dictated sentence in the pictures of the overlay.</extracomment>
        <translation>Put down a prototype to build for the client Dupont, deadline Friday.</translation>
    </message>
</context>
<context>
    <name>TaskDraft</name>
    <message>
        <source>À faire</source>
        <translation>To do</translation>
    </message>
    <message>
        <source>En cours</source>
        <translation>In progress</translation>
    </message>
    <message>
        <source>En attente</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>Terminé</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Écris l’échéance sous la forme AAAA-MM-JJ (par exemple 2026-12-18), ou laisse-la vide.</source>
        <translation>Write the due date as YYYY-MM-DD (for example 2026-12-18), or leave it empty.</translation>
    </message>
    <message>
        <source>Cette date est passée.</source>
        <translation>This date has passed.</translation>
    </message>
</context>
<context>
    <name>Tessary::AccountController</name>
    <message>
        <source>Le lien de connexion a expiré. Relance la connexion.</source>
        <translation>The sign-in link has expired. Start signing in again.</translation>
    </message>
    <message>
        <source>Le serveur Tessary est injoignable. Est-il lancé ?</source>
        <translation>The Tessary server cannot be reached. Is it running?</translation>
    </message>
    <message>
        <source>Le serveur de ton compte ne répond pas (%1).</source>
        <translation>Your account’s server is not responding (%1).</translation>
    </message>
    <message>
        <source>Cet ordinateur n’est plus relié à ton compte.</source>
        <translation>This computer is no longer linked to your account.</translation>
    </message>
    <message>
        <source>Cet ordinateur a oublié sa connexion. Le serveur ne sait pas la révoquer : délie-le aussi depuis la page de ton compte.</source>
        <translation>This computer has forgotten its sign-in. The server cannot revoke it: unlink the computer from your account page too.</translation>
    </message>
    <message>
        <source>Cet ordinateur a oublié sa connexion, mais le serveur n’a pas pu être prévenu : délie-le aussi depuis la page de ton compte.</source>
        <translation>This computer has forgotten its sign-in, but the server could not be told: unlink the computer from your account page too.</translation>
    </message>
</context>
<context>
    <name>Tessary::ShortcutBinding</name>
    <message>
        <source>Les raccourcis globaux ne sont pas disponibles sous Wayland. Associe la commande « tessary --toggle » à un raccourci dans les réglages de ton bureau.</source>
        <translation>Global shortcuts are not available on Wayland. Bind the command “tessary --toggle” to a shortcut in your desktop’s settings.</translation>
    </message>
    <message>
        <source>Le raccourci %1 est déjà pris. Choisis-en un autre dans les Réglages.</source>
        <translation>The shortcut %1 is already taken. Choose another one in Settings.</translation>
    </message>
    <message>
        <source>Le raccourci %1 est déjà pris par une autre application : %2 lance la dictée pour l’instant. Choisis-en un autre dans les Réglages.</source>
        <translation>The shortcut %1 is already taken by another application: %2 starts dictation for now. Choose another one in Settings.</translation>
    </message>
    <message>
        <source>Dicter</source>
        <extracomment>The name of the dictation shortcut in the desktop&apos;s shortcut settings (the verb &quot;dictate&quot;).</extracomment>
        <translation>Dictate</translation>
    </message>
</context>
<context>
    <name>Tessary::SidecarProcess</name>
    <message>
        <source>Le moteur de transcription est introuvable. Réinstalle Tessary.</source>
        <translation>The transcription engine cannot be found. Reinstall Tessary.</translation>
    </message>
    <message>
        <source>Le moteur de transcription est introuvable. Relance scripts/setup.</source>
        <translation>The transcription engine cannot be found. Run scripts/setup again.</translation>
    </message>
    <message>
        <source>Le moteur de transcription s&apos;arrête au démarrage. Détail dans %1.</source>
        <translation>The transcription engine stops as it starts. Details in %1.</translation>
    </message>
    <message>
        <source>Aucun port local n&apos;est disponible pour le moteur de transcription.</source>
        <translation>No local port is available for the transcription engine.</translation>
    </message>
    <message>
        <source>Le moteur de transcription n’a pas démarré. La raison est écrite dans tessary.log.</source>
        <translation>The transcription engine did not start. The reason is written to tessary.log.</translation>
    </message>
</context>
<context>
    <name>Tessary::SingleInstance</name>
    <message>
        <source>une adresse est trop longue pour être transmise.</source>
        <translation>an address is too long to be passed on.</translation>
    </message>
    <message>
        <source>message incompris.</source>
        <translation>message not understood.</translation>
    </message>
    <message>
        <source>« urls » doit être une liste d’adresses.</source>
        <translation>“urls” must be a list of addresses.</translation>
    </message>
    <message>
        <source>« command » doit être le nom d’une commande.</source>
        <translation>“command” must be the name of a command.</translation>
    </message>
    <message>
        <source>commande inconnue : %1.</source>
        <translation>unknown command: %1.</translation>
    </message>
</context>
<context>
    <name>Tessary::TessaryApp</name>
    <message>
        <source>Tessary : les commandes « tessary » lancées ensuite ne pourront pas joindre cette instance.</source>
        <translation>Tessary: “tessary” commands run from now on will not be able to reach this instance.</translation>
    </message>
</context>
<context>
    <name>Tessary::TrayMenu</name>
    <message>
        <source>Tessary : aucune zone de notification n’est disponible sur ce bureau ; le raccourci de dictée reste actif.</source>
        <translation>Tessary: no notification area is available on this desktop; the dictation shortcut still works.</translation>
    </message>
    <message>
        <source>Tessary : aucune zone de notification n’est disponible sur ce bureau ; lance une dictée avec « tessary --toggle ».</source>
        <translation>Tessary: no notification area is available on this desktop; start a dictation with “tessary --toggle”.</translation>
    </message>
    <message>
        <source>Aucune dictée pour l’instant</source>
        <translation>No dictations yet</translation>
    </message>
    <message>
        <source>Tâche : </source>
        <translation>Task: </translation>
    </message>
    <message>
        <source>Tâche non envoyée : </source>
        <translation>Unsent task: </translation>
    </message>
    <message>
        <source>Dictée retrouvée : </source>
        <translation>Recovered dictation: </translation>
    </message>
    <message>
        <source>Version de développement (local)</source>
        <translation>Development version (local)</translation>
    </message>
    <message>
        <source>Arrêter la dictée</source>
        <translation>Stop Dictation</translation>
    </message>
    <message>
        <source>Dicter</source>
        <translation>Dictate</translation>
    </message>
    <message>
        <source>Dicter (%1)</source>
        <translation>Dictate (%1)</translation>
    </message>
    <message>
        <source>Dernières dictées</source>
        <translation>Recent Dictations</translation>
    </message>
    <message>
        <source>Transcription prête</source>
        <translation>Transcription ready</translation>
    </message>
    <message>
        <source>Transcription : chargement du modèle…</source>
        <translation>Transcription: loading the model…</translation>
    </message>
    <message>
        <source>Ordinateur relié au compte</source>
        <translation>Computer linked to the account</translation>
    </message>
    <message>
        <source>Se déconnecter</source>
        <translation>Sign Out</translation>
    </message>
    <message>
        <source>Se connecter…</source>
        <translation>Sign In…</translation>
    </message>
    <message>
        <source>Réglages…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>Revoir la présentation</source>
        <translation>Show the Introduction Again</translation>
    </message>
    <message>
        <source>Rechercher des mises à jour…</source>
        <translation>Check for Updates…</translation>
    </message>
    <message>
        <source>Quitter Tessary</source>
        <translation>Quit Tessary</translation>
    </message>
    <message>
        <source>Transcription prête — %1 (%2)</source>
        <extracomment>%1 is the language the recogniser understands (&quot;français&quot;), %2 its model (&quot;small&quot;).</extracomment>
        <translation>Transcription ready — %1 (%2)</translation>
    </message>
    <message>
        <source>Transcription prête — %1</source>
        <translation>Transcription ready — %1</translation>
    </message>
    <message>
        <source>Transcription arrêtée : %1</source>
        <extracomment>The engine&apos;s line once it has stopped; %1 is why (the tray shortens a long one).</extracomment>
        <translation>Transcription stopped: %1</translation>
    </message>
    <message>
        <source>Ordinateur non relié au compte</source>
        <translation>Computer not linked to the account</translation>
    </message>
    <message>
        <source>Annuler</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Délier cet ordinateur de ton compte ?</source>
        <extracomment>Asked before « Se déconnecter » unlinks this computer; the button that goes ahead reads « Délier ».</extracomment>
        <translation>Unlink this computer from your account?</translation>
    </message>
    <message>
        <source>Délier</source>
        <translation>Unlink</translation>
    </message>
</context>
<context>
    <name>Tessary::UpdateController</name>
    <message>
        <source>L’adresse du flux de mises à jour n’est pas une adresse HTTPS.</source>
        <translation>The update feed’s address is not an HTTPS address.</translation>
    </message>
    <message>
        <source>Le serveur des mises à jour n’a pas répondu. Réessaie plus tard.</source>
        <translation>The update server did not answer. Try again later.</translation>
    </message>
    <message>
        <source>La réponse du serveur des mises à jour est illisible.</source>
        <translation>The update server’s answer cannot be read.</translation>
    </message>
    <message>
        <source>Tessary %1 est disponible. Tu as la version %2.</source>
        <translation>Tessary %1 is available. You have version %2.</translation>
    </message>
    <message>
        <source>Tessary est à jour (version %1).</source>
        <translation>Tessary is up to date (version %1).</translation>
    </message>
    <message>
        <source>Impossible de rechercher les mises à jour.</source>
        <translation>Could not check for updates.</translation>
    </message>
    <message>
        <source>Mises à jour de Tessary</source>
        <translation>Tessary Updates</translation>
    </message>
    <message>
        <source>Ouvrir la page de téléchargement</source>
        <translation>Open the Download Page</translation>
    </message>
    <message>
        <source>Plus tard</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TranscriptText</name>
    <message>
        <source>« %1 »</source>
        <extracomment>The heard sentence (%1) between quotation marks, each one space away from it.</extracomment>
        <translation>“%1”</translation>
    </message>
</context>
<context>
    <name>Transcription</name>
    <message>
        <source>Le moteur de transcription charge encore son modèle. Réessaie dans quelques secondes.</source>
        <translation>The transcription engine is still loading its model. Try again in a few seconds.</translation>
    </message>
    <message>
        <source>anglais</source>
        <extracomment>The languages a speech recogniser may understand, as in &quot;Transcription : anglais&quot;.</extracomment>
        <translation>English</translation>
    </message>
    <message>
        <source>français</source>
        <translation>French</translation>
    </message>
    <message>
        <source>allemand</source>
        <translation>German</translation>
    </message>
    <message>
        <source>espagnol</source>
        <translation>Spanish</translation>
    </message>
    <message>
        <source>italien</source>
        <translation>Italian</translation>
    </message>
    <message>
        <source>portugais</source>
        <translation>Portuguese</translation>
    </message>
    <message>
        <source>néerlandais</source>
        <translation>Dutch</translation>
    </message>
    <message>
        <source>russe</source>
        <translation>Russian</translation>
    </message>
    <message>
        <source>chinois</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>japonais</source>
        <translation>Japanese</translation>
    </message>
    <message>
        <source>plusieurs langues</source>
        <translation>several languages</translation>
    </message>
    <message>
        <source>Ce fichier est trop long (plus de 2 heures).</source>
        <translation>This file is too long (more than 2 hours).</translation>
    </message>
    <message>
        <source>Fréquence d&apos;échantillonnage non prise en charge (%1 Hz).</source>
        <translation>Unsupported sample rate (%1 Hz).</translation>
    </message>
    <message>
        <source>Le moteur de transcription ne répond pas.</source>
        <translation>The transcription engine is not responding.</translation>
    </message>
    <message>
        <source>Le moteur de transcription a refusé la demande : ce n’est pas celui que Tessary a lancé.</source>
        <translation>The transcription engine refused the request: it is not the one Tessary started.</translation>
    </message>
    <message>
        <source>Le moteur de transcription n’a pas pu ouvrir le fichier audio.</source>
        <translation>The transcription engine could not open the audio file.</translation>
    </message>
    <message>
        <source>Ce fichier est trop volumineux pour le moteur de transcription.</source>
        <translation>This file is too large for the transcription engine.</translation>
    </message>
    <message>
        <source>Ce fichier audio n’est pas dans un format que le moteur de transcription lit.</source>
        <translation>This audio file is not in a format the transcription engine can read.</translation>
    </message>
    <message>
        <source>Le moteur de transcription a échoué sur ce fichier.</source>
        <translation>The transcription engine failed on this file.</translation>
    </message>
    <message>
        <source>Tessary comprend l’anglais pour l’instant.</source>
        <translation>Tessary understands English for now.</translation>
    </message>
    <message>
        <source>Tessary comprend l’anglais.</source>
        <translation>Tessary understands English.</translation>
    </message>
    <message>
        <source>Tessary comprend le français.</source>
        <translation>Tessary understands French.</translation>
    </message>
    <message>
        <source>Tessary reconnaît la langue que tu parles.</source>
        <translation>Tessary recognises the language you speak.</translation>
    </message>
    <message>
        <source>Tessary comprend : %1.</source>
        <extracomment>%1 is a language&apos;s name (&quot;allemand&quot;).</extracomment>
        <translation>Tessary understands: %1.</translation>
    </message>
    <message>
        <source>Télécharger le modèle français (≈ %1)</source>
        <extracomment>%1 is what the download brings over the network (&quot;970 Mo&quot;).</extracomment>
        <translation>Download the French model (≈ %1)</translation>
    </message>
    <message>
        <source>Télécharger le modèle anglais (≈ %1)</source>
        <translation>Download the English model (≈ %1)</translation>
    </message>
    <message>
        <source>Télécharger le modèle multilingue (≈ %1)</source>
        <translation>Download the multilingual model (≈ %1)</translation>
    </message>
    <message>
        <source>Annuler</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Reprendre le téléchargement</source>
        <translation>Resume the Download</translation>
    </message>
    <message>
        <source>Réessayer</source>
        <translation>Try Again</translation>
    </message>
    <message>
        <source>Le modèle %1 comprend le français, l’anglais et %2 autres langues, sur cet ordinateur : rien n’est envoyé. %3 une fois prêt.</source>
        <extracomment>What the recommended model brings; %1 its name (&quot;small&quot;), %2 a number of languages, %3 its size once installed (&quot;260 Mo&quot;).</extracomment>
        <translation>The %1 model understands French, English and %2 other languages, on this computer: nothing is sent. %3 once ready.</translation>
    </message>
    <message>
        <source>Tu peux continuer et dicter en anglais en attendant : le modèle servira dès la dictée suivante.</source>
        <translation>You can go on and dictate in English meanwhile: the model takes over from the next dictation.</translation>
    </message>
    <message>
        <source>Le modèle %1 est installé : Tessary s’en sert dès la prochaine dictée.</source>
        <extracomment>%1 is the name of the model in use (&quot;small&quot;).</extracomment>
        <translation>The %1 model is installed: Tessary uses it from the next dictation on.</translation>
    </message>
    <message>
        <source>Choisir un modèle de transcription</source>
        <translation>Choose a Transcription Model</translation>
    </message>
    <message>
        <source>Modèles whisper.cpp (*.bin);;Tous les fichiers (*)</source>
        <extracomment>The file chooser&apos;s filter; keep &quot;(*.bin)&quot; as it is.</extracomment>
        <translation>whisper.cpp models (*.bin);;All files (*)</translation>
    </message>
    <message>
        <source>Le moteur de transcription ne peut pas transcrire : sa configuration n’est pas utilisable. La raison est écrite dans %1.</source>
        <translation>The transcription engine cannot transcribe: its configuration cannot be used. The reason is written to %1.</translation>
    </message>
    <message>
        <source>Le moteur de transcription ne peut pas transcrire : son modèle ne se charge pas. La raison est écrite dans %1.</source>
        <translation>The transcription engine cannot transcribe: its model does not load. The reason is written to %1.</translation>
    </message>
    <message>
        <source>Le moteur de transcription ne peut pas transcrire. La raison est écrite dans %1.</source>
        <translation>The transcription engine cannot transcribe. The reason is written to %1.</translation>
    </message>
</context>
<context>
    <name>Views</name>
    <message>
        <source>Tessary ne peut pas afficher cette fenêtre : une partie de son interface manque sur cet ordinateur. Réinstalle Tessary ; la raison est écrite dans %1.</source>
        <translation>Tessary cannot show this window: part of its interface is missing on this computer. Reinstall Tessary; the reason is written to %1.</translation>
    </message>
    <message>
        <source>Fermer</source>
        <translation>Close</translation>
    </message>
</context>
</TS>
