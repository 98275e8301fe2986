// Tessellor: the viewer and editor of ANSI/NIST-ITL transactions.
#include <QMessageBox>
#include <exception>

#include "imageviewer/wsq_reader.h"
#include "viewer/program_windows.h"

int main(int argc, char** argv) {
  tessellor::SafeApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tessellor"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tessellor"));
  try {
    tessellor::MainFormOptions options;
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) options.commandLineFile = arguments[1];
    tessellor::ProgramWindows windows = tessellor::CreateProgramWindows(std::move(options));
    // An image file named on the command line shows in the image viewer.
    if (windows.imageOnCommandLine) {
      windows.imageViewerForm->show();
    } else {
      windows.mainForm->show();
    }
    return QApplication::exec();
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QStringLiteral("Tessellor"), QString::fromLocal8Bit(error.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, QStringLiteral("Tessellor"), QString());
  }
  return 1;
}
