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
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "timeline/render.h"
#include "timeline/svg.h"

namespace timeline {

namespace {

// Qt refuses images past 32767 pixels a side, and a picture this large is
// no use as an image anyway (an SVG of it still is).
constexpr qint64 kMaxSide = 32767;
constexpr qint64 kMaxBytes = qint64{256} << 20;

bool Fits(const QSize& size) {
  return size.width() > 0 && size.height() > 0 && size.width() <= kMaxSide &&
         size.height() <= kMaxSide && qint64{size.width()} * size.height() * 4 <= kMaxBytes;
}

// Qt asks for the user's runtime folder as its application starts and, where
// none is set (a batch run from cron, over ssh, in a container), says so on
// standard error and makes one in /tmp. The offscreen drawing keeps nothing
// there: a private folder for the start, removed after it, keeps standard
// error to our own lines.
class RuntimeFolderForStart {
 public:
  RuntimeFolderForStart() {
#ifndef _WIN32
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "modemprobe-runtime-XXXXXX").string();
    if (error || ::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
#endif
  }
  ~RuntimeFolderForStart() {
#ifndef _WIN32
    if (folder_.empty()) return;
    ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
#endif
  }
  RuntimeFolderForStart(const RuntimeFolderForStart&) = delete;
  RuntimeFolderForStart& operator=(const RuntimeFolderForStart&) = delete;

 private:
  std::string folder_;
};

}  // namespace

bool CanWritePng() { return true; }

std::optional<std::string> SvgToPng(const std::string& svg, std::string& error) {
  if (const std::string ref = ExternalReference(svg); !ref.empty()) {
    error = "the picture refers to something outside it (" + ref + "), so it is not drawn";
    return std::nullopt;
  }
  // Qt takes its own options out of argv, and keeps argc and argv for the
  // application's lifetime: fresh ones for each application, made before it
  // and gone after it.
  int argc = 3;
  char name[] = "modemprobe", option[] = "-platform", platform[] = "offscreen";
  char* argv[] = {name, option, platform, nullptr};
  std::unique_ptr<QGuiApplication> own;
  if (QCoreApplication::instance() == nullptr) {
    const RuntimeFolderForStart runtime;
    own = std::make_unique<QGuiApplication>(argc, argv);
  }
  QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
  if (!renderer.isValid()) {
    error = "the picture could not be drawn";
    return std::nullopt;
  }
  // Twice the SVG's size where that fits: sharp on a laptop screen and in
  // print.
  QSize size = renderer.defaultSize() * 2;
  if (!Fits(size)) size = renderer.defaultSize();
  if (!Fits(size)) {
    error = "the picture is too large for a PNG image (" +
            std::to_string(renderer.defaultSize().width()) + " x " +
            std::to_string(renderer.defaultSize().height()) + " pixels); save it as SVG";
    return std::nullopt;
  }
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) {
    error = "there is not enough memory for the PNG image";
    return std::nullopt;
  }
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
