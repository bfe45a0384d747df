// The message boxes the window and the font editor show: the operator's
// 8-bit texts with their line ends as plain breaks, never read as markup, a
// file name in UTF-8 or else Latin-1, the box's owner and its one OK, and the
// reason on stderr once the box is dismissed.
#include "dialogs/DialogPresenter.h"
#include "support/StderrCapture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <optional>

using namespace lumaport;

namespace {

// What the box showed, read while it was up.
struct ShownBox
{
    QString caption;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget *parent = nullptr;
    QString okText;
    bool okIsDefault = false;
    bool okIsEscape = false;
    Qt::WindowModality modality = Qt::NonModal;
};

// Presents message and answers the box it opens with its OK; nothing when no
// box came up.
std::optional<ShownBox> presentAndAnswer(DialogPresenter &presenter, const Message &message)
{
    std::optional<ShownBox> shown;
    QTimer whenUp;
    QObject::connect(&whenUp, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || shown)
            return;
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        shown = ShownBox{.caption = box->windowTitle(),
                         .text = box->text(),
                         .format = box->textFormat(),
                         .icon = box->icon(),
                         .parent = box->parentWidget(),
                         .okText = ok ? ok->text() : QString(),
                         .okIsDefault = ok && box->defaultButton() == ok,
                         .okIsEscape = ok && box->escapeButton() == ok,
                         .modality = box->windowModality()};
        if (ok)
            ok->click();
        else
            box->reject();
    });
    whenUp.start(10);
    presenter.present(message);
    return shown;
}

} // namespace

class TestDialogPresenter : public QObject
{
    Q_OBJECT

private slots:
    // The texts come as the program keeps them: 8-bit, with the line ends the
    // chip's texts use.
    void theTextIsShownAsTheOperatorReadsIt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("CR LF is one break, not two") << QByteArray("Data not send\r\nTry again")
                                                     << QStringLiteral("Data not send\nTry again");
        QTest::newRow("LF CR is one break, not two") << QByteArray("Data not send\n\rTry again")
                                                     << QStringLiteral("Data not send\nTry again");
        QTest::newRow("a lone CR breaks the line")
            << QByteArray("one\rtwo") << QStringLiteral("one\ntwo");
        QTest::newRow("no empty line above the OK button")
            << QByteArray("Data not send\n\r") << QStringLiteral("Data not send");
        QTest::newRow("markup is shown as typed")
            << QByteArray("<b>font.bmp</b> &amp;") << QStringLiteral("<b>font.bmp</b> &amp;");
        QTest::newRow("a UTF-8 file name is decoded")
            << QByteArray("Could not open M\xc3\xbcller.bmp")
            << QStringLiteral("Could not open M\u00fcller.bmp");
        QTest::newRow("a byte that is not UTF-8 is Latin-1")
            << QByteArray("Could not open M\xfcller.bmp")
            << QStringLiteral("Could not open M\u00fcller.bmp");
    }
    void theTextIsShownAsTheOperatorReadsIt()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        QCOMPARE(displayText(text.toStdString()), shown);
        DialogPresenter presenter;
        const auto box =
            presentAndAnswer(presenter, plainMessage(text.toStdString(), "Lumaport-fonts"));
        QVERIFY(box);
        QCOMPARE(box->text, shown);
        QCOMPARE(box->format, Qt::PlainText);
    }

    // Each kind has its icon and its owner: only the port-open failures belong
    // to the main window; every box has one OK that Enter and Esc answer.
    void eachKindHasItsIconOwnerAndOk_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("owned");
        QTest::newRow("Problem: exclamation, owned by the window")
            << int(MessageKind::Application) << int(QMessageBox::Warning) << true;
        QTest::newRow("plain: no icon, centred on the screen")
            << int(MessageKind::Plain) << int(QMessageBox::NoIcon) << false;
        QTest::newRow("error: stop icon, centred on the screen")
            << int(MessageKind::Error) << int(QMessageBox::Critical) << false;
    }
    void eachKindHasItsIconOwnerAndOk()
    {
        QFETCH(int, kind);
        QFETCH(int, icon);
        QFETCH(bool, owned);
        QMainWindow window;
        DialogPresenter presenter;
        presenter.setOwner(&window);
        const Message message{.kind = MessageKind(kind), .caption = "Problem", .text = "COM1"};
        const auto box = presentAndAnswer(presenter, message);
        QVERIFY(box);
        QCOMPARE(box->caption, QStringLiteral("Problem"));
        QCOMPARE(int(box->icon), icon);
        QCOMPARE(box->parent, owned ? static_cast<QWidget *>(&window) : nullptr);
        QCOMPARE(box->okText, QStringLiteral("OK"));
        QVERIFY(box->okIsDefault);
        QVERIFY(box->okIsEscape);
        QCOMPARE(box->modality, Qt::ApplicationModal);
    }

    // The box shows the fixed wording; the reason follows on stderr, for
    // whoever started the program from a terminal.
    void theReasonFollowsOnStderr()
    {
        DialogPresenter presenter;
        Message message = applicationMessage("Could not open COM1", "Problem");
        message.reason = "open /dev/ttyUSB0: Permission denied";
        message.program = "lumaport-fonts";
        test::StderrCapture stderrLines;
        QVERIFY(presentAndAnswer(presenter, message));
        QCOMPARE(stderrLines.take(),
                 QByteArray("lumaport-fonts: open /dev/ttyUSB0: Permission denied\n"));
    }

    // Once the run is ending, no box opens: the message and its reason go to
    // stderr as lumaport-cli tells them.
    void afterSendToStderrNoBoxOpens()
    {
        DialogPresenter presenter;
        presenter.sendToStderr();
        Message message = plainMessage("Data not send", "Lumaport");
        message.reason = "write: Input/output error";
        message.program = "lumaport";
        test::StderrCapture stderrLines;
        QVERIFY(!presentAndAnswer(presenter, message));
        QCOMPARE(stderrLines.take(),
                 QByteArray("Data not send\nlumaport: write: Input/output error\n"));
    }
};

QTEST_MAIN(TestDialogPresenter)
#include "tst_dialogpresenter.moc"
