// docs/architecture.md's table of folders against the build: each library
// and program of the tree has its row, and a row names exactly the libraries
// of ours that its targets link (target_link_libraries in the folders'
// CMakeLists.txt), so that the page a newcomer reads is the house as built.
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// A file that can't be opened reads as empty text, which matches none of the patterns below. A
// missing page therefore shows up as targets without a row.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Our libraries' short names: lumaport_core is "core".
QString shortName(const QString &target)
{
    // The prefix is 9 characters long. A program named with a hyphen, such as lumaport-cli,
    // doesn't have it and keeps its whole name.
    return target.startsWith(QLatin1String("lumaport_")) ? target.mid(9) : target;
}

} // namespace

class TstArchitecture : public QObject
{
    Q_OBJECT

private slots:
    void theTableIsTheBuild()
    {
        const QString root = QStringLiteral(LUMAPORT_SOURCE_DIR);
        // What each target links, and which targets the tree makes, from
        // every CMakeLists.txt but the tests' and the tools'.
        QMap<QString, QSet<QString>> links;
        QSet<QString> libraries;
        // Group 1 is the target, group 2 everything up to the closing parenthesis, keywords and
        // foreign libraries included; the pattern ours then picks our libraries out of it.
        const QRegularExpression linked(
            QStringLiteral(R"(target_link_libraries\(\s*([\w-]+)([^)]*)\))"));
        const QRegularExpression made(QStringLiteral(R"(add_(?:library|executable)\(\s*([\w-]+))"));
        const QRegularExpression ours(QStringLiteral(R"(\blumaport_\w+)"));
        QDirIterator files(root, {QStringLiteral("CMakeLists.txt")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = path.mid(root.size() + 1);
            // The last condition skips the top-level CMakeLists.txt, whose relative path has no
            // slash. "build" is matched without a slash, so build-debug/ is skipped as well as
            // build/.
            if (relative.startsWith(QLatin1String("tests/")) ||
                relative.startsWith(QLatin1String("tools/")) ||
                relative.startsWith(QLatin1String("build")) || !relative.contains(u'/'))
                continue;
            const QString text = readFile(path);
            for (auto m = made.globalMatch(text); m.hasNext();) {
                const QString target = m.next().captured(1);
                if (target.startsWith(QLatin1String("lumaport")))
                    libraries.insert(target);
            }
            for (auto m = linked.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                // Inserting into a set merges repeated calls for one target and drops duplicates.
                for (auto l = ours.globalMatch(match.captured(2)); l.hasNext();)
                    links[match.captured(1)].insert(l.next().captured(0));
            }
        }
        // Guards against a scan that found nothing: with no targets collected, the closing loop
        // would have nothing to check.
        QVERIFY2(libraries.size() > 10, "no CMakeLists.txt read");
        QSet<QString> names;
        for (const QString &target : libraries)
            names.insert(shortName(target));

        const QString page = readFile(root + QStringLiteral("/docs/architecture.md"));
        // Group 1 is the folder, group 2 its targets in backticks, group 3 the text that names the
        // libraries. The multiline option lets ^ and $ match at each table line.
        const QRegularExpression row(QStringLiteral(R"(^\| `([^`]+)` \(([^)]*)\) \| (.*) \|$)"),
                                     QRegularExpression::MultilineOption);
        const QRegularExpression ticked(QStringLiteral("`([^`]+)`"));
        const QRegularExpression word(QStringLiteral(R"(\b[a-z]+\b)"));
        QSet<QString> rowed;
        for (auto rows = row.globalMatch(page); rows.hasNext();) {
            const auto match = rows.next();
            QSet<QString> targets;
            for (auto t = ticked.globalMatch(match.captured(2)); t.hasNext();)
                targets.insert(t.next().captured(1));
            QSet<QString> said;
            // The cell may be prose: only words equal to a known short name count, so an ordinary
            // word that happens to be one counts too.
            for (auto w = word.globalMatch(match.captured(3)); w.hasNext();) {
                const QString name = w.next().captured(0);
                if (names.contains(name))
                    said.insert(name);
            }
            QSet<QString> built;
            for (const QString &target : targets) {
                QVERIFY2(libraries.contains(target),
                         qPrintable(match.captured(1) + ": no target " + target + " is built"));
                // Links between targets of the same row are left out: if a row holds lumaport_x
                // and a program linking lumaport_x and lumaport_core, only "core" is expected.
                for (const QString &library : links.value(target))
                    if (!targets.contains(library))
                        built.insert(shortName(library));
            }
            // A QSet has no fixed order, so both sides are sorted before they are compared and
            // printed.
            QStringList saidList(said.begin(), said.end()), builtList(built.begin(), built.end());
            saidList.sort();
            builtList.sort();
            QVERIFY2(saidList == builtList,
                     qPrintable(match.captured(1) + ": the table says " + saidList.join(", ") +
                                "; the build links " + builtList.join(", ")));
            rowed += targets;
        }
        // The other direction: the loop above checks only rows that exist, so a target missing
        // from the page is caught here.
        for (const QString &target : libraries)
            QVERIFY2(rowed.contains(target), qPrintable(target + " has no row in the table"));
    }
};

QTEST_GUILESS_MAIN(TstArchitecture)
#include "tst_architecture.moc"
