/*
 * Reads a bill file in the background, lists what it holds and hands the chosen bill on for
 * typing. openFile() leads to read(), whose worker thread runs the reader and posts the document
 * back to the GUI thread; there a locked file leads to a password question and another read(), and
 * everything else goes to show(). onTypeClicked() then hides the window, gives the focus back and
 * emits sigTypeResult. m_path tells whether a result still belongs to the file wanted, and
 * m_reading blocks typing until the list is filled. The worker uses copies only; the window's
 * members belong to the GUI thread.
 */
#include "ui/BillFileWindow.h"

#include "platform/FocusReturn.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Both the list's icon size and the box into which a payment part is scaled, so the two stay in
// step.
constexpr int kIconWidthPx = 240;
constexpr int kIconHeightPx = 170;
constexpr int kWindowWidthPx = 720;
constexpr int kWindowHeightPx = 560;

// The values are row numbers in kTexts, so a new id needs its row at the same position. kTextCount
// sizes the table and must stay last. A row missing at the end still compiles and leaves null
// pointers, which show as empty texts.
enum TextId {
    Title,
    Reading,
    TypeIn,
    NoBill,
    PagesWithout,
    PasswordNeeded,
    PasswordWrong,
    PasswordLabel,
    Damaged,
    Unreadable,
    TooManyPages,
    PageTooLarge,
    TimeUp,
    Found,
    Reference,
    Page,
    NoAmount,
    DropHint,
    CodelineWord,
    kTextCount
};

// German, French, Italian, English.
const char* const kTexts[kTextCount][kLanguageCount] = {
    {"Rechnungen in %1", "Factures dans %1", "Fatture in %1", "Bills in %1"},
    {"Die Datei wird gelesen …", "Lecture du fichier …", "Lettura del file …", "Reading the file …"},
    {"Eintippen", "Saisir", "Digitare", "Type in"},
    {"In dieser Datei ist kein Einzahlungsschein.", "Ce fichier ne contient aucune facture QR.",
     "Questo file non contiene nessuna fattura QR.", "This file holds no bill."},
    {"Seiten ohne Einzahlungsschein: %1", "Pages sans facture QR : %1", "Pagine senza fattura QR: %1",
     "Pages without a bill: %1"},
    {"Die PDF-Datei ist mit einem Passwort geschützt.", "Le fichier PDF est protégé par un mot de passe.",
     "Il file PDF è protetto da una password.", "The PDF file is protected by a password."},
    {"Das Passwort öffnet die Datei nicht.", "Ce mot de passe n'ouvre pas le fichier.",
     "Questa password non apre il file.", "The password does not open the file."},
    {"Passwort:", "Mot de passe :", "Password:", "Password:"},
    {"Die Datei ist beschädigt oder keine PDF-Datei.", "Le fichier est endommagé ou n'est pas un PDF.",
     "Il file è danneggiato o non è un PDF.", "The file is damaged or not a PDF."},
    {"Die Datei kann nicht gelesen werden: %1", "Impossible de lire le fichier : %1", "Impossibile leggere il file: %1",
     "The file cannot be read: %1"},
    {"Die Datei hat zu viele Seiten, um sie zu lesen (%1).", "Le fichier a trop de pages pour être lu (%1).",
     "Il file ha troppe pagine per essere letto (%1).", "The file has too many pages to be read (%1)."},
    {"Eine Seite der Datei ist zu gross, um sie zu lesen (%1).", "Une page du fichier est trop grande (%1).",
     "Una pagina del file è troppo grande (%1).", "A page of the file is too large to be read (%1)."},
    {"Das Lesen wurde abgebrochen, weil es zu lange dauerte; die Liste zeigt, was bis dahin gefunden wurde.",
     "La lecture a été interrompue car elle durait trop longtemps ; la liste montre ce qui a été trouvé.",
     "La lettura è stata interrotta perché durava troppo; l'elenco mostra ciò che è stato trovato.",
     "Reading stopped because it took too long; the list shows what was found until then."},
    {"Wählen Sie einen Einzahlungsschein und dann «Eintippen».", "Choisissez une facture QR, puis « Saisir ».",
     "Scegliete una fattura QR, poi «Digitare».", "Pick a bill, then \"Type in\"."},
    {"Referenz", "Référence", "Riferimento", "Reference"},
    {"Seite", "page", "pagina", "page"},
    {"ohne Betrag", "sans montant", "senza importo", "no amount"},
    {"Ziehen Sie eine PDF-Rechnung oder ein Bild hierher.", "Déposez ici une facture PDF ou une image.",
     "Trascinate qui una fattura PDF o un'immagine.", "Drop a PDF invoice or a picture here."},
    {"Codierzeile", "Ligne de codage", "Riga di codifica", "Code line"},
};

