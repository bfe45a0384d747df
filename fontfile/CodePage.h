// The 8-bit code pages a font picture can be made for: which Unicode
// character each of the chip's 256 character codes shows.
//
// Codes below 0x80 are ASCII and the C0 controls in every one of them; the
// ISO 8859 pages also keep 0x80..0x9F as the C1 controls. The tables above
// that come from the Unicode Consortium's mapping files
// (MAPPINGS/ISO8859/8859-N.TXT, VENDORS/MISC/KOI8-R.TXT and KOI8-U.TXT,
// VENDORS/MICSFT/PC/CP437.TXT), through the codecs Python generates from
// them; tst_psffont compares them with Qt's own converters where Qt has the
// code page. They are our own so that every build has every code page, Qt
// with ICU or not.
#pragma once

#include <QString>
#include <QStringList>

namespace lumaport {

class CodePage
{
public:
    // The code page called name, in any case, with or without "ISO-" or
    // "ISO" before 8859 ("ISO-8859-2", "iso8859-2", "8859-2"), or by its
    // Latin alphabet ("latin2", "Latin-9" is ISO-8859-15); "IBM437" is CP437.
    // nullptr for one not in the list.
    static const CodePage *named(const QString &name);
    // The default: ISO-8859-1, which has the chip's character code c show
    // Unicode character c.
    static const CodePage &latin1();
    // Every code page, in the order "font from-psf --help" lists them.
    static QList<const CodePage *> all();

    // "ISO-8859-2"
    QString name() const { return QLatin1String(m_name); }
    // "Latin-2, Central European"
    QString description() const { return QLatin1String(m_description); }

    // The Unicode character that code (0..255) shows, or -1 where the code
    // page leaves the code undefined (ISO-8859-3 has no A5, say).
    int unicode(int code) const;

    // For the table of code pages below; not for callers.
    constexpr CodePage(const char *name, const char *description, int firstMapped,
                       const char16_t *mapped)
        : m_name(name), m_description(description), m_firstMapped(firstMapped), m_mapped(mapped)
    {
    }

private:
    const char *m_name;
    const char *m_description;
    int m_firstMapped;        // codes below are Unicode's own
    const char16_t *m_mapped; // 256 - m_firstMapped characters, 0 for undefined
};

} // namespace lumaport
