/*
 * Renders a chart through a caller's painter function into a PNG image or a one-page A4 landscape
 * PDF, writing through QSaveFile so a failed write is cancelled instead of committed. For the PDF,
 * the chart's on-screen size and font pixel size are scaled as one to fit the page with a title
 * line above.
 */
#include "historyview/HistoryExport.h"

#include <algorithm>

#include <QFontInfo>
#include <QImage>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

// The font at the pixel size it has on screen, so the chart keeps its proportions on a device
// of another resolution once the painter is scaled to it.
QFont screenSized(const QFont& font)
{
    QFont sized = font;
    // The pixel size is at least 1, so a font QFontInfo reports as 0 px still gets a valid size.
    sized.setPixelSize(std::max(1, QFontInfo(font).pixelSize()));
    return sized;
}

bool finish(QSaveFile& out, QString& error)
{
    // The commit puts the finished file in place; on failure its reason goes into error.
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    return true;
}

} // namespace

bool writeChartPng(const QString& file, QSize size, const QFont& font, const ChartPainter& paint,
                   QString& error)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter is scoped so it has finished with the image before the image is written.
        QPainter painter(&image);
        painter.setFont(font);
        paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
        return false;
    }
    QImageWriter writer(&out, "png");
    if (!writer.write(image)) {
        error = writer.errorString();
        out.cancelWriting();
        return false;
    }
    return finish(out, error);
}

bool writeChartPdf(const QString& file, QSize size, const QFont& font, const QString& title,
                   const ChartPainter& paint, QString& error)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
        return false;
    }
    {
        // The writer is scoped so the PDF is finished into out before finish commits it.
        QPdfWriter pdf(&out);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                      QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
        pdf.setResolution(300);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("torvex-client"));
        QPainter painter;
        if (!painter.begin(&pdf)) {
            error = QStringLiteral("cannot start the PDF");
            out.cancelWriting();
            return false;
        }
        const QRect page = pdf.pageLayout().paintRectPixels(pdf.resolution());
        // At least 1 px each way so the scale below never divides by zero.
        const QSizeF chart(std::max(1, size.width()), std::max(1, size.height()));
        const QFont sized = screenSized(font);
        const double line = QFontInfo(sized).pixelSize() * 2.0;
        // Chart pixels to page pixels: the chart over the page's width, below the title.
        const double scale =
            std::min(page.width() / chart.width(), (page.height() / (chart.height() + line)));
        painter.scale(scale, scale);
        painter.setFont(sized);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 0, chart.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                         title);
        // The chart is drawn one title line down, in chart pixels that the painter's scale maps to
        // page pixels.
        paint(painter, QRectF(QPointF(0, line), chart));
        painter.end();
    }
    return finish(out, error);
}