// References as printed on the slip: a QR reference as 2 + 5 + 5 ...
// digits, a creditor reference ("RF...") in groups of four.
QString grouped(const QString& reference)
{
    const bool creditorReference = reference.startsWith(QLatin1String("RF"));
    // A head of 0 marks a reference that is neither "RF..." nor 27 characters long; it is returned
    // ungrouped.
    const int head = creditorReference ? 4 : (reference.size() == 27 ? 2 : 0);
    const int group = creditorReference ? 4 : 5;
    if (head == 0 && !creditorReference)
        return reference;
    QString out = reference.left(head);
    // The last group may be shorter, as mid() stops at the end: "RF12345678" becomes "RF12 3456
    // 78". With 27 digits the head of 2 leaves 25, which is five full groups.
    for (int i = head; i < reference.size(); i += group)
        out += QLatin1Char(' ') + reference.mid(i, group);
    return out;
}

QString describe(const DocumentBill& bill, const QString& referenceWord, const QString& pageWord,
                 const QString& noAmount, const QString& codelineWord)
{
    // A code line or an IBAN names no creditor: the text read stands first.
    const QString head = bill.resultCode == 2   ? codelineWord + QLatin1Char('\n') + bill.text
                         : bill.resultCode == 3 ? QStringLiteral("IBAN ") + bill.text
                                                : bill.creditor;
    // The currency appears only together with an amount; without one the words for "no amount"
    // take the line, so the second part of an entry is never blank.
    const QString amount = bill.amount.isEmpty() ? noAmount : bill.currency + QLatin1Char(' ') + bill.amount;
    QString text = head + QLatin1Char('\n') + amount;
    if (!bill.reference.isEmpty())
        text += QLatin1Char('\n') + referenceWord + QLatin1Char(' ') + grouped(bill.reference);
    // Page numbers count from 1; a bill with page 0 gets no page line.
    if (bill.page > 0)
        text += QLatin1Char('\n') + pageWord + QLatin1Char(' ') + QString::number(bill.page);
    return text;
}

} // namespace

BillFileWindow::BillFileWindow(Language appLang, QWidget* parent)
    : QWidget(parent, Qt::Window), m_lang(languageIndex(appLang)),
      m_reader([](const QString& path, const QByteArray& password) { return readBillFile(path, password); }),
      m_askPassword([this](bool wrongBefore) {
          // Cancelling and confirming an empty field both return an empty array, which the code in
          // read() takes as giving up.
          bool ok = false;
          const QString label =
              text(wrongBefore ? PasswordWrong : PasswordNeeded) + QLatin1Char('\n') + text(PasswordLabel);
          const QString answer = QInputDialog::getText(this, windowTitle(), label, QLineEdit::Password, QString(), &ok);
          return ok ? answer.toUtf8() : QByteArray();
      }),
      m_focus(createFocusReturn())
{
    setAcceptDrops(true);
    resize(kWindowWidthPx, kWindowHeightPx);
    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(text(DropHint), this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_list = new QListWidget(this);
    m_list->setIconSize(QSize(kIconWidthPx, kIconHeightPx));
    m_list->setSpacing(4);
    m_list->setAccessibleName(text(Found));
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_typeButton = new QPushButton(text(TypeIn), this);
    m_typeButton->setEnabled(false);
    m_typeButton->setDefault(true);
    buttons->addWidget(m_typeButton);
    layout->addLayout(buttons);

    // Row -1 arrives when the list is cleared. The bounds are checked against m_bills, so it has
    // to be changed before the list in read() and show().
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_typeButton->setEnabled(!m_reading && row >= 0 && row < m_bills.size()); });
    // Activating an entry, by double click or Enter depending on the desktop, does the same as the
    // button.
    connect(m_list, &QListWidget::itemActivated, this, &BillFileWindow::onTypeClicked);
    connect(m_typeButton, &QPushButton::clicked, this, &BillFileWindow::onTypeClicked);
}

