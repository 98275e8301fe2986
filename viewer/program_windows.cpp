#include "viewer/program_windows.h"

#include <QMessageBox>
#include <exception>

#include "dialogs/insert_image_into_nist_file_form.h"
#include "dialogs/insert_text_into_nist_file_form.h"

namespace tessellor {

ProgramWindows CreateProgramWindows(MainFormOptions options) {
  ProgramWindows windows;
  windows.mainForm = std::make_unique<TMainNISTForm>(std::move(options));
  TMainNISTForm& main = *windows.mainForm;
  // The image viewer, its about box and the format converter come here
  // when they exist.
  windows.insertImageForm = new TInsertImageIntoNistForm(main, &main);
  main.SetInsertImageForm(windows.insertImageForm);
  // The fingerprint record dialog, the TIFF and WSQ option dialogs, the batch
  // extractor and the main about box come here when they exist.
  windows.insertTextForm = new TInsertTextIntoINistForm(main, &main);
  main.SetInsertTextForm(windows.insertTextForm);
  return windows;
}

bool SafeApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    QMessageBox::critical(activeWindow(), applicationName(), QString::fromLocal8Bit(error.what()));
  } catch (...) {
    QMessageBox::critical(activeWindow(), applicationName(), QString());
  }
  return false;
}

}  // namespace tessellor
