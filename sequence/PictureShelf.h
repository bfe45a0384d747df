// Where a `screen check` keeps its evidence: the captured frame, the
// expected picture at the frame's scale and the difference picture, as PNG
// files named after the board's record and the step's line, with their
// SHA-256, so that a record names files a person can open and a report can
// trust.
//
// A station with a journal keeps them in "pictures" beside it, named in the
// record relative to the journal's folder; --pictures DIR puts them there
// instead, and without a journal they go to DIR or the current folder, named
// by their whole path.
#pragma once

#include "picture/PictureCheck.h"

#include <QString>

#include <vector>

namespace lumaport::cli {

// A picture a step kept: what it shows, its file as the record names it,
// and its SHA-256 (lowercase hex).
struct StepPicture
{
    QString kind; // "captured", "expected" or "difference"
    QString file;
    QString sha256;

    bool operator==(const StepPicture &) const = default;
};

class PictureShelf
{
public:
    PictureShelf() = default;
    // folder: where the files go (made when the first is kept); relativeTo:
    // the folder the record's names start from (the journal's), empty for
    // whole paths.
    PictureShelf(QString folder, QString relativeTo);

    bool empty() const { return m_folder.isEmpty(); }
    const QString &folder() const { return m_folder; }

    // Writes evidence as <name>-<line>-captured.png, -expected.png and
    // -difference.png (each written whole or not at all). The pictures
    // kept; error says why one was not.
    std::vector<StepPicture> keep(const picture::Evidence &evidence, const QString &name, int line,
                                  QString *error) const;

private:
    QString m_folder;
    QString m_relativeTo;
};

} // namespace lumaport::cli
