// PNG images drawn by Qt's SVG renderer from the same SVG document, so both
// formats show one picture. Works without a display: when the program has
// no Qt application (a batch run), one on the "offscreen" platform is made
// just for the drawing.
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <memory>

#include "timeline/Render.h"

namespace timeline {

std::optional<std::string> SvgToPng(const std::string& svg, std::string& error) {
  std::unique_ptr<QGuiApplication> own;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 3;
    static char name[] = "modemprobe", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    own = std::make_unique<QGuiApplication>(argc, argv);
  }
  QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
  if (!renderer.isValid()) {
    error = "the picture could not be drawn";
    return std::nullopt;
  }
  // Twice the SVG's size: sharp on a laptop screen and in print.
  constexpr int kScale = 2;
  const QSize size = renderer.defaultSize() * kScale;
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    error = "the PNG image could not be made";
    return std::nullopt;
  }
  return std::string(png.constData(), static_cast<std::size_t>(png.size()));
}

}  // namespace timeline
