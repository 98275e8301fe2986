#include "dialogs/settings_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tessellor {

QString DefaultSettingsPath() {
  const QFileInfo program(QCoreApplication::applicationFilePath());
  const QString name = program.completeBaseName() + QStringLiteral(".ini");
  const QFileInfo folder(program.absolutePath());
  if (folder.isDir() && folder.isWritable()) return QDir(program.absolutePath()).filePath(name);
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return QDir(config).filePath(QStringLiteral("tessellor/") + name);
}

}  // namespace tessellor
