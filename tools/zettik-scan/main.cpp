// zettik-scan: reads pictures and scan recordings headless, through the same
// device playback and recognition pipeline as the application, and prints one
// JSON object per input file.

#include "ScriptOutput.h"
#include "app/ScanRunner.h"

#include "app/Configuration.h"
#include "imaging/BillDocument.h"
#include "platform/InstallData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The status starts at 0 and only ever changes to 1 once the files are being handled; a later file
// that reads well does not set it back. Status 2 is returned before the first input file is
// opened, for a bad command line as well as for a script that does not load.
constexpr int kExitAllRead = 0;
constexpr int kExitSomeUnread = 1;
constexpr int kExitUsage = 2;

// Results of loading a script, as the interpreter gives them.

const char kUsage[] = "Usage: zettik-scan [--verbose] [--all-fonts] [--data DIR] [--images DIR]\n"
                      "                   [--software NAME [--config FILE]] [--password PW] FILE...\n"
                      "\n"
                      "Reads each FILE as the application would: a .zkscan recording is replayed\n"
                      "like a scan from the device, a .png or .jpg (.jpeg) picture as a one-frame\n"
                      "scan, a PDF file page by page for every payment bill on it.\n"
                      "Prints one JSON object per file on its own line:\n"
                      "  {\"file\", \"result\" (result code), \"resultName\" (e.g. \"CodelineSucc\"),\n"
                      "   \"text\" (the reported text or null),\n"
                      "   \"items\": [{\"kind\", \"failed\", \"text\", \"x\", \"y\", \"width\", \"height\"}],\n"
                      "   \"ms\": {\"total\", \"recognition\"},\n"
                      "   \"errors\" (only when playback failed: what failed, and why)}\n"
                      "A PDF file gives {\"file\", \"result\", \"resultName\", \"text\" (its first bill),\n"
                      "   \"pages\", \"pagesWithoutBill\", \"bills\": [{\"page\", \"text\", \"creditor\",\n"
                      "   \"amount\", \"currency\", \"reference\", \"x\", \"y\", \"width\", \"height\"}],\n"
                      "   \"errors\" (only when the file was refused or not read whole)}.\n"
                      "Result codes: 1 QrCodeSucc, 2 CodelineSucc, -2 CodelineFail, 3 IbanSucc,\n"
                      "-3 IbanFail, 5 TextSucc, 0 ScanOperationError (nothing reported).\n"
                      "\n"
                      "Options:\n"
                      "  --data DIR   folder holding \"tessdata\" (default: beside this program, or\n"
                      "               the installed data folder)\n"
                      "  --all-fonts  also read code lines with the general OCR data\n"
                      "  --images DIR save each scan's processed image as DIR/<file name>.png\n"
                      "  --software NAME\n"
                      "               run that software's output script on each result, as the\n"
                      "               application would, and add what it would type: \"keyEvents\"\n"
                      "               ([kind, load] pairs), \"typed\" (their text: characters, Tab\n"
                      "               as \\t, Return and Enter as \\n) and \"clipboard\" when the\n"
                      "               script left text there. Nothing is typed and the desktop's\n"
                      "               clipboard is not touched.\n"
                      "  --config FILE\n"
                      "               the configuration file holding the scripts (default: the\n"
                      "               application's, beside this program)\n"
                      "  --password PW\n"
                      "               the password of locked PDF files\n"
                      "  --verbose    show the pipeline's debug log on standard error\n"
                      "  --help       this text\n"
                      "\n"
                      "Exit status: 0 every file gave a result, 1 some did not or could not be\n"
                      "read whole (see \"errors\"), 2 usage error.\n";

// Global because a Qt message handler is a plain function with no place for state of its own. It
// is set while the options are parsed, after the handler is installed, so debug messages logged
// before that point are dropped.
bool g_verbose = false;

// The suffix decides first, so a name ending in ".pdf" counts as a PDF even when the file is
// missing or holds something else. Other names are judged by their first 1024 bytes.
bool isPdf(const QString& path)
{
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return true;
    // The test for a regular file comes before the open, so that a directory or a pipe is not
    // opened. A file that cannot be opened counts as no PDF and takes the scan path in main().
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) && looksLikePdf(file.read(1024));
}

