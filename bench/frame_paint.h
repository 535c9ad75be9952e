#pragma once
// Paints the screen as the window does, into an image of the portrait window's size. Include
// it after the app's headers: Qt's keyword macros would rewrite their names.
#include "device/qt/scenepainter.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

namespace benchsupport {

class FramePainter {
public:
    FramePainter() : m_painter(dev::qt::installQtBackend()), m_image(480, 720, QImage::Format_ARGB32_Premultiplied) {}

    void paint(dev::Screen& screen)
    {
        QPainter p(&m_image);
        m_painter.paintScreen(p, screen, screen.scale());
        p.end();
        benchmark::DoNotOptimize(m_image.constBits());
    }

private:
    dev::qt::ScenePainter m_painter;
    QImage m_image;
};

} // namespace benchsupport