// A running worker is not waited for. It holds copies, and its result is dropped once the QPointer
// to this window is null.
BillFileWindow::~BillFileWindow() = default;

void BillFileWindow::setLanguage(Language appLang)
{
    m_lang = languageIndex(appLang);
    m_typeButton->setText(text(TypeIn));
    m_list->setAccessibleName(text(Found));
    // Only the hint of a window that has had no file yet is translated again. The title, status
    // and entries of an opened file keep their language until the next file is read.
    if (!m_reading && m_bills.isEmpty() && m_path.isEmpty())
        m_status->setText(text(DropHint));
}

QString BillFileWindow::text(int id) const
{
    // There is no range check: `id` must be a TextId below kTextCount, and m_lang a column in the
    // order of the table, as languageIndex() gives it.
    return QString::fromUtf8(kTexts[id][m_lang]);
}

QString BillFileWindow::statusText() const
{
    return m_status->text();
}

void BillFileWindow::openFile(const QString& path)
{
    // Only the first time: the window that had the focus before ours is the
    // one typing must go back to, not our own window of the last file.
    if (!isVisible())
        m_focus->remember();
    // Set before reading starts, because the returning result is compared with it.
    m_path = path;
    setWindowTitle(text(Title).arg(QFileInfo(path).fileName()));
    // Qualified because show(const BillDocument&) in this class hides the base class's show().
    QWidget::show();
    // The window may already be open behind others when a further file arrives.
    raise();
    activateWindow();
    read(path, QByteArray());
}

