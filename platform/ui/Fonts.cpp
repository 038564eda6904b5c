#include "platform/ui/Fonts.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace {

// Families to try for a face the system names; the first one installed wins.
QStringList familiesFor(const QString& face)
{
    const QString lower = face.toLower();
    if (lower == QLatin1String("lucida console"))
        return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                QStringLiteral("Monospace")};
    if (face == QStringLiteral("宋体") || lower == QLatin1String("simsun"))
        return {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("AR PL UMing CN")};
    return {face};
}

} // namespace

QFont platformFont(const char* face, int pixelHeight, int weight)
{
    QFont font;
    font.setFamilies(familiesFor(QString::fromUtf8(face)));
    if (QString::fromUtf8(face).toLower() == QLatin1String("lucida console"))
        font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelHeight > 0 ? pixelHeight : 12);
    // Weights as the system gives them (100..900) map onto Qt's scale directly.
    font.setWeight(static_cast<QFont::Weight>(weight > 0 ? weight : 400));
    return font;
}

QFont dialogFont()
{
    QFont font;
    font.setFamilies(familiesFor(QStringLiteral("宋体")));
    font.setPointSize(9);
    return font;
}
