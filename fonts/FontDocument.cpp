/*
 * Turns a font file into an editable chip font, keeps the history of its edits and writes it out
 * as a bitmap. Loading takes one of two routes by file name, console font or picture, and both end
 * in a ChipFont plus a set of characters whose ink was left out. Whole-glyph edits reach the font
 * through commands on the undo stack, whereas strokes draw at once and are recorded when they end.
 * The stack's clean state decides whether the document counts as modified, so saving has to mark
 * it clean.
 */
#include "FontDocument.h"

#include "chip/FontPicture.h"
#include "chip/FontUpload.h"
#include "chip/PictureError.h"
#include "fontfile/CodePage.h"
#include "fontfile/FontPictureWriter.h"
#include "fontfile/FontToolError.h"
#include "fontfile/PsfFont.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QUndoCommand>

#include <algorithm>

namespace lumaport::fonts {

namespace {

// The characters of picture with ink below the rows an upload sends: only a
// picture taller than that can have any. The font loader reads the top rows
// alone, so the whole picture is read here, once.
std::bitset<256> inkBelowFontRows(const QString &path, int height)
{
    std::bitset<256> hidden;
    if (height <= kFontRows)
        return hidden;
    QImageReader reader(path);
    const QImage image = reader.read();
    // The width check also bounds the index below: 2048 columns give characters 0 to 255, and a
    // wider image would run past the bitset.
    if (image.isNull() || image.width() != FontPicture::kWidth)
        return hidden;
    for (int y = kFontRows; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) == 0)
                hidden.set(std::size_t(x / ChipFont::kCharWidth));
    return hidden;
}

} // namespace

bool isConsoleFontName(const QString &path)
{
    // Goes by the name alone, ignoring case; the contents are not looked at. loadFont() and open()
    // both ask this, so they agree on which kind of font a path is.
    const QString name = QFileInfo(path).fileName().toLower();
    for (const char *ending : {".psf", ".psfu", ".psf.gz", ".psfu.gz"})
        if (name.endsWith(QLatin1String(ending)))
            return true;
    return false;
}

// Returns nothing only when rows.choose gives no answer; a font that cannot be used throws
// FontOpenError instead.
std::optional<LoadedFont> loadFont(const QString &path, const CodePage *codePage,
                                   const ConsoleRows &rows)
{
    LoadedFont loaded;
    if (isConsoleFontName(path)) {
        try {
            const PsfFont psf = PsfFont::load(path);
            const QString name = QFileInfo(path).fileName();
            PsfChoices choices{.codePage = codePage};
            std::optional<std::pair<int, int>> kept = rows.given;
            // Asks only when an answer can help: a font too wide for a cell goes straight on to
            // fontPictureFromPsf(), which refuses it. Without a callback, that function crops 13
            // or 14 rows by itself and refuses taller glyphs.
            if (!kept && rows.choose && psf.width() <= ChipFont::kCharWidth &&
                psf.height() > ChipFont::kCharHeight) {
                // The question points at the local psf, so the callback must not keep that pointer
                // after it returns.
                kept = rows.choose(RowsQuestion{.name = name,
                                                .font = &psf,
                                                .codePage = codePage,
                                                .suggestedFirst = psfRowsLeastCut(psf, codePage)});
                if (!kept)
                    return std::nullopt;
            }
            if (kept) {
                choices.firstRow = kept->first;
                choices.lastRow = kept->second;
            }
            const PsfConversion conversion = fontPictureFromPsf(psf, name, choices);
            loaded.font = ChipFont::fromPicture(FontPicture::fromImage(conversion.picture));
            for (const int code : conversion.inkCut)
                loaded.hiddenInk.set(std::size_t(code));
        } catch (const FontInputError &error) {
            // Its messages end with their period; the error display adds one.
            std::string text = error.what();
            if (!text.empty() && text.back() == '.')
                text.pop_back();
            throw FontOpenError(text, true);
        }
        return loaded;
    }
    FontPicture picture;
    // What is wrong with the file, after its name: more than the window's
    // words ("Stream read error") say. Its period comes with the error display.
    const std::string shownPath = QFile::encodeName(path).toStdString();
    try {
        picture = loadFontPicture(path);
    } catch (const PictureError &error) {
        throw FontOpenError(error.cause().empty() ? error.what() : shownPath + ": " + error.cause(),
                            true);
    }
    // Tested before the general size check so that a picture without any size is reported with its
    // path in front.
    if (picture.width() == 0 && picture.height() == 0)
        throw FontOpenError(shownPath + ": " + fontFileSizeComplaint(picture), false);
    if (const std::string complaint = fontPictureSizeComplaint(picture); !complaint.empty())
        throw FontOpenError(complaint, false);
    loaded.font = ChipFont::fromPicture(picture);
    loaded.hiddenInk = inkBelowFontRows(path, picture.height());
    return loaded;
}

