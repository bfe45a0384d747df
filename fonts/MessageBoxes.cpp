/*
 * Tells a message on stderr once sendToStderr() has been called, else in a modal box. The box
 * holds present() until it is closed, and the reason line is written only after that.
 */
#include "MessageBoxes.h"

#include <QMessageBox>

namespace lumaport::fonts {

void MessageBoxes::present(const Message &message)
{
    if (m_toStderr) {
        StderrPresenter().present(message);
        return;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (message.kind == MessageKind::Application)
        icon = QMessageBox::Warning;
    else if (message.kind == MessageKind::Error)
        icon = QMessageBox::Critical;
    QMessageBox box(icon, QString::fromStdString(message.caption),
                    QString::fromLocal8Bit(message.text.c_str()), QMessageBox::Ok, m_owner);
    box.exec();
    writeReasonLine(message);
}

} // namespace lumaport::fonts
