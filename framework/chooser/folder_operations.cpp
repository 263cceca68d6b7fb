#include "framework/chooser/folder_operations.h"

#include <QFile>

QString FromPath(const std::string& strPath) {
    return QFile::decodeName(QByteArray::fromStdString(strPath));
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
