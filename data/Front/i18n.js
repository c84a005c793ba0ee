// The pages' texts in German, French, Italian and English, indexed by the
// application's language number (0 de, 1 fr, 2 it, 3 en).
"use strict";

var I18n = (function () {
    var CODES = ["de", "fr", "it", "en"];
    var T = {
        title: ["Zettik Einstellungen", "Paramètres Zettik", "Impostazioni Zettik", "Zettik Settings"],
        tabLang: ["Sprache", "Langue", "Lingua", "Language"],
        tabGeneral: ["Allgemein", "Général", "Generale", "General"],
        tabTest: ["Test Center", "Centre de test", "Centro test", "Test Center"],
        langHeading: ["Sprache der Dialoge", "Langue des dialogues", "Lingua dei dialoghi", "Dialog language"],
        langHint: ["Menü, Dialoge und diese Seiten erscheinen in der gewählten Sprache.",
                   "Le menu, les dialogues et ces pages s'affichent dans la langue choisie.",
                   "Menu, dialoghi e queste pagine appaiono nella lingua scelta.",
                   "The menu, the dialogs and these pages appear in the chosen language."],
        softwareHeading: ["Finanzsoftware", "Logiciel financier", "Software finanziario", "Financial software"],
        softwareHint: ["Ihre bevorzugte Software erscheint im Menü; die gewählte empfängt die Scans.",
                       "Vos logiciels préférés apparaissent dans le menu ; celui choisi reçoit les scans.",
                       "Il software preferito appare nel menu; quello scelto riceve le scansioni.",
                       "Your preferred software appears in the menu; the selected one receives the scans."],
        available: ["Verfügbar", "Disponibles", "Disponibili", "Available"],
        preferred: ["Bevorzugt", "Préférés", "Preferiti", "Preferred"],
        add: ["Hinzufügen", "Ajouter", "Aggiungi", "Add"],
        remove: ["Entfernen", "Retirer", "Rimuovi", "Remove"],
        up: ["Nach oben", "Monter", "Su", "Up"],
        down: ["Nach unten", "Descendre", "Giù", "Down"],
        choose: ["Auswählen", "Choisir", "Scegli", "Select"],
        selected: ["Ausgewählt:", "Choisi :", "Scelto:", "Selected:"],
        noneSelected: ["keine", "aucun", "nessuno", "none"],
        noSoftware: ["Die Konfigurationsdatei enthält keine Finanzsoftware.",
                     "Le fichier de configuration ne contient aucun logiciel financier.",
                     "Il file di configurazione non contiene alcun software finanziario.",
                     "The configuration file lists no financial software."],
        startHeading: ["Programmstart", "Démarrage", "Avvio", "Start-up"],
        startWithDesktop: ["Zettik mit dem Desktop starten", "Démarrer Zettik avec le bureau",
                           "Avviare Zettik con il desktop", "Start Zettik with the desktop"],
        startHint: ["Zettik erscheint nach der Anmeldung im Infobereich.",
                    "Zettik apparaît dans la zone de notification après la connexion.",
                    "Zettik appare nell'area di notifica dopo l'accesso.",
                    "Zettik appears in the notification area after you log in."],
        tlsHeading: ["TLS-Schlüssel", "Clé TLS", "Chiave TLS", "TLS key"],
        tlsPresent: ["Ein Schlüssel ist gespeichert.", "Une clé est enregistrée.", "Una chiave è salvata.",
                     "A key is stored."],
        tlsKey: ["Schlüssel der Scanner (hexadezimal)", "Clé des scanners (hexadécimale)",
                 "Chiave degli scanner (esadecimale)", "The scanners' key (hexadecimal)"],
        tlsStore: ["Speichern", "Enregistrer", "Salva", "Store"],
        tlsStored: ["Gespeichert; gilt ab der nächsten Verbindung.", "Enregistrée ; valable dès la prochaine connexion.",
                    "Salvata; vale dalla prossima connessione.", "Stored; used from the next connection on."],
        aboutHeading: ["Über Zettik", "À propos de Zettik", "Informazioni su Zettik", "About Zettik"],
        version: ["Version", "Version", "Versione", "Version"],
        support: ["Support-Webseite öffnen", "Ouvrir le site d'assistance", "Apri il sito di supporto",
                  "Open the support web site"],
        deviceHeading: ["Gerät", "Appareil", "Dispositivo", "Device"],
        connection: ["Verbindung", "Connexion", "Connessione", "Connection"],
        battery: ["Batterie", "Batterie", "Batteria", "Battery"],
        firmware: ["Firmware", "Micrologiciel", "Firmware", "Firmware"],
        conn0: ["nicht verbunden", "non connecté", "non connesso", "not connected"],
        conn1: ["USB", "USB", "USB", "USB"],
        conn2: ["Bluetooth", "Bluetooth", "Bluetooth", "Bluetooth"],
        conn3: ["WLAN", "WiFi", "WiFi", "WiFi"],
        interfaceHeading: ["Schnittstelle", "Interface", "Interfaccia", "Interface"],
        interfaceHint: ["Das verbundene Gerät wechselt auf die gewählte Schnittstelle; danach wird die Verbindung getestet.",
                        "L'appareil connecté passe à l'interface choisie, puis la connexion est testée.",
                        "Il dispositivo connesso passa all'interfaccia scelta, poi la connessione viene testata.",
                        "The connected device switches to the chosen interface; the connection is then tested."],
        testRunning: ["Verbindungstest läuft …", "Test de connexion en cours …", "Test di connessione in corso …",
                      "Connection test running …"],
        testOk: ["Verbindungstest erfolgreich", "Test de connexion réussi", "Test di connessione riuscito",
                 "Connection test passed"],
        testFailed: ["Verbindungstest fehlgeschlagen", "Échec du test de connexion", "Test di connessione fallito",
                     "Connection test failed"],
        needDevice: ["Zuerst das Gerät verbinden.", "Connectez d'abord l'appareil.", "Collegare prima il dispositivo.",
                     "Connect the device first."],
        wifiHeading: ["WLAN-Netzwerke", "Réseaux WiFi", "Reti WiFi", "WiFi networks"],
        wifiCurrent: ["Aktuelles Netzwerk:", "Réseau actuel :", "Rete attuale:", "Current network:"],
        search: ["Netzwerke suchen", "Rechercher des réseaux", "Cerca reti", "Search networks"],
        searching: ["Suche läuft …", "Recherche …", "Ricerca …", "Searching …"],
        noNetworks: ["Keine Netzwerke gefunden", "Aucun réseau trouvé", "Nessuna rete trovata", "No networks found"],
        password: ["Passwort", "Mot de passe", "Password", "Password"],
        userName: ["Benutzername (optional)", "Nom d'utilisateur (facultatif)", "Nome utente (facoltativo)",
                   "User name (optional)"],
        connect: ["Verbinden", "Connecter", "Connetti", "Connect"],
        connectSent: ["Das Gerät verbindet sich mit", "L'appareil se connecte à", "Il dispositivo si connette a",
                      "The device is connecting to"],
        scanHeading: ["Letzter Scan", "Dernier scan", "Ultima scansione", "Last scan"],
        scanNone: ["Noch kein Scan. Ziehen Sie das Gerät über einen Einzahlungsschein.",
                   "Aucun scan. Passez l'appareil sur un bulletin de versement.",
                   "Nessuna scansione. Passate il dispositivo su una polizza di versamento.",
                   "No scan yet. Pull the device over a payment slip."],
        result0: ["Fehler beim Scannen", "Erreur de scan", "Errore di scansione", "Scan error"],
        result1: ["QR-Code gelesen", "Code QR lu", "Codice QR letto", "QR code read"],
        result2: ["Codierzeile gelesen", "Ligne de codage lue", "Riga di codifica letta", "Code line read"],
        result254: ["Codierzeile ungültig", "Ligne de codage invalide", "Riga di codifica non valida",
                    "Code line invalid"],
        result3: ["IBAN gelesen", "IBAN lu", "IBAN letto", "IBAN read"],
        result253: ["IBAN ungültig", "IBAN invalide", "IBAN non valido", "IBAN invalid"],
        result4: ["Strichcode gelesen", "Code-barres lu", "Codice a barre letto", "Barcode read"],
        result5: ["Text gelesen", "Texte lu", "Testo letto", "Text read"],
        offline: ["Keine Verbindung zur Zettik-Anwendung.", "Pas de connexion à l'application Zettik.",
                  "Nessuna connessione all'applicazione Zettik.", "No connection to the Zettik application."],
        wizardTitle: ["Willkommen bei Zettik", "Bienvenue dans Zettik", "Benvenuti in Zettik", "Welcome to Zettik"],
        wizardIntro: ["In vier Schritten ist Ihr Zettik bereit.", "Votre Zettik est prêt en quatre étapes.",
                      "Il vostro Zettik è pronto in quattro passi.", "Your Zettik is ready in four steps."],
        step1: ["Sprache", "Langue", "Lingua", "Language"],
        step2: ["Finanzsoftware", "Logiciel", "Software", "Software"],
        step3: ["Verbindung", "Connexion", "Connessione", "Connection"],
        step4: ["Testscan", "Scan de test", "Scansione di prova", "Test scan"],
        wizSoftware: ["In welche Software sollen die Zahlungen getippt werden?",
                      "Dans quel logiciel les paiements doivent-ils être saisis ?",
                      "In quale software devono essere digitati i pagamenti?",
                      "Which software should the payments be typed into?"],
        wizConnection: ["Schalten Sie das Gerät ein und verbinden Sie es per USB-Kabel, Bluetooth oder WLAN.",
                        "Allumez l'appareil et connectez-le par câble USB, Bluetooth ou WiFi.",
                        "Accendete il dispositivo e collegatelo via cavo USB, Bluetooth o WiFi.",
                        "Switch the device on and connect it by USB cable, Bluetooth or WiFi."],
        wizConnected: ["Gerät verbunden über", "Appareil connecté par", "Dispositivo collegato via",
                       "Device connected by"],
        wizWaiting: ["Warte auf das Gerät …", "En attente de l'appareil …", "In attesa del dispositivo …",
                     "Waiting for the device …"],
        wizScan: ["Scannen Sie jetzt einen Einzahlungsschein oder eine QR-Rechnung.",
                  "Scannez maintenant un bulletin de versement ou une facture QR.",
                  "Scansionate ora una polizza di versamento o una fattura QR.",
                  "Now scan a payment slip or a QR bill."],
        wizDone: ["Alles bereit. Zettik läuft im Infobereich weiter.",
                  "Tout est prêt. Zettik continue dans la zone de notification.",
                  "Tutto pronto. Zettik continua nell'area di notifica.",
                  "All set. Zettik keeps running in the notification area."],
        back: ["Zurück", "Retour", "Indietro", "Back"],
        next: ["Weiter", "Suivant", "Avanti", "Next"],
        finish: ["Fertig", "Terminer", "Fine", "Finish"],
        skip: ["Überspringen", "Passer", "Salta", "Skip"]
    };

    var current = 3;

    function text(key) {
        var row = T[key];
        return row ? row[current] : key;
    }

    // Writes every element's text that names a key in data-i18n (and the
    // placeholder of those naming one in data-i18n-placeholder).
    function apply(lang) {
        current = lang >= 0 && lang <= 3 ? lang : 0;
        document.documentElement.lang = CODES[current];
        document.querySelectorAll("[data-i18n]").forEach(function (element) {
            element.textContent = text(element.getAttribute("data-i18n"));
        });
        document.querySelectorAll("[data-i18n-placeholder]").forEach(function (element) {
            element.placeholder = text(element.getAttribute("data-i18n-placeholder"));
        });
        document.title = text(document.body.dataset.title || "title");
    }

    return { apply: apply, text: text, lang: function () { return current; } };
})();
