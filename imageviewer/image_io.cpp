#include "imageviewer/image_io.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <atomic>
#include <string>
#include <system_error>

#include "imageviewer/image_convert.h"

namespace tessellor {

namespace {

// A name beside the target for the file being written, ending in the same
// extension so the writers choose the same format.
std::filesystem::path TemporaryTwin(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = target.parent_path();
  for (;;) {
    const std::string name = "." + target.stem().string() + ".saving-" +
                             std::to_string(QCoreApplication::applicationPid()) + "-" +
                             std::to_string(++counter) + target.extension().string();
    std::filesystem::path candidate = folder / name;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
}

// Moves a completely written file over the target, keeping the target's
// permissions when it existed; the temporary file is removed on failure.
bool MoveOver(const std::filesystem::path& written, const std::filesystem::path& target, QString& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(target, ec);
  if (!ec && std::filesystem::exists(status)) std::filesystem::permissions(written, status.permissions(), ec);
  ec.clear();
  std::filesystem::rename(written, target, ec);
  if (!ec) return true;
  error = QString::fromStdString(ec.message());
  std::filesystem::remove(written, ec);
  return false;
}

bool WriteWithLibrary(const QImage& picture, const std::filesystem::path& target, const ImageWriteOptions& options,
                      QString& error) {
  const Bitmap bitmap = BitmapFromImage(picture);
  if (bitmap.Empty()) {
    error = QString::fromStdString(std::string(ImageErrorText(kImageNoMemory)));
    return false;
  }
  const std::filesystem::path written = TemporaryTwin(target);
  if (WriteBitmapToFile(bitmap, written, options) != kImageOk) {
    error = QString::fromStdString(ImageErrorText());
    std::error_code ec;
    std::filesystem::remove(written, ec);
    return false;
  }
  return MoveOver(written, target, error);
}

bool WriteWithQt(const QImage& picture, const std::filesystem::path& target, const char* format, QString& error) {
  const std::filesystem::path written = TemporaryTwin(target);
  QImageWriter writer(QStringFromPath(written), format);
  if (!writer.write(picture)) {
    error = writer.errorString();
    std::error_code ec;
    std::filesystem::remove(written, ec);
    return false;
  }
  return MoveOver(written, target, error);
}

}  // namespace

std::filesystem::path PathFromQString(const QString& fileName) {
  return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

QString QStringFromPath(const std::filesystem::path& path) { return QFile::decodeName(path.string().c_str()); }

QImage ReadPictureFile(const QString& fileName, const ReadPlan& plan, WsqFileInfo& wsq, TiffOptions& tiff,
                       QString& error) {
  if (plan.route == ReadRoute::kNotListed) {
    error = QString::fromStdString(std::string(ImageErrorText(kImageUnsupportedExtension)));
    return {};
  }
  const QString extension = QFileInfo(fileName).suffix().toLower();
  if (plan.route == ReadRoute::kImageLibrary) {
    ImageDescriptor image;
    const int code = ReadImageFileAs(PathFromQString(fileName), plan.libraryExtension, image,
                                     ImageFileInfo{plan.wsq ? &wsq : nullptr, plan.tiff ? &tiff : nullptr});
    if (code != kImageOk) {
      error = QString::fromStdString(ImageErrorText());
      return {};
    }
    // A WSQ stream that does not decode reads as an empty image.
    if (image.Empty()) {
      error = QString::fromStdString(std::string(ImageErrorText(kImageCorrupt)));
      return {};
    }
    DibSection dib;
    if (DescriptorToBitmap(image, kBlendNone, dib) != kImageOk) {
      error = QString::fromStdString(ImageErrorText());
      return {};
    }
    QImage picture = ImageFromDib(dib);
    if (picture.isNull()) error = QString::fromStdString(std::string(ImageErrorText(kImageNoMemory)));
    return picture;
  }
  // Qt's readers, the format told by the content (".jpe" and ".jfif" files
  // are JPEG, ".dib" and ".rle" bitmaps).
  QImageReader reader(fileName);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) {
    if (!QFileInfo::exists(fileName)) {
      error = QString::fromStdString(std::string(ImageErrorText(kImageOpenFailed)));
    } else {
      error = QStringLiteral("No decoder for .%1 images is installed, or the file is not an image.")
                  .arg(extension);
    }
    return {};
  }
  QImage picture = reader.read();
  if (picture.isNull()) {
    error = reader.errorString();
    return {};
  }
  picture = OpaqueImage(picture);
  if (picture.isNull()) error = QString::fromStdString(std::string(ImageErrorText(kImageNoMemory)));
  return picture;
}

bool WritePictureFile(const QImage& picture, const std::filesystem::path& target, int filterIndex,
                      const ImageWriteOptions& options, QString& error) {
  if (filterIndex < 1 || filterIndex > static_cast<int>(SaveFormats().size()) || picture.isNull()) {
    error = QString::fromStdString(std::string(ImageErrorText(kImageBadBitmap)));
    return false;
  }
  switch (SaveFormats()[static_cast<std::size_t>(filterIndex - 1)].writer) {
    case SaveWriter::kPlatformBmp:
      return WriteWithQt(picture, target, "bmp", error);
    case SaveWriter::kPlatformJpeg:
      return WriteWithQt(picture, target, "jpeg", error);
    case SaveWriter::kImageLibrary:
      break;
  }
  return WriteWithLibrary(picture, target, options, error);
}

}  // namespace tessellor
