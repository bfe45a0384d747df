// Lumaport's one window: the chip's commands on the left, the user string and
// the port selector on top, the font buttons in the middle and the received
// data on the right.
//
// Controls keep their numbered names (Button4, Edit5, ...) and are placed at
// fixed positions; handlers are named after the control and event. Every
// handler runs on the UI thread; an error that leaves one is shown by the
// error display and the window stays usable.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/pane/ReceivedData.h"
#include "app/pane/ReceivedView.h"
#include "chip/FontPicture.h"
#include "core/BenchSession.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumaport {

class WriteWait;

// TForm1, its numbered controls and its handlers keep the names the bench's
// engineers have always known them by.
class TForm1 : public QWidget, private ReceivedBytesConsumer
{
    Q_OBJECT
public:
    // The window's session tells the operator through setup.messages.
    explicit TForm1(SessionSetup setup, QWidget *parent = nullptr);
    ~TForm1() override;

    // The session the window is the face of: the port, the receiver, sending.
    BenchSession &session() { return *m_session; }
    // What was received, kept beside the session: the history the pane shows
    // and the capture to a file (lumaport --capture starts one).
    ReceivedData &received() { return m_received; }

    // Opens the font file dialog; tests replace it. Returns the chosen full path
    // or an empty string when the operator cancels.
    using FileChooser = std::function<QString(const QString &previous)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // Port selector, about, user string.
    void ComboBox1Change();
    void Button1Click();
    void Button23Click();
    // Command column: the button that was clicked is the Sender.
    void Button4Click(QObject *Sender);
    void Button5Click(QObject *Sender);
    void Button20Click(QObject *Sender);
    // Receiver: Start and Stop.
    void Button2Click();
    void Button3Click();
    // Font buttons; the font index is the clicked button's tag.
    void Button24Click(QObject *Sender);
    void FormClose();

    // Top row.
    QLabel *Label1 = nullptr;        // "User string:"
    QLineEdit *Edit1 = nullptr;      // user string
    QPushButton *Button23 = nullptr; // Send
    QLabel *Label2 = nullptr;        // "Port:"
    QComboBox *ComboBox1 = nullptr;  // port selector
    QPushButton *Button2 = nullptr;  // Start
    QPushButton *Button3 = nullptr;  // Stop
    QPushButton *Button1 = nullptr;  // "?"
    QPlainTextEdit *Memo2 = nullptr; // about holder, hidden
    // Command column.
    QWidget *Panel1 = nullptr;                // code column
    QWidget *Panel2 = nullptr;                // command column
    QLabel *Label3 = nullptr;                 // "Code:"
    QLabel *Label4 = nullptr;                 // "Command:"
    std::array<QLineEdit *, 19> Codes{};      // Edit2 .. Edit20
    std::array<QPushButton *, 19> Commands{}; // Button4 .. Button22
    QLabel *Label5 = nullptr;                 // "x"
    QLineEdit *Edit21 = nullptr;              // x
    QLabel *Label6 = nullptr;                 // "y"
    QLineEdit *Edit22 = nullptr;              // y
    QLabel *Label7 = nullptr;                 // "pos."
    QLineEdit *Edit23 = nullptr;              // pos
    // Fonts.
    std::array<QPushButton *, 3> FontButtons{}; // Button24 .. Button26
    QLabel *Image1 = nullptr;                   // picture holder, hidden
    // What the picture holder holds: the last picture loaded for an upload.
    const FontPicture &heldPicture() const { return m_heldPicture; }
    // Received data: the view over received().
    ReceivedView *Memo1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createControls();
    void wireHandlers();
    void setTabOrder();
    QLineEdit *codeFieldFor(QObject *button) const;
    void guarded(const std::function<void()> &handler);
    // The code string a command button sends now.
    std::string codeStringFor(int row) const;
    // Each code field's tooltip shows the bytes its button will send.
    void showBytesToSend(int row);
    // The received data's side of the receiver: each run goes into the
    // history as it comes.
    void takeReceivedBytes(ReceivedRun run) override;
    void receivingFailed() override;
    // With the pane's "Reconnect when the device returns": marks in the pane
    // and the monitor, receiving goes on.
    void deviceGone(std::int64_t msecsSinceEpoch) override;
    void deviceBack(std::int64_t msecsSinceEpoch, std::int64_t goneForMsecs) override;
    // A device a replug may not bring back: a mark in the pane and the
    // monitor, and a line on stderr.
    void replugMayDiffer(const std::string &text, std::int64_t msecsSinceEpoch) override;
    void showReceiverIdle();

    // Spends the session's writes (SessionSetup::whileWriting): a write that
    // waits for the device leaves the window responsive (WriteWait.h).
    void spendWrite(std::chrono::milliseconds onTheLine, const std::function<void()> &write);

    FileChooser m_chooseFile;
    QString m_lastFontFile;
    FontPicture m_heldPicture;
    std::unique_ptr<BenchSession> m_session;
    ReceivedData m_received;
    // Made with the controls: Stop is what it still lets through.
    WriteWait *m_writeWait = nullptr;
};

} // namespace lumaport
