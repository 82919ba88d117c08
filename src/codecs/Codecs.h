#pragma once

#include "platform/HeifImage.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The module's own functions, handed to the program in one table (see platform/CodecModule.h,
// which describes each).
namespace Codecs {

std::optional<QImage> videoFrameAt(const QString& path, double seconds, int maxSide);
std::optional<QSize> videoExportProxy(const QString& sourcePath, const QString& outputPath, QSize box,
                                      const std::function<void(double seconds)>& lengthKnown);

bool heifIsSupported(const QByteArray& head);
QStringList heifSuffixes();
std::optional<QImage> heifReadFile(const QString& path, const HeifImage::Admit& admit,
                                   const HeifImage::Fit& fit);
std::optional<QImage> heifReadData(const QByteArray& data, const HeifImage::Admit& admit,
                                   const HeifImage::Fit& fit);

} // namespace Codecs