// One step of the history: the glyphs of some characters before and after.
class GlyphsCommand : public QUndoCommand
{
public:
    // Both lists must name the same codes, or an undo would not reverse the whole redo. Pushing
    // the command on a QUndoStack runs redo() at once, so whoever pushes it need not apply the
    // glyphs first.
    GlyphsCommand(FontDocument &document, const QString &label,
                  std::vector<std::pair<int, Glyph>> before,
                  std::vector<std::pair<int, Glyph>> after)
        : QUndoCommand(label), m_document(document), m_before(std::move(before)),
          m_after(std::move(after))
    {
    }
    void undo() override { m_document.apply(m_before); }
    void redo() override { m_document.apply(m_after); }

private:
    FontDocument &m_document;
    std::vector<std::pair<int, Glyph>> m_before;
    std::vector<std::pair<int, Glyph>> m_after;
};

FontDocument::FontDocument(QObject *parent) : QObject(parent)
{
    // The stack reports clean and the document reports modified, hence the negation.
    connect(&m_undo, &QUndoStack::cleanChanged, this,
            [this](bool clean) { emit modifiedChanged(!clean); });
}

// Returns null when the choice of rows was declined; errors from loadFont() pass through to the
// caller.
std::unique_ptr<FontDocument> FontDocument::open(const QString &path, const CodePage *codePage,
                                                 const ConsoleRows &rows)
{
    const std::optional<LoadedFont> loaded = loadFont(path, codePage, rows);
    if (!loaded)
        return nullptr;
    auto document = std::make_unique<FontDocument>();
    document->m_font = loaded->font;
    document->m_hiddenInk = loaded->hiddenInk;
    // A console font leaves m_path empty, which displayName() and saveAside() rely on. After
    // resetClean() the history has no clean step, so undoing every edit still leaves the font
    // modified until save().
    if (isConsoleFontName(path)) {
        document->m_sourceName = QFileInfo(path).fileName();
        // Nothing of it is on disk as a font picture yet.
        document->m_undo.resetClean();
    } else {
        document->m_path = QFileInfo(path).absoluteFilePath();
    }
    return document;
}

QString FontDocument::displayName() const
{
    if (!m_path.isEmpty())
        return QFileInfo(m_path).fileName();
    if (!m_sourceName.isEmpty()) {
        QString name = m_sourceName;
        // "Lat2.psfu.gz" becomes "Lat2.bmp", the name proposed for a font not yet saved as a
        // picture.
        name.remove(QRegularExpression(QStringLiteral("\\.psfu?(\\.gz)?$"),
                                       QRegularExpression::CaseInsensitiveOption));
        return name + QStringLiteral(".bmp");
    }
    return QStringLiteral("Untitled");
}

void FontDocument::change(const QString &label, const std::vector<std::pair<int, Glyph>> &glyphs)
{
    std::vector<std::pair<int, Glyph>> before;
    std::vector<std::pair<int, Glyph>> after;
    for (const auto &[code, glyph] : glyphs) {
        // Codes out of range and glyphs that are already as asked are dropped, so a change without
        // effect adds no undo step and does not mark the font modified.
        if (code < 0 || code >= ChipFont::kCharacters || this->glyph(code) == glyph)
            continue;
        before.emplace_back(code, this->glyph(code));
        after.emplace_back(code, glyph);
    }
    // The font is still untouched here; the push writes the new glyphs through redo() and apply().
    if (!after.empty())
        m_undo.push(new GlyphsCommand(*this, label, std::move(before), std::move(after)));
}

void FontDocument::beginStroke(int code)
{
    // A stroke still open is recorded first, so its pixels do not end up drawn without an undo
    // step. It also leaves m_strokeCode at -1, which makes strokePixel() do nothing if code is out
    // of range.
    endStroke();
    if (code < 0 || code >= ChipFont::kCharacters)
        return;
    m_strokeCode = code;
    m_strokeBefore = glyph(code);
}