// Every bill of a PDF file, each with what its script would type when one is
// loaded; result 1 (QrCodeSucc) when there is at least one bill.
QJsonObject pdfJson(const QString& path, const QByteArray& password, ScriptOutput* script)
{
    // The document can hold bills and an error at once, for example when reading stopped part of
    // the way, so the two are reported independently below.
    const BillDocument document = readBillFile(path, password);
    QJsonArray bills;
    for (const DocumentBill& bill : document.bills) {
        QJsonObject b{{"page", bill.page},           {"text", bill.text},         {"creditor", bill.creditor},
                      {"amount", bill.amount},       {"currency", bill.currency}, {"reference", bill.reference},
                      {"x", bill.rect.x()},          {"y", bill.rect.y()},        {"width", bill.rect.width()},
                      {"height", bill.rect.height()}};
        // The script adds its keys to this bill's own object, so it has to run before the append,
        // which stores a copy.
        if (script)
            script->run(1, bill.text, b);
        bills.append(b);
    }
    QJsonArray without;
    for (int page : document.pagesWithoutBill)
        without.append(page);
    // Without a bill "text" is a default QJsonValue, which is null and not undefined, so the key
    // still appears in the output.
    const bool found = !document.bills.isEmpty();
    QJsonObject json{{"file", path},
                     {"result", found ? 1 : 0},
                     {"resultName", found ? "QrCodeSucc" : "ScanOperationError"},
                     {"text", found ? QJsonValue(document.bills.first().text) : QJsonValue()},
                     {"pages", document.pageCount},
                     {"pagesWithoutBill", without},
                     {"bills", bills}};
    // Two bills followed by a page that fails give "result" 1 together with "errors"; main() then
    // ends with status 1 although bills were found.
    if (document.error != BillDocumentError::None)
        json.insert("errors", QJsonArray{document.detail});
    return json;
}

// Whether the command line asks for script output, before the application
// object (which differs then) exists.
bool wantsScriptOutput(int argc, char** argv)
{
    // Looks at the raw words only; the real parsing happens in main(). The word also matches as
    // the value of another option or as the last word without a name, and then the only effect is
    // a GUI application object where a core one would do.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--software") == 0)
            return true;
    }
    return false;
}

