#pragma once

// The history chart as it is shown, into a file: a PNG of the window's pixels, or an A4 PDF
// page (landscape, vectors and text) with the chart scaled to the page's width and a title.
// Each file is written beside its name and renamed into place once whole.

#include <functional>

#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

// Paints the chart into area.
using ChartPainter = std::function<void(QPainter& painter, const QRectF& area)>;

// False with the reason in error.
bool writeChartPng(const QString& file, QSize size, const QFont& font, const ChartPainter& paint,
                   QString& error);
// size: the chart's size on screen, which the page keeps the proportions and the font of.
bool writeChartPdf(const QString& file, QSize size, const QFont& font, const QString& title,
                   const ChartPainter& paint, QString& error);
