#include "DialogPresenter.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>

namespace lumaport {

QString displayText(const std::string &text)
{
    // The program's texts are 8-bit; the one outside part, a file name in a
    // message, comes in the file system's encoding (UTF-8 here).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString shown = utf8.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    if (utf8.hasError())
        shown = QString::fromLatin1(text.data(), qsizetype(text.size()));
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1); // no empty line above the OK button
    return shown;
}

void DialogPresenter::present(const Message &message)
{
    if (m_toStderr) {
        StderrPresenter().present(message);
        return;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget *owner = nullptr; // centred on the screen
    switch (message.kind) {
    case MessageKind::Application:
        icon = QMessageBox::Warning;
        owner = m_owner; // owned by the window, which it disables meanwhile
        break;
    case MessageKind::Plain:
        break;
    case MessageKind::Error:
        icon = QMessageBox::Critical;
        break;
    }
    QMessageBox box(icon, QString::fromLatin1(message.caption.c_str()), displayText(message.text),
                    QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    QPushButton *ok = qobject_cast<QPushButton *>(box.button(QMessageBox::Ok));
    ok->setText(QStringLiteral("OK"));
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // The box shows the fixed wording; the system's reason is for whoever
    // started the window from a terminal.
    writeReasonLine(message);
}

} // namespace lumaport