void logToStderr(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Warnings and worse pass without --verbose. Everything goes to standard error, so log lines
    // do not mix with the JSON lines on standard output.
    if ((type == QtDebugMsg || type == QtInfoMsg) && !g_verbose)
        return;
    fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    // Declared before the script and the runner, so it is destroyed after them: locals go in
    // reverse order, and Qt objects such as the clipboard need a living application object.
    std::unique_ptr<QCoreApplication> app;
    if (wantsScriptOutput(argc, argv)) {
        // Scripts may put text on the clipboard: the minimal platform's
        // clipboard lives in this process only (and, unlike the offscreen
        // one, the platform frees its screen at exit).
        qputenv("QT_QPA_PLATFORM", "minimal");
        // The platform is chosen inside this constructor, so the variable has to be set before it.
        // Setting it also replaces a value from the user's environment.
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    qInstallMessageHandler(logToStderr);
    QStringList args = app->arguments().mid(1);
    QStringList files;
    QByteArray dataPath;
    bool allFonts = false;
    QString imageDir;
    QString software;
    QString configFile;
    QByteArray password;
    bool scriptOutput = false;
    // Options and files may stand in any order, and a repeated option replaces its earlier value.
    // An option with a value takes the next word whatever it looks like: "--config --verbose"
    // names a configuration file "--verbose".
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Words are handled from left to right, so help is printed only if no unknown option
        // stands before it.
        if (a == "--help" || a == "-h") {
            fputs(kUsage, stdout);
            return kExitAllRead;
        } else if (a == "--verbose") {
            g_verbose = true;
        } else if (a == "--all-fonts") {
            allFonts = true;
        } else if (a == "--images" && i + 1 < args.size()) {
            imageDir = args[++i];
        } else if (a == "--software" && i + 1 < args.size()) {
            software = args[++i];
            // Kept apart from the name, because "--software" with an empty name is still a request
            // for script output and must fail below instead of being ignored.
            scriptOutput = true;
        } else if (a == "--config" && i + 1 < args.size()) {
            configFile = args[++i];
        } else if (a == "--password" && i + 1 < args.size()) {
            // One password serves all PDF files of the call.
            password = args[++i].toUtf8();
        } else if (a == "--data" && i + 1 < args.size()) {
            dataPath = args[++i].toUtf8();
        } else if (a.startsWith("-")) {
            // An option whose value is missing ends here too: with "--data" as the only word, i +
            // 1 is 1 and not below the size 1, so its own branch is skipped. A file whose name
            // starts with a dash has to be given with a folder, as in "./-a.png".
            fprintf(stderr, "zettik-scan: unknown option %s\n\n%s", a.toLocal8Bit().constData(), kUsage);
            return kExitUsage;
        } else {
            files << a;
        }
    }
    // A configuration file is used for scripts only, so --config without --software is refused and
    // not silently ignored.
    if (files.isEmpty() || (!configFile.isEmpty() && !scriptOutput)) {
        fputs(kUsage, stderr);
        return kExitUsage;
    }
    ScriptOutput script;
    if (scriptOutput) {
        if (configFile.isEmpty())
            configFile = Configuration().cciFilePath();
        using Load = ParamEngine::LoadResult;
        // An empty name is not looked up at all but treated as a missing section, which leads to
        // the "no script" message.
        const Load loaded = software.isEmpty() ? Load::SectionMissing : script.load(software, configFile);
        if (loaded == Load::ScriptInvalid || loaded == Load::FileInvalid) {
            fprintf(stderr, "zettik-scan: the script of software '%s' in %s does not load: %s\n",
                    software.toLocal8Bit().constData(), configFile.toLocal8Bit().constData(),
                    script.loadError().toLocal8Bit().constData());
            return kExitUsage;
        }
        // What is left here has no cause to print. Stopping now keeps files from being reported
        // without the script output that was asked for.
        if (loaded != Load::Loaded) {
            fprintf(stderr, "zettik-scan: no script for software '%s' in %s\n", software.toLocal8Bit().constData(),
                    configFile.toLocal8Bit().constData());
            return kExitUsage;
        }
    }

    if (dataPath.isEmpty())
        dataPath = installDataDir().toUtf8();
    // One runner serves all the files, so the data path and font choice are given once.
    ScanRunner runner(dataPath, allFonts);
    QTextStream out(stdout);
    int status = kExitAllRead;
    for (const QString& file : files) {
        if (isPdf(file)) {
            const QJsonObject json = pdfJson(file, password, scriptOutput ? &script : nullptr);
            out << QJsonDocument(json).toJson(QJsonDocument::Compact) << '\n';
            // Flushed after each file, so that a program reading through a pipe gets the line at
            // once and a later crash does not lose it.
            out.flush();
            if (json.value("result").toInt() == 0 || json.contains("errors"))
                status = kExitSomeUnread;
            // The image saving below is skipped for PDF files; --images applies to scans only.
            continue;
        }
        const ScanOutcome outcome = runner.run(file);
        QJsonObject json = ScanRunner::toJson(outcome);
        if (scriptOutput) {
            // Called for every result code, 0 and the negative ones included. It must follow
            // toJson(), since it adds its keys to the finished object.
            script.run(outcome.code, outcome.chosenText(), json);
        }
        out << QJsonDocument(json).toJson(QJsonDocument::Compact) << '\n';
        out.flush();
        // The whole file name is kept in front of the new suffix: "in/slip.jpg" is saved as
        // "slip.jpg.png", so it does not collide with the image of "in/slip.png".
        if (!imageDir.isEmpty() && !outcome.image.isEmpty())
            outcome.image.toQImage(false, false).save(QDir(imageDir).filePath(QFileInfo(file).fileName() + ".png"));
        // A file that could not be read whole may still have given a result,
        // but not necessarily the one its scan holds.
        if (outcome.code == 0 || !outcome.errors.isEmpty())
            status = kExitSomeUnread;
    }
    return status;
}
