/*
 * Shows the latest captured frame above a line of status text. CapturedPicture holds the frame,
 * and Canvas, which does the painting, only refers to it, so a new frame takes assigning the image
 * and then asking the canvas to repaint. The status line changes less often than the picture: a
 * problem replaces its text, and the next frame restores the source and size.
 */
#include "CapturedPicture.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumaport::fonts {

namespace {

// The frame, scaled into the widget and kept in proportion, on black.
class Canvas : public QWidget
{
public:
    Canvas(const QImage &frame, QWidget *parent) : QWidget(parent), m_frame(frame)
    {
        setMinimumSize(180, 144);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_frame.isNull())
            return;
        // A 720 x 576 frame in a 400 x 288 canvas is fitted to 360 x 288 and starts 20 pixels from
        // the left, leaving black bars at the sides.
        const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                           fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_frame);
    }

private:
    // Refers to the owner's m_frame, so a frame assigned there is what the next paint draws,
    // without a setter here.
    const QImage &m_frame;
};

} // namespace

CapturedPicture::CapturedPicture(const QString &description, QWidget *parent)
    : QWidget(parent), m_description(description)
{
    setObjectName(QStringLiteral("capturedPicture"));
    m_canvas = new Canvas(m_frame, this);
    m_status = new QLabel(tr("Waiting for a picture from %1").arg(m_description), this);
    m_status->setObjectName(QStringLiteral("capturedStatus"));
    m_status->setWordWrap(true);
    // The source's description and problem texts are shown literally, even where they contain
    // something that looks like markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_canvas, 1);
    layout->addWidget(m_status);
    setAccessibleName(tr("Captured picture"));
}

void CapturedPicture::showFrame(const QImage &image)
{
    // Compared before m_frame is overwritten. Frames of an unchanged size then leave the label
    // alone, while the first one always writes it because m_problem starts true.
    const bool newSize = image.size() != m_frame.size();
    m_frame = image;
    if (m_problem || newSize)
        m_status->setText(tr("Captured from %1, %2 x %3")
                              .arg(m_description)
                              .arg(image.width())
                              .arg(image.height()));
    m_problem = false;
    m_canvas->update();
}

void CapturedPicture::showProblem(const QString &text)
{
    m_status->setText(text);
    m_problem = true;
}

QString CapturedPicture::status() const
{
    return m_status->text();
}

QSize CapturedPicture::sizeHint() const
{
    return {360, 288 + m_status->sizeHint().height()};
}

} // namespace lumaport::fonts
