// The start-up's picture prefetch: every picture asked for is handed over
// once, as a direct read gives it, in whatever order the window takes them;
// what was not asked for, or cannot be read, is no wait and no image.

#include "gui/qt/startup_prefetch.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryFile>

#include "gui/qt/main_window.h"

namespace levrix::gui {
namespace {

TEST(PngPrefetch, HandsOverEveryPictureOnceAsADirectReadGivesIt) {
    const QStringList paths = MainWindow::firstFramePictures(1.0);
    ASSERT_GE(paths.size(), 8);
    PngPrefetch prefetch(paths);
    // Backwards: the last one waits for the whole list.
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        SCOPED_TRACE(it->toStdString());
        const QImage image = prefetch.take(*it);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image, readPng(*it));
        EXPECT_TRUE(prefetch.take(*it).isNull()) << "handed over twice";
    }
    EXPECT_TRUE(prefetch.take(QStringLiteral(":/art/steam.png")).isNull()) << "not asked for";
}

TEST(PngPrefetch, WindowReadsTakeFromTheLivingPrefetchOnly) {
    const QString desk = QStringLiteral(":/art/desk.png");
    {
        PngPrefetch prefetch({desk});
        EXPECT_FALSE(PngPrefetch::readOnce(desk).isNull());
        EXPECT_TRUE(prefetch.take(desk).isNull()) << "readOnce did not take it from the prefetch";
        // Taken: read again, directly.
        EXPECT_EQ(PngPrefetch::readOnce(desk), readPng(desk));
    }
    EXPECT_EQ(PngPrefetch::readOnce(desk), readPng(desk));
}

TEST(PngPrefetch, APictureThatCannotBeReadIsNoImage) {
    const QString missing = QStringLiteral(":/art/no-such-picture.png");
    QTemporaryFile text;
    ASSERT_TRUE(text.open());
    text.write("not a picture");
    text.close();
    const QString notPng = text.fileName();
    PngPrefetch prefetch({missing, notPng, QStringLiteral(":/art/desk.png")});
    EXPECT_TRUE(prefetch.take(missing).isNull());
    EXPECT_TRUE(PngPrefetch::readOnce(notPng).isNull());
}

TEST(PngPrefetch, GoesWithPicturesNoOneTook) {
    QStringList many;
    for (int i = 0; i < 20; ++i) {
        many << MainWindow::firstFramePictures(2.0);
    }
    // Destroyed while its thread is still decoding.
    PngPrefetch prefetch(many);
}

}  // namespace
}  // namespace levrix::gui
