// An upload of one font from the editor, through the bench session that the
// window's font buttons use (core/BenchSession): the same blocks, pauses,
// progress and messages. A progress dialog shows the percent the window
// shows on its button, on its bar, and offers Cancel, taken between two blocks; the
// operator is then told how many blocks were sent.
#pragma once

#include "chip/FontUpload.h"

#include <QString>

class QWidget;

namespace lumaport {
class BenchSession;
}

namespace lumaport::fonts {

// The pause after each block: the event loop turns meanwhile, so the progress
// dialog repaints and takes Cancel, and nothing else (it is modal).
void pauseWithEvents(std::chrono::milliseconds duration);

// Uploads picture as font fontIndex (0..2) to the session's PortName, with a
// progress dialog over parent that names what goes where (name). pause: the
// silence after each block (pauseWithEvents() for a real upload). The
// session tells failures; a cancelled upload is told here:
//   "Upload cancelled: font 2 is incomplete: 24 of 48 blocks sent."
FontUploadResult uploadWithProgress(BenchSession &session, QWidget *parent,
                                    const FontPicture &picture, int fontIndex, const QString &name,
                                    const FontUploadPause &pause);

} // namespace lumaport::fonts
