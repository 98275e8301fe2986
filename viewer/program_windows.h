// The windows of the program, created once in a fixed order with the main
// window first, and living until the program ends.
#pragma once

#include <QApplication>
#include <memory>

#include "viewer/main_nist_form.h"

namespace tessellor {

class TInsertImageIntoNistForm;
class TInsertTextIntoINistForm;

struct ProgramWindows {
  std::unique_ptr<TMainNISTForm> mainForm;
  // Owned by the main window as their Qt parent.
  TInsertImageIntoNistForm* insertImageForm = nullptr;
  TInsertTextIntoINistForm* insertTextForm = nullptr;
};

// The main window's start-up (a command-line open included) runs before any
// later window exists.
ProgramWindows CreateProgramWindows(MainFormOptions options);

// Keeps the event loop alive when an event handler throws: the exception is
// shown in a message box and the loop goes on.
class SafeApplication : public QApplication {
 public:
  SafeApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tessellor