// Draws straight into the font, bypassing the undo stack; endStroke() later records the sum of
// these calls as one step.
void FontDocument::strokePixel(int x, int y, bool ink)
{
    if (m_strokeCode < 0 || x < 0 || x >= ChipFont::kCharWidth || y < 0 ||
        y >= ChipFont::kCharHeight)
        return;
    const auto code = std::uint8_t(m_strokeCode);
    // The leftmost pixel is the top bit: x = 2 gives 0x20, so inking it turns row 0x81 into 0xA1,
    // and erasing it turns that back into 0x81.
    const std::uint8_t bit = std::uint8_t(0x80u >> x);
    const std::uint8_t row = m_font.row(code, y);
    const std::uint8_t next = ink ? std::uint8_t(row | bit) : std::uint8_t(row & ~bit);
    if (next == row)
        return;
    m_font.setRow(code, y, next);
    emit glyphsChanged(m_strokeCode, m_strokeCode);
}

void FontDocument::endStroke()
{
    if (m_strokeCode < 0)
        return;
    // The stroke is closed before the push, whose redo emits glyphsChanged(), so slots run by that
    // signal find no stroke open.
    const int code = std::exchange(m_strokeCode, -1);
    const Glyph after = glyph(code);
    // A stroke that ends with the glyph it began with leaves no step in the history.
    if (after == m_strokeBefore)
        return;
    // The stroke is drawn already; the step's first redo sets it again.
    m_undo.push(new GlyphsCommand(*this, tr("Draw"), {{code, m_strokeBefore}}, {{code, after}}));
}

// Does the work of both undo and redo and records nothing itself. Codes must lie in 0..255, which
// change() and beginStroke() see to before a command is made.
void FontDocument::apply(const std::vector<std::pair<int, Glyph>> &glyphs)
{
    if (glyphs.empty())
        return;
    int first = ChipFont::kCharacters;
    int last = -1;
    for (const auto &[code, glyph] : glyphs) {
        setGlyph(m_font, code, glyph);
        first = std::min(first, code);
        last = std::max(last, code);
    }
    // One signal spans the lowest to the highest code: changing 65 and 90 reports 65 to 90,
    // including characters between them that stayed the same.
    emit glyphsChanged(first, last);
}

QImage FontDocument::picture() const
{
    QImage image(FontPicture::kWidth, ChipFont::kCharHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < ChipFont::kCharHeight; ++y) {
        // Format_RGB32 stores a pixel as one QRgb, which is what allows this cast. Column 525
        // belongs to character 65, pixel column 5.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < FontPicture::kWidth; ++x)
            if (m_font.ink(std::uint8_t(x / ChipFont::kCharWidth), x % ChipFont::kCharWidth, y))
                line[x] = qRgb(0, 0, 0);
    }
    return image;
}

namespace {

// The first of "<base>.unsaved.bmp", "<base>.unsaved-2.bmp", ... in folder
// that names no file yet: an earlier font set aside is never replaced.
QString freeAsidePath(const QString &folder, const QString &base)
{
    const QDir dir(folder);
    QString path = dir.filePath(base + QStringLiteral(".unsaved.bmp"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1.unsaved-%2.bmp").arg(base).arg(n));
    return path;
}

} // namespace

// Leaves m_path and the clean state alone, so the document still counts as modified afterwards. A
// font without a path goes directly to folder.
QString FontDocument::saveAside(const QString &folder) const
{
    // Drops only the last suffix: "main.v2.bmp" gives "main.v2".
    const QString base = QFileInfo(displayName()).completeBaseName();
    if (!m_path.isEmpty()) {
        const QString beside = freeAsidePath(QFileInfo(m_path).absolutePath(), base);
        try {
            saveBitmap(picture(), beside);
            return beside;
        } catch (const FontOutputError &) {
            // Its folder cannot be written (a read-only share, a CD): the
            // user's own folder can.
        }
    }
    if (!QDir().mkpath(folder))
        throw FontOutputError(QStringLiteral("Cannot write file %1: the folder cannot be made.")
                                  .arg(QDir(folder).filePath(base + QStringLiteral(".unsaved.bmp")))
                                  .toStdString());
    const QString aside = freeAsidePath(folder, base);
    // Nothing catches a failure here, so FontOutputError reaches the caller once this last place
    // fails too.
    saveBitmap(picture(), aside);
    return aside;
}

void FontDocument::save(const QString &path)
{
    // Comes first because it throws on failure, and the old path and the modified state must then
    // stay as they were.
    saveBitmap(picture(), path);
    m_path = QFileInfo(path).absoluteFilePath();
    m_undo.setClean();
}

} // namespace lumaport::fonts
