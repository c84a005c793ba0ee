/*
 * Builds the tray's wording from a TrayStatus: each text exists in four UTF-8 versions and the
 * language picks one. toolTip stacks up to three parts, first the link and battery, then the
 * connection test from testLine, then the hint from typingProblem; a test or typing part that
 * comes back empty takes no line. Nothing is kept between calls, so the result depends on the
 * arguments alone. A new text must come in all four languages in the same order and keep its %1
 * and %2 markers, which are filled in by number.
 */
#include "ui/TrayTexts.h"

#include "app/LinkTypeNames.h"
#include "ui/TrayMenu2.h"

#include <QStringList>

namespace {

// The column count of kProblemWords. A new ConnectionProblem needs this raised and a column added
// to every row, or problemWords gives it the empty text.
constexpr int kProblems = 6; // by ConnectionProblem

using Words = const char* const[kLanguageCount];

// The entries run German, French, Italian, English, and languageIndex has to follow that order. A
// row with an entry too few still compiles and ends in a null pointer.
Words kTagLine = {"Einzahlungsscheine scannen", "Scanner les bulletins de versement",
                  "Scansionare polizze di versamento", "Scan payment slips"};

Words kNotConnected = {"Zettik nicht verbunden", "Zettik non connecté", "Zettik non connesso", "Zettik not connected"};
// %1 the link, %2 the battery level in percent.
Words kConnected = {"Zettik über %1 verbunden\nAkku %2 %", "Zettik connecté par %1\nBatterie %2 %",
                    "Zettik connesso via %1\nBatteria %2 %", "Zettik %1 connected\nBattery %2 %"};

// %1 the link under test.
Words kTestRunning = {"Verbindungstest läuft (%1) …", "Test de connexion en cours (%1) …",
                      "Test di connessione in corso (%1) …", "Connection test running (%1) …"};
Words kTestPassed = {"Verbindungstest erfolgreich (%1)", "Test de connexion réussi (%1)",
                     "Test di connessione riuscito (%1)", "Connection test passed (%1)"};
// %2 why it failed.
Words kTestFailed = {"Verbindungstest fehlgeschlagen (%1): %2", "Échec du test de connexion (%1) : %2",
                     "Test di connessione fallito (%1): %2", "Connection test failed (%1): %2"};

// The same words as the pages', by ConnectionProblem.
const char* const kProblemWords[kLanguageCount][kProblems] = {
    {"", "keine Antwort innert 15 s", "Schlüssel abgelehnt", "Bluetooth ist ausgeschaltet",
     "kein TLS-Schlüssel gespeichert", "der Scanner lehnt die Verbindung ab"},
    {"", "pas de réponse en 15 s", "clé refusée", "Bluetooth est désactivé", "aucune clé TLS enregistrée",
     "le scanner refuse la connexion"},
    {"", "nessuna risposta entro 15 s", "chiave rifiutata", "Bluetooth è disattivato", "nessuna chiave TLS salvata",
     "lo scanner rifiuta la connessione"},
    {"", "no answer within 15 s", "key refused", "Bluetooth is off", "no TLS key stored",
     "the scanner refused the connection"},
};

Words kXWaylandOnly = {
    "Zettik tippt nur in Programme, die unter XWayland laufen; andere Programme erhalten keine Tasten.",
    "Zettik ne tape que dans les programmes qui tournent sous XWayland ; les autres ne reçoivent aucune touche.",
    "Zettik digita solo nei programmi che girano sotto XWayland; gli altri non ricevono alcun tasto.",
    "Zettik types only into programs that run under XWayland; other programs receive no keystrokes.",
};
Words kNothingTyped = {
    "Zettik kann auf diesem Desktop nicht tippen: Scans werden gelesen, aber nicht eingegeben.",
    "Zettik ne peut pas taper sur ce bureau : les scans sont lus, mais rien n'est saisi.",
    "Zettik non può digitare su questo desktop: le scansioni vengono lette, ma non digitate.",
    "Zettik cannot type on this desktop: scans are read, but nothing is typed.",
};
Words kAsksOnce = {
    "Beim ersten Tippen fragt der Desktop einmal, ob Zettik die Tastatur steuern darf: erlauben Sie es, damit die "
    "Scans getippt werden.",
    "À la première saisie, le bureau demande une fois si Zettik peut piloter le clavier : autorisez-le pour que les "
    "scans soient tapés.",
    "Alla prima digitazione il desktop chiede una volta se Zettik può controllare la tastiera: consentitelo perché le "
    "scansioni vengano digitate.",
    "When Zettik first types, the desktop asks once whether Zettik may control the keyboard: allow it so that your "
    "scans are typed.",
};
Words kRefused = {
    "Der Desktop hat Zettik das Tippen nicht erlaubt; der nächste Scan fragt erneut.",
    "Le bureau n'a pas autorisé Zettik à taper ; le prochain scan redemande.",
    "Il desktop non ha permesso a Zettik di digitare; la prossima scansione lo chiede di nuovo.",
    "The desktop did not let Zettik type; the next scan asks again.",
};

// Converts from UTF-8 because the literals hold umlauts and accents. As a parameter `Words` is
// only a pointer, so nothing here checks the index: languageIndex must stay below kLanguageCount.
QString word(Words words, Language appLang)
{
    return QString::fromUtf8(words[languageIndex(appLang)]);
}

QString problemWords(ConnectionProblem problem, int lang)
{
    const int kind = int(problem);
    // The number is checked before it indexes: 5 still reads the last column, while 6 or -1 falls
    // back to column 0 and gives an empty string.
    return QString::fromUtf8(kProblemWords[lang][kind > 0 && kind < kProblems ? kind : 0]);
}

QString testLine(const TrayStatus& status, Language appLang)
{
    // A running test comes first, so an earlier result stays hidden until testingLink is None
    // again.
    if (status.testingLink != LinkType::None)
        return word(kTestRunning, appLang).arg(userLinkName(status.testingLink, appLang));
    if (status.testedLink == LinkType::None)
        return {};
    const QString link = userLinkName(status.testedLink, appLang);
    if (status.testProblem == ConnectionProblem::None)
        return word(kTestPassed, appLang).arg(link);
    // One arg call with both values fills %1 and %2 in a single pass, so a percent sign inside a
    // value is not taken for a marker.
    return word(kTestFailed, appLang).arg(link, problemWords(status.testProblem, languageIndex(appLang)));
}

} // namespace

