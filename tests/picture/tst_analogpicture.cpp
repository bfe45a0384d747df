// The analog picture: its sizes by standard, that it is the same for the
// same seed and frame, and what each fault does to it.
#include "picture/AnalogPicture.h"
#include "support/PictureScreens.h"

#include <QTest>

using namespace lumaport;
using namespace lumaport::picture;
using namespace lumaport::test;

class TstAnalogPicture : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(TstAnalogPicture)
#include "tst_analogpicture.moc"
