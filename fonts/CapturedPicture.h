// The captured picture beside the preview: the latest frame of the video
// source, scaled to fit and kept in proportion, with a line under it saying
// where it comes from or what is wrong with it.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

namespace lumaport::fonts {

class CapturedPicture : public QWidget
{
    Q_OBJECT
public:
    explicit CapturedPicture(const QString &description, QWidget *parent = nullptr);

    // Shows image, as captured; the line under it names the source and the
    // frame's size again after a problem.
    void showFrame(const QImage &image);
    // Says text on the line under the picture (the source's failure, or no
    // picture for a while); the last frame stays.
    void showProblem(const QString &text);

    const QImage &frame() const { return m_frame; }
    QString status() const;

    QSize sizeHint() const override;

private:
    QString m_description;
    QImage m_frame;
    QWidget *m_canvas = nullptr;
    QLabel *m_status = nullptr;
    bool m_problem = true; // the line does not name the frame yet
};

} // namespace lumaport::fonts