void BillFileWindow::read(const QString& path, const QByteArray& password)
{
    m_reading = true;
    m_bills.clear();
    m_list->clear();
    m_typeButton->setEnabled(false);
    m_status->setText(text(Reading));
    // Copied into the worker but looked at only in the GUI thread, where the window is destroyed;
    // testing it in the worker could race with that.
    QPointer<BillFileWindow> self(this);
    const Reader reader = m_reader;
    // The thread has no parent, since deleting a window that owned it would destroy a QThread that
    // is still running.
    QThread* worker = QThread::create([self, reader, path, password] {
        const BillDocument document = reader(path, password);
        // Posted to the application object and not to the window, which may be gone by the time
        // the reader returns.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, document, path, password] {
                // Another file was opened in the meantime. m_reading stays set, because that newer
                // reading is still under way.
                if (!self || self->m_path != path)
                    return;
                self->m_reading = false;
                const bool locked = document.error == BillDocumentError::NeedsPassword ||
                                    document.error == BillDocumentError::WrongPassword;
                // Each answer starts a new reading, so a locked file goes round NeedsPassword,
                // answer, WrongPassword, answer until it opens or the user gives up. In that last
                // case show() reports the password error.
                if (locked) {
                    const QByteArray answer = self->m_askPassword(document.error == BillDocumentError::WrongPassword);
                    if (!answer.isEmpty()) {
                        self->read(path, answer);
                        return;
                    }
                }
                self->show(document);
            },
            Qt::QueuedConnection);
    });
    // Lets the event loop delete the thread object after its run has ended.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void BillFileWindow::show(const BillDocument& document)
{
    // Assigned before the entries are added, so that a list row is a valid index into m_bills.
    m_bills = document.bills;
    for (const DocumentBill& bill : m_bills) {
        auto* item = new QListWidgetItem(
            describe(bill, text(Reference), text(Page), text(NoAmount), text(CodelineWord)), m_list);
        // Not every bill comes with a picture of its payment part; scaling a null image would only
        // give an empty icon.
        if (!bill.paymentPart.isNull()) {
            item->setIcon(QIcon(QPixmap::fromImage(
                bill.paymentPart.scaled(kIconWidthPx, kIconHeightPx, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
        }
    }
    QStringList lines;
    // There is no default branch, so a compiler can warn when a new error value has no text here.
    switch (document.error) {
    case BillDocumentError::None:
        break;
    case BillDocumentError::Unreadable:
        lines << text(Unreadable).arg(document.detail);
        break;
    case BillDocumentError::Damaged:
        lines << text(Damaged);
        break;
    case BillDocumentError::NeedsPassword:
        lines << text(PasswordNeeded);
        break;
    case BillDocumentError::WrongPassword:
        lines << text(PasswordWrong);
        break;
    case BillDocumentError::TooManyPages:
        lines << text(TooManyPages).arg(document.pageCount);
        break;
    case BillDocumentError::PageTooLarge:
        lines << text(PageTooLarge).arg(document.detail);
        break;
    case BillDocumentError::TimeUp:
        lines << text(TimeUp);
        break;
    }
    // With the other errors the line above already explains the empty list, and saying that the
    // file holds no bill would claim more than was read.
    if (m_bills.isEmpty() && (document.error == BillDocumentError::None || document.error == BillDocumentError::TimeUp))
        lines << text(NoBill);
    // For three pages with a bill on page 2 only, this adds "Pages without a bill: 1, 3". A file
    // without any bill has its own message instead.
    if (!m_bills.isEmpty() && !document.pagesWithoutBill.isEmpty() && document.pageCount > 1) {
        QStringList pages;
        for (int page : document.pagesWithoutBill)
            pages << QString::number(page);
        lines << text(PagesWithout).arg(pages.join(QLatin1String(", ")));
    }
    if (!m_bills.isEmpty())
        lines << text(Found);
    m_status->setText(lines.join(QLatin1Char('\n')));
    if (!m_bills.isEmpty()) {
        // Selecting the first row triggers currentRowChanged, which enables the button. That works
        // only because m_reading is already false and m_bills is filled.
        m_list->setCurrentRow(0);
        m_list->setFocus();
    }
    // Sent after errors as well, once the list and status are complete, but not for a result that
    // was dropped or led to another password attempt.
    emit sigRead();
}

void BillFileWindow::onTypeClicked()
{
    const int row = m_list->currentRow();
    // Checked again here because activating a list entry does not go through the button and its
    // enabled state.
    if (m_reading || row < 0 || row >= m_bills.size())
        return;
    // Copied now, since another file may replace m_bills during the waits below.
    const QString payload = m_bills.at(row).text;
    const int code = m_bills.at(row).resultCode;
    // Out of the way first, so that the keys reach the program the user came from.
    hide();
    // The first wait lets the window disappear before the focus is given back, the second lets the
    // focus arrive before typing begins. With `this` as context, both timers lapse if the window
    // is destroyed.
    QTimer::singleShot(m_focusSettleMs, this, [this, code, payload] {
        m_focus->restore();
        QTimer::singleShot(m_focusSettleMs, this, [this, code, payload] { emit sigTypeResult(code, payload); });
    });
}

void BillFileWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Without this acceptance Qt delivers no drop. Any address is let in here; dropEvent() decides
    // whether it can be used.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void BillFileWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first item counts, and a web link is ignored because the reader takes a local path.
    if (!urls.isEmpty() && urls.first().isLocalFile()) {
        event->acceptProposedAction();
        openFile(urls.first().toLocalFile());
    }
}
