// The picture of a widget saved for a look: VEXA_SHOT_DIR names the folder, else a temporary one of
// the test program. Header-only; widget tests only.
#pragma once

#include <memory>

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include "test_util.h"

namespace test_util {

inline void SaveWidgetShot(QWidget &w, const QString &name)
{
    const QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull());
    static std::unique_ptr<TempDir> tmp;
    QString dir = qEnvironmentVariable("VEXA_SHOT_DIR");
    if (dir.isEmpty()) {
        if (!tmp)
            tmp = std::make_unique<TempDir>("vexa_shot");
        dir = QString::fromStdString(tmp->dir());
    }
    const QString file = QDir(dir).filePath(name);
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
}

// The smallest screen the program is used on, and the room a window manager takes from it for a
// window's title bar (and a panel).
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr int kScreenDecoration = 40;

// The shown window w with the window manager's decoration fits that screen.
inline void ExpectFitsScreen(QWidget &w, const QString &what)
{
    const QSize size = w.size();
    EXPECT_LE(size.width(), kScreenWidth) << what.toStdString() << " is " << size.width() << " wide";
    EXPECT_LE(size.height(), kScreenHeight - kScreenDecoration) << what.toStdString() << " is " << size.height() << " high";
}

} // namespace test_util