namespace TrayTexts {

QString tagLine(Language appLang)
{
    return word(kTagLine, appLang);
}

QString toolTip(const TrayStatus& status, Language appLang)
{
    const QString link = userLinkName(status.linkType, appLang);
    // An empty link name, not the link type itself, selects the text for no connection, which
    // leaves the battery out. Otherwise the chained calls fill %1, then %2: at level 80 the
    // English part ends in "Battery 80 %", on a line of its own through the newline in the text.
    QStringList lines{link.isEmpty() ? word(kNotConnected, appLang)
                                     : word(kConnected, appLang).arg(link).arg(status.battery)};
    const QString test = testLine(status, appLang);
    if (!test.isEmpty())
        lines << test;
    const QString typing = typingProblem(status.typing, appLang);
    if (!typing.isEmpty())
        lines << typing;
    return lines.join(QLatin1Char('\n'));
}

QString typingProblem(TypingProblem problem, Language appLang)
{
    // None and numbers outside the enum reach the empty return at the end, which toolTip takes as
    // no line to add.
    switch (problem) {
    case TypingProblem::XWaylandOnly:
        return word(kXWaylandOnly, appLang);
    case TypingProblem::Nothing:
        return word(kNothingTyped, appLang);
    case TypingProblem::AsksOnce:
        return word(kAsksOnce, appLang);
    case TypingProblem::Refused:
        return word(kRefused, appLang);
    case TypingProblem::None:
        break;
    }
    return {};
}

} // namespace TrayTexts
