#pragma once

#include "app/Language.h"
#include "imaging/BillDocument.h"

#include <QWidget>

#include <functional>
#include <memory>

class FocusReturn;
class QLabel;
class QListWidget;
class QPushButton;

// The small window that lists the bills found in a file the user opened
// (a PDF invoice or a picture) and types the one the user picks, exactly as
// a scan of it would be typed. Nothing is typed unless the user asks.
class BillFileWindow : public QWidget
{
    Q_OBJECT

public:
    // Reads a file on a worker thread; the default is readBillFile.
    using Reader = std::function<BillDocument(const QString& path, const QByteArray& password)>;

    // `appLang` chooses the texts (German for Unknown).
    explicit BillFileWindow(Language appLang, QWidget* parent = nullptr);
    ~BillFileWindow() override;

    // The texts' language from now on (the menu's language may change while
    // the window lives).
    void setLanguage(Language appLang);

    void setReader(Reader reader) { m_reader = std::move(reader); }
    // Asks for the password of a locked PDF; the default is a dialog. An
    // empty answer gives up.
    using PasswordAsker = std::function<QByteArray(bool wrongBefore)>;
    void setPasswordAsker(PasswordAsker asker) { m_askPassword = std::move(asker); }
    // How long the desktop gets to give the focus back before typing starts.
    void setFocusSettleMs(int ms) { m_focusSettleMs = ms; }

    // Shows the window and reads `path`; the focus it takes is given back
    // before anything is typed.
    void openFile(const QString& path);

    QListWidget* list() const { return m_list; }
    QPushButton* typeButton() const { return m_typeButton; }
    QString statusText() const;

signals:
    // The chosen bill's text and its result code (1 QR code, 2 code line,
    // 3 IBAN), to be typed through the selected software's script as the
    // same result scanned.
    void sigTypeResult(int resultCode, const QString& text);
    // Reading ended (with bills or not).
    void sigRead();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void read(const QString& path, const QByteArray& password);
    void show(const BillDocument& document);
    void onTypeClicked();
    QString text(int id) const;

    int m_lang = 0; // the row of the texts table
    Reader m_reader;
    PasswordAsker m_askPassword;
    int m_focusSettleMs = 300;
    std::unique_ptr<FocusReturn> m_focus;
    QString m_path;
    QList<DocumentBill> m_bills;
    QLabel* m_status = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_typeButton = nullptr;
    bool m_reading = false;
};
